// The client program: it starts with good settings and refuses bad ones.
#include <QProcess>
#include <QTest>

// Runs the real client program as a child process and judges it by its exit status, its error
// output and whether it keeps running.
class TestStartup : public QObject {
  Q_OBJECT
 private slots:
  // Each row spoils one setting in one way. "abcd1234" has the same length as the good key used
  // below but contains digits, and the long token is the lower-case one in capitals with one
  // letter more.
  void refusesMalformedSettings_data() {
    QTest::addColumn<QString>("variable");
    QTest::addColumn<QString>("value");
    QTest::newRow("key too short") << "TERTUL_SCRAMBLE_KEY" << "abc";
    QTest::newRow("key not letters") << "TERTUL_SCRAMBLE_KEY" << "abcd1234";
    QTest::newRow("token lower case") << "TERTUL_ACCESS_TOKEN" << "morningstardustpelicanjoy";
    QTest::newRow("token too long") << "TERTUL_ACCESS_TOKEN" << "MORNINGSTARDUSTPELICANJOYS";
    QTest::newRow("host with path") << "TERTUL_DEFAULT_WEB_HOST" << "example.org/chat";
    QTest::newRow("host empty") << "TERTUL_DEFAULT_WEB_HOST" << "";
    QTest::newRow("address not http") << "TERTUL_AUTHOR_WEB_ADDRESS" << "file:///etc/passwd";
  }

  void refusesMalformedSettings() {
    QFETCH(QString, variable);
    QFETCH(QString, value);
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(variable, value);
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TERTUL_CLIENT_BINARY), {});
    // A client that accepted the bad value would stay open, and the wait would fail after 10
    // seconds.
    QVERIFY(p.waitForFinished(10000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 2);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError());
    QVERIFY2(err.contains(variable), qPrintable(err));
    // The length check leaves out the empty host, because every text contains the empty text. The
    // shortest value tested is "abc".
    if (value.size() >= 3) QVERIFY2(!err.contains(value), "a refused value is not echoed");
  }

  void startsWithGoodSettings() {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TERTUL_SCRAMBLE_KEY"), QStringLiteral("OtraClav"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(TERTUL_CLIENT_BINARY), {});
    QVERIFY(p.waitForStarted(10000));
    // Here the timeout is the success: a client that refused its settings would have ended within
    // 1.5 seconds.
    QVERIFY(!p.waitForFinished(1500));  // still running: the window is up
#ifdef Q_OS_WIN
    // terminate() asks through the program's windows, and offscreen it has
    // none that Windows knows of.
    p.kill();
#else
    p.terminate();
#endif
    // Waits for the end, so that no client outlives the test.
    QVERIFY(p.waitForFinished(10000));
  }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
