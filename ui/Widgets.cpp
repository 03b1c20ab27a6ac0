#include "Widgets.h"

#include <QEvent>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyle>
#include <QValidator>
#include <algorithm>

#include "Transcript.h"

namespace tertul {

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

void SetAccessibleText(QWidget* widget, const QString& name, const QString& description) {
  widget->setAccessibleName(name);
  widget->setAccessibleDescription(description);
}

MnemonicLabel::MnemonicLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  const QKeySequence key = QKeySequence::mnemonic(text);
  if (!key.isEmpty()) grabShortcut(key);
}

bool MnemonicLabel::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut) return true;
  return QLabel::event(event);
}

namespace {

// Cuts an input line's text to InputLine::kMaxChars. The line edit lets one
// character more in, so that a cut always passes through here: what goes is
// the end of the text just inserted, which ends at the caret.
class LengthGuard : public QValidator {
 public:
  explicit LengthGuard(InputLine* line) : QValidator(line), line_(line) {}

  State validate(QString& text, int& pos) const override {
    const qsizetype excess = text.size() - InputLine::kMaxChars;
    if (excess <= 0) return Acceptable;
    const qsizetype end = std::clamp<qsizetype>(pos, excess, text.size());
    qsizetype start = end - excess;
    // Never half of a character outside the basic plane.
    if (start > 0 && text[start].isLowSurrogate() && text[start - 1].isHighSurrogate()) --start;
    text.remove(start, end - start);
    pos = static_cast<int>(start);
    if (line_->onShortened) line_->onShortened();
    return Acceptable;
  }

 private:
  InputLine* line_;
};

}  // namespace

InputLine::InputLine(QWidget* parent) : QLineEdit(parent) {
  setMaxLength(kMaxChars + 1);
  setValidator(new LengthGuard(this));
}

void InputLine::keyPressEvent(QKeyEvent* event) {
  if (scrolls) {
    if (event->matches(QKeySequence::MoveToPreviousPage)) return scrolls->ScrollPageUp();
    if (event->matches(QKeySequence::MoveToNextPage)) return scrolls->ScrollPageDown();
    if (event->matches(QKeySequence::MoveToStartOfDocument)) return scrolls->ScrollToTop();
    if (event->matches(QKeySequence::MoveToEndOfDocument)) return scrolls->ScrollToBottom();
  }
  QLineEdit::keyPressEvent(event);
}

void MnemonicLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextShowMnemonic, palette(),
                        isEnabled(), text(), foregroundRole());
}

}  // namespace tertul
