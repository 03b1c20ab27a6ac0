/*
 * Takes a request from raw bytes to response bytes in steps: ParseRequestHead decides a status and
 * page, ReplyFor turns these into a type, body and headers, and ResponseBytes writes them out.
 * Nothing is kept between calls, so the caller passes all the bytes gathered so far each time. The
 * page text comes from the caller between the first two steps.
 */
#include "HttpRequest.h"

#include <QList>
#include <algorithm>

namespace tertul::server {

namespace {

QByteArray ReasonPhrase(int status) {
  switch (status) {
    case 200: return "OK";
    case 400: return "Bad Request";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 505: return "HTTP Version Not Supported";
    default: return "Error";
  }
}

// Only A to Z pass: "get" is a bad request (400), while "PUT" passes here and is turned down later
// with 405.
bool IsToken(const QByteArray& text) {
  if (text.isEmpty()) return false;
  for (char c : text) {
    if (c < 'A' || c > 'Z') return false;
  }
  return true;
}

RequestOutcome Decided(int status) {
  RequestOutcome outcome;
  outcome.needMore = false;
  outcome.status = status;
  return outcome;
}

}  // namespace

RequestOutcome ParseRequestHead(const QByteArray& received, qsizetype maxRequestBytes, const QByteArray& scriptName) {
  // The web server reads no more than this; the same bytes decide however
  // many arrived.
  const qsizetype held = std::min(received.size(), maxRequestBytes + 1);
  // Shares the bytes of received without copying them. The line cut from it below is a copy, so
  // the outcome's path does not depend on received staying alive.
  const QByteArray request = QByteArray::fromRawData(received.constData(), held);
  qsizetype end = request.indexOf("\r\n\r\n");
  if (end < 0) end = request.indexOf("\n\n");
  // With a limit of 100, 100 bytes without an end ask for more and 101 are refused; a head that
  // ends exactly at byte 101 still counts.
  if (end < 0) return request.size() > maxRequestBytes ? Decided(400) : RequestOutcome();

  // The head's end holds a line feed, so the request line has ended.
  QByteArray line = request.left(request.indexOf('\n'));
  if (line.endsWith('\r')) line.chop(1);
  const QList<QByteArray> parts = line.split(' ');
  // Each single space separates, so two spaces in a row give an empty fourth part and a 400.
  if (parts.size() != 3 || !IsToken(parts[0]) || !parts[2].startsWith("HTTP/")) return Decided(400);
  const QByteArray& method = parts[0];
  QByteArray target = parts[1];
  // An absolute target, as sent to a proxy, names the path after the host.
  if (target.startsWith("http://")) {
    // The search starts after the 7 bytes of the scheme: with host "h" and path "/a" the slash is
    // at 8 and "/a" is left.
    const qsizetype slash = target.indexOf('/', 7);
    target = slash >= 0 ? target.mid(slash) : QByteArray("/");
  }
  const qsizetype query = target.indexOf('?');
  RequestOutcome outcome = Decided(0);
  outcome.path = query >= 0 ? target.left(query) : target;
  // The version is judged before the method, so a PUT with HTTP/2.0 gets 505, not 405.
  if (!parts[2].startsWith("HTTP/1.")) {
    outcome.status = 505;
    return outcome;
  }
  const bool head = method == "HEAD";
  if (method != "GET" && !head) {
    outcome.status = 405;
    return outcome;
  }
  outcome.head = head;
  outcome.page = PageAt(outcome.path, scriptName);
  outcome.status = outcome.page == Page::None ? 404 : 200;
  return outcome;
}

Page PageAt(const QByteArray& path, const QByteArray& scriptName) {
  if (path == "/chat/azulframe.htm") return Page::Entry;
  if (path == "/chat/exedra.htm") return Page::Chat;
  if (path == "/chat/_js/" + scriptName + ".js") return Page::Script;
  return Page::None;
}

Reply ReplyFor(const RequestOutcome& outcome, const QByteArray& pageBody) {
  Reply reply;
  reply.status = outcome.status;
  reply.type = "text/plain";
  switch (outcome.status) {
    case 200:
      reply.type = outcome.page == Page::Script ? "application/javascript; charset=windows-1252"
                                                : "text/html; charset=windows-1252";
      reply.body = pageBody;
      reply.head = outcome.head;
      break;
    case 404:
      reply.body = "Not found\n";
      reply.head = outcome.head;
      break;
    case 405:
      reply.body = "Method not allowed\n";
      reply.extraHeaders = "Allow: GET, HEAD\r\n";
      break;
    case 505: reply.body = "HTTP version not supported\n"; break;
    // Also takes an outcome that is not decided yet (status 0), which would go out as a 400.
    default:
      reply.status = 400;
      reply.body = "Bad request\n";
      break;
  }
  return reply;
}

QByteArray ResponseBytes(const Reply& reply) {
  // The last CRLF makes the blank line that ends the head; extra headers without a CRLF of their
  // own would swallow it.
  QByteArray bytes = "HTTP/1.1 " + QByteArray::number(reply.status) + " " + ReasonPhrase(reply.status) +
                     "\r\nContent-Type: " + reply.type +
                     "\r\nContent-Length: " + QByteArray::number(reply.body.size()) +
                     "\r\nCache-Control: no-cache\r\nConnection: close\r\n" + reply.extraHeaders + "\r\n";
  if (!reply.head) bytes += reply.body;
  return bytes;
}

}  // namespace tertul::server
