// ProcessFrame: parsing, the reply table, the list replies and the error boxes.
#include <QtTest>

#include "Codec.h"
#include "Dispatcher.h"
#include "Fakes.h"
#include "MainPanel.h"
#include "Receive.h"
#include "Text.h"

using namespace tertul;
using tertul::test::TakeHandlerCalls;
using tertul::test::TestClient;

using Lines = QList<QByteArray>;

namespace {

// A client after login: nick confirmed, a member list on its way.
struct LoggedIn : TestClient {
  // The result of `TakeHandlerCalls` is dropped on purpose: calls recorded by an earlier test must
  // not count towards this one.
  LoggedIn() : TestClient(test::RecordingHandlers()) {
    TakeHandlerCalls();
    // The confirmed nick differs from the typed one below, so the expected lines show which of the
    // two was used: `Yo:LIST` is built from this one, `:NICK Ana:clave` from the field.
    state.OwnNick = "Yo";
    // One member list is pending from the start, so a test can see whether a reply ended the wait
    // or left it alone.
    state.NamesRequests.push_back({false, "/Amistad/#Madrid"});
    main.nick = "Ana:clave";
  }
};

// Shared by the reply table and the focus test, so both compare against the same wording.
QByteArray NickInUse() { return Ui("Ese nick ya está en uso.\nElige otro."); }
QByteArray PasswordNeeded() {
  return Ui(
      "Este nick necesita contraseña.\nEscríbelo con el formato siguiente:\n\nnick:contraseña\n\n(separado con dos "
      "puntos)");
}

}  // namespace

class TstDispatcher : public QObject {
  Q_OBJECT

 private slots:
  void parseLine_data();
  void parseLine();
  void splitAtColon_data();
  void splitAtColon();

  void replyTable_data();
  void replyTable();
  void missingHandlersIgnoreTheirReplies();
  void pingReplyBytes();

  void statsCountNeedsConfirmedNick();
  void channelEntry_data();
  void channelEntry();
  void listEntriesKeepArrivalOrder();
  void listComplete_data();
  void listComplete();
  void loginAndListSequence();

  void nickErrorsFocusNickAfterTheBox_data();
  void nickErrorsFocusNickAfterTheBox();
  void errorBoxesShowServerTextAsIs_data();
  void errorBoxesShowServerTextAsIs();
  void badChannelKey_data();
  void badChannelKey();
};

void TstDispatcher::parseLine_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("sender");
  QTest::addColumn<QByteArray>("command");
  QTest::addColumn<QByteArray>("parameters");

  // The sender ends at the first colon and the command at the first space after it. The second
  // colon, between room and nick, therefore stays in the parameters.
  QTest::newRow("full") << QByteArray("servidor:RPL_JOIN /Amistad/#Madrid:Ana 2") << QByteArray("servidor")
                        << QByteArray("RPL_JOIN") << QByteArray("/Amistad/#Madrid:Ana 2");
  // Without a colon the sender is empty and the line starts directly with the command.
  QTest::newRow("no colon") << QByteArray("PING 123 456") << QByteArray() << QByteArray("PING")
                            << QByteArray("123 456");
  QTest::newRow("no colon, one word") << QByteArray("RPL_PASS") << QByteArray() << QByteArray("RPL_PASS")
                                      << QByteArray();
  QTest::newRow("empty sender") << QByteArray(":RPL_PASS") << QByteArray() << QByteArray("RPL_PASS") << QByteArray();
  // Trimming applies to the ends of each part only. The blanks around the inner colon in `/A/#M :
  // hola` survive.
  QTest::newRow("every part trimmed") << QByteArray("  Ana : PRIVMSG   /A/#M : hola  ") << QByteArray("Ana")
                                      << QByteArray("PRIVMSG") << QByteArray("/A/#M : hola");
  // Trimming removes 0x01, 0x1F, tab, CR and LF along with blanks, but byte 255 has to stay
  // because it is not a control byte here. The literal is split after `\x01` since `A` would be
  // read as a hex digit.
  QTest::newRow("control bytes trimmed, 255 kept")
      << QByteArray(
             "\x01"
             "Ana\x1F:\tRPL_NICK Bea\xFF\r\n")
      << QByteArray("Ana") << QByteArray("RPL_NICK") << QByteArray("Bea\xFF");
  // Only a space separates the command; a tab is part of it.
  QTest::newRow("tab is no separator") << QByteArray("s:RPL_NICK\tBea") << QByteArray("s")
                                       << QByteArray("RPL_NICK\tBea") << QByteArray();
  // An empty command is a valid result, not an error; the sender is still reported.
  QTest::newRow("nothing after colon") << QByteArray("Ana:") << QByteArray("Ana") << QByteArray() << QByteArray();
  QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray() << QByteArray();
  QTest::newRow("scrambled terminator stays on the command")
      << QByteArray("servidor:RPL_PASS\xFF") << QByteArray("servidor") << QByteArray("RPL_PASS\xFF") << QByteArray();
}

void TstDispatcher::parseLine() {
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, sender);
  QFETCH(QByteArray, command);
  QFETCH(QByteArray, parameters);
  const ParsedLine p = ParseLine(line);
  QCOMPARE(p.sender, sender);
  QCOMPARE(p.command, command);
  QCOMPARE(p.parameters, parameters);
}

void TstDispatcher::splitAtColon_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("before");
  QTest::addColumn<QByteArray>("after");

  QTest::newRow("room and nick") << QByteArray("/Amistad/#Madrid:Ana 2") << QByteArray("/Amistad/#Madrid")
                                 << QByteArray("Ana 2");
  QTest::newRow("both trimmed") << QByteArray(" /A/#M :  Ana 2 ") << QByteArray("/A/#M") << QByteArray("Ana 2");
  QTest::newRow("first colon only") << QByteArray("a:b:c") << QByteArray("a") << QByteArray("b:c");
  // Without a colon the whole text lands in the second part, the same side on which `ParseLine`
  // keeps a line that has no sender.
  QTest::newRow("no colon") << QByteArray("  sin dos puntos ") << QByteArray() << QByteArray("sin dos puntos");
  QTest::newRow("leading colon") << QByteArray(":x") << QByteArray() << QByteArray("x");
  QTest::newRow("trailing colon") << QByteArray("x:") << QByteArray("x") << QByteArray();
  QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
}

void TstDispatcher::splitAtColon() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, before);
  QFETCH(QByteArray, after);
  // The pair comes back in text order, the part before the colon first.
  const auto [b, a] = SplitAtColon(text);
  QCOMPARE(b, before);
  QCOMPARE(a, after);
}

// Each row feeds one line to a fresh `LoggedIn` client and lists every effect it may have. An
// empty column is a check too: the reply must not cause that effect.
void TstDispatcher::replyTable_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<Lines>("calls");  // handed to the layer above
  QTest::addColumn<Lines>("sent");
  QTest::addColumn<Lines>("boxes");
  QTest::addColumn<Lines>("channels");
  QTest::addColumn<Lines>("categories");
  QTest::addColumn<bool>("namesAwaited");  // the member list asked for is still awaited

  const Lines none;
  // The lambda returns the row by reference so that the values can be streamed into it directly.
  auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };

  // The answer is the own nick, then `PONG`, the sender, a colon, the parameters, a blank and the
  // sender again.
  row("PING") << QByteArray("servidor:PING 123") << none << Lines{"Yo:PONG servidor:123 servidor"} << none << none
              << none << true;
  row("PING, trimmed parts") << QByteArray("  servidor : PING   123 456 ") << none
                             << Lines{"Yo:PONG servidor:123 456 servidor"} << none << none << none << true;
  // With no sender both of its places stay empty, which leaves `:123 ` with a blank at the end.
  row("PING without sender") << QByteArray("PING 123") << none << Lines{"Yo:PONG :123 "} << none << none << none
                             << true;
  // A recorded call reads name, sender and parameters, separated by bars. The room and text are
  // passed on unsplit, with their colon.
  row("PRIVMSG") << QByteArray("Ana:PRIVMSG /Amistad/#Madrid:hola a todos")
                 << Lines{"PrivMsg|Ana|/Amistad/#Madrid:hola a todos"} << none << none << none << none << true;
  // The nick field goes as typed, without the OwnNick prefix.
  row("RPL_PASS") << QByteArray("servidor:RPL_PASS") << none << Lines{":NICK Ana:clave"} << none << none << none
                  << true;
  // The list request goes out because `LoggedIn` has a confirmed nick; the number 1234 does not
  // appear in it.
  row("RPL_STATSCOUNT") << QByteArray("servidor:RPL_STATSCOUNT 1234") << none << Lines{"Yo:LIST"} << none << none
                        << none << true;
  // The middle field is empty although the line has a sender: for a join only the parameters are
  // handed up. The nick reply further down does pass its sender.
  row("RPL_JOIN") << QByteArray("servidor:RPL_JOIN /Amistad/#Madrid:Ana 2") << Lines{"Join||/Amistad/#Madrid:Ana 2"}
                  << none << none << none << none << true;
  row("RPL_PART") << QByteArray("servidor:RPL_PART /Amistad/#Madrid:Ana") << Lines{"Part||/Amistad/#Madrid:Ana"} << none
                  << none << none << none << true;
  row("RPL_NAMES") << QByteArray("servidor:RPL_NAMES /Amistad/#Madrid:Ana 2 Bea 4")
                   << Lines{"Names||/Amistad/#Madrid:Ana 2 Bea 4"} << none << none << none << none << true;
  // This is the only row in which the pending member list is finished, and it needs no parameters
  // to do so.
  row("RPL_NAMESEND") << QByteArray("servidor:RPL_NAMESEND") << none << none << none << none << none << false;
  row("RPL_NICK") << QByteArray("Ana:RPL_NICK Bea") << Lines{"Nick|Ana|Bea"} << none << none << none << none << true;
  row("RPL_TOPIC") << QByteArray("servidor:RPL_TOPIC /Amistad/#Madrid:Bienvenidos: sed buenos")
                   << Lines{"Topic||/Amistad/#Madrid:Bienvenidos: sed buenos"} << none << none << none << none << true;
  // The room name follows the hash and the count follows the first blank; the trailing `x` is
  // dropped.
  row("RPL_LIST") << QByteArray("servidor:RPL_LIST /Amistad/#Madrid 25 x") << none << none << none
                  << Lines{"Madrid (25)"} << none << true;
  // The first byte of a category is a marker and is cut off whatever it is: `*` here, `1` in the
  // next row.
  row("RPL_LISTCATEGORY") << QByteArray("servidor:RPL_LISTCATEGORY *Amistad") << none << none << none << none
                          << Lines{"Amistad"} << true;
  row("RPL_LISTCATEGORY, high bytes") << QByteArray("servidor:RPL_LISTCATEGORY 1Pa\xEDses") << none << none << none
                                      << none << Lines{"Pa\xEDses"} << true;
  // The box has a fixed text; the nick named by the server is not shown.
  row("ERR_NICKNAMEINUSE") << QByteArray("servidor:ERR_NICKNAMEINUSE Ana") << none << none << Lines{NickInUse()} << none
                           << none << true;
  row("ERR_PASSWDMISMATCH") << QByteArray("servidor:ERR_PASSWDMISMATCH Ana") << none << none << Lines{PasswordNeeded()}
                            << none << none << true;
  // The blank at the end of the line is missing from the box, because the room comes from the
  // trimmed parameters.
  row("ERR_CHANNELISFULL") << QByteArray("servidor:ERR_CHANNELISFULL /Amistad/#Madrid ") << none << none
                           << Lines{Ui("El canal está completo:\n/Amistad/#Madrid")} << none << none << true;
  row("ERR_YOURONCHANNEL") << QByteArray("servidor:ERR_YOURONCHANNEL /Amistad/#Madrid") << none << none
                           << Lines{Ui("Ya está en el canal:\n/Amistad/#Madrid")} << none << none << true;
  row("ERR_BADCHANNELKEY") << QByteArray("servidor:ERR_BADCHANNELKEY /Amistad/#Madrid") << none << none
                           << Lines{Ui("Escriba la contraseña para la sala:")} << none << none << true;
  // Any other ERR_ shows the whole line as it came, sender and blanks included.
  row("ERR_FOO") << QByteArray("  servidor:ERR_FOO  algo raro ") << none << none
                 << Lines{"Error del servidor:\n  servidor:ERR_FOO  algo raro "} << none << none << true;
  // The bare prefix already counts as a server error, even with no name behind it.
  row("ERR_ alone") << QByteArray("ERR_") << none << none << Lines{"Error del servidor:\nERR_"} << none << none << true;
  // A longer name must not match the known error it begins with, so it falls through to the
  // general box.
  row("known ERR_ with a suffix") << QByteArray("servidor:ERR_NICKNAMEINUSEX Ana") << none << none
                                  << Lines{"Error del servidor:\nservidor:ERR_NICKNAMEINUSEX Ana"} << none << none
                                  << true;

  // Commands are compared case-sensitively and whole.
  row("ping") << QByteArray("servidor:ping 123") << none << none << none << none << none << true;
  row("Rpl_pass") << QByteArray("servidor:Rpl_pass") << none << none << none << none << none << true;
  row("privmsg") << QByteArray("Ana:privmsg /A/#M:hola") << none << none << none << none << none << true;
  row("rpl_namesend") << QByteArray("servidor:rpl_namesend") << none << none << none << none << none << true;
  row("err_foo") << QByteArray("servidor:err_foo x") << none << none << none << none << none << true;
  row("Err_foo") << QByteArray("servidor:Err_foo x") << none << none << none << none << none << true;
  row("XYZ") << QByteArray("servidor:XYZ a b") << none << none << none << none << none << true;
  row("PINGX") << QByteArray("servidor:PINGX 1") << none << none << none << none << none << true;
  // Neither a name with an extra letter nor, in the next row, one cut short may match a known
  // command.
  row("RPL_LISTX") << QByteArray("servidor:RPL_LISTX /A/#M 2") << none << none << none << none << none << true;
  row("RPL_JOI") << QByteArray("servidor:RPL_JOI /A/#M:Ana 2") << none << none << none << none << none << true;
  // A body carrying its scrambled terminator ends in byte 255, which the
  // command keeps.
  row("RPL_PASS with terminator") << QByteArray("servidor:RPL_PASS\xFF") << none << none << none << none << none
                                  << true;
  // Lines without a command must pass without any effect.
  row("empty line") << QByteArray() << none << none << none << none << none << true;
  row("colon only") << QByteArray(":") << none << none << none << none << none << true;
}

void TstDispatcher::replyTable() {
  QFETCH(QByteArray, line);
  QFETCH(Lines, calls);
  QFETCH(Lines, sent);
  QFETCH(Lines, boxes);
  QFETCH(Lines, channels);
  QFETCH(Lines, categories);
  QFETCH(bool, namesAwaited);

  LoggedIn t;
  // One line per client, so no row can depend on what an earlier row left behind.
  t.Receive(line);
  QCOMPARE(TakeHandlerCalls(), calls);
  QCOMPARE(t.socket.Lines(), sent);
  QCOMPARE(t.dialogs.Texts(), boxes);
  QCOMPARE(t.main.channels, channels);
  QCOMPARE(t.main.categories, categories);
  // The cast gives both sides the same type, which `QCOMPARE` needs. The count is 1 while the
  // request made by `LoggedIn` is pending.
  QCOMPARE(t.state.NamesRequests.size(), std::size_t(namesAwaited ? 1 : 0));
  // Server replies never change who the user is.
  QCOMPARE(t.state.OwnNick, QByteArray("Yo"));
}

void TstDispatcher::missingHandlersIgnoreTheirReplies() {
  TestClient t;  // no handlers filled in
  t.state.OwnNick = "Yo";
  // These six commands are the ones that reach a handler in the reply table. With no handler set,
  // each must be dropped without a frame or a box.
  for (const char* line : {"Ana:PRIVMSG /A/#M:hola", "s:RPL_JOIN /A/#M:Ana 2", "s:RPL_PART /A/#M:Ana",
                           "s:RPL_NAMES /A/#M:Ana 2", "Ana:RPL_NICK Bea", "s:RPL_TOPIC /A/#M:t"})
    t.Receive(line);
  QVERIFY(t.socket.frames.isEmpty());
  QVERIFY(t.dialogs.boxes.empty());
}

void TstDispatcher::pingReplyBytes() {
  LoggedIn t;
  // The frame is scrambled by hand and the raw bytes of the answer are compared, so this covers
  // the encoding that the line-based checks elsewhere do not look at.
  ProcessFrame(t.client, Scramble("servidor:PING 123", t.config.ScrambleKey));
  QCOMPARE(t.socket.frames, Lines{EncodeClientFrame("Yo:PONG servidor:123 servidor", t.config.ScrambleKey)});
}

void TstDispatcher::statsCountNeedsConfirmedNick() {
  LoggedIn t;
  // An empty `OwnNick` means that the server has not confirmed a nick yet.
  t.state.OwnNick.clear();
  // The window is filled first, because the early reply must leave it alone, and clearing or
  // disabling would go unnoticed on an empty one.
  t.main.channels = {"Madrid (25)"};
  t.main.channelText = "Madrid (25)";
  t.main.channelEnabled = true;
  t.main.joinEnabled = true;
  t.main.categories = {"Amistad"};
  t.main.categoryText = "Amistad";
  t.Receive("servidor:RPL_STATSCOUNT 1234");
  QVERIFY(t.socket.frames.isEmpty());
  QCOMPARE(t.main.channelText, QByteArray("Madrid (25)"));
  QVERIFY(t.main.channelEnabled);
  QVERIFY(t.main.joinEnabled);
  QCOMPARE(t.main.categories, Lines{"Amistad"});

  // Once the nick is confirmed the same reply asks for the categories.
  t.state.OwnNick = "Yo";
  t.Receive("servidor:RPL_STATSCOUNT 1234");
  // Asking for the categories also resets the window: both lists are emptied, and the channel box
  // and the join button are disabled until the list is complete.
  QCOMPARE(t.socket.Lines(), Lines{"Yo:LIST"});
  QVERIFY(t.main.channels.isEmpty());
  QCOMPARE(t.main.channelText, Ui("     ....Leyendo categorías...."));
  QVERIFY(!t.main.channelEnabled);
  QVERIFY(!t.main.joinEnabled);
  QVERIFY(t.main.categories.isEmpty());
  QVERIFY(t.main.categoryText.isEmpty());
}

void TstDispatcher::channelEntry_data() {
  QTest::addColumn<QByteArray>("parameters");
  QTest::addColumn<QByteArray>("entry");

  QTest::newRow("room, count, more") << QByteArray("/Amistad/#Madrid 25 canal de amigos") << QByteArray("Madrid (25)");
  QTest::newRow("room and count") << QByteArray("/Amistad/#Madrid 25") << QByteArray("Madrid (25)");
  // Without a blank there is no split into name and count, so the whole text, less its hash, lands
  // in the parentheses: `#Madrid` gives `(Madrid)`.
  QTest::newRow("no space") << QByteArray("#Madrid") << QByteArray("(Madrid)");
  // The hash is optional; without one the name starts at the beginning of the parameters.
  QTest::newRow("no hash") << QByteArray("Madrid 25") << QByteArray("Madrid (25)");
  // Only the text up to the first hash is cut, so a room name may contain another one: `/A/#Sala#2
  // 7` gives `Sala#2 (7)`.
  QTest::newRow("second hash stays") << QByteArray("/A/#Sala#2 7") << QByteArray("Sala#2 (7)");
  // Two blanks in a row are not merged. The count is what stands between them, which is nothing,
  // so the 25 is lost.
  QTest::newRow("two spaces") << QByteArray("/A/#Madrid  25") << QByteArray("Madrid ()");
  QTest::newRow("high bytes") << QByteArray(
                                     "/Pa\xEDses/#Espa\xF1"
                                     "a 3")
                              << QByteArray(
                                     "Espa\xF1"
                                     "a (3)");
  QTest::newRow("hash only") << QByteArray("#") << QByteArray("()");
  // Empty parameters still give an entry, with both name and count blank.
  QTest::newRow("empty") << QByteArray() << QByteArray("()");
}

void TstDispatcher::channelEntry() {
  QFETCH(QByteArray, parameters);
  QFETCH(QByteArray, entry);
  QCOMPARE(ChannelEntry(parameters), entry);
}

void TstDispatcher::listEntriesKeepArrivalOrder() {
  LoggedIn t;
  t.Receive("servidor:RPL_LIST /Amistad/#Zaragoza 3");
  t.Receive("servidor:RPL_LIST /Amistad/#Madrid 25");
  t.Receive("servidor:RPL_LIST /Amistad/#Avila 1");
  // Zaragoza stays ahead of Avila: entries are appended as they come and not sorted.
  QCOMPARE(t.main.channels, (Lines{"Zaragoza (3)", "Madrid (25)", "Avila (1)"}));
  t.Receive("servidor:RPL_LISTCATEGORY *Ocio");
  t.Receive("servidor:RPL_LISTCATEGORY *Amistad");
  QCOMPARE(t.main.categories, (Lines{"Ocio", "Amistad"}));
}

void TstDispatcher::listComplete_data() {
  QTest::addColumn<int>("channelItems");
  QTest::addColumn<int>("joined");
  QTest::addColumn<bool>("limit");
  QTest::addColumn<QByteArray>("channelText");
  QTest::addColumn<bool>("focused");
  QTest::addColumn<bool>("droppedDown");
  QTest::addColumn<bool>("join");

  const QByteArray pickChannel("  (Seleccione un canal)  ");
  const QByteArray pickCategory = Ui("  (Seleccione una categoría)  ");
  // The end-of-list reply does not say which list ended, so the outcome depends on whether the
  // channel list is empty. Here it is, so the category box drops down.
  QTest::newRow("after categories") << 0 << 0 << true << pickCategory << false << true << true;
  QTest::newRow("after channels") << 2 << 0 << true << pickChannel << true << false << true;
  // Two joined rooms are still below the limit, so joining stays possible.
  QTest::newRow("one channel") << 1 << 2 << true << pickChannel << true << false << true;
  // With the limit on, three joined rooms disable the join button. The next row has the same three
  // rooms with the limit off and keeps it enabled.
  QTest::newRow("three joined, limit on") << 2 << 3 << true << pickChannel << true << false << false;
  QTest::newRow("three joined, limit off") << 2 << 3 << false << pickChannel << true << false << true;
  // The two decisions are independent: the empty list still opens the categories while the limit
  // still blocks joining.
  QTest::newRow("empty channel list, limit on") << 0 << 3 << true << pickCategory << false << true << false;
}

void TstDispatcher::listComplete() {
  QFETCH(int, channelItems);
  QFETCH(int, joined);
  QFETCH(bool, limit);
  QFETCH(QByteArray, channelText);
  QFETCH(bool, focused);
  QFETCH(bool, droppedDown);
  QFETCH(bool, join);

  LoggedIn t;
  for (int i = 0; i < channelItems; ++i) t.main.channels.append("C" + QByteArray::number(i) + " (1)");
  tertul::test::JoinRooms(t.state, joined);
  t.main.checked[Option::LimitChannels] = limit;
  // The button starts in the opposite state, so the check below passes only if the reply really
  // sets it.
  t.main.joinEnabled = !join;

  t.Receive("servidor:RPL_LISTEND");
  QVERIFY(t.main.categoryEnabled);
  QVERIFY(t.main.channelEnabled);
  QVERIFY(t.main.searchEnabled);
  QCOMPARE(t.main.joinEnabled, join);
  QCOMPARE(t.main.channelText, channelText);
  // Focus and drop-down are counted, so this also catches a second call, not just a missing one.
  QCOMPARE(t.main.channelsFocused, focused ? 1 : 0);
  QCOMPARE(t.main.categoryDroppedDown, droppedDown ? 1 : 0);
  QCOMPARE(t.main.channels.size(), channelItems);
  QVERIFY(t.socket.frames.isEmpty());
}

void TstDispatcher::loginAndListSequence() {
  TestClient t(test::RecordingHandlers());
  TakeHandlerCalls();
  t.main.nick = "Ana";
  t.state.PassToken = "MORNINGSTARDUSTPELICANJOY";

  ConnectionEstablished(t.client);
  t.Receive("servidor:RPL_PASS");
  // Both login lines start with a bare colon, because no nick has been confirmed to put in front
  // of it.
  QCOMPARE(t.socket.Lines(), (Lines{":PASS MORNINGSTARDUSTPELICANJOY", ":NICK Ana"}));

  t.Receive("servidor:RPL_STATSCOUNT 10");  // too early: no nick confirmed yet
  t.Receive("servidor:RPL_NICK Ana");
  // The handlers used here only record the call and do not store the nick, so the test has to set
  // `OwnNick` itself before going on.
  QCOMPARE(TakeHandlerCalls(), Lines{"Nick|servidor|Ana"});
  t.state.OwnNick = "Ana";  // what the nick handler of the layer above does
  t.Receive("servidor:RPL_STATSCOUNT 10");
  // Three lines in all: the password, the nick and this list request. A fourth would mean that the
  // early count had been answered as well.
  QCOMPARE(t.socket.Lines().size(), 3);
  QCOMPARE(t.socket.Lines().last(), QByteArray("Ana:LIST"));

  t.Receive("servidor:RPL_LISTCATEGORY *Amistad");
  t.Receive("servidor:RPL_LISTCATEGORY *Ocio");
  t.Receive("servidor:RPL_LISTEND");
  QCOMPARE(t.main.categories, (Lines{"Amistad", "Ocio"}));
  // No channels have arrived yet, so this end of list belongs to the categories and opens their
  // box.
  QCOMPARE(t.main.categoryDroppedDown, 1);
  QCOMPARE(t.main.channelsFocused, 0);

  t.main.categoryText = "Amistad";
  // The request is built from the category chosen in the window, which is why `categoryText` is
  // set just before.
  ListCategoryChannels(t.client);
  t.Receive("servidor:RPL_LIST /Amistad/#Madrid 25");
  t.Receive("servidor:RPL_LIST /Amistad/#Sevilla 4");
  t.Receive("servidor:RPL_LISTEND");
  QCOMPARE(t.socket.Lines().last(), QByteArray("Ana:LIST /Amistad"));
  QCOMPARE(t.main.channels, (Lines{"Madrid (25)", "Sevilla (4)"}));
  QCOMPARE(t.main.channelsFocused, 1);
  // Still 1 from the category list: with channels present, the end of the list moves the focus and
  // leaves the category box closed.
  QCOMPARE(t.main.categoryDroppedDown, 1);
  QCOMPARE(t.main.channelText, QByteArray("  (Seleccione un canal)  "));

  // A category without channels drops the category box down again.
  t.main.categoryText = "Ocio";
  // The request has to empty the channel list of the previous category. If Madrid and Sevilla were
  // left in it, the end of the list would focus the channels instead of opening the categories.
  ListCategoryChannels(t.client);
  t.Receive("servidor:RPL_LISTEND");
  QVERIFY(t.main.channels.isEmpty());
  QCOMPARE(t.main.categoryDroppedDown, 2);
  QCOMPARE(t.main.channelText, Ui("  (Seleccione una categoría)  "));
  QVERIFY(t.dialogs.boxes.empty());
}

void TstDispatcher::nickErrorsFocusNickAfterTheBox_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("text");
  // The two errors differ only in their text; the focus rule is the same for both.
  QTest::newRow("in use") << QByteArray("servidor:ERR_NICKNAMEINUSE Ana") << NickInUse();
  QTest::newRow("password") << QByteArray("servidor:ERR_PASSWDMISMATCH Ana") << PasswordNeeded();
}

void TstDispatcher::nickErrorsFocusNickAfterTheBox() {
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, text);
  LoggedIn t;
  t.Receive(line);
  QCOMPARE(t.dialogs.boxes.size(), std::size_t(1));
  // A plain message box, not one that asks for input.
  QVERIFY(!t.dialogs.boxes.front().prompt);
  QCOMPARE(t.dialogs.boxes.front().text, text);
  QCOMPARE(t.main.nickFocused, 0);  // not while the box is up
  t.dialogs.Close();
  // Closing the box triggers the focus change, so the user can type another nick straight away.
  QCOMPARE(t.main.nickFocused, 1);
  QVERIFY(t.socket.frames.isEmpty());
}

void TstDispatcher::errorBoxesShowServerTextAsIs_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("text");

  QTest::newRow("format directives, full channel")
      << QByteArray("servidor:ERR_CHANNELISFULL %s%n%1 %2 %%") << (Ui("El canal está completo:\n") + "%s%n%1 %2 %%");
  QTest::newRow("markup, already on channel")
      << QByteArray("servidor:ERR_YOURONCHANNEL <b>x</b> &amp;") << (Ui("Ya está en el canal:\n") + "<b>x</b> &amp;");
  // Other errors show the whole line, so directives in the sender part must come through unchanged
  // too.
  QTest::newRow("format directives, other error")
      << QByteArray("%1:ERR_X %s %n %1 <i>y</i>") << QByteArray("Error del servidor:\n%1:ERR_X %s %n %1 <i>y</i>");
  QTest::newRow("high bytes") << QByteArray(
                                     "s:ERR_CHANNELISFULL Espa\xF1"
                                     "a \x80\xFF")
                              << (Ui("El canal está completo:\n") +
                                  "Espa\xF1"
                                  "a \x80\xFF");
  // The line break at the end survives because this box shows the raw line; parameters taken from
  // `ParseLine` would have lost it.
  QTest::newRow("line breaks in the server text")
      << QByteArray("s:ERR_Z a\nb\r\n") << QByteArray("Error del servidor:\ns:ERR_Z a\nb\r\n");
}

void TstDispatcher::errorBoxesShowServerTextAsIs() {
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, text);
  LoggedIn t;
  t.Receive(line);
  QCOMPARE(t.dialogs.Texts(), Lines{text});
  t.dialogs.Close();
  // Only the two nick errors move the focus. Closing one of these boxes must leave the nick field
  // alone.
  QCOMPARE(t.main.nickFocused, 0);
  QVERIFY(t.socket.frames.isEmpty());
}

void TstDispatcher::badChannelKey_data() {
  QTest::addColumn<QByteArray>("parameters");
  QTest::addColumn<bool>("confirm");
  QTest::addColumn<QByteArray>("entry");
  QTest::addColumn<Lines>("sent");

  // The password is sent by repeating the join: room, the letter `c`, then the entry.
  QTest::newRow("room") << QByteArray("/Amistad/#Madrid") << true << QByteArray("secreto")
                        << Lines{"Yo:JOIN /Amistad/#Madrid c secreto"};
  // The room starts at the first slash, so `clave para ` is dropped, and the trailing blanks are
  // already gone from the trimmed parameters.
  QTest::newRow("text before the room") << QByteArray("clave para /Amistad/#Madrid  ") << true << QByteArray("k")
                                        << Lines{"Yo:JOIN /Amistad/#Madrid c k"};
  // Without a slash the parameters are taken whole as the room.
  QTest::newRow("no slash") << QByteArray("Madrid") << true << QByteArray("k") << Lines{"Yo:JOIN Madrid c k"};
  // The entry goes out exactly as typed, since blanks may belong to the password. The double blank
  // after `c` is the separator plus the first character of the entry.
  QTest::newRow("entry not trimmed") << QByteArray("/A/#M") << true << QByteArray(" dos  palabras ")
                                     << Lines{"Yo:JOIN /A/#M c  dos  palabras "};
  // Confirming with nothing typed still sends the join, ending in a blank. Only cancelling sends
  // nothing.
  QTest::newRow("empty entry") << QByteArray("/A/#M") << true << QByteArray() << Lines{"Yo:JOIN /A/#M c "};
  QTest::newRow("entry with high bytes") << QByteArray("/A/#M") << true
                                         << QByteArray(
                                                "contrase\xF1"
                                                "a")
                                         << Lines{
                                                "Yo:JOIN /A/#M c contrase\xF1"
                                                "a"};
  QTest::newRow("cancelled") << QByteArray("/A/#M") << false << QByteArray() << Lines{};
}

void TstDispatcher::badChannelKey() {
  QFETCH(QByteArray, parameters);
  QFETCH(bool, confirm);
  QFETCH(QByteArray, entry);
  QFETCH(Lines, sent);

  LoggedIn t;
  t.Receive("servidor:ERR_BADCHANNELKEY " + parameters);
  QCOMPARE(t.dialogs.boxes.size(), std::size_t(1));
  // This refers to the box inside the list, so it may only be used until the box is answered or
  // closed; the list is empty after that.
  const auto& box = t.dialogs.boxes.front();
  QVERIFY(box.prompt);
  QCOMPARE(box.text, Ui("Escriba la contraseña para la sala:"));
  QCOMPARE(box.maxLength, 255);
  QVERIFY(t.socket.frames.isEmpty());  // nothing before the user answers

  // Answering and closing are the two ways out of the prompt, and both must remove it.
  if (confirm)
    t.dialogs.Answer(entry);
  else
    t.dialogs.Close();
  QCOMPARE(t.socket.Lines(), sent);
  QVERIFY(t.dialogs.boxes.empty());
}

QTEST_GUILESS_MAIN(TstDispatcher)
#include "tst_dispatcher.moc"
