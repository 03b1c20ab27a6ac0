// Chat messages, private rooms and user search, through fake windows.
#include <QTest>
#include <algorithm>

#include "Conversations.h"
#include "Fakes.h"
#include "Send.h"

using namespace tertul;
using namespace tertul::test;

namespace {

// A client with only the conversation handlers. Flashing is allowed and the main window is in the
// background, so a line that deserves attention shows up in main.flashes unless a test switches
// one of the two off. "Luis" is the nick that mentions, echoes and joins are compared with.
struct Fixture : TestClient {
  Fixture() : TestClient(ConversationHandlers()) {
    state.OwnNick = "Luis";
    state.CanFlash = true;
    main.foreground = false;
  }
};

}  // namespace

// Each test passes raw server lines to Receive and then compares what the fake windows, the fake
// main window and the fake socket recorded. Qt Test runs a slot once per row of the slot with the
// same name plus "_data". The logs are compared whole in many places, so an extra call to a window
// fails a test just as a missing one does.
class TestRouting : public QObject {
  Q_OBJECT
 private slots:
  void channelMessagesAndMentions_data() {
    QTest::addColumn<QByteArray>("sender");
    QTest::addColumn<QByteArray>("ownNick");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("colour");
    QTest::newRow("plain") << QByteArray("Ana") << QByteArray("Luis") << QByteArray("hola a todos")
                           << QByteArray("#000000");
    QTest::newRow("mention") << QByteArray("Ana") << QByteArray("Luis") << QByteArray("hola luis")
                             << QByteArray("#800080");
    // A mention ignores letter case and need not be a whole word: "LUISITO" contains "luis".
    QTest::newRow("mention upper") << QByteArray("Ana") << QByteArray("Luis") << QByteArray("LUISITO ven")
                                   << QByteArray("#800080");
    // An empty nick is contained in any text, so a plain substring search would colour this line
    // as a mention.
    QTest::newRow("no own nick") << QByteArray("Ana") << QByteArray() << QByteArray("hola") << QByteArray("#000000");
    // The user's own lines stay black even when they contain the nick.
    QTest::newRow("own line naming the user")
        << QByteArray("Luis") << QByteArray("Luis") << QByteArray("soy luis") << QByteArray("#000000");
    // Only the colon before the text separates fields; later ones belong to the message and must
    // survive the parsing.
    QTest::newRow("colon in text") << QByteArray("Ana") << QByteArray("Luis") << QByteArray("a: b")
                                   << QByteArray("#000000");
  }

  void channelMessagesAndMentions() {
    QFETCH(QByteArray, sender);
    QFETCH(QByteArray, ownNick);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, colour);
    Fixture f;
    f.state.OwnNick = ownNick;
    f.Receive(sender + ":PRIVMSG /Amistad/#Madrid:" + text);
    QCOMPARE(f.windows.channels.size(), std::size_t(1));  // made for a room without a window
    QCOMPARE(f.windows.Channel(0)->log, CallLog{"WriteChat|" + sender + "|" + text + "|" + colour});
    // The expected flash follows from the colour column: a mention (#800080) flashes once, a black
    // line not at all.
    QCOMPARE(f.main.flashes, colour == "#800080" ? 1 : 0);
  }

  // A flash needs both conditions, so each half of the test takes away just one: first the window
  // is in front, then it is in the background with CanFlash off.
  void mentionDoesNotFlashInFront() {
    Fixture f;
    f.main.foreground = true;
    f.Receive("Ana:PRIVMSG /A/#a:Luis?");
    QCOMPARE(f.main.flashes, 0);
    f.main.foreground = false;
    f.state.CanFlash = false;
    f.Receive("Ana:PRIVMSG /A/#a:Luis?");
    QCOMPARE(f.main.flashes, 0);
  }

  void ignoredAndFloodingSendersAreDropped() {
    Fixture f;
    f.state.IgnoreList.Add("Bea");
    f.Receive("Bea:PRIVMSG /A/#a:hola");
    // The ignore list is checked before a window is made for the room, so a dropped line leaves no
    // empty channel window behind.
    QVERIFY(f.windows.channels.empty());
    // Sends m0 to m4 in quick succession. The first four are written; m4 is dropped and puts Ana
    // on the ignore list.
    for (int i = 0; i < 5; ++i) f.Receive("Ana:PRIVMSG /A/#a:m" + QByteArray::number(i));
    // Counts afresh on each call and skips other entries such as MarkIgnored. It reads Channel(0),
    // so it may only be called once a message has created that window.
    auto written = [&] { return std::count_if(f.windows.Channel(0)->log.begin(), f.windows.Channel(0)->log.end(), [](const QByteArray& c) { return c.startsWith("WriteChat|"); }); };
    QCOMPARE(written(), 4);  // the fifth floods
    QVERIFY(f.state.IgnoreList.Contains("Ana"));
    QCOMPARE(f.windows.Channel(0)->log.last(), QByteArray("MarkIgnored|Ana"));
    // This line is stopped by the ignore list that the flood filled, so the count stays at four.
    f.Receive("Ana:PRIVMSG /A/#a:more");
    QCOMPARE(written(), 4);
  }

  // A room whose name starts with "/#PRIV_" leads to a private window named after the sender
  // instead of a channel window, and the window remembers the room.
  void privateMessagesOpenWindows() {
    Fixture f;
    f.Receive("Ana:PRIVMSG /#PRIV_5:hola");
    QCOMPARE(f.windows.queries.size(), std::size_t(1));
    FakePrivateWindow* q = f.windows.Query(0);
    QCOMPARE(q->Nick(), QByteArray("Ana"));
    QCOMPARE(q->RoomName(), QByteArray("/#PRIV_5"));
    QCOMPARE(q->log, CallLog{"ShowIncoming|hola"});
    QCOMPARE(f.main.flashes, 1);
    f.Receive("Luis:PRIVMSG /#PRIV_5:mi eco");  // the echo of the user's own line
    QCOMPARE(q->log.size(), 1);
    f.main.checked[Option::PrivateToFront] = true;
    // The window is found by nick without regard to letter case, so "ana" reuses Ana's window.
    // With the option set, BringToFront comes after the text has been shown.
    f.Receive("ana:PRIVMSG /#PRIV_5:otra");
    QCOMPARE(q->log, (CallLog{"ShowIncoming|hola", "ShowIncoming|otra", "BringToFront"}));
  }

  // With PrivateInChannels set, a private line is copied to each open channel window with a
  // "(PRIVADO)" prefix and the mention colour, and no private window is created.
  void privateMessagesInTheChannels() {
    Fixture f;
    f.main.checked[Option::PrivateInChannels] = true;
    f.Receive("Ana:PRIVMSG /#PRIV_5:hola");  // no channel window: shown nowhere, still flashes
    QVERIFY(f.windows.queries.empty());
    QCOMPARE(f.main.flashes, 1);
    // Passing true creates the missing window. Two are needed to show that the line reaches both
    // and not just the first.
    FindChannel(f.client, "/A/#b", true);
    FindChannel(f.client, "/A/#a", true);
    f.Receive("Ana:PRIVMSG /#PRIV_5:hola");
    QCOMPARE(f.windows.Channel(0)->log, CallLog{"WriteChat|(PRIVADO) Ana|hola|#800080"});
    QCOMPARE(f.windows.Channel(1)->log, CallLog{"WriteChat|(PRIVADO) Ana|hola|#800080"});
    QVERIFY(f.windows.queries.empty());
    // The window starts without a room. The next message from Ana is shown there despite the
    // option and also gives the window its room.
    CreateQuery(f.client, "Ana", QByteArray());  // an existing window is used instead
    f.Receive("Ana:PRIVMSG /#PRIV_5:ya");
    QCOMPARE(f.windows.Query(0)->log, CallLog{"ShowIncoming|ya"});
    QCOMPARE(f.windows.Query(0)->RoomName(), QByteArray("/#PRIV_5"));
  }

  void startingAConversationBindsTheRoom() {
    Fixture f;
    ShowQuery(f.client, "Ana");
    FakePrivateWindow* q = f.windows.Query(0);
    // Calls the window's send callback as typing in it would. This stores Ana as PendingPartner,
    // because the server's join reply names the room and the user but not the partner.
    q->callbacks.send(":PRIVMSG Ana hola");
    QCOMPARE(f.state.PendingPartner, QByteArray("Ana"));
    // The user's own join to a private room uses up PendingPartner: the room goes to Ana's window
    // and the field is emptied.
    f.Receive("servidor:RPL_JOIN /#PRIV_12:Luis USUARIONOREGISTRADO");
    QCOMPARE(q->RoomName(), QByteArray("/#PRIV_12"));
    QVERIFY(f.state.PendingPartner.isEmpty());
    QCOMPARE(f.state.JoinedCount(), 0);  // private rooms do not count
    QVERIFY(f.windows.channels.empty());
    // A second private-room join finds nobody pending: nothing changes.
    f.Receive("servidor:RPL_JOIN /#PRIV_13:Luis X");
    QCOMPARE(q->RoomName(), QByteArray("/#PRIV_12"));
  }

  // A window that already has a room keeps it. The pending partner is not used up either, so the
  // join changes neither value.
  void privateRoomJoinForAWindowThatHasARoom() {
    Fixture f;
    CreateQuery(f.client, "Ana", "/#PRIV_1");
    f.state.PendingPartner = "Ana";
    f.Receive("servidor:RPL_JOIN /#PRIV_2:Luis X");
    QCOMPARE(f.windows.Query(0)->RoomName(), QByteArray("/#PRIV_1"));
    QCOMPARE(f.state.PendingPartner, QByteArray("Ana"));
  }

  void privateRoomJoinBindsOnlyTheUsersOwnJoin_data() {
    QTest::addColumn<QByteArray>("join");
    QTest::addColumn<QByteArray>("room");     // of the pending partner's window afterwards
    QTest::addColumn<QByteArray>("pending");  // PendingPartner afterwards
    QTest::newRow("own join") << QByteArray("servidor:RPL_JOIN /#PRIV_3:Luis X") << QByteArray("/#PRIV_3")
                              << QByteArray();
    QTest::newRow("someone else opens a conversation")
        << QByteArray("servidor:RPL_JOIN /#PRIV_3:Otro X") << QByteArray() << QByteArray("Zoe");
    QTest::newRow("the partner's nick") << QByteArray("servidor:RPL_JOIN /#PRIV_3:Zoe X") << QByteArray()
                                        << QByteArray("Zoe");
    // Unlike the search for a window by nick, the comparison with the own nick is exact here:
    // "luis" is not "Luis", so the join is taken as someone else's.
    QTest::newRow("own nick in other letter case")
        << QByteArray("servidor:RPL_JOIN /#PRIV_3:luis X") << QByteArray() << QByteArray("Zoe");
  }

  void privateRoomJoinBindsOnlyTheUsersOwnJoin() {
    // The user wrote to Zoe, who is offline: the server answered with an
    // error and made no room, so PendingPartner still names her.
    QFETCH(QByteArray, join);
    QFETCH(QByteArray, room);
    QFETCH(QByteArray, pending);
    Fixture f;
    ShowQuery(f.client, "Zoe");
    f.windows.Query(0)->callbacks.send(":PRIVMSG Zoe hola");
    f.Receive("servidor:ERR_NOSUCHNICK Zoe");
    f.Receive(join);
    QCOMPARE(f.windows.Query(0)->RoomName(), room);
    QCOMPARE(f.state.PendingPartner, pending);
  }

  // Windows are numbered in the order they were created: Zoe's is 0, and the one opened by Otro's
  // message is 1. Binding Otro's room to Zoe's window would send the user's words for Zoe to Otro.
  void someoneElsesRoomGoesToTheirOwnWindow() {
    Fixture f;
    ShowQuery(f.client, "Zoe");
    f.windows.Query(0)->callbacks.send(":PRIVMSG Zoe hola");
    f.Receive("servidor:RPL_JOIN /#PRIV_3:Otro X");
    f.Receive("Otro:PRIVMSG /#PRIV_3:hola Luis");
    QCOMPARE(f.windows.queries.size(), std::size_t(2));
    QCOMPARE(f.windows.Query(1)->Nick(), QByteArray("Otro"));
    QCOMPARE(f.windows.Query(1)->RoomName(), QByteArray("/#PRIV_3"));
    // Zoe's window keeps no room: what the user types there goes to Zoe.
    QVERIFY(f.windows.Query(0)->RoomName().isEmpty());
  }

  void privateRoomPartClosesOnlyTheWindowsRoom_data() {
    QTest::addColumn<QByteArray>("windowRoom");
    QTest::addColumn<QByteArray>("part");
    QTest::addColumn<bool>("closes");
    QTest::newRow("its room") << QByteArray("/#PRIV_1") << QByteArray("servidor:RPL_PART /#PRIV_1:Ana") << true;
    QTest::newRow("another room of the partner")
        << QByteArray("/#PRIV_1") << QByteArray("servidor:RPL_PART /#PRIV_2:Ana") << false;
    // An empty room must not count as a match, or a window that has not been given a room yet
    // would be closed.
    QTest::newRow("a window with no room") << QByteArray() << QByteArray("servidor:RPL_PART /#PRIV_2:Ana") << false;
  }

  void privateRoomPartClosesOnlyTheWindowsRoom() {
    QFETCH(QByteArray, windowRoom);
    QFETCH(QByteArray, part);
    QFETCH(bool, closes);
    Fixture f;
    CreateQuery(f.client, "Ana", windowRoom);
    f.Receive(part);
    FakePrivateWindow* q = f.windows.Query(0);
    // A part closes the window only if both the partner and the room fit. Then the room is
    // cleared, the window is told, and the client leaves the same room itself.
    QCOMPARE(q->RoomName(), closes ? QByteArray() : windowRoom);
    QCOMPARE(q->log, closes ? CallLog{"NotifyClosed"} : CallLog{});
    QCOMPARE(f.socket.Lines(), closes ? QList<QByteArray>{"Luis:PART " + windowRoom} : QList<QByteArray>{});
  }

  void partnerLeavesThePrivateRoom() {
    Fixture f;
    CreateQuery(f.client, "Ana", "/#PRIV_1");
    f.Receive("servidor:RPL_PART /#PRIV_1:Ana");
    FakePrivateWindow* q = f.windows.Query(0);
    QVERIFY(q->RoomName().isEmpty());
    QCOMPARE(q->log, CallLog{"NotifyClosed"});
    QCOMPARE(f.socket.Lines(), QList<QByteArray>{"Luis:PART /#PRIV_1"});
    f.Receive("servidor:RPL_PART /#PRIV_9:Nadie");  // nobody open: nothing
    // The count still includes the PART sent for Ana, so 1 means that the unknown nick caused no
    // further line.
    QCOMPARE(f.socket.Lines().size(), 1);
  }

  void searchButton_data() {
    QTest::addColumn<bool>("exact");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<QByteArray>>("sent");
    // Without ExactSearch the text is wrapped in asterisks, so "ana" is sent as "*ana*" and also
    // finds longer nicks.
    QTest::newRow("wildcards") << false << QByteArray("ana") << QList<QByteArray>{"Luis:NAMES * q *ana*"};
    QTest::newRow("exact") << true << QByteArray("ana") << QList<QByteArray>{"Luis:NAMES * q ana"};
    QTest::newRow("empty") << false << QByteArray() << QList<QByteArray>{};
  }

  void searchButton() {
    QFETCH(bool, exact);
    QFETCH(QByteArray, text);
    QFETCH(QList<QByteArray>, sent);
    Fixture f;
    f.main.checked[Option::ExactSearch] = exact;
    // The result tells whether a request was sent: true for "ana", false for an empty text, which
    // must leave the socket untouched.
    QCOMPARE(SearchUser(f.client, text), !text.isEmpty());
    QCOMPARE(f.socket.Lines(), sent);
  }

  void searchAnswersOpenPrivateWindows() {
    Fixture f;
    // The names come as pairs of nick and type, here Ana and then Bea.
    f.Receive("servidor:RPL_NAMES /Amistad/#Madrid:Ana USUARIOREGISTRADO Bea X");
    QCOMPARE(f.windows.queries.size(), std::size_t(1));  // only the first nick of a line
    QCOMPARE(f.windows.Query(0)->Nick(), QByteArray("Ana"));
    QCOMPARE(f.windows.Query(0)->log, CallLog{"ShowWhereabouts|/Amistad/#Madrid"});
    QVERIFY(f.windows.channels.empty());
    // "ana" finds the window already open for "Ana", so the count stays at one and the new room is
    // added to its log.
    f.Receive("servidor:RPL_NAMES /Amistad/#Sevilla:ana X");
    QCOMPARE(f.windows.queries.size(), std::size_t(1));
    QCOMPARE(f.windows.Query(0)->log.last(), QByteArray("ShowWhereabouts|/Amistad/#Sevilla"));
    f.Receive("servidor:RPL_NAMES /Amistad/#Sevilla:solo");  // names nobody with a type: no window
    QCOMPARE(f.windows.queries.size(), std::size_t(1));
  }
};

QTEST_GUILESS_MAIN(TestRouting)
#include "tst_routing.moc"
