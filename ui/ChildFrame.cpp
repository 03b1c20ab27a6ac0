/*
 * Holds MDI child windows in frames and moves between them. A close request only ends in a call to
 * onClose, so the frame outlives its own event. The free functions reach a child's frame through
 * FrameOf, and its null result lets captions and activation cope with a child not placed in a
 * frame.
 */
#include "ChildFrame.h"

#include <QAction>
#include <QCloseEvent>
#include <QMdiArea>

#include "AppIcon.h"
#include "Text.h"

namespace tertul {

ChildFrame::ChildFrame(QWidget* parent) : QMdiSubWindow(parent) {
  // Destruction is the owner's decision, taken after the close has run.
  setAttribute(Qt::WA_DeleteOnClose, false);
  setWindowIcon(AppIcon());
}

void ChildFrame::closeEvent(QCloseEvent* event) {
  event->ignore();
  if (onClose) onClose();
}

QString LiteralTitle(const QString& text) {
  QString t = text;
  // Qt shows a doubled placeholder as a literal one: "a[*]b" becomes "a[*][*]b" and reads "a[*]b"
  // on screen.
  t.replace(QLatin1String("[*]"), QLatin1String("[*][*]"));
  return t;
}

ChildFrame* FrameOf(const QWidget* window) {
  return window ? qobject_cast<ChildFrame*>(window->parentWidget()) : nullptr;
}

void SetCaption(QWidget* window, const QByteArray& text) {
  // Cut first, then escape: a cut made afterwards could split a doubled placeholder.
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

void ActivateNeighbour(QMdiArea* area, int step) {
  QList<QMdiSubWindow*> frames;
  for (QMdiSubWindow* f : area->subWindowList(QMdiArea::CreationOrder)) {
    if (!f->isHidden()) frames.append(f);  // a hidden frame is on its way out
  }
  if (frames.isEmpty()) return;
  const qsizetype n = frames.size();
  const qsizetype at = frames.indexOf(area->activeSubWindow());
  // In C++ the remainder of a negative number is negative, so n is added before the second %: from
  // window 0 of 3 with step -1, (-1 + 3) % 3 = 2, the last one.
  const qsizetype next = at < 0 ? (step > 0 ? 0 : n - 1) : ((at + step) % n + n) % n;
  QMdiSubWindow* f = frames[next];
  if (f->isMinimized()) f->showNormal();
  area->setActiveSubWindow(f);
  if (QWidget* w = f->widget()) w->setFocus(Qt::TabFocusReason);
}

void AddWindowCycling(QWidget* window, QMdiArea* area) {
  const auto add = [&](const char* name, QList<QKeySequence> keys, int step) {
    auto* a = new QAction(window);
    a->setObjectName(QString::fromLatin1(name));
    a->setShortcuts(keys);
    a->setShortcutContext(Qt::WindowShortcut);
    // With area as the context object, Qt drops the connection when area is destroyed, so the
    // captured pointer is not used after that.
    QObject::connect(a, &QAction::triggered, area, [area, step] { ActivateNeighbour(area, step); });
    window->addAction(a);
  };
  add("nextWindowAction", {QKeySequence(Qt::CTRL | Qt::Key_Tab)}, 1);
  // Shift+Tab arrives as Backtab; both spellings are bound.
  add("previousWindowAction",
      {QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Backtab), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab)}, -1);
}

QByteArray ShortenedNotice() {
  return Ui(" *** Texto demasiado largo: solo caben 32.767 caracteres y se ha cortado el resto ***");
}

QByteArray NotSentNotice() { return Ui(" *** No se ha enviado: no hay conexión con el servidor ***"); }

}  // namespace tertul
