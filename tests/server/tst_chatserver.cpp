// The chat server of the stand-in service, driven over real loopback
// sockets by test clients that speak the client side of the frames.
#include <QRandomGenerator>
#include <QtTest>

#include "Codec.h"
#include "ServerFixture.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::test;

namespace {

const QByteArray kCharla = "/Amistad/#Charla";
// Accented names go through Ui here and in the expected lines alike, so both sides of a comparison
// hold the same bytes.
const QByteArray kCafe = Ui("/Amistad/#Café");
const QByteArray kMadrid = "/Ciudades/#Madrid";

// "servidor:RPL_JOIN /#PRIV_3:Zoe USUARIONOREGISTRADO" -> "/#PRIV_3"
QByteArray RoomOf(const QByteArray& line) {
  const qsizetype space = line.indexOf(' ');
  // The search starts at the blank so that it skips the colon after "servidor". In the example the
  // blank is at 17 and the colon at 26, which leaves 26 - 17 - 1 = 8 bytes, "/#PRIV_3".
  const qsizetype colon = line.indexOf(':', space);
  return line.mid(space + 1, colon - space - 1);
}

bool AnyStartsWith(const QList<QByteArray>& lines, const QByteArray& prefix) {
  for (const QByteArray& l : lines) {
    if (l.startsWith(prefix)) return true;
  }
  return false;
}

// Counts whole lines that are equal, not prefixes, so it can show that an announcement came
// exactly once.
qsizetype CountOf(const QList<QByteArray>& lines, const QByteArray& line) { return lines.count(line); }

}  // namespace

// Each test gets a fresh quiet service and drives it with clients from the fixture. Next and
// WaitFor follow an expected reply, while a comparison of Sync with an empty list shows that a
// client was told nothing. The world being quiet matters: with simulated people at work, the exact
// lines and user counts compared here would not hold.
class TestChatServer : public QObject {
  Q_OBJECT
 private slots:
  // Runs before each test and each data row. Start stops the previous service first, so a test
  // that needs other limits can simply call Start again with its own options. Clients made before
  // that are gone.
  void init() { QVERIFY(f.Start(f.Options())); }
  void cleanup() { f.Stop(); }

  void login_data();
  void login();
  void wrongOrMissingTokenCloses_data();
  void wrongOrMissingTokenCloses();
  void nickHeldByAnotherClient();
  void lists();
  void join_data();
  void join();
  void joinIsAnnouncedToMembersAndTopicToJoiner();
  void channelsPerUserAreLimited();
  void namesAreSplitOverLines();
  void part();
  void quitOrDropPartsEverywhere_data();
  void quitOrDropPartsEverywhere();
  void messagesReachMembersWithEcho();
  void messageErrors_data();
  void messageErrors();
  void privateRoomsBothWays();
  void search_data();
  void search();
  void ignore();
  void nickChangeIsSeenByOthers();
  void nickChangeErrors_data();
  void nickChangeErrors();
  void framesSplitAnywhere_data();
  void framesSplitAnywhere();
  void silentClientsAreDropped();
  void oversizedClientIsDropped();
  void clientThatDoesNotReadIsDropped();
  void randomBytesHurtNobodyElse();
  void fiveHundredClients();
  void logNamesConnectionsButNoSecrets();

 private:
  ServerFixture f;
};

void TestChatServer::login_data() {
  QTest::addColumn<QByteArray>("nickField");
  QTest::addColumn<QByteArray>("reply");
  // An empty type also tells login() to expect a refusal.
  QTest::addColumn<QByteArray>("type");  // user type shown on a join; empty when refused

  QTest::newRow("unregistered") << QByteArray("Zoe") << QByteArray("servidor:RPL_NICK Zoe")
                                << QByteArray("USUARIONOREGISTRADO");
  // A pass phrase for a nick without an account is not an error. It is left out of the reply, and
  // the user stays unregistered.
  QTest::newRow("unregistered with a pass phrase")
      << QByteArray("Zoe:loquesea") << QByteArray("servidor:RPL_NICK Zoe") << QByteArray("USUARIONOREGISTRADO");
  QTest::newRow("registered") << QByteArray("Tertuliano:cafeconleche") << QByteArray("servidor:RPL_NICK Tertuliano")
                              << QByteArray("USUARIOREGISTRADO");
  QTest::newRow("registered, other letter case")
      << QByteArray("tertuliano:cafeconleche") << QByteArray("servidor:RPL_NICK tertuliano")
      << QByteArray("USUARIOREGISTRADO");
  QTest::newRow("registered, spaces around the colon")
      << QByteArray("Gaviota : marazul") << QByteArray("servidor:RPL_NICK Gaviota") << QByteArray("USUARIAREGISTRADA");
  QTest::newRow("registered accented nick")
      << Ui("Peñalara:sierra") << Ui("servidor:RPL_NICK Peñalara") << QByteArray("OPERADOR");
  // Letter case is ignored for accented letters too, and the reply keeps the capitals the client
  // sent.
  QTest::newRow("registered accented nick, upper case")
      << Ui("PEÑALARA:sierra") << Ui("servidor:RPL_NICK PEÑALARA") << QByteArray("OPERADOR");
  QTest::newRow("registered without pass phrase")
      << QByteArray("Tertuliano") << QByteArray("servidor:ERR_PASSWDMISMATCH Tertuliano") << QByteArray();
  QTest::newRow("registered, wrong pass phrase")
      << QByteArray("Tertuliano:cafe") << QByteArray("servidor:ERR_PASSWDMISMATCH Tertuliano") << QByteArray();
  // The pass phrase is a valid one, but of Gaviota's account. It has to match the nick asked for,
  // not just any account.
  QTest::newRow("registered, pass phrase of another nick")
      << QByteArray("Tertuliano:marazul") << QByteArray("servidor:ERR_PASSWDMISMATCH Tertuliano") << QByteArray();
  QTest::newRow("registered, pass phrase in other case")
      << QByteArray("Gaviota:MARAZUL") << QByteArray("servidor:ERR_PASSWDMISMATCH Gaviota") << QByteArray();
  QTest::newRow("held by a simulated person")
      << QByteArray("Lola") << QByteArray("servidor:ERR_NICKNAMEINUSE Lola") << QByteArray();
  QTest::newRow("held, accented, other case") << Ui("íÑIGO") << Ui("servidor:ERR_NICKNAMEINUSE íÑIGO") << QByteArray();
  QTest::newRow("the server's own name") << QByteArray("Servidor")
                                         << QByteArray("servidor:ERR_ERRONEUSNICKNAME Servidor") << QByteArray();
  QTest::newRow("space inside") << QByteArray("Zoe Mar") << QByteArray("servidor:ERR_ERRONEUSNICKNAME Zoe Mar")
                                << QByteArray();
  QTest::newRow("room syntax") << QByteArray("/#Zoe") << QByteArray("servidor:ERR_ERRONEUSNICKNAME /#Zoe")
                               << QByteArray();
  QTest::newRow("too long") << QByteArray(21, 'x') << "servidor:ERR_ERRONEUSNICKNAME " + QByteArray(21, 'x')
                            << QByteArray();
  QTest::newRow("empty") << QByteArray() << QByteArray("servidor:ERR_ERRONEUSNICKNAME ") << QByteArray();
}

void TestChatServer::login() {
  QFETCH(QByteArray, nickField);
  QFETCH(QByteArray, reply);
  QFETCH(QByteArray, type);
  ChatTestClient* c = f.Connected();
  QCOMPARE(c->LogIn(kTestToken, nickField), reply);
  // After a refusal the second try gets the free nick Yago, and the type expected in the join line
  // below changes to that of an unregistered user.
  if (type.isEmpty()) {
    // A refused nick leaves the connection open for another try.
    QCOMPARE(c->SendNick("Yago"), QByteArray("servidor:RPL_NICK Yago"));
    type = "USUARIONOREGISTRADO";
  }
  c->Say(":JOIN " + kCharla);
  // The user type is not part of the login reply, so a join is used to make it visible.
  QCOMPARE(c->Next(), "servidor:RPL_JOIN " + kCharla + ":" + c->nick + " " + type);
}

void TestChatServer::wrongOrMissingTokenCloses_data() {
  QTest::addColumn<QByteArray>("firstLine");
  QTest::newRow("wrong token") << QByteArray(":PASS WRONGWRONGWRONGWRONGWRONG");
  QTest::newRow("token in lower case") << ":PASS " + kTestToken.toLower();
  // The extra X in front makes the token wrong. It must be compared whole, not searched for in the
  // parameter.
  QTest::newRow("token with a sender") << "Zoe:PASS X" + kTestToken;
  QTest::newRow("nick before the token") << QByteArray(":NICK Zoe");
  QTest::newRow("no command at all") << QByteArray("hola");
}

void TestChatServer::wrongOrMissingTokenCloses() {
  QFETCH(QByteArray, firstLine);
  ChatTestClient* c = f.Connected();
  c->SendLine(firstLine);
  // Sent right behind the bad first line, so it may already be waiting at the server when that
  // line is judged. It must not be answered, which the empty list of received lines shows.
  c->SendLine(":NICK Zoe");
  QVERIFY(c->WaitDisconnected());
  QCOMPARE(c->received, QList<QByteArray>());
}

void TestChatServer::nickHeldByAnotherClient() {
  ChatTestClient* a = f.LoggedIn("Zoe");
  ChatTestClient* b = f.Connected();
  QCOMPARE(b->LogIn(kTestToken, "zoe"), QByteArray("servidor:ERR_NICKNAMEINUSE zoe"));
  a->Say(":QUIT");
  // The server has to have seen the first client leave before the nick is asked for again, or the
  // second request could still be refused.
  QVERIFY(a->WaitDisconnected());
  QCOMPARE(b->SendNick("zoe"), QByteArray("servidor:RPL_NICK zoe"));
}

void TestChatServer::lists() {
  // The expected lists are taken from the demo world, so channels can be added there without
  // touching this test. It does need the category Música and its channel Jazz.
  const server::WorldSpec world = server::DemoWorld();
  ChatTestClient* c = f.LoggedIn("Zoe");
  c->Say(":LIST");
  QList<QByteArray> expected;
  for (const QByteArray& category : world.categories) expected.append("servidor:RPL_LISTCATEGORY /" + category);
  expected.append("servidor:RPL_LISTEND");
  QCOMPARE(c->ReadUntil("servidor:RPL_LISTEND"), expected);
  QVERIFY(expected.contains(Ui("servidor:RPL_LISTCATEGORY /Música")));

  // One RPL_LIST per channel of the category, with its user count.
  auto channelLines = [&] {
    c->Say(Ui(":LIST /Música"));
    return c->ReadUntil("servidor:RPL_LISTEND");
  };
  QList<QByteArray> lines = channelLines();
  QCOMPARE(lines.takeLast(), QByteArray("servidor:RPL_LISTEND"));
  QList<QByteArray> rooms;
  qsizetype jazz = -1;
  for (const QByteArray& l : lines) {
    QVERIFY2(l.startsWith("servidor:RPL_LIST /"), l);
    // The prefix "servidor:RPL_LIST " is 18 bytes long. What remains is the room and its user
    // count, separated by the only blank.
    const QList<QByteArray> parts = l.mid(18).split(' ');
    QCOMPARE(parts.size(), 2);
    rooms.append(parts[0]);
    bool ok = false;
    const int count = parts[1].toInt(&ok);
    QVERIFY(ok && count >= 0);
    // The count before anyone joins is kept, so that the check below can ask for exactly one more
    // once Yago is in.
    if (parts[0] == Ui("/Música/#Jazz")) jazz = count;
  }
  QList<QByteArray> expectedRooms;
  for (const server::ChannelSpec& ch : world.channels) {
    if (ch.category == Ui("Música")) expectedRooms.append(ch.Room());
  }
  QCOMPARE(rooms, expectedRooms);

  f.InRoom("Yago", Ui("/Música/#Jazz"));
  QVERIFY(channelLines().contains("servidor:RPL_LIST " + Ui("/Música/#Jazz ") + QByteArray::number(jazz + 1)));

  // Category names are matched without regard to letter case; an unknown
  // one has no channels.
  c->Say(Ui(":LIST /MÚSICA"));
  // One line for each channel, plus the closing RPL_LISTEND.
  QCOMPARE(c->ReadUntil("servidor:RPL_LISTEND").size(), expectedRooms.size() + 1);
  c->Say(":LIST /Nada");
  QCOMPARE(c->Next(), QByteArray("servidor:RPL_LISTEND"));
}

void TestChatServer::join_data() {
  QTest::addColumn<QByteArray>("params");
  QTest::addColumn<QByteArray>("reply");
  const QByteArray joined = ":Zoe USUARIONOREGISTRADO";
  QTest::newRow("open channel") << kCharla << "servidor:RPL_JOIN " + kCharla + joined;
  QTest::newRow("other letter case") << QByteArray("/amistad/#CHARLA") << "servidor:RPL_JOIN " + kCharla + joined;
  QTest::newRow("accented names") << Ui("/música/#CLÁSICA") << Ui("servidor:RPL_JOIN /Música/#Clásica") + joined;
  QTest::newRow("no such channel") << QByteArray("/Amistad/#Nada")
                                   << QByteArray("servidor:ERR_NOSUCHCHANNEL /Amistad/#Nada");
  QTest::newRow("no such category") << QByteArray("/Nada/#Charla")
                                    << QByteArray("servidor:ERR_NOSUCHCHANNEL /Nada/#Charla");
  // A private room's name gets the same refusal as a channel that does not exist, so JOIN does not
  // tell whether such a room is open.
  QTest::newRow("a private room") << QByteArray("/#PRIV_1") << QByteArray("servidor:ERR_NOSUCHCHANNEL /#PRIV_1");
  QTest::newRow("nothing") << QByteArray() << QByteArray("servidor:ERR_NOSUCHCHANNEL ");
  const QByteArray keyed = "/Amistad/#Reservado";
  QTest::newRow("keyed, no key") << keyed << "servidor:ERR_BADCHANNELKEY " + keyed;
  QTest::newRow("keyed, wrong key") << keyed + " c olivo"
                                    << "servidor:ERR_BADCHANNELKEY " + keyed;
  // The word c with nothing behind it counts as a wrong key, not as a request without conditions.
  QTest::newRow("keyed, empty key") << keyed + " c "
                                    << "servidor:ERR_BADCHANNELKEY " + keyed;
  QTest::newRow("keyed, key in upper case") << keyed + " c JAZMIN"
                                            << "servidor:ERR_BADCHANNELKEY " + keyed;
  QTest::newRow("keyed, right key") << keyed + " c jazmin"
                                    << "servidor:RPL_JOIN " + keyed + joined;
  QTest::newRow("full") << QByteArray("/Deportes/#Palco") << QByteArray("servidor:ERR_CHANNELISFULL /Deportes/#Palco");
}

void TestChatServer::join() {
  QFETCH(QByteArray, params);
  QFETCH(QByteArray, reply);
  ChatTestClient* c = f.LoggedIn("Zoe");
  c->Say(":JOIN " + params);
  QCOMPARE(c->Next(), reply);
  if (reply.startsWith("servidor:RPL_JOIN ")) {
    // The topic, if the channel has one, must be read first, or Next would return it in place of
    // the refusal.
    c->Sync();
    c->Say(":JOIN " + params);
    // RoomOf takes the name from the join reply, because the refusal uses the channel's own
    // spelling even when the client typed another letter case or added a key.
    QCOMPARE(c->Next(), "servidor:ERR_YOURONCHANNEL " + RoomOf(reply));
  }
}

void TestChatServer::joinIsAnnouncedToMembersAndTopicToJoiner() {
  QByteArray topic;
  for (const server::ChannelSpec& ch : server::DemoWorld().channels) {
    if (ch.Room() == kCharla) topic = ch.topic;
  }
  // Without a topic the second line expected below would not be sent, and the test would fail for
  // a reason that has nothing to do with joining.
  QVERIFY(!topic.isEmpty());
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  ChatTestClient* b = f.LoggedIn("Yago");
  ChatTestClient* outside = f.InRoom("Quino", kCafe);
  b->Say(":JOIN " + kCharla);
  const QByteArray join = "servidor:RPL_JOIN " + kCharla + ":Yago USUARIONOREGISTRADO";
  // The joiner gets its own join first and then the topic. The member already there gets the join
  // alone.
  QCOMPARE(b->Sync(), QList<QByteArray>({join, "servidor:RPL_TOPIC " + kCharla + ":" + topic}));
  QCOMPARE(a->Sync(), QList<QByteArray>({join}));
  QCOMPARE(outside->Sync(), QList<QByteArray>());
}

void TestChatServer::channelsPerUserAreLimited() {
  ChatTestClient* c = f.LoggedIn("Zoe");
  QList<QByteArray> open;
  for (const server::ChannelSpec& ch : server::DemoWorld().channels) {
    // Channels with a key or without a free place would refuse the join for another reason and
    // hide the limit.
    if (ch.key.isEmpty() && ch.residents.size() < ch.capacity) open.append(ch.Room());
  }
  QVERIFY(open.size() > 11);
  // Ten joins, open[0] to open[9], are granted. The eleventh channel, open[10], is then refused,
  // and is granted once open[0] has been left.
  for (int i = 0; i < 10; ++i) {
    c->Say(":JOIN " + open[i]);
    QVERIFY(c->WaitFor("servidor:RPL_JOIN " + open[i] + ":Zoe ").size() > 0);
  }
  c->Sync();
  c->Say(":JOIN " + open[10]);
  QCOMPARE(c->Next(), "servidor:ERR_TOOMANYCHANNELS " + open[10]);
  c->Say(":PART " + open[0]);
  // Reads the confirmation of the part, so that the next line is the answer to the join.
  c->Sync();
  c->Say(":JOIN " + open[10]);
  QVERIFY(c->Next().startsWith("servidor:RPL_JOIN " + open[10]));
}

void TestChatServer::namesAreSplitOverLines() {
  ChatTestClient* c = f.InRoom("Zoe", kMadrid);
  c->Say(":LIST /Ciudades");
  int listed = -1;
  for (const QByteArray& l : c->ReadUntil("servidor:RPL_LISTEND")) {
    // Skips the 18 bytes of "servidor:RPL_LIST ", the room and one blank, 19 bytes besides the
    // room's name. The count includes Zoe, who has already joined.
    if (l.startsWith("servidor:RPL_LIST " + kMadrid + " ")) listed = l.mid(19 + kMadrid.size()).toInt();
  }
  // The channel has to be big enough for its member list to need several lines. With few members
  // the checks below would not exercise the split.
  QVERIFY(listed > 40);

  c->Say(":NAMES " + kMadrid);
  QList<QByteArray> lines = c->ReadUntil("servidor:RPL_NAMESEND");
  QCOMPARE(lines.takeLast(), "servidor:RPL_NAMESEND " + kMadrid);
  QVERIFY2(lines.size() > 2, QByteArray::number(lines.size()));
  const QByteArray head = "servidor:RPL_NAMES " + kMadrid + ":";
  QMap<QByteArray, QByteArray> types;
  for (const QByteArray& l : lines) {
    QVERIFY2(l.startsWith(head), l);
    // The nicks and types of one line take at most 400 bytes after the head.
    QVERIFY2(l.size() <= head.size() + 400, l);
    const QList<QByteArray> words = l.mid(head.size()).split(' ');
    // An even number of words means that the split fell between members and did not part a nick
    // from its type.
    QCOMPARE(words.size() % 2, 0);
    for (qsizetype i = 0; i < words.size(); i += 2) {
      // A nick on two lines would point to a member repeated at the split. The total compared
      // below shows that none was lost there either.
      QVERIFY2(!types.contains(words[i]), words[i]);
      types.insert(words[i], words[i + 1]);
    }
  }
  QCOMPARE(types.size(), listed);
  QCOMPARE(types.value("Zoe"), QByteArray("USUARIONOREGISTRADO"));
  QCOMPARE(types.value("Atenea"), QByteArray("ADMINISTRADOR"));
  QCOMPARE(types.value(Ui("Ramón")), QByteArray("OPERADOR"));

  // Rooms that do not exist, or private rooms of others, list nobody.
  c->Say(":NAMES /Ciudades/#Nada");
  QCOMPARE(c->Next(), QByteArray("servidor:RPL_NAMESEND /Ciudades/#Nada"));
  ChatTestClient* a = f.LoggedIn("Yago");
  ChatTestClient* b = f.LoggedIn("Quino");
  a->Say(":PRIVMSG Quino hola");
  const QByteArray room = RoomOf(b->WaitFor("servidor:RPL_JOIN /#PRIV_"));
  c->Say(":NAMES " + room);
  // The reply has the same form as for a room that does not exist, so an outsider cannot tell the
  // two apart.
  QCOMPARE(c->Next(), "servidor:RPL_NAMESEND " + room);
}

void TestChatServer::part() {
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  ChatTestClient* b = f.InRoom("Yago", kCharla);
  // Takes Yago's join off the queue, so that the next line Zoe reads is the part.
  a->Sync();
  b->Say(":PART " + kCharla);
  const QByteArray parted = "servidor:RPL_PART " + kCharla + ":Yago";
  QCOMPARE(b->Next(), parted);
  QCOMPARE(a->Next(), parted);
  // Parting again is confirmed to the leaver alone, so that a client can
  // close a window for a room it is no longer in.
  b->Say(":PART " + kCharla);
  QCOMPARE(b->Next(), parted);
  QCOMPARE(a->Sync(), QList<QByteArray>());
  b->Say(":PRIVMSG " + kCharla + " hola");
  // The channel exists but Yago has left it, hence this reply and not ERR_NOSUCHCHANNEL.
  QCOMPARE(b->Next(), "servidor:ERR_CANNOTSENDTOCHAN " + kCharla);
  b->Say(":PART /Nada/#Nada");
  QCOMPARE(b->Next(), QByteArray("servidor:RPL_PART /Nada/#Nada:Yago"));
}

void TestChatServer::quitOrDropPartsEverywhere_data() {
  QTest::addColumn<bool>("quit");
  QTest::newRow("quit") << true;
  QTest::newRow("connection dropped") << false;
}

void TestChatServer::quitOrDropPartsEverywhere() {
  QFETCH(bool, quit);
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  a->Say(":JOIN " + kCafe);
  ChatTestClient* b = f.InRoom("Yago", kCharla);
  b->Say(":JOIN " + kCafe);
  b->Sync();
  a->Say(":PRIVMSG Yago hola");
  const QByteArray room = RoomOf(a->WaitFor("servidor:RPL_JOIN /#PRIV_"));
  // Yago must be in the private room before leaving, since its part is one of the three expected.
  b->WaitFor("Zoe:PRIVMSG " + room);
  a->Sync();
  if (quit) {
    b->Say(":QUIT");
    QVERIFY(b->WaitDisconnected());
  } else {
    // Ends the connection without a QUIT line. The others must see the same parts in both cases.
    b->Abort();
  }
  QList<QByteArray> parts;
  for (int i = 0; i < 3; ++i) parts.append(a->Next());
  // The test does not fix the order in which the rooms are left, so both lists are sorted before
  // they are compared.
  std::sort(parts.begin(), parts.end());
  QList<QByteArray> expected{"servidor:RPL_PART " + kCharla + ":Yago", "servidor:RPL_PART " + kCafe + ":Yago",
                             "servidor:RPL_PART " + room + ":Yago"};
  std::sort(expected.begin(), expected.end());
  QCOMPARE(parts, expected);
  QVERIFY(f.LoggedIn("Yago")->nick == "Yago");
}

void TestChatServer::messagesReachMembersWithEcho() {
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  ChatTestClient* b = f.InRoom("Yago", kCharla);
  ChatTestClient* outside = f.InRoom("Quino", kCafe);
  a->Sync();
  // The text has a colon and blanks of its own. Everything after the room's name is text, and only
  // the blank between the two becomes a colon in the line sent on.
  a->Say(":PRIVMSG " + kCharla + Ui(" hola: ¿qué tal?"));
  const QByteArray line = "Zoe:PRIVMSG " + kCharla + Ui(":hola: ¿qué tal?");
  QCOMPARE(a->Next(), line);
  QCOMPARE(b->Next(), line);
  QCOMPARE(outside->Sync(), QList<QByteArray>());

  // A long text is cut, not refused.
  b->Say(":PRIVMSG " + kCharla + " " + QByteArray(5000, 'x'));
  // Of the 5000 bytes the first 1024 are kept. Members and author get the same cut line, so the
  // author's echo shows what was really delivered.
  const QByteArray cut = "Yago:PRIVMSG " + kCharla + ":" + QByteArray(1024, 'x');
  QCOMPARE(a->Next(), cut);
  QCOMPARE(b->Next(), cut);
}

void TestChatServer::messageErrors_data() {
  QTest::addColumn<QByteArray>("target");
  QTest::addColumn<QByteArray>("reply");
  // The channel exists, so the reply says that Zoe cannot write there. The next row names one that
  // does not exist and gets a different error.
  QTest::newRow("channel not joined") << kCafe << "servidor:ERR_CANNOTSENDTOCHAN " + kCafe;
  QTest::newRow("no such channel") << QByteArray("/Nada/#Nada") << QByteArray("servidor:ERR_NOSUCHCHANNEL /Nada/#Nada");
  QTest::newRow("no such nick") << QByteArray("Nadie") << QByteArray("servidor:ERR_NOSUCHNICK Nadie");
  // The own nick is recognised in any letter case, and the reply gives it as the user holds it:
  // "zoe" is answered with "Zoe".
  QTest::newRow("own nick") << QByteArray("zoe") << QByteArray("servidor:ERR_CANNOTSENDTOSELF Zoe");
}

void TestChatServer::messageErrors() {
  QFETCH(QByteArray, target);
  QFETCH(QByteArray, reply);
  ChatTestClient* c = f.InRoom("Zoe", kCharla);
  c->Say(":PRIVMSG " + target + " hola");
  QCOMPARE(c->Next(), reply);
}

void TestChatServer::privateRoomsBothWays() {
  ChatTestClient* a = f.LoggedIn("Zoe");
  ChatTestClient* b = f.LoggedIn("Yago");
  a->Say(":PRIVMSG yago hola");
  // The number of the room is not assumed. It is read from the join line, and the lines that
  // follow must name the same room.
  const QByteArray join = a->Next();
  QVERIFY2(join.startsWith("servidor:RPL_JOIN /#PRIV_") && join.endsWith(":Zoe USUARIONOREGISTRADO"), join);
  const QByteArray room = RoomOf(join);
  QCOMPARE(a->Next(), "Zoe:PRIVMSG " + room + ":hola");
  // The partner gets the identical join line, which names the one who opened the room and not the
  // partner.
  QCOMPARE(b->Next(), join);
  QCOMPARE(b->Next(), "Zoe:PRIVMSG " + room + ":hola");

  // Later lines in the room reach the other member.
  b->Say(":PRIVMSG " + room + Ui(" ¿qué tal?"));
  QCOMPARE(a->Next(), "Yago:PRIVMSG " + room + Ui(":¿qué tal?"));
  QCOMPARE(b->Next(), "Yago:PRIVMSG " + room + Ui(":¿qué tal?"));

  // The other way round: a new room.
  b->Say(":PRIVMSG Zoe otra");
  const QByteArray other = RoomOf(b->Next());
  QVERIFY(other.startsWith("/#PRIV_") && other != room);
  QCOMPARE(a->WaitFor("Yago:PRIVMSG "), "Yago:PRIVMSG " + other + ":otra");
  b->Sync();

  // A part is reported to the partner, who then leaves too: the room ends.
  a->Say(":PART " + room);
  const QByteArray parted = "servidor:RPL_PART " + room + ":Zoe";
  QCOMPARE(b->Next(), parted);
  QCOMPARE(a->Next(), parted);
  b->Say(":PART " + room);
  QCOMPARE(b->Next(), "servidor:RPL_PART " + room + ":Yago");
  a->Say(":PRIVMSG " + room + " hola");
  // Both have left, so the room itself is gone. If it were still open, the reply would be
  // ERR_CANNOTSENDTOCHAN.
  QCOMPARE(a->Next(), "servidor:ERR_NOSUCHCHANNEL " + room);

  // A partner who disconnects leaves the remaining room as well.
  b->Abort();
  QCOMPARE(a->Next(), "servidor:RPL_PART " + other + ":Yago");
}

void TestChatServer::search_data() {
  QTest::addColumn<QByteArray>("pattern");
  QTest::addColumn<QList<QByteArray>>("lines");
  // A person in several channels gives one line for each. The order of the lines is compared too,
  // so these must stand as the server lists the channels.
  const QList<QByteArray> inigo{Ui("servidor:RPL_NAMES /Amistad/#Nocturnos:Íñigo OPERADORRED"),
                                Ui("servidor:RPL_NAMES /Música/#Rock:Íñigo OPERADORRED"),
                                Ui("servidor:RPL_NAMES /Deportes/#Ciclismo:Íñigo OPERADORRED")};
  QTest::newRow("exact nick") << Ui("Íñigo") << inigo;
  QTest::newRow("letter case ignored, accents too") << Ui("íÑIGO") << inigo;
  QTest::newRow("wildcards around") << Ui("*ÑIG*") << inigo;
  QTest::newRow("wildcard at the end") << Ui("íñi*") << inigo;
  // A pattern has to match the whole nick. "ñigo" lacks the first letter of Íñigo and finds
  // nothing, while "*ÑIG*" finds it.
  QTest::newRow("part of a nick without wildcard") << Ui("ñigo") << QList<QByteArray>();
  // Zoe is also in a private room with Yago, but a search lists channels only. For the same reason
  // Yago, who is in no channel, is not found at all in the next row.
  QTest::newRow("client in a channel and a private room")
      << QByteArray("zoe") << QList<QByteArray>{"servidor:RPL_NAMES " + kCharla + ":Zoe USUARIONOREGISTRADO"};
  QTest::newRow("client only in a private room") << QByteArray("Yago") << QList<QByteArray>();
  QTest::newRow("nobody") << QByteArray("Nadie*") << QList<QByteArray>();
}

void TestChatServer::search() {
  QFETCH(QByteArray, pattern);
  QFETCH(QList<QByteArray>, lines);
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  f.LoggedIn("Yago");
  a->Say(":PRIVMSG Yago hola");
  a->WaitFor("Zoe:PRIVMSG /#PRIV_");
  a->Say(":NAMES * q " + pattern);
  // The end of a search carries no room name, unlike the end of an ordinary member list.
  QCOMPARE(a->ReadUntil("servidor:RPL_NAMESEND"), lines + QList<QByteArray>{"servidor:RPL_NAMESEND"});
}

void TestChatServer::ignore() {
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  ChatTestClient* b = f.InRoom("Yago", kCharla);
  ChatTestClient* c = f.InRoom("Quino", kCharla);
  a->Sync();
  b->Sync();
  // Waits for the author's echo and for Quino's copy. Once both have arrived the line has been
  // handled, so if it is missing at Zoe's end, the ignore kept it back and not a delay.
  auto bSays = [&](const QByteArray& text) {
    b->Say(":PRIVMSG " + kCharla + " " + text);
    b->WaitFor(b->nick + ":PRIVMSG " + kCharla + ":" + text);
    QCOMPARE(c->WaitFor(b->nick + ":PRIVMSG "), b->nick + ":PRIVMSG " + kCharla + ":" + text);
  };

  a->Say(":ignore add p yago");
  a->Sync();
  bSays("uno");
  QVERIFY(!AnyStartsWith(a->Sync(), "Yago:PRIVMSG"));
  // Private messages from an ignored nick are not delivered either.
  b->Say(":PRIVMSG Zoe psst");
  b->WaitFor("Yago:PRIVMSG /#PRIV_");
  // Only the message is checked. The join line that opens the private room may still reach Zoe.
  QVERIFY(!AnyStartsWith(a->Sync(), "Yago:PRIVMSG"));

  a->Say(":ignore del p Yago");
  a->Sync();
  bSays("dos");
  QCOMPARE(a->Next(), "Yago:PRIVMSG " + kCharla + ":dos");

  // The ignore follows a nick change.
  a->Say(":ignore add p Yago");
  a->Sync();
  b->Say(":NICK Yaguito");
  b->WaitFor("Yago:RPL_NICK Yaguito");
  // The test has to keep the client's nick up to date itself, because bSays builds the lines it
  // expects from it.
  b->nick = "Yaguito";
  bSays("tres");
  QVERIFY(!AnyStartsWith(a->Sync(), "Yaguito:PRIVMSG"));

  // Someone who leaves a channel is taken off the list, as the client does.
  b->Say(":PART " + kCharla);
  b->Say(":JOIN " + kCharla);
  b->WaitFor("servidor:RPL_JOIN " + kCharla);
  // Quino has also been told of the nick change, the part and the join. They are read here before
  // the next message is awaited.
  c->Sync();
  bSays("cuatro");
  QCOMPARE(a->WaitFor("Yaguito:PRIVMSG "), "Yaguito:PRIVMSG " + kCharla + ":cuatro");
}

void TestChatServer::nickChangeIsSeenByOthers() {
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  a->Say(":JOIN " + kCafe);
  ChatTestClient* b = f.InRoom("Yago", kCharla);
  b->Say(":JOIN " + kCafe);
  // Shares no channel with the other two, so the change must not be reported here.
  ChatTestClient* outside = f.InRoom("Quino", "/Aficiones/#Cine");
  a->Sync();
  b->Sync();

  a->Say(":NICK Zoa");
  const QByteArray renamed = "Zoe:RPL_NICK Zoa";
  QCOMPARE(a->Next(), renamed);
  // Once, though the two share two channels.
  QCOMPARE(b->Sync(), QList<QByteArray>({renamed}));
  QCOMPARE(outside->Sync(), QList<QByteArray>());

  a->nick = "Zoa";
  a->Say(":PRIVMSG " + kCharla + " hola");
  QCOMPARE(a->Next(), "Zoa:PRIVMSG " + kCharla + ":hola");
  QCOMPARE(b->Next(), "Zoa:PRIVMSG " + kCharla + ":hola");
  // The old nick is free again; the new one is taken.
  outside->Say(":NICK zoe");
  QCOMPARE(outside->Next(), QByteArray("Quino:RPL_NICK zoe"));
  outside->Say(":NICK ZOA");
  // The nick is refused in other letter case too. Quino is by now called zoe, but a refusal comes
  // from the server and names just the nick asked for.
  QCOMPARE(outside->Next(), QByteArray("servidor:ERR_NICKNAMEINUSE ZOA"));

  // Taking a registered nick with its pass phrase makes the user registered.
  a->Say(":NICK Tertuliano:cafeconleche");
  QCOMPARE(a->Next(), QByteArray("Zoa:RPL_NICK Tertuliano"));
  a->nick = "Tertuliano";
  // The reply to the nick change does not give the user type, so a join to another channel makes
  // it visible.
  a->Say(":JOIN /Aficiones/#Cine");
  QCOMPARE(a->Next(), QByteArray("servidor:RPL_JOIN /Aficiones/#Cine:Tertuliano USUARIOREGISTRADO"));
}

void TestChatServer::nickChangeErrors_data() {
  QTest::addColumn<QByteArray>("nickField");
  QTest::addColumn<QByteArray>("reply");
  QTest::newRow("held by a client") << QByteArray("yago") << QByteArray("servidor:ERR_NICKNAMEINUSE yago");
  QTest::newRow("held by a simulated person") << QByteArray("Lola") << QByteArray("servidor:ERR_NICKNAMEINUSE Lola");
  QTest::newRow("registered, no pass phrase")
      << QByteArray("Tertuliano") << QByteArray("servidor:ERR_PASSWDMISMATCH Tertuliano");
  QTest::newRow("registered, wrong pass phrase")
      << QByteArray("Gaviota:mar") << QByteArray("servidor:ERR_PASSWDMISMATCH Gaviota");
  QTest::newRow("space inside") << QByteArray("Zoe Mar") << QByteArray("servidor:ERR_ERRONEUSNICKNAME Zoe Mar");
  QTest::newRow("reserved") << QByteArray("servidor") << QByteArray("servidor:ERR_ERRONEUSNICKNAME servidor");
}

void TestChatServer::nickChangeErrors() {
  QFETCH(QByteArray, nickField);
  QFETCH(QByteArray, reply);
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  ChatTestClient* b = f.InRoom("Yago", kCharla);
  a->Sync();
  a->Say(":NICK " + nickField);
  QCOMPARE(a->Next(), reply);
  // A refused change concerns only the one who asked. A member of the same channel must see
  // nothing.
  QCOMPARE(b->Sync(), QList<QByteArray>());
}

void TestChatServer::framesSplitAnywhere_data() {
  QTest::addColumn<int>("piece");
  QTest::newRow("one byte at a time") << 1;
  QTest::newRow("three bytes at a time") << 3;
  QTest::newRow("seven bytes at a time") << 7;
  // More than the whole input, so the loop runs once and the server may get all the frames in one
  // read.
  QTest::newRow("all in one write") << 10000;
}

void TestChatServer::framesSplitAnywhere() {
  QFETCH(int, piece);
  ChatTestClient* c = f.Connected();
  // An empty frame between the two is skipped.
  const QByteArray bytes = EncodeClientFrame(":PASS " + kTestToken, kTestKey) + QByteArray(1, '\0') +
                           EncodeClientFrame(":NICK Zoe", kTestKey) + EncodeClientFrame("Zoe:LIST /Nada", kTestKey);
  for (qsizetype i = 0; i < bytes.size(); i += piece) {
    c->SendRaw(bytes.mid(i, piece));
    // The short wait lets each piece go out by itself. Written without a pause, the pieces could
    // reach the server joined together.
    if (piece < 100) QTest::qWait(1);
  }
  // The four lines are the replies to the token and to the nick, the user count, and the end of an
  // empty list. A fifth would mean that the empty frame was answered.
  QCOMPARE(c->ReadUntil("servidor:RPL_LISTEND").size(), 4);
  QCOMPARE(c->received.mid(0, 2), QList<QByteArray>({"servidor:RPL_PASS", "servidor:RPL_NICK Zoe"}));
  QCOMPARE(c->Sync(), QList<QByteArray>());
}

void TestChatServer::silentClientsAreDropped() {
  server::ServiceOptions options = f.Options();
  options.chat.pingIntervalMs = 100;
  // Ten ping intervals fit into the time allowed, so a client that answers is well within it, and
  // one that does not is dropped after about a second.
  options.chat.idleTimeoutMs = 1000;
  QVERIFY(f.Start(options));
  ChatTestClient* lively = f.InRoom("Zoe", kCharla);
  ChatTestClient* silent = f.InRoom("Yago", kCharla);
  silent->answerPings = false;
  // It has not passed the token, so it is sent no pings, but the time limit holds for it all the
  // same.
  ChatTestClient* mute = f.Connected();  // never says a word

  QVERIFY(silent->WaitDisconnected());
  QVERIFY(mute->WaitDisconnected());
  QVERIFY(lively->IsConnected());
  QCOMPARE(lively->WaitFor("servidor:RPL_PART "), "servidor:RPL_PART " + kCharla + ":Yago");
  // The silent client has already used up the full time limit before this wait, so the lively one
  // has by now been connected for longer than 1000 ms without joining or saying anything more.
  QTest::qWait(800);
  QVERIFY(lively->IsConnected());
  QVERIFY(AnyStartsWith(lively->received, "servidor:PING "));
  QVERIFY(AnyStartsWith(silent->received, "servidor:PING "));
}

void TestChatServer::oversizedClientIsDropped() {
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  ChatTestClient* big = f.InRoom("Yago", kCharla);
  ChatTestClient* flood = f.Connected();
  // One byte more than 1 MiB, 1048577 in all, and no zero byte among them, so the server keeps
  // waiting for the end of a frame until its limit is passed.
  flood->SendRaw(QByteArray((1 << 20) + 1, 'x'));
  QVERIFY(flood->WaitDisconnected(20000));

  // A long frame under the limit, with its delimiter, is handled.
  big->Say(":PRIVMSG " + kCharla + " " + QByteArray(900 * 1024, 'y'));
  QCOMPARE(a->WaitFor("Yago:PRIVMSG "), "Yago:PRIVMSG " + kCharla + ":" + QByteArray(1024, 'y'));
  QVERIFY(big->IsConnected());
  bool logged = false;
  for (const QByteArray& l : f.log) logged |= l.contains("without a frame delimiter");
  QVERIFY(logged);
}

void TestChatServer::clientThatDoesNotReadIsDropped() {
  server::ServiceOptions options = f.Options();
  // A limit of 256 KiB, so that the test reaches it with far fewer requests.
  options.chat.maxOutputBytes = 256 * 1024;
  QVERIFY(f.Start(options));
  ChatTestClient* a = f.InRoom("Zoe", kCharla);
  ChatTestClient* hoarder = f.InRoom("Yago", kMadrid);
  hoarder->StopReading();
  // The drop is looked for in the log, because the client has stopped reading. Both words must be
  // in the same line, so that the drop is tied to Yago.
  auto dropped = [&] {
    for (const QByteArray& l : f.log) {
      if (l.contains("Yago") && l.contains("does not read")) return true;
    }
    return false;
  };
  // Member lists of a big channel, asked for again and again, until the
  // unsent output passes the limit (the kernel's buffers take a few MiB first).
  for (int round = 0; round < 200 && !dropped(); ++round) {
    QByteArray burst;
    for (int i = 0; i < 100; ++i) burst += EncodeClientFrame("Yago:NAMES " + kMadrid, kTestKey);
    hoarder->SendRaw(burst);
    // Runs the event loop between bursts so that requests and replies can move and the log can
    // fill.
    QTest::qWait(10);
  }
  QVERIFY(QTest::qWaitFor(dropped, 5000));
  a->Say(":PRIVMSG " + kCharla + " sigo aqui");
  // Zoe is connected to the same server and must be served as before.
  QCOMPARE(a->WaitFor("Zoe:PRIVMSG "), "Zoe:PRIVMSG " + kCharla + ":sigo aqui");
}

void TestChatServer::randomBytesHurtNobodyElse() {
  ChatTestClient* observer = f.InRoom("Zoe", kCharla);
  // The seed is fixed, so each run draws the same sequence and a failure can be repeated.
  QRandomGenerator random(20240611);
  auto randomBytes = [&](int n, bool zeros) {
    QByteArray b(n, Qt::Uninitialized);
    // With zeros the values run from 0 to 255. Without, bounded(255) gives 0 to 254 and the added
    // 1 makes it 1 to 255, so the bytes cannot end a frame early.
    for (char& ch : b) ch = static_cast<char>(random.bounded(zeros ? 256 : 255) + (zeros ? 0 : 1));
    return b;
  };
  // Besides real commands there are an unknown one, an empty one, and words that only the server
  // sends.
  const QList<QByteArray> commands{"PRIVMSG", "JOIN", "PART", "NAMES", "LIST", "NICK", "ignore",
                                   "QUIT",    "PONG", "PASS", "XYZ",   "",     "ERR_", "RPL_JOIN"};
  const QList<QByteArray> words{kCharla,   "/#PRIV_1",
                                "/#PRIV_", "*",
                                "q",       "c",
                                "jazmin",  "Zoe",
                                "zoe",     ":",
                                "add",     "p",
                                "del",     "/Amistad/#Reservado",
                                "/",       "#",
                                "Lola",    "/Deportes/#Palco",
                                "* q *"};

  for (int round = 0; round < 30; ++round) {
    ChatTestClient* fuzz = f.Connected();
    // Ten of the thirty clients, rounds 0, 3 and so on up to 27, send raw bytes. The other twenty
    // log in first, so their lines get past the token and reach the commands.
    if (round % 3 == 0) {
      // Raw bytes, 0x00 included, before any login.
      for (int i = 0; i < 20; ++i) fuzz->SendRaw(randomBytes(random.bounded(1, 400), true));
    } else {
      // Well-framed lines of a logged-in client with random parts.
      fuzz->LogIn(kTestToken, "F" + QByteArray::number(round));
      QByteArray burst;
      for (int i = 0; i < 200; ++i) {
        QByteArray line = fuzz->nick + ":" + commands[random.bounded(commands.size())];
        // From none to four more words. Half of them follow without a blank, so that names run
        // together, and about one in four is random bytes instead of a known word.
        for (int w = random.bounded(5); w > 0; --w) {
          line += random.bounded(2) ? QByteArray(" ") : QByteArray();
          line += random.bounded(4) ? words[random.bounded(words.size())] : randomBytes(random.bounded(1, 30), false);
        }
        burst += EncodeClientFrame(line, kTestKey);
        // After about one frame in ten come unframed bytes. Whatever follows the last zero byte in
        // them becomes the start of the next frame, which damages that one too.
        if (random.bounded(10) == 0) burst += randomBytes(random.bounded(1, 50), true);
      }
      fuzz->SendRaw(burst);
    }
    QTest::qWait(5);
  }
  QTest::qWait(200);
  for (auto& c : f.clients) {
    // The observer is in the same list and must stay connected, since the checks below are made
    // through it.
    if (c.get() != observer) c->Abort();
  }
  observer->Sync();
  observer->Say(":PRIVMSG " + kCharla + " sigo aqui");
  QCOMPARE(observer->WaitFor("Zoe:PRIVMSG "), "Zoe:PRIVMSG " + kCharla + ":sigo aqui");
  ChatTestClient* late = f.InRoom("Yago", kCharla);
  QVERIFY(late->IsConnected());
  // Just the observer and the late client may be left. The aborted connections end at the server a
  // little later, so the count is waited for and not read once.
  QVERIFY(QTest::qWaitFor([&] { return f.service->Chat().ConnectionCount() == 2; }, 5000));
}

void TestChatServer::fiveHundredClients() {
  constexpr int kClients = 500;
  std::vector<ChatTestClient*> cs;
  for (int i = 0; i < kClients; ++i) cs.push_back(f.Connected());
  for (ChatTestClient* c : cs) c->SendLine(":PASS " + kTestToken);
  // Waits until each client has received its own version of a line. The line is made by a function
  // because it may contain the client's nick. The list of received lines is searched whole, so
  // other lines may come in between.
  auto allGot = [&](const std::function<QByteArray(ChatTestClient*)>& line) {
    return QTest::qWaitFor(
        [&] {
          for (ChatTestClient* c : cs) {
            if (!c->received.contains(line(c))) return false;
          }
          return true;
        },
        60000);
  };
  QVERIFY(allGot([](ChatTestClient*) { return QByteArray("servidor:RPL_PASS"); }));
  for (int i = 0; i < kClients; ++i) {
    cs[i]->nick = "u" + QByteArray::number(i);
    cs[i]->SendLine(":NICK " + cs[i]->nick);
  }
  QVERIFY(allGot([](ChatTestClient* c) { return "servidor:RPL_NICK " + c->nick; }));
  for (ChatTestClient* c : cs) c->Say(":JOIN /Aficiones/#Viajes");
  QVERIFY(allGot(
      [](ChatTestClient* c) { return "servidor:RPL_JOIN /Aficiones/#Viajes:" + c->nick + " USUARIONOREGISTRADO"; }));
  cs[0]->Say(":PRIVMSG /Aficiones/#Viajes hola a todos");
  QVERIFY(allGot([](ChatTestClient*) { return QByteArray("u0:PRIVMSG /Aficiones/#Viajes:hola a todos"); }));

  // One more is turned away; once someone leaves there is room again.
  ChatTestClient* extra = f.Connected();
  extra->SendLine(":PASS " + kTestToken);
  QVERIFY(extra->WaitDisconnected());
  QCOMPARE(extra->received, QList<QByteArray>());
  cs[1]->Say(":QUIT");
  // The place is free only when the server has dropped the connection, so this has to come before
  // the next login.
  QVERIFY(cs[1]->WaitDisconnected());
  QCOMPARE(f.LoggedIn("Zoe")->nick, QByteArray("Zoe"));
  QCOMPARE(CountOf(cs[2]->received, "servidor:RPL_PART /Aficiones/#Viajes:u1"), 1);
}

void TestChatServer::logNamesConnectionsButNoSecrets() {
  ChatTestClient* registered = f.LoggedIn("Tertuliano:cafeconleche");
  ChatTestClient* wrong = f.Connected();
  // The token has 25 letters, and this one differs in the last alone. If the log quoted what was
  // sent, it would give nearly all of the real token away.
  wrong->SendLine(":PASS " + kTestToken.left(24) + "Z");
  QVERIFY(wrong->WaitDisconnected());
  registered->Say(":QUIT");
  QVERIFY(registered->WaitDisconnected());
  QList<QByteArray> chat;
  for (const QByteArray& l : f.log) {
    // Looks for the first 20 letters, which the wrong token shares with the right one, so a quote
    // of either would be found.
    QVERIFY2(!l.contains(kTestToken.left(20)) && !l.contains("cafeconleche"), l);
    if (l.startsWith("chat ")) chat.append(l);
  }
  // One line for each connection that ended, in the order they ended: the wrong token first, then
  // Tertuliano's QUIT.
  QCOMPARE(chat.size(), 2);
  QVERIFY2(chat[0].contains("wrong access token"), chat[0]);
  QVERIFY2(chat[1].contains("Tertuliano") && chat[1].contains("quit"), chat[1]);
}

// Supplies a main with a QCoreApplication and no GUI, which gives the sockets and the waits their
// event loop.
QTEST_GUILESS_MAIN(TestChatServer)
#include "tst_chatserver.moc"
