// A lost connection and its return, through fakes: the windows' notices,
// the retry schedule driven tick by tick, logins the server refuses, the
// pass phrase kept for the session, and the channels joined again in the
// windows they had.
#include <QTest>

#include "Connect.h"
#include "Conversations.h"
#include "FakeUrlFetcher.h"
#include "Fakes.h"
#include "MainPanel.h"
#include "Receive.h"
#include "Reconnect.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::test;

namespace {

const QByteArray kLost = "Escriu|" + Ui(" *** Se ha perdido la conexión con el servidor ***") + "|#008000";
const QByteArray kBack = "Escriu| *** Conectado de nuevo ***|#008000";

// A client whose pages were read once: connecting opens the chat socket only.
struct Fixture : TestClient {
  FakeUrlFetcher fetcher;

  Fixture() : TestClient(ConversationHandlers()) {
    main.checked[Option::AutoReconnect] = true;
    state.WebHost = "127.0.0.1:8080";
    state.PassToken = config.AccessToken;
    state.ServerHost = "127.0.0.1";
    state.ServerPort = 7000;
    socket.open = socket.connected = false;
  }

  // The socket connects and the server takes the token and the nick field.
  void LogIn(const QByteArray& confirmed) {
    socket.open = socket.connected = true;
    ConnectionEstablished(client);
    Receive("servidor:RPL_PASS");
    Receive("servidor:RPL_NICK " + confirmed);
  }
  void Drop() {
    socket.open = socket.connected = false;
    ConnectionClosed(client);
  }
  // A connect that the server refuses at once.
  void Refused() {
    socket.open = false;
    ConnectionFailed(client, SocketError::Other);
  }
  void Tick(int seconds) {
    for (int i = 0; i < seconds; ++i) ReconnectTick(client, fetcher);
  }
  FakeChannelWindow* Window(const QByteArray& room) {
    const qsizetype i = state.Channels.IndexOf(UpperAscii(room));
    return i < 0 ? nullptr : static_cast<FakeChannelWindow*>(state.Channels.Object(i));
  }
  void Joined(const QByteArray& room) { Receive("servidor:RPL_JOIN " + room + ":" + state.OwnNick + " X"); }
  // Lines sent since the last call.
  QList<QByteArray> Sent() {
    const QList<QByteArray> lines = socket.Lines();
    socket.Clear();
    return lines;
  }
};

}  // namespace

class TestReconnect : public QObject {
  Q_OBJECT
 private slots:
  void dropTellsEveryWindowAndEmptiesItsList() {
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    f.Joined("/Amistad/#Madrid");
    f.Joined("/Amistad/#Cadiz");
    f.Receive("servidor:RPL_JOIN /#PRIV_7:Luis");  // no window waits for it
    ShowQuery(f.client, "Ana");
    FakePrivateWindow* ana = f.windows.Query(0);
    ana->SetRoomName("/#PRIV_3");
    f.Drop();
    for (const char* room : {"/Amistad/#Madrid", "/Amistad/#Cadiz"}) {
      const CallLog& log = f.Window(room)->log;
      QCOMPARE(log.count(kLost), 1);
      QCOMPARE(log.mid(log.size() - 2), (CallLog{kLost, "ClearUsers"}));
    }
    QCOMPARE(ana->log.last(), kLost);
    QVERIFY(ana->RoomName().isEmpty());  // the server forgets private rooms
    QCOMPARE(f.state.JoinedCount(), 0);
    QVERIFY(f.dialogs.boxes.empty());
    QVERIFY(f.retryTimer.active);
    QCOMPARE(f.main.channelText, QByteArray("     ...Reconectando en 2 s..."));
  }

  void quittingOrAConnectionNeverLoggedInIsNoDrop_data() {
    QTest::addColumn<bool>("quit");
    QTest::newRow("the user's own quit") << true;
    QTest::newRow("closed before the login") << false;
  }

  void quittingOrAConnectionNeverLoggedInIsNoDrop() {
    QFETCH(bool, quit);
    Fixture f;
    f.main.nick = "Luis";
    if (quit) {
      f.LogIn("Luis");
      f.Joined("/Amistad/#Madrid");
      SendQuit(f.client);
    } else {
      f.socket.open = f.socket.connected = true;
      ConnectionEstablished(f.client);
      f.Receive("servidor:RPL_PASS");
    }
    f.Drop();
    if (quit) QVERIFY(!f.Window("/Amistad/#Madrid")->log.contains(kLost));
    QVERIFY(!f.retryTimer.active);
    QCOMPARE(f.main.channelText, QByteArray("Desconectado"));
  }

  void givingUpOnAHostileServerIsNotRetried() {
    // A server that broke the client's limits is tried again only when the
    // user asks: the box says so, the windows are told as on any drop.
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    f.Joined("/Amistad/#Madrid");
    FailConnection(f.client);
    f.Drop();  // the disconnect that follows the abort
    QCOMPARE(f.dialogs.Texts(), QList<QByteArray>{Ui("Error en la conexión con el servidor.")});
    QVERIFY(f.Window("/Amistad/#Madrid")->log.contains(kLost));
    QVERIFY(!f.retryTimer.active);
    QCOMPARE(f.main.channelText, QByteArray("Desconectado"));
    StartConnecting(f.client, f.fetcher);
    f.socket.open = f.socket.connected = true;
    f.Sent();
    f.LogIn("Luis");
    QCOMPARE(f.Sent().mid(2), QList<QByteArray>{"Luis:JOIN /Amistad/#Madrid"});
  }

  void retriesFollowTheSchedule() {
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    f.Drop();
    qsizetype opens = 0;
    for (const int delay : {2, 4, 8, 16, 32, 60, 60, 60}) {
      QCOMPARE(f.main.channelText, ReconnectingText(delay));
      QVERIFY(f.retryTimer.active);
      f.Tick(delay - 1);
      QCOMPARE(f.main.channelText, ReconnectingText(1));  // counted down each second
      QCOMPARE(f.socket.opened.size(), opens);
      QVERIFY(f.main.connectEnabled);  // "&CONECTAR" may connect at once meanwhile
      f.Tick(1);
      QCOMPARE(f.socket.opened.size(), ++opens);
      QVERIFY(!f.retryTimer.active);
      QCOMPARE(f.main.channelText, QByteArray("     ...........Conectando..........."));
      f.Refused();
    }
    // The pages were read before: only the chat connection is made again,
    // and no failed try stands in the way with a box.
    QVERIFY(f.fetcher.urls.isEmpty());
    QCOMPARE(f.socket.opened.last(), (std::pair<QByteArray, qint32>{"127.0.0.1", 7000}));
    QVERIFY(f.dialogs.boxes.empty());
  }

  void connectButtonConnectsAtOnceAndTheScheduleGoesOn() {
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    f.Drop();
    f.Tick(1);
    StartConnecting(f.client, f.fetcher);
    QCOMPARE(f.socket.opened.size(), 1);
    QVERIFY(!f.retryTimer.active);
    f.Tick(5);  // a tick that was already queued does nothing
    QCOMPARE(f.socket.opened.size(), 1);
    f.Refused();
    QCOMPARE(f.main.channelText, ReconnectingText(4));
    QVERIFY(f.main.checked.value(Option::AutoReconnect));
  }

  void uncheckingTheOptionStopsRetries() {
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    f.Drop();
    f.main.checked[Option::AutoReconnect] = false;
    ApplyAutoReconnect(f.client);
    QVERIFY(!f.retryTimer.active);
    QCOMPARE(f.main.channelText, QByteArray("Desconectado"));
    f.Tick(120);
    QVERIFY(f.socket.opened.isEmpty());
    // Without the option a failed connect is an error, as without a session.
    StartConnecting(f.client, f.fetcher);
    f.Refused();
    QCOMPARE(f.dialogs.Texts(), QList<QByteArray>{Ui("Error en la conexión con el servidor.")});
    QVERIFY(!f.retryTimer.active);
    f.main.checked[Option::AutoReconnect] = true;
    ApplyAutoReconnect(f.client);
    QVERIFY(f.retryTimer.active);
  }

  void refusedLoginStopsRetries_data() {
    QTest::addColumn<QByteArray>("refusal");  // empty: the server closes without answering ":PASS"
    QTest::addColumn<QList<QByteArray>>("boxes");
    QTest::newRow("nick in use") << QByteArray("servidor:ERR_NICKNAMEINUSE Luis")
                                 << QList<QByteArray>{Ui("Ese nick ya está en uso.\nElige otro.")};
    QTest::newRow("wrong pass phrase") << QByteArray("servidor:ERR_PASSWDMISMATCH Luis")
                                       << QList<QByteArray>{Ui("Este nick necesita contraseña.\nEscríbelo con el "
                                                               "formato siguiente:\n\nnick:contraseña\n\n(separado "
                                                               "con dos puntos)")};
    QTest::newRow("wrong access token") << QByteArray() << QList<QByteArray>{};
  }

  void refusedLoginStopsRetries() {
    QFETCH(QByteArray, refusal);
    QFETCH(QList<QByteArray>, boxes);
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    f.Drop();
    f.Tick(2);
    f.socket.connected = true;
    ConnectionEstablished(f.client);
    if (!refusal.isEmpty()) {
      f.Receive("servidor:RPL_PASS");
      f.Receive(refusal);
    }
    f.Drop();
    QCOMPARE(f.dialogs.Texts(), boxes);
    QVERIFY(!f.retryTimer.active);
    QVERIFY(!f.state.RestoringSession);
    QCOMPARE(f.main.channelText, QByteArray("Desconectado"));
    f.Tick(120);
    QCOMPARE(f.socket.opened.size(), 1);
  }

  void passPhraseKeptForTheSession_data() {
    QTest::addColumn<QByteArray>("field");  // the nick field at the next login
    QTest::addColumn<bool>("edited");       // the user edited the field meanwhile
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("field shows the confirmed nick") << QByteArray("Luis") << false << QByteArray(":NICK Luis:secreto");
    QTest::newRow("edited back to the same nick") << QByteArray("Luis") << true << QByteArray(":NICK Luis");
    QTest::newRow("field set to another nick") << QByteArray("Pepe") << false << QByteArray(":NICK Pepe");
    QTest::newRow("a new pass phrase typed") << QByteArray("Luis:otra") << true << QByteArray(":NICK Luis:otra");
  }

  void passPhraseKeptForTheSession() {
    QFETCH(QByteArray, field);
    QFETCH(bool, edited);
    QFETCH(QByteArray, sent);
    Fixture f;
    f.main.nick = "Luis:secreto";
    f.LogIn("Luis");
    QCOMPARE(f.main.nick, QByteArray("Luis"));  // shown without the pass phrase
    f.Drop();
    f.main.nick = field;
    if (edited) NickEdited(f.client);
    f.Tick(2);
    f.socket.connected = true;
    f.Sent();
    ConnectionEstablished(f.client);
    f.Receive("servidor:RPL_PASS");
    QVERIFY(f.Sent().last() == sent);  // QVERIFY: a mismatch prints no pass phrase
  }

  void wrongPassPhraseIsNotKept() {
    Fixture f;
    f.main.nick = "Luis:secreto";
    f.LogIn("Luis");
    f.Drop();
    f.Tick(2);
    f.socket.connected = true;
    ConnectionEstablished(f.client);
    f.Receive("servidor:RPL_PASS");
    f.Receive("servidor:ERR_PASSWDMISMATCH Luis");
    QVERIFY(f.state.LoginNick.isEmpty());
  }

  void rejoinsInWindowOrderWithinTheLimit_data() {
    QTest::addColumn<bool>("limit");
    QTest::newRow("three channels at most") << true;
    QTest::newRow("no limit") << false;
  }

  void rejoinsInWindowOrderWithinTheLimit() {
    QFETCH(bool, limit);
    Fixture f;
    f.main.checked[Option::LimitChannels] = limit;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    // Opened in an order that is not the registry's key order.
    const QList<QByteArray> rooms{"/X/#zeta", "/X/#alfa", "/X/#mu", "/X/#beta"};
    for (const QByteArray& room : rooms) f.Joined(room);
    if (limit) JoinRooms(f.state, 3);  // as the server would have refused the fourth
    f.Drop();
    f.Tick(2);
    f.Sent();
    f.LogIn("Luis");
    QList<QByteArray> expected{"Luis:JOIN /X/#zeta", "Luis:JOIN /X/#alfa", "Luis:JOIN /X/#mu"};
    if (!limit) expected.append("Luis:JOIN /X/#beta");
    QCOMPARE(f.Sent().mid(2), expected);  // after the login's ":PASS" and ":NICK"
    QVERIFY(!f.retryTimer.active);
    QVERIFY(!f.state.RestoringSession);
    // The lists that follow leave the focus where the user is.
    f.Receive("servidor:RPL_STATSCOUNT 5");
    f.Receive("servidor:RPL_LISTCATEGORY /X");
    f.Receive("servidor:RPL_LISTEND");
    QCOMPARE(f.main.categoryDroppedDown, 0);
    QCOMPARE(f.main.channelsFocused, 0);
    QCOMPARE(f.main.channelText, Ui("  (Seleccione una categoría)  "));
  }

  void repliesBindToTheExistingWindows() {
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    for (const QByteArray& room :
         {QByteArray("/X/#uno"), QByteArray("/X/#dos"), QByteArray("/X/#tres"), QByteArray("/X/#cuatro")})
      f.Joined(room);
    JoinRooms(f.state, 3);
    f.Drop();
    f.Tick(2);
    f.LogIn("Luis");
    FakeChannelWindow* uno = f.Window("/X/#uno");
    uno->log.clear();
    f.Receive("servidor:RPL_JOIN /x/#UNO:Luis USUARIONOREGISTRADO");
    f.Receive("servidor:RPL_NAMES /X/#uno:Ana USUARIOREGISTRADO Luis USUARIONOREGISTRADO");
    QCOMPARE(f.windows.channels.size(), std::size_t(4));  // no new window
    QCOMPARE(uno->log, (CallLog{kBack, "AddUser|Luis|USUARIONOREGISTRADO|1|0", "AddUser|Ana|USUARIOREGISTRADO|0|0",
                                "AddUser|Luis|USUARIONOREGISTRADO|0|0"}));
    f.Receive("servidor:RPL_JOIN /X/#uno:Luis X");  // once only
    QCOMPARE(uno->log.count(kBack), 1);
    f.Joined("/X/#dos");
    f.Joined("/X/#tres");
    QCOMPARE(f.state.JoinedCount(), 3);

    // The fourth window stays stale until the count allows: then "&Entrar"
    // joins it again instead of only bringing it forward.
    f.main.categoryText = "X";
    f.main.channelText = "cuatro (4)";
    f.Sent();
    JoinChosenChannel(f.client);
    QVERIFY(f.Sent().isEmpty());
    QCOMPARE(f.Window("/X/#cuatro")->log.last(), QByteArray("BringToFront"));
    f.Receive("servidor:RPL_PART /X/#dos:Luis");
    JoinChosenChannel(f.client);
    QCOMPARE(f.Sent(), QList<QByteArray>{"Luis:JOIN /X/#cuatro"});
    f.Joined("/X/#cuatro");
    QCOMPARE(f.Window("/X/#cuatro")->log.count(kBack), 1);
    f.Sent();                     // its ":NAMES"
    JoinChosenChannel(f.client);  // joined now: only brought forward
    QVERIFY(f.Sent().isEmpty());
  }

  void closedWindowsAreNotRejoined() {
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    f.Joined("/X/#uno");
    f.Joined("/X/#dos");
    f.Joined("/X/#tres");
    // The user closes uno; the server never confirms the part.
    f.Window("/X/#uno")->callbacks.close("/X/#uno");
    QCOMPARE(f.Sent().last(), QByteArray("Luis:PART /X/#uno"));
    QVERIFY(!f.windows.Channel(0)->destroyed);
    f.Drop();
    QVERIFY(f.windows.Channel(0)->destroyed);  // no confirmation is coming
    // Closing a window while the link is down closes it at once.
    f.Window("/X/#dos")->callbacks.close("/X/#dos");
    QVERIFY(f.windows.Channel(1)->destroyed);
    f.Tick(2);
    f.Sent();
    f.LogIn("Luis");
    QCOMPARE(f.Sent().mid(2), QList<QByteArray>{"Luis:JOIN /X/#tres"});
  }

  void privateWindowsTalkToTheNickAgain() {
    Fixture f;
    f.main.nick = "Luis";
    f.LogIn("Luis");
    ShowQuery(f.client, "Ana");
    FakePrivateWindow* ana = f.windows.Query(0);
    ana->SetRoomName("/#PRIV_3");
    f.Drop();
    f.Tick(2);
    f.LogIn("Luis");
    QCOMPARE(ana->log.mid(ana->log.size() - 2), (CallLog{kLost, kBack}));
    f.Sent();
    // What the window sends with no room: to the nick, which opens a new one.
    QVERIFY(ana->callbacks.send(":PRIVMSG Ana hola"));
    QCOMPARE(f.Sent(), QList<QByteArray>{"Luis:PRIVMSG Ana hola"});
    f.Receive("servidor:RPL_JOIN /#PRIV_9:Luis");
    QCOMPARE(ana->RoomName(), QByteArray("/#PRIV_9"));
  }
};

QTEST_GUILESS_MAIN(TestReconnect)
#include "tst_reconnect.moc"
