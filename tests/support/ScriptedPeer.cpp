/*
 * Serves a client on loopback from two listeners: an HTTP one with three pages, one of which names
 * the chat port, and a chat one that speaks in frames under a shared key. Chat bytes collect in
 * the frame buffer, and decoded lines are recorded, signalled and, with autoLogin on, answered by
 * Handle. Replies go back through Send and SendRaw to the current client. The work runs in Qt
 * signal handlers, so a test must call Start and then keep the event loop running.
 */
#include "ScriptedPeer.h"

#ifdef Q_OS_WIN
#include <winsock2.h>
#else
#include <sys/socket.h>
#endif

#include "Codec.h"

namespace tertul::test {

ScriptedPeer::ScriptedPeer(QByteArray key, QByteArray token, QObject* parent)
    : QObject(parent), key_(std::move(key)), token_(std::move(token)) {
  connect(&http_, &QTcpServer::newConnection, this, [this] {
    // One newConnection signal can stand for several waiting connections, so the queue is emptied.
    while (QTcpSocket* s = http_.nextPendingConnection()) {
      connect(s, &QTcpSocket::readyRead, this, [this, s] { ServeHttp(s); });
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  connect(&chat_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = chat_.nextPendingConnection()) {
      if (client_) client_->deleteLater();
      client_ = s;
      // The newest connection replaces the one before; half a frame left from the old stream would
      // corrupt the first frame of the new one.
      buffer_.Clear();
      connect(s, &QTcpSocket::readyRead, this, &ScriptedPeer::OnChatData);
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
  });
}

bool ScriptedPeer::Start() {
  // Without a port argument the system picks a free one. If the first listen fails, the second is
  // not tried.
  return http_.listen(QHostAddress::LocalHost) && chat_.listen(QHostAddress::LocalHost);
}

QByteArray ScriptedPeer::WebHost() const { return "127.0.0.1:" + QByteArray::number(HttpPort()); }

void ScriptedPeer::ServeHttp(QTcpSocket* socket) {
  // A request may arrive in pieces, so the part read so far is kept on the socket until the blank
  // line that ends the headers.
  QByteArray request = socket->property("request").toByteArray() + socket->readAll();
  socket->setProperty("request", request);
  if (!request.contains("\r\n\r\n")) return;
  const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
  QByteArray path = first.size() > 1 ? first[1] : QByteArray();
  const qsizetype query = path.indexOf('?');
  if (query >= 0) path.truncate(query);
  // Counted before the path is looked up, so pages answered with 404 appear as well.
  pageRequests[path] += 1;

  QByteArray body;
  int status = 200;
  if (path == "/chat/azulframe.htm") {
    body = "<html><script>var url_final=\"http://" + WebHost() + "/chat/exedra.htm\";</script></html>";
  } else if (path == "/chat/exedra.htm") {
    body = "<applet code=\"x\"><param name=\"p\" stl%3D%22azul%2Cpeer%22></applet>";
  } else if (path == "/chat/_js/peer.js") {
    body = "var cfg={\"port\": \"" + QByteArray::number(scriptPort ? scriptPort : ChatPort()) + "\"};\nvar dcs={\"host\": \"127.0.0.1\"};\n";
  } else {
    status = 404;
    body = "not found";
  }
  const QByteArray reply = "HTTP/1.1 " + QByteArray::number(status) + (status == 200 ? " OK" : " Not Found") +
                           "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                           "\r\nConnection: close\r\n\r\n" + body;
  socket->write(reply);
  // Qt closes the connection after the pending reply has been written.
  socket->disconnectFromHost();
}

void ScriptedPeer::StopReading() {
  reading_ = false;
  // Qt stops taking bytes from the system once this little is buffered, so
  // what the client sends backs up on its side.
  if (client_) client_->setReadBufferSize(1);
}

void ScriptedPeer::OnChatData() {
  if (!client_ || !reading_) return;
  buffer_.Append(client_->readAll());
  // Takes the complete frames; an unfinished one waits for more bytes.
  while (const std::optional<QByteArray> body = buffer_.Next()) {
    bool terminated = false;
    QByteArray line = DecodeClientFrame(*body, key_, &terminated);
    if (!terminated) line = "<bad frame> no terminator";
    // Recorded before the signal and the answer, so a slot already finds the line in the list.
    lines.append(line);
    emit lineReceived(line);
    if (autoLogin) Handle(line);
  }
  buffer_.Compact();
}

void ScriptedPeer::Handle(const QByteArray& line) {
  const qsizetype colon = line.indexOf(':');
  const QByteArray rest = colon >= 0 ? line.mid(colon + 1) : line;
  // A wrong token gets no answer at all, and the login stops there.
  if (rest == "PASS " + token_) {
    Send("servidor:RPL_PASS");
  } else if (rest.startsWith("NICK ") && colon == 0) {
    // ":NICK Ana:x" gives "Ana".
    const QByteArray nick = rest.mid(5).split(':').first();
    Send("servidor:RPL_NICK " + nick);
    Send("servidor:RPL_STATSCOUNT 42");
  } else if (rest == "LIST") {
    for (const QByteArray& c : categories) Send("servidor:RPL_LISTCATEGORY /" + c);
    Send("servidor:RPL_LISTEND");
  } else if (rest.startsWith("LIST /")) {
    // The closing slash makes the match exact: "Amistad" finds "/Amistad/#Madrid 25" but not a
    // channel under "/Amistades/".
    const QByteArray category = "/" + rest.mid(6) + "/";
    for (const QByteArray& c : channels) {
      if (c.startsWith(category)) Send("servidor:RPL_LIST " + c);
    }
    Send("servidor:RPL_LISTEND");
  }
}

void ScriptedPeer::Send(const QByteArray& plainLine) { SendRaw(EncodeServerFrame(plainLine, key_)); }

void ScriptedPeer::SendRaw(const QByteArray& bytes) {
  if (client_) client_->write(bytes);
}

void ScriptedPeer::Drop() {
  if (client_) client_->disconnectFromHost();
}

void ScriptedPeer::HalfClose() {
  if (!client_) return;
  // Hands Qt's buffered bytes to the system first, because nothing can be sent after the shutdown.
  client_->flush();
#ifdef Q_OS_WIN
  ::shutdown(static_cast<SOCKET>(client_->socketDescriptor()), SD_SEND);
#else
  ::shutdown(static_cast<int>(client_->socketDescriptor()), SHUT_WR);
#endif
}

}  // namespace tertul::test
