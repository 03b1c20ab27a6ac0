#include "InputHistory.h"

#include <QKeyEvent>
#include <QLineEdit>

namespace tertul {

namespace {

// Plain Up, Down and Escape only: with Shift, Ctrl or Alt they keep their
// meaning elsewhere. The keypad's arrows count as the arrows.
bool IsPlain(const QKeyEvent* key, int code) {
  return key->key() == code && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

}  // namespace

InputHistory::InputHistory(QLineEdit* line) : QObject(line), line_(line) {
  line_->installEventFilter(this);
  // Typing into a recalled line makes it the text being typed.
  connect(line_, &QLineEdit::textChanged, this, [this] {
    if (showing_ || at_ < 0) return;
    at_ = -1;
    draft_.clear();
  });
}

void InputHistory::Record(const QString& sent) {
  at_ = -1;
  draft_.clear();
  if (sent.isEmpty() || (!lines_.empty() && lines_.back() == sent)) return;
  lines_.push_back(sent);
  if (lines_.size() > size_t(kMaxLines)) lines_.pop_front();
}

bool InputHistory::Older() {
  if (lines_.empty() || at_ == 0) return false;
  if (at_ < 0) {
    draft_ = line_->text();
    at_ = qsizetype(lines_.size());
  }
  --at_;
  Show(lines_[size_t(at_)]);
  return true;
}

bool InputHistory::Newer() {
  if (at_ < 0) return false;
  ++at_;
  if (at_ >= qsizetype(lines_.size())) return BackToDraft();
  Show(lines_[size_t(at_)]);
  return true;
}

bool InputHistory::BackToDraft() {
  if (at_ < 0) return false;
  at_ = -1;
  Show(draft_);
  draft_.clear();
  return true;
}

void InputHistory::Show(const QString& text) {
  showing_ = true;
  line_->setText(text);  // the caret goes to the end
  showing_ = false;
}

bool InputHistory::eventFilter(QObject* watched, QEvent* event) {
  if (watched != line_) return false;
  if (event->type() == QEvent::ShortcutOverride) {
    // During a walk Escape belongs to the input, not to a shortcut of the
    // window around it.
    if (at_ >= 0 && IsPlain(static_cast<QKeyEvent*>(event), Qt::Key_Escape)) {
      event->accept();
      return true;
    }
    return false;
  }
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (IsPlain(key, Qt::Key_Up)) return Older();
  if (IsPlain(key, Qt::Key_Down)) return Newer();
  if (IsPlain(key, Qt::Key_Escape)) return BackToDraft();
  return false;
}

}  // namespace tertul
