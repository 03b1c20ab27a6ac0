/*
 * Answers a client's web requests from a table of pages, beside the inherited chat side. Each
 * socket gathers its request in a Qt property until the blank line arrives, and then gets at most
 * one answer, chosen by the page's mode. Markers in a body are filled in as it is served, because
 * the ports are known only once both sides listen. Slow sends go through a queue that a timer
 * drains into the chat connection.
 */
#include "HostilePeer.h"

#include <QPointer>
#include <QTcpSocket>

namespace tertul::test {

QMap<QByteArray, HostilePeer::Page> GoodPages() {
  QMap<QByteArray, HostilePeer::Page> p;
  p["/chat/azulframe.htm"].body = "<html><script>var url_final=\"http://@WEB@/chat/exedra.htm\";</script></html>";
  p["/chat/exedra.htm"].body = "<applet code=\"x\"><param name=\"p\" stl%3D%22azul%2Cpeer%22></applet>";
  p["/chat/_js/peer.js"].body = "var cfg={\"port\": \"@CHAT@\"};\nvar dcs={\"host\": \"127.0.0.1\"};\n";
  return p;
}

HostilePeer::HostilePeer(QByteArray key, QByteArray token) : ScriptedPeer(std::move(key), std::move(token)) {
  pages = GoodPages();
  connect(&web_, &QTcpServer::newConnection, this, [this] {
    while (QTcpSocket* s = web_.nextPendingConnection()) {
      s->setParent(this);
      connect(s, &QTcpSocket::readyRead, this, [this, s] { Serve(s); });
      connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
    }
  });
  slowTimer_.setInterval(1);
  connect(&slowTimer_, &QTimer::timeout, this, [this] {
    // The timer stops one tick after the last byte went out, so SendingSlowly() is already false
    // by then.
    if (slow_.isEmpty()) {
      slowTimer_.stop();
      return;
    }
    SendRaw(slow_.left(1));
    slow_.remove(0, 1);
  });
}

bool HostilePeer::Start() { return ScriptedPeer::Start() && web_.listen(QHostAddress::LocalHost); }

void HostilePeer::SendSlowly(const QByteArray& bytes) {
  // Bytes added during a running send join the end of the queue, so their order is kept.
  slow_ += bytes;
  slowTimer_.start();
}

void HostilePeer::Serve(QTcpSocket* socket) {
  // One answer per connection: whatever comes later is read and dropped.
  if (socket->property("served").toBool()) {
    socket->readAll();
    return;
  }
  // A request may arrive in several reads; it is joined here until its headers are complete.
  QByteArray request = socket->property("request").toByteArray() + socket->readAll();
  socket->setProperty("request", request);
  if (!request.contains("\r\n\r\n")) return;
  socket->setProperty("served", true);
  const QList<QByteArray> first = request.left(request.indexOf("\r\n")).split(' ');
  QByteArray path = first.size() > 1 ? first[1] : QByteArray();
  const QByteArray fullPath = path;
  const qsizetype query = path.indexOf('?');
  if (query >= 0) path.truncate(query);
  // Counted before the lookup, so requests that get a 404 are in the count too.
  hostileRequests[path] += 1;

  Page page;
  if (pages.contains(path)) {
    page = pages.value(path);
  } else {
    page.status = 404;
    page.body = "not found";
  }
  QByteArray body = page.body;
  body.replace("@WEB@", HostileWebHost()).replace("@CHAT@", QByteArray::number(ChatPort()));

  switch (page.mode) {
    case Page::Silent: return;
    case Page::Redirect:
      socket->write(
          "HTTP/1.1 302 Found\r\nLocation: " + (body.isEmpty() ? "http://" + HostileWebHost() + fullPath : body) +
          "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
      socket->disconnectFromHost();
      return;
    case Page::Endless: {
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
      const QByteArray chunk(64 * 1024, 'x');
      // Each bytesWritten queues one more chunk, but only while under 256 KiB wait, so an endless
      // body does not fill the test's own memory.
      QPointer<QTcpSocket> s = socket;
      auto more = [s, chunk] {
        if (s && s->state() == QAbstractSocket::ConnectedState && s->bytesToWrite() < 256 * 1024) s->write(chunk);
      };
      connect(socket, &QTcpSocket::bytesWritten, socket, more);
      more();
      return;
    }
    case Page::Trickle: {
      socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nConnection: close\r\n\r\n");
      // A child of the socket, so it stops when the socket is deleted.
      auto* timer = new QTimer(socket);
      connect(timer, &QTimer::timeout, socket, [socket] {
        if (socket->state() == QAbstractSocket::ConnectedState) socket->write("x");
      });
      timer->start(50);
      return;
    }
    case Page::Normal: break;
  }
  const QByteArray reason = page.status == 200 ? "OK" : page.status == 404 ? "Not Found" : "Error";
  socket->write("HTTP/1.1 " + QByteArray::number(page.status) + " " + reason +
                "\r\nContent-Type: text/html\r\nContent-Length: " + QByteArray::number(body.size()) +
                "\r\nConnection: close\r\n\r\n" + body);
  socket->disconnectFromHost();
}

}  // namespace tertul::test
