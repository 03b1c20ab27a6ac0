// Where the channel and private windows go in the main window's frame, on
// real widgets offscreen: after "&Mosaico", "&Cascada" and automatic tiling
// every window keeps at least its minimum size and its input line can be
// brought into view; a new window opens inside the visible part of the
// frame, apart from the others; after the frame shrinks every window can
// still be reached. Last, the arrangements' geometry alone, for rooms no
// window could be shown in.
#include <QAction>
#include <QApplication>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QScrollBar>
#include <QTest>
#include <memory>

#include "Arrangement.h"
#include "ChannelWindow.h"
#include "ChildFrame.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "PrivateWindow.h"
#include "Registries.h"

using namespace tertul;

namespace {

struct Child {
  QMdiSubWindow* frame;
  QLineEdit* input;
};

QString Describe(const QRect& r) {
  return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

}  // namespace

class TestChildPlacement : public QObject {
  Q_OBJECT

  std::unique_ptr<MainWindow> form;
  QList<Child> children;

  Client& C() { return form->Logic(); }
  QWidget* Viewport() const { return form->mdiArea->viewport(); }

  // Resizes the main window so that its frame of child windows has size
  // (or as near as the window's minimum size allows).
  void SetFrameSize(const QSize& size) {
    form->resize(form->size() + size - form->mdiArea->size());
    QApplication::processEvents();
  }

  // Opens a channel window for 'C' and a private window for 'P'.
  void Open(QChar kind) {
    const QByteArray n = QByteArray::number(children.size() + 1);
    if (kind == QLatin1Char('C')) {
      auto* w = static_cast<ChannelWindow*>(FindChannel(C(), "/Prueba/#canal" + n, true));
      QVERIFY(w);
      children.append({w->Frame(), w->inputLine});
    } else {
      auto* w = static_cast<PrivateWindow*>(CreateQuery(C(), "Ana" + n, QByteArray()));
      QVERIFY(w);
      children.append({w->Frame(), w->inputLine});
    }
    QApplication::processEvents();
  }

  // The input line's place in the frame's viewport.
  QRect InputRect(const Child& c) const { return QRect(c.input->mapTo(Viewport(), QPoint(0, 0)), c.input->size()); }

  // Checks that a window has its minimum size at least and that the frame's
  // scroll bars can bring all of its input line into view; scrolls there.
  void CheckReachable(const Child& c, const QString& when) {
    const QString what = c.frame->windowTitle() + QStringLiteral(" ") + when;
    QVERIFY2(c.frame->isVisible() && !c.frame->isMinimized(), qPrintable(what));
    const QSize minimum = c.frame->minimumSizeHint();
    QVERIFY2(c.frame->width() >= minimum.width() && c.frame->height() >= minimum.height(),
             qPrintable(what + QStringLiteral(": %1 below its minimum %2x%3")
                                   .arg(Describe(c.frame->geometry()))
                                   .arg(minimum.width())
                                   .arg(minimum.height())));
    QVERIFY2(c.input->isVisible() && c.input->height() >= c.input->minimumSizeHint().height(),
             qPrintable(what + QStringLiteral(": input line squeezed to ") + Describe(InputRect(c))));
    QScrollBar* h = form->mdiArea->horizontalScrollBar();
    QScrollBar* v = form->mdiArea->verticalScrollBar();
    const QRect view = Viewport()->rect();
    QRect r = InputRect(c);
    QVERIFY2(r.width() <= view.width() && r.height() <= view.height(), qPrintable(what));
    const int dx = r.left() < view.left() ? r.left() - view.left() : std::max(0, r.right() - view.right());
    const int dy = r.top() < view.top() ? r.top() - view.top() : std::max(0, r.bottom() - view.bottom());
    h->setValue(h->value() + dx);
    v->setValue(v->value() + dy);
    QApplication::processEvents();
    r = InputRect(c);
    QVERIFY2(Viewport()->rect().contains(r),
             qPrintable(what + QStringLiteral(": input line at %1, viewport %2, scroll ranges %3..%4 and %5..%6")
                                   .arg(Describe(r), Describe(Viewport()->rect()))
                                   .arg(h->minimum())
                                   .arg(h->maximum())
                                   .arg(v->minimum())
                                   .arg(v->maximum())));
  }

  void CheckAllReachable(const QString& when) {
    for (const Child& c : children) {
      CheckReachable(c, when);
      if (QTest::currentTestFailed()) return;
    }
  }

  // Tiled windows lie side by side, never over each other.
  void CheckApart(const QString& when) {
    for (qsizetype i = 0; i < children.size(); ++i) {
      for (qsizetype j = i + 1; j < children.size(); ++j) {
        QVERIFY2(!children[i].frame->geometry().intersects(children[j].frame->geometry()),
                 qPrintable(when + QStringLiteral(": %1 and %2 overlap")
                                       .arg(Describe(children[i].frame->geometry()),
                                            Describe(children[j].frame->geometry()))));
      }
    }
  }

  // Cascaded windows lie inside the frame, each with its title bar on a
  // place of its own.
  void CheckCascaded() {
    for (qsizetype i = 0; i < children.size(); ++i) {
      const QRect g = children[i].frame->geometry();
      QVERIFY2(
          Viewport()->rect().contains(g),
          qPrintable(QStringLiteral("cascaded to %1, viewport %2").arg(Describe(g), Describe(Viewport()->rect()))));
      for (qsizetype j = 0; j < i; ++j) QVERIFY(children[j].frame->pos() != g.topLeft());
    }
  }

  // A window just opened lies inside the visible part of the frame, and no
  // other window has its top left corner there.
  void CheckNewWindow(const Child& c) {
    const QRect view = Viewport()->rect();
    QVERIFY2(
        view.contains(c.frame->geometry()),
        qPrintable(QStringLiteral("new window at %1, viewport %2").arg(Describe(c.frame->geometry()), Describe(view))));
    for (const Child& other : children) {
      if (other.frame == c.frame) continue;
      QVERIFY2(other.frame->pos() != c.frame->pos(),
               qPrintable(QStringLiteral("new window on top of %1 at %2")
                              .arg(other.frame->windowTitle(), Describe(c.frame->geometry()))));
    }
  }

 private slots:
  void init() {
    form = std::make_unique<MainWindow>(test::TestConfig());
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    children.clear();
  }
  void cleanup() {
    children.clear();
    form.reset();
  }

  void everyInputLineWithinReach_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("kinds");  // one letter a window: C channel, P private
    QTest::addColumn<QString>("arrangement");
    const QList<QSize> frames{{569, 409}, {1000, 700}, {1920, 1080}};
    const QStringList kinds{"C", "CP", "CCC", "CCCP", "CCCPP", "CCCPPP"};
    for (const QSize& frame : frames) {
      for (const QString& k : kinds) {
        for (const char* arrangement : {"tile", "cascade", "auto tile"}) {
          const QString name =
              QStringLiteral("%1x%2 %3 %4").arg(frame.width()).arg(frame.height()).arg(k, QLatin1String(arrangement));
          QTest::newRow(qPrintable(name)) << frame << k << QString::fromLatin1(arrangement);
        }
      }
    }
  }
  void everyInputLineWithinReach() {
    QFETCH(QSize, frame);
    QFETCH(QString, kinds);
    QFETCH(QString, arrangement);
    SetFrameSize(frame);
    QCOMPARE(form->mdiArea->size(), frame);
    const bool automatic = arrangement == QLatin1String("auto tile");
    if (automatic) {
      form->autoTileAction->trigger();
      QVERIFY(form->autoTileAction->isChecked());
    }
    for (const QChar kind : kinds) {
      Open(kind);
      if (QTest::currentTestFailed()) return;
      // Each new window is tiled in with the others at once.
      if (automatic) {
        CheckAllReachable(QStringLiteral("after opening window %1").arg(children.size()));
        CheckApart(QStringLiteral("after opening window %1").arg(children.size()));
        if (QTest::currentTestFailed()) return;
      }
    }
    if (arrangement == QLatin1String("tile")) form->tileAction->trigger();
    if (arrangement == QLatin1String("cascade")) form->cascadeAction->trigger();
    QApplication::processEvents();
    CheckAllReachable(arrangement);
    if (arrangement == QLatin1String("cascade")) {
      CheckCascaded();
    } else {
      CheckApart(arrangement);
    }
    if (QTest::currentTestFailed()) return;

    // One window more, opened where it can be seen.
    form->mdiArea->horizontalScrollBar()->setValue(0);
    form->mdiArea->verticalScrollBar()->setValue(0);
    Open(QLatin1Char('P'));
    if (QTest::currentTestFailed()) return;
    if (automatic) {
      CheckAllReachable(QStringLiteral("after one window more"));
    } else {
      CheckNewWindow(children.last());
    }
    if (QTest::currentTestFailed()) return;

    // The frame shrinks: windows that were in sight stay in sight (or, when
    // tiled, are tiled again into the smaller frame); all can be reached.
    form->mdiArea->horizontalScrollBar()->setValue(0);
    form->mdiArea->verticalScrollBar()->setValue(0);
    QList<bool> inSight;
    for (const Child& c : children) inSight.append(Viewport()->rect().contains(c.frame->geometry()));
    SetFrameSize(frame / 2);
    QVERIFY(form->mdiArea->width() < frame.width() && form->mdiArea->height() < frame.height());
    for (qsizetype i = 0; i < children.size(); ++i) {
      const Child& c = children[i];
      const QSize minimum = c.frame->minimumSizeHint();
      if (!automatic && inSight[i] && minimum.width() <= Viewport()->width() &&
          minimum.height() <= Viewport()->height()) {
        QVERIFY2(Viewport()->rect().contains(c.frame->geometry()),
                 qPrintable(c.frame->windowTitle() + QStringLiteral(" left at ") + Describe(c.frame->geometry()) +
                            QStringLiteral(" by the shrink to ") + Describe(Viewport()->rect())));
      }
    }
    CheckAllReachable(QStringLiteral("after the frame shrank"));
  }

  // Windows opened one after another, with nothing arranging them, each
  // open in sight on a place of their own.
  void newWindowsOpenInSightApart_data() {
    QTest::addColumn<QSize>("frame");
    QTest::addColumn<QString>("kinds");
    QTest::newRow("private windows, design's frame") << QSize(569, 409) << QStringLiteral("PPPPPP");
    QTest::newRow("mixed, design's frame") << QSize(569, 409) << QStringLiteral("CPCPCP");
    QTest::newRow("mixed, small frame") << QSize(560, 260) << QStringLiteral("CPPCPP");
    QTest::newRow("private windows, large frame") << QSize(1920, 1080) << QStringLiteral("PPPPPP");
  }
  void newWindowsOpenInSightApart() {
    QFETCH(QSize, frame);
    QFETCH(QString, kinds);
    SetFrameSize(frame);
    for (const QChar kind : kinds) {
      Open(kind);
      if (QTest::currentTestFailed()) return;
      const Child& c = children.last();
      const QSize minimum = c.frame->minimumSizeHint();
      QVERIFY(c.frame->width() >= minimum.width() && c.frame->height() >= minimum.height());
      CheckNewWindow(c);
      if (QTest::currentTestFailed()) return;
    }
  }

  // A window the user moved is no longer tiled: a shrink only brings it back
  // into sight and leaves the others where they are.
  void aMovedWindowIsBroughtBackNotRetiled() {
    SetFrameSize({1000, 700});
    for (const QChar kind : QStringLiteral("CCP")) Open(kind);
    form->tileAction->trigger();
    QMdiSubWindow* moved = children[2].frame;
    moved->move(1000 - moved->width(), 700 - moved->height());
    const QRect first = children[0].frame->geometry();
    SetFrameSize({700, 500});
    QVERIFY(Viewport()->rect().contains(moved->geometry()));
    QCOMPARE(children[0].frame->geometry().topLeft(), first.topLeft());
    CheckAllReachable(QStringLiteral("after the frame shrank"));
  }

  // Rooms the frame cannot hold at all: nothing below its minimum, nothing
  // outside a grid that scrolling reaches, for any room and any windows.
  void arrangementsOfOddRooms_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("count");
    QTest::newRow("no room") << QRect(0, 0, 0, 0) << 3;
    QTest::newRow("negative room") << QRect(0, 0, -50, -20) << 2;
    QTest::newRow("a sliver") << QRect(0, 0, 569, 30) << 6;
    QTest::newRow("narrower than a window") << QRect(0, 0, 100, 900) << 4;
    QTest::newRow("many windows") << QRect(0, 0, 1920, 1080) << 300;
  }
  void arrangementsOfOddRooms() {
    QFETCH(QRect, area);
    QFETCH(int, count);
    QList<QSize> minimums;
    QList<QSize> preferred;
    for (int i = 0; i < count; ++i) {
      minimums.append(i % 2 ? QSize(208, 122) : QSize(258, 162));
      preferred.append(i % 2 ? QSize(284, 131) : QSize(490, 205));
    }
    const QList<QRect> tiled = TileRects(minimums, area, QSize(15, 15));
    const QList<QRect> cascaded = CascadeRects(preferred, minimums, area, QPoint(22, 22));
    QCOMPARE(tiled.size(), count);
    QCOMPARE(cascaded.size(), count);
    for (int i = 0; i < count; ++i) {
      for (const QRect& r : {tiled[i], cascaded[i]}) {
        QVERIFY2(r.width() >= minimums[i].width() && r.height() >= minimums[i].height(), qPrintable(Describe(r)));
        QVERIFY2(r.left() >= area.left() && r.top() >= area.top(), qPrintable(Describe(r)));
      }
      for (int j = i + 1; j < count; ++j) QVERIFY(!tiled[i].intersects(tiled[j]));
    }
    const QRect placed = NewWindowRect(preferred[0], minimums[0], area, {area.topLeft()}, QPoint(22, 22));
    QVERIFY(placed.width() >= minimums[0].width() && placed.height() >= minimums[0].height());
  }

  // Tiling keeps the design's order and full-width rows whenever the windows
  // fit one above another; mixed minimums share the room evenly where they
  // can.
  void tilingSharesTheHeight_data() {
    QTest::addColumn<QList<int>>("minimums");
    QTest::addColumn<int>("height");
    QTest::addColumn<QList<int>>("heights");
    QTest::newRow("equal shares") << QList<int>{100, 100, 100} << 600 << QList<int>{200, 200, 200};
    QTest::newRow("rounding to the last") << QList<int>{10, 10, 10} << 100 << QList<int>{33, 33, 34};
    QTest::newRow("a tall one keeps its minimum") << QList<int>{162, 122, 122} << 409 << QList<int>{162, 123, 124};
    QTest::newRow("too little room") << QList<int>{162, 162} << 200 << QList<int>{162, 162};
    QTest::newRow("nothing") << QList<int>{} << 100 << QList<int>{};
  }
  void tilingSharesTheHeight() {
    QFETCH(QList<int>, minimums);
    QFETCH(int, height);
    QFETCH(QList<int>, heights);
    QCOMPARE(ShareHeights(minimums, height), heights);
  }
};

QTEST_MAIN(TestChildPlacement)
#include "tst_childplacement.moc"
