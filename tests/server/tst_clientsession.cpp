// What a chat connection receives, without sockets: frames split out of
// reads of any size, the byte limits before and after the login, and the
// drop of a client that passes them.
#include <QtTest>
#include <algorithm>

#include "ClientSession.h"
#include "Codec.h"

using namespace tertul;
using tertul::server::ClientSession;

namespace {

const QByteArray kKey = "TertuliA";
// Small limits, so that the rows show their edges: frame bodies of 8 bytes
// before the login and 16 after it.
constexpr qsizetype kLogin = 8;
constexpr qsizetype kFrame = 16;

QByteArray Frame(const QByteArray& plain) { return EncodeClientFrame(plain, kKey); }

}  // namespace

class TestClientSession : public QObject {
  Q_OBJECT
 private slots:
  void reads_data();
  void reads();
  void linesAreCountedAsHeard();
};

void TestClientSession::reads_data() {
  QTest::addColumn<QByteArray>("bytes");      // all the client sends
  QTest::addColumn<int>("readSize");          // the most taken at a time
  QTest::addColumn<int>("loginAfter");        // the line after which the rules log the client in; -1: never
  QTest::addColumn<QByteArrayList>("lines");  // handed out, in order
  QTest::addColumn<QByteArray>("dropped");    // the drop's reason; empty: none
  QTest::addColumn<int>("held");              // bytes held at the end

  const QByteArray seven(7, 'x');     // a body of 8 bytes with its terminator
  const QByteArray fifteen(15, 'y');  // a body of 16
  QTest::newRow("frames in one read") << Frame("a") + Frame("bc") << 1024 << -1 << QByteArrayList{"a", "bc"}
                                      << QByteArray() << 0;
  QTest::newRow("frames in reads of one byte")
      << Frame("a") + Frame("bc") << 1 << -1 << QByteArrayList{"a", "bc"} << QByteArray() << 0;
  QTest::newRow("empty frames") << QByteArray("\0\0", 2) << 1024 << -1 << QByteArrayList{"", ""} << QByteArray() << 0;
  QTest::newRow("login frame at the limit") << Frame(seven) << 3 << -1 << QByteArrayList{seven} << QByteArray() << 0;
  QTest::newRow("login frame past the limit") << Frame(seven + "x") << 1024 << -1 << QByteArrayList{}
                                              << QByteArray("sent 9 bytes without a frame delimiter") << 9;
  QTest::newRow("unended frame at the limit") << QByteArray(8, 'z') << 1 << -1 << QByteArrayList{} << QByteArray() << 8;
  QTest::newRow("unended frame past the limit, in reads of one byte")
      << Frame("a") + QByteArray(20, 'z') << 1 << -1 << QByteArrayList{"a"}
      << QByteArray("sent 9 bytes without a frame delimiter") << 9;
  QTest::newRow("frame limit after the login")
      << Frame("a") + Frame(fifteen) << 1024 << 0 << QByteArrayList{"a", fifteen} << QByteArray() << 0;
  QTest::newRow("frame past the limit after the login")
      << Frame("a") + Frame(fifteen + "y") << 1024 << 0 << QByteArrayList{"a"}
      << QByteArray("sent 17 bytes without a frame delimiter") << 17;
  // The long frame arrives before the line that logs the client in has
  // been handled: it is still held to the login limit.
  QTest::newRow("login limit until the login line")
      << Frame("a") + Frame(fifteen) + Frame("b") << 1024 << 1 << QByteArrayList{"a"}
      << QByteArray("sent 9 bytes without a frame delimiter") << 9;
  // The read that brings the login line brings the start of a long frame,
  // which the frame limit lets through once the rules have logged in.
  QTest::newRow("read across the login line") << Frame("L") + Frame(fifteen.left(14)) << 1024 << 0
                                              << QByteArrayList{"L", fifteen.left(14)} << QByteArray() << 0;
}

void TestClientSession::reads() {
  QFETCH(QByteArray, bytes);
  QFETCH(int, readSize);
  QFETCH(int, loginAfter);
  QFETCH(QByteArrayList, lines);
  QFETCH(QByteArray, dropped);
  QFETCH(int, held);

  // The engine's loop, with the bytes as what the socket holds.
  ClientSession session(kKey, kLogin, kFrame, 0);
  QByteArrayList got;
  qsizetype at = 0;
  for (bool more = true; more;) {
    switch (session.Poll()) {
      case ClientSession::Next::Drop: more = false; break;
      case ClientSession::Next::Read: {
        const qsizetype n = std::min<qsizetype>({readSize, session.ReadRoom(), bytes.size() - at});
        QVERIFY(session.ReadRoom() >= 1);
        session.Append(bytes.mid(at, n));
        at += n;
        more = n > 0;
        break;
      }
      case ClientSession::Next::Line:
        got.append(session.TakeLine(got.size() + 1));
        if (got.size() - 1 == loginAfter) session.SetLoggedIn();
        break;
    }
  }
  QCOMPARE(got, lines);
  QCOMPARE(session.DropReason(), dropped);
  QCOMPARE(session.PendingBytes(), held);
  if (!dropped.isEmpty()) {
    // A client that passed its limit stays dropped, and nothing more of
    // it is read than one byte past the limit.
    QCOMPARE(session.Poll(), ClientSession::Next::Drop);
    QCOMPARE(session.PendingBytes(), session.Limit() + 1);
  }
}

void TestClientSession::linesAreCountedAsHeard() {
  ClientSession session(kKey, kLogin, kFrame, 5);
  QCOMPARE(session.LastHeard(), 5);
  session.Append(Frame("a") + Frame("b") + "unended");
  QCOMPARE(session.Poll(), ClientSession::Next::Line);
  QCOMPARE(session.TakeLine(7), QByteArray("a"));
  QCOMPARE(session.Poll(), ClientSession::Next::Line);
  QCOMPARE(session.TakeLine(9), QByteArray("b"));
  QCOMPARE(session.Poll(), ClientSession::Next::Read);
  QCOMPARE(session.Lines(), 2);
  QCOMPARE(session.LastHeard(), 9);
}

QTEST_GUILESS_MAIN(TestClientSession)
#include "tst_clientsession.moc"
