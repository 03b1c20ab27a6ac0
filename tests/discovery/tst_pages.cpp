/*
 * Checks how a chat page is turned into a server address, from single hex digits up to
 * ParseChatPage, which joins the steps. That function percent-decodes the page, takes a script
 * name from the stl value, fetches the script from state.WebHost and looks for port and host in
 * the page text after stl and in the script. On success it sets ServerPort, ServerHost and
 * PassToken; on failure PassToken stays empty. Its tests use a TestClient for the state and a
 * FakeUrlFetcher for canned scripts, with WebHost set before the call.
 */
#include <QRegularExpression>
#include <QtTest>

#include "FakeUrlFetcher.h"
#include "Fakes.h"
#include "Pages.h"

using namespace tertul;
using tertul::test::FakeUrlFetcher;
using tertul::test::TestClient;

// QTest runs the slots in the order declared here. The ParseChatPage tests build their own client
// and fetcher, so none relies on what an earlier one left behind.
class TestPages : public QObject {
  Q_OBJECT
 private slots:
  void hexToInt_data();
  void hexToInt();
  void percentDecode_data();
  void percentDecode();
  void extractWebHost_data();
  void extractWebHost();
  void scriptName_data();
  void scriptName();
  void parseServerAddress_data();
  void parseServerAddress();
  void parseServerAddressFailsWithoutQuote_data();
  void parseServerAddressFailsWithoutQuote();
  void parseChatPageReadsScriptAndSetsServer();
  void parseChatPageDoesNotDecodeScript();
  void parseChatPageSearchesOnlyAfterStl_data();
  void parseChatPageSearchesOnlyAfterStl();
  void parseChatPageFindingNothingLeavesTokenEmpty();
  void timeStampText_data();
  void timeStampText();
};

void TestPages::hexToInt_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("value");
  QTest::newRow("upper") << QByteArray("41") << 0x41;
  QTest::newRow("lower") << QByteArray("2f") << 0x2F;
  QTest::newRow("ff") << QByteArray("ff") << 255;
  QTest::newRow("empty") << QByteArray() << 0;
  QTest::newRow("not a digit counts -1") << QByteArray("G") << -1;
  // A non-digit counts as -1 in its place: 1 * 16 - 1 = 15. There is no error result, so a caller
  // cannot tell this text from "0f".
  QTest::newRow("digit then non-digit") << QByteArray("1z") << 15;
}

void TestPages::hexToInt() {
  QFETCH(QByteArray, text);
  QFETCH(int, value);
  QCOMPARE(HexToInt(text), value);
}

void TestPages::percentDecode_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("decoded");
  QTest::newRow("worked example") << QByteArray("a%2fb%41") << QByteArray("a/bA");
  QTest::newRow("escape at the very end") << QByteArray("ab%41") << QByteArray("abA");
  QTest::newRow("quote") << QByteArray("stl=%22x%22") << QByteArray("stl=\"x\"");
  // One escape gives one byte; 0xE1 is not widened to UTF-8.
  QTest::newRow("high byte") << QByteArray("%E1") << QByteArray("\xE1");
  // An escape needs two characters after the %. With fewer left, the % and what follows are copied
  // as they stand.
  QTest::newRow("one char after %") << QByteArray("ab%4") << QByteArray("ab%4");
  QTest::newRow("% last") << QByteArray("100%") << QByteArray("100%");
  QTest::newRow("% alone") << QByteArray("%") << QByteArray("%");
  QTest::newRow("no escapes") << QByteArray("plain text") << QByteArray("plain text");
  QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestPages::percentDecode() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, decoded);
  QCOMPARE(PercentDecode(text), decoded);
}

void TestPages::extractWebHost_data() {
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QByteArray>("host");
  QTest::newRow("eight chars then host") << QByteArray("<x>url_final=12345678web.example/chat/</x>")
                                         << QByteArray("web.example");
  // The eight skipped characters are here the quote and the seven of the scheme with its slashes.
  // The host runs up to the next slash, so a port stays part of it.
  QTest::newRow("quoted address") << QByteArray("var url_final='http://web.example:81/chat/x.htm';")
                                  << QByteArray("web.example:81");
  QTest::newRow("first marker wins") << QByteArray("url_final=12345678one/ url_final=12345678two/")
                                     << QByteArray("one");
  QTest::newRow("no marker") << QByteArray("<html>nothing here</html>") << QByteArray("default.example");
  QTest::newRow("empty page") << QByteArray() << QByteArray("default.example");
  // With a marker but no slash to end the host the result is empty. The default is kept for a page
  // that has no marker.
  QTest::newRow("no slash") << QByteArray("url_final=12345678web.example") << QByteArray();
  QTest::newRow("marker near the end") << QByteArray("url_final=1234") << QByteArray();
  QTest::newRow("slash right away") << QByteArray("url_final=12345678/chat/") << QByteArray();
}

void TestPages::extractWebHost() {
  QFETCH(QByteArray, page);
  QFETCH(QByteArray, host);
  QCOMPARE(ExtractWebHost(page, "default.example"), host);
}

void TestPages::scriptName_data() {
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QByteArray>("name");
  QTest::newRow("worked example") << QByteArray("<body stl=\"azul,skin7\" id=\"b\">") << QByteArray("skin7");
  // The search for the comma starts at stl; from the start of the page it would stop between a and
  // b.
  QTest::newRow("comma before stl ignored") << QByteArray("a,b stl=\"azul,skin7\"") << QByteArray("skin7");
  QTest::newRow("no closing quote") << QByteArray("stl=\"azul,skin7") << QByteArray();
  QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestPages::scriptName() {
  QFETCH(QByteArray, page);
  QFETCH(QByteArray, name);
  QCOMPARE(ScriptName(page), name);
}

void TestPages::parseServerAddress_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<int>("port");
  QTest::addColumn<bool>("hostNamed");
  QTest::addColumn<QByteArray>("host");
  QTest::addColumn<bool>("portNamed");

  // Builds a row around one port value. It takes a port other than kFallbackPort to mean that the
  // entry was accepted, so a row that names the fallback's own number would need its portNamed
  // given by hand.
  auto portRow = [](const char* name, const QByteArray& value, int port) {
    QTest::newRow(name) << QByteArray("var c={\"port\":\"" + value + "\"};") << port << false << QByteArray()
                        << (port != kFallbackPort);
  };
  portRow("port 7000", "7000", 7000);
  portRow("port 1", "1", 1);
  portRow("port 65535", "65535", 65535);
  portRow("port 0", "0", kFallbackPort);
  portRow("port 65536", "65536", kFallbackPort);
  portRow("port -1", "-1", kFallbackPort);
  // The whole value has to be a number within 1..65535; the leading 80 is not used.
  portRow("port 80abc", "80abc", kFallbackPort);
  // Too large even for a signed 64-bit number, so an overflow must end in the fallback and not in
  // a wrapped value.
  portRow("port 20 digits", "12345678901234567890", kFallbackPort);
  portRow("port x", "x", kFallbackPort);
  portRow("port empty", "", kFallbackPort);
  QTest::newRow("space after colon") << QByteArray("{\"port\": \"7000\"}") << 7000 << false << QByteArray() << true;
  QTest::newRow("port without closing quote")
      << QByteArray("{\"port\":\"7000") << kFallbackPort << false << QByteArray() << false;
  // Without a port entry the value is taken from the first quote at or after
  // the 7th byte.
  QTest::newRow("no port entry") << QByteArray("12345\"6\"7\"") << 7 << false << QByteArray() << false;

  QTest::newRow("host after var dcs=") << QByteArray("{\"port\":\"7000\"} var dcs={\"host\":\"srv.example\"};") << 7000
                                       << true << QByteArray("srv.example") << true;
  // Once var dcs= occurs, a host entry before it does not count. With hostNamed false,
  // ParseChatPage uses WebHost as the server.
  QTest::newRow("host only before var dcs=") << QByteArray("{\"port\":\"7000\",\"host\":\"early.example\"} var dcs={};")
                                             << 7000 << false << QByteArray() << true;
  QTest::newRow("host before and after var dcs=")
      << QByteArray("{\"port\":\"7000\",\"host\":\"early\"} var dcs={\"host\": \"late\"};") << 7000 << true
      << QByteArray("late") << true;
  QTest::newRow("host without var dcs=") << QByteArray("{\"port\":\"7000\",\"host\":\"srv.example\"}") << 7000 << true
                                         << QByteArray("srv.example") << true;
  // hostNamed tells that the entry exists, even when its value is empty.
  QTest::newRow("empty host value") << QByteArray("{\"port\":\"7000\",\"host\":\"\"}") << 7000 << true << QByteArray()
                                    << true;
}

void TestPages::parseServerAddress() {
  QFETCH(QByteArray, text);
  QFETCH(int, port);
  QFETCH(bool, hostNamed);
  QFETCH(QByteArray, host);
  QFETCH(bool, portNamed);
  ServerAddress a;
  QVERIFY(ParseServerAddress(text, &a));
  QCOMPARE(a.port, port);
  QCOMPARE(a.hostNamed, hostNamed);
  QCOMPARE(a.host, host);
  QCOMPARE(a.portNamed, portNamed);
}

void TestPages::parseServerAddressFailsWithoutQuote_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("no quote at all") << QByteArray("<html>Service unavailable</html>");
  QTest::newRow("port entry without value") << QByteArray("{\"port\":");
  // A host entry whose value never starts fails the whole parse, although the port before it is
  // good.
  QTest::newRow("host entry without value") << QByteArray("{\"port\":\"7000\"} var dcs={\"host\"");
}

void TestPages::parseServerAddressFailsWithoutQuote() {
  QFETCH(QByteArray, text);
  ServerAddress a;
  QVERIFY(!ParseServerAddress(text, &a));
}

void TestPages::parseChatPageReadsScriptAndSetsServer() {
  TestClient t;
  t.state.WebHost = "web.example";
  FakeUrlFetcher fetcher;
  // Registered without the ?t= part that the request carries: the fake finds the script all the
  // same, and urls keeps the full address.
  fetcher.Serve("http://web.example/chat/_js/skin7.js", "var dcs={\"host\":\"srv.example\"};");
  // The page's own text is percent-decoded: its port entry is found.
  const QByteArray page = "<body stl=%22azul,skin7%22>%22port%22%3A%227000%22";

  QVERIFY(ParseChatPage(t.client, fetcher, page));

  QCOMPARE(fetcher.urls.size(), 1);
  // The number after t= is not fixed by the test, so the address is matched by pattern and not
  // compared whole.
  QVERIFY2(QRegularExpression("^http://web\\.example/chat/_js/skin7\\.js\\?t=[0-9]+$")
               .match(QString::fromLatin1(fetcher.urls[0]))
               .hasMatch(),
           fetcher.urls[0].constData());
  QCOMPARE(t.state.ServerPort, 7000);
  QCOMPARE(t.state.ServerHost, QByteArray("srv.example"));
  QCOMPARE(t.state.PassToken, t.config.AccessToken);
}

void TestPages::parseChatPageDoesNotDecodeScript() {
  TestClient t;
  t.state.WebHost = "web.example";
  FakeUrlFetcher fetcher;
  // Left undecoded, this is no host entry, so ServerHost falls back to WebHost. The port still
  // comes from the page, where it stands after stl.
  fetcher.Serve("http://web.example/chat/_js/s.js", "var dcs={%22host%22:%22srv.example%22};");
  QVERIFY(ParseChatPage(t.client, fetcher, "stl=\"a,s\" \"port\":\"7000\""));
  QCOMPARE(t.state.ServerHost, QByteArray("web.example"));
  QCOMPARE(t.state.ServerPort, 7000);
}

void TestPages::parseChatPageSearchesOnlyAfterStl_data() {
  QTest::addColumn<QByteArray>("page");
  QTest::addColumn<QByteArray>("script");
  QTest::addColumn<bool>("found");
  QTest::addColumn<int>("port");
  QTest::addColumn<QByteArray>("host");
  // Port 1234 and page.example stand before stl and must not turn up in a result; the rows take
  // both values from elsewhere.
  const QByteArray markersFirst = "{\"port\":\"1234\"} var dcs={\"host\":\"page.example\"} <body stl=\"azul,skin7\">";
  QTest::newRow("port entry before stl") << markersFirst
                                         << QByteArray(
                                                "var c={\"port\": \"7000\"}; var dcs={\"host\":\"srv.example\"};")
                                         << true << 7000 << QByteArray("srv.example");
  // Without a port entry the scan takes the script's first quoted word.
  QTest::newRow("script without port entry")
      << markersFirst << QByteArray("var dcs={\"skin\":\"azul\",\"host\":\"srv.example\"};") << true << kFallbackPort
      << QByteArray("srv.example");
  // The script adds no quoted value, so the parse fails. The port and host columns are then
  // fillers that the test does not compare.
  QTest::newRow("script without entries") << markersFirst << QByteArray("var x=1;") << false << 0 << QByteArray();
}

void TestPages::parseChatPageSearchesOnlyAfterStl() {
  QFETCH(QByteArray, page);
  QFETCH(QByteArray, script);
  QFETCH(bool, found);
  QFETCH(int, port);
  QFETCH(QByteArray, host);
  TestClient t;
  t.state.WebHost = "web.example";
  FakeUrlFetcher fetcher;
  fetcher.Serve("http://web.example/chat/_js/skin7.js", script);
  QCOMPARE(ParseChatPage(t.client, fetcher, page), found);
  // PassToken is set exactly when an address was found, so it can serve as the sign that the pages
  // were read.
  QCOMPARE(t.state.PassToken.isEmpty(), !found);
  if (found) {
    QCOMPARE(t.state.ServerPort, port);
    QCOMPARE(t.state.ServerHost, host);
  }
}

void TestPages::parseChatPageFindingNothingLeavesTokenEmpty() {
  TestClient t;
  t.state.WebHost = "web.example";
  FakeUrlFetcher fetcher;
  QVERIFY(!ParseChatPage(t.client, fetcher, QByteArray()));
  // Even an empty page, which yields no script name, leads to one request before the parse fails.
  QCOMPARE(fetcher.urls.size(), 1);
  QVERIFY(t.state.PassToken.isEmpty());
}

void TestPages::timeStampText_data() {
  QTest::addColumn<QDateTime>("local");
  QTest::addColumn<QByteArray>("text");
  QTest::newRow("epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0)) << QByteArray("0");
  // The number is days since 1970 times 8640000 plus the milliseconds since midnight: 1 * 8640000
  // + 1000 = 8641000. It is not the usual count of milliseconds since the epoch, which would be
  // 86401000 here.
  QTest::newRow("one second into 2 Jan 1970") << QDateTime(QDate(1970, 1, 2), QTime(0, 0, 1)) << QByteArray("8641000");
  QTest::newRow("milliseconds count") << QDateTime(QDate(1970, 1, 1), QTime(23, 59, 59, 999)) << QByteArray("86399999");
  // 10957 days * 8640000 = 94668480000, and noon adds 43200000.
  QTest::newRow("noon 2000") << QDateTime(QDate(2000, 1, 1), QTime(12, 0)) << QByteArray("94711680000");
  // 47482 days * 8640000 + 1, so the product has to be worked out in 64 bits.
  QTest::newRow("beyond 32 bits") << QDateTime(QDate(2100, 1, 1), QTime(0, 0, 0, 1)) << QByteArray("410244480001");
}

void TestPages::timeStampText() {
  QFETCH(QDateTime, local);
  QFETCH(QByteArray, text);
  QCOMPARE(TimeStampText(local), text);
}

QTEST_GUILESS_MAIN(TestPages)
#include "tst_pages.moc"
