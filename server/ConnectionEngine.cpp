#include "ConnectionEngine.h"

#include <QDateTime>
#include <QTcpSocket>
#include <algorithm>

#include "Codec.h"
#include "FrameSplitter.h"
#include "Names.h"

namespace tertul::server {

namespace {

// Bytes taken from a socket at a time; also the size of Qt's own read
// buffer, so a client that floods is held back by TCP instead of memory.
constexpr qint64 kReadChunk = 64 * 1024;
// How long one client's frames may run before the others get a turn.
constexpr qint64 kTurnNs = 5 * 1000 * 1000;
// How long a closing connection may take to send its last bytes.
constexpr int kFlushMs = 5000;

QByteArray PeerText(const QTcpSocket* socket) {
  QHostAddress address = socket->peerAddress();
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);
  return address.toString().toLatin1() + ":" + QByteArray::number(socket->peerPort());
}

}  // namespace

struct ConnectionEngine::Connection {
  quint64 id = 0;
  QTcpSocket* socket = nullptr;
  QByteArray peer;
  FrameSplitter in;  // received bytes not yet handled
  qint64 connectedAt = 0;
  qint64 lastHeard = 0;
  int frames = 0;
  bool pumpQueued = false;
  bool peerClosed = false;
  bool closing = false;
  bool flush = false;  // let the socket send what it holds before closing
  QByteArray reason;
};

ConnectionEngine::ConnectionEngine(EngineOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  clock_.start();
  listener_.setListenBacklogSize(1024);
  connect(&listener_, &QTcpServer::newConnection, this, &ConnectionEngine::OnNewConnection);
  pingTimer_.setInterval(options_.pingIntervalMs);
  connect(&pingTimer_, &QTimer::timeout, this, &ConnectionEngine::PingAll);
  pingTimer_.start();
  idleTimer_.setInterval(std::clamp(options_.idleTimeoutMs / 4, 10, 5000));
  connect(&idleTimer_, &QTimer::timeout, this, &ConnectionEngine::DropSilent);
  idleTimer_.start();
}

ConnectionEngine::~ConnectionEngine() {
  listener_.close();
  for (Connection* c : std::as_const(connections_)) {
    if (!c->closing) c->reason = "server stopping";
    Log("chat " + c->peer + " #" + QByteArray::number(c->id) + ": " + c->reason);
    QObject::disconnect(c->socket, nullptr, this, nullptr);
    c->socket->abort();
    delete c;
  }
  connections_.clear();
}

bool ConnectionEngine::Listen(ConnectionEvents& events, const QHostAddress& address, quint16 port, QString* error) {
  events_ = &events;
  if (listener_.listen(address, port)) return true;
  if (error) *error = listener_.errorString();
  return false;
}

// ---------------------------------------------------------------------------
// Connections and frames

void ConnectionEngine::OnNewConnection() {
  while (QTcpSocket* socket = listener_.nextPendingConnection()) {
    const QByteArray peer = PeerText(socket);
    if (connections_.size() >= options_.maxClients) {
      Log("chat " + peer + ": refused, " + QByteArray::number(options_.maxClients) + " clients are connected");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto* c = new Connection;
    c->id = nextId_++;
    c->socket = socket;
    c->peer = peer;
    c->connectedAt = c->lastHeard = clock_.elapsed();
    connections_.insert(c->id, c);
    socket->setReadBufferSize(kReadChunk);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint64 id = c->id;
    connect(socket, &QTcpSocket::readyRead, this, [this, id] {
      Connection* c = connections_.value(id);
      if (c && !c->closing && !c->pumpQueued) Pump(id);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { OnPeerClosed(id); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
      if (error == QAbstractSocket::RemoteHostClosedError) return;  // disconnected follows
      if (Connection* c = connections_.value(id))
        Drop(c, "connection error: " + c->socket->errorString().toUtf8(), false);
    });
    events_->Connected(id);
  }
}

void ConnectionEngine::OnPeerClosed(quint64 id) {
  Connection* c = connections_.value(id);
  if (!c || c->closing) return;
  // Frames that arrived before the close are still handled.
  c->peerClosed = true;
  if (!c->pumpQueued) Pump(id);
}

void ConnectionEngine::QueuePump(Connection* c) {
  if (c->pumpQueued) return;
  c->pumpQueued = true;
  QMetaObject::invokeMethod(
      this, [this, id = c->id] { Pump(id); }, Qt::QueuedConnection);
}

void ConnectionEngine::Pump(quint64 id) {
  Connection* c = connections_.value(id);
  if (!c) return;
  c->pumpQueued = false;
  // A turn ends after a number of frames or a few milliseconds, whichever
  // comes first, so that no client holds up the others for long.
  int budget = options_.framesPerTurn;
  QElapsedTimer turn;
  turn.start();
  while (!c->closing) {
    if (!c->in.HasFrame()) {
      c->in.Compact();
      if (c->in.PendingBytes() > options_.maxFrameBytes) {
        Drop(c, "sent " + QByteArray::number(c->in.PendingBytes()) + " bytes without a frame delimiter", false);
        return;
      }
      // Once the peer has closed, Qt closes the device when its buffer is empty.
      const QByteArray chunk = c->socket->isReadable() ? c->socket->read(kReadChunk) : QByteArray();
      if (chunk.isEmpty()) {
        if (c->peerClosed) Drop(c, "closed by the client", false);
        return;
      }
      c->in.Append(chunk);
      c->lastHeard = clock_.elapsed();
      continue;
    }
    if (budget-- <= 0 || turn.nsecsElapsed() > kTurnNs) {
      // Let the other clients have their turn.
      QueuePump(c);
      return;
    }
    ++c->frames;
    events_->LineReceived(id, DecodeClientFrame(*c->in.Next(), options_.scrambleKey));
  }
}

// ---------------------------------------------------------------------------
// Output, dropping, timers

void ConnectionEngine::Send(quint64 id, const QByteArray& plain) {
  if (Connection* c = connections_.value(id)) SendFrame(c, EncodeServerFrame(plain, options_.scrambleKey));
}

void ConnectionEngine::Close(quint64 id, const QByteArray& reason, bool flush) {
  if (Connection* c = connections_.value(id)) Drop(c, reason, flush);
}

void ConnectionEngine::SendFrame(Connection* c, const QByteArray& frame) {
  if (c->closing) return;
  c->socket->write(frame);
  if (c->socket->bytesToWrite() > options_.maxOutputBytes)
    Drop(c, "does not read: " + QByteArray::number(c->socket->bytesToWrite()) + " bytes unsent", false);
}

void ConnectionEngine::Drop(Connection* c, const QByteArray& reason, bool flush) {
  // Only marked here: the rules may be in the middle of a delivery loop.
  // Reap ends the connection once the current event is handled.
  if (c->closing) return;
  c->closing = true;
  c->flush = flush;
  c->reason = reason;
  dropped_.push_back(c->id);
  if (!reapQueued_) {
    reapQueued_ = true;
    QMetaObject::invokeMethod(this, &ConnectionEngine::Reap, Qt::QueuedConnection);
  }
}

void ConnectionEngine::Reap() {
  reapQueued_ = false;
  while (!dropped_.empty()) {
    Connection* c = connections_.take(dropped_.front());
    dropped_.pop_front();
    if (c) Finish(c);
  }
}

void ConnectionEngine::Finish(Connection* c) {
  // Out of the table already: what the rules send while they let the user
  // go is not sent to it.
  const QByteArray nick = events_->Closed(c->id);
  const QByteArray who = nick.isEmpty() ? QByteArray(" (no nick)") : " " + ForLog(nick);
  const qint64 seconds = (clock_.elapsed() - c->connectedAt) / 1000;
  Log("chat " + c->peer + " #" + QByteArray::number(c->id) + who + ": " + c->reason + " after " +
      QByteArray::number(seconds) + " s, " + QByteArray::number(c->frames) + " lines");

  QTcpSocket* socket = c->socket;
  QObject::disconnect(socket, nullptr, this, nullptr);
  if (c->flush && socket->state() == QAbstractSocket::ConnectedState) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kFlushMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    socket->disconnectFromHost();
  } else {
    socket->abort();
    socket->deleteLater();
  }
  delete c;
}

void ConnectionEngine::PingAll() {
  const QByteArray frame = EncodeServerFrame("servidor:PING " + QByteArray::number(QDateTime::currentSecsSinceEpoch()),
                                             options_.scrambleKey);
  for (Connection* c : std::as_const(connections_)) {
    if (events_->TakesPings(c->id)) SendFrame(c, frame);
  }
}

void ConnectionEngine::DropSilent() {
  const qint64 now = clock_.elapsed();
  for (Connection* c : std::as_const(connections_)) {
    if (!c->closing && now - c->lastHeard > options_.idleTimeoutMs)
      Drop(c, "silent for " + QByteArray::number((now - c->lastHeard) / 1000) + " s", false);
  }
}

void ConnectionEngine::Log(const QByteArray& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace tertul::server
