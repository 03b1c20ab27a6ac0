#pragma once
// The wire side of the chat server: one TCP listener, a buffer per
// connection split into frames, turns so that no client holds up the others,
// bounds on what a client may make the server hold, PINGs and the drop of
// silent clients. What the lines mean is the rules' business: the engine
// reports connections and plain lines to a ConnectionEvents, and sends and
// closes for them as their Outbox. Everything runs on the thread's event
// loop and nothing blocks: a client that floods, stalls or sends garbage
// only ever loses its own connection.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <functional>

#include "Connections.h"

namespace tertul::server {

// Receives one log line, without its line break.
using LogFn = std::function<void(const QByteArray&)>;

struct EngineOptions {
  QByteArray scrambleKey;
  int pingIntervalMs = 60 * 1000;      // a PING to every client this often
  int idleTimeoutMs = 5 * 60 * 1000;   // a client that sends nothing this long is dropped
  int maxClients = 500;                // connections beyond this are closed at once
  qsizetype maxFrameBytes = 1 << 20;   // bytes without a 0x00 that drop the client
  qsizetype maxOutputBytes = 4 << 20;  // unsent bytes that drop a client that does not read
  int framesPerTurn = 64;              // frames of one client handled before others get a turn
  LogFn log;                           // empty: nothing is logged
};

class ConnectionEngine : public QObject, public Outbox {
  Q_OBJECT
 public:
  explicit ConnectionEngine(EngineOptions options, QObject* parent = nullptr);
  // Closes every connection without telling the events.
  ~ConnectionEngine() override;

  // Opens the listener; from then on the connections are reported to events,
  // which the engine does not own.
  bool Listen(ConnectionEvents& events, const QHostAddress& address, quint16 port, QString* error);
  quint16 Port() const { return listener_.serverPort(); }
  // Connections open now, logged in or not.
  int ConnectionCount() const { return static_cast<int>(connections_.size()); }

  void Send(quint64 id, const QByteArray& plain) override;
  void Close(quint64 id, const QByteArray& reason, bool flush) override;

 private:
  struct Connection;

  void OnNewConnection();
  void OnPeerClosed(quint64 id);
  void Pump(quint64 id);
  void QueuePump(Connection* c);
  void SendFrame(Connection* c, const QByteArray& frame);
  void Drop(Connection* c, const QByteArray& reason, bool flush);
  void Reap();
  void Finish(Connection* c);
  void PingAll();
  void DropSilent();
  void Log(const QByteArray& line) const;

  EngineOptions options_;
  ConnectionEvents* events_ = nullptr;  // set by Listen, before any connection
  QTcpServer listener_;
  QTimer pingTimer_;
  QTimer idleTimer_;
  QElapsedTimer clock_;

  QHash<quint64, Connection*> connections_;
  std::deque<quint64> dropped_;
  bool reapQueued_ = false;
  quint64 nextId_ = 1;
};

}  // namespace tertul::server
