// Fuzz target: the discovery parsers on arbitrary pages.
//
// Input layout: bytes 0-1 (little endian, modulo the rest's length + 1) cut
// the rest into the page and the script that a fake fetcher returns for it.
// Every parser runs on the page, on the script and on both together, and
// the results are checked against what the parsers promise.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Fakes.h"
#include "FuzzSupport.h"
#include "Pages.h"

using namespace tertul;

using tertul::fuzz::Check;

namespace {

class FakeFetcher : public UrlFetcher {
 public:
  explicit FakeFetcher(QByteArray body) : body_(std::move(body)) {}
  FetchResult Fetch(const QByteArray& url, QDeadlineTimer) override {
    urls.append(url);
    return {body_, true};
  }
  QList<QByteArray> urls;

 private:
  QByteArray body_;
};

void Parsers(const QByteArray& text) {
  (void)HexToInt(text);
  (void)HexToInt(text.left(8));
  const QByteArray decoded = PercentDecode(text);
  Check(decoded.size() <= text.size(), "PercentDecode never lengthens");
  if (!text.contains('%')) Check(decoded == text, "PercentDecode keeps text without '%'");
  const QByteArray host = ExtractWebHost(text, "default.host");
  if (!text.contains("url_final=")) Check(host == "default.host", "ExtractWebHost falls back without the marker");
  Check(!host.contains('/') || host == "default.host", "ExtractWebHost stops at '/'");
  const QByteArray script = ScriptName(decoded);
  Check(!script.contains('"'), "ScriptName stops at '\"'");
  ServerAddress a;
  if (ParseServerAddress(text, &a)) {
    Check(a.port >= 1 && a.port <= 65535, "ParseServerAddress gives a port in range");
    Check(a.hostNamed || a.host.isEmpty(), "ParseServerAddress host only when named");
    Check(!a.host.contains('"'), "ParseServerAddress host stops at '\"'");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const QByteArray rest(reinterpret_cast<const char*>(data + 2), static_cast<qsizetype>(size - 2));
  const qsizetype cut = (data[0] | (data[1] << 8)) % (rest.size() + 1);
  const QByteArray page = rest.left(cut);
  const QByteArray script = rest.mid(cut);

  Parsers(page);
  Parsers(script);
  Parsers(rest);

  // Two hex digits decode to their byte.
  if (rest.size() >= 2) {
    static const char hex[] = "0123456789abcdef";
    const int b = static_cast<unsigned char>(rest[0]);
    const QByteArray digits = QByteArray(1, hex[b >> 4]) + hex[b & 15];
    Check(HexToInt(digits) == b, "HexToInt of two digits");
    Check(PercentDecode("%" + digits + "x") == QByteArray(1, char(b)) + "x", "PercentDecode of %hh");
  }

  tertul::test::TestClient t;
  t.state.WebHost = ExtractWebHost(page, t.config.DefaultWebHost);
  FakeFetcher fetcher(script);
  const bool found = ParseChatPage(t.client, fetcher, page);
  Check(fetcher.urls.size() == 1, "ParseChatPage fetches the script once");
  Check(fetcher.urls.value(0).startsWith("http://" + t.state.WebHost + "/chat/_js/"), "script address");
  if (found) {
    Check(t.state.PassToken == t.config.AccessToken, "PassToken set when found");
    Check(t.state.ServerPort >= 1 && t.state.ServerPort <= 65535, "ServerPort in range");
  } else {
    Check(t.state.PassToken.isEmpty(), "PassToken empty when not found");
  }
  return 0;
}
