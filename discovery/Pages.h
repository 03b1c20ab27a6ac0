#pragma once
// Reading the service's web pages: the entry page names the web host, the
// chat page names a script, and the script names the chat server's host and
// port.
#include <QByteArray>
#include <QDateTime>
#include <QDeadlineTimer>
#include <optional>

namespace tertul {

struct Client;

// What one HTTP GET gave.
struct FetchResult {
  QByteArray body;  // an error page gives its body too
  // A 2xx response that arrived whole (or up to the reader's size cap)
  // before the deadline.
  bool ok = false;
};

// Something that performs one HTTP GET.
class UrlFetcher {
 public:
  virtual ~UrlFetcher() = default;
  // Gives up when deadline expires: the result is then not ok.
  virtual FetchResult Fetch(const QByteArray& url, QDeadlineTimer deadline) = 0;
  // The body alone, whatever the status; empty when the host cannot be
  // reached.
  QByteArray FetchUrl(const QByteArray& url) { return Fetch(url, QDeadlineTimer(QDeadlineTimer::Forever)).body; }
};

// The body of one of the service's pages, or nothing when the page failed:
// an error status, an empty body, an unreachable host, or the deadline
// reached before the page was whole.
std::optional<QByteArray> ReadPage(UrlFetcher& fetcher, const QByteArray& url, QDeadlineTimer deadline);

// The port used when the script names none that can be read.
constexpr qint32 kFallbackPort = 8889;

// Hexadecimal digits to a number; a byte that is not a digit counts as -1.
int HexToInt(const QByteArray& text);

// "%hh" to the byte 0xhh; a '%' without two bytes after it is copied as it is.
QByteArray PercentDecode(const QByteArray& text);

// The web host named by the entry page: after "url_final=" and eight more
// bytes, up to the next '/'. Without the marker, defaultHost.
QByteArray ExtractWebHost(const QByteArray& page, const QByteArray& defaultHost);

// The percent-decoded chat page from the byte after the first ',' that
// follows the stl attribute: the script name, then the rest of the page. Only
// this text and the script are searched for the chat server.
QByteArray TextAfterStl(const QByteArray& decodedPage);

// The script name held by the percent-decoded chat page's stl attribute.
QByteArray ScriptName(const QByteArray& decodedPage);

// The port and host entries of the chat page's text after stl and the
// script. Empty when a quote scan finds no double quote (the pages were not
// read or are not the service's): then nothing is known.
struct ServerAddress {
  QByteArray host;  // empty when the text has no host entry: the web host is used
  qint32 port = kFallbackPort;
  bool hostNamed = false;
  bool portNamed = false;  // a port entry held a valid port
};
bool ParseServerAddress(const QByteArray& text, ServerAddress* out);

// Reads the chat page's script and sets ServerHost, ServerPort and PassToken.
// Returns false, leaving PassToken empty, when the server could not be found:
// the script failed to read, or neither a host nor a valid port was named, so
// that both would fall back (web host, port 8889).
bool ParseChatPage(Client& client, UrlFetcher& fetcher, const QByteArray& page,
                   QDeadlineTimer deadline = QDeadlineTimer(QDeadlineTimer::Forever));

// A number that makes every script address different: days since 1 January
// 1970 times 8,640,000 plus the milliseconds since midnight, local time.
QByteArray TimeStampText(const QDateTime& local);
QByteArray TimeStampText();

}  // namespace tertul
