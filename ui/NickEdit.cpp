#include "NickEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QProxyStyle>

#include "Text.h"

namespace tertul {

// The password character of one field comes from its style.
class MaskStyle : public QProxyStyle {
 public:
  QChar mask = QLatin1Char('x');
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_LineEdit_PasswordCharacter) return mask.unicode();
    if (hint == SH_LineEdit_PasswordMaskDelay) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

NickEdit::NickEdit(QWidget* parent) : QLineEdit(parent), style_(new MaskStyle) {
  style_->setParent(this);
  setStyle(style_);
}

QChar NickEdit::MaskCharacter() const { return style_->mask; }

void NickEdit::SetMaskCharacter(QChar c) {
  if (style_->mask == c) return;
  style_->mask = c;
  // The field reads its password character from the style on a style change.
  QEvent change(QEvent::StyleChange);
  QCoreApplication::sendEvent(this, &change);
  update();
}

void NickEdit::ShowUnmasked(const QString& text) {
  setEchoMode(QLineEdit::Normal);
  setText(text);
}

void NickEdit::ApplyMaskRule() {
  const QString current = text();
  if (current.contains(QLatin1Char(':'))) {
    // Lengths count the bytes the nick is sent as.
    const qsizetype length = FromDisplay(current).size();
    SetMaskCharacter(length % 2 ? QLatin1Char('x') : QLatin1Char('X'));
    setEchoMode(QLineEdit::Password);
    setCursorPosition(std::min<int>(99, static_cast<int>(current.size())));
  } else {
    setEchoMode(QLineEdit::Normal);
  }
}

void NickEdit::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  const bool enter = key == Qt::Key_Return || key == Qt::Key_Enter;
  // Only keys that type something (Backspace included) follow the rules;
  // caret movement and shortcuts such as paste do not.
  const bool typed = enter || key == Qt::Key_Backspace || (!event->text().isEmpty() && event->text()[0].isPrint());
  if (!typed) {
    QLineEdit::keyPressEvent(event);
    return;
  }
  if (enter) {
    event->accept();
    if (onEnter) onEnter();
    ApplyMaskRule();
    return;
  }
  ApplyMaskRule();
  const QString t = event->text();
  if (t.size() == 1 && QStringLiteral(" \"#'<>").contains(t[0])) {
    QKeyEvent replaced(event->type(), Qt::Key_Underscore, event->modifiers() & ~Qt::ShiftModifier,
                       QStringLiteral("_"), event->isAutoRepeat(), static_cast<ushort>(event->count()));
    QLineEdit::keyPressEvent(&replaced);
    event->setAccepted(replaced.isAccepted());
    return;
  }
  QLineEdit::keyPressEvent(event);
}

}  // namespace tertul
