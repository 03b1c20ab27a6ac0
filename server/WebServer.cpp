/*
 * Accepts connections, gives each a slot, gathers its bytes until ParseRequestHead decides, writes
 * one response and closes. The tables by socket and by id and the slot table describe the same
 * connections: OnNewConnection fills all of them and Finish clears them together. A connection
 * ends through Finish whether it was answered, timed out, was closed by the client or had to give
 * way; only the destructor does without it.
 */
#include "WebServer.h"

#include <QElapsedTimer>
#include <QTcpSocket>
#include <QTimer>
#include <algorithm>

#include "Descriptors.h"
#include "HttpRequest.h"
#include "Names.h"
#include "Text.h"

namespace tertul::server {

// Made in OnNewConnection, owned by the connections_ table and deleted in Finish or the server's
// destructor.
struct WebServer::Connection {
  quint64 id = 0;
  QByteArray peer;
  QByteArray request;
  bool answered = false;
  QElapsedTimer age;
  QTimer deadline;  // goes with the connection
};

namespace {

// How a URL names the host: IPv6 addresses go in brackets.
QByteArray UrlHost(const QByteArray& host) { return host.contains(':') ? "[" + host + "]" : host; }

}  // namespace

WebServer::WebServer(WebOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), slots_(options_.maxConnections, options_.maxConnectionsPerPeer) {
  // Newcomers can wait in the system's queue while accepting is paused for want of descriptors.
  listener_.setListenBacklogSize(1024);
  connect(&listener_, &QTcpServer::newConnection, this, &WebServer::OnNewConnection);
  descriptors::Watch(&listener_);
}

WebServer::~WebServer() {
  descriptors::Unwatch(&listener_);
  listener_.close();
  for (auto it = connections_.begin(); it != connections_.end(); ++it) {
    // Disconnected first, because abort() emits disconnected: that would call Finish, which takes
    // entries out of the table this loop is walking. The sockets are children of the listener and
    // are deleted with it.
    QObject::disconnect(it.key(), nullptr, this, nullptr);
    it.key()->abort();
    delete it.value();
  }
}

bool WebServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
  if (listener_.listen(address, port)) return true;
  if (error) *error = listener_.errorString();
  return false;
}

QByteArray WebServer::EntryPage(const QByteArray& host) const {
  // Port() is the port really listened on, so the link is right also when any free port was asked
  // for.
  const QByteArray chatPage = "http://" + UrlHost(host) + ":" + QByteArray::number(Port()) + "/chat/exedra.htm";
  return "<!DOCTYPE html>\n<html lang=\"es\">\n<head><meta charset=\"windows-1252\"><title>Tertul</title></head>\n"
         "<body>\n<p>Entrando en el chat...</p>\n<script type=\"text/javascript\">\nvar url_final=\"" +
         chatPage + "\";\nwindow.location.replace(url_final);\n</script>\n</body>\n</html>\n";
}

QByteArray WebServer::ChatPage() const {
  // The applet's parameters are percent-encoded: stl="azul,<script name>".
  return "<!DOCTYPE html>\n<html lang=\"es\">\n<head><meta charset=\"windows-1252\"><title>Tertul: "
         "chat</title></head>\n"
         "<body>\n<applet code=\"Chat.class\" archive=\"chat.jar\" width=\"760\" height=\"520\">\n"
         "<param name=\"cfg\" value=\"stl%3D%22azul%2C" +
         options_.scriptName + "%22\">\n</applet>\n</body>\n</html>\n";
}

// The host goes in without the brackets EntryPage adds for IPv6, since here it stands apart from
// the port.
QByteArray WebServer::Script(const QByteArray& host) const {
  const QByteArray port = QByteArray::number(chatPort_);
  return "// Chat settings\nvar cfg={\"skin\": \"azul\", \"port\": \"" + port +
         "\", \"lang\": \"es\"};\nvar dcs={\"host\": \"" + host + "\", \"port\": \"" + port + "\"};\n";
}

void WebServer::OnNewConnection() {
  // One signal can stand for several waiting connections, so they are taken until none is left.
  while (QTcpSocket* socket = listener_.nextPendingConnection()) {
    const QHostAddress address = PlainAddress(socket->peerAddress());
    const QByteArray peer = address.toString().toLatin1() + ":" + QByteArray::number(socket->peerPort());
    const PeerSlots::Admission admission = slots_.Admit(address);
    if (!admission.admitted) {
      if (options_.log) options_.log("http " + peer + ": refused, too many connections");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    // Comes before the newcomer is added, so that the slot is free by then. An evict of 0 finds no
    // socket and ends nothing.
    if (QTcpSocket* old = byId_.value(admission.evict)) Finish(old, "pushed out for a newcomer, no complete request");
    auto* c = new Connection;
    c->id = nextId_++;
    c->peer = peer;
    c->age.start();
    connections_.insert(socket, c);
    byId_.insert(c->id, socket);
    slots_.Add(c->id, address);
    // Bounds what Qt buffers for a client that sends faster than it is read.
    socket->setReadBufferSize(options_.maxRequestBytes);
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { OnReadyRead(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] { Finish(socket, "closed without a request"); });
    c->deadline.setSingleShot(true);
    connect(&c->deadline, &QTimer::timeout, this, [this, socket] { Finish(socket, "no complete request in time"); });
    // Covers the wait for the head; Respond restarts it for the rest of the life. With 5000 and
    // 20000 ms it first runs 5000, and a request answered at age 3000 then has 17000 left.
    c->deadline.start(std::min(options_.headTimeoutMs, options_.timeoutMs));
  }
  // Out of descriptors, the oldest connection still waiting for its request
  // head gives its descriptor to the next newcomer.
  if (descriptors::CheckAfterAccept()) {
    // Finish calls descriptors::Released at its end, which gives the paused listeners a chance to
    // resume.
    if (QTcpSocket* old = byId_.value(slots_.OldestPending())) Finish(old, "pushed out, out of descriptors");
  }
}

// Runs for each piece that arrives. The pieces add up in c->request, and the whole is parsed again
// each time until it is decided.
void WebServer::OnReadyRead(QTcpSocket* socket) {
  Connection* c = connections_.value(socket);
  if (!c) return;
  if (c->answered) {
    socket->readAll();  // whatever follows the request is not read
    return;
  }
  // One byte over the limit is enough to tell that a head is too long: with a limit of 100 and 60
  // bytes held, at most 41 more are read. At 101 the parser always decides, so the room never runs
  // out while more is needed.
  c->request += socket->read(options_.maxRequestBytes + 1 - c->request.size());
  const RequestOutcome outcome = ParseRequestHead(c->request, options_.maxRequestBytes, options_.scriptName);
  if (outcome.needMore) return;
  // The pages name the address the client reached, which the chat port
  // listens on as well.
  const auto host = [socket] { return PlainAddress(socket->localAddress()).toString().toLatin1(); };
  // Stays empty without a page; ReplyFor then uses its own short text.
  QByteArray body;
  switch (outcome.page) {
    case Page::Entry: body = EntryPage(host()); break;
    case Page::Chat: body = ChatPage(); break;
    case Page::Script: body = Script(host()); break;
    case Page::None: break;
  }
  const Reply reply = ReplyFor(outcome, body);
  Respond(socket, reply.status, reply.type, reply.body, reply.head, reply.extraHeaders);
}

void WebServer::Respond(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body, bool head,
                        const QByteArray& extraHeaders) {
  Connection* c = connections_.value(socket);
  if (!c || c->answered) return;
  // Set before the socket is closed below: the disconnected signal leads to Finish, which would
  // otherwise log the connection as closed without a request.
  c->answered = true;
  // From here on a newcomer cannot push the connection out, but it holds its slot until Finish.
  slots_.Settle(c->id);
  // The response may still take what is left of the connection's life.
  c->deadline.start(static_cast<int>(std::max<qint64>(0, options_.timeoutMs - c->age.elapsed())));
  if (options_.log) {
    const QByteArray line = c->request.left(c->request.indexOf('\n'));
    options_.log("http " + c->peer + " " + ForLog(Trim(line), 100) + " " + QByteArray::number(status));
  }
  // The log line above was the last use of the request bytes.
  c->request.clear();
  socket->write(ResponseBytes({status, type, body, head, extraHeaders}));
  // Qt sends what is still waiting to be written before it closes; the disconnected signal then
  // calls Finish.
  socket->disconnectFromHost();
}

void WebServer::Finish(QTcpSocket* socket, const char* unanswered) {
  // Taking the entry out first makes a second call for the same socket return at once, so several
  // signals may lead here.
  Connection* c = connections_.take(socket);
  if (!c) return;
  // An answered request has had its log line.
  if (!c->answered && options_.log) options_.log("http " + c->peer + ": " + unanswered);
  slots_.Remove(c->id);
  byId_.remove(c->id);
  delete c;
  // Keeps the disconnected signal of abort() from coming back here. The socket is deleted later
  // because this often runs inside one of its own signals.
  QObject::disconnect(socket, nullptr, this, nullptr);
  socket->abort();
  socket->deleteLater();
  // Comes after abort(), which has closed the descriptor, so that it can be counted as free.
  descriptors::Released();
}

}  // namespace tertul::server
