#include "ConnectionEngine.h"

#include <QDateTime>
#include <QTcpSocket>
#include <algorithm>

#include "ClientSession.h"
#include "Codec.h"
#include "Descriptors.h"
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

}  // namespace

struct ConnectionEngine::Connection {
  Connection(const EngineOptions& options, qint64 now)
      : in(options.scrambleKey, options.maxLoginBytes, options.maxFrameBytes, now), connectedAt(now) {}

  quint64 id = 0;
  QTcpSocket* socket = nullptr;
  QByteArray peer;
  ClientSession in;  // received bytes not yet handled, the login and the last line heard
  qint64 connectedAt = 0;
  qint64 lingerUntil = 0;
  qsizetype unsent = 0;   // written and not yet taken by the system
  bool released = false;  // unsent is no longer counted
  bool pumpQueued = false;
  bool peerClosed = false;
  bool closing = false;
  bool flush = false;  // let the socket send what it holds before closing
  QByteArray reason;
};

ConnectionEngine::ConnectionEngine(EngineOptions options, QObject* parent)
    : QObject(parent), options_(std::move(options)), slots_(options_.maxClients, options_.maxClientsPerPeer) {
  clock_.start();
  listener_.setListenBacklogSize(1024);
  connect(&listener_, &QTcpServer::newConnection, this, &ConnectionEngine::OnNewConnection);
  descriptors::Watch(&listener_);
  pingTimer_.setInterval(options_.pingIntervalMs);
  connect(&pingTimer_, &QTimer::timeout, this, &ConnectionEngine::PingAll);
  pingTimer_.start();
  // Also ends the lingering of closed connections, so it runs at least once a second.
  idleTimer_.setInterval(std::clamp(std::min(options_.idleTimeoutMs, options_.loginTimeoutMs) / 4, 10, 1000));
  connect(&idleTimer_, &QTimer::timeout, this, &ConnectionEngine::DropSilent);
  idleTimer_.start();
}

ConnectionEngine::~ConnectionEngine() {
  descriptors::Unwatch(&listener_);
  listener_.close();
  for (Connection* c : std::as_const(connections_)) {
    if (!c->closing) c->reason = "server stopping";
    Log("chat " + c->peer + " #" + QByteArray::number(c->id) + ": " + c->reason);
    Release(c);
    delete c;
  }
  connections_.clear();
  for (const auto& [id, c] : lingering_) {
    Release(c);
    delete c;
  }
  lingering_.clear();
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
    const QHostAddress address = PlainAddress(socket->peerAddress());
    const QByteArray peer = address.toString().toLatin1() + ":" + QByteArray::number(socket->peerPort());
    // A closed connection still sending its last bytes gives way first.
    if (slots_.Count() + LingeringCount() >= options_.maxClients && !lingering_.empty())
      EndLinger(lingering_.begin()->first);
    const PeerSlots::Admission admission = slots_.Admit(address, LingeringCount());
    if (!admission.admitted) {
      Log("chat " + peer + ": refused, " + QByteArray::number(slots_.Count()) + " clients are connected");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    if (Connection* old = connections_.take(admission.evict)) PushOut(old, "pushed out for a newcomer, not logged in");
    Accept(socket, address, peer);
  }
  if (descriptors::CheckAfterAccept()) MakeRoomForNewcomer();
}

void ConnectionEngine::MakeRoomForNewcomer() {
  // Out of descriptors: the oldest closed socket still sending, or else the
  // oldest connection that has not logged in, gives its descriptor to the
  // next newcomer, so that logins go on while others hold the rest.
  if (!lingering_.empty()) {
    EndLinger(lingering_.begin()->first);
    return;
  }
  const quint64 oldest = slots_.OldestPending();
  if (Connection* c = connections_.take(oldest)) PushOut(c, "pushed out for a newcomer, out of descriptors");
}

void ConnectionEngine::PushOut(Connection* c, const QByteArray& reason) {
  // Taken out of the table by the caller; not logged in, so the rules have
  // nothing to tell anyone.
  if (!c->closing) c->reason = reason;
  c->closing = true;
  c->flush = false;
  Finish(c);
}

void ConnectionEngine::Accept(QTcpSocket* socket, const QHostAddress& address, const QByteArray& peer) {
  auto* c = new Connection(options_, clock_.elapsed());
  c->id = nextId_++;
  c->socket = socket;
  c->peer = peer;
  connections_.insert(c->id, c);
  slots_.Add(c->id, address);
  // Until the login, Qt holds no more than a login frame for it.
  socket->setReadBufferSize(options_.maxLoginBytes + 1);
  socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
  const quint64 id = c->id;
  connect(socket, &QTcpSocket::readyRead, this, [this, id] {
    Connection* c = connections_.value(id);
    if (c && !c->closing && !c->pumpQueued) Pump(id);
  });
  connect(socket, &QTcpSocket::bytesWritten, this, [this, id](qint64 bytes) { OnBytesWritten(id, bytes); });
  connect(socket, &QTcpSocket::disconnected, this, [this, id] { OnPeerClosed(id); });
  connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
    if (error == QAbstractSocket::RemoteHostClosedError) return;  // disconnected follows
    if (Connection* c = connections_.value(id))
      Drop(c, "connection error: " + c->socket->errorString().toUtf8(), false);
  });
  events_->Connected(id);
}

void ConnectionEngine::OnBytesWritten(quint64 id, qint64 bytes) {
  Connection* c = connections_.value(id);
  if (!c) {
    const auto it = lingering_.find(id);
    if (it == lingering_.end()) return;
    c = it->second;
  }
  if (c->released) return;
  const qsizetype taken = std::min<qsizetype>(bytes, c->unsent);
  c->unsent -= taken;
  outputHeld_ -= taken;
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
    switch (c->in.Poll()) {
      case ClientSession::Next::Drop: Drop(c, c->in.DropReason(), false); return;
      case ClientSession::Next::Read: {
        // Once the peer has closed, Qt closes the device when its buffer is empty.
        const qint64 room = std::min<qint64>(kReadChunk, c->in.ReadRoom());
        const QByteArray chunk = c->socket->isReadable() ? c->socket->read(room) : QByteArray();
        if (chunk.isEmpty()) {
          if (c->peerClosed) Drop(c, "closed by the client", false);
          return;
        }
        c->in.Append(chunk);
        continue;
      }
      case ClientSession::Next::Line: break;
    }
    if (budget-- <= 0 || turn.nsecsElapsed() > kTurnNs) {
      // Let the other clients have their turn.
      QueuePump(c);
      return;
    }
    events_->LineReceived(id, c->in.TakeLine(clock_.elapsed()));
    if (c->in.LoggedIn()) continue;
    if (events_->TakesPings(id)) slots_.Promote(id);
    if (events_->LoggedIn(id)) {
      c->in.SetLoggedIn();
      slots_.Settle(id);
      c->socket->setReadBufferSize(kReadChunk);
    }
  }
}

// ---------------------------------------------------------------------------
// Output, dropping, timers

void ConnectionEngine::Send(quint64 id, const QByteArray& plain) {
  Connection* c = connections_.value(id);
  if (!c) return;
  if (lastFrame_.isNull() || plain != lastPlain_) {
    lastPlain_ = plain;
    lastFrame_ = EncodeServerFrame(plain, options_.scrambleKey);
  }
  SendFrame(c, lastFrame_);
}

void ConnectionEngine::Close(quint64 id, const QByteArray& reason, bool flush) {
  if (Connection* c = connections_.value(id)) Drop(c, reason, flush);
}

void ConnectionEngine::SendFrame(Connection* c, const QByteArray& frame) {
  if (c->closing) return;
  c->socket->write(frame);
  c->unsent += frame.size();
  outputHeld_ += frame.size();
  if (c->socket->bytesToWrite() > options_.maxOutputBytes)
    Drop(c, "does not read: " + QByteArray::number(c->socket->bytesToWrite()) + " bytes unsent", false);
  else if (outputHeld_ > options_.maxTotalOutputBytes)
    DropLargestBacklog();
}

void ConnectionEngine::DropLargestBacklog() {
  // The bytes of a client that does not read stay held until it goes, so
  // the one holding the most goes first; a closed connection's last bytes
  // count as much as those of an open one.
  Connection* largest = nullptr;
  for (Connection* c : std::as_const(connections_)) {
    if (!c->released && (!largest || c->unsent > largest->unsent)) largest = c;
  }
  for (const auto& [id, c] : lingering_) {
    if (!largest || c->unsent > largest->unsent) largest = c;
  }
  if (!largest) return;
  const QByteArray why = "does not read: " + QByteArray::number(largest->unsent) +
                         " bytes unsent while all clients hold " + QByteArray::number(outputHeld_);
  if (lingering_.count(largest->id)) {
    Log("chat " + largest->peer + " #" + QByteArray::number(largest->id) + ": last bytes dropped, " + why);
    EndLinger(largest->id);
    return;
  }
  Drop(largest, why, false);
  // A connection closing already does not send its last bytes either. Its
  // bytes are no longer counted, so that the next frame does not pick a
  // second client before this one is gone.
  largest->flush = false;
  outputHeld_ -= largest->unsent;
  largest->unsent = 0;
  largest->released = true;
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
      QByteArray::number(seconds) + " s, " + QByteArray::number(c->in.Lines()) + " lines");

  slots_.Remove(c->id);
  QTcpSocket* socket = c->socket;
  if (c->flush && socket->state() == QAbstractSocket::ConnectedState) {
    // The socket keeps its slot while it sends its last bytes; the idle
    // sweep ends it when it takes too long.
    QObject::disconnect(socket, nullptr, this, nullptr);
    const quint64 id = c->id;
    c->lingerUntil = clock_.elapsed() + kFlushMs;
    lingering_[id] = c;
    connect(socket, &QTcpSocket::bytesWritten, this, [this, id](qint64 bytes) { OnBytesWritten(id, bytes); });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { EndLinger(id); });
    socket->disconnectFromHost();  // may end the lingering at once
    return;
  }
  Release(c);
  delete c;
  descriptors::Released();
}

void ConnectionEngine::EndLinger(quint64 id) {
  const auto it = lingering_.find(id);
  if (it == lingering_.end()) return;
  Connection* c = it->second;
  lingering_.erase(it);
  Release(c);
  delete c;
  descriptors::Released();
}

void ConnectionEngine::Release(Connection* c) {
  if (!c->released) outputHeld_ -= c->unsent;
  c->released = true;
  c->unsent = 0;
  QTcpSocket* socket = c->socket;
  QObject::disconnect(socket, nullptr, this, nullptr);
  socket->abort();
  socket->deleteLater();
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
    if (c->closing) continue;
    if (!c->in.LoggedIn() && now - c->connectedAt > options_.loginTimeoutMs)
      Drop(c, "not logged in after " + QByteArray::number((now - c->connectedAt) / 1000) + " s", false);
    else if (now - c->in.LastHeard() > options_.idleTimeoutMs)
      Drop(c, "silent for " + QByteArray::number((now - c->in.LastHeard()) / 1000) + " s", false);
  }
  std::vector<quint64> overdue;
  for (const auto& [id, c] : lingering_) {
    if (now >= c->lingerUntil) overdue.push_back(id);
  }
  for (quint64 id : overdue) EndLinger(id);
}

void ConnectionEngine::Log(const QByteArray& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace tertul::server
