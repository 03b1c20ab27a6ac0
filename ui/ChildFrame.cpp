#include "ChildFrame.h"

#include <QCloseEvent>
#include <QMdiArea>

#include "Text.h"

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

ChildFrame* FrameOf(const QWidget* window) {
  return window ? qobject_cast<ChildFrame*>(window->parentWidget()) : nullptr;
}

void SetCaption(QWidget* window, const QByteArray& text) {
  const QString caption = LiteralTitle(ToDisplay(Shortened(text, kMaxCaptionBytes)));
  window->setWindowTitle(caption);
  if (ChildFrame* f = FrameOf(window)) f->setWindowTitle(caption);
}

void BringToFront(QWidget* window) {
  ChildFrame* f = FrameOf(window);
  if (!f) return;
  if (f->isMinimized()) f->showNormal();
  f->show();
  if (QMdiArea* area = f->mdiArea()) area->setActiveSubWindow(f);
  f->raise();
}

QByteArray ShortenedNotice() {
  return Ui(" *** Texto demasiado largo: solo caben 32.767 caracteres y se ha cortado el resto ***");
}

QByteArray NotSentNotice() { return Ui(" *** No se ha enviado: no hay conexión con el servidor ***"); }

}  // namespace tertul
