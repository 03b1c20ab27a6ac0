/*
 * Searches a transcript from a small bar that keeps its query between uses. Editing the field
 * rebuilds pattern_ and forgets current_; Go then searches from current_, or from the bottom
 * without one, and stores the match it reached. Open, Close, Go and QueryChanged each pass the
 * resulting state to the transcript, which does the highlighting.
 */
#include "FindBar.h"

#include <QBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>

#include "Transcript.h"
#include "TranscriptFind.h"
#include "Widgets.h"

namespace tertul {

FindBar::FindBar(QWidget* window, Transcript* transcript, QWidget* input)
    : QWidget(window), transcript_(transcript), input_(input) {
  setObjectName(QStringLiteral("findBar"));
  // Alt+S: no access key of the main window's panel or menu bar uses S, and
  // one inside a child window acts only while that window has the focus.
  label = new QLabel(QStringLiteral("Bu&scar:"), this);
  label->setObjectName(QStringLiteral("findLabel"));
  label->setTextFormat(Qt::PlainText);
  field = new QLineEdit(this);
  field->setObjectName(QStringLiteral("findField"));
  field->setMaxLength(InputLine::kMaxChars);
  // The filter sees Enter and Escape before the field does, so they can drive the search from
  // there.
  field->installEventFilter(this);
  label->setBuddy(field);
  feedback = new QLabel(this);
  feedback->setObjectName(QStringLiteral("findFeedback"));
  feedback->setTextFormat(Qt::PlainText);
  closeButton = new QToolButton(this);
  closeButton->setObjectName(QStringLiteral("findCloseButton"));
  closeButton->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
  closeButton->setAutoRaise(true);
  closeButton->setFocusPolicy(Qt::NoFocus);  // Escape closes from the keyboard
  closeButton->setToolTip(QStringLiteral("Cerrar la búsqueda (Esc)"));

  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(2, 1, 2, 1);
  layout->setSpacing(4);
  layout->addWidget(label);
  layout->addWidget(field, 1);
  layout->addWidget(feedback);
  layout->addWidget(closeButton);

  SetAccessibleText(field, QStringLiteral("Buscar en la conversación"),
                    QStringLiteral("Intro o F3 busca hacia arriba, Mayúsculas+F3 hacia abajo, Esc cierra"));
  SetAccessibleText(closeButton, QStringLiteral("Cerrar la búsqueda"));

  connect(field, &QLineEdit::textChanged, this, &FindBar::QueryChanged);
  connect(closeButton, &QToolButton::clicked, this, &FindBar::Close);

  // The keys act wherever the focus is in this window, and only there.
  const auto key = [this, window](QKeySequence sequence, void (FindBar::*slot)()) {
    auto* shortcut = new QShortcut(sequence, window);
    shortcut->setContext(Qt::WidgetWithChildrenShortcut);
    connect(shortcut, &QShortcut::activated, this, slot);
  };
  key(QKeySequence(Qt::CTRL | Qt::Key_F), &FindBar::Open);
  key(QKeySequence(Qt::Key_F3), &FindBar::FindNext);
  key(QKeySequence(Qt::SHIFT | Qt::Key_F3), &FindBar::FindPrevious);
  // An explicit hide keeps the bar from appearing along with its window, and makes isHidden() true
  // from the start, as Go expects.
  hide();
}

FindBar::~FindBar() = default;

void FindBar::Open() {
  show();
  field->setFocus(Qt::ShortcutFocusReason);
  field->selectAll();
  // Close keeps pattern_ and current_, so reopening brings the old highlights back and the next
  // search goes on from the last match.
  if (pattern_) transcript_->SetFindHighlight(pattern_, current_);
}

void FindBar::Close() {
  hide();
  feedback->clear();
  transcript_->SetFindHighlight(nullptr, std::nullopt);
  input_->setFocus(Qt::OtherFocusReason);
}

void FindBar::FindNext() { Go(true); }

void FindBar::FindPrevious() { Go(false); }

void FindBar::Go(bool upwards) {
  // isHidden() tells only whether the bar itself was hidden; isVisible() would also be false
  // whenever a parent is not shown.
  if (isHidden()) Open();
  // An empty field has no pattern, so a first F3 just opens the bar and waits for text.
  if (!pattern_ || field->text().isEmpty()) return;
  // A transcript cleared since the last search holds fewer lines: its
  // bottom is then where the search starts.
  TextPosition from{transcript_->LineCount(), 0};
  if (current_ && current_->line < transcript_->LineCount()) from = *current_;
  const TranscriptLines& lines = transcript_->Lines();
  const std::optional<FindResult> found =
      upwards ? FindUpwards(lines, *pattern_, from) : FindDownwards(lines, *pattern_, from);
  if (!found) {
    // Without a current match, the next search starts from the bottom again.
    current_.reset();
    feedback->setText(QStringLiteral("No encontrado"));
  } else {
    current_ = found->at;
    feedback->setText(!found->wrapped ? QString()
                      : upwards       ? QStringLiteral("Continuando desde el final")
                                      : QStringLiteral("Continuando desde el principio"));
    transcript_->ShowLine(found->at.line);
  }
  // Runs after a failed search too, so that the highlight of the former match does not stay
  // behind.
  transcript_->SetFindHighlight(pattern_, current_);
}

void FindBar::QueryChanged() {
  current_.reset();
  feedback->clear();
  // The pattern is shared and const, so a changed query gets a new object instead of altering one
  // already handed out. An empty field gives null, which also removes the highlights.
  pattern_ = field->text().isEmpty() ? nullptr : std::make_shared<const FindPattern>(field->text());
  transcript_->SetFindHighlight(pattern_, current_);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event) {
  if (watched == field && event->type() == QEvent::KeyPress) {
    const auto* key = static_cast<const QKeyEvent*>(event);
    if (IsEnter(event)) {
      // Enter alone searches upwards and Shift+Enter downwards; returning true keeps the key from
      // reaching the field.
      Go(!(key->modifiers() & Qt::ShiftModifier));
      return true;
    }
    // The keypad flag is masked out, but Escape with Shift, Ctrl or Alt is left to others.
    if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
      Close();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tertul
