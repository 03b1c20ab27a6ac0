// The ignore list and the flood guard.
#include <QTest>

#include "Conversations.h"
#include "Fakes.h"

using namespace tertul;
using namespace tertul::test;

class TestIgnore : public QObject {
  Q_OBJECT
 private slots:
  void ignoreTellsServerAndEveryWindow() {
    TestClient t;
    t.state.OwnNick = "Luis";
    FindChannel(t.client, "/A/#b", true);
    FindChannel(t.client, "/A/#a", true);
    CreateQuery(t.client, "Ana", QByteArray());
    IgnoreNick(t.client, "Ana");
    QVERIFY(t.state.IgnoreList.Contains("ana"));
    QCOMPARE(t.socket.Lines(), QList<QByteArray>{"Luis:ignore add p Ana"});
    QCOMPARE(t.windows.Channel(0)->log, CallLog{"MarkIgnored|Ana"});
    QCOMPARE(t.windows.Channel(1)->log, CallLog{"MarkIgnored|Ana"});
    QCOMPARE(t.windows.Query(0)->log, CallLog{"NotifyIgnored"});
    IgnoreNick(t.client, "ANA");  // no second entry
    QCOMPARE(t.state.IgnoreList.Count(), 1);
  }

  void toggleFollowsTheListNotTheCheckMark() {
    TestClient t;
    t.state.OwnNick = "Luis";
    FindChannel(t.client, "/A/#a", true);
    CreateQuery(t.client, "Ana", QByteArray());
    ToggleIgnore(t.client, "Ana");
    ToggleIgnore(t.client, "ana");
    QVERIFY(t.state.IgnoreList.IsEmpty());
    QCOMPARE(t.socket.Lines(), (QList<QByteArray>{"Luis:ignore add p Ana", "Luis:ignore del p ana"}));
    QCOMPARE(t.windows.Channel(0)->log, (CallLog{"MarkIgnored|Ana", "UnmarkIgnored|ana"}));
    QCOMPARE(t.windows.Query(0)->log, (CallLog{"NotifyIgnored", "NotifyUnignored"}));
  }

  void unignoreAll() {
    TestClient t;
    t.state.OwnNick = "Luis";
    for (const char* n : {"Bea", "ana", "Carlos"}) IgnoreNick(t.client, n);
    t.socket.Clear();
    UnignoreEveryone(t.client);
    QVERIFY(t.state.IgnoreList.IsEmpty());
    QCOMPARE(t.socket.Lines(),
             (QList<QByteArray>{"Luis:ignore del p ana", "Luis:ignore del p Bea", "Luis:ignore del p Carlos"}));
  }

  void floodGuardCountsPerWindow_data() {
    QTest::addColumn<QByteArray>("events");  // m = message from Ana, t = timer tick, o = message from own nick
    QTest::addColumn<QByteArray>("flooded");  // per message: 1 when it is dropped as a flood
    QTest::newRow("four pass") << QByteArray("mmmm") << QByteArray("0000");
    QTest::newRow("fifth floods") << QByteArray("mmmmm") << QByteArray("00001");
    QTest::newRow("tick resets") << QByteArray("mmmmtmmmm") << QByteArray("00000000");
    QTest::newRow("own nick never counted") << QByteArray("oooooooo") << QByteArray("00000000");
    QTest::newRow("sixth floods too") << QByteArray("mmmmmm") << QByteArray("000011");
  }

  void floodGuardCountsPerWindow() {
    QFETCH(QByteArray, events);
    QFETCH(QByteArray, flooded);
    TestClient t;
    t.state.OwnNick = "Luis";
    QByteArray got;
    for (char e : events) {
      if (e == 't') {
        ResetFloodCounts(t.client);
        continue;
      }
      got += IsFlooding(t.client, e == 'o' ? "Luis" : "Ana") ? '1' : '0';
    }
    QCOMPARE(got, flooded);
    QCOMPARE(t.state.IgnoreList.Contains("Ana"), flooded.contains('1'));
    if (flooded.contains('1')) QCOMPARE(t.socket.Lines().first(), QByteArray("Luis:ignore add p Ana"));
  }

  void floodNicksAreCountedApartIgnoringCase() {
    TestClient t;
    for (int i = 0; i < 4; ++i) QVERIFY(!IsFlooding(t.client, "Ana"));
    QVERIFY(!IsFlooding(t.client, "Bea"));
    QVERIFY(IsFlooding(t.client, "ANA"));
  }

  void antifloodOptionRestartsTheGuard() {
    TestClient t;
    t.main.floodTimerRunning = true;
    IsFlooding(t.client, "Ana");
    t.main.checked[Option::FloodGuard] = false;  // the check mark has just toggled off
    ApplyFloodGuard(t.client);
    QVERIFY(!t.state.AntifloodOn);
    QVERIFY(!t.main.floodTimerRunning);
    QCOMPARE(t.state.FloodCounts.Count(), 0);
    IsFlooding(t.client, "Ana");
    t.main.checked[Option::FloodGuard] = true;
    ApplyFloodGuard(t.client);
    QVERIFY(t.state.AntifloodOn);
    QVERIFY(t.main.floodTimerRunning);
    QCOMPARE(t.state.FloodCounts.Count(), 0);
  }
};

QTEST_GUILESS_MAIN(TestIgnore)
#include "tst_ignore.moc"
