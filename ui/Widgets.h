#pragma once
// Small widget helpers of the windows.
#include <QLabel>
#include <QLineEdit>
#include <functional>

class QEvent;
class QKeyEvent;

namespace tertul {

class Transcript;

// Whether event is a press of Return or of the keypad's Enter.
bool IsEnter(const QEvent* event);

// The name a screen reader gives a control, and what it says of it on request.
void SetAccessibleText(QWidget* widget, const QString& name, const QString& description = QString());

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

// The input line of a channel or private window. It holds at most kMaxChars
// characters; a paste, drop or key that would make it longer keeps only what
// fits of the inserted text, and onShortened runs so that the window can say
// the text was cut. Page Up and Page Down scroll the window's transcript by
// a page, Ctrl+Home and Ctrl+End to its first and last line, so that the
// user can read back without leaving the line.
class InputLine : public QLineEdit {
  Q_OBJECT
 public:
  static constexpr int kMaxChars = 32767;
  explicit InputLine(QWidget* parent = nullptr);
  std::function<void()> onShortened;
  Transcript* scrolls = nullptr;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tertul
