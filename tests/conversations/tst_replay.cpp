// Recorded exchanges with the stand-in service (tests/data/exchanges),
// replayed through the real receive path, dispatcher and conversation
// handlers, and what they leave in the windows.
#include <QtTest>
#include <map>

#include "Conversations.h"
#include "Replay.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::test;

using Lines = QList<QByteArray>;

namespace {

// The entries of a call log that start with prefix.
Lines Calls(const CallLog& log, const QByteArray& prefix) {
  Lines out;
  for (const QByteArray& call : log) {
    if (call.startsWith(prefix)) out.append(call);
  }
  return out;
}

// The member list a channel window shows after the calls in its log, in the
// order the nicks arrived: as in the real list, a nick already listed is not
// added twice, and a rename keeps the entry.
Lines Members(const CallLog& log) {
  Lines members;
  for (const QByteArray& call : log) {
    const Lines f = call.split('|');
    if (f[0] == "AddUser" && !members.contains(f[1])) members.append(f[1]);
    if (f[0] == "RemoveUser") members.removeAll(f[1]);
    if (f[0] == "RenameUser" && members.contains(f[1])) members[members.indexOf(f[1])] = f[2];
  }
  return members;
}

// What evening.txt leaves behind.
void CheckEvening(TestClient& t) {
  const QByteArray cafe = Ui("/Amistad/#Café");
  const QByteArray newNick = Ui("Tertulián");

  QCOMPARE(t.main.categories, (Lines{"Amistad", "Ciudades", Ui("Música"), "Deportes", "Aficiones"}));
  QCOMPARE(t.main.channels,
           (Lines{"Charla (14)", Ui("Café (8)"), "Nocturnos (6)", "Reservado (4)", "Mayores_de_40 (5)"}));
  QCOMPARE(t.main.confirmed, (Lines{"Tertuliano", newNick}));
  QCOMPARE(t.state.OwnNick, newNick);

  // One window each, and only those: neither the private room's RPL_JOIN nor
  // Lola's line in the channel makes another one. Both are gone at the end.
  QCOMPARE(t.windows.log,
           (Lines{"CreateChannel|" + cafe, "CreateQuery|Lola|", "DestroyQuery|Lola", "DestroyChannel|" + cafe}));

  FakeChannelWindow* channel = t.windows.Channel(0);
  QCOMPARE(Calls(channel->log, "SetTopic|"), Lines{Ui("SetTopic|Un café, una silla y conversación")});
  // The user's own arrival is announced; the member list that follows is not.
  QCOMPARE(Calls(channel->log, "AddUser|"), (Lines{
                                                "AddUser|Tertuliano|USUARIOREGISTRADO|1|0",
                                                "AddUser|Atenea|ADMINISTRADOR|0|0",
                                                Ui("AddUser|Begoña|OPERADORA|0|0"),
                                                "AddUser|Lola|USUARIAREGISTRADA|0|0",
                                                "AddUser|Esther|USUARIAREGISTRADA|0|0",
                                                "AddUser|Julen|USUARIONOREGISTRADO|0|0",
                                                "AddUser|Carmen33|USUARIONOREGISTRADO|0|0",
                                                "AddUser|Jorge_mad|USUARIOREGISTRADO|0|0",
                                                "AddUser|Cristina_bcn|USUARIONOREGISTRADO|0|0",
                                                "AddUser|Tertuliano|USUARIOREGISTRADO|0|0",
                                            }));
  QCOMPARE(Calls(channel->log, "RenameUser|"), Lines{"RenameUser|Tertuliano|" + newNick});
  QCOMPARE(Members(channel->log), (Lines{newNick, "Atenea", Ui("Begoña"), "Lola", "Esther", "Julen", "Carmen33",
                                         "Jorge_mad", "Cristina_bcn"}));
  // The echo of the user's lines under the nick of the moment; a line that
  // names the new nick is a mention.
  QCOMPARE(Calls(channel->log, "WriteChat|"),
           (Lines{
               "WriteChat|Tertuliano|Buenas noches a todos|#000000",
               Ui("WriteChat|Cristina_bcn|Aquí estamos, como siempre|#000000"),
               "WriteChat|Lola|Totalmente de acuerdo|#000000",
               "WriteChat|" + newNick + "|Vuelvo con otro nick|#000000",
               Ui("WriteChat|Jorge_mad|Jaja, Tertulián sabe de lo que hablo|#800080"),
           }));
  // The part closed the window and forgot it.
  QVERIFY(channel->destroyed);
  QCOMPARE(t.state.Channels.Count(), 0);
  QCOMPARE(t.state.JoinedCount(), 0);

  // The private window took the room its first line opened and shows Lola's
  // answers, not her line in the channel, nor the echo of the user's lines.
  FakePrivateWindow* query = t.windows.Query(0);
  QCOMPARE(query->Nick(), QByteArray("Lola"));
  QCOMPARE(query->RoomName(), QByteArray("/#PRIV_1"));
  QCOMPARE(query->log, (Lines{
                           "BringToFront",
                           Ui("ShowIncoming|¡Hola Tertuliano! Soy Lola, la anfitriona. Pregúntame lo que quieras "
                              "sobre esta tertulia."),
                           Ui("ShowIncoming|Cuéntame más, que me interesa."),
                       }));
  QVERIFY(t.state.PendingPartner.isEmpty());
  // Closing it destroyed and forgot it; the server's confirmation of the
  // part names the user and finds no window.
  QVERIFY(query->destroyed);
  QCOMPARE(t.state.Queries.Count(), 0);

  QCOMPARE(t.dialogs.Texts(), Lines{});
  QVERIFY(t.state.IgnoreList.IsEmpty());
}

using WindowCheck = void (*)(TestClient&);

// The checks of the windows, by capture. A capture without one must replay.
const std::map<QString, WindowCheck>& WindowChecks() {
  static const std::map<QString, WindowCheck> checks{{QStringLiteral("evening.txt"), &CheckEvening}};
  return checks;
}

}  // namespace

class TstReplay : public QObject {
  Q_OBJECT

 private slots:
  void replay_data();
  void replay();
  void harness_data();
  void harness();
  void escapesRoundTrip();
};

void TstReplay::replay_data() {
  QTest::addColumn<QString>("capture");
  QTest::addColumn<int>("sliceBytes");

  const QStringList captures = ExchangeFiles();
  for (const auto& [capture, check] : WindowChecks())
    QVERIFY2(captures.contains(capture), qPrintable(ExchangePath(capture) + " is missing"));
  // All at once, a byte per read, and the reads of the real client.
  const std::pair<const char*, int> slices[] = {{"whole", 0}, {"1 byte", 1}, {"16 KiB", 16 * 1024}};
  for (const QString& capture : captures) {
    for (const auto& [name, bytes] : slices) QTest::addRow("%s, %s", qPrintable(capture), name) << capture << bytes;
  }
}

void TstReplay::replay() {
  QFETCH(QString, capture);
  QFETCH(int, sliceBytes);

  const Exchange exchange = LoadExchange(ExchangePath(capture));
  QVERIFY2(exchange.error.isEmpty(), qPrintable(exchange.error));
  TestClient t(ConversationHandlers());
  const QString failure = Replay(t, exchange, sliceBytes);
  QVERIFY2(failure.isEmpty(), qPrintable(failure));

  // No registry may keep a window that was destroyed.
  for (qsizetype i = 0; i < t.state.Channels.Count(); ++i)
    QVERIFY(!static_cast<FakeChannelWindow*>(t.state.Channels.Object(i))->destroyed);
  for (qsizetype i = 0; i < t.state.Queries.Count(); ++i)
    QVERIFY(!static_cast<FakePrivateWindow*>(t.state.Queries.Object(i))->destroyed);

  const auto check = WindowChecks().find(capture);
  if (check != WindowChecks().end()) check->second(t);
}

// The replay itself must fail where the client and the file disagree, or a
// capture would pass whatever the client sent.
void TstReplay::harness_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QString>("failure");

  const QByteArray pass = "> :PASS MORNINGSTARDUSTPELICANJOY\n";
  QTest::newRow("matching") << "! connect Ana\n" + pass + "< servidor:RPL_PASS\n> :NICK Ana\n" << QString();
  QTest::newRow("escapes, CRLF and comments") << QByteArray("# login\r\n! connect Pe\\xF1alara\r\n" + pass.chopped(1) +
                                                            "\r\n\r\n< servidor:RPL_PASS\r\n> :NICK Pe\\xf1alara\r\n")
                                              << QString();
  QTest::newRow("another line")
      << QByteArray("! connect Ana\n> :PASS OTRO\n")
      << QString(R"(x.txt:2: the client sent ":PASS MORNINGSTARDUSTPELICANJOY"; expected ":PASS OTRO")");
  QTest::newRow("a line the file leaves out")
      << QByteArray("! connect Ana\n< servidor:RPL_PASS\n> :NICK Ana\n")
      << QString(
             R"(x.txt:2: the client sent ":PASS MORNINGSTARDUSTPELICANJOY", which the exchange does not expect before this line)");
  QTest::newRow("a line after the last")
      << "! connect Ana\n" + pass + "< servidor:RPL_PASS\n"
      << QString(R"(x.txt:4: the client sent ":NICK Ana", which the exchange does not expect before this line)");
  QTest::newRow("a line never sent") << "! connect Ana\n" + pass + "> :NICK Ana\n"
                                     << QString(R"(x.txt:3: the client sent nothing; expected ":NICK Ana")");
  QTest::newRow("a reply before its question") << "! connect Ana\n" + pass + "> :NICK Ana\n< servidor:RPL_PASS\n"
                                               << QString(R"(x.txt:3: the client sent nothing; expected ":NICK Ana")");
  QTest::newRow("unknown action") << QByteArray("! dance\n") << QString(R"(x.txt:1: unknown action "dance")");
  QTest::newRow("no such window") << QByteArray("! say /A/#B hola\n")
                                  << QString("x.txt:1: no channel window for /A/#B");
  QTest::newRow("no such channel entry") << QByteArray("! join Caf\\xE9 (8)\n")
                                         << QString(R"-(x.txt:1: the channel box holds no entry "Caf\xE9 (8)")-");
  QTest::newRow("bad escape") << QByteArray("\n< a\\x4\n")
                              << QString(R"(x.txt:2: a backslash that starts no \xNN escape at byte 2)");
  QTest::newRow("raw byte above 0x7E") << QByteArray("< Caf\xC3\xA9\n")
                                       << QString(R"(x.txt:1: raw byte 0xc3 at byte 4; write it as \xNN)");
  QTest::newRow("raw tab") << QByteArray("< a\tb\n")
                           << QString(R"(x.txt:1: raw byte 0x09 at byte 2; write it as \xNN)");
  QTest::newRow("no space after the marker")
      << QByteArray("<servidor:RPL_PASS\n") << QString("x.txt:1: the marker is followed by one space");
  QTest::newRow("no marker") << QByteArray("servidor:RPL_PASS\n")
                             << QString("x.txt:1: a line must start with <, >, ! or #");
}

void TstReplay::harness() {
  QFETCH(QByteArray, text);
  QFETCH(QString, failure);
  TestClient t(ConversationHandlers());
  QCOMPARE(Replay(t, ParseExchange(text, QStringLiteral("x.txt")), 0), failure);
}

void TstReplay::escapesRoundTrip() {
  QByteArray every;
  for (int c = 0; c < 256; ++c) every.append(static_cast<char>(c));
  for (const QByteArray& line : {every, QByteArray("a \\x41 "), QByteArray(" ")}) {
    const QByteArray written = EscapeExchangeText(line);
    for (char c : written) QVERIFY(c >= 0x20 && c <= 0x7E);
    QVERIFY(!written.endsWith(' '));
    const Exchange e = ParseExchange("< " + written + "\n", QStringLiteral("x.txt"));
    QVERIFY2(e.error.isEmpty(), qPrintable(e.error));
    QCOMPARE(e.steps.size(), 1);
    QCOMPARE(e.steps[0].text, line);
  }
}

QTEST_GUILESS_MAIN(TstReplay)
#include "tst_replay.moc"
