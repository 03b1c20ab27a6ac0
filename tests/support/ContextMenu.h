#pragma once
// Opens a transcript's context menu (by mouse at a point, or from the
// keyboard) the way the user does, reads its items and triggers the one
// named trigger, if any.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QStringList>
#include <QTest>
#include <QTimer>

#include "Transcript.h"

namespace tertul::test {

struct MenuItems {
  QStringList texts;    // without separators
  QList<bool> enabled;  // of each item in texts
};

inline MenuItems OpenContextMenu(Transcript& view, QContextMenuEvent::Reason reason, QPoint at,
                                 const QString& trigger = {}) {
  MenuItems items;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    QVERIFY(menu);
    for (QAction* action : menu->actions()) {
      if (action->isSeparator()) continue;
      items.texts.append(action->text());
      items.enabled.append(action->isEnabled());
      if (action->text() == trigger) action->trigger();
    }
    menu->close();
  });
  QContextMenuEvent event(reason, at, view.viewport()->mapToGlobal(at));
  QApplication::sendEvent(reason == QContextMenuEvent::Mouse ? view.viewport() : static_cast<QWidget*>(&view), &event);
  return items;
}

}  // namespace tertul::test
