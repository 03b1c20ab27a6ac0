#include "ChildFrame.h"

#include <QCloseEvent>

namespace tertul {

ChildFrame::ChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
  // Destruction is the owner's decision, taken after the close has run.
  setAttribute(Qt::WA_DeleteOnClose, false);
}

void ChildFrame::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (onClose) onClose();
}

QString LiteralTitle(const QString& text) {
  QString t = text;
  t.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
  return t;
}

}  // namespace tertul
