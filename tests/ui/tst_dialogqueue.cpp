// The box queue: one box at a time, in order, never nested, never opened
// inside the handler that asked for it.
#include <QTest>
#include <QWidget>

#include "DialogQueue.h"

using namespace tertul;

class TestDialogQueue : public QObject {
  Q_OBJECT
 private slots:
  void requestsWaitForTheEventLoop() {
    QWidget parent;
    DialogQueue queue(&parent);
    QList<QByteArray> seen;
    queue.SetPresenter([&](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      seen.append(r.text);
      return std::nullopt;
    });
    queue.ShowError("uno");
    queue.ShowError("dos");
    QVERIFY(seen.isEmpty());  // nothing shows from inside the caller
    QCOMPARE(queue.Pending(), 2);
    QTRY_COMPARE(seen, (QList<QByteArray>{"uno", "dos"}));
  }

  void requestsDuringABoxWaitForIt() {
    QWidget parent;
    DialogQueue queue(&parent);
    QList<QByteArray> order;
    int depth = 0, deepest = 0;
    queue.SetPresenter([&](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      deepest = std::max(deepest, ++depth);
      order.append("show " + r.text);
      if (r.text == "a") queue.ShowError("b", [&] { order.append("after b"); });
      QTest::qWait(20);  // the box's own event loop
      --depth;
      return std::nullopt;
    });
    queue.ShowError("a", [&] { order.append("after a"); });
    QTRY_COMPARE(order.size(), 4);
    QCOMPARE(order, (QList<QByteArray>{"show a", "after a", "show b", "after b"}));
    QCOMPARE(deepest, 1);
  }

  void promptAnswerReachesTheCaller() {
    QWidget parent;
    DialogQueue queue(&parent);
    queue.SetPresenter([](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      if (r.text == "cancel") return std::nullopt;
      return QByteArray("clave");
    });
    QList<QByteArray> got;
    queue.AskText("ok", 255, [&](const QByteArray& t) { got.append(t); });
    queue.AskText("cancel", 255, [&](const QByteArray& t) { got.append("cancelled:" + t); });
    QTRY_COMPARE(queue.Pending(), 0);
    QTest::qWait(10);
    QCOMPARE(got, QList<QByteArray>{"clave"});
  }
};

QTEST_MAIN(TestDialogQueue)
#include "tst_dialogqueue.moc"
