// The box queue: one box at a time, in order, never nested, never opened
// inside the handler that asked for it.
#include <QApplication>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "DialogQueue.h"
#include "Text.h"

using namespace tertul;

// Drives DialogQueue mostly through a presenter, a lambda that takes the place of the real box,
// records each request and returns the answer, or nullopt for none. ShowError and AskText only
// queue; requests are presented once the event loop runs, which the QTRY macros and qWait do here.
// Two tests set no presenter, so real dialogs open, and a timer finds and closes them.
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
      // Depth counts the presenter calls now running. A box opened while another is up would make
      // it 2, and deepest keeps that peak after the calls return.
      deepest = std::max(deepest, ++depth);
      order.append("show " + r.text);
      if (r.text == "a") queue.ShowError("b", [&] { order.append("after b"); });
      // Without this wait the queue would get no chance to open "b" while "a" is still up, and the
      // test could not notice nesting.
      QTest::qWait(20);  // the box's own event loop
      --depth;
      return std::nullopt;
    });
    queue.ShowError("a", [&] { order.append("after a"); });
    QTRY_COMPARE(order.size(), 4);
    // The callback of "a" runs before "b" is shown, although "b" was queued while "a" was still
    // open.
    QCOMPARE(order, (QList<QByteArray>{"show a", "after a", "show b", "after b"}));
    QCOMPARE(deepest, 1);
  }

  void longTextIsCut_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("shown");
    QTest::newRow("short") << 10 << 10;
    QTest::newRow("at the limit") << 2000 << 2000;
    QTest::newRow("one more") << 2001 << 2001;  // 2,000 bytes and the ellipsis
    QTest::newRow("a megabyte") << (1 << 20) << 2001;
  }

  void longTextIsCut() {
    QFETCH(int, size);
    QFETCH(int, shown);
    QWidget parent;
    DialogQueue queue(&parent);
    QByteArray seen;
    queue.SetPresenter([&](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      seen = r.text;
      return std::nullopt;
    });
    QByteArray text(size, 'a');
    // A distinct first byte shows that the start of the text is kept and the end is cut.
    text[0] = 'E';
    queue.ShowError(text);
    QTRY_COMPARE(seen.size(), qsizetype(shown));
    QCOMPARE(seen.left(1), QByteArray("E"));
    if (size > 2000) {
      // At 2001 bytes the cut text is as long as the original, so only the last byte tells them
      // apart: 0x85, the ellipsis in Windows-1252.
      QCOMPARE(seen.back(), '\x85');
      QCOMPARE(ToDisplay(seen).back(), QChar(0x2026));  // "…"
    } else {
      QCOMPARE(seen, text);
    }
  }

  void realBoxWithAMegabyteOpensAtOnce() {
    // The real box with a cut text: it shows and closes without a long layout.
    QWidget parent;
    DialogQueue queue(&parent);
    QString shownText;
    QTimer closer;
    // A modal box runs its own event loop, so the test function cannot go on to close it. The
    // timer fires inside that loop; ticks before the box is up find no QMessageBox and do nothing.
    connect(&closer, &QTimer::timeout, this, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        shownText = box->text();
        box->accept();
      }
    });
    closer.start(20);
    queue.ShowError(QByteArray(1 << 20, 'x'));
    QTRY_VERIFY_WITH_TIMEOUT(!shownText.isEmpty(), 20000);
    QCOMPARE(shownText.size(), 2001);
    QVERIFY(shownText.endsWith(QChar(0x2026)));
  }

  // A prompt is shown as plain text and cut like a box, whatever its text.
  void realPromptShowsPlainText() {
    QWidget parent;
    DialogQueue queue(&parent);
    QLabel* label = nullptr;
    QString labelText;
    // Starts at a value other than the expected one, so PlainText can only have come from the
    // label.
    Qt::TextFormat format = Qt::AutoText;
    QTimer closer;
    connect(&closer, &QTimer::timeout, this, [&] {
      if (auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget())) {
        // The text and format are copied while the dialog is alive. Afterwards the pointer is only
        // compared with null, never followed, since the label may be gone.
        label = dialog->findChild<QLabel*>();
        if (label) {
          labelText = label->text();
          format = label->textFormat();
        }
        dialog->reject();
      }
    });
    closer.start(20);
    bool accepted = false;
    // The markup lies within the first 2,000 bytes, so it survives the cut and must appear
    // literally.
    const QByteArray text = "Clave de /Amistad/#<b>Reservado</b><img src=x>" + QByteArray(1 << 20, 'r');
    queue.AskText(text, 255, [&](const QByteArray&) { accepted = true; });
    QTRY_VERIFY_WITH_TIMEOUT(label != nullptr, 20000);
    QCOMPARE(format, Qt::PlainText);
    QVERIFY(labelText.startsWith(QStringLiteral("Clave de /Amistad/#<b>Reservado</b><img src=x>")));
    QCOMPARE(labelText.size(), 2001);
    QVERIFY(!accepted);
  }

  void aFloodIsBoundedAndSummed() {
    QWidget parent;
    DialogQueue queue(&parent);
    QList<QByteArray> seen;
    queue.SetPresenter([&](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      seen.append(r.text);
      return std::nullopt;
    });
    constexpr int kFlood = 10000;
    for (int i = 0; i < kFlood; ++i) queue.ShowError("error " + QByteArray::number(i));
    QCOMPARE(queue.Pending(), DialogQueue::kMaxPending);
    // The extra entry is the summary, shown after the requests that were kept.
    QTRY_COMPARE(seen.size(), int(DialogQueue::kMaxPending) + 1);
    QCOMPARE(seen.first(), QByteArray("error 0"));
    // The oldest requests are kept and the later ones dropped: the last one shown before the
    // summary has index kMaxPending - 1.
    QCOMPARE(seen[int(DialogQueue::kMaxPending) - 1], "error " + QByteArray::number(DialogQueue::kMaxPending - 1));
    QCOMPARE(seen.last(), Ui("Se han omitido ") + QByteArray::number(kFlood - DialogQueue::kMaxPending) +
                              Ui(" avisos más del servidor."));
    // Once the queue has drained, boxes are shown again as they come.
    queue.ShowError("otra");
    QTRY_COMPARE(seen.last(), QByteArray("otra"));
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
    // This callback would leave a visible entry if it ran, so the single "clave" at the end proves
    // that a cancelled prompt calls nothing.
    queue.AskText("cancel", 255, [&](const QByteArray& t) { got.append("cancelled:" + t); });
    QTRY_COMPARE(queue.Pending(), 0);
    // Gives a late callback time to show up before the comparison.
    QTest::qWait(10);
    QCOMPARE(got, QList<QByteArray>{"clave"});
  }
};

QTEST_MAIN(TestDialogQueue)
#include "tst_dialogqueue.moc"
