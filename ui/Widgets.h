#pragma once
// Small widget helpers of the main window.
#include <QLabel>

namespace tertul {

// A label whose caption shows its access key underlined although no widget
// takes the focus from it, so that the key does nothing.
class MnemonicLabel : public QLabel {
  Q_OBJECT
 public:
  using QLabel::QLabel;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace tertul
