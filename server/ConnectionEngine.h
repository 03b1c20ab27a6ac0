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
#include <map>

#include "Connections.h"
#include "PeerSlots.h"

class QTcpSocket;

namespace tertul::server {

// Receives one log line, without its line break.
using LogFn = std::function<void(const QByteArray&)>;

struct EngineOptions {
  QByteArray scrambleKey;
  int pingIntervalMs = 60 * 1000;     // a PING to every client this often
  int idleTimeoutMs = 5 * 60 * 1000;  // a client that sends no complete frame this long is dropped
  int loginTimeoutMs = 10 * 1000;     // a client not logged in this long after connecting is dropped
  // Connections, those still sending their last bytes after a close
  // included. A newcomer beyond either limit pushes out the oldest connection
  // that has not logged in (of its own address when that address is at its
  // limit, else of the address with the most such connections), or is closed
  // at once when every connection has logged in. On loopback every client
  // comes from 127.0.0.1, so one address may hold every slot by default.
  int maxClients = 500;
  int maxClientsPerPeer = 500;
  qsizetype maxFrameBytes = 1 << 20;   // bytes without a 0x00 that drop the client
  qsizetype maxLoginBytes = 1024;      // the same, before the client has logged in
  qsizetype maxOutputBytes = 4 << 20;  // unsent bytes that drop a client that does not read
  // Unsent bytes of all clients together: past them the client with the
  // most unsent bytes is dropped.
  qsizetype maxTotalOutputBytes = 64 << 20;
  int framesPerTurn = 64;  // frames of one client handled before others get a turn
  LogFn log;               // empty: nothing is logged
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
  // Sockets of ended connections still sending their last bytes.
  int LingeringCount() const { return static_cast<int>(lingering_.size()); }
  // Bytes written to clients and not yet taken by the system, all together.
  qsizetype OutputHeld() const { return outputHeld_; }

  void Send(quint64 id, const QByteArray& plain) override;
  void Close(quint64 id, const QByteArray& reason, bool flush) override;

 private:
  struct Connection;

  void OnNewConnection();
  void Accept(QTcpSocket* socket, const QHostAddress& address, const QByteArray& peer);
  void MakeRoomForNewcomer();
  void PushOut(Connection* c, const QByteArray& reason);
  void OnPeerClosed(quint64 id);
  void OnBytesWritten(quint64 id, qint64 bytes);
  void Pump(quint64 id);
  void QueuePump(Connection* c);
  void SendFrame(Connection* c, const QByteArray& frame);
  void Drop(Connection* c, const QByteArray& reason, bool flush);
  void Reap();
  void Finish(Connection* c);
  void EndLinger(quint64 id);
  // Stops counting what c's socket holds, aborts the socket and frees it.
  void Release(Connection* c);
  void DropLargestBacklog();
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
  std::map<quint64, Connection*> lingering_;  // by id: the first is the oldest
  PeerSlots slots_;                           // the open connections, by address
  qsizetype outputHeld_ = 0;
  // The last line framed and its frame: the rules send a line to a whole
  // room one member at a time, and it is scrambled once for all of them.
  QByteArray lastPlain_;
  QByteArray lastFrame_;
  std::deque<quint64> dropped_;
  bool reapQueued_ = false;
  quint64 nextId_ = 1;
};

}  // namespace tertul::server
