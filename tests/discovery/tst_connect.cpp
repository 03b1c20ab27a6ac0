/*
 * Checks how the client finds the chat server and opens its socket to it. Three pages are read in
 * turn: the entry page names the web host, the chat page names a script, and the script names the
 * server's host and port. Most tests serve these from a table; two go through a real HTTP server
 * on the loopback address. The chat socket itself is a fake that records what it was asked to
 * open. Results are kept in the client between attempts, so several tests connect twice and count
 * the pages fetched the second time.
 */
#include <QRegularExpression>
#include <QtTest>

#include "Connect.h"
#include "FakeUrlFetcher.h"
#include "Fakes.h"
#include "HttpFetcher.h"
#include "HttpTestServer.h"
#include "Text.h"

using namespace tertul;
using tertul::test::FakeUrlFetcher;
using tertul::test::HttpTestServer;
using tertul::test::TestClient;
using tertul::test::TestConfig;

namespace {

// The second item of stl names the script to read: "skin7" leads to /chat/_js/skin7.js.
const QByteArray kChatPage = "<body stl=\"azul,skin7\">";
const QByteArray kScript = "var c={\"port\": \"7000\"}; var dcs={\"host\":\"srv.example\"};";

// The service's three pages, with the entry page naming web.example.
void ServeService(FakeUrlFetcher& f, const QByteArray& defaultHost) {
  f.Serve("http://" + defaultHost + "/chat/azulframe.htm", "<a>url_final='http://web.example/chat/x.htm'</a>");
  f.Serve("http://web.example/chat/exedra.htm", kChatPage);
  f.Serve("http://web.example/chat/_js/skin7.js", kScript);
}

// The number after "?t=" is not known in advance, so the address is matched by pattern. The prefix
// is escaped because its dots would otherwise match any character.
bool IsScriptUrl(const QByteArray& url, const QByteArray& prefix) {
  return QRegularExpression("^" + QRegularExpression::escape(QString::fromLatin1(prefix)) + "\\.js\\?t=[0-9]+$")
      .match(QString::fromLatin1(url))
      .hasMatch();
}

// No socket opened, nothing kept, one "server not found" box, and
// "&CONECTAR" usable again.
void ExpectServerNotFound(TestClient& t) {
  // A failed check returns from this helper only: the test counts as failed, but its caller
  // carries on with the next statement.
  QVERIFY(t.socket.opened.isEmpty());
  QVERIFY(t.state.PassToken.isEmpty());
  QCOMPARE(t.dialogs.boxes.size(), size_t(1));
  QVERIFY(!t.dialogs.boxes[0].prompt);
  QVERIFY2(t.dialogs.boxes[0].text.startsWith(Ui("No se ha podido encontrar el servidor de chat.")),
           t.dialogs.boxes[0].text.constData());
  QVERIFY(t.main.connectEnabled);
  QVERIFY(!t.main.channelText.contains("Conectando"));
}

}  // namespace

class TestConnect : public QObject {
  Q_OBJECT
 private slots:
  void firstConnectReadsThePagesInOrder();
  void laterConnectReusesWhatWasFound();
  void emptyWebHostIsReadAgain();
  void serverNotFoundOpensNothingAndAllowsRetry();
  void startConnectingShowsProgress();
  void failedPageEndsDiscovery_data();
  void failedPageEndsDiscovery();
  void oneDeadlineBoundsAllPages();
  void scriptNamingNoServerIsNotKept_data();
  void scriptNamingNoServerIsNotKept();
  void connectsOverHttp();
  void discoveryOverHttpEndsAtTheDeadline_data();
  void discoveryOverHttpEndsAtTheDeadline();
};

void TestConnect::firstConnectReadsThePagesInOrder() {
  TestClient t;
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  // Fills in what an earlier session would leave behind: a nick, two rooms and an open names
  // request. Connecting must clear them all.
  t.state.OwnNick = "Ana";
  t.state.JoinedRooms.Add("/Amistad/#Madrid");
  t.state.JoinedRooms.Add("/Amistad/#Sevilla");
  t.state.NamesRequests.push_back({false, "/Amistad/#Madrid"});

  QVERIFY(Connect(t.client, f));

  QCOMPARE(f.urls.size(), 3);
  // Only the entry page comes from the default host; the two after it are read from the host that
  // page names.
  QCOMPARE(f.urls[0], "http://" + t.config.DefaultWebHost + "/chat/azulframe.htm");
  QCOMPARE(f.urls[1], QByteArray("http://web.example/chat/exedra.htm"));
  QVERIFY2(IsScriptUrl(f.urls[2], "http://web.example/chat/_js/skin7"), f.urls[2].constData());
  QCOMPARE(t.state.WebHost, QByteArray("web.example"));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
  QCOMPARE(t.socket.opened.size(), 1);
  QCOMPARE(t.socket.opened[0], std::make_pair(QByteArray("srv.example"), qint32(7000)));
  QVERIFY(t.state.OwnNick.isEmpty());
  QCOMPARE(t.state.JoinedCount(), 0);
  QVERIFY(t.state.JoinedRooms.IsEmpty());
  QVERIFY(t.state.NamesRequests.empty());
  QVERIFY(t.dialogs.boxes.empty());
}

void TestConnect::laterConnectReusesWhatWasFound() {
  TestClient t;
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  QVERIFY(Connect(t.client, f));
  // Forgets the first connect's three fetches, so that anything in the list afterwards belongs to
  // the second.
  f.urls.clear();
  f.pages.clear();  // a second read would now find nothing
  t.state.OwnNick = "Ana";
  // Connecting again must still reset the session, even though the server's address is reused.
  tertul::test::JoinRooms(t.state, 1);

  QVERIFY(Connect(t.client, f));

  // Host, port and web host were all kept from the first connect, so no page is asked for.
  QVERIFY(f.urls.isEmpty());
  QCOMPARE(t.socket.opened.size(), 2);
  QCOMPARE(t.socket.opened[1], std::make_pair(QByteArray("srv.example"), qint32(7000)));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
  QVERIFY(t.state.OwnNick.isEmpty());
  QCOMPARE(t.state.JoinedCount(), 0);
}

void TestConnect::emptyWebHostIsReadAgain() {
  TestClient t;
  FakeUrlFetcher f;
  const QByteArray entry = "http://" + t.config.DefaultWebHost + "/chat/azulframe.htm";
  f.Serve(entry, "url_final=12345678/chat/");  // names an empty host
  f.Serve("http:///chat/exedra.htm", kChatPage);
  f.Serve("http:///chat/_js/skin7.js", kScript);

  QVERIFY(Connect(t.client, f));
  QVERIFY(t.state.WebHost.isEmpty());
  QCOMPARE(t.socket.opened.value(0).first, QByteArray("srv.example"));

  f.urls.clear();
  QVERIFY(Connect(t.client, f));
  // An empty web host counts as not yet found, so the entry page is read again. The server's host
  // and port are still known, so the chat page and the script are not.
  QCOMPARE(f.urls, QList<QByteArray>{entry});
  QCOMPARE(t.socket.opened.size(), 2);
}

void TestConnect::serverNotFoundOpensNothingAndAllowsRetry() {
  TestClient t;
  FakeUrlFetcher f;  // every page fails, as with no network
  t.main.nick = "Ana";
  t.main.connectEnabled = true;

  StartConnecting(t.client, f);

  QCOMPARE(f.urls.size(), 1);  // the entry page failed: nothing after it is read
  ExpectServerNotFound(t);

  // The next attempt reads the pages again. An entry page without the marker
  // leaves the default host as the web host.
  t.dialogs.Close();
  // Counts only the second attempt's fetches. All three pages must be asked for again, which shows
  // that the failed attempt left nothing behind that stops a new search.
  f.urls.clear();
  const QByteArray defaultHost = "http://" + t.config.DefaultWebHost;
  f.Serve(defaultHost + "/chat/azulframe.htm", "<html></html>");
  f.Serve(defaultHost + "/chat/exedra.htm", kChatPage);
  f.Serve(defaultHost + "/chat/_js/skin7.js", kScript);

  StartConnecting(t.client, f);

  QCOMPARE(f.urls.size(), 3);
  QCOMPARE(f.urls[1], defaultHost + "/chat/exedra.htm");
  QCOMPARE(t.socket.opened.size(), 1);
  QCOMPARE(t.socket.opened[0], std::make_pair(QByteArray("srv.example"), qint32(7000)));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
  QVERIFY(t.dialogs.boxes.empty());
}

void TestConnect::failedPageEndsDiscovery_data() {
  QTest::addColumn<QByteArray>("url");
  QTest::addColumn<bool>("errorStatus");
  QTest::addColumn<QByteArray>("body");
  // Counts the pages asked for up to and including the one that fails: 1 for the entry page, 2 for
  // the chat page.
  QTest::addColumn<int>("fetches");
  const QByteArray entry = "http://" + TestConfig().DefaultWebHost + "/chat/azulframe.htm";
  const QByteArray chat = "http://web.example/chat/exedra.htm";
  QTest::newRow("entry page unreachable") << entry << true << QByteArray() << 1;
  QTest::newRow("entry page error status") << entry << true << QByteArray("<h1>No existe</h1>") << 1;
  QTest::newRow("entry page empty") << entry << false << QByteArray() << 1;
  QTest::newRow("chat page unreachable") << chat << true << QByteArray() << 2;
  // The status decides, not the text: even a body that could be used must be refused when it comes
  // with an error.
  QTest::newRow("chat page error status with the right body") << chat << true << kChatPage << 2;
  QTest::newRow("chat page empty") << chat << false << QByteArray() << 2;
}

void TestConnect::failedPageEndsDiscovery() {
  QFETCH(QByteArray, url);
  QFETCH(bool, errorStatus);
  QFETCH(QByteArray, body);
  QFETCH(int, fetches);
  TestClient t;
  t.main.nick = "Ana";
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  // Replaces the one page under test in the table that ServeService has just filled; the others
  // stay usable.
  f.Serve(url, body, !errorStatus);

  StartConnecting(t.client, f);

  QCOMPARE(f.urls.size(), fetches);
  ExpectServerNotFound(t);
}

void TestConnect::oneDeadlineBoundsAllPages() {
  TestClient t;
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  StartConnecting(t.client, f);
  QCOMPARE(f.deadlines.size(), 3);
  QVERIFY(!f.deadlines[0].isForever());
  // The limit for the whole search is at most ten seconds, in milliseconds here.
  QVERIFY(f.deadlines[0].remainingTime() <= 10000);
  // Equal to the nanosecond means that one deadline was made and handed on. A new one per page
  // would let three slow pages take three times as long.
  for (const QDeadlineTimer& d : f.deadlines) QCOMPARE(d.deadlineNSecs(), f.deadlines[0].deadlineNSecs());
}

void TestConnect::startConnectingShowsProgress() {
  TestClient t;
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  t.main.nick = "Ana";
  t.main.connectEnabled = true;
  StartConnecting(t.client, f);
  // The fake socket has only been asked to open, so the attempt is still under way: the button
  // stays disabled and the progress text stays visible.
  QVERIFY(!t.main.connectEnabled);
  QCOMPARE(t.main.channelText, QByteArray("     ...........Conectando..........."));
  QCOMPARE(t.socket.opened.size(), 1);
}

void TestConnect::scriptNamingNoServerIsNotKept_data() {
  QTest::addColumn<bool>("errorStatus");
  QTest::addColumn<QByteArray>("script");
  QTest::addColumn<bool>("found");
  QTest::addColumn<QByteArray>("host");
  QTest::addColumn<int>("port");
  QTest::newRow("error page") << true << QByteArray("<h1>Error interno</h1>") << false << QByteArray() << 0;
  QTest::newRow("error status with the right body") << true << kScript << false << QByteArray() << 0;
  // Quotation marks alone must not be taken for a host or port entry.
  QTest::newRow("garbage with quotes") << false << QByteArray("document.write(\"<p>Mantenimiento</p>\");") << false
                                       << QByteArray() << 0;
  // The script breaks off inside the port's value, so there is no closing quote to end it.
  QTest::newRow("port entry without a value")
      << false << QByteArray("var c={\"port\": \"") << false << QByteArray() << 0;
  // One entry read is enough: the other falls back.
  QTest::newRow("bad port, host named") << false << QByteArray("var c={\"port\": \"x\"}; var dcs={\"host\":\"srv\"};")
                                        << true << QByteArray("srv") << int(kFallbackPort);
  // Without a host entry the web host from the entry page serves as the chat server, together with
  // the port that was read.
  QTest::newRow("port named, no host") << false << QByteArray("var c={\"port\": \"7000\"};") << true
                                       << QByteArray("web.example") << 7000;
}

void TestConnect::scriptNamingNoServerIsNotKept() {
  QFETCH(bool, errorStatus);
  QFETCH(QByteArray, script);
  QFETCH(bool, found);
  QFETCH(QByteArray, host);
  QFETCH(int, port);
  TestClient t;
  t.main.nick = "Ana";
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  const QByteArray scriptUrl = "http://web.example/chat/_js/skin7.js";
  f.Serve(scriptUrl, script, !errorStatus);

  StartConnecting(t.client, f);

  if (found) {
    // value(0) gives an empty pair if no socket was opened, so the comparison fails cleanly
    // instead of reading past the end of the list.
    QCOMPARE(t.socket.opened.value(0), std::make_pair(host, qint32(port)));
    return;
  }
  ExpectServerNotFound(t);
  // The next try reads every page again and finds the server they now name.
  t.dialogs.Close();
  f.urls.clear();
  // Puts the good script back under the same address. Had the first attempt kept anything, fewer
  // than three pages would be read below.
  f.Serve(scriptUrl, kScript);
  StartConnecting(t.client, f);
  QCOMPARE(f.urls.size(), 3);
  QCOMPARE(t.socket.opened.value(0), std::make_pair(QByteArray("srv.example"), qint32(7000)));
}

// Runs the same search through HttpFetcher and real sockets. Only the pages travel over the
// network; the chat connection to port 7000 is merely recorded.
void TestConnect::connectsOverHttp() {
  HttpTestServer server;
  server.Serve("/chat/azulframe.htm", "<a>url_final='http://" + server.HostPort() + "/chat/x.htm'</a>");
  // Here the quotation marks are written as %22, a second spelling of the attribute that must lead
  // to the same script name.
  server.Serve("/chat/exedra.htm", "<body stl=%22azul,skin7%22>");
  server.Serve("/chat/_js/skin7.js", "var c={\"port\":\"7000\"}; var dcs={\"host\":\"127.0.0.1\"};");
  TestClient t;
  // The host includes the test server's port, so addresses built from it reach that server.
  t.config.DefaultWebHost = server.HostPort();
  HttpFetcher fetcher(5000);

  QVERIFY(Connect(t.client, fetcher));

  QCOMPARE(server.requests.size(), 3);
  QCOMPARE(server.requests[0].target, QByteArray("/chat/azulframe.htm"));
  QCOMPARE(server.requests[1].target, QByteArray("/chat/exedra.htm"));
  QVERIFY2(IsScriptUrl(server.requests[2].target, "/chat/_js/skin7"), server.requests[2].target.constData());
  QCOMPARE(t.socket.opened.value(0), std::make_pair(QByteArray("127.0.0.1"), qint32(7000)));
}

void TestConnect::discoveryOverHttpEndsAtTheDeadline_data() {
  QTest::addColumn<int>("delayMs");   // before each page's body; -1: never answers
  QTest::addColumn<int>("requests");  // -1: any number before the script
  QTest::newRow("silent web host") << -1 << 1;
  // Each page alone comes well within the reader's own timeout, but the
  // entry and chat pages together outlast the deadline.
  QTest::newRow("slow pages") << 400 << -1;
}

void TestConnect::discoveryOverHttpEndsAtTheDeadline() {
  QFETCH(int, delayMs);
  QFETCH(int, requests);
  HttpTestServer server;
  const QByteArray webHost = server.HostPort();
  // A negative delay becomes a server that never answers; qMax keeps -1 from reaching the pause
  // itself.
  auto page = [&](const QByteArray& body) {
    HttpTestServer::Response r;
    r.body = body;
    r.silent = delayMs < 0;
    r.delayMs = qMax(delayMs, 0);
    return r;
  };
  server.Serve("/chat/azulframe.htm", page("<a>url_final='http://" + webHost + "/chat/x.htm'</a>"));
  server.Serve("/chat/exedra.htm", page(kChatPage));
  // Served without delay, so a client that went on past the deadline would ask for it and be
  // caught by the check on the recorded requests.
  server.Serve("/chat/_js/skin7.js", kScript);
  TestClient t;
  t.config.DefaultWebHost = webHost;
  t.main.nick = "Ana";
  HttpFetcher fetcher(5000);

  // 500 ms is far below the fetcher's 5000, so it must be the overall deadline that ends the
  // search.
  QVERIFY(!Connect(t.client, fetcher, std::chrono::milliseconds(500)));

  ExpectServerNotFound(t);
  // A silent host sees exactly one request. For slow pages the number depends on timing, so only
  // the script's absence is checked.
  if (requests >= 0) QCOMPARE(server.requests.size(), requests);
  for (const HttpTestServer::Request& r : server.requests) QVERIFY(!r.target.startsWith("/chat/_js/"));
}

// Runs the tests with an event loop but without a GUI, which is enough because windows and dialogs
// are fakes. The .moc file must be included because the Q_OBJECT class is defined in this source
// file.
QTEST_GUILESS_MAIN(TestConnect)
#include "tst_connect.moc"
