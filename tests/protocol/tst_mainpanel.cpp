// The logic behind the main window's connection panel and its menu items.
#include <QtTest>

#include "Fakes.h"
#include "MainPanel.h"
#include "Text.h"

using namespace tertul;
using tertul::test::TestClient;

using Lines = QList<QByteArray>;

namespace {

// A panel showing a channel list, connected, with a running flood timer.
struct ListedPanel : TestClient {
  // The fields are set directly, without any panel function, so a test sees only the effect of the
  // one call it makes. The values are the baseline the tests compare with: one joined room, filled
  // lists, and a connect button that starts disabled, so that enabling it shows.
  ListedPanel() {
    state.OwnNick = "Yo";
    tertul::test::JoinRooms(state, 1);
    main.nick = "Yo";
    main.categories = {"Amistad", "Ocio"};
    main.categoryText = "Amistad";
    main.categoryEnabled = true;
    main.channels = {"Madrid (25)", "Sevilla (4)"};
    main.channelText = "Madrid (25)";
    main.channelEnabled = true;
    main.joinEnabled = true;
    main.searchEnabled = true;
    main.connectEnabled = false;
    main.floodTimerRunning = true;
  }
};

}  // namespace

// Each test builds its own client, sets fields of the fake panel, socket and state, calls one
// panel function or a short series, and then reads the same fakes back. Lines sent are read from
// the socket and error boxes from the dialogs. Qt Test pairs a slot with the _data() slot of the
// same name and runs it once per row, so the two names must change together.
class TstMainPanel : public QObject {
  Q_OBJECT

 private slots:
  void refreshJoinButton_data();
  void refreshJoinButton();
  void limitToggleAppliesAtOnce();
  void refreshConnectButton_data();
  void refreshConnectButton();
  void nickChangeGoesAsTyped();
  void connectionClosed();
  void connectionFailed_data();
  void connectionFailed();
  void listCategoryChannels_data();
  void listCategoryChannels();
  void refreshChannelList_data();
  void refreshChannelList();
  void fontSizeAndQuit();
};

void TstMainPanel::refreshJoinButton_data() {
  QTest::addColumn<int>("joined");
  QTest::addColumn<bool>("limit");
  QTest::addColumn<bool>("enabled");

  for (int joined : {0, 1, 2, 3, 4}) {
    // The limit is three rooms: with 2 joined one more may be entered, with 3 or 4 the button is
    // off.
    QTest::addRow("%d joined, limit on", joined) << joined << true << (joined < 3);
    QTest::addRow("%d joined, limit off", joined) << joined << false << true;
  }
}

void TstMainPanel::refreshJoinButton() {
  QFETCH(int, joined);
  QFETCH(bool, limit);
  QFETCH(bool, enabled);
  // Starting from both values shows that the button is really written: a call that did nothing
  // would pass with one of them and fail with the other.
  for (bool before : {false, true}) {
    TestClient t;
    tertul::test::JoinRooms(t.state, joined);
    t.main.checked[Option::LimitChannels] = limit;
    t.main.joinEnabled = before;
    RefreshJoinButton(t.client);
    QCOMPARE(t.main.joinEnabled, enabled);
  }
}

void TstMainPanel::limitToggleAppliesAtOnce() {
  // With the socket closed too: the option alone decides.
  TestClient t;
  t.socket.open = t.socket.connected = false;
  // Three rooms reach the limit. The option is not set here, so the first check relies on a
  // TestClient starting with LimitChannels on.
  tertul::test::JoinRooms(t.state, 3);
  RefreshJoinButton(t.client);
  QVERIFY(!t.main.joinEnabled);
  t.main.checked[Option::LimitChannels] = false;
  // No RefreshJoinButton() follows, so ApplyChannelLimit() has to update the button by itself, in
  // both directions.
  ApplyChannelLimit(t.client);
  QVERIFY(t.main.joinEnabled);
  t.main.checked[Option::LimitChannels] = true;
  ApplyChannelLimit(t.client);
  QVERIFY(!t.main.joinEnabled);
}

void TstMainPanel::refreshConnectButton_data() {
  QTest::addColumn<QByteArray>("nick");
  QTest::addColumn<bool>("open");
  QTest::addColumn<bool>("connected");
  QTest::addColumn<bool>("enabled");

  // The button needs a nick that is not empty and a socket that is not open. An open socket that
  // is still connecting already blocks it, so a second connect cannot be started meanwhile.
  QTest::newRow("nick, closed") << QByteArray("Ana") << false << false << true;
  QTest::newRow("empty, closed") << QByteArray() << false << false << false;
  QTest::newRow("nick, connecting") << QByteArray("Ana") << true << false << false;
  QTest::newRow("nick, connected") << QByteArray("Ana") << true << true << false;
  QTest::newRow("empty, connected") << QByteArray() << true << true << false;
  // The nick is not trimmed: a single space is enough to enable the button.
  QTest::newRow("blank nick counts") << QByteArray(" ") << false << false << true;
}

void TstMainPanel::refreshConnectButton() {
  QFETCH(QByteArray, nick);
  QFETCH(bool, open);
  QFETCH(bool, connected);
  QFETCH(bool, enabled);
  for (bool before : {false, true}) {
    TestClient t;
    t.main.nick = nick;
    t.socket.open = open;
    t.socket.connected = connected;
    t.main.connectEnabled = before;
    RefreshConnectButton(t.client);
    QCOMPARE(t.main.connectEnabled, enabled);
  }
}

void TstMainPanel::nickChangeGoesAsTyped() {
  TestClient t;
  t.state.OwnNick = "Yo";
  // The text after the colon must reach the server too, so the field is neither cut at ':' nor
  // checked. The sender in front is still OwnNick, "Yo", not the nick being asked for.
  t.main.nick = "Bea:clave secreta";
  SendNickChange(t.client);
  QCOMPARE(t.socket.Lines(), Lines{"Yo:NICK Bea:clave secreta"});
}

void TstMainPanel::connectionClosed() {
  ListedPanel t;
  // A names request still waiting for its answer when the connection goes.
  t.state.NamesRequests.push_back({true, QByteArray()});
  // The socket is closed before the call because the connect button is enabled only while it is
  // not open.
  t.socket.open = t.socket.connected = false;
  ConnectionClosed(t.client);
  QVERIFY(t.state.NamesRequests.empty());  // no answer comes any more

  // Only the text of the channel box changes; the channels in its list are compared below and
  // stay.
  QCOMPARE(t.main.channelText, QByteArray("Desconectado"));
  QVERIFY(!t.main.floodTimerRunning);
  QVERIFY(!t.main.searchEnabled);
  QVERIFY(t.main.connectEnabled);
  // Everything else stays as it was.
  QCOMPARE(t.main.channels, (Lines{"Madrid (25)", "Sevilla (4)"}));
  QCOMPARE(t.main.categories, (Lines{"Amistad", "Ocio"}));
  QCOMPARE(t.main.categoryText, QByteArray("Amistad"));
  QVERIFY(t.main.channelEnabled);
  QVERIFY(t.main.categoryEnabled);
  QVERIFY(t.main.joinEnabled);
  QCOMPARE(t.state.JoinedCount(), 1);
  QCOMPARE(t.state.OwnNick, QByteArray("Yo"));
  // A plain disconnect is silent; the error box belongs to ConnectionFailed().
  QVERIFY(t.dialogs.boxes.empty());
}

void TstMainPanel::connectionFailed_data() {
  QTest::addColumn<bool>("reported");    // the connection came up before the error
  QTest::addColumn<bool>("socketOpen");  // the socket's state once the error is reported
  QTest::addColumn<bool>("remoteClosed");
  QTest::addColumn<bool>("box");
  QTest::addColumn<bool>("panelReset");  // the panel is reset at once, as on a disconnect

  // After the connection came up, the disconnect that follows resets the panel.
  QTest::newRow("error while connected") << true << true << false << true << false;
  QTest::newRow("error while connected, socket closed") << true << false << false << true << false;
  // A connect that never came up reports no disconnect.
  QTest::newRow("refused") << false << false << false << true << true;
  // The socket is still open here, so the box is shown but the panel keeps its contents.
  QTest::newRow("error while still connecting") << false << true << false << true << false;
  // The server closing the connection is a disconnect, not an error.
  QTest::newRow("server closed") << true << false << true << false << false;
  QTest::newRow("server closed before the login") << false << false << true << false << false;
}

void TstMainPanel::connectionFailed() {
  QFETCH(bool, reported);
  QFETCH(bool, socketOpen);
  QFETCH(bool, remoteClosed);
  QFETCH(bool, box);
  QFETCH(bool, panelReset);
  ListedPanel t;
  // This flag, not the socket, tells ConnectionFailed() whether the connection had come up; the
  // two differ in the row "error while connected, socket closed".
  t.state.Connected = reported;
  t.socket.open = t.socket.connected = socketOpen;
  ConnectionFailed(t.client, remoteClosed ? SocketError::RemoteClosed : SocketError::Other);

  // The flood timer stops with the box, even in rows where the panel is not reset. When the server
  // closed, it is left running here and connectionClosed() shows it being stopped.
  QCOMPARE(t.main.floodTimerRunning, !box);
  QCOMPARE(t.dialogs.boxes.size(), std::size_t(box ? 1 : 0));
  if (box) {
    QVERIFY(!t.dialogs.boxes.front().prompt);
    QCOMPARE(t.dialogs.boxes.front().text, Ui("Error en la conexión con el servidor."));
  }
  QCOMPARE(t.main.channelText, panelReset ? QByteArray("Desconectado") : QByteArray("Madrid (25)"));
  // ListedPanel starts with connect off and search on, so without a reset both keep those values.
  QCOMPARE(t.main.connectEnabled, panelReset);
  QCOMPARE(t.main.searchEnabled, !panelReset);
  QVERIFY(t.socket.frames.isEmpty());
}

void TstMainPanel::listCategoryChannels_data() {
  QTest::addColumn<QByteArray>("category");
  QTest::newRow("plain") << QByteArray("Amistad");
  // 0xED is a single byte above ASCII; it must go out as it is, not converted to UTF-8.
  QTest::newRow("high bytes") << QByteArray("Pa\xEDses");
  QTest::newRow("with spaces") << QByteArray("Ocio y deporte");
}

void TstMainPanel::listCategoryChannels() {
  QFETCH(QByteArray, category);
  ListedPanel t;
  t.main.categoryText = category;
  ListCategoryChannels(t.client);

  QVERIFY(t.main.channels.isEmpty());
  QVERIFY(!t.main.channelEnabled);
  QCOMPARE(t.main.channelText, QByteArray("      ....Leyendo canales...."));
  // The category follows "LIST /" unquoted, spaces included: "Ocio y deporte" gives "Yo:LIST /Ocio
  // y deporte".
  QCOMPARE(t.socket.Lines(), Lines{"Yo:LIST /" + category});
  // The category box and the join button are left alone.
  QCOMPARE(t.main.categories, (Lines{"Amistad", "Ocio"}));
  QCOMPARE(t.main.categoryText, category);
  QVERIFY(t.main.categoryEnabled);
  // This differs from RefreshChannelList(), which turns the join button off and empties the
  // categories as well.
  QVERIFY(t.main.joinEnabled);
}

void TstMainPanel::refreshChannelList_data() {
  QTest::addColumn<bool>("open");
  QTest::addColumn<bool>("connected");
  QTest::addColumn<bool>("requested");
  QTest::addColumn<Lines>("sent");

  // The panel changes whenever the socket is open, while the line goes out only if it is connected
  // too.
  QTest::newRow("connected") << true << true << true << Lines{"Yo:LIST"};
  // Open but still connecting: the panel waits for the list; the send does
  // nothing until the connection is up.
  QTest::newRow("connecting") << true << false << true << Lines{};
  QTest::newRow("closed") << false << false << false << Lines{};
}

void TstMainPanel::refreshChannelList() {
  QFETCH(bool, open);
  QFETCH(bool, connected);
  QFETCH(bool, requested);
  QFETCH(Lines, sent);
  ListedPanel t;
  t.socket.open = open;
  t.socket.connected = connected;
  RefreshChannelList(t.client);

  QCOMPARE(t.socket.Lines(), sent);
  if (requested) {
    QCOMPARE(t.main.channelText, Ui("     ....Leyendo categorías...."));
    QVERIFY(t.main.channels.isEmpty());
    QVERIFY(t.main.categories.isEmpty());
    QVERIFY(t.main.categoryText.isEmpty());
    QVERIFY(!t.main.channelEnabled);
    QVERIFY(!t.main.joinEnabled);
  } else {
    // With the socket closed the call must leave the old lists usable, since no answer would come
    // to fill them again.
    QCOMPARE(t.main.channelText, QByteArray("Madrid (25)"));
    QCOMPARE(t.main.channels.size(), 2);
    QCOMPARE(t.main.categories.size(), 2);
    QVERIFY(t.main.channelEnabled);
    QVERIFY(t.main.joinEnabled);
  }
}

void TstMainPanel::fontSizeAndQuit() {
  TestClient t;
  t.state.OwnNick = "Yo";
  SetFontSize(t.client, 12);
  QCOMPARE(t.state.FontSize, 12);
  SendQuit(t.client);
  // The line carries the sender, and it is the only one sent: changing the font size stays local.
  QCOMPARE(t.socket.Lines(), Lines{"Yo:QUIT"});
}

QTEST_GUILESS_MAIN(TstMainPanel)
#include "tst_mainpanel.moc"
