/*
 * Exercises HttpFetcher over loopback HTTP, and SameOrigin on pairs of addresses. A fetching test
 * gives an HttpTestServer canned replies by path, calls FetchUrl for the text alone or Fetch for
 * text, success flag and a deadline, then checks the result, the requests the server recorded or
 * the time spent. Several tables pin the same rule: the decoded body ends before its first 0x00
 * byte and holds at most kMaxBody bytes. Server and fetcher are locals of the test function, so no
 * row sees another's state.
 */
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QTcpServer>
#include <QtTest>

#include "HttpFetcher.h"
#include "HttpTestServer.h"

using namespace tertul;
using tertul::test::HttpTestServer;
using Framing = HttpTestServer::Framing;

// Test data columns hold values by metatype, so Framing must be known there before addColumn and
// QFETCH use it. The macro has to stand outside any namespace.
Q_DECLARE_METATYPE(HttpTestServer::Framing)

namespace {

// Bytes 1..250 repeated from 1 + start: no 0x00, and a shifted or dropped
// piece shows.
QByteArray Pattern(qsizetype n, int start = 0) {
  QByteArray b(n, Qt::Uninitialized);
  // The remainder runs 0..249, so the byte runs 1..250 and i = 250 gives 1 again. With start = 7
  // the first byte is 8, and the two patterns differ at each position.
  for (qsizetype i = 0; i < n; ++i) b[i] = static_cast<char>(1 + (start + i) % 250);
  return b;
}

}  // namespace

// QTest runs a slot once for each row that the _data slot of the same name adds. QFETCH looks
// columns up by name, so its variable names must match those given to addColumn.
class TestHttpFetcher : public QObject {
  Q_OBJECT
 private slots:
  // Runs before each row, not once for the class: QTest drops the warning patterns when a test
  // function ends, so they have to be set again.
  void init();
  void returnsBody_data();
  void returnsBody();
  void capsLongBody_data();
  void capsLongBody();
  void readsBodyWrittenInPieces_data();
  void readsBodyWrittenInPieces();
  void keptPageOutlivesTheNextFetch_data();
  void keptPageOutlivesTheNextFetch();
  void fetchWithinAFetchKeepsBothPages();
  void followsRedirectsOnlyWithinTheOrigin_data();
  void followsRedirectsOnlyWithinTheOrigin();
  void sendsAgentAndNoCacheWithoutCookies();
  void silentServerGivesEmptyTextAfterTimeout();
  void tricklingServerIsCutAtTimeout();
  void unreachableHostGivesEmptyText();
  void tellsWhetherThePageWasRead_data();
  void tellsWhetherThePageWasRead();
  void deadlineEndsTheRequest_data();
  void deadlineEndsTheRequest();
  void sameOrigin_data();
  void sameOrigin();
};

// A reply must not be read once it is closed: Qt warns on every such read.
void TestHttpFetcher::init() { QTest::failOnWarning(QRegularExpression("QIODevice::")); }

void TestHttpFetcher::returnsBody_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QByteArray>("expected");
  QTest::newRow("200") << 200 << QByteArray("<html>url_final=x</html>") << QByteArray("<html>url_final=x</html>");
  QTest::newRow("404 gives its body") << 404 << QByteArray("<h1>No existe</h1>") << QByteArray("<h1>No existe</h1>");
  // The length is given because the constructor from a literal alone stops at the first 0x00, and
  // the row would then send plain "abc".
  QTest::newRow("cut at first 0x00") << 200 << QByteArray("abc\0def\0g", 9) << QByteArray("abc");
  QTest::newRow("0x00 first") << 200 << QByteArray("\0abc", 4) << QByteArray();
  // These bytes are not valid UTF-8, so a trip through decoded text would change them and fail the
  // row.
  QTest::newRow("high bytes kept") << 200 << QByteArray("\xE1\xFF\x80") << QByteArray("\xE1\xFF\x80");
  QTest::newRow("empty") << 200 << QByteArray() << QByteArray();
}

void TestHttpFetcher::returnsBody() {
  QFETCH(int, status);
  QFETCH(QByteArray, body);
  QFETCH(QByteArray, expected);
  HttpTestServer server;
  HttpTestServer::Response r;
  r.status = status;
  r.body = body;
  server.Serve("/chat/azulframe.htm", r);
  HttpFetcher fetcher(5000);
  QCOMPARE(fetcher.FetchUrl(server.Origin() + "/chat/azulframe.htm"), expected);
}

void TestHttpFetcher::capsLongBody_data() {
  QTest::addColumn<qsizetype>("size");
  QTest::addColumn<qsizetype>("kept");
  QTest::addColumn<qsizetype>("pieceSize");
  // The cap is 131073 bytes, 128 * 1024 + 1. The rows on both sides of it catch a limit that is
  // off by one.
  QTest::newRow("one below the cap") << qsizetype(131072) << qsizetype(131072) << qsizetype(0);
  QTest::newRow("exactly the cap") << qsizetype(131073) << qsizetype(131073) << qsizetype(0);
  QTest::newRow("one above the cap") << qsizetype(131074) << qsizetype(131073) << qsizetype(0);
  QTest::newRow("far above, one write") << qsizetype(400000) << qsizetype(131073) << qsizetype(0);
  // Here the cap is passed inside the fifth piece: four pieces give 120000 bytes, five give
  // 150000.
  QTest::newRow("far above, in pieces") << qsizetype(400000) << qsizetype(131073) << qsizetype(30000);
}

void TestHttpFetcher::capsLongBody() {
  QFETCH(qsizetype, size);
  QFETCH(qsizetype, kept);
  QFETCH(qsizetype, pieceSize);
  HttpTestServer server;
  HttpTestServer::Response r;
  r.body = Pattern(size);
  r.pieceSize = pieceSize;
  r.delayMs = pieceSize > 0 ? 10 : 0;
  server.Serve("/big", r);
  HttpFetcher fetcher(5000);
  const QByteArray got = fetcher.FetchUrl(server.Origin() + "/big");
  QCOMPARE(got.size(), kept);
  QVERIFY(got == r.body.left(kept));
}

void TestHttpFetcher::readsBodyWrittenInPieces_data() {
  QTest::addColumn<Framing>("framing");
  QTest::addColumn<QByteArray>("body");
  QTest::addColumn<QByteArray>("expected");
  const QByteArray big = Pattern(100 * 1024);
  QTest::newRow("content length") << Framing::ContentLength << big << big;
  QTest::newRow("chunked transfer") << Framing::Chunked << big << big;
  QTest::newRow("ends at close") << Framing::Close << big << big;
  // The cut applies to the whole body, not only to what the first read saw.
  QByteArray late = big;
  // Pieces are 8192 bytes, so offset 90000 falls in the eleventh, which covers 81920 to 90111.
  // Looking for 0x00 in the first read alone would return all 102400 bytes.
  late[90000] = '\0';
  QTest::newRow("0x00 in a late piece") << Framing::ContentLength << late << big.left(90000);
  // Qt decodes the chunks; the cut and the cap apply to the decoded body.
  QTest::newRow("chunked, 0x00 in a late piece") << Framing::Chunked << late << big.left(90000);
  const QByteArray longBody = Pattern(200000);
  QTest::newRow("chunked, past the cap") << Framing::Chunked << longBody << longBody.left(HttpFetcher::kMaxBody);
  QByteArray zeroPastCap = longBody;
  // Indexes 0 to kMaxBody - 1 are kept, so this is the first byte past the cap. It must change
  // nothing: the expected text is that of the row above.
  zeroPastCap[HttpFetcher::kMaxBody] = '\0';
  QTest::newRow("chunked, 0x00 just past the cap")
      << Framing::Chunked << zeroPastCap << longBody.left(HttpFetcher::kMaxBody);
}

void TestHttpFetcher::readsBodyWrittenInPieces() {
  QFETCH(Framing, framing);
  QFETCH(QByteArray, body);
  QFETCH(QByteArray, expected);
  HttpTestServer server;
  HttpTestServer::Response r;
  r.body = body;
  r.framing = framing;
  // A body of 102400 bytes goes out in 13 pieces and one of 200000 in 25. At 20 ms each that is
  // about half a second at most, well within the timeout.
  r.pieceSize = 8 * 1024;
  r.delayMs = 20;
  server.Serve("/chat/exedra.htm", r);
  HttpFetcher fetcher(5000);
  const QByteArray got = fetcher.FetchUrl(server.Origin() + "/chat/exedra.htm");
  QCOMPARE(got.size(), expected.size());
  QVERIFY(got == expected);
}

// The reader reads each page into the room the one before left: a page the
// caller still holds must not change when the next one is read.
void TestHttpFetcher::keptPageOutlivesTheNextFetch_data() {
  QTest::addColumn<qsizetype>("firstSize");
  QTest::addColumn<qsizetype>("secondSize");
  QTest::addColumn<bool>("keepFirst");
  QTest::newRow("long, then short") << qsizetype(120000) << qsizetype(40) << true;
  QTest::newRow("short, then long") << qsizetype(40) << qsizetype(120000) << true;
  QTest::newRow("both at the cap") << qsizetype(400000) << qsizetype(400000) << true;
  QTest::newRow("long, dropped, then long") << qsizetype(120000) << qsizetype(100000) << false;
  QTest::newRow("at the cap, dropped, then short") << qsizetype(400000) << qsizetype(10) << false;
}

void TestHttpFetcher::keptPageOutlivesTheNextFetch() {
  QFETCH(qsizetype, firstSize);
  QFETCH(qsizetype, secondSize);
  QFETCH(bool, keepFirst);
  HttpTestServer server;
  const QByteArray firstBody = Pattern(firstSize);
  // With equal patterns the row with both pages at the cap would pass even if the second page had
  // overwritten the first.
  const QByteArray secondBody = Pattern(secondSize, 7);
  server.Serve("/first", firstBody);
  server.Serve("/second", secondBody);
  HttpFetcher fetcher(5000);
  QByteArray first = fetcher.FetchUrl(server.Origin() + "/first");
  QVERIFY(first == firstBody.left(HttpFetcher::kMaxBody));
  // Gives up the caller's share of the bytes, so the next reading may use the same room. What is
  // checked then is that nothing of the first page shows in the second.
  if (!keepFirst) first.clear();
  const QByteArray second = fetcher.FetchUrl(server.Origin() + "/second");
  QVERIFY(second == secondBody.left(HttpFetcher::kMaxBody));
  if (keepFirst) QVERIFY(first == firstBody.left(HttpFetcher::kMaxBody));
}

// A slot that the reader's event loop runs may fetch a page of its own: each
// reading has its own room.
void TestHttpFetcher::fetchWithinAFetchKeepsBothPages() {
  HttpTestServer server;
  const QByteArray outerBody = Pattern(100000);
  const QByteArray innerBody = Pattern(90000, 11);
  HttpTestServer::Response outer;
  outer.body = outerBody;
  // Five pieces 30 ms apart keep the outer fetch busy for some 120 ms, so the timer set to 40 ms
  // fires while it is under way.
  outer.pieceSize = 20000;
  outer.delayMs = 30;
  server.Serve("/outer", outer);
  server.Serve("/inner", innerBody);
  HttpFetcher outerFetcher(5000);
  HttpFetcher innerFetcher(5000);
  QByteArray inner;
  QTimer later;
  later.setSingleShot(true);
  // The test runs no event loop of its own, so this slot can run only inside outerFetcher's wait.
  // It blocks there until the inner fetch returns; if it never ran, inner would stay empty and
  // fail the first check below.
  QObject::connect(&later, &QTimer::timeout, [&] { inner = innerFetcher.FetchUrl(server.Origin() + "/inner"); });
  later.start(40);
  const QByteArray got = outerFetcher.FetchUrl(server.Origin() + "/outer");
  QVERIFY(!inner.isEmpty());
  QVERIFY(inner == innerBody);
  QVERIFY(got == outerBody);
}

// @PORT@ stands for the server's port.
void TestHttpFetcher::followsRedirectsOnlyWithinTheOrigin_data() {
  QTest::addColumn<QByteArray>("location");
  QTest::addColumn<bool>("followed");
  QTest::newRow("absolute path") << QByteArray("/moved") << true;
  QTest::newRow("relative path") << QByteArray("moved") << true;
  QTest::newRow("same origin, whole address") << QByteArray("http://127.0.0.1:@PORT@/moved") << true;
  QTest::newRow("same origin, capitals") << QByteArray("HTTP://127.0.0.1:@PORT@/moved") << true;
  QTest::newRow("network path to the same origin") << QByteArray("//127.0.0.1:@PORT@/moved") << true;
  QTest::newRow("another port") << QByteArray("http://127.0.0.1:1/moved") << false;
  QTest::newRow("another host") << QByteArray("http://localhost:@PORT@/moved") << false;
  QTest::newRow("another scheme") << QByteArray("https://127.0.0.1:@PORT@/moved") << false;
  QTest::newRow("network path elsewhere") << QByteArray("//localhost:@PORT@/moved") << false;
  QTest::newRow("user info before another host") << QByteArray("http://127.0.0.1:@PORT@@localhost/moved") << false;
}

void TestHttpFetcher::followsRedirectsOnlyWithinTheOrigin() {
  QFETCH(QByteArray, location);
  QFETCH(bool, followed);
  HttpTestServer server;
  // The port is known only once the server is up, so the table holds a mark that is replaced here.
  location.replace("@PORT@", QByteArray::number(server.Port()));
  HttpTestServer::Response moving;
  moving.status = 302;
  moving.headers = {"Location: " + location};
  server.Serve("/page", moving);
  server.Serve("/moved", "moved here");
  HttpFetcher fetcher(5000);
  const FetchResult got = fetcher.Fetch(server.Origin() + "/page", QDeadlineTimer(QDeadlineTimer::Forever));
  QCOMPARE(got.ok, followed);
  if (followed) {
    QCOMPARE(got.body, QByteArray("moved here"));
    QCOMPARE(server.requests.size(), 2);
    QCOMPARE(server.requests[1].target, QByteArray("/moved"));
  } else {
    QCOMPARE(server.requests.size(), 1);
  }
}

void TestHttpFetcher::sendsAgentAndNoCacheWithoutCookies() {
  HttpTestServer server;
  HttpTestServer::Response first;
  first.body = "set";
  // Both cookies would apply to the second request, which goes to the same host and under the same
  // /chat path, so a fetcher that kept cookies would send them back.
  first.headers = {"Set-Cookie: sid=abc123; Path=/", "Set-Cookie: lang=es"};
  server.Serve("/chat/azulframe.htm", first);
  server.Serve("/chat/exedra.htm", "page");
  HttpFetcher fetcher(5000);

  QCOMPARE(fetcher.FetchUrl(server.Origin() + "/chat/azulframe.htm"), QByteArray("set"));
  QCOMPARE(fetcher.FetchUrl(server.Origin() + "/chat/exedra.htm?t=12"), QByteArray("page"));

  QCOMPARE(server.requests.size(), 2);
  QCOMPARE(server.requests[1].target, QByteArray("/chat/exedra.htm?t=12"));
  for (const HttpTestServer::Request& req : server.requests) {
    QCOMPARE(req.method, QByteArray("GET"));
    QCOMPARE(req.headers.value("user-agent"), QByteArray("Tertul/0.27 (Windows NT 5.1; U)"));
    QCOMPARE(req.headers.value("pragma"), QByteArray("no-cache"));
    QVERIFY2(!req.headerNames.contains("cookie"), req.headers.value("cookie").constData());
    QVERIFY(!req.headerNames.contains("authorization"));
  }
}

void TestHttpFetcher::silentServerGivesEmptyTextAfterTimeout() {
  HttpTestServer server;
  HttpTestServer::Response r;
  r.silent = true;
  server.Serve("/chat/azulframe.htm", r);
  HttpFetcher fetcher(500);
  QElapsedTimer clock;
  clock.start();
  QCOMPARE(fetcher.FetchUrl(server.Origin() + "/chat/azulframe.htm"), QByteArray());
  const qint64 ms = clock.elapsed();
  // One recorded request shows that the connection was made and the fetcher was waiting for a
  // reply.
  QCOMPARE(server.requests.size(), 1);
  // The lower bound is under 500 ms because Qt's coarse timers may fire a little early; the upper
  // one leaves room for a loaded machine.
  QVERIFY2(ms >= 400 && ms < 10000, QByteArray::number(ms).constData());
}

void TestHttpFetcher::tricklingServerIsCutAtTimeout() {
  // One byte every 100 ms never lets the transfer timeout fire; the whole
  // request is still bounded.
  HttpTestServer server;
  HttpTestServer::Response r;
  r.trickle = true;
  r.delayMs = 100;
  server.Serve("/slow", r);
  HttpFetcher fetcher(500);
  QElapsedTimer clock;
  clock.start();
  const QByteArray got = fetcher.FetchUrl(server.Origin() + "/slow");
  const qint64 ms = clock.elapsed();
  QVERIFY2(ms < 10000, QByteArray::number(ms).constData());
  // At one byte per 100 ms a cut near 500 ms leaves about five bytes; 100 bytes would take ten
  // seconds.
  QVERIFY(got.size() < 100);
}

void TestHttpFetcher::unreachableHostGivesEmptyText() {
  quint16 port = 0;
  {
    // Listening on port 0 lets the system pick a free port. The probe closes at the end of this
    // block, so that nothing listens there when the fetcher connects.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
    port = probe.serverPort();
  }
  HttpFetcher fetcher(2000);
  QElapsedTimer clock;
  clock.start();
  QCOMPARE(fetcher.FetchUrl("http://127.0.0.1:" + QByteArray::number(port) + "/chat/azulframe.htm"), QByteArray());
  // Stays under the fetcher's own timeout, so the failed connection itself must have ended the
  // fetch.
  QVERIFY(clock.elapsed() < 2000);
}

void TestHttpFetcher::tellsWhetherThePageWasRead_data() {
  QTest::addColumn<int>("status");
  QTest::addColumn<qsizetype>("size");
  QTest::addColumn<bool>("silent");
  QTest::addColumn<bool>("ok");
  QTest::newRow("200") << 200 << qsizetype(10) << false << true;
  QTest::newRow("cut at the cap") << 200 << qsizetype(400000) << false << true;
  QTest::newRow("404 with a body") << 404 << qsizetype(10) << false << false;
  QTest::newRow("500 with a body") << 500 << qsizetype(10) << false << false;
  QTest::newRow("silent until the timeout") << 200 << qsizetype(10) << true << false;
}

void TestHttpFetcher::tellsWhetherThePageWasRead() {
  QFETCH(int, status);
  QFETCH(qsizetype, size);
  QFETCH(bool, silent);
  QFETCH(bool, ok);
  HttpTestServer server;
  HttpTestServer::Response r;
  r.status = status;
  r.body = Pattern(size);
  r.silent = silent;
  server.Serve("/page", r);
  HttpFetcher fetcher(500);
  const FetchResult got = fetcher.Fetch(server.Origin() + "/page", QDeadlineTimer(QDeadlineTimer::Forever));
  QCOMPARE(got.ok, ok);
  // The silent row has no body to compare. In the error rows the text must come through although
  // ok is false.
  if (!silent) QVERIFY(got.body == r.body.left(HttpFetcher::kMaxBody));
}

void TestHttpFetcher::deadlineEndsTheRequest_data() {
  QTest::addColumn<int>("deadlineMs");
  QTest::addColumn<int>("requests");
  QTest::newRow("before the page comes") << 200 << 1;
  // A deadline of 0 ms has expired by the time Fetch looks at it, so it must return before it
  // sends anything.
  QTest::newRow("already expired: nothing sent") << 0 << 0;
}

void TestHttpFetcher::deadlineEndsTheRequest() {
  QFETCH(int, deadlineMs);
  QFETCH(int, requests);
  // The page comes long after the deadline but well within the reader's
  // own timeout.
  HttpTestServer server;
  HttpTestServer::Response r;
  r.body = "late";
  r.delayMs = 5000;
  server.Serve("/late", r);
  HttpFetcher fetcher(60000);
  const FetchResult got = fetcher.Fetch(server.Origin() + "/late", QDeadlineTimer(deadlineMs));
  QVERIFY(!got.ok);
  QVERIFY(got.body.isEmpty());
  QTest::qWait(200);  // for a request that was sent to reach the server
  QCOMPARE(server.requests.size(), requests);
}

void TestHttpFetcher::sameOrigin_data() {
  QTest::addColumn<QString>("a");
  QTest::addColumn<QString>("b");
  QTest::addColumn<bool>("same");
  QTest::newRow("another path and query") << "http://h:8080/chat/a.htm"
                                          << "http://h:8080/b?x=1" << true;
  // QUrl lowers the case of scheme and host, and 80 is the default port of http, so both sides
  // come to the same scheme, host and port.
  QTest::newRow("letter case of scheme and host") << "http://Chat.Example:80/"
                                                  << "HTTP://chat.example/" << true;
  QTest::newRow("http's default port") << "http://h/"
                                       << "http://h:80/x" << true;
  QTest::newRow("https' default port") << "https://h/"
                                       << "https://h:443/x" << true;
  QTest::newRow("another port") << "http://127.0.0.1:8080/"
                                << "http://127.0.0.1:8081/" << false;
  QTest::newRow("another host") << "http://127.0.0.1:8080/"
                                << "http://127.0.0.2:8080/" << false;
  QTest::newRow("another scheme") << "http://h/"
                                  << "https://h/" << false;
  // Both sides use port 80 here, the first by default, so the scheme alone tells them apart.
  QTest::newRow("https on port 80") << "http://h/"
                                    << "https://h:80/" << false;
  QTest::newRow("user info does not change the host") << "http://h/"
                                                      << "http://h@evil/" << false;
}

void TestHttpFetcher::sameOrigin() {
  QFETCH(QString, a);
  QFETCH(QString, b);
  QFETCH(bool, same);
  QCOMPARE(SameOrigin(QUrl(a), QUrl(b)), same);
  QCOMPARE(SameOrigin(QUrl(b), QUrl(a)), same);
}

// A QCoreApplication is enough: network code needs an event loop but no display. The .moc goes in
// below because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestHttpFetcher)
#include "tst_httpfetcher.moc"
