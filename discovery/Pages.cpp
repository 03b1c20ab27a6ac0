#include "Pages.h"

#include "Client.h"
#include "Text.h"

namespace tertul {

namespace {

// One more hexadecimal digit of either case; any other byte counts as -1.
// Unsigned arithmetic: long inputs wrap instead of overflowing.
unsigned HexStep(unsigned result, char c) {
  int digit = -1;
  if (c >= '0' && c <= '9') {
    digit = c - '0';
  } else if (c >= 'A' && c <= 'F') {
    digit = c - 'A' + 10;
  } else if (c >= 'a' && c <= 'f') {
    digit = c - 'a' + 10;
  }
  return result * 16u + static_cast<unsigned>(digit);
}

}  // namespace

int HexToInt(const QByteArray& text) {
  unsigned result = 0;
  for (const char c : text) result = HexStep(result, c);
  return static_cast<int>(result);
}

QByteArray PercentDecode(const QByteArray& text) {
  // Pages are mostly without escapes: those are handed back as they are,
  // shared, and the others decoded in place of a copy, with no array made
  // per escape.
  qsizetype i = text.indexOf('%');
  if (i < 0) return text;
  QByteArray out = text;
  char* to = out.data() + i;
  const char* in = text.constData();
  const qsizetype n = text.size();
  while (i < n) {
    if (in[i] == '%' && i + 2 < n) {
      *to++ = static_cast<char>(HexStep(HexStep(0, in[i + 1]), in[i + 2]) & 0xFF);
      i += 3;
    } else {
      *to++ = in[i++];
    }
  }
  out.truncate(to - out.constData());
  return out;
}

std::optional<QByteArray> ReadPage(UrlFetcher& fetcher, const QByteArray& url, QDeadlineTimer deadline) {
  FetchResult page = fetcher.Fetch(url, deadline);
  if (!page.ok || page.body.isEmpty()) return std::nullopt;
  return std::move(page.body);
}

QByteArray ExtractWebHost(const QByteArray& page, const QByteArray& defaultHost) {
  const qsizetype marker = page.indexOf("url_final=");
  if (marker < 0) return defaultHost;
  const QByteArray rest = page.mid(marker + 18);
  const qsizetype slash = rest.indexOf('/');
  return slash >= 0 ? rest.left(slash) : QByteArray();
}

QByteArray TextAfterStl(const QByteArray& decodedPage) {
  QByteArray d = decodedPage;
  const qsizetype stl = d.indexOf("stl=\"");
  if (stl >= 0) d.remove(0, stl + 1);
  const qsizetype comma = d.indexOf(',');
  if (comma >= 0) d.remove(0, comma + 1);
  return d;
}

QByteArray ScriptName(const QByteArray& decodedPage) {
  const QByteArray d = TextAfterStl(decodedPage);
  const qsizetype quote = d.indexOf('"');
  return quote >= 0 ? d.left(quote) : QByteArray();
}

namespace {

// From the second byte after the quoted word (the 7th byte of d when the word
// is absent) to the next '"': d is cut after that quote and the value is what
// precedes the following quote. False when no quote follows.
bool TakeQuotedValue(QByteArray& d, qsizetype word, QByteArray* value) {
  const qsizetype from = (word >= 0 ? word : -1) + 7;
  const qsizetype open = from < d.size() ? d.indexOf('"', from) : -1;
  if (open < 0) return false;
  d.remove(0, open + 1);
  const qsizetype close = d.indexOf('"');
  *value = close >= 0 ? d.left(close) : QByteArray();
  return true;
}

}  // namespace

bool ParseServerAddress(const QByteArray& text, ServerAddress* out) {
  QByteArray d = text;
  QByteArray portText;
  const qsizetype portWord = d.indexOf("\"port\"");
  if (!TakeQuotedValue(d, portWord, &portText)) return false;
  bool ok = false;
  const int port = portText.toInt(&ok, 10);
  const bool valid = ok && port >= 1 && port <= 65535;
  out->port = valid ? port : kFallbackPort;
  out->portNamed = valid && portWord >= 0;

  const qsizetype dcs = d.indexOf("var dcs=");
  if (dcs >= 0) d.remove(0, dcs + 8 + 1);

  const qsizetype host = d.indexOf("\"host\"");
  out->hostNamed = host >= 0;
  out->host.clear();
  if (host >= 0 && !TakeQuotedValue(d, host, &out->host)) return false;
  return true;
}

bool ParseChatPage(Client& client, UrlFetcher& fetcher, const QByteArray& page, QDeadlineTimer deadline) {
  ClientState& s = client.state;
  // Whatever precedes the stl attribute is not searched: only the rest of
  // the page and the script name the chat server.
  const QByteArray decoded = PercentDecode(page);
  const QByteArray script = ScriptName(decoded);
  const std::optional<QByteArray> scriptText =
      ReadPage(fetcher, "http://" + s.WebHost + "/chat/_js/" + script + ".js?t=" + TimeStampText(), deadline);
  if (!scriptText) return false;
  ServerAddress address;
  if (!ParseServerAddress(TextAfterStl(decoded) + *scriptText, &address)) return false;
  // Pages that name neither are not the service's (an error or maintenance
  // page served as the script): the fallbacks would only lead nowhere.
  if (!address.hostNamed && !address.portNamed) return false;
  s.ServerPort = address.port;
  s.ServerHost = address.hostNamed ? address.host : s.WebHost;
  s.PassToken = client.config.AccessToken;
  return true;
}

QByteArray TimeStampText(const QDateTime& local) {
  const qint64 days = QDate(1970, 1, 1).daysTo(local.date());
  const qint64 ms = QTime(0, 0).msecsTo(local.time());
  return QByteArray::number(days * 8640000 + ms);
}

QByteArray TimeStampText() { return TimeStampText(QDateTime::currentDateTime()); }

}  // namespace tertul
