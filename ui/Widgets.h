#pragma once
// Small widget helpers of the windows.
#include <QLabel>

namespace tertul {

// A label whose caption shows its access key underlined although no widget
// takes the focus from it. The key is taken all the same, so that pressing
// it does nothing: it neither moves the focus nor types its letter into the
// focused field.
class MnemonicLabel : public QLabel {
  Q_OBJECT
 public:
  explicit MnemonicLabel(const QString& text, QWidget* parent = nullptr);

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tertul
