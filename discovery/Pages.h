#pragma once
// Reading the service's web pages: the entry page names the web host, the
// chat page names a script, and the script names the chat server's host and
// port.
#include <QByteArray>
#include <QDateTime>

namespace tertul {

struct Client;

// Something that performs one HTTP GET and returns the body (empty when the
// host cannot be reached).
class UrlFetcher {
 public:
  virtual ~UrlFetcher() = default;
  virtual QByteArray FetchUrl(const QByteArray& url) = 0;
};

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

// The port and host entries of the chat page's text after stl and the script. Empty when a
// quote scan finds no double quote (the pages were not read or are not the
// service's): then nothing is known.
struct ServerAddress {
  QByteArray host;  // empty when the text has no host entry: the web host is used
  qint32 port = kFallbackPort;
  bool hostNamed = false;
};
bool ParseServerAddress(const QByteArray& text, ServerAddress* out);

// Reads the chat page's script and sets ServerHost, ServerPort and PassToken.
// Returns false, leaving PassToken empty, when the server could not be found.
bool ParseChatPage(Client& client, UrlFetcher& fetcher, const QByteArray& page);

// A number that makes every script address different: days since 1 January
// 1970 times 8,640,000 plus the milliseconds since midnight, local time.
QByteArray TimeStampText(const QDateTime& local);
QByteArray TimeStampText();

}  // namespace tertul
