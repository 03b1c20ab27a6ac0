// The web pages of the stand-in service: read by the client's own discovery
// code, and answered properly whatever a connection sends.
#include <QRandomGenerator>
#include <QTcpSocket>
#include <QtTest>

#include "Connect.h"
#include "Fakes.h"
#include "HttpFetcher.h"
#include "HttpRequest.h"
#include "Pages.h"
#include "ServerFixture.h"

using namespace tertul;
using namespace tertul::test;

namespace {

// What Exchange read from one connection. If the connection fails all fields stay empty, so a
// caller sees it as a wrong status line.
struct Response {
  QByteArray statusLine;
  QMap<QByteArray, QByteArray> headers;  // names in lower case
  QByteArray body;
  bool closedByServer = false;
};

// Sends the pieces one after another and reads until the server closes.
Response Exchange(quint16 port, const QList<QByteArray>& pieces, int timeoutMs = 5000) {
  Response r;
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!s.waitForConnected(timeoutMs)) return r;
  // Turns off the joining of small writes, which would otherwise let the system merge the pieces
  // into fewer packets.
  s.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  QByteArray data;
  QObject::connect(&s, &QTcpSocket::readyRead, [&] { data += s.readAll(); });
  for (const QByteArray& p : pieces) {
    s.write(p);
    // Runs the event loop so that this piece can leave before the next is written. A request in
    // one piece needs no such pause.
    if (pieces.size() > 1) QTest::qWait(1);
  }
  // The close marks the end of the response, so a server that keeps the connection open costs the
  // whole timeout and leaves closedByServer false.
  r.closedByServer = QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
  data += s.readAll();
  const qsizetype end = data.indexOf("\r\n\r\n");
  // Splitting at line feeds leaves a carriage return at the end of a line, which trimmed()
  // removes: "Content-Length: 14\r" becomes the name "content-length" and the value "14".
  const QList<QByteArray> head = data.left(end).split('\n');
  r.statusLine = head.value(0).trimmed();
  for (qsizetype i = 1; i < head.size(); ++i) {
    const qsizetype colon = head[i].indexOf(':');
    r.headers.insert(head[i].left(colon).trimmed().toLower(), head[i].mid(colon + 1).trimmed());
  }
  // Skips the four bytes of the blank line. Without a blank line the body stays empty.
  if (end >= 0) r.body = data.mid(end + 4);
  return r;
}

}  // namespace

// Before each test, and each data row, init starts the service with the fixture's default options,
// and cleanup stops it afterwards. A test that needs other options calls Start again with its own.
// Ports are read from the service after Start, as they may differ each time.
class TestWebServer : public QObject {
  Q_OBJECT
 private slots:
  void init() { QVERIFY(f.Start(f.Options())); }
  void cleanup() { f.Stop(); }

  void discoveryFindsTheChatServer_data();
  void discoveryFindsTheChatServer();
  void responses_data();
  void responses();
  void requestInPieces();
  void requestHeads_data();
  void requestHeads();
  void randomBytesThenAProperRequest();
  void silentConnectionIsClosed();

 private:
  ServerFixture f;
};

void TestWebServer::discoveryFindsTheChatServer_data() {
  QTest::addColumn<QString>("bind");
  QTest::addColumn<QByteArray>("host");  // as the pages name it
  QTest::newRow("IPv4 loopback") << "127.0.0.1" << QByteArray("127.0.0.1");
  QTest::newRow("IPv6 loopback") << "::1" << QByteArray("::1");
}

void TestWebServer::discoveryFindsTheChatServer() {
  QFETCH(QString, bind);
  QFETCH(QByteArray, host);
  server::ServiceOptions options = f.Options();
  options.bind = QHostAddress(bind);
  // A machine without IPv6 cannot bind ::1, which says nothing about the code under test, so the
  // row is skipped and not failed.
  if (!f.Start(options)) QSKIP("cannot listen on this address here");
  const QByteArray port = QByteArray::number(f.service->HttpPort());
  const QByteArray webHost = (host.contains(':') ? "[" + host + "]" : host) + ":" + port;

  // The client's connect sequence, with its own HTTP reader and parsers.
  TestClient t;
  t.config.DefaultWebHost = webHost;
  HttpFetcher fetcher(5000);
  QVERIFY(Connect(t.client, fetcher));
  QCOMPARE(t.state.WebHost, webHost);
  QCOMPARE(t.state.ServerHost, host);
  QCOMPARE(t.state.ServerPort, qint32(f.service->ChatPort()));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
  // The fake socket only records the address it was asked to open, so this shows that discovery
  // led to exactly one connection attempt without making one.
  QCOMPARE(t.socket.opened.size(), 1);

  // Each page on its own, as the parsers see it.
  const QByteArray entry = fetcher.FetchUrl("http://" + webHost + "/chat/azulframe.htm");
  // The second argument differs from the real host, so a match can only have come from the page.
  QCOMPARE(ExtractWebHost(entry, "elsewhere:1"), webHost);
  const QByteArray chat = PercentDecode(fetcher.FetchUrl("http://" + webHost + "/chat/exedra.htm"));
  QCOMPARE(ScriptName(chat), QByteArray("tertul"));
  const QByteArray script = fetcher.FetchUrl("http://" + webHost + "/chat/_js/tertul.js?t=" + TimeStampText());
  ServerAddress address;
  // The parser gets the decoded chat page and the script as one text, with the page first.
  QVERIFY(ParseServerAddress(chat + script, &address));
  QVERIFY(address.hostNamed);
  QCOMPARE(address.host, host);
  QCOMPARE(address.port, qint32(f.service->ChatPort()));

  // And the chat server answers there.
  QTcpSocket probe;
  // Uses a real socket, because the fake one above never reached the network.
  probe.connectToHost(QString::fromLatin1(address.host), static_cast<quint16>(address.port));
  QVERIFY(probe.waitForConnected(5000));
}

// Each request is raw bytes sent in one write. The rows cover the three pages, then wrong paths,
// methods, request lines and versions, and last a head that never ends.
void TestWebServer::responses_data() {
  QTest::addColumn<QByteArray>("request");
  QTest::addColumn<QByteArray>("status");
  QTest::addColumn<bool>("body");  // whether the response carries its body
  QTest::newRow("entry page") << QByteArray("GET /chat/azulframe.htm HTTP/1.1\r\nHost: x\r\n\r\n")
                              << QByteArray("HTTP/1.1 200 OK") << true;
  QTest::newRow("chat page, query ignored")
      << QByteArray("GET /chat/exedra.htm?x=1 HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 200 OK") << true;
  QTest::newRow("script with time stamp, HTTP/1.0")
      << QByteArray("GET /chat/_js/tertul.js?t=123 HTTP/1.0\r\n\r\n") << QByteArray("HTTP/1.1 200 OK") << true;
  QTest::newRow("bare line feeds") << QByteArray("GET /chat/exedra.htm HTTP/1.1\n\n") << QByteArray("HTTP/1.1 200 OK")
                                   << true;
  QTest::newRow("absolute target") << QByteArray("GET http://127.0.0.1:8080/chat/exedra.htm HTTP/1.1\r\n\r\n")
                                   << QByteArray("HTTP/1.1 200 OK") << true;
  // The status is the same as for GET, but no body may follow the head.
  QTest::newRow("head") << QByteArray("HEAD /chat/azulframe.htm HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 200 OK")
                        << false;
  QTest::newRow("another script") << QByteArray("GET /chat/_js/otro.js HTTP/1.1\r\n\r\n")
                                  << QByteArray("HTTP/1.1 404 Not Found") << true;
  QTest::newRow("root") << QByteArray("GET / HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 404 Not Found") << true;
  QTest::newRow("longer path") << QByteArray("GET /chat/azulframe.htmx HTTP/1.1\r\n\r\n")
                               << QByteArray("HTTP/1.1 404 Not Found") << true;
  QTest::newRow("post") << QByteArray("POST /chat/azulframe.htm HTTP/1.1\r\nContent-Length: 0\r\n\r\n")
                        << QByteArray("HTTP/1.1 405 Method Not Allowed") << true;
  QTest::newRow("junk line") << QByteArray("hola\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request") << true;
  QTest::newRow("lower-case method") << QByteArray("get / HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request")
                                     << true;
  // The second space makes an empty word between method and target, which must not be skipped
  // over.
  QTest::newRow("two spaces") << QByteArray("GET  / HTTP/1.1\r\n\r\n") << QByteArray("HTTP/1.1 400 Bad Request")
                              << true;
  QTest::newRow("HTTP/2") << QByteArray("GET / HTTP/2.0\r\n\r\n")
                          << QByteArray("HTTP/1.1 505 HTTP Version Not Supported") << true;
  // No blank line ever comes, so the 400 must follow from size alone: 16 bytes of request line, 8
  // of header name and 9000 of value make 9024.
  QTest::newRow("endless header") << "GET / HTTP/1.1\r\nX-Long: " + QByteArray(9000, 'a')
                                  << QByteArray("HTTP/1.1 400 Bad Request") << true;
}

void TestWebServer::responses() {
  QFETCH(QByteArray, request);
  QFETCH(QByteArray, status);
  QFETCH(bool, body);
  const Response r = Exchange(f.service->HttpPort(), {request});
  QCOMPARE(r.statusLine, status);
  QVERIFY(r.closedByServer);
  QCOMPARE(r.headers.value("connection"), QByteArray("close"));
  bool ok = false;
  const int length = r.headers.value("content-length").toInt(&ok);
  // A missing header gives an empty value, for which toInt sets ok to false. The length must be
  // above 0 for HEAD too, since it announces the body that is left out.
  QVERIFY(ok && length > 0);
  // An exact match catches both a body cut short by the close and stray bytes after it.
  QCOMPARE(r.body.size(), body ? length : 0);
  QVERIFY(r.headers.contains("content-type"));
}

void TestWebServer::requestInPieces() {
  const QByteArray request = "GET /chat/_js/tertul.js?t=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
  QList<QByteArray> pieces;
  // One byte per piece gives 57 pieces, so the server must keep an unfinished head between reads
  // and answer only once the blank line is complete.
  for (char c : request) pieces.append(QByteArray(1, c));
  const Response r = Exchange(f.service->HttpPort(), pieces);
  QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 200 OK"));
  // The script carries the port as quoted text, and it must be the one the chat server really
  // listens on.
  QVERIFY(r.body.contains("\"port\": \"" + QByteArray::number(f.service->ChatPort()) + "\""));
}

void TestWebServer::requestHeads_data() {
  // What is decided on the bytes received so far, down to the edges of the
  // size bound that a socket cannot easily show: the web server reads one
  // byte past it at most.
  QTest::addColumn<QByteArray>("received");
  QTest::addColumn<int>("bound");
  QTest::addColumn<int>("status");                                  // 0: more bytes are needed
  QTest::addColumn<bool>("head");                                   // the response leaves out its body
  const QByteArray chat = "GET /chat/exedra.htm HTTP/1.1\r\n\r\n";  // 33 bytes
  // The next three rows cut the 33-byte request after the path, after the request line's CR LF,
  // and one byte before its end. None may be decided yet.
  QTest::newRow("request line unended") << chat.left(20) << 8192 << 0 << false;
  QTest::newRow("request line ended") << chat.left(31) << 8192 << 0 << false;
  QTest::newRow("CR LF CR") << chat.left(32) << 8192 << 0 << false;
  // A head ends with CR LF CR LF or with two bare line feeds; this mix counts as neither.
  QTest::newRow("LF CR LF is no end") << QByteArray("GET /chat/exedra.htm HTTP/1.1\n\r\n") << 8192 << 0 << false;
  QTest::newRow("head ends within the bound") << chat << 33 << 200 << false;
  // A head may be one byte longer than the bound: 33 bytes pass with a bound of 32, but not with
  // 31.
  QTest::newRow("head ends one byte past the bound") << chat << 32 << 200 << false;
  QTest::newRow("head ends two bytes past the bound") << chat << 31 << 400 << false;
  // The same edge without an end: 32 bytes may still grow into a head, while the 33rd settles it
  // as 400.
  QTest::newRow("no end, at the bound") << QByteArray(32, 'a') << 32 << 0 << false;
  QTest::newRow("no end, past the bound") << QByteArray(33, 'a') << 32 << 400 << false;
  QTest::newRow("bytes past the bound are not read") << chat + chat << 31 << 400 << false;
  // The second request would give 505 if it were looked at, so 200 shows that parsing stops at the
  // first blank line.
  QTest::newRow("what follows the head") << chat + "GET / HTTP/2.0\r\n\r\n" << 8192 << 200 << false;
  QTest::newRow("head of a page") << QByteArray("HEAD /chat/exedra.htm HTTP/1.1\r\n\r\n") << 8192 << 200 << true;
  QTest::newRow("head of no page") << QByteArray("HEAD /chat/ HTTP/1.1\r\n\r\n") << 8192 << 404 << true;
  // For a refused version or a malformed line the method no longer counts: the outcome is not
  // marked as HEAD, so the error keeps its body.
  QTest::newRow("head over HTTP/2") << QByteArray("HEAD /chat/exedra.htm HTTP/2\r\n\r\n") << 8192 << 505 << false;
  QTest::newRow("head with four words") << QByteArray("HEAD /chat/exedra.htm x HTTP/1.1\n\n") << 8192 << 400 << false;
  QTest::newRow("absolute target without a path")
      << QByteArray("GET http://127.0.0.1:8080 HTTP/1.1\r\n\r\n") << 8192 << 404 << false;
  // The bytes begin with a blank line, so the head is empty and refused, whatever good request
  // follows.
  QTest::newRow("empty line first") << QByteArray("\r\n\r\nGET /chat/exedra.htm HTTP/1.1\r\n\r\n") << 8192 << 400
                                    << false;
}

void TestWebServer::requestHeads() {
  QFETCH(QByteArray, received);
  QFETCH(int, bound);
  QFETCH(int, status);
  QFETCH(bool, head);
  const server::RequestOutcome outcome = server::ParseRequestHead(received, bound, "tertul");
  QCOMPARE(outcome.needMore, status == 0);
  QCOMPARE(outcome.status, status);
  QCOMPARE(outcome.head, head);
  // An undecided head has no response to build, so the checks below do not apply.
  if (status == 0) return;
  // The response announces the body it carries, or leaves out for HEAD.
  const server::Reply reply = server::ReplyFor(outcome, "<html></html>\n");
  const QByteArray bytes = server::ResponseBytes(reply);
  QVERIFY(bytes.startsWith("HTTP/1.1 " + QByteArray::number(status) + " "));
  QVERIFY(bytes.contains("\r\nContent-Length: " + QByteArray::number(reply.body.size()) + "\r\n"));
  // A HEAD response stops right at the blank line. Any other ends with its body, and the page
  // passed in above ends with "</html>" and a single line feed.
  QCOMPARE(bytes.endsWith("\r\n\r\n"), head);
}

void TestWebServer::randomBytesThenAProperRequest() {
  // The fixed seed gives the same bytes on every run, so a failure can be repeated.
  QRandomGenerator random(77);
  for (int i = 0; i < 40; ++i) {
    // The upper limit is exclusive, so the length is 1 to 2999 bytes. The loop below fills them
    // all.
    QByteArray junk(random.bounded(1, 3000), Qt::Uninitialized);
    for (char& c : junk) c = static_cast<char>(random.bounded(256));
    // Odd rounds end the junk with a blank line and so expect an answer. Even rounds leave it
    // unfinished and drop the connection when the socket goes out of scope.
    if (i % 2) junk += "\r\n\r\n";
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, f.service->HttpPort());
    QVERIFY(s.waitForConnected(5000));
    s.write(junk);
    if (i % 2) {
      // A complete request of junk gets a proper answer.
      QVERIFY(QTest::qWaitFor([&] { return s.bytesAvailable() > 0 || s.state() != QAbstractSocket::ConnectedState; }));
      QVERIFY(s.readAll().startsWith("HTTP/1.1 "));
    } else {
      QTest::qWait(1);
    }
  }
  // After 40 rounds of junk a normal request must still be served.
  const Response r = Exchange(f.service->HttpPort(), {"GET /chat/exedra.htm HTTP/1.1\r\n\r\n"});
  QCOMPARE(r.statusLine, QByteArray("HTTP/1.1 200 OK"));
}

void TestWebServer::silentConnectionIsClosed() {
  server::ServiceOptions options = f.Options();
  // Much shorter than the 5 seconds waited below, so a slow machine still sees the close in time.
  options.web.timeoutMs = 300;
  QVERIFY(f.Start(options));
  QTcpSocket s;
  s.connectToHost(QHostAddress::LocalHost, f.service->HttpPort());
  QVERIFY(s.waitForConnected(5000));
  s.write("GET /chat/exedra.htm HTTP/1.1\r\n");  // never finished
  // The test never closes the socket itself, so reaching this state means the other end did.
  QVERIFY(QTest::qWaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 5000));
}

QTEST_GUILESS_MAIN(TestWebServer)
#include "tst_webserver.moc"
