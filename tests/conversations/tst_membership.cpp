// Joins, parts, member lists, nick changes and topics, through fake windows.
#include <QTest>

#include "Conversations.h"
#include "Fakes.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::test;

namespace {

// A client with the real handlers, already logged in as Luis. Lines from "servidor" about Luis are
// therefore about the user, and other nicks are other people.
struct Fixture : TestClient {
  Fixture() : TestClient(ConversationHandlers()) { state.OwnNick = "Luis"; }
  FakeChannelWindow* Madrid() {
    // Looked up in capitals although the tests open the room as /Amistad/#Madrid, so each use also
    // relies on the lookup ignoring letter case. The result is null when the room has no window.
    const qsizetype i = state.Channels.IndexOf("/AMISTAD/#MADRID");
    return i < 0 ? nullptr : static_cast<FakeChannelWindow*>(state.Channels.Object(i));
  }
};

}  // namespace

class TestMembership : public QObject {
  Q_OBJECT
 private slots:
  // The room sent ends at the first space. "Madrid (25)" thus loses its member count, and "Mi
  // zona" cuts the whole room down to "/Mi".
  void joinButtonBuildsTheRoom_data() {
    QTest::addColumn<QByteArray>("category");
    QTest::addColumn<QByteArray>("channel");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("listed channel") << QByteArray("Amistad") << QByteArray("Madrid (25)")
                                    << QByteArray("Luis:JOIN /Amistad/#Madrid");
    QTest::newRow("typed channel") << QByteArray("Amistad") << QByteArray("Cadiz")
                                   << QByteArray("Luis:JOIN /Amistad/#Cadiz");
    QTest::newRow("space in category") << QByteArray("Mi zona") << QByteArray("Madrid (2)")
                                       << QByteArray("Luis:JOIN /Mi");
  }

  void joinButtonBuildsTheRoom() {
    QFETCH(QByteArray, category);
    QFETCH(QByteArray, channel);
    QFETCH(QByteArray, sent);
    Fixture f;
    f.main.categoryText = category;
    f.main.channelText = channel;
    JoinChosenChannel(f.client);
    QCOMPARE(f.socket.Lines(), QList<QByteArray>{sent});
  }

  // These are texts the channel box can show when no channel is chosen. "Desconectado" has no
  // padding or brackets and looks like a channel name, so it must be recognised by its wording.
  void joinButtonWithNoChannelSendsNothing_data() {
    QTest::addColumn<QByteArray>("channel");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("spaces") << QByteArray("   ");
    QTest::newRow("choose a category") << Ui("  (Seleccione una categoría)  ");
    QTest::newRow("choose a channel") << QByteArray("  (Seleccione un canal)  ");
    QTest::newRow("reading categories") << Ui("     ....Leyendo categorías....");
    QTest::newRow("reading channels") << QByteArray("      ....Leyendo canales....");
    QTest::newRow("connecting") << QByteArray("     ...........Conectando...........");
    QTest::newRow("disconnected") << QByteArray("Desconectado");
  }

  void joinButtonWithNoChannelSendsNothing() {
    QFETCH(QByteArray, channel);
    Fixture f;
    // The category is a usable one, so it can only be the channel text that stops the join.
    f.main.categoryText = "Amistad";
    f.main.channelText = channel;
    JoinChosenChannel(f.client);
    QCOMPARE(f.socket.Lines(), QList<QByteArray>{});
  }

  // With a window already open for the room, the button only raises it. The test after a lost
  // connection, further down, covers the case where it must also send JOIN.
  void joinButtonBringsAnOpenChannelForward() {
    Fixture f;
    FindChannel(f.client, "/Amistad/#Madrid", true);
    f.main.categoryText = "Amistad";
    f.main.channelText = "Madrid (25)";
    JoinChosenChannel(f.client);
    QVERIFY(f.socket.Lines().isEmpty());
    QCOMPARE(f.Madrid()->log.last(), QByteArray("BringToFront"));
  }

  // Someone else's join opens the window if there is none, but it neither counts as a joined room
  // nor asks for the member list.
  void othersJoinAndPart() {
    Fixture f;
    f.Receive("servidor:RPL_JOIN /Amistad/#Madrid:Ana USUARIOREGISTRADO");
    QVERIFY(f.Madrid());
    // The third field is 1 for a join and 0 for an entry of a member list; the last is 1 for an
    // ignored nick.
    QCOMPARE(f.Madrid()->log, CallLog{"AddUser|Ana|USUARIOREGISTRADO|1|0"});
    QCOMPARE(f.state.JoinedCount(), 0);
    QVERIFY(f.socket.Lines().isEmpty());
    f.state.IgnoreList.Add("Ana");
    f.Receive("servidor:RPL_PART /Amistad/#Madrid:Ana");
    QCOMPARE(f.Madrid()->log.last(), QByteArray("RemoveUser|Ana"));
    QVERIFY(f.state.IgnoreList.Contains("Ana"));  // still ignored, nothing sent
    QVERIFY(f.socket.Lines().isEmpty());
  }

  void ownJoinCountsAndAsksForNames() {
    Fixture f;
    f.Receive("servidor:RPL_JOIN /Amistad/#Madrid:Luis USUARIONOREGISTRADO");
    QCOMPARE(f.state.JoinedCount(), 1);
    // The request is queued as well as sent, because the lines of the answer are matched to
    // requests by their order.
    QCOMPARE(f.state.NamesRequests.size(), std::size_t(1));
    QCOMPARE(f.socket.Lines(), QList<QByteArray>{"Luis:NAMES /Amistad/#Madrid"});
    // A repeated own join asks again, but the room counts once.
    f.Receive("servidor:RPL_JOIN /Amistad/#Madrid:Luis USUARIONOREGISTRADO");
    QCOMPARE(f.state.JoinedCount(), 1);
    QCOMPARE(f.socket.Lines().size(), 2);
  }

  // Own joins ("+room") and own parts ("-room"; "-room:" names nobody).
  void joinedCountCountsEachRoomOnce_data() {
    // JoinedCount() must follow the set of rooms and not the number of lines, since the limit of
    // three rooms depends on it. Counting lines would give 2 for the first row instead of 1.
    QTest::addColumn<QList<QByteArray>>("events");
    QTest::addColumn<int>("joined");
    using L = QList<QByteArray>;
    QTest::newRow("a repeated join") << L{"+/A/#a", "+/A/#a"} << 1;
    QTest::newRow("a repeated join in other letter case") << L{"+/A/#a", "+/a/#A"} << 1;
    QTest::newRow("a repeated join and another room") << L{"+/A/#a", "+/A/#a", "+/A/#b"} << 2;
    QTest::newRow("three rooms") << L{"+/A/#a", "+/A/#b", "+/A/#c"} << 3;
    QTest::newRow("a part of a room never joined") << L{"+/A/#a", "+/A/#b", "-/A/#z"} << 2;
    // The trailing colon leaves the nick empty, which the client takes as its own part. The room
    // was never joined, so the count must stay at 1.
    QTest::newRow("a part naming nobody, of a room never joined") << L{"+/A/#a", "-/A/#z:"} << 1;
    QTest::newRow("a part twice") << L{"+/A/#a", "+/A/#b", "-/A/#a", "-/A/#a"} << 1;
    QTest::newRow("a part in other letter case") << L{"+/A/#a", "-/a/#A"} << 0;
    QTest::newRow("joined again after a part") << L{"+/A/#a", "-/A/#a", "+/A/#a"} << 1;
    // With three rooms joined, a stray part must not free a place, or the join button would come
    // back too early.
    QTest::newRow("a part of a room never joined, three joined") << L{"+/A/#a", "+/A/#b", "+/A/#c", "-/A/#z"} << 3;
  }

  void joinedCountCountsEachRoomOnce() {
    QFETCH(QList<QByteArray>, events);
    QFETCH(int, joined);
    Fixture f;
    for (const QByteArray& e : events) {
      // Strips the sign. An event such as "-/A/#z:" keeps its colon and is sent without a nick;
      // the others get ":Luis" added.
      const QByteArray room = e.mid(1);
      if (e.startsWith('+'))
        f.Receive("servidor:RPL_JOIN " + room + ":Luis X");
      else
        f.Receive("servidor:RPL_PART " + room + (room.endsWith(':') ? "" : ":Luis"));
    }
    QCOMPARE(f.state.JoinedCount(), joined);
    QCOMPARE(f.main.joinEnabled, joined < 3);
  }

  // The button stays on with two rooms, goes off with the third and comes back when that one is
  // left. The fake window remains in the list after it is destroyed, so its flag can still be
  // read.
  void limitOfThreeChannels() {
    Fixture f;
    f.main.joinEnabled = true;
    for (const char* room : {"/A/#a", "/A/#b"}) f.Receive(QByteArray("servidor:RPL_JOIN ") + room + ":Luis X");
    QVERIFY(f.main.joinEnabled);
    f.Receive("servidor:RPL_JOIN /A/#c:Luis X");
    QVERIFY(!f.main.joinEnabled);
    f.Receive("servidor:RPL_PART /A/#c:Luis");
    QVERIFY(f.main.joinEnabled);
    QCOMPARE(f.state.JoinedCount(), 2);
    QVERIFY(f.windows.Channel(2)->destroyed);
  }

  void ownPartOrEmptyNickClosesTheWindow_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::newRow("own") << QByteArray("servidor:RPL_PART /Amistad/#Madrid:Luis");
    QTest::newRow("empty nick") << QByteArray("servidor:RPL_PART /Amistad/#Madrid:");
    QTest::newRow("no colon") << QByteArray("servidor:RPL_PART /Amistad/#Madrid");
  }

  void ownPartOrEmptyNickClosesTheWindow() {
    QFETCH(QByteArray, line);
    Fixture f;
    f.Receive("servidor:RPL_JOIN /Amistad/#Madrid:Luis X");
    f.Receive(line);
    // Without a colon the whole text is the nick of someone leaving room "".
    const bool ownPart = !line.endsWith("Madrid");
    QCOMPARE(f.state.JoinedCount(), ownPart ? 0 : 1);
    QCOMPARE(f.state.Channels.Count(), ownPart ? 0 : 1);
  }

  // Parts of rooms that were never joined must not take the count below zero, and they must not
  // open a window just to report that somebody left.
  void partsForUnknownRoomsKeepTheCountSane() {
    Fixture f;
    f.Receive("servidor:RPL_PART /Nada/#nada:Luis");
    f.Receive("servidor:RPL_PART /Nada/#otra:");
    QCOMPARE(f.state.JoinedCount(), 0);
    QVERIFY(f.windows.channels.empty());
    f.Receive("servidor:RPL_PART /Nada/#nada:Ana");  // another user's part, no window
    QVERIFY(f.windows.channels.empty());
  }

  // The list is split at single spaces and read in pairs of nick and type; a pair with an empty
  // nick is skipped. "Ana X  Bea Y" gives Ana and X, then an empty nick with Bea, then Y without a
  // type, so Bea is lost and Y is listed as a nick.
  void memberListAskedFor_data() {
    QTest::addColumn<QByteArray>("list");
    QTest::addColumn<QList<QByteArray>>("calls");
    QTest::newRow("two") << QByteArray("Ana OPERADORA Bea USUARIONOREGISTRADO")
                         << QList<QByteArray>{"AddUser|Ana|OPERADORA|0|0", "AddUser|Bea|USUARIONOREGISTRADO|0|0"};
    QTest::newRow("odd word count") << QByteArray("Ana OPERADORA Bea")
                                    << QList<QByteArray>{"AddUser|Ana|OPERADORA|0|0", "AddUser|Bea||0|0"};
    QTest::newRow("ignored member") << QByteArray("Carlos USUARIOREGISTRADO")
                                    << QList<QByteArray>{"AddUser|Carlos|USUARIOREGISTRADO|0|1"};
    QTest::newRow("doubled space") << QByteArray("Ana X  Bea Y")
                                   << QList<QByteArray>{"AddUser|Ana|X|0|0", "AddUser|Y||0|0"};
    QTest::newRow("empty") << QByteArray() << QList<QByteArray>{};
    QTest::newRow("one nick") << QByteArray("Ana") << QList<QByteArray>{"AddUser|Ana||0|0"};
    QTest::newRow("trailing space") << QByteArray("Ana X ") << QList<QByteArray>{"AddUser|Ana|X|0|0"};
    // The leading space must go before the split. Otherwise the pairs would be an empty nick with
    // Ana, then X alone, and X would be listed as a member.
    QTest::newRow("leading space, trimmed") << QByteArray(" Ana X") << QList<QByteArray>{"AddUser|Ana|X|0|0"};
  }

  void memberListAskedFor() {
    QFETCH(QByteArray, list);
    QFETCH(QList<QByteArray>, calls);
    Fixture f;
    f.state.IgnoreList.Add("carlos");
    // Queues by hand what an own join would queue, without the AddUser entry that the join would
    // leave in the log. With an empty queue the line below would be read as a search answer.
    f.state.NamesRequests.push_back({false, "/Amistad/#Madrid"});
    f.Receive("servidor:RPL_NAMES /Amistad/#Madrid:" + list);
    // No join was received here, so it is the member list itself that opened the window.
    QVERIFY(f.Madrid());
    QCOMPARE(f.Madrid()->log, calls);
    f.Receive("servidor:RPL_NAMESEND");
    QVERIFY(f.state.NamesRequests.empty());
  }

  // Each RPL_NAMES line is read as the answer to the oldest request not yet
  // closed by an RPL_NAMESEND. An event "search x" is the user searching
  // for x; any other event is a line from the server.
  void namesLinesAnswerTheirRequest_data() {
    QTest::addColumn<QList<QByteArray>>("events");
    // Per window: "room:", the members listed and "." where it was told its
    // member list had ended.
    QTest::addColumn<QList<QByteArray>>("channels");
    QTest::addColumn<QList<QByteArray>>("queries");   // the private windows opened by search answers
    using L = QList<QByteArray>;
    // The search was sent first, so the first lines belong to it and open private windows,
    // although the join reply has already arrived. Only after the first end line does the list of
    // /A/#a begin.
    QTest::newRow("join, then a search sent before the member list")
        << L{"search ana",
             "servidor:RPL_JOIN /A/#a:Luis X",
             "servidor:RPL_NAMES /B/#x:Ana X",
             "servidor:RPL_NAMES /B/#y:Anabel X",
             "servidor:RPL_NAMESEND",
             "servidor:RPL_NAMES /A/#a:Luis X Bea X Carla X",
             "servidor:RPL_NAMESEND /A/#a"}
        << L{"/A/#a: Luis Bea Carla ."} << L{"Ana", "Anabel"};
    QTest::newRow("two quick joins") << L{"servidor:RPL_JOIN /A/#a:Luis X",          "servidor:RPL_JOIN /A/#b:Luis X",
                                          "servidor:RPL_NAMES /A/#a:Luis X Bea X",   "servidor:RPL_NAMESEND /A/#a",
                                          "servidor:RPL_NAMES /A/#b:Luis X Carla X", "servidor:RPL_NAMESEND /A/#b"}
                                     << L{"/A/#a: Luis Bea .", "/A/#b: Luis Carla ."} << L{};
    // Both answers name /A/#a, so the room cannot tell them apart; the order of the requests does.
    // Bea becomes a member and Ana a private window.
    QTest::newRow("a search while a member list is awaited")
        << L{"servidor:RPL_JOIN /A/#a:Luis X", "search ana",
             "servidor:RPL_NAMES /A/#a:Bea X", "servidor:RPL_NAMESEND /A/#a",
             "servidor:RPL_NAMES /A/#a:Ana X", "servidor:RPL_NAMESEND"}
        << L{"/A/#a: Bea ."} << L{"Ana"};
    QTest::newRow("two searches") << L{"search ana",
                                       "search bea",
                                       "servidor:RPL_NAMES /A/#a:Ana X",
                                       "servidor:RPL_NAMESEND",
                                       "servidor:RPL_NAMES /A/#b:Bea X",
                                       "servidor:RPL_NAMESEND"}
                                  << L{} << L{"Ana", "Bea"};
    // The line is taken as the answer for /A/#a, but it names /A/#z. Its nicks are dropped: they
    // become neither members of the wrong room nor private windows.
    QTest::newRow("a member list names another room")
        << L{"servidor:RPL_JOIN /A/#a:Luis X", "servidor:RPL_NAMES /A/#z:Bea X Carla X", "servidor:RPL_NAMESEND /A/#a"}
        << L{"/A/#a: ."} << L{};
    QTest::newRow("the room in other letter case")
        << L{"servidor:RPL_JOIN /A/#a:Luis X", "servidor:RPL_NAMES /a/#A:Bea X", "servidor:RPL_NAMESEND"}
        << L{"/A/#a: Bea ."} << L{};
    QTest::newRow("a line nobody asked for is a search answer")
        << L{"servidor:RPL_NAMES /A/#a:Ana X"} << L{} << L{"Ana"};
    // The early end line finds an empty queue. If it were remembered, it would close the request
    // of the join that follows and turn Bea into a search answer.
    QTest::newRow("an end nobody asked for closes nothing")
        << L{"servidor:RPL_NAMESEND", "servidor:RPL_JOIN /A/#a:Luis X", "servidor:RPL_NAMES /A/#a:Bea X"}
        << L{"/A/#a: Bea"} << L{};
    QTest::newRow("after the list, lines are search answers again")
        << L{"servidor:RPL_JOIN /A/#a:Luis X", "servidor:RPL_NAMESEND", "servidor:RPL_NAMES /A/#a:Bea X"}
        << L{"/A/#a: ."} << L{"Bea"};
  }

  void namesLinesAnswerTheirRequest() {
    QFETCH(QList<QByteArray>, events);
    QFETCH(QList<QByteArray>, channels);
    QFETCH(QList<QByteArray>, queries);
    Fixture f;
    for (const QByteArray& e : events) {
      // Seven characters are cut off, the word and its space. SearchUser queues a request as a
      // join does, so the order of events here is the order of the queue.
      if (e.startsWith("search "))
        SearchUser(f.client, e.mid(7));
      else
        f.Receive(e);
    }
    QList<QByteArray> listed;
    for (const auto& w : f.windows.channels) {
      QByteArray members = w->ChannelName() + ":";
      for (const QByteArray& call : w->log) {
        // Counts the entries that came from a member list. Luis's own join is logged with a 1 in
        // the third field and is left out, so a room whose list brought nobody shows just its name
        // and the dot.
        if (call.startsWith("AddUser|") && call.endsWith("|0|0")) members += " " + call.split('|')[1];
        if (call == "MembersListed") members += " .";
      }
      listed.append(members);
    }
    QCOMPARE(listed, channels);
    QList<QByteArray> opened;
    for (const auto& q : f.windows.queries) opened.append(q->Nick());
    QCOMPARE(opened, queries);
  }

  // One nick line must reach both channels, the private window, the ignore list and the key under
  // which that window is found. If the key stayed behind, Ana's next message as Anita would miss
  // the open window.
  void ownNickChangeAndOthers() {
    Fixture f;
    FindChannel(f.client, "/A/#a", true);
    FindChannel(f.client, "/A/#b", true);
    CreateQuery(f.client, "Ana", "/#PRIV_1");
    f.state.IgnoreList.Add("Ana");
    f.Receive("Ana:RPL_NICK Anita");
    QCOMPARE(f.windows.Channel(0)->log, CallLog{"RenameUser|Ana|Anita"});
    QCOMPARE(f.windows.Channel(1)->log, CallLog{"RenameUser|Ana|Anita"});
    QCOMPARE(f.windows.Query(0)->log, CallLog{"RenamePartner|Anita"});
    QVERIFY(f.state.IgnoreList.Contains("Anita") && !f.state.IgnoreList.Contains("Ana"));
    // The false argument means that no window is made when none is found, so the next line can
    // expect null.
    QCOMPARE(FindQuery(f.client, "anita", {}, false), f.windows.Query(0));
    QCOMPARE(FindQuery(f.client, "Ana", {}, false), nullptr);

    // The user's own change goes to the channels as well, and it also updates the stored nick and
    // the field of the main window.
    f.Receive("Luis:RPL_NICK Luisito");
    QCOMPARE(f.state.OwnNick, QByteArray("Luisito"));
    QCOMPARE(f.main.nick, QByteArray("Luisito"));
    QCOMPARE(f.windows.Channel(0)->log.last(), QByteArray("RenameUser|Luis|Luisito"));
  }

  void nickChangeOntoAnOpenPrivateWindow() {
    // Ana becomes "Bea" while a window with the earlier Bea is open: the
    // renamed window takes the key, both stay open, closing either closes
    // only that one.
    Fixture f;
    PrivateWindowPort* ana = CreateQuery(f.client, "Ana", QByteArray());
    PrivateWindowPort* bea = CreateQuery(f.client, "Bea", QByteArray());
    f.Receive("Ana:RPL_NICK Bea");
    QCOMPARE(FindQuery(f.client, "Bea", {}, false), ana);
    // The key "Bea" now belongs to Ana's window. Removing it by name alone would leave that window
    // open but impossible to find, which the lookup after the close would show.
    f.windows.Query(1)->UserCloses();  // the earlier Bea's window
    QVERIFY(f.windows.Query(1)->destroyed);
    QVERIFY(!f.windows.Query(0)->destroyed);
    QCOMPARE(FindQuery(f.client, "Bea", {}, false), ana);
    f.windows.Query(0)->UserCloses();
    QVERIFY(f.windows.Query(0)->destroyed);
    QCOMPARE(f.state.Queries.Count(), 0);
    // The second window is reached through its index in the fake, so the pointer itself is not
    // needed.
    Q_UNUSED(bea);
  }

  // A rename is passed to the channels without checking that they list the nick, so even the
  // unknown "Nadie" is reported to the window.
  void nickChangeToEmptyOrFromNobody() {
    Fixture f;
    FindChannel(f.client, "/A/#a", true);
    f.Receive("Nadie:RPL_NICK Otro");
    QCOMPARE(f.windows.Channel(0)->log, CallLog{"RenameUser|Nadie|Otro"});
    f.Receive("Luis:RPL_NICK");  // an empty new nick is taken as the server gives it
    QCOMPARE(f.state.OwnNick, QByteArray());
  }

  void topics() {
    Fixture f;
    f.Receive("servidor:RPL_TOPIC /Amistad/#Madrid:Hola a todos");
    QVERIFY(f.windows.channels.empty());  // a topic for a room without a window is dropped
    FindChannel(f.client, "/Amistad/#Madrid", true);
    f.Receive("servidor:RPL_TOPIC /amistad/#madrid:Hola: a todos");
    QCOMPARE(f.Madrid()->log, CallLog{"SetTopic|Hola: a todos"});
  }

  // The lost connection makes the difference here: the window is still there, but the room must be
  // joined again, so the button sends JOIN and raises the window.
  void reconnectionJoinsAgainInTheSameWindow() {
    // A window of the room is open from before a lost connection: "&Entrar"
    // joins the room again, and the reply binds to that window.
    Fixture f;
    f.Receive("servidor:RPL_JOIN /Amistad/#Madrid:Luis X");
    HandleConnectionLost(f.client);
    f.state.LoggedIn = true;  // logged in again
    f.main.categoryText = "Amistad";
    f.main.channelText = "Madrid";
    // Drops the NAMES line of the first join, so that the comparison sees the JOIN alone.
    f.socket.Clear();
    JoinChosenChannel(f.client);
    QCOMPARE(f.socket.Lines(), QList<QByteArray>{"Luis:JOIN /Amistad/#Madrid"});
    QCOMPARE(f.Madrid()->log.last(), QByteArray("BringToFront"));
    f.Receive("servidor:RPL_JOIN /Amistad/#Madrid:Luis X");
    // A second window would mean that the reply had not found the old one, and a count of 2 would
    // mean that the join from before the loss was still counted.
    QCOMPARE(f.windows.channels.size(), std::size_t(1));
    QCOMPARE(f.state.JoinedCount(), 1);
  }
};

// The windows are fakes, so a core application without a display is enough to run these tests.
QTEST_GUILESS_MAIN(TestMembership)
#include "tst_membership.moc"
