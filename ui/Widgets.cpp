#include "Widgets.h"

#include <QPainter>
#include <QStyle>

namespace tertul {

void MnemonicLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()) | Qt::TextShowMnemonic, palette(),
                        isEnabled(), text(), foregroundRole());
}

}  // namespace tertul
