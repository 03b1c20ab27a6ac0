// Finding, creating and destroying child windows through the registries.
#include <QTest>

#include "Conversations.h"
#include "Fakes.h"
#include "Registries.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::test;

class TestRegistries : public QObject {
  Q_OBJECT
 private slots:
  void findChannelIgnoresCase_data() {
    QTest::addColumn<QByteArray>("created");
    QTest::addColumn<QByteArray>("looked");
    QTest::addColumn<bool>("found");
    QTest::newRow("same") << QByteArray("/Amistad/#Madrid") << QByteArray("/Amistad/#Madrid") << true;
    QTest::newRow("other case") << QByteArray("/Amistad/#Madrid") << QByteArray("/AMISTAD/#madrid") << true;
    QTest::newRow("accented case") << QByteArray("/M\xFAsica/#Rock") << QByteArray("/M\xDAsica/#rock") << true;
    QTest::newRow("other room") << QByteArray("/Amistad/#Madrid") << QByteArray("/Amistad/#Sevilla") << false;
    QTest::newRow("prefix only") << QByteArray("/Amistad/#Madrid") << QByteArray("/Amistad/#Mad") << false;
  }

  void findChannelIgnoresCase() {
    QFETCH(QByteArray, created);
    QFETCH(QByteArray, looked);
    QFETCH(bool, found);
    TestClient t;
    ChannelWindowPort* w = FindChannel(t.client, created, true);
    QVERIFY(w);
    QCOMPARE(t.state.Channels.Text(0), UpperAscii(created));  // keys are upper-cased
    QCOMPARE(FindChannel(t.client, looked, false) == w, found);
    QCOMPARE(t.windows.channels.size(), std::size_t(1));  // a lookup without create makes nothing
  }

  void createChannelWiresCallbacksAndTilesWhenAutomatic() {
    TestClient t;
    t.state.OwnNick = "Luis";
    FindChannel(t.client, "/Amistad/#Madrid", true);
    QCOMPARE(t.windows.log, CallLog{"CreateChannel|/Amistad/#Madrid"});
    t.main.checked[Option::AutoTile] = true;
    FindChannel(t.client, "/Amistad/#Sevilla", true);
    QCOMPARE(t.windows.log.last(), QByteArray("Tile"));

    FakeChannelWindow* w = t.windows.Channel(0);
    w->callbacks.send(":PRIVMSG /Amistad/#Madrid hola");
    QCOMPARE(t.socket.Lines().last(), QByteArray("Luis:PRIVMSG /Amistad/#Madrid hola"));
    w->callbacks.openPrivate("Ana");
    QCOMPARE(t.windows.queries.size(), std::size_t(1));
    QCOMPARE(t.windows.Query(0)->log, CallLog{"BringToFront"});
    w->callbacks.toggleIgnore("Ana");
    QVERIFY(t.state.IgnoreList.Contains("Ana"));
  }

  // The windows' send procedures answer whether the line went out, so that
  // a window keeps a line that could not be sent.
  void sendProceduresAnswerWhetherTheLineWentOut_data() {
    QTest::addColumn<bool>("privateWindow");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("stalled");
    QTest::addColumn<bool>("wentOut");
    for (const bool privateWindow : {false, true}) {
      const char* kind = privateWindow ? "private" : "channel";
      QTest::addRow("%s, connected", kind) << privateWindow << true << false << true;
      QTest::addRow("%s, no connection", kind) << privateWindow << false << false << false;
      QTest::addRow("%s, output held back", kind) << privateWindow << true << true << false;
    }
  }

  void sendProceduresAnswerWhetherTheLineWentOut() {
    QFETCH(bool, privateWindow);
    QFETCH(bool, connected);
    QFETCH(bool, stalled);
    QFETCH(bool, wentOut);
    TestClient t;
    t.state.OwnNick = "Luis";
    t.socket.connected = connected;
    t.state.OutputStalled = stalled;
    SendProc send;
    if (privateWindow) {
      QVERIFY(CreateQuery(t.client, "Ana", QByteArray()));
      send = t.windows.Query(0)->callbacks.send;
    } else {
      QVERIFY(FindChannel(t.client, "/Amistad/#Madrid", true));
      send = t.windows.Channel(0)->callbacks.send;
    }
    QVERIFY(send);
    QCOMPARE(send(":PRIVMSG x hola"), wentOut);
    QCOMPARE(t.socket.Lines(), wentOut ? QList<QByteArray>{"Luis:PRIVMSG x hola"} : QList<QByteArray>{});
  }

  // Replies that name rooms or nicks without a window open one each: a
  // server may not open windows without bound.
  void windowLimit_data() {
    QTest::addColumn<bool>("channels");
    QTest::newRow("channel windows") << true;
    QTest::newRow("private windows") << false;
  }

  void windowLimit() {
    QFETCH(bool, channels);
    TestClient t;
    const qsizetype limit = channels ? kMaxChannelWindows : kMaxQueryWindows;
    auto open = [&](int i) -> bool {
      const QByteArray name = "n" + QByteArray::number(i);
      return channels ? FindChannel(t.client, "/Amistad/#" + name, true) != nullptr
                      : FindQuery(t.client, name, QByteArray(), true) != nullptr;
    };
    auto count = [&] { return channels ? t.state.Channels.Count() : t.state.Queries.Count(); };
    for (int i = 0; i < limit; ++i) QVERIFY(open(i));
    QVERIFY(t.dialogs.boxes.empty());
    // One more is refused and explained once, however many follow.
    QVERIFY(!open(int(limit)));
    QVERIFY(!open(int(limit) + 1));
    QCOMPARE(count(), limit);
    QCOMPARE(t.dialogs.boxes.size(), std::size_t(1));
    QVERIFY(t.dialogs.boxes[0].text.startsWith("Hay demasiadas ventanas abiertas."));
    // Windows already open are still found.
    QVERIFY(open(0));
    // Closing one makes room, and a later refusal is explained again.
    if (channels) CloseChannel(t.client, "/Amistad/#n0");
    else QueryClosed(t.client, "n0", t.windows.Query(0));
    QVERIFY(open(int(limit) + 2));
    QVERIFY(!open(int(limit) + 3));
    QCOMPARE(t.dialogs.boxes.size(), std::size_t(2));
    // The user opening a private window is always told why nothing opens.
    if (!channels) {
      ShowQuery(t.client, "nueva");
      ShowQuery(t.client, "otra");
      QCOMPARE(t.dialogs.boxes.size(), std::size_t(4));
    }
  }

  // A partner who takes the nick of another open window's partner leaves
  // that window open but unregistered: it still counts, or every such rename
  // would let the server open one window more.
  void windowsLeftUnregisteredStillCountTowardsTheLimit() {
    TestClient t;
    for (int i = 0; i < kMaxQueryWindows; ++i) QVERIFY(FindQuery(t.client, "n" + QByteArray::number(i), {}, true));
    HandleNick(t.client, "n1", "n0");
    QCOMPARE(t.state.Queries.Count(), kMaxQueryWindows - 1);
    QVERIFY(!t.windows.Query(0)->destroyed);
    QVERIFY(!FindQuery(t.client, "nueva", {}, true));
    QCOMPARE(t.windows.queries.size(), std::size_t(kMaxQueryWindows));
    // The user closing the unregistered window makes room.
    t.windows.Query(0)->UserCloses();
    QVERIFY(t.windows.Query(0)->destroyed);
    QVERIFY(FindQuery(t.client, "nueva", {}, true));
    QVERIFY(!FindQuery(t.client, "otra", {}, true));
  }

  void closeChannelDestroysAndForgets() {
    TestClient t;
    FindChannel(t.client, "/Amistad/#Madrid", true);
    CloseChannel(t.client, "/amistad/#MADRID");
    QVERIFY(t.windows.Channel(0)->destroyed);
    QCOMPARE(t.state.Channels.Count(), 0);
    CloseChannel(t.client, "/Amistad/#Madrid");  // nothing left to close
    QCOMPARE(t.windows.log.count("DestroyChannel|/Amistad/#Madrid"), 1);
  }

  void findQueryTakesRoomOnlyWhenItHasNone_data() {
    QTest::addColumn<QByteArray>("initialRoom");
    QTest::addColumn<QByteArray>("roomAfter");
    QTest::newRow("no room yet") << QByteArray() << QByteArray("/#PRIV_7");
    QTest::newRow("room already") << QByteArray("/#PRIV_3") << QByteArray("/#PRIV_3");
  }

  void findQueryTakesRoomOnlyWhenItHasNone() {
    QFETCH(QByteArray, initialRoom);
    QFETCH(QByteArray, roomAfter);
    TestClient t;
    PrivateWindowPort* q = CreateQuery(t.client, "Ana", initialRoom);
    QCOMPARE(FindQuery(t.client, "ana", "/#PRIV_7", false), q);
    QCOMPARE(q->RoomName(), roomAfter);
  }

  void findQueryWithoutCreateMakesNothing() {
    TestClient t;
    QCOMPARE(FindQuery(t.client, "Ana", "/#PRIV_1", false), nullptr);
    QVERIFY(t.windows.queries.empty());
  }

  void closingAPrivateWindowForgetsItAndANewMessageMakesAFreshOne() {
    TestClient t;
    t.state.OwnNick = "Luis";
    PrivateWindowPort* q = CreateQuery(t.client, "Ana", "/#PRIV_9");
    t.windows.Query(0)->UserCloses();
    QCOMPARE(t.socket.Lines(), QList<QByteArray>{"Luis:PART /#PRIV_9"});
    QVERIFY(t.windows.Query(0)->destroyed);
    QCOMPARE(t.state.Queries.Count(), 0);
    PrivateWindowPort* again = FindQuery(t.client, "Ana", "/#PRIV_10", true);
    QVERIFY(again && again != q);
    QCOMPARE(again->RoomName(), QByteArray("/#PRIV_10"));
  }

  void closingWithoutRoomSendsNothing() {
    TestClient t;
    CreateQuery(t.client, "Ana", QByteArray());
    t.windows.Query(0)->UserCloses();
    QVERIFY(t.socket.Lines().isEmpty());
    QVERIFY(t.windows.Query(0)->destroyed);
  }

  void queryClosedRemovesOnlyTheClosingWindowsEntry() {
    // Two windows, one of them no longer under its own key (as after a nick
    // change onto an open window's nick): closing it must not take the other.
    TestClient t;
    PrivateWindowPort* ana = CreateQuery(t.client, "Ana", QByteArray());
    PrivateWindowPort* bea = CreateQuery(t.client, "Bea", QByteArray());
    t.state.Queries.Add("ANA", bea);  // the key "ANA" now refers to Bea's window
    t.state.Queries.Remove("BEA");
    QueryClosed(t.client, "Ana", ana);  // Ana's window is unregistered
    QVERIFY(t.windows.Query(0)->destroyed);
    QVERIFY(!t.windows.Query(1)->destroyed);
    QCOMPARE(t.state.Queries.Count(), 1);
    QCOMPARE(t.state.Queries.Object(0), bea);
  }

  void broadcastsVisitInKeyOrder() {
    TestClient t;
    for (const char* room : {"/Zeta/#z", "/alfa/#a", "/Beta/#b"}) FindChannel(t.client, room, true);
    QList<QByteArray> order;
    ForEachChannel(t.client, [&](ChannelWindowPort* w) { order.append(w->ChannelName()); });
    QCOMPARE(order, (QList<QByteArray>{"/alfa/#a", "/Beta/#b", "/Zeta/#z"}));
  }

  // A visit that closes a later window skips it; one that opens a window
  // does not visit it.
  void broadcastFollowsWindowsClosedByAVisit() {
    TestClient t;
    for (const char* room : {"/A/#a", "/B/#b", "/C/#c"}) FindChannel(t.client, room, true);
    QList<QByteArray> order;
    ForEachChannel(t.client, [&](ChannelWindowPort* w) {
      order.append(w->ChannelName());
      if (order.size() == 1) {
        CloseChannel(t.client, "/C/#c");
        FindChannel(t.client, "/D/#d", true);
      }
    });
    QCOMPARE(order, (QList<QByteArray>{"/A/#a", "/B/#b"}));
  }

  void arrangementMenu() {
    TestClient t;
    TileChildWindows(t.client);
    CascadeChildWindows(t.client);
    ApplyAutoTile(t.client);  // unchecked: nothing
    t.main.checked[Option::AutoTile] = true;
    ApplyAutoTile(t.client);
    QCOMPARE(t.windows.log, (CallLog{"Tile", "Cascade", "Tile"}));
  }
};

QTEST_GUILESS_MAIN(TestRegistries)
#include "tst_registries.moc"
