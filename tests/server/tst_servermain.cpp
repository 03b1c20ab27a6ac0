// The tertul-server program: its options, the ports it prints, the
// configuration it shares with the client, and a clean stop on a signal.
#include <signal.h>

#include <QProcess>
#include <QRegularExpression>
#include <QtTest>

#include "ServerFixture.h"

using namespace tertul::test;

namespace {

// Builds on the system environment, since the child may need variables such as PATH. insert
// replaces a key or token already set in the shell, so each run uses the fixture's values.
QProcessEnvironment TestEnvironment() {
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TERTUL_SCRAMBLE_KEY", QString::fromLatin1(kTestKey));
  env.insert("TERTUL_ACCESS_TOKEN", QString::fromLatin1(kTestToken));
  return env;
}

// One server process and the ports it reported, which stay 0 until Start has read both lines.
// QProcess kills a child that is still running when it is destroyed, so a check that returns early
// leaves no server behind.
struct Running {
  QProcess process;
  quint16 httpPort = 0;
  quint16 chatPort = 0;

  // Starts the server on free ports and reads the two lines naming them.
  bool Start(QStringList extra = {}) {
    process.setProcessEnvironment(TestEnvironment());
    // Port 0 lets the system pick a free port, so test runs side by side do not collide; the real
    // numbers are then known only from the output.
    process.start(TERTUL_SERVER_BINARY, QStringList{"--http-port", "0", "--chat-port", "0"} + extra);
    if (!process.waitForStarted(5000)) return false;
    const QRegularExpression web(R"(web pages at http://127\.0\.0\.1:(\d+)/chat/azulframe\.htm)");
    const QRegularExpression chat(R"(chat server at 127\.0\.0\.1:(\d+))");
    // Output can arrive in chunks, with the two lines in different reads, so the patterns search
    // all text gathered so far.
    QByteArray out;
    // qWaitFor keeps the event loop running, so process output can arrive while it waits, and
    // gives false if the two lines have not both matched within 10 seconds.
    return QTest::qWaitFor(
        [&] {
          out += process.readAllStandardOutput();
          const auto w = web.match(QString::fromUtf8(out));
          const auto c = chat.match(QString::fromUtf8(out));
          if (!w.hasMatch() || !c.hasMatch()) return false;
          httpPort = static_cast<quint16>(w.captured(1).toUInt());
          chatPort = static_cast<quint16>(c.captured(1).toUInt());
          return true;
        },
        10000);
  }
};

}  // namespace

// Qt Test runs a slot once for each row added by the slot of the same name ending in _data. QFETCH
// finds a column by its name and type, so both must agree.
class TestServerMain : public QObject {
  Q_OBJECT
 private slots:
  void stopsCleanlyOnSignal_data();
  void stopsCleanlyOnSignal();
  void informs_data();
  void informs();
  void refusesBadStart_data();
  void refusesBadStart();
  void portInUse();
};

void TestServerMain::stopsCleanlyOnSignal_data() {
  QTest::addColumn<int>("signal");
  QTest::addColumn<QByteArray>("name");
  QTest::newRow("SIGTERM") << int(SIGTERM) << QByteArray("SIGTERM");
  QTest::newRow("SIGINT") << int(SIGINT) << QByteArray("SIGINT");
}

void TestServerMain::stopsCleanlyOnSignal() {
  QFETCH(int, signal);
  QFETCH(QByteArray, name);
  Running server;
  QVERIFY(server.Start({"--quiet"}));
  QVERIFY(server.httpPort != 0 && server.chatPort != 0);

  // Key and token come from the same variables the client reads.
  ChatTestClient c(kTestKey);
  QVERIFY(c.Connect(server.chatPort));
  QCOMPARE(c.LogIn(kTestToken, "Zoe"), QByteArray("servidor:RPL_NICK Zoe"));
  // This quit leaves the "Zoe: quit" line looked for in the log at the end. The second client
  // stays connected, so the stop has an open connection to close.
  c.Say(":QUIT");
  QVERIFY(c.WaitDisconnected());
  ChatTestClient stays(kTestKey);
  QVERIFY(stays.Connect(server.chatPort));

#ifdef Q_OS_WIN
  Q_UNUSED(signal);
  QSKIP(
      "Windows has no signals to send to another process: the service stops on its console's "
      "control events, which reach only programs attached to the sender's console");
#else
  QVERIFY(kill(static_cast<pid_t>(server.process.processId()), signal) == 0);
#endif
  QVERIFY(server.process.waitForFinished(10000));
  // Qt reports a process killed by an unhandled signal as CrashExit, and the exit code means
  // something only after a normal exit.
  QCOMPARE(server.process.exitStatus(), QProcess::NormalExit);
  QCOMPARE(server.process.exitCode(), 0);
  QVERIFY(stays.WaitDisconnected());
  const QByteArray err = server.process.readAllStandardError();
  // The log is passed as the failure message. These lines are expected even though the server was
  // started with --quiet.
  QVERIFY2(err.contains(name + ", stopping"), err);
  QVERIFY2(err.contains("Zoe: quit"), err);
  QVERIFY2(err.contains("server stopping"), err);
}

void TestServerMain::informs_data() {
  QTest::addColumn<QString>("option");
  QTest::addColumn<QByteArrayList>("expected");
  QTest::newRow("help") << "--help"
                        << QByteArrayList{"--http-port", "--chat-port", "--bind", "--quiet", "--help", "--version"};
  // The release the client shows in its title, not only its numeric part.
  QTest::newRow("version") << "--version" << QByteArrayList{"tertul-server 0.27i"};
}

void TestServerMain::informs() {
  QFETCH(QString, option);
  QFETCH(QByteArrayList, expected);
  QProcess p;
  p.start(TERTUL_SERVER_BINARY, {option});
  QVERIFY(p.waitForFinished(10000));
  QCOMPARE(p.exitCode(), 0);
  const QByteArray out = p.readAllStandardOutput();
  // Each expected text may stand anywhere in the output, so wording and layout can change around
  // it.
  for (const QByteArray& text : expected) QVERIFY2(out.contains(text), text + " not in: " + out);
}

void TestServerMain::refusesBadStart_data() {
  QTest::addColumn<QStringList>("arguments");
  QTest::addColumn<QString>("variable");  // NAME=value, or empty
  QTest::newRow("port out of range") << QStringList{"--http-port", "70000"} << QString();
  QTest::newRow("port not a number") << QStringList{"--chat-port", "x"} << QString();
  QTest::newRow("bind not an address") << QStringList{"--bind", "nowhere"} << QString();
  QTest::newRow("unknown option") << QStringList{"--frobnicate"} << QString();
  QTest::newRow("stray argument") << QStringList{"extra"} << QString();
  // The argument list is empty here, so the one changed variable is the only thing wrong.
  QTest::newRow("bad scramble key") << QStringList() << "TERTUL_SCRAMBLE_KEY=short";
  QTest::newRow("bad token") << QStringList() << "TERTUL_ACCESS_TOKEN=lowercase";
}

void TestServerMain::refusesBadStart() {
  QFETCH(QStringList, arguments);
  QFETCH(QString, variable);
  QProcess p;
  QProcessEnvironment env = TestEnvironment();
  // Splits at the first equals sign: "TERTUL_ACCESS_TOKEN=lowercase" gives the name and
  // "lowercase". A later equals sign would stay in the value.
  if (!variable.isEmpty()) env.insert(variable.section('=', 0, 0), variable.section('=', 1));
  p.setProcessEnvironment(env);
  // A row's arguments come last, so "--http-port 70000" follows "--http-port 0" and must be
  // refused although a good value came first.
  p.start(TERTUL_SERVER_BINARY, QStringList{"--http-port", "0", "--chat-port", "0"} + arguments);
  QVERIFY(p.waitForFinished(10000));
  // Bad options and settings end with 2, while a port that cannot be opened ends with 1, as
  // portInUse checks.
  QCOMPARE(p.exitCode(), 2);
  QVERIFY(p.readAllStandardError().startsWith("tertul-server: "));
}

void TestServerMain::portInUse() {
  Running first;
  QVERIFY(first.Start({"--quiet"}));
  QProcess second;
  second.setProcessEnvironment(TestEnvironment());
  // Only the chat port is taken; the web port is again chosen by the system, so the failure can
  // come only from the chat listener.
  second.start(TERTUL_SERVER_BINARY, {"--http-port", "0", "--chat-port", QString::number(first.chatPort), "--quiet"});
  QVERIFY(second.waitForFinished(10000));
  QCOMPARE(second.exitCode(), 1);
  QVERIFY(second.readAllStandardError().contains("cannot listen"));
#ifdef Q_OS_WIN
  // terminate() asks a program to close through its windows; the service has
  // none, and its clean stop on a console event is not reachable from here.
  first.process.kill();
  QVERIFY(first.process.waitForFinished(10000));
#else
  // Outside Windows terminate() sends SIGTERM, so this too must end with exit code 0.
  first.process.terminate();
  QVERIFY(first.process.waitForFinished(10000));
  QCOMPARE(first.process.exitCode(), 0);
#endif
}

QTEST_GUILESS_MAIN(TestServerMain)
#include "tst_servermain.moc"
