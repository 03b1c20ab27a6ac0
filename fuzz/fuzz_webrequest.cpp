// Fuzz target: the request head parser of the service's web side and the
// response it chooses (HttpRequest.h), fed the way the web server feeds it:
// the bytes a client sends, arriving in pieces, read up to one byte past
// the size bound and decided on after each piece.
//
// Input layout: byte 0 bits 0-4 pick the size of the pieces the bytes
// arrive in (kPieceSizes: '@' all at once, 'A' one byte at a time, 'B' two,
// ...), bits 5-7 the size bound (kBounds: '@' to '_' the service's own,
// '`' to DEL 64 bytes). The rest is what the client sends.
//
// The target aborts on a broken promise: an outcome that depends on how
// the bytes were cut; "need more" once a head end (CRLF CRLF or LF LF) has
// arrived or the bound is passed, or a decision before either; a status
// other than 200, 400, 404, 405 or 505; a 200 for anything but a GET or
// HEAD of one of the three pages; a body left out for anything but HEAD;
// a response whose status line, headers or Content-Length are not well
// formed, or that carries anything of the request.
#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <tuple>

#include "FuzzSupport.h"
#include "HttpRequest.h"

using namespace tertul::server;

using tertul::fuzz::Check;
using tertul::fuzz::Fail;

namespace {

const QByteArray kScriptName = "tertul";
constexpr qsizetype kPieceSizes[32] = {1 << 20, 1,  2,  3,  4,  5,  6,  7,  8,  9,  10,  11,  12,   13,   14,   15,
                                       16,      17, 18, 19, 20, 24, 31, 32, 33, 64, 100, 255, 1000, 4096, 8192, 8193};
// 8192 is the service's own bound.
constexpr qsizetype kBounds[8] = {0, 1, 8192, 64, 2, 16, 31, 255};

// Whether a head end, CRLF CRLF or LF LF, is among the bytes; only ends
// whose last byte is at `from` or after are looked for.
bool HasHeadEnd(const QByteArray& bytes, qsizetype from = 0) {
  for (qsizetype i = std::max<qsizetype>(1, from); i < bytes.size(); ++i) {
    if (bytes[i] != '\n') continue;
    if (bytes[i - 1] == '\n') return true;
    if (i >= 3 && bytes[i - 1] == '\r' && bytes[i - 2] == '\n' && bytes[i - 3] == '\r') return true;
  }
  return false;
}

QByteArray PagePath(Page page) {
  switch (page) {
    case Page::Entry: return "/chat/azulframe.htm";
    case Page::Chat: return "/chat/exedra.htm";
    case Page::Script: return "/chat/_js/" + kScriptName + ".js";
    case Page::None: break;
  }
  return {};
}

// The request line's method, target and version, split at its first and
// last space.
struct RequestLine {
  QByteArray method, target, version;
};

RequestLine ReadRequestLine(const QByteArray& request) {
  QByteArray line = request.left(request.indexOf('\n'));
  if (line.endsWith('\r')) line.chop(1);
  const qsizetype first = line.indexOf(' ');
  const qsizetype last = line.lastIndexOf(' ');
  if (first < 0 || first == last) return {};
  return {line.left(first), line.mid(first + 1, last - first - 1), line.mid(last + 1)};
}

void CheckOutcome(const RequestOutcome& o, const QByteArray& request, qsizetype bound) {
  Check(o.status == 200 || o.status == 400 || o.status == 404 || o.status == 405 || o.status == 505,
        "a status the service does not send");
  Check((o.status == 200) == (o.page != Page::None), "a page without a 200, or a 200 without a page");
  const bool ended = HasHeadEnd(request.left(bound + 1));
  if (!ended) Check(o.status == 400 && request.size() > bound, "decided on a head that has not ended");
  const RequestLine line = ReadRequestLine(request);
  if (o.status == 200) {
    Check(line.method == "GET" || line.method == "HEAD", "a 200 for a method other than GET and HEAD");
    Check(line.version.startsWith("HTTP/1."), "a 200 for another HTTP version");
    Check(!line.target.contains(' '), "a 200 for a request line of more than three words");
    Check(o.path == PagePath(o.page), "a 200 for a path that is not its page's");
    // The target names the path, maybe after a scheme and host and before
    // a query.
    const qsizetype at = line.target.indexOf(o.path);
    Check(at == 0 || (line.target.startsWith("http://") && at == line.target.indexOf('/', 7)),
          "a 200 for a target that does not start with the page's path");
    const qsizetype after = at + o.path.size();
    Check(after == line.target.size() || line.target[after] == '?', "a 200 for a longer path");
  }
  if (o.head) {
    Check(line.method == "HEAD", "a body left out for a method other than HEAD");
    Check(o.status == 200 || o.status == 404, "a body left out of an error");
  } else if (o.status == 200 || o.status == 404) {
    Check(line.method != "HEAD", "a HEAD answered with a body");
  }
}

// The response bytes: a status line, headers of printable bytes, and the
// body that Content-Length announces.
void CheckResponse(const RequestOutcome& o, const Reply& reply, const QByteArray& bytes, const QByteArray& pageBody) {
  const QByteArray statusLine = "HTTP/1.1 " + QByteArray::number(o.status) + " ";
  Check(bytes.startsWith(statusLine), "a response without its status line");
  const qsizetype headEnd = bytes.indexOf("\r\n\r\n");
  Check(headEnd > statusLine.size(), "a response without its head's end");
  // The lines of the head, each without its CRLF.
  QList<QByteArray> lines = bytes.left(headEnd + 2).split('\n');
  lines.removeLast();
  for (QByteArray& l : lines) {
    Check(l.endsWith('\r'), "a response line without its CR");
    l.chop(1);
    for (char c : l) Check(c >= 0x20 && c < 0x7f, "a response head byte that is not printable");
  }
  int lengths = 0, types = 0, closes = 0, allows = 0;
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& l = lines[i];
    const qsizetype colon = l.indexOf(": ");
    Check(colon > 0, "a header without a name");
    for (char c : l.left(colon))
      Check((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '-', "a header name that is not a token");
    const QByteArray name = l.left(colon).toLower();
    const QByteArray value = l.mid(colon + 2);
    if (name == "content-length") {
      ++lengths;
      Check(value == QByteArray::number(reply.body.size()), "a Content-Length that is not the body's");
    }
    types += name == "content-type";
    closes += name == "connection" && value == "close";
    allows += name == "allow";
  }
  Check(lengths == 1 && types == 1 && closes == 1, "a response without its one Content-Length, type and close");
  Check(allows == (o.status == 405 ? 1 : 0), "an Allow header where it does not belong");
  Check(reply.body.size() > 0, "a response without a body");
  Check(bytes.mid(headEnd + 4) == (o.head ? QByteArray() : reply.body),
        "a response body that is not the one announced");
  if (o.status == 200) Check(reply.body == pageBody, "a page served with another body");
}

// The response to an outcome, checked: nothing of the request reaches it,
// so it is the same for every outcome of the same status, page and head
// flag, and each of those is looked into once.
void CheckResponse(const RequestOutcome& o) {
  static const QByteArray kPageBody = "<html>\n<p>Tertul</p>\n</html>\n";
  static std::map<std::tuple<int, Page, bool>, QByteArray> checked;
  const Reply reply = ReplyFor(o, kPageBody);
  const QByteArray bytes = ResponseBytes(reply);
  const auto [it, first] = checked.try_emplace({o.status, o.page, o.head}, bytes);
  if (first) CheckResponse(o, reply, bytes, kPageBody);
  Check(bytes == it->second, "a response that carries something of the request");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const qsizetype piece = kPieceSizes[data[0] & 31];
  const qsizetype bound = kBounds[data[0] >> 5];
  const QByteArray stream =
      QByteArray::fromRawData(reinterpret_cast<const char*>(data) + 1, static_cast<qsizetype>(size) - 1);

  // All at once, and with no more than the web server reads.
  const RequestOutcome whole = ParseRequestHead(stream, bound, kScriptName);
  Check(ParseRequestHead(QByteArray::fromRawData(stream.constData(), std::min(stream.size(), bound + 1)), bound,
                         kScriptName) == whole,
        "an outcome that depends on bytes past the bound");

  // Piece by piece, as they arrive, until decided.
  QByteArray received;
  received.reserve(std::min(stream.size(), bound + 1));
  RequestOutcome outcome;
  bool ended = false;
  for (qsizetype at = 0; at < stream.size() && outcome.needMore; at += piece) {
    const qsizetype before = received.size();
    received.append(stream.constData() + at, std::min({piece, bound + 1 - received.size(), stream.size() - at}));
    outcome = ParseRequestHead(received, bound, kScriptName);
    ended = ended || HasHeadEnd(received, before);
    const bool decidable = ended || received.size() > bound;
    Check(outcome.needMore != decidable, outcome.needMore ? "more bytes asked for a decided request"
                                                          : "decided before the head ended or passed the bound");
  }
  Check(outcome == whole, "an outcome that depends on how the bytes were cut");
  if (outcome.needMore) return 0;

  CheckOutcome(outcome, stream, bound);
  CheckResponse(outcome);
  return 0;
}
