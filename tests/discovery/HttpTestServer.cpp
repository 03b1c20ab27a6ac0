/*
 * Accepts loopback connections and plays back canned responses, driven entirely by signals and
 * timers of the thread's event loop. Bytes collect in a Connection until the request head is
 * complete; the head is then parsed into requests and the path is looked up in responses_. The
 * answer's head goes out first, and the body follows as a list of pieces that is written one by
 * one, with a pause if asked for. When the list is empty the socket is closed.
 */
#include "HttpTestServer.h"

#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tertul::test {

// The QPointer turns null if the socket is destroyed first; the record itself lives until the
// server's destructor.
struct HttpTestServer::Connection {
  QPointer<QTcpSocket> socket;
  QByteArray buffer;
  bool answered = false;
};

HttpTestServer::HttpTestServer(QObject* parent) : QObject(parent) {
  connect(&server_, &QTcpServer::newConnection, this, &HttpTestServer::OnNewConnection);
  // Port 0 lets the system pick a free port, which Port() then reports.
  server_.listen(QHostAddress::LocalHost, 0);
}

HttpTestServer::~HttpTestServer() {
  for (Connection* c : connections_) {
    if (c->socket) c->socket->abort();
    delete c;
  }
}

void HttpTestServer::Serve(const QByteArray& path, const Response& response) { responses_[path] = response; }

void HttpTestServer::Serve(const QByteArray& path, const QByteArray& body) {
  Response r;
  r.body = body;
  Serve(path, r);
}

QByteArray HttpTestServer::Origin() const { return "http://" + HostPort(); }

QByteArray HttpTestServer::HostPort() const { return "127.0.0.1:" + QByteArray::number(Port()); }

void HttpTestServer::OnNewConnection() {
  // One signal may stand for several waiting connections, so the queue is emptied.
  while (QTcpSocket* socket = server_.nextPendingConnection()) {
    auto* c = new Connection{socket, {}, false};
    connections_.append(c);
    connect(socket, &QTcpSocket::readyRead, this, [this, c] { OnReadyRead(c); });
  }
}

void HttpTestServer::OnReadyRead(Connection* c) {
  if (!c->socket) return;
  c->buffer += c->socket->readAll();
  if (c->answered) return;
  // The head may arrive split over several reads; until the blank line is there, the next
  // readyRead carries on with the same buffer.
  const qsizetype end = c->buffer.indexOf("\r\n\r\n");
  if (end < 0) return;
  c->answered = true;

  Request req;
  const QList<QByteArray> lines = c->buffer.left(end).split('\n');
  const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
  req.method = first.value(0);
  req.target = first.value(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const qsizetype colon = lines[i].indexOf(':');
    if (colon < 0) continue;
    const QByteArray name = lines[i].left(colon).trimmed().toLower();
    // A repeated header overwrites the earlier value here, while headerNames keeps both entries.
    req.headers[name] = lines[i].mid(colon + 1).trimmed();
    req.headerNames.append(name);
  }
  requests.append(req);

  const qsizetype query = req.target.indexOf('?');
  const QByteArray path = query >= 0 ? req.target.left(query) : req.target;
  Response notFound;
  notFound.status = 404;
  notFound.body = "nf";
  Answer(c, responses_.value(path, notFound));
}

void HttpTestServer::Answer(Connection* c, const Response& r) {
  if (r.silent) return;
  QTcpSocket* socket = c->socket;

  QByteArray head = "HTTP/1.1 " + QByteArray::number(r.status) + (r.status == 200 ? " OK" : " Not Found") + "\r\n";
  head += "Content-Type: text/html\r\nConnection: close\r\n";
  for (const QByteArray& h : r.headers) head += h + "\r\n";
  if (r.trickle) {
    // Promises far more than is sent, so the client keeps waiting for the rest. The timer is a
    // child of the socket and ends with it.
    head += "Content-Length: 1000000\r\n\r\n";
    socket->write(head);
    auto* timer = new QTimer(socket);
    connect(timer, &QTimer::timeout, socket, [socket] { socket->write("x"); });
    timer->start(r.delayMs);
    return;
  }
  if (r.framing == Framing::ContentLength) head += "Content-Length: " + QByteArray::number(r.body.size()) + "\r\n";
  if (r.framing == Framing::Chunked) head += "Transfer-Encoding: chunked\r\n";
  head += "\r\n";
  socket->write(head);
  socket->flush();

  QList<QByteArray> pieces;
  // A body of 5 bytes with pieceSize 2 becomes pieces of 2, 2 and 1.
  const qsizetype step = r.pieceSize > 0 ? r.pieceSize : qMax<qsizetype>(r.body.size(), 1);
  for (qsizetype at = 0; at < r.body.size(); at += step) {
    QByteArray piece = r.body.mid(at, step);
    // Chunk sizes are hexadecimal: 26 bytes are announced as "1a".
    if (r.framing == Framing::Chunked) piece = QByteArray::number(piece.size(), 16) + "\r\n" + piece + "\r\n";
    pieces.append(piece);
  }
  if (r.framing == Framing::Chunked) pieces.append("0\r\n\r\n");
  WritePieces(socket, pieces, r.delayMs, true);
}

// Writes the first piece and calls itself with the remainder until none is left.
void HttpTestServer::WritePieces(QTcpSocket* socket, QList<QByteArray> pieces, int delayMs, bool closeAtEnd) {
  if (pieces.isEmpty()) {
    if (closeAtEnd) socket->disconnectFromHost();
    return;
  }
  auto next = [this, socket, pieces, delayMs, closeAtEnd]() mutable {
    socket->write(pieces.takeFirst());
    socket->flush();
    WritePieces(socket, pieces, delayMs, closeAtEnd);
  };
  if (delayMs > 0) {
    // With the socket as context, a pending write is dropped if the socket is destroyed.
    QTimer::singleShot(delayMs, socket, next);
  } else {
    next();
  }
}

}  // namespace tertul::test
