// Finding, creating and destroying child windows through the registries.
#include <QTest>

#include "Conversations.h"
#include "Fakes.h"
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
    t.main.checked[Option::Mosaicoautomtico1] = true;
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
    QueryWindowPort* q = CreateQuery(t.client, "Ana", initialRoom);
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
    QueryWindowPort* q = CreateQuery(t.client, "Ana", "/#PRIV_9");
    t.windows.Query(0)->UserCloses();
    QCOMPARE(t.socket.Lines(), QList<QByteArray>{"Luis:PART /#PRIV_9"});
    QVERIFY(t.windows.Query(0)->destroyed);
    QCOMPARE(t.state.Queries.Count(), 0);
    QueryWindowPort* again = FindQuery(t.client, "Ana", "/#PRIV_10", true);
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
    QueryWindowPort* ana = CreateQuery(t.client, "Ana", QByteArray());
    QueryWindowPort* bea = CreateQuery(t.client, "Bea", QByteArray());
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

  void arrangementMenu() {
    TestClient t;
    Mosaico1Click(t.client);
    Cascada1Click(t.client);
    Mosaicoautomtico1Click(t.client);  // unchecked: nothing
    t.main.checked[Option::Mosaicoautomtico1] = true;
    Mosaicoautomtico1Click(t.client);
    QCOMPARE(t.windows.log, (CallLog{"Tile", "Cascade", "Tile"}));
  }
};

QTEST_GUILESS_MAIN(TestRegistries)
#include "tst_registries.moc"
