#include "Widgets.h"

#include <QEvent>
#include <QKeySequence>
#include <QPainter>
#include <QStyle>

namespace tertul {

MnemonicLabel::MnemonicLabel(const QString& text, QWidget* parent) : QLabel(text, parent) {
  const QKeySequence key = QKeySequence::mnemonic(text);
  if (!key.isEmpty()) grabShortcut(key);
}

bool MnemonicLabel::event(QEvent* event) {
  if (event->type() == QEvent::Shortcut) return true;
  return QLabel::event(event);
}

void MnemonicLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextShowMnemonic, palette(),
                        isEnabled(), text(), foregroundRole());
}

}  // namespace tertul
