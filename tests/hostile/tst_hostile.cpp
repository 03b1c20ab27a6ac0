// The whole client, on real widgets offscreen, against a chat service that
// misbehaves on purpose over real loopback TCP and HTTP. After each hostile
// input the client must still be connected where that is expected, its state
// must be right, and it must still answer a PING. A watchdog timer records
// the longest time the event loop was held up.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <memory>

#include "ChannelWindow.h"
#include "Codec.h"
#include "DialogQueue.h"
#include "Fakes.h"
#include "HostilePeer.h"
#include "HttpFetcher.h"
#include "MainWindow.h"
#include "NickEdit.h"
#include "Registries.h"
#include "Send.h"
#include "Text.h"
#include "Typing.h"
#include "UserList.h"
#include "Wait.h"
#include "Wine.h"

using namespace tertul;
using namespace tertul::test;

namespace {

const QByteArray kConnectionError = Ui("Error en la conexión con el servidor.");
// Compared with startsWith() below, so a box may go on after this sentence.
const QByteArray kNotFound = Ui("No se ha podido encontrar el servidor de chat.");

// Encodes one line the way the server would send it. Tests use it with SendRaw() to put many
// frames into one write or to cut them at a chosen byte, while peer->Send() takes the plain line.
QByteArray Frame(const QByteArray& line) { return EncodeServerFrame(line, TestConfig().ScrambleKey); }

// Fires every 10 ms and keeps the largest delay between two ticks beyond
// those 10 ms: the longest time the event loop could not run.
class Watchdog : public QObject {
 public:
  Watchdog() {
    // A coarse timer may fire a little early or late by itself, and that would be mixed up with
    // the stalls being measured.
    timer_.setTimerType(Qt::PreciseTimer);
    timer_.setInterval(10);
    connect(&timer_, &QTimer::timeout, this, [this] {
      // restart() gives the time since the last tick: a tick that comes after 250 ms counts as a
      // stall of 240. A punctual one gives 0 and an early one a negative gap, which the maximum
      // ignores.
      const qint64 gap = clock_.restart() - 10;
      worst_ = std::max(worst_, gap);
      // Lets a test sample a value at every tick, for instance the bytes waiting in a socket.
      if (onTick) onTick();
    });
  }
  // Forgets what was measured so far, so a test can call it again half way and leave its own
  // preparation out of the result.
  void Start() {
    worst_ = 0;
    clock_.start();
    timer_.start();
  }
  // Only gaps closed by a tick are counted; the time since the last tick is not added.
  qint64 Stop() {
    timer_.stop();
    return worst_;
  }
  std::function<void()> onTick;

 private:
  QTimer timer_;
  QElapsedTimer clock_;
  qint64 worst_ = 0;
};

}  // namespace


// Each test gets its own peer, fetcher and form from init(), and cleanup() takes them down in the
// reverse order. A test drives the client through its widgets, sends it bytes through the peer,
// and then looks at the client's state and at the lines the peer has read. ExpectAlive() also
// serves as a barrier: its PING goes out behind the hostile bytes, so the PONG tells that the
// client has worked through them and the state can be compared.
class TestHostile : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<HostilePeer> peer;
  // The form is built on a plain pointer to this object, so it may be replaced only after the form
  // is gone.
  std::unique_ptr<HttpFetcher> fetcher;
  Config config;
  std::unique_ptr<MainWindow> form;
  QList<DialogQueue::Request> shown;
  // Decides what a box returns; when unset, each box closes at once without a value. It may run an
  // event loop itself, and then stands for a box that stays open.
  std::function<std::optional<QByteArray>(const DialogQueue::Request&)> answer;
  // A flag, because QVERIFY returns without a value and so cannot be used in the presenter.
  // cleanup() checks it after every test.
  bool boxInReadHandler = false;
  Watchdog watchdog;
  qint64 worstStall = 0;
  QByteArray worstTest;

  void MakeForm() {
    // Assigning the new form alone would build it while the old one still lives, and both would
    // share the fetcher and the peer for a moment.
    form.reset();
    form = std::make_unique<MainWindow>(config, fetcher.get());
    // Every case here ends its connections on purpose and looks at what is
    // left: no retries behind its back (they have their own tests).
    form->autoReconnectAction->setChecked(false);
    form->Dialogs().SetPresenter([this](const DialogQueue::Request& r) {
      // A box is never opened from inside the socket's read handler.
      if (form->State().ReceiveDepth != 0) boxInReadHandler = true;
      // Recorded before the answer is asked for, so the request is already listed while its box is
      // still open.
      shown.append(r);
      return answer ? answer(r) : std::nullopt;
    });
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  // Logs in through the widgets and the peer's scripted replies. The three categories show that
  // the channel list has arrived, but not yet that its end was handled; tests that depend on the
  // end also wait for userSearchEdit to be enabled.
  void Login(const QString& nick = QStringLiteral("Ana")) {
    Type(form->nickEdit, nick);
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    WAIT_COMPARE(form->categoryCombo->count(), 3);
    // If the client has opened the list, the popup would catch the mouse clicks that follow.
    form->categoryCombo->hidePopup();
  }

  // The client is connected and answers a PING with its own nick.
  void ExpectAlive(const QByteArray& tag = "alive") {
    QCOMPARE(form->chatSocket->state(), QAbstractSocket::ConnectedState);
    peer->Send("servidor:PING " + tag);
    // The nick of the moment: replies sent just before may still change it.
    const bool answered = WaitFor(
        [&] { return peer->lines.contains(form->State().OwnNick + ":PONG servidor:" + tag + " servidor"); }, 20000);
    // Only the two ends of the line are printed, percent-encoded, since it can be a megabyte long
    // and hold unprintable bytes. If the nick or the tag came back changed, it shows here.
    if (!answered && !peer->lines.isEmpty()) {
      const QByteArray& last = peer->lines.last();
      qInfo("last line the peer read (%lld bytes): %s...%s", static_cast<long long>(last.size()),
            last.left(60).toPercentEncoding().constData(), last.right(60).toPercentEncoding().constData());
    }
    QVERIFY(answered);
  }

  // The panel is back to the disconnected state with "&CONECTAR" usable.
  void ExpectDisconnectedPanel() {
    WAIT_COMPARE(form->channelCombo->currentText(), QStringLiteral("Desconectado"));
    WAIT_VERIFY(form->connectButton->isEnabled());
    // Any other state passes, closing included. A test that needs the socket fully closed compares
    // with UnconnectedState itself.
    QVERIFY(form->chatSocket->state() != QAbstractSocket::ConnectedState);
  }

  // The lookup uses the upper-case form of the name. The result is null both when the room is not
  // listed and when the object listed is no ChannelWindow, so callers check it first.
  ChannelWindow* Channel(const QByteArray& room) {
    const qsizetype i = form->State().Channels.IndexOf(UpperAscii(room));
    return i >= 0 ? dynamic_cast<ChannelWindow*>(form->State().Channels.Object(i)) : nullptr;
  }

  // Joins a room and completes the exchange that follows: the own join makes the client ask for
  // the members with NAMES, and RPL_NAMESEND closes that request. Without the last wait an open
  // request could swallow a list the test sends later. It expects that no other room is joined
  // yet.
  void JoinMadrid() {
    peer->Send("servidor:RPL_JOIN /Amistad/#Madrid:" + form->State().OwnNick + " 0");
    WAIT_COMPARE(form->State().JoinedCount(), 1);
    WAIT_VERIFY(peer->lines.contains(form->State().OwnNick + ":NAMES /Amistad/#Madrid"));
    peer->Send("servidor:RPL_NAMESEND");
    WAIT_VERIFY(form->State().NamesRequests.empty());
  }

 private slots:
  void init() {
    // The peer gets the key and the token from the same TestConfig() as the client, so each side
    // can read the other's frames.
    peer = std::make_unique<HostilePeer>(TestConfig().ScrambleKey, TestConfig().AccessToken);
    QVERIFY(peer->Start());
    fetcher = std::make_unique<HttpFetcher>(3000);  // short, but with room for a loaded machine
    config = TestConfig();
    // The peer's port exists only after Start(), so this cannot be part of TestConfig() and must
    // be set before the form is built.
    config.DefaultWebHost = peer->HostileWebHost();
    shown.clear();
    answer = nullptr;
    boxInReadHandler = false;
    MakeForm();
    watchdog.onTick = nullptr;
    // Started last, so that creating and showing the window is not counted as a stall.
    watchdog.Start();
  }

  void cleanup() {
    // Stopped before anything is taken down, so that destroying the form does not count.
    const qint64 stall = watchdog.Stop();
    qInfo("longest event-loop stall: %lld ms", static_cast<long long>(stall));
    if (stall > worstStall) {
      worstStall = stall;
      worstTest = QTest::currentTestFunction();
      // A test without data rows has no tag and gets a null pointer here.
      if (QTest::currentDataTag()) worstTest += QByteArray("(") + QTest::currentDataTag() + ")";
    }
    // Both hooks may hold references to local variables of the test that has just returned, so
    // they must be gone before the form is destroyed.
    watchdog.onTick = nullptr;
    answer = nullptr;
    form.reset();
    // Checked once the form is gone, so that a box opened during its destruction is covered too.
    QVERIFY(!boxInReadHandler);
    fetcher.reset();
    peer.reset();
  }

  // Reports the worst stall of all tests and the test it belongs to. No limit is checked.
  void cleanupTestCase() {
    qInfo("longest event-loop stall over the hostile run: %lld ms, in %s", static_cast<long long>(worstStall),
          worstTest.constData());
  }

  // --- Sizes -------------------------------------------------------------

  void overlongFramesAndFields_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("joined");  // JoinedCount() afterwards
    QTest::addColumn<QByteArray>("ownNick");
    const QByteArray mib(1 << 20, 'a');
    const QByteArray nick100k(100 * 1000, 'n');
    // Text with spaces can be broken into lines, while the single run of letters in mib cannot, so
    // both are tried. 80,660 repeats of 13 bytes make 1,048,580, the first length that reaches 1
    // MiB.
    QByteArray words;
    while (words.size() < (1 << 20)) words += "hola que tal ";
    QTest::newRow("1 MiB frame of an unknown reply") << "servidor:RPL_RARO " + mib << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB command") << "servidor:" + mib << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB sender") << mib + ":RPL_TOPIC /Amistad/#Madrid:x" << 0 << QByteArray("Ana");
    QTest::newRow("100 KB nick renamed") << nick100k + ":RPL_NICK Bea" << 0 << QByteArray("Ana");
    // A join counts as the client's own only when it names the client's nick, so this one leaves
    // the count at 0, while the 1 MiB channel joined by Ana further down makes it 1.
    QTest::newRow("100 KB nick joins") << "servidor:RPL_JOIN /Amistad/#Madrid:" + nick100k + " 0" << 0
                                       << QByteArray("Ana");
    // The one row that changes the client's own nick: the sender is the server and not another
    // user. ExpectAlive() then waits for a PONG that starts with all 100,000 bytes.
    QTest::newRow("100 KB own nick") << "servidor:RPL_NICK " + nick100k << 0 << nick100k;
    QTest::newRow("100 KB nick writes privately") << nick100k + ":PRIVMSG /#PRIV_1:hola" << 0 << QByteArray("Ana");
    QTest::newRow("joined to a 1 MiB channel") << "servidor:RPL_JOIN /Amistad/#" + mib + ":Ana 0" << 1
                                               << QByteArray("Ana");
    // A message to a room opens its window without a join, so the joined count stays 0.
    QTest::newRow("1 MiB PRIVMSG text") << "Bea:PRIVMSG /Amistad/#Madrid:" + words << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB PRIVMSG unbroken") << "Bea:PRIVMSG /Amistad/#Madrid:" + mib << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB private text") << "Bea:PRIVMSG /#PRIV_1:" + words << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB topic") << "servidor:RPL_TOPIC /Amistad/#Madrid:" + words << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB category") << "servidor:RPL_LISTCATEGORY /" + mib << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB channel") << "servidor:RPL_LIST /Amistad/#" + mib + " 5" << 0 << QByteArray("Ana");
    QTest::newRow("1 MiB PING") << "servidor:PING " + mib << 0 << QByteArray("Ana");
  }

  void overlongFramesAndFields() {
    QFETCH(QByteArray, line);
    QFETCH(int, joined);
    QFETCH(QByteArray, ownNick);
    Login();
    peer->Send(line);
    ExpectAlive();
    QCOMPARE(form->State().JoinedCount(), joined);
    QCOMPARE(form->State().OwnNick, ownNick);
    // A whole frame, however long, is not an error worth a box.
    QVERIFY(shown.isEmpty());
  }

  void overlongServerErrorShowsItsStart() {
    Login();
    const QByteArray line = "servidor:ERR_RARO " + QByteArray(1 << 20, 'e');
    peer->Send(line);
    WAIT_COMPARE(shown.size(), 1);
    // The heading counts towards the limit: the box holds the first kMaxTextBytes of heading and
    // line together, and then the single byte 0x85 in place of the rest.
    const QByteArray full = "Error del servidor:\n" + line;
    QCOMPARE(shown[0].text, full.left(DialogQueue::kMaxTextBytes) + '\x85');
    ExpectAlive();
  }

  void frameWithoutEndIsAConnectionError() {
    Login();
    peer->Send("Bea:PRIVMSG /Amistad/#Madrid:antes");
    // 17 MiB without an end of frame, more than the client is willing to keep for one unfinished
    // frame. It closes the connection itself, and so it shows the error box that a plain close by
    // the server does not bring.
    peer->SendRaw(QByteArray(17 << 20, 'z'));
    WAIT_COMPARE_T(shown.size(), 1, 30000);
    QCOMPARE(shown[0].text, kConnectionError);
    ExpectDisconnectedPanel();
    QVERIFY(Channel("/Amistad/#Madrid"));  // what came before the endless frame was kept
    // A new connection starts clean.
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    // One LIST came from the first login and one from this one. If any of the old bytes had stayed
    // in the receive buffer, they would stand in front of the first reply and the login would not
    // get this far.
    WAIT_COMPARE(peer->lines.count("Ana:LIST"), 2);
    WAIT_VERIFY(form->userSearchEdit->isEnabled());
    ExpectAlive();
  }

  // --- Framing -----------------------------------------------------------

  void loginCutAtEveryByte() {
    // The peer's own login script is off and the test answers each line itself, one byte per
    // write, so that a read on the client's side can end at any point of a frame.
    peer->autoLogin = false;
    QList<QByteArray> categories{"Amistad",
                                 "M\xFA"
                                 "sica",
                                 "Deportes"};
    // Ties the connection to this test. Being declared after the list that the lambda refers to,
    // it is destroyed first and takes the connection with it.
    QObject ctx;
    connect(peer.get(), &ScriptedPeer::lineReceived, &ctx, [&](const QByteArray& line) {
      if (line.startsWith(":PASS ")) {
        peer->SendSlowly(Frame("servidor:RPL_PASS"));
      } else if (line == ":NICK Ana") {
        peer->SendSlowly(Frame("servidor:RPL_NICK Ana") + Frame("servidor:RPL_STATSCOUNT 42"));
      } else if (line == "Ana:LIST") {
        QByteArray list;
        for (const QByteArray& c : categories) list += Frame("servidor:RPL_LISTCATEGORY /" + c);
        peer->SendSlowly(list + Frame("servidor:RPL_LISTEND"));
      }
    });
    Login();
    // An empty queue only means that the last byte has left the peer. The enabled field shows that
    // the client has also handled RPL_LISTEND.
    WAIT_VERIFY(!peer->SendingSlowly() && form->userSearchEdit->isEnabled());
    QCOMPARE(form->State().OwnNick, QByteArray("Ana"));
    // On the wire a character is one byte: 0xFA has to come out as the accented letter, even when
    // it arrives in a read of its own.
    QCOMPARE(form->categoryCombo->itemText(1), QString::fromUtf8("Música"));
    // The whole conversation is compared, since a frame handled twice or lost would show as an
    // extra or a missing line.
    QCOMPARE(peer->lines, (QList<QByteArray>{":PASS " + config.AccessToken, ":NICK Ana", "Ana:LIST"}));
    ExpectAlive();
  }

  void listCutAtEveryByte() {
    Login();
    // From here on the peer only records the LIST requests; the test sends the answers.
    peer->autoLogin = false;
    QList<QByteArray> frames;
    for (const QByteArray& c : {QByteArray("Amistad"),
                                QByteArray("M\xFA"
                                           "sica"),
                                QByteArray("Deportes")})
      frames.append(Frame("servidor:RPL_LISTCATEGORY /" + c));
    frames.append(Frame("servidor:RPL_LISTEND"));
    const QByteArray all = frames.join();
    // Runs from 1 to the size minus 1, so neither part is ever empty. All rounds use the same
    // connection, so a byte left over from one would spoil the next.
    for (qsizetype cut = 1; cut < all.size(); ++cut) {
      const int lists = static_cast<int>(peer->lines.count("Ana:LIST"));
      form->refreshChannelsAction->trigger();
      WAIT_VERIFY(peer->lines.count("Ana:LIST") == lists + 1);
      // The refresh has to empty the combo first, or the counts below could come from the round
      // before.
      QCOMPARE(form->categoryCombo->count(), 0);
      // The frames wholly inside the first part, and the bytes of the one cut.
      int whole = 0;
      // If the frames had 30, 29 and 31 bytes, a cut at 40 would leave one whole frame, end at 30
      // and 10 bytes pending. A cut at 59 falls between two frames: two are whole and nothing is
      // pending.
      qsizetype end = 0;
      for (const QByteArray& f : frames) {
        if (end + f.size() > cut) break;
        end += f.size();
        ++whole;
      }
      peer->SendRaw(all.left(cut));
      const int categories = std::min(whole, 3);
      QVERIFY2(WaitFor(
                   [&] {
                     // Both halves matter: the categories show that the whole frames were handled
                     // without waiting for more, and the pending bytes that the cut frame was kept
                     // as it was and not handled early.
                     return form->categoryCombo->count() == categories &&
                            form->State().ReceiveBuffer.PendingBytes() == cut - end;
                   },
                   10000),
               qPrintable(QStringLiteral("cut at %1").arg(cut)));
      peer->SendRaw(all.mid(cut));
      WAIT_VERIFY(form->categoryCombo->count() == 3 && form->userSearchEdit->isEnabled());
      form->categoryCombo->hidePopup();
      QCOMPARE(form->categoryCombo->itemText(2), QStringLiteral("Deportes"));
    }
    ExpectAlive();
  }

  void tensOfThousandsOfFramesInOneWrite() {
    Login();
    JoinMadrid();
    // Each user brings two frames, a join and a message, so the write holds 40,000 of them.
    constexpr int kUsers = 20000;
    QByteArray flood;
    for (int i = 0; i < kUsers; ++i) {
      const QByteArray nick = "u" + QByteArray::number(i);
      flood += Frame("servidor:RPL_JOIN /Amistad/#Madrid:" + nick + " 0");
      flood += Frame(nick + ":PRIVMSG /Amistad/#Madrid:hola " + QByteArray::number(i));
    }
    ChannelWindow* madrid = Channel("/Amistad/#Madrid");
    QVERIFY(madrid);
    // The burst is handled in slices with the event loop running between
    // them: between two passes only a few hundred joins may land.
    qsizetype largestStep = 0;
    int passes = 0;
    qsizetype seen = madrid->userModel->Count();
    // A timer of 0 ms fires on each pass of the event loop, so the growth between two ticks is
    // what the client handled without giving control back.
    QTimer pass;
    connect(&pass, &QTimer::timeout, this, [&] {
      ++passes;
      largestStep = std::max(largestStep, madrid->userModel->Count() - seen);
      seen = madrid->userModel->Count();
    });
    pass.start(0);
    watchdog.Start();  // the building above is the test's, not the client's
    peer->SendRaw(flood);
    // The extra one is Ana, who is in the room since JoinMadrid().
    WAIT_VERIFY(madrid->userModel->Count() == kUsers + 1);
    pass.stop();
    qInfo("%d joins, %d passes of the event loop, at most %lld joins in one", kUsers, passes,
          static_cast<long long>(largestStep));
    // A tenth of the burst. A client that handled it all in one go would show a step close to
    // 20,000.
    QVERIFY2(largestStep <= 2000, QByteArray::number(largestStep).constData());
    // Joins of other users fill the member list but do not add rooms.
    QCOMPARE(form->State().JoinedCount(), 1);
    ExpectAlive();
  }

  void emptyFrames_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("10,000 bare zeros") << QByteArray(10000, '\0');
    QByteArray empty;
    for (int i = 0; i < 10000; ++i) empty += Frame("");
    QTest::newRow("10,000 empty lines") << empty;
    // The last two bytes are built with an explicit length, because without it the array would end
    // at the first zero. The control bytes below need it for the same reason.
    QTest::newRow("blank shapes") << Frame(" ") + Frame(":") + Frame("::") + Frame(" : ") + Frame("servidor:") +
                                         Frame(":PING") + Frame("servidor: ") + Frame("\t\r\n") + QByteArray("\0\0", 2);
    QTest::newRow("control bytes") << QByteArray("\x01\x02\x03\xFF\x80\0", 6) + QByteArray(1000, '\xFF') +
                                          QByteArray(1, '\0');
  }

  void emptyFrames() {
    QFETCH(QByteArray, bytes);
    Login();
    peer->SendRaw(bytes);
    ExpectAlive();
    QCOMPARE(form->State().OwnNick, QByteArray("Ana"));
    // None of these frames may pass for a nick or a category, so what the login left must be
    // unchanged.
    QCOMPARE(form->categoryCombo->count(), 3);
  }

  // --- Replies of the wrong shape ----------------------------------------

  void repliesWithWrongParameterCounts_data() {
    QTest::addColumn<QByteArray>("line");
    // Each line serves as the name of its own row too, so a failure prints the reply that caused
    // it.
    const char* lines[] = {
        // Too few.
        "servidor:RPL_JOIN", "servidor:RPL_JOIN /A/#a", "servidor:RPL_JOIN :", "servidor:RPL_PART",
        "servidor:RPL_PART :", "servidor:RPL_NAMES", "servidor:RPL_NAMES /A/#a",
        "servidor:RPL_NAMES :", "servidor:RPL_NAMESEND", "servidor:RPL_LIST", "servidor:RPL_LIST /",
        "servidor:RPL_LIST #", "servidor:RPL_LISTCATEGORY", "servidor:RPL_LISTCATEGORY /", "servidor:RPL_TOPIC",
        "servidor:RPL_TOPIC :", "servidor:PRIVMSG", "servidor:PRIVMSG :", "servidor:PRIVMSG /#PRIV_", "x:PRIVMSG",
        "x:RPL_NICK", "servidor:ERR_BADCHANNELKEY", "servidor:ERR_CHANNELISFULL", "servidor:ERR_YOURONCHANNEL",
        "servidor:PING", "PING", ":PING", "servidor:ERR_", "servidor:RPL_STATSCOUNT",
        // Too many.
        "servidor:RPL_JOIN /A/#a:Bea 0 1 2 3 4 5 6 7 8 9", "servidor:RPL_JOIN /A/#a:b:c:d Bea 0",
        "servidor:RPL_PART /A/#a:Bea:Carla:Dani extra", "servidor:RPL_NAMES /A/#a:Bea 0 Carla 1 Dani",
        "servidor:RPL_LIST /Amistad/#Madrid 25 30 40 extra", "servidor:RPL_LISTCATEGORY /A/B/C D E",
        "servidor:RPL_TOPIC /A/#a:uno:dos:tres", "Bea:PRIVMSG /A/#a:uno:dos:tres cuatro", "x:RPL_NICK y z w",
        "servidor:ERR_BADCHANNELKEY a b /A/#s /B/#t c d", "servidor:PING a b c d", "servidor:RPL_LISTEND extra extra",
        "servidor:RPL_NAMESEND a b c", "servidor:RPL_STATSCOUNT 1 2 3", "servidor:ERR_CHANNELISFULL /A/#a x y z"};
    for (const char* l : lines) QTest::newRow(l) << QByteArray(l);
  }

  void repliesWithWrongParameterCounts() {
    QFETCH(QByteArray, line);
    Login();
    peer->Send(line);
    ExpectAlive();
    // Holds for the rename lines as well: they come from x, and only a rename sent by the server
    // or by the client's own nick could concern Ana.
    QCOMPARE(form->State().OwnNick, QByteArray("Ana"));
    // Several lines report parts of rooms that were never joined, and these must not take the
    // count below zero.
    QVERIFY(form->State().JoinedCount() >= 0);
    // Any box the reply asked for shows, one at a time.
    WAIT_VERIFY(!form->Dialogs().Showing() && form->Dialogs().Pending() == 0);
  }

  void hugeLists_data() {
    QTest::addColumn<bool>("names");
    QTest::newRow("RPL_NAMES of 50,000") << true;
    QTest::newRow("RPL_LIST of 50,000") << false;
  }

  void hugeLists() {
    QFETCH(bool, names);
    constexpr int kEntries = 50000;
    Login();
    if (names) {
      peer->Send("servidor:RPL_JOIN /Amistad/#Madrid:Ana 0");
      WAIT_COMPARE(form->State().JoinedCount(), 1);
      QByteArray line = "servidor:RPL_NAMES /Amistad/#Madrid:";
      // Every third nick gets 2 and the others 0, as in "n0 2 n1 0 n2 0 n3 2". All 50,000 pairs
      // travel in a single frame, while the channel list below uses one frame for each entry.
      for (int i = 0; i < kEntries; ++i) line += "n" + QByteArray::number(i) + (i % 3 ? " 0 " : " 2 ");
      watchdog.Start();  // the building above is the test's, not the client's
      peer->Send(line);
      peer->Send("servidor:RPL_NAMESEND");
      ChannelWindow* madrid = Channel("/Amistad/#Madrid");
      QVERIFY(madrid);
      // The names sent do not include Ana, who is there from her own join, hence one more than the
      // list holds.
      WAIT_COMPARE_T(madrid->userModel->Count(), kEntries + 1, 60000);
      WAIT_VERIFY(form->State().NamesRequests.empty());
    } else {
      // Otherwise the peer could answer the LIST itself and add its channels to those counted
      // here.
      peer->autoLogin = false;
      form->categoryCombo->setCurrentIndex(0);
      // Qt emits activated() only when the user picks an entry, not when code sets the index, so
      // the choice is completed by hand.
      emit form->categoryCombo->activated(0);
      WAIT_VERIFY(peer->lines.contains("Ana:LIST /Amistad"));
      QByteArray flood;
      for (int i = 0; i < kEntries; ++i) flood += Frame("servidor:RPL_LIST /Amistad/#c" + QByteArray::number(i) + " 3");
      flood += Frame("servidor:RPL_LISTEND");
      watchdog.Start();  // the building above is the test's, not the client's
      peer->SendRaw(flood);
      WAIT_COMPARE_T(form->channelCombo->count(), kEntries, 60000);
      WAIT_VERIFY(form->channelCombo->isEnabled());
      // The last entry in the last place shows that the order was kept. The name loses its # and
      // the number of users follows in brackets.
      QCOMPARE(form->channelCombo->itemText(kEntries - 1), QStringLiteral("c49999 (3)"));
    }
    ExpectAlive();
  }

  void repliesInTheWrongState_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    // The three numbers are what JoinedCount(), Channels.Count() and Queries.Count() must give
    // once all lines are handled.
    QTest::addColumn<int>("joined");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("queries");
    using L = QList<QByteArray>;
    QTest::newRow("part of a room never joined") << L{"servidor:RPL_PART /Amistad/#Nunca:Ana"} << 0 << 0 << 0;
    QTest::newRow("other's part of a room never joined") << L{"servidor:RPL_PART /Amistad/#Nunca:Bea"} << 0 << 0 << 0;
    // The first part takes the count from 1 to 0 and closes the window; the second finds nothing
    // and must leave it at 0.
    QTest::newRow("own part twice") << L{"servidor:RPL_JOIN /Amistad/#Madrid:Ana 0", "servidor:RPL_NAMESEND",
                                         "servidor:RPL_PART /Amistad/#Madrid:Ana",
                                         "servidor:RPL_PART /Amistad/#Madrid:Ana"}
                                    << 0 << 0 << 0;
    QTest::newRow("own part naming nobody") << L{"servidor:RPL_PART /Amistad/#Madrid:"} << 0 << 0 << 0;
    QTest::newRow("private join with nobody pending") << L{"servidor:RPL_JOIN /#PRIV_7:Bea 0"} << 0 << 0 << 0;
    QTest::newRow("private part with no window") << L{"servidor:RPL_PART /#PRIV_7:Bea"} << 0 << 0 << 0;
    QTest::newRow("names nobody asked for, no nick") << L{"servidor:RPL_NAMES /Amistad/#Madrid:"} << 0 << 0 << 0;
    QTest::newRow("names nobody asked for, spaces") << L{"servidor:RPL_NAMES /Amistad/#Madrid:   "} << 0 << 0 << 0;
    // With no NAMES request open, a nick followed by its number, as in "Bea 0", adds one entry to
    // Queries, even without a room or with a word too many. A nick alone or mere spaces add
    // nothing.
    QTest::newRow("names nobody asked for, no room") << L{"servidor:RPL_NAMES :Bea 0"} << 0 << 0 << 1;
    QTest::newRow("names nobody asked for, one word") << L{"servidor:RPL_NAMES /Amistad/#Madrid:Bea"} << 0 << 0 << 0;
    QTest::newRow("names nobody asked for, a search answer")
        << L{"servidor:RPL_NAMES /Amistad/#Madrid:Bea 0 x"} << 0 << 0 << 1;
    QTest::newRow("namesend twice") << L{"servidor:RPL_NAMESEND", "servidor:RPL_NAMESEND"} << 0 << 0 << 0;
    // The member list asked for is Madrid's: a list of another room fills nothing.
    QTest::newRow("join then names for another room")
        << L{"servidor:RPL_JOIN /Amistad/#Madrid:Ana 0", "servidor:RPL_NAMES /Otra/#Sala:Bea 0 Carla 1",
             "servidor:RPL_NAMESEND"}
        << 1 << 1 << 0;
    QTest::newRow("topic of a room never joined") << L{"servidor:RPL_TOPIC /Amistad/#Nunca:hola"} << 0 << 0 << 0;
    QTest::newRow("list end with no list") << L{"servidor:RPL_LISTEND", "servidor:RPL_LISTEND"} << 0 << 0 << 0;
    QTest::newRow("RPL_PASS again") << L{"servidor:RPL_PASS"} << 0 << 0 << 0;
    QTest::newRow("rename of a nick nobody has") << L{"Nadie:RPL_NICK Alguien"} << 0 << 0 << 0;
  }

  void repliesInTheWrongState() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, joined);
    QFETCH(int, channels);
    QFETCH(int, queries);
    Login();
    // Sent without waiting in between: the client handles the lines in this order, and the PING
    // comes after the last.
    for (const QByteArray& l : lines) peer->Send(l);
    ExpectAlive();
    QCOMPARE(form->State().OwnNick, QByteArray("Ana"));
    QCOMPARE(form->State().JoinedCount(), joined);
    QCOMPARE(form->State().Channels.Count(), channels);
    QCOMPARE(form->State().Queries.Count(), queries);
    QVERIFY(shown.isEmpty());
  }

  void ownJoinsWithoutEnd_data() {
    QTest::addColumn<bool>("sameRoom");
    QTest::newRow("one room, its member list never sent") << true;
    QTest::newRow("ever new rooms") << false;
  }

  void ownJoinsWithoutEnd() {
    // Every own join the server reports asks for a member list and may count
    // one more channel; a server that never answers, or reports joins of
    // ever new rooms, makes the client keep only so many.
    QFETCH(bool, sameRoom);
    Login();
    constexpr int kJoins = 2000;
    // Gives the same room for every number, or s0 to s1999.
    auto room = [&](int i) { return "/Amistad/#" + (sameRoom ? QByteArray("Madrid") : "s" + QByteArray::number(i)); };
    QByteArray burst;
    for (int i = 0; i < kJoins; ++i) burst += Frame("servidor:RPL_JOIN " + room(i) + ":Ana 0");
    peer->SendRaw(burst);
    // Each own join is answered with a NAMES request, also beyond the limits. So the same room is
    // asked for 2,000 times and the last new room once, and either way the wait ends only when the
    // whole burst was handled.
    WAIT_COMPARE(peer->lines.count("Ana:NAMES " + room(kJoins - 1)), sameRoom ? kJoins : 1);
    ExpectAlive();
    // The list of open requests stops at its limit in both cases, since not one of them is ever
    // answered.
    QCOMPARE(form->State().NamesRequests.size(), kMaxNamesRequests);
    const qsizetype counted = sameRoom ? 1 : kMaxJoinedRooms;
    QCOMPARE(form->State().JoinedRooms.Count(), counted);
    QCOMPARE(form->State().JoinedCount(), qint32(counted));
    QCOMPARE(form->State().Channels.Count(), sameRoom ? 1 : kMaxChannelWindows);
    // Repeated joins of one room count once and leave the button usable. With kMaxJoinedRooms
    // rooms counted, no further join is offered.
    QCOMPARE(form->joinButton->isEnabled(), sameRoom);
    // Many windows are refused when the rooms are all new, yet the box comes only once.
    WAIT_COMPARE(shown.size(), sameRoom ? 0 : 1);  // the box of the window limit
  }

  // --- While a box is open -----------------------------------------------

  void nickChangesAndPartsWhileABoxIsOpen() {
    Login();
    JoinMadrid();
    peer->Send("servidor:RPL_JOIN /Amistad/#Madrid:Bea 0");
    ChannelWindow* madrid = Channel("/Amistad/#Madrid");
    QVERIFY(madrid);
    WAIT_COMPARE(madrid->userModel->Count(), 2);
    // Flags again, because the lambda has to return a value and cannot use QVERIFY.
    bool renamed = false, parted = false;
    // Runs while the box counts as open. WaitFor() keeps the event loop going, so the client
    // receives and handles these replies in the middle of its own call to the presenter.
    answer = [&](const DialogQueue::Request&) -> std::optional<QByteArray> {
      peer->Send("servidor:RPL_NICK Luis");
      peer->Send("Bea:RPL_NICK Carla");
      renamed = WaitFor([&] { return form->State().OwnNick == "Luis"; }, 10000);
      // Names Luis, so it is the client's own part only if the rename took effect while the box
      // was open. The repeated one must not lower the count a second time.
      peer->Send("servidor:RPL_PART /Amistad/#Madrid:Luis");
      peer->Send("servidor:RPL_PART /Amistad/#Madrid:Luis");  // and once more
      parted = WaitFor([&] { return form->State().Channels.Count() == 0; }, 10000);
      return std::nullopt;
    };
    peer->Send("servidor:ERR_RARO abre la caja");
    WAIT_COMPARE(shown.size(), 1);
    QVERIFY(renamed);
    QVERIFY(parted);
    QCOMPARE(form->State().JoinedCount(), 0);
    QCOMPARE(form->nickEdit->text(), QStringLiteral("Luis"));
    QVERIFY(form->joinButton->isEnabled());
    ExpectAlive();
    // ExpectAlive() accepts whatever nick the client has at the moment; this line pins it to the
    // new one.
    QVERIFY(peer->lines.contains("Luis:PONG servidor:alive servidor"));
  }

  void errorFloodShowsBoxesOneAtATime() {
    Login();
    int depth = 0, deepest = 0, count = 0;
    answer = [&](const DialogQueue::Request&) -> std::optional<QByteArray> {
      // If a second box were opened from the event loop of the first, this would reach 2. The
      // short loop below gives it the chance, as it lets the next replies come in while the box is
      // still open.
      deepest = std::max(deepest, ++depth);
      ++count;
      QEventLoop loop;  // as a box's own loop would
      QTimer::singleShot(0, &loop, &QEventLoop::quit);
      loop.exec();
      --depth;
      return std::nullopt;
    };
    constexpr int kErrors = 10000;
    QByteArray flood;
    for (int i = 0; i < kErrors; ++i) {
      flood += Frame("servidor:ERR_FLOOD " + QByteArray::number(i));
      // Ten PINGs, f0 to f9000, are spread among the errors, to see that waiting boxes do not keep
      // the client from answering.
      if (i % 1000 == 0) flood += Frame("servidor:PING f" + QByteArray::number(i));
    }
    flood += Frame("servidor:PING end");
    peer->SendRaw(flood);
    QVERIFY(WaitFor(
        [&] {
          // The last PONG alone is not enough, because boxes may still be waiting when all frames
          // have been handled.
          return peer->lines.contains("Ana:PONG servidor:end servidor") && !form->Dialogs().Showing() &&
                 form->Dialogs().Pending() == 0;
        },
        120000));
    QCOMPARE(deepest, 1);
    QCOMPARE(count, static_cast<int>(shown.size()));
    // The first error gets a box of its own and is not folded into a summary.
    QCOMPARE(shown.first().text, QByteArray("Error del servidor:\nservidor:ERR_FLOOD 0"));
    // Every error is shown, or counted in a summary of those left out.
    const QByteArray omitted = Ui("Se han omitido ");
    qint64 accounted = 0;
    for (const DialogQueue::Request& r : shown) {
      if (r.text.startsWith("Error del servidor:\nservidor:ERR_FLOOD ")) {
        ++accounted;
      } else {
        QVERIFY2(r.text.startsWith(omitted), r.text.constData());
        // The number is the first word after the opening of the summary. With 100 boxes for single
        // errors, the summaries would have to add up to 9,900. A text without a number would add 0
        // and spoil the sum.
        accounted += r.text.mid(omitted.size()).split(' ').first().toLongLong();
      }
    }
    QCOMPARE(accounted, qint64(kErrors));
    qInfo("%d boxes shown for %d errors", count, kErrors);
    for (int i = 0; i < kErrors; i += 1000)
      QVERIFY(peer->lines.contains("Ana:PONG servidor:f" + QByteArray::number(i) + " servidor"));
    ExpectAlive();
  }

  void pingFloodIsAnsweredWithABoundedBuffer() {
    Login();
    constexpr int kPings = 100000;
    int pongs = 0;
    bool inOrder = true;
    qint64 mostPending = 0;
    // Taken both at each line the peer reads and at each tick of the watchdog, so the peaks
    // between two answers are seen as well.
    auto sample = [&] { mostPending = std::max(mostPending, form->chatSocket->bytesToWrite()); };
    QObject ctx;
    connect(peer.get(), &ScriptedPeer::lineReceived, &ctx, [&](const QByteArray& line) {
      sample();
      if (!line.startsWith("Ana:PONG servidor:p")) return;
      // The answers read so far give the number the next one must carry, so one that is lost,
      // repeated or out of place clears the flag.
      if (line != "Ana:PONG servidor:p" + QByteArray::number(pongs) + " servidor") inOrder = false;
      ++pongs;
    });
    watchdog.onTick = sample;
    QByteArray flood;
    for (int i = 0; i < kPings; ++i) flood += Frame("servidor:PING p" + QByteArray::number(i));
    watchdog.Start();  // the building above is the test's, not the client's
    peer->SendRaw(flood);
    QVERIFY(WaitFor([&] { return pongs == kPings; }, 120000));
    QVERIFY(inOrder);
    qInfo("most bytes waiting to be sent during the PING flood: %lld", static_cast<long long>(mostPending));
    QVERIFY2(mostPending < 8 * 1024 * 1024, qPrintable(QString::number(mostPending)));
    ExpectAlive();
  }

  // A server that stops reading and goes on sending PINGs: the answers
  // back up in the client, which closes the connection once 16 MiB wait.
  void serverThatStopsReadingIsDropped() {
    Login();
    peer->StopReading();
    qint64 mostPending = 0;
    watchdog.onTick = [&] { mostPending = std::max(mostPending, form->chatSocket->bytesToWrite()); };
    // The tag comes back in each answer, so 40,000 PINGs call for more than 40 MB. That is far
    // above the limit even after the system's socket buffers on both sides have taken their share.
    const QByteArray tag(1000, 't');
    QByteArray flood;
    for (int i = 0; i < 40000; ++i) flood += Frame("servidor:PING " + QByteArray::number(i) + tag);
    watchdog.Start();  // the building above is the test's, not the client's
    peer->SendRaw(flood);
    WAIT_COMPARE_T(shown.size(), 1, 60000);
    // Here the client ends the connection, so the user is told, unlike after a plain close by the
    // server.
    QCOMPARE(shown[0].text, kConnectionError);
    ExpectDisconnectedPanel();
    qInfo("most bytes waiting to be sent: %lld", static_cast<long long>(mostPending));
    // The limit holds for each sample: the client must give up before the waiting bytes pass it,
    // not some time after.
    QVERIFY(mostPending <= kMaxPendingOutput);
  }

  // --- Lost connections --------------------------------------------------

  // A server may send its last replies and end its side of the connection
  // at once: what the client answers them must still reach it.
  void repliesBeforeAHalfCloseAreAnswered() {
    peer->autoLogin = false;
    QObject ctx;
    connect(peer.get(), &ScriptedPeer::lineReceived, &ctx, [&](const QByteArray& line) {
      if (!line.startsWith(":PASS ")) return;
      // All replies go out together as soon as PASS is read, without waiting for NICK. The end of
      // the server's side follows directly, so the client may learn of it before it has answered
      // anything.
      peer->SendRaw(Frame("servidor:RPL_PASS") + Frame("servidor:RPL_NICK Ana") + Frame("servidor:RPL_STATSCOUNT 42") +
                    Frame("servidor:PING fin"));
      peer->HalfClose();
    });
    Type(form->nickEdit, QStringLiteral("Ana"));
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    ExpectDisconnectedPanel();
    WAIT_VERIFY(peer->lines.contains("Ana:PONG servidor:fin servidor"));
    // The answers must come in the order of the replies that caused them. NICK is still sent after
    // RPL_PASS, although RPL_NICK is already waiting behind it.
    QCOMPARE(peer->lines, (QList<QByteArray>{":PASS " + config.AccessToken, ":NICK Ana", "Ana:LIST",
                                             "Ana:PONG servidor:fin servidor"}));
  }

  void disconnectDuringLogin_data() {
    QTest::addColumn<QByteArray>("point");
    QTest::newRow("after accept") << QByteArray("accept");
    QTest::newRow("after PASS") << QByteArray("pass");
    QTest::newRow("after RPL_PASS") << QByteArray("rplpass");
    QTest::newRow("after NICK") << QByteArray("nick");
    QTest::newRow("after RPL_NICK") << QByteArray("rplnick");
    QTest::newRow("mid-list") << QByteArray("list");
  }

  void disconnectDuringLogin() {
    QFETCH(QByteArray, point);
    if (point == "rplpass" && test::RunningUnderWine())
      QSKIP("under Wine the client never learns of a close that follows its first reply at once");
    peer->autoLogin = false;
    // Made on the heap because it has to go before the second login, where the peer's own script
    // takes over. As a child of the test object it is also freed when a check returns early; the
    // lambda can then outlive this call, which is why point is copied.
    auto* ctx = new QObject(this);
    connect(peer.get(), &ScriptedPeer::lineReceived, ctx, [&, point](const QByteArray& line) {
      if (point == "accept") return;  // dropped by the test as soon as it is accepted
      if (line.startsWith(":PASS ")) {
        if (point == "pass") return peer->Drop();
        peer->Send("servidor:RPL_PASS");
        // The reply and the close leave together, so the client may meet both in the same turn of
        // its event loop.
        if (point == "rplpass") return peer->Drop();
      } else if (line == ":NICK Ana") {
        if (point == "nick") return peer->Drop();
        peer->Send("servidor:RPL_NICK Ana");
        if (point == "rplnick") return peer->Drop();
        peer->Send("servidor:RPL_STATSCOUNT 42");
      } else if (line == "Ana:LIST") {
        // One category of the three and no RPL_LISTEND, so the list is still open when the
        // connection goes.
        peer->Send("servidor:RPL_LISTCATEGORY /Amistad");
        peer->Drop();
      }
    });
    Type(form->nickEdit, QStringLiteral("Ana"));
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    if (point == "accept") {
      WAIT_VERIFY(peer->HasClient());
      peer->Drop();
    }
    ExpectDisconnectedPanel();
    QVERIFY(!form->userSearchEdit->isEnabled());
    QVERIFY(!form->floodTimer->isActive());
    QVERIFY(shown.isEmpty());  // a closed connection is not an error
    // Must go before the next login, or this lambda would answer and drop that one too.
    delete ctx;

    peer->autoLogin = true;
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    // Exactly three: a category kept from the list that was cut off would make it four.
    WAIT_COMPARE(form->categoryCombo->count(), 3);
    QCOMPARE(form->State().OwnNick, QByteArray("Ana"));
    ExpectAlive();
  }

  // --- Discovery ---------------------------------------------------------

  void hostilePages_data() {
    QTest::addColumn<QByteArray>("path");  // "*" for every page
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QByteArray>("outcome");  // chat, fallback (port 8889), connfail, notfound
    const QByteArray entry = "/chat/azulframe.htm", chat = "/chat/exedra.htm", script = "/chat/_js/peer.js";
    const int normal = HostilePeer::Page::Normal;
    const QByteArray good = GoodPages().value(chat).body;
    auto scriptWith = [](const QByteArray& port, const QByteArray& host) {
      return "var cfg={\"port\": \"" + port + "\"};\nvar dcs={\"host\": \"" + host + "\"};\n";
    };
    QTest::newRow("the pages as they should be")
        << entry << 200 << GoodPages().value(entry).body << normal << QByteArray("chat");
    QTest::newRow("every page without markers")
        << QByteArray("*") << 200 << QByteArray("<html>nada</html>") << normal << QByteArray("notfound");
    QTest::newRow("every page empty") << QByteArray("*") << 200 << QByteArray() << normal << QByteArray("notfound");
    // An entry page without the marker does not stop the login, as the client still reaches the
    // chat page. A marker with no address after it, as in the next two rows, does stop it.
    QTest::newRow("entry page without marker")
        << entry << 200 << QByteArray("<html></html>") << normal << QByteArray("chat");
    QTest::newRow("entry page ends after marker")
        << entry << 200 << QByteArray("url_final=") << normal << QByteArray("notfound");
    QTest::newRow("entry page ends after scheme")
        << entry << 200 << QByteArray("url_final=\"http://") << normal << QByteArray("notfound");
    QTest::newRow("chat page without marker")
        << chat << 200 << QByteArray("<html></html>") << normal << QByteArray("notfound");
    QTest::newRow("chat page ends after stl")
        << chat << 200 << QByteArray("stl%3D%22") << normal << QByteArray("notfound");
    QTest::newRow("chat page ends after comma")
        << chat << 200 << QByteArray("stl%3D%22azul%2C") << normal << QByteArray("notfound");
    // The page is right but ends in an unfinished percent escape, which must not disturb what
    // comes before it.
    QTest::newRow("chat page ends in a percent") << chat << 200 << good + "%" << normal << QByteArray("chat");
    QTest::newRow("script without marker") << script << 200 << QByteArray("var x;") << normal << QByteArray("notfound");
    QTest::newRow("script ends after port")
        << script << 200 << QByteArray("\"port\"") << normal << QByteArray("notfound");
    QTest::newRow("script ends after port value")
        << script << 200 << QByteArray("var cfg={\"port\": \"") << normal << QByteArray("notfound");
    QTest::newRow("script ends after host")
        << script << 200 << QByteArray("var cfg={\"port\": \"1\"};var dcs={\"host\"") << normal
        << QByteArray("notfound");
    QTest::newRow("empty host") << script << 200 << scriptWith("@CHAT@", "") << normal << QByteArray("notfound");
    // This host is absurd but it is a name, so the client tries to connect and fails there. The
    // empty one above counts as no host at all.
    QTest::newRow("64 KiB host") << script << 200 << scriptWith("@CHAT@", QByteArray(64 * 1024, 'h')) << normal
                                 << QByteArray("connfail");
    // A port outside 1 to 65535, or not made of digits alone, is replaced by the fallback port:
    // 80abc must not be read as 80, nor 65536 wrap round to 0 in 16 bits.
    QTest::newRow("port 0") << script << 200 << scriptWith("0", "127.0.0.1") << normal << QByteArray("fallback");
    QTest::newRow("port 65536") << script << 200 << scriptWith("65536", "127.0.0.1") << normal
                                << QByteArray("fallback");
    QTest::newRow("port -1") << script << 200 << scriptWith("-1", "127.0.0.1") << normal << QByteArray("fallback");
    QTest::newRow("port 80abc") << script << 200 << scriptWith("80abc", "127.0.0.1") << normal
                                << QByteArray("fallback");
    // This is 2 to the 64th plus 1, which would become port 1 if the overflow of a 64-bit number
    // went unnoticed.
    QTest::newRow("port of 20 digits") << script << 200 << scriptWith("18446744073709551617", "127.0.0.1") << normal
                                       << QByteArray("fallback");
    // The client has to stop reading at some point. What it has by then holds no marker, which the
    // entry page can do without and the chat page cannot.
    QTest::newRow("endless entry page") << entry << 200 << QByteArray() << int(HostilePeer::Page::Endless)
                                        << QByteArray("chat");
    QTest::newRow("endless chat page") << chat << 200 << QByteArray() << int(HostilePeer::Page::Endless)
                                       << QByteArray("notfound");
    // A byte arrives every 50 ms, so a limit on idle time alone would never end this request.
    QTest::newRow("trickling chat page") << chat << 200 << QByteArray() << int(HostilePeer::Page::Trickle)
                                         << QByteArray("notfound");
    QTest::newRow("server that never answers")
        << QByteArray("*") << 200 << QByteArray() << int(HostilePeer::Page::Silent) << QByteArray("notfound");
    QTest::newRow("silent script") << script << 200 << QByteArray() << int(HostilePeer::Page::Silent)
                                   << QByteArray("notfound");
    QTest::newRow("redirect loop on the entry page")
        << entry << 200 << QByteArray() << int(HostilePeer::Page::Redirect) << QByteArray("notfound");
    QTest::newRow("redirect loop on the chat page")
        << chat << 200 << QByteArray() << int(HostilePeer::Page::Redirect) << QByteArray("notfound");
    QTest::newRow("404 entry page") << entry << 404 << QByteArray("no") << normal << QByteArray("notfound");
    QTest::newRow("500 entry page") << entry << 500 << QByteArray("error") << normal << QByteArray("notfound");
    QTest::newRow("404 chat page") << chat << 404 << QByteArray("no") << normal << QByteArray("notfound");
    QTest::newRow("500 chat page") << chat << 500 << QByteArray("error") << normal << QByteArray("notfound");
    // The status decides first: a body that would work is not used when it comes with an error.
    QTest::newRow("500 chat page with the right body") << chat << 500 << good << normal << QByteArray("notfound");
    QTest::newRow("404 script") << script << 404 << QByteArray("no") << normal << QByteArray("notfound");
  }

  // A redirect is followed only to the same scheme, host and port: a page
  // must not choose which host the pages come from, nor which chat server
  // gets the user's nick and the access token.
  void redirectsStayAtTheirOrigin_data() {
    QTest::addColumn<QByteArray>("path");
    QTest::addColumn<bool>("elsewhere");  // to a site on another port, standing in for another host
    QTest::addColumn<bool>("followed");
    QTest::newRow("entry page to the same origin") << QByteArray("/chat/azulframe.htm") << false << true;
    QTest::newRow("chat page to the same origin") << QByteArray("/chat/exedra.htm") << false << true;
    QTest::newRow("entry page elsewhere") << QByteArray("/chat/azulframe.htm") << true << false;
    QTest::newRow("chat page elsewhere") << QByteArray("/chat/exedra.htm") << true << false;
    QTest::newRow("script elsewhere") << QByteArray("/chat/_js/peer.js") << true << false;
  }

  void redirectsStayAtTheirOrigin() {
    QFETCH(QByteArray, path);
    QFETCH(bool, elsewhere);
    QFETCH(bool, followed);
    // Another working service, whose chat server would take the login.
    HostilePeer other(TestConfig().ScrambleKey, TestConfig().AccessToken);
    QVERIFY(other.Start());
    const QByteArray moved = path + ".moved";
    if (elsewhere) {
      // The other service offers the same page with its own addresses in it, so following the
      // redirect would lead the whole login there.
      other.pages[moved] = peer->pages[path];
      other.pages[moved]
          .body.replace("@WEB@", other.HostileWebHost())
          .replace("@CHAT@", QByteArray::number(other.ChatPort()));
    } else {
      peer->pages[moved] = peer->pages[path];
    }
    const QByteArray site = elsewhere ? other.HostileWebHost() : peer->HostileWebHost();
    // Set only after the good page was copied to its new path. In this mode the peer answers 302
    // whatever the status says, and the body is the target.
    peer->pages[path] = HostilePeer::Page{200, "http://" + site + moved, HostilePeer::Page::Redirect};

    Type(form->nickEdit, QStringLiteral("Ana"));
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    if (followed) {
      WAIT_COMPARE_T(form->categoryCombo->count(), 3, 30000);
      // Exactly one request: the redirect was followed, and the page was not fetched again.
      QCOMPARE(peer->hostileRequests.value(moved), 1);
      ExpectAlive();
      return;
    }
    WAIT_COMPARE_T(shown.size(), 1, 30000);
    QVERIFY2(shown[0].text.startsWith(kNotFound), shown[0].text.constData());
    ExpectDisconnectedPanel();
    // Nothing at all may reach the other service: no page request, no chat connection, and so
    // neither the nick nor the token.
    QVERIFY(other.hostileRequests.isEmpty());
    QVERIFY(!other.HasClient());
    QVERIFY(other.lines.isEmpty());
  }

  void hostilePages() {
    QFETCH(QByteArray, path);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(int, mode);
    QFETCH(QByteArray, outcome);
    HostilePeer::Page page{status, body, static_cast<HostilePeer::Page::Mode>(mode)};
    // The short timeout is for the cases that are about it. Elsewhere a
    // loaded machine (the sanitizer suite runs many tests at once) must not
    // turn a slow page into a missing one.
    if (page.mode != HostilePeer::Page::Silent && page.mode != HostilePeer::Page::Trickle) {
      // The form goes first because it works with the old fetcher, which the next line destroys.
      form.reset();
      fetcher = std::make_unique<HttpFetcher>(30000);
      MakeForm();
    }
    for (auto it = peer->pages.begin(); it != peer->pages.end(); ++it) {
      if (path == "*" || it.key() == path) it.value() = page;
    }
    // The fallback port, when this machine lets the test listen on it.
    QTcpServer fallback;
    // When the port is taken, the rows with outcome "fallback" still check the host and port
    // chosen, but not the connection.
    const bool listening = fallback.listen(QHostAddress::LocalHost, kFallbackPort);

    Type(form->nickEdit, QStringLiteral("Ana"));
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    if (outcome == "chat") {
      if (!WaitFor([&] { return form->categoryCombo->count() == 3; }, 30000)) {
        for (const DialogQueue::Request& r : shown) qInfo("box: %s", r.text.toPercentEncoding().constData());
        for (auto it = peer->hostileRequests.cbegin(); it != peer->hostileRequests.cend(); ++it)
          qInfo("page %s requested %d times", it.key().constData(), it.value());
        // Tells only whether there is a token, so its value stays out of the log.
        qInfo("socket state %d, token %s", int(form->chatSocket->state()),
              form->State().PassToken.isEmpty() ? "empty" : "set");
      }
      QCOMPARE(form->categoryCombo->count(), 3);
      ExpectAlive();
      return;
    }
    if (outcome == "notfound") {
      WAIT_COMPARE_T(shown.size(), 1, 30000);
      QVERIFY2(shown[0].text.startsWith(kNotFound), shown[0].text.constData());
      // A discovery that fails half way must leave no token behind, and the chat connection must
      // not even have been tried.
      QVERIFY(form->State().PassToken.isEmpty());
      QCOMPARE(form->chatSocket->state(), QAbstractSocket::UnconnectedState);
      ExpectDisconnectedPanel();
    } else if (outcome == "fallback") {
      QCOMPARE(form->State().ServerPort, kFallbackPort);
      // Only the port of the script was unusable; its host is kept.
      QCOMPARE(form->State().ServerHost, QByteArray("127.0.0.1"));
      if (listening) {
        WAIT_VERIFY_T(fallback.hasPendingConnections(), 30000);
        WAIT_COMPARE_T(form->chatSocket->state(), QAbstractSocket::ConnectedState, 30000);
      }
    } else {
      // The last outcome left. A misspelt one in the table fails here and does not pass as some
      // other case.
      QCOMPARE(outcome, QByteArray("connfail"));
      WAIT_COMPARE_T(shown.size(), 1, 20000);
      QCOMPARE(shown[0].text, kConnectionError);
      ExpectDisconnectedPanel();
    }
    // When the pages named nothing, the next try reads them again and, now
    // that they are right, logs in.
    if (outcome == "notfound") {
      peer->pages = GoodPages();
      QTest::mouseClick(form->connectButton, Qt::LeftButton);
      WAIT_COMPARE_T(form->categoryCombo->count(), 3, 30000);
      ExpectAlive();
    }
  }
};

// Creates the QApplication the widgets need and runs the private slots. The class with Q_OBJECT is
// defined in a .cpp file, so the code moc generates for it is included right after.
QTEST_MAIN(TestHostile)
#include "tst_hostile.moc"
