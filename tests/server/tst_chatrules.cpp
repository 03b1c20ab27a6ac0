// The rules of the chat world, driven line by line through a recording
// outbox, without sockets: login, channels, private rooms, nick changes.
#include <QtTest>

#include "ChatRules.h"

using namespace tertul;
using namespace tertul::server;

namespace {

using Lines = QList<QByteArray>;

const QByteArray kToken = "PRUEBAPRUEBAPRUEBAPRUEBAX";
// Room names have the form /category/#channel. These three must match the categories and channels
// SmallWorld builds, letter for letter, because the replies give a channel in the world's own
// spelling whatever the client typed.
const QByteArray kCharla = "/Amistad/#Charla";
const QByteArray kReservado = "/Amistad/#Reservado";
const QByteArray kPalco = "/Deportes/#Palco";

// Three channels with simulated people in them, one with a key, one full,
// and two registered nicks nobody holds.
WorldSpec SmallWorld() {
  WorldSpec w;
  w.categories = {"Amistad", "Deportes"};
  // The simulated people count as users: with Yago and one more client logged in, login() expects
  // a user count of 4. Adding a person here changes that number.
  w.people = {{"Lola", "USUARIAREGISTRADA"}, {"Paco", "USUARIONOREGISTRADO"}};
  // Each account is a nick, its pass phrase and the user type its holder gets. Neither nick is
  // among the people above, so a refusal for one of them is about the pass phrase and not about a
  // nick in use.
  w.accounts = {{"Tertuliano", "cafeconleche", "USUARIOREGISTRADO"}, {"Gaviota", "marazul", "USUARIAREGISTRADA"}};
  auto channel = [](const char* category, const char* name, const QList<QByteArray>& residents) {
    ChannelSpec c;
    c.category = category;
    c.channel = name;
    c.residents = residents;
    return c;
  };
  // The order of the residents counts: joinPartNames expects Lola before Paco, and both before the
  // clients who join later. The number counts too, since LIST must show 2 here and 1 in each of
  // the other channels.
  ChannelSpec charla = channel("Amistad", "Charla", {"Lola", "Paco"});
  charla.topic = "De todo un poco";
  ChannelSpec reservado = channel("Amistad", "Reservado", {"Lola"});
  reservado.key = "jazmin";
  ChannelSpec palco = channel("Deportes", "Palco", {"Paco"});
  // Paco alone fills the channel, so the first client who tries to join is refused with
  // ERR_CHANNELISFULL.
  palco.capacity = 1;
  w.channels = {charla, reservado, palco};
  w.answeringNick = "Lola";
  return w;
}

// What the rules send and close, by connection; like the engine, it sends
// nothing more to a connection once it is told to close it.
class RecordingOutbox : public Outbox {
 public:
  // Lines for a closed connection are dropped, so a test that finds nothing in sent after a close
  // has also covered replies the rules produced too late.
  void Send(quint64 id, const QByteArray& plain) override {
    if (!closed.contains(id)) sent[id].append(plain);
  }
  // The first reason is kept and later calls for the same id are ignored. The flush flag is folded
  // into the text, so one comparison checks both: a QUIT is recorded as "quit (flush)".
  void Close(quint64 id, const QByteArray& reason, bool flush) override {
    if (!closed.contains(id)) closed.insert(id, reason + (flush ? " (flush)" : ""));
  }
  // The lines sent to id since the last call.
  Lines Take(quint64 id) { return sent.take(id); }

  // Take removes the entry as it returns it, so each call gives just the lines since the last one,
  // and an empty list for an id that got none.
  QMap<quint64, Lines> sent;
  QMap<quint64, QByteArray> closed;  // the reason, and whether to flush
};

}  // namespace

// Lines go in through Line and come out in the recording outbox, all in direct calls, so a test
// can compare the replies right after sending. Helpers such as LoggedIn throw away the replies of
// the setup, which leaves each test with the lines its own commands caused.
class TestChatRules : public QObject {
  Q_OBJECT
 private slots:
  // Qt Test runs this before each test function and before each data row, so no nick, room number
  // or closed connection carries over. Tests rely on it when they expect the first private room to
  // be /#PRIV_1.
  void init() {
    out = std::make_unique<RecordingOutbox>();
    RulesOptions options;
    options.accessToken = kToken;
    rules = std::make_unique<ChatRules>(options, SmallWorld(), *out);
    nextId = 1;
  }

  void accessToken_data();
  void accessToken();
  void login_data();
  void login();
  void nickCheckIsSharedByLoginAndChange_data();
  void nickCheckIsSharedByLoginAndChange();
  void join_data();
  void join();
  void joinPartNames();
  void commandLine_data();
  void commandLine();
  void ignoreWords_data();
  void ignoreWords();
  void privateRoom();
  void privateRoomWithASimulatedPerson();
  void commandLog();

  void roomNumbersRestartOnlyWhenNothingIsLeft();
  void nickChangeIsSeenOnceByEveryoneWhoSharesARoom();
  void closedUserLeavesEveryRoom();

 private:
  // The connection is known to the rules but has sent nothing: it still has to pass the token
  // before a nick is considered.
  quint64 Connect() {
    const quint64 id = nextId++;
    rules->Connected(id);
    return id;
  }
  // The line is plain text, without the framing and scrambling of the sockets. The text before the
  // first colon is the sender, so a command needs at least a leading colon.
  void Line(quint64 id, const QByteArray& plain) { rules->LineReceived(id, plain); }
  // A connection that has passed the token and asked for nickField.
  quint64 AskForNick(const QByteArray& nickField) {
    const quint64 id = Connect();
    Line(id, ":PASS " + kToken);
    // The reply to the token is taken away here, so the caller finds just the answer to NICK,
    // whether granted or refused.
    out->Take(id);
    Line(id, ":NICK " + nickField);
    return id;
  }
  // The reply is discarded unchecked, so use this with a nick that will be granted. A refused one
  // would show up later, as ERR_NOTREGISTERED in answer to the next command.
  quint64 LoggedIn(const QByteArray& nick) {
    const quint64 id = AskForNick(nick);
    out->Take(id);
    return id;
  }
  quint64 InCharla(const QByteArray& nick) {
    const quint64 id = LoggedIn(nick);
    Line(id, nick + ":JOIN " + kCharla);
    // This clears the lines of every connection, not just the new one, because members already in
    // the channel are told of the join too. A test that still needs earlier lines must take them
    // before calling InCharla.
    out->sent.clear();
    return id;
  }

  // Declared before rules, and so destroyed after it, since rules was given a reference to this
  // object.
  std::unique_ptr<RecordingOutbox> out;
  std::unique_ptr<ChatRules> rules;
  quint64 nextId = 1;
};

void TestChatRules::accessToken_data() {
  QTest::addColumn<QByteArray>("firstLine");
  QTest::addColumn<Lines>("replies");
  QTest::addColumn<QByteArray>("closed");  // empty: stays open
  QTest::newRow("right token") << ":PASS " + kToken << Lines{"servidor:RPL_PASS"} << QByteArray();
  QTest::newRow("wrong token") << QByteArray(":PASS NOPE") << Lines{} << QByteArray("wrong access token (flush)");
  QTest::newRow("no token") << QByteArray(":NICK Zoe") << Lines{}
                            << QByteArray("did not send the access token (flush)");
  // A line with no command after the colon is neither an answer nor an offence: it gets no reply
  // and does not close the connection, although the token is still due.
  QTest::newRow("an empty line is passed over") << QByteArray(":") << Lines{} << QByteArray();
}

void TestChatRules::accessToken() {
  QFETCH(QByteArray, firstLine);
  QFETCH(Lines, replies);
  QFETCH(QByteArray, closed);
  const quint64 id = Connect();
  QVERIFY(!rules->TakesPings(id));
  Line(id, firstLine);
  QCOMPARE(out->Take(id), replies);
  QCOMPARE(out->closed.value(id), closed);
  // PINGs only once the token has been passed.
  QCOMPARE(rules->TakesPings(id), !replies.isEmpty());
}

void TestChatRules::login_data() {
  QTest::addColumn<QByteArray>("nickField");
  QTest::addColumn<QByteArray>("reply");
  // An empty type also marks the row as a refusal, and login() branches on it.
  QTest::addColumn<QByteArray>("type");  // on a join; empty when refused

  QTest::newRow("unregistered") << QByteArray("Zoe") << QByteArray("servidor:RPL_NICK Zoe")
                                << QByteArray("USUARIONOREGISTRADO");
  // The nick is matched in any letter case and with the blanks around the colon trimmed, but the
  // reply keeps the letters the client typed. The pass phrase is compared exactly, as the row with
  // CAFECONLECHE shows.
  QTest::newRow("registered, with its pass phrase")
      << QByteArray("tertuliano : cafeconleche") << QByteArray("servidor:RPL_NICK tertuliano")
      << QByteArray("USUARIOREGISTRADO");
  QTest::newRow("registered, without pass phrase")
      << QByteArray("Tertuliano") << QByteArray("servidor:ERR_PASSWDMISMATCH Tertuliano") << QByteArray();
  QTest::newRow("registered, wrong pass phrase")
      << QByteArray("Tertuliano:CAFECONLECHE") << QByteArray("servidor:ERR_PASSWDMISMATCH Tertuliano") << QByteArray();
  // This row depends on login() logging Yago in before it asks for the nick.
  QTest::newRow("held by a client") << QByteArray("YAGO") << QByteArray("servidor:ERR_NICKNAMEINUSE YAGO")
                                    << QByteArray();
  QTest::newRow("held by a simulated person")
      << QByteArray("lola") << QByteArray("servidor:ERR_NICKNAMEINUSE lola") << QByteArray();
  QTest::newRow("not a nick") << QByteArray("/#Zoe") << QByteArray("servidor:ERR_ERRONEUSNICKNAME /#Zoe")
                              << QByteArray();
}

void TestChatRules::login() {
  QFETCH(QByteArray, nickField);
  QFETCH(QByteArray, reply);
  QFETCH(QByteArray, type);
  LoggedIn("Yago");
  const quint64 id = AskForNick(nickField);
  if (type.isEmpty()) {
    QCOMPARE(out->Take(id), Lines{reply});
    // Still logging in: commands are refused, another nick may be asked for.
    Line(id, ":LIST");
    QCOMPARE(out->Take(id), Lines{"servidor:ERR_NOTREGISTERED LIST"});
    Line(id, ":NICK Zoe");
    QCOMPARE(out->Take(id), (Lines{"servidor:RPL_NICK Zoe", "servidor:RPL_STATSCOUNT 4"}));
    type = "USUARIONOREGISTRADO";
  } else {
    // Lola, Paco, Yago and the new one.
    QCOMPARE(out->Take(id), (Lines{reply, "servidor:RPL_STATSCOUNT 4"}));
  }
  // The prefix "servidor:RPL_NICK " is 18 bytes long, so mid(18) leaves the granted nick in the
  // client's spelling. After a refusal the nick is the Zoe asked for in the second try.
  const QByteArray nick = reply.startsWith("servidor:RPL_NICK ") ? reply.mid(18) : QByteArray("Zoe");
  Line(id, nick + ":JOIN " + kCharla);
  // Only the first line is compared, because the channel's topic follows it. The join line is
  // where the user type given at login becomes visible.
  QCOMPARE(out->Take(id).value(0), "servidor:RPL_JOIN " + kCharla + ":" + nick + " " + type);
  QVERIFY(out->closed.isEmpty());
}

void TestChatRules::nickCheckIsSharedByLoginAndChange_data() {
  QTest::addColumn<QByteArray>("nickField");
  QTest::addColumn<QByteArray>("refusal");  // empty: granted
  QTest::newRow("free") << QByteArray("Zoe") << QByteArray();
  QTest::newRow("free, with a pass phrase") << QByteArray("Zoe:loquesea") << QByteArray();
  QTest::newRow("registered, with its pass phrase") << QByteArray("Tertuliano:cafeconleche") << QByteArray();
  QTest::newRow("registered, without") << QByteArray("TERTULIANO") << QByteArray("ERR_PASSWDMISMATCH TERTULIANO");
  QTest::newRow("held by a client") << QByteArray("yago") << QByteArray("ERR_NICKNAMEINUSE yago");
  QTest::newRow("held by a simulated person") << QByteArray("Paco") << QByteArray("ERR_NICKNAMEINUSE Paco");
  QTest::newRow("the server's name") << QByteArray("servidor") << QByteArray("ERR_ERRONEUSNICKNAME servidor");
  QTest::newRow("space inside") << QByteArray("Zoe Mar") << QByteArray("ERR_ERRONEUSNICKNAME Zoe Mar");
  // Once trimmed, the part before the colon is empty. The refusal then ends in the blank that
  // would have preceded the nick.
  QTest::newRow("empty") << QByteArray(" : ") << QByteArray("ERR_ERRONEUSNICKNAME ");
  QTest::newRow("too long") << QByteArray(21, 'n') << "ERR_ERRONEUSNICKNAME " + QByteArray(21, 'n');
}

void TestChatRules::nickCheckIsSharedByLoginAndChange() {
  QFETCH(QByteArray, nickField);
  QFETCH(QByteArray, refusal);
  LoggedIn("Yago");
  // The expected nick is worked out as the rules read the field: the part before the first colon,
  // trimmed. "Zoe:loquesea" gives "Zoe".
  const QByteArray nick = nickField.split(':').first().trimmed();

  const quint64 login = AskForNick(nickField);
  const Lines loginReplies = out->Take(login);
  // The first connection must end before the second asks for the same nick. Otherwise a granted
  // "Zoe" would still be held, and the change would be refused with ERR_NICKNAMEINUSE.
  rules->Closed(login);
  const quint64 change = LoggedIn("Quino");
  Line(change, "Quino:NICK " + nickField);
  const Lines changeReplies = out->Take(change);

  if (refusal.isEmpty()) {
    QCOMPARE(loginReplies.value(0), "servidor:RPL_NICK " + nick);
    // A granted change comes from the old nick, since others in the room see it too, while a
    // granted login comes from the server. Refusals come from the server in both cases and must be
    // identical.
    QCOMPARE(changeReplies, Lines{"Quino:RPL_NICK " + nick});
  } else {
    QCOMPARE(loginReplies, Lines{"servidor:" + refusal});
    QCOMPARE(changeReplies, Lines{"servidor:" + refusal});
  }
}

void TestChatRules::join_data() {
  QTest::addColumn<QByteArray>("params");
  QTest::addColumn<Lines>("replies");
  QTest::newRow("with a topic") << kCharla
                                << Lines{"servidor:RPL_JOIN " + kCharla + ":Zoe USUARIONOREGISTRADO",
                                         "servidor:RPL_TOPIC " + kCharla + ":De todo un poco"};
  // The key follows the word c. The reply names the channel in its own spelling, and there is no
  // RPL_TOPIC line because this channel was given no topic.
  QTest::newRow("other letter case, the key") << QByteArray("/amistad/#RESERVADO c jazmin")
                                              << Lines{"servidor:RPL_JOIN " + kReservado + ":Zoe USUARIONOREGISTRADO"};
  QTest::newRow("no key") << kReservado << Lines{"servidor:ERR_BADCHANNELKEY " + kReservado};
  QTest::newRow("wrong key") << kReservado + " c Jazmin" << Lines{"servidor:ERR_BADCHANNELKEY " + kReservado};
  QTest::newRow("full") << kPalco << Lines{"servidor:ERR_CHANNELISFULL " + kPalco};
  QTest::newRow("no such channel") << QByteArray("/Amistad/#Nada")
                                   << Lines{"servidor:ERR_NOSUCHCHANNEL /Amistad/#Nada"};
}

void TestChatRules::join() {
  QFETCH(QByteArray, params);
  QFETCH(Lines, replies);
  const quint64 zoe = LoggedIn("Zoe");
  Line(zoe, "Zoe:JOIN " + params);
  QCOMPARE(out->Take(zoe), replies);
}

void TestChatRules::joinPartNames() {
  const quint64 yago = InCharla("Yago");
  const quint64 zoe = LoggedIn("Zoe");
  Line(zoe, "Zoe:JOIN " + kCharla);
  const QByteArray joined = "servidor:RPL_JOIN " + kCharla + ":Zoe USUARIONOREGISTRADO";
  // The whole list is compared, so this also shows that the topic goes to the joiner alone.
  QCOMPARE(out->Take(yago), Lines{joined});
  QCOMPARE(out->Take(zoe).value(0), joined);
  Line(zoe, "Zoe:JOIN " + kCharla);
  QCOMPARE(out->Take(zoe), Lines{"servidor:ERR_YOURONCHANNEL " + kCharla});

  // Members in join order, the residents first.
  Line(zoe, "Zoe:NAMES " + kCharla);
  QCOMPARE(out->Take(zoe), (Lines{"servidor:RPL_NAMES " + kCharla +
                                      ":Lola USUARIAREGISTRADA Paco USUARIONOREGISTRADO Yago USUARIONOREGISTRADO "
                                      "Zoe USUARIONOREGISTRADO",
                                  "servidor:RPL_NAMESEND " + kCharla}));

  Line(zoe, "Zoe:PART " + kCharla);
  // A part line gives the nick without the user type, unlike a join line.
  const QByteArray parted = "servidor:RPL_PART " + kCharla + ":Zoe";
  QCOMPARE(out->Take(zoe), Lines{parted});
  QCOMPARE(out->Take(yago), Lines{parted});
  // Not there any more: confirmed to the user alone.
  Line(zoe, "Zoe:PART " + kCharla);
  QCOMPARE(out->Take(zoe), Lines{parted});
  QCOMPARE(out->Take(yago), Lines{});
  // Lola, Paco and Yago remain. The second PART was confirmed to Zoe but must not have removed
  // anyone else.
  QCOMPARE(static_cast<int>(rules->FindRoom(kCharla)->members.size()), 3);
}

// How a logged-in client's line is read: the sender before the first ':'
// does not count, blanks around the command and its parameters do not
// either, the command is read in any letter case, and names are looked up
// in any letter case, however long they are.
void TestChatRules::commandLine_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<Lines>("answer");
  const Lines categories{"servidor:RPL_LISTCATEGORY /Amistad", "servidor:RPL_LISTCATEGORY /Deportes",
                         "servidor:RPL_LISTEND"};
  // The counts are those of the residents alone, because Zoe is logged in but has joined nothing.
  const Lines amistad{"servidor:RPL_LIST " + kCharla + " 2", "servidor:RPL_LIST " + kReservado + " 1",
                      "servidor:RPL_LISTEND"};
  QTest::newRow("no sender, blanks around") << QByteArray(" \t LIST \r") << categories;
  QTest::newRow("any sender") << QByteArray("Paco:LIST") << categories;
  QTest::newRow("lower case") << QByteArray(":list /Amistad") << amistad;
  QTest::newRow("blanks before the parameters") << QByteArray(":LIST   /Amistad ") << amistad;
  QTest::newRow("category in other letter case, no slash")
      << QByteArray(":LIST dEPORTES") << Lines{"servidor:RPL_LIST " + kPalco + " 1", "servidor:RPL_LISTEND"};
  QTest::newRow("category longer than any name") << ":LIST /" + QByteArray(300, 'a') << Lines{"servidor:RPL_LISTEND"};
  // Only the first colon ends the sender. The parameter is therefore ":Amistad", which matches no
  // category, and the list is empty instead of an error.
  QTest::newRow("a second colon belongs to the parameters")
      << QByteArray("x:LIST :Amistad") << Lines{"servidor:RPL_LISTEND"};
  // Thirty letters q come back as twenty letters Q: the command is upper-cased and cut to 20 bytes
  // before it is echoed.
  QTest::newRow("unknown command, cut and upper-cased")
      << ":" + QByteArray(30, 'q') + " x" << Lines{"servidor:ERR_UNKNOWNCOMMAND " + QByteArray(20, 'Q')};
  QTest::newRow("only blanks after the sender") << QByteArray("Zoe: \t ") << Lines{};
  QTest::newRow("nick longer than any") << ":PRIVMSG " + QByteArray(200, 'n') + " hola"
                                        << Lines{"servidor:ERR_NOSUCHNICK " + QByteArray(100, 'n')};
  QTest::newRow("nick in other letter case")
      << QByteArray(":PRIVMSG lOLA hola")
      << Lines{"servidor:RPL_JOIN /#PRIV_1:Zoe USUARIONOREGISTRADO", "Zoe:PRIVMSG /#PRIV_1:hola"};
  // The echoed name is cut to 100 bytes, the slash and 99 letters. Parting from a room that does
  // not exist is still confirmed.
  QTest::newRow("room name longer than any")
      << ":PART /" + QByteArray(150, 'x') << Lines{"servidor:RPL_PART /" + QByteArray(99, 'x') + ":Zoe"};
  QTest::newRow("room in other letter case") << QByteArray(":JOIN /AMISTAD/#charla")
                                             << Lines{"servidor:RPL_JOIN " + kCharla + ":Zoe USUARIONOREGISTRADO",
                                                      "servidor:RPL_TOPIC " + kCharla + ":De todo un poco"};
}

void TestChatRules::commandLine() {
  QFETCH(QByteArray, line);
  QFETCH(Lines, answer);
  const quint64 zoe = LoggedIn("Zoe");
  Line(zoe, line);
  QCOMPARE(out->Take(zoe), answer);
}

// "ignore add p nick" and "ignore del p nick": three words, between any
// number of spaces; the nick in any letter case.
void TestChatRules::ignoreWords_data() {
  QTest::addColumn<Lines>("commands");
  QTest::addColumn<bool>("delivered");
  QTest::newRow("add") << Lines{"Zoe:IGNORE add p Yago"} << false;
  QTest::newRow("add, lower case, other letter case of the nick") << Lines{"Zoe:ignore ADD p yAGO"} << false;
  QTest::newRow("add between runs of spaces") << Lines{"Zoe:IGNORE   add  p    Yago  "} << false;
  // Without the word p the command has two words and is passed over in silence, so Yago is still
  // heard.
  QTest::newRow("only two words") << Lines{"Zoe:IGNORE add Yago"} << true;
  QTest::newRow("another nick") << Lines{"Zoe:IGNORE add p Yag"} << true;
  QTest::newRow("unknown verb") << Lines{"Zoe:IGNORE put p Yago"} << true;
  QTest::newRow("added and deleted") << Lines{"Zoe:IGNORE add p Yago", "Zoe:IGNORE del  p YAGO"} << true;
  // The long word uses up what is read of the parameters, so the nick behind it is not seen and
  // nobody is ignored.
  QTest::newRow("the nick past the words read") << Lines{"Zoe:IGNORE add " + QByteArray(300, 'p') + " Yago"} << true;
}

void TestChatRules::ignoreWords() {
  QFETCH(Lines, commands);
  QFETCH(bool, delivered);
  // Yago joins first. InCharla for Zoe then clears his lines as well, so that the later check of
  // his echo starts from an empty list.
  const quint64 yago = InCharla("Yago");
  const quint64 zoe = InCharla("Zoe");
  for (const QByteArray& c : commands) Line(zoe, c);
  // IGNORE gets no answer, not even when it is malformed. Its effect shows only in what is
  // delivered afterwards.
  QCOMPARE(out->Take(zoe), Lines{});
  Line(yago, "Yago:PRIVMSG " + kCharla + " hola");
  const QByteArray said = "Yago:PRIVMSG " + kCharla + ":hola";
  QCOMPARE(out->Take(zoe), delivered ? Lines{said} : Lines{});
  // The author always gets the echo.
  QCOMPARE(out->Take(yago), Lines{said});
}

void TestChatRules::privateRoom() {
  const quint64 zoe = LoggedIn("Zoe");
  const quint64 yago = LoggedIn("Yago");
  const quint64 quino = LoggedIn("Quino");
  Line(zoe, "Zoe:PRIVMSG yago hola");
  // Both ends get the same two lines, and the join names Zoe, who opened the room. Yago learns the
  // room's name from it.
  const Lines opened{"servidor:RPL_JOIN /#PRIV_1:Zoe USUARIONOREGISTRADO", "Zoe:PRIVMSG /#PRIV_1:hola"};
  QCOMPARE(out->Take(zoe), opened);
  QCOMPARE(out->Take(yago), opened);

  Line(yago, "Yago:PRIVMSG /#PRIV_1 buenas");
  QCOMPARE(out->Take(zoe), Lines{"Yago:PRIVMSG /#PRIV_1:buenas"});
  QCOMPARE(out->Take(yago), Lines{"Yago:PRIVMSG /#PRIV_1:buenas"});
  // Outsiders neither see its members nor write in it, nor join it.
  Line(quino, "Quino:NAMES /#PRIV_1");
  Line(quino, "Quino:PRIVMSG /#PRIV_1 hola");
  Line(quino, "Quino:JOIN /#PRIV_1");
  // The replies stand in the order of the three commands. To an outsider the member list looks
  // empty and the room cannot be joined, as if it did not exist.
  QCOMPARE(out->Take(quino), (Lines{"servidor:RPL_NAMESEND /#PRIV_1", "servidor:ERR_CANNOTSENDTOCHAN /#PRIV_1",
                                    "servidor:ERR_NOSUCHCHANNEL /#PRIV_1"}));
  Line(zoe, "Zoe:PRIVMSG Zoe hola");
  QCOMPARE(out->Take(zoe), Lines{"servidor:ERR_CANNOTSENDTOSELF Zoe"});

  // The room ends when its last client leaves it.
  Line(zoe, "Zoe:PART /#PRIV_1");
  QCOMPARE(out->Take(yago), Lines{"servidor:RPL_PART /#PRIV_1:Zoe"});
  QVERIFY(rules->FindRoom("/#PRIV_1"));
  Line(yago, "Yago:PART /#PRIV_1");
  QVERIFY(!rules->FindRoom("/#PRIV_1"));
}

// What the log tells of the clients: what they did, never what they wrote,
// and only what the rules let them do.
void TestChatRules::commandLog() {
  Lines logged;
  rules->log = [&](const QByteArray& line) { logged.append(line); };
  const quint64 zoe = LoggedIn("Zoe");
  LoggedIn("Yago");
  Line(zoe, "Zoe:JOIN " + kCharla);
  Line(zoe, "Zoe:JOIN " + kReservado);  // refused: no key
  Line(zoe, "Zoe:PRIVMSG " + kCharla + " secreto");
  Line(zoe, "Zoe:PRIVMSG " + kPalco + " fuera");  // refused: not a member
  Line(zoe, "Zoe:PRIVMSG Yago hola");
  // Seven bytes is the length of "secreto" and four that of "hola": the log gives the size and not
  // the text. The two refused commands left no line at all.
  QCOMPARE(logged, (Lines{"chat Zoe: logged in", "chat Yago: logged in", "chat Zoe: joins " + kCharla,
                          "chat Zoe: line of 7 bytes to " + kCharla,
                          "chat Zoe: private room /#PRIV_1 with Yago, line of 4 bytes"}));
}

void TestChatRules::privateRoomWithASimulatedPerson() {
  Lines heard;
  rules->onPrivateToSimulated = [&](Room* room, User* from, User* to, const QByteArray& text) {
    heard.append(room->name + " " + from->nick + ">" + to->nick + " " + text);
  };
  const quint64 zoe = LoggedIn("Zoe");
  // Only the first word is the target. The second Lola belongs to the text and must reach both the
  // client and the callback unchanged.
  Line(zoe, "Zoe:PRIVMSG Lola hola Lola");
  QCOMPARE(out->Take(zoe),
           (Lines{"servidor:RPL_JOIN /#PRIV_1:Zoe USUARIONOREGISTRADO", "Zoe:PRIVMSG /#PRIV_1:hola Lola"}));
  QCOMPARE(heard, Lines{"/#PRIV_1 Zoe>Lola hola Lola"});
  // Her answer reaches the client as any member's line would.
  rules->Say(rules->FindUser("Lola"), rules->FindRoom("/#PRIV_1"), "hola Zoe");
  QCOMPARE(out->Take(zoe), Lines{"Lola:PRIVMSG /#PRIV_1:hola Zoe"});
}

void TestChatRules::roomNumbersRestartOnlyWhenNothingIsLeft() {
  const quint64 zoe = LoggedIn("Zoe");
  const quint64 yago = LoggedIn("Yago");
  Line(zoe, "Zoe:PRIVMSG Yago hola");
  // Lola has no connection, so this second room must end when Zoe leaves, even though a simulated
  // person is still in it.
  Line(zoe, "Zoe:PRIVMSG Lola hola");
  QVERIFY(rules->FindRoom("/#PRIV_2"));
  // Refused while a private room is open, or a connection is left.
  QVERIFY(!rules->RestartRoomNumbers());
  // A connection that has not logged in is enough to refuse the restart, even after both rooms are
  // gone.
  const quint64 waiting = Connect();
  rules->Closed(yago);
  rules->Closed(zoe);
  QVERIFY(!rules->FindRoom("/#PRIV_1") && !rules->FindRoom("/#PRIV_2"));
  QVERIFY(!rules->RestartRoomNumbers());
  rules->Closed(waiting);
  QVERIFY(rules->RestartRoomNumbers());

  const quint64 ana = LoggedIn("Ana");
  out->sent.clear();
  Line(ana, "Ana:PRIVMSG Lola hola");
  // The room is number 1 again. Without the restart it would have been number 3.
  QCOMPARE(out->Take(ana), (Lines{"servidor:RPL_JOIN /#PRIV_1:Ana USUARIONOREGISTRADO", "Ana:PRIVMSG /#PRIV_1:hola"}));
}

void TestChatRules::nickChangeIsSeenOnceByEveryoneWhoSharesARoom() {
  const quint64 zoe = InCharla("Zoe");
  const quint64 yago = InCharla("Yago");
  const quint64 quino = LoggedIn("Quino");
  // Zoe and Yago now share two channels, so a change announced per room would reach Yago twice.
  // Each list below must hold exactly one line.
  Line(zoe, "Zoe:JOIN " + kReservado + " c jazmin");
  Line(yago, "Yago:JOIN " + kReservado + " c jazmin");
  out->sent.clear();

  Line(zoe, "Zoe:NICK Tertuliano:cafeconleche");
  const QByteArray renamed = "Zoe:RPL_NICK Tertuliano";
  QCOMPARE(out->Take(zoe), Lines{renamed});
  QCOMPARE(out->Take(yago), Lines{renamed});
  QCOMPARE(out->Take(quino), Lines{});
  // The registered nick brings its user type; the old nick is free again.
  Line(zoe, "Tertuliano:NAMES " + kReservado);
  // The renamed user keeps the place in the join order, between Lola and Yago.
  QCOMPARE(out->Take(zoe).value(0),
           "servidor:RPL_NAMES " + kReservado +
               ":Lola USUARIAREGISTRADA Tertuliano USUARIOREGISTRADO Yago USUARIONOREGISTRADO");
  Line(quino, "Quino:NICK zoe");
  QCOMPARE(out->Take(quino), Lines{"Quino:RPL_NICK zoe"});
  // One's own nick in other letters is one's own to take.
  Line(quino, "zoe:NICK ZOE");
  QCOMPARE(out->Take(quino), Lines{"zoe:RPL_NICK ZOE"});
  // Asking for one's own nick again says nothing, even without the pass phrase.
  Line(zoe, "Tertuliano:NICK Tertuliano");
  QCOMPARE(out->Take(zoe), Lines{});

  // Simulated people go through the same check, and never take a
  // registered nick.
  User* paco = rules->FindUser("Paco");
  // Three different refusals: a nick held by a client, one with a blank in it, and a registered
  // one that is free at this moment.
  QVERIFY(!rules->Rename(paco, "Yago"));
  QVERIFY(!rules->Rename(paco, "Paco afk"));
  QVERIFY(!rules->Rename(paco, "Gaviota"));
  QVERIFY(rules->Rename(paco, "Paco_afk"));
  QCOMPARE(out->Take(yago), Lines{"Paco:RPL_NICK Paco_afk"});
}

void TestChatRules::closedUserLeavesEveryRoom() {
  const quint64 zoe = InCharla("Zoe");
  const quint64 yago = InCharla("Yago");
  Line(zoe, "Zoe:PRIVMSG Yago hola");
  out->sent.clear();

  Line(zoe, "Zoe:QUIT");
  QCOMPARE(out->closed.value(zoe), QByteArray("quit (flush)"));
  // The engine reports the end; the rules give the nick for its log line.
  QCOMPARE(rules->Closed(zoe), QByteArray("Zoe"));
  // One part for each room they shared, the private one included, in the order Zoe entered them.
  QCOMPARE(out->Take(yago), (Lines{"servidor:RPL_PART " + kCharla + ":Zoe", "servidor:RPL_PART /#PRIV_1:Zoe"}));
  QVERIFY(!rules->FindUser("Zoe"));
  QVERIFY(!rules->TakesPings(zoe));
  // A connection that never logged in has no nick to log.
  QCOMPARE(rules->Closed(Connect()), QByteArray());
}

QTEST_GUILESS_MAIN(TestChatRules)
#include "tst_chatrules.moc"
