#pragma once
// What the web side answers to the bytes a connection has sent: the request
// head is read (request line, method, target, version, the head's end and
// its size bound) and the response is chosen and written out. Pure
// functions of the bytes, so that the web server only moves them between
// the socket and here.
#include <QByteArray>

namespace tertul::server {

// The pages of the service.
enum class Page { None, Entry, Chat, Script };

struct RequestOutcome {
  // The head has not ended yet and the size bound is not passed: read more.
  bool needMore = true;
  int status = 0;          // once decided: 200, 400, 404, 405 or 505
  bool head = false;       // a HEAD of a page or of a missing one: the response leaves out its body
  QByteArray path;         // the target's path, without a query; empty for a bad request line
  Page page = Page::None;  // the page served, with status 200

  friend bool operator==(const RequestOutcome&, const RequestOutcome&) = default;
};

// Decides on the bytes received so far. The head ends at the first CRLF CRLF,
// or else at the first LF LF; only its first line counts. Without an end in
// the first maxRequestBytes + 1 bytes the request is bad, and bytes past
// those are never looked at. The script is /chat/_js/<scriptName>.js.
RequestOutcome ParseRequestHead(const QByteArray& received, qsizetype maxRequestBytes, const QByteArray& scriptName);

// Which page a path names.
Page PageAt(const QByteArray& path, const QByteArray& scriptName);

// A response before it is written out.
struct Reply {
  int status = 0;
  QByteArray type;  // Content-Type
  QByteArray body;
  bool head = false;        // the body is left out, its length still sent
  QByteArray extraHeaders;  // whole header lines, each with its CRLF
};

// The response to a decided outcome; pageBody is the page it names (not
// used when it names none).
Reply ReplyFor(const RequestOutcome& outcome, const QByteArray& pageBody);

// The bytes of a response: status line, headers, and the body unless head.
QByteArray ResponseBytes(const Reply& reply);

}  // namespace tertul::server
