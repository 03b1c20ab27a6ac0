#include "NickCompletion.h"

#include <QKeyEvent>
#include <QLineEdit>

#include "Text.h"

namespace tertul {

namespace {

// The form in which the user list tells two nicks equal (a TextKey's
// folded text): the shown text, case-folded. Case folding keeps accents.
QString Folded(const QString& text) { return text.toCaseFolded(); }

bool IsSpace(QChar c) { return c.isSpace(); }

}  // namespace

NickCompletion::NickCompletion(QLineEdit* line, std::function<QList<QByteArray>()> nicks)
    : QObject(line), line_(line), nicks_(std::move(nicks)) {
  line_->installEventFilter(this);
}

QList<QString> NickCompletion::Matches(const QString& word, const QList<QByteArray>& candidates) {
  QList<QString> found;
  if (word.isEmpty()) return found;
  const QString prefix = Folded(word);
  for (const QByteArray& nick : candidates) {
    const QString shown = ToDisplay(nick.startsWith('@') ? nick.mid(1) : nick);
    if (shown.isEmpty()) continue;
    if (Folded(shown).startsWith(prefix)) found.append(shown);
  }
  return found;
}

bool NickCompletion::Complete() {
  const QString text = line_->text();
  const int caret = line_->cursorPosition();
  if (!matches_.isEmpty() && text == leftText_ && caret == leftCaret_) {
    if (matches_.size() < 2) return false;
    next_ = (next_ + 1) % matches_.size();
    Insert();
    return true;
  }
  matches_.clear();
  int start = caret;
  while (start > 0 && !IsSpace(text[start - 1])) --start;
  if (start == caret || !nicks_) return false;
  matches_ = Matches(text.mid(start, caret - start), nicks_());
  if (matches_.isEmpty()) return false;
  next_ = 0;
  start_ = start;
  length_ = caret - start;
  Insert();
  return true;
}

void NickCompletion::Insert() {
  QString completion = matches_[next_] + (start_ == 0 ? QStringLiteral(": ") : QStringLiteral(" "));
  // Before a space already there, the caret goes past it instead of a second one.
  const QString text = line_->text();
  const int end = start_ + length_;
  const bool spaceFollows = end < text.size() && IsSpace(text[end]);
  if (spaceFollows) completion.chop(1);
  // One edit in place of the word (or of the completion before), so that
  // Ctrl+Z takes it back whole and the line's length limit applies to it.
  line_->setSelection(start_, length_);
  line_->insert(completion);
  length_ = line_->cursorPosition() - start_;
  if (spaceFollows) line_->setCursorPosition(line_->cursorPosition() + 1);
  leftText_ = line_->text();
  leftCaret_ = line_->cursorPosition();
}

bool NickCompletion::eventFilter(QObject* watched, QEvent* event) {
  if (watched != line_ || event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Tab || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
  return Complete();
}

}  // namespace tertul
