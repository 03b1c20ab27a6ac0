#include <QRegularExpression>
#include <QtTest>

#include "Connect.h"
#include "FakeUrlFetcher.h"
#include "Fakes.h"
#include "HttpFetcher.h"
#include "HttpTestServer.h"

using namespace tertul;
using tertul::test::FakeUrlFetcher;
using tertul::test::HttpTestServer;
using tertul::test::TestClient;

namespace {

const QByteArray kChatPage = "<body stl=\"azul,skin7\">";
const QByteArray kScript = "var c={\"port\": \"7000\"}; var dcs={\"host\":\"srv.example\"};";

// The service's three pages, with the entry page naming web.example.
void ServeService(FakeUrlFetcher& f, const QByteArray& defaultHost) {
  f.Serve("http://" + defaultHost + "/chat/azulframe.htm", "<a>url_final='http://web.example/chat/x.htm'</a>");
  f.Serve("http://web.example/chat/exedra.htm", kChatPage);
  f.Serve("http://web.example/chat/_js/skin7.js", kScript);
}

bool IsScriptUrl(const QByteArray& url, const QByteArray& prefix) {
  return QRegularExpression("^" + QRegularExpression::escape(QString::fromLatin1(prefix)) + "\\.js\\?t=[0-9]+$")
      .match(QString::fromLatin1(url))
      .hasMatch();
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
  void connectsOverHttp();
};

void TestConnect::firstConnectReadsThePagesInOrder() {
  TestClient t;
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  t.state.OwnNick = "Ana";
  t.state.JoinedCount = 2;
  t.state.JoinedRooms.Add("/Amistad/#Madrid");
  t.state.JoinedRooms.Add("/Amistad/#Sevilla");
  t.state.NamesRequests.push_back({false, "/Amistad/#Madrid"});

  QVERIFY(Connect(t.client, f));

  QCOMPARE(f.urls.size(), 3);
  QCOMPARE(f.urls[0], "http://" + t.config.DefaultWebHost + "/chat/azulframe.htm");
  QCOMPARE(f.urls[1], QByteArray("http://web.example/chat/exedra.htm"));
  QVERIFY2(IsScriptUrl(f.urls[2], "http://web.example/chat/_js/skin7"), f.urls[2].constData());
  QCOMPARE(t.state.WebHost, QByteArray("web.example"));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
  QCOMPARE(t.socket.opened.size(), 1);
  QCOMPARE(t.socket.opened[0], std::make_pair(QByteArray("srv.example"), qint32(7000)));
  QVERIFY(t.state.OwnNick.isEmpty());
  QCOMPARE(t.state.JoinedCount, 0);
  QVERIFY(t.state.JoinedRooms.IsEmpty());
  QVERIFY(t.state.NamesRequests.empty());
  QVERIFY(t.dialogs.boxes.empty());
}

void TestConnect::laterConnectReusesWhatWasFound() {
  TestClient t;
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  QVERIFY(Connect(t.client, f));
  f.urls.clear();
  f.pages.clear();  // a second read would now find nothing
  t.state.OwnNick = "Ana";
  t.state.JoinedCount = 1;

  QVERIFY(Connect(t.client, f));

  QVERIFY(f.urls.isEmpty());
  QCOMPARE(t.socket.opened.size(), 2);
  QCOMPARE(t.socket.opened[1], std::make_pair(QByteArray("srv.example"), qint32(7000)));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
  QVERIFY(t.state.OwnNick.isEmpty());
  QCOMPARE(t.state.JoinedCount, 0);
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
  QCOMPARE(f.urls, QList<QByteArray>{entry});
  QCOMPARE(t.socket.opened.size(), 2);
}

void TestConnect::serverNotFoundOpensNothingAndAllowsRetry() {
  TestClient t;
  FakeUrlFetcher f;  // every page reads as empty, as with no network
  t.main.nick = "Ana";
  t.main.connectEnabled = true;

  StartConnecting(t.client, f);

  QCOMPARE(f.urls.size(), 3);
  QVERIFY(t.socket.opened.isEmpty());
  QVERIFY(t.state.PassToken.isEmpty());
  QCOMPARE(t.dialogs.boxes.size(), size_t(1));
  QVERIFY(!t.dialogs.boxes[0].prompt);
  QVERIFY(!t.dialogs.boxes[0].text.isEmpty());
  QVERIFY(t.main.connectEnabled);
  QVERIFY(!t.main.channelText.contains("Conectando"));

  // The entry page gave no marker, so the default host stays the web host;
  // the chat page and script are read again on the next attempt.
  t.dialogs.Close();
  f.urls.clear();
  f.Serve("http://" + t.config.DefaultWebHost + "/chat/exedra.htm", kChatPage);
  f.Serve("http://" + t.config.DefaultWebHost + "/chat/_js/skin7.js", kScript);

  StartConnecting(t.client, f);

  QCOMPARE(f.urls.size(), 2);
  QCOMPARE(f.urls[0], "http://" + t.config.DefaultWebHost + "/chat/exedra.htm");
  QCOMPARE(t.socket.opened.size(), 1);
  QCOMPARE(t.socket.opened[0], std::make_pair(QByteArray("srv.example"), qint32(7000)));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
  QVERIFY(t.dialogs.boxes.empty());
}

void TestConnect::startConnectingShowsProgress() {
  TestClient t;
  FakeUrlFetcher f;
  ServeService(f, t.config.DefaultWebHost);
  t.main.nick = "Ana";
  t.main.connectEnabled = true;
  StartConnecting(t.client, f);
  QVERIFY(!t.main.connectEnabled);
  QCOMPARE(t.main.channelText, QByteArray("     ...........Conectando..........."));
  QCOMPARE(t.socket.opened.size(), 1);
}

void TestConnect::connectsOverHttp() {
  HttpTestServer server;
  server.Serve("/chat/azulframe.htm", "<a>url_final='http://" + server.HostPort() + "/chat/x.htm'</a>");
  server.Serve("/chat/exedra.htm", "<body stl=%22azul,skin7%22>");
  server.Serve("/chat/_js/skin7.js", "var c={\"port\":\"7000\"}; var dcs={\"host\":\"127.0.0.1\"};");
  TestClient t;
  t.config.DefaultWebHost = server.HostPort();
  HttpFetcher fetcher(5000);

  QVERIFY(Connect(t.client, fetcher));

  QCOMPARE(server.requests.size(), 3);
  QCOMPARE(server.requests[0].target, QByteArray("/chat/azulframe.htm"));
  QCOMPARE(server.requests[1].target, QByteArray("/chat/exedra.htm"));
  QVERIFY2(IsScriptUrl(server.requests[2].target, "/chat/_js/skin7"), server.requests[2].target.constData());
  QCOMPARE(t.socket.opened.value(0), std::make_pair(QByteArray("127.0.0.1"), qint32(7000)));
}

QTEST_GUILESS_MAIN(TestConnect)
#include "tst_connect.moc"
