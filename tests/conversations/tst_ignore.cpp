// The ignore list and the flood guard.
#include <QTest>

#include "Conversations.h"
#include "Fakes.h"

using namespace tertul;
using namespace tertul::test;

// Most tests call the ignore and flood functions directly; those that create the client with
// ConversationHandlers() also feed it server lines.
class TestIgnore : public QObject {
  Q_OBJECT
 private slots:
  // One call must reach the list, the server, both channels and the private window. The channels
  // hold no members here, so they are told about the nick without a check of who is in them.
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
    // The list ignores letter case, so "ANA" is the entry already there and the count stays at 1.
    IgnoreNick(t.client, "ANA");  // no second entry
    QCOMPARE(t.state.IgnoreList.Count(), 1);
  }

  // Whether to add or remove is decided by looking the nick up in the list. The second call spells
  // it "ana" and still finds "Ana"; the server and the channels then get the spelling of that
  // second call.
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
    // Drops the three "add" lines, so the comparison below sees the removals alone.
    t.socket.Clear();
    UnignoreEveryone(t.client);
    QVERIFY(t.state.IgnoreList.IsEmpty());
    // Removal runs in the list's order, which is alphabetical without regard to case: ana, Bea,
    // Carlos. It is neither the order of adding nor byte order, which would put "ana" last.
    QCOMPARE(t.socket.Lines(),
             (QList<QByteArray>{"Luis:ignore del p ana", "Luis:ignore del p Bea", "Luis:ignore del p Carlos"}));
  }

  // Ana is ignored and listed in /A/#a and /A/#b; Bea is ignored and in no
  // channel. What the lines do to the ignore list and to /A/#b's entries.
  void ignoredStaysIgnoredUntilUnignored_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<bool>("ignored");  // nick on the ignore list afterwards
    QTest::addColumn<CallLog>("log");   // of /A/#b
    using L = QList<QByteArray>;
    // The message from Ana leaves no trace in /A/#b, which shows that her part from the other
    // channel did not lift the ignore.
    QTest::newRow("part of one channel") << L{"servidor:RPL_PART /A/#a:Ana", "Ana:PRIVMSG /A/#b:hola"}
                                         << QByteArray("Ana") << true << CallLog{};
    // The last field of AddUser tells the window whether the nick is ignored. It is 1 here because
    // the list still holds Ana when she comes back.
    QTest::newRow("part, then a join elsewhere")
        << L{"servidor:RPL_PART /A/#b:Ana", "servidor:RPL_JOIN /A/#b:Ana X"} << QByteArray("Ana") << true
        << CallLog{"RemoveUser|Ana", "AddUser|Ana|X|1|1"};
    QTest::newRow("join of an ignored nick")
        << L{"servidor:RPL_JOIN /A/#b:Bea X"} << QByteArray("Bea") << true << CallLog{"AddUser|Bea|X|1|1"};
    QTest::newRow("join of someone not ignored")
        << L{"servidor:RPL_JOIN /A/#b:Carla X"} << QByteArray("Carla") << false << CallLog{"AddUser|Carla|X|1|0"};
    // Carla was not marked before, so the window is told to mark her after the rename. In the next
    // row the member is already marked and the list entry moves along to Anita, so the rename
    // alone is enough.
    QTest::newRow("someone takes an ignored nick")
        << L{"Carla:RPL_NICK Bea"} << QByteArray("Bea") << true << CallLog{"RenameUser|Carla|Bea", "MarkIgnored|Bea"};
    QTest::newRow("an ignored nick changes")
        << L{"Ana:RPL_NICK Anita"} << QByteArray("Anita") << true << CallLog{"RenameUser|Ana|Anita"};
  }

  void ignoredStaysIgnoredUntilUnignored() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QByteArray, nick);
    QFETCH(bool, ignored);
    QFETCH(CallLog, log);
    TestClient t(ConversationHandlers());
    t.state.OwnNick = "Luis";
    // The nicks are put straight into the list. IgnoreNick would also send lines and write to the
    // window logs, and both are compared below.
    t.state.IgnoreList.Add("Ana");
    t.state.IgnoreList.Add("Bea");
    FindChannel(t.client, "/A/#a", true);
    FindChannel(t.client, "/A/#b", true);
    for (const QByteArray& line : lines) t.Receive(line);
    QCOMPARE(t.state.IgnoreList.Contains(nick), ignored);
    QCOMPARE(t.windows.Channel(1)->log, log);
    QVERIFY(t.socket.Lines().isEmpty());  // the server is told nothing
  }

  // The part leaves Ana on the list, so the toggle must still remove her and tell the server,
  // although no channel lists her any more.
  void unignoringAfterAPart() {
    TestClient t(ConversationHandlers());
    t.state.OwnNick = "Luis";
    FindChannel(t.client, "/A/#a", true);
    IgnoreNick(t.client, "Ana");
    t.Receive("servidor:RPL_PART /A/#a:Ana");
    t.socket.Clear();
    ToggleIgnore(t.client, "Ana");  // "Ignorar", checked, in another window
    QCOMPARE(t.socket.Lines(), QList<QByteArray>{"Luis:ignore del p Ana"});
    QVERIFY(t.state.IgnoreList.IsEmpty());
  }

  // Four messages from one nick pass between two ticks, and the fifth is dropped. In "mmmmtmmmm"
  // the tick clears the count after the fourth, so all eight pass.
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
      // A tick adds no digit to the result, so the expected text has one digit per message: nine
      // events in that row, eight digits.
      if (e == 't') {
        ResetFloodCounts(t.client);
        continue;
      }
      got += IsFlooding(t.client, e == 'o' ? "Luis" : "Ana") ? '1' : '0';
    }
    QCOMPARE(got, flooded);
    // A flood also puts the sender on the ignore list, and the first line sent tells the server
    // so.
    QCOMPARE(t.state.IgnoreList.Contains("Ana"), flooded.contains('1'));
    if (flooded.contains('1')) QCOMPARE(t.socket.Lines().first(), QByteArray("Luis:ignore add p Ana"));
  }

  void floodNicksAreCountedApartIgnoringCase() {
    TestClient t;
    for (int i = 0; i < 4; ++i) QVERIFY(!IsFlooding(t.client, "Ana"));
    // With one count shared by everybody this would be the fifth message and would be dropped. The
    // next line is Ana's real fifth, counted together with "Ana" despite the capitals.
    QVERIFY(!IsFlooding(t.client, "Bea"));
    QVERIFY(IsFlooding(t.client, "ANA"));
  }

  // Switching the guard off or on must clear the counts, so that messages from before the switch
  // do not count towards a later flood. One message is passed in before each switch to give it
  // something to clear.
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
