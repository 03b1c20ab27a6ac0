#pragma once
// What the connection engine and the chat rules say to each other. The
// engine owns the sockets and the frames; the rules see only connection ids
// and plain lines. Ids start at 1; 0 is no connection.
#include <QByteArray>

namespace tertul::server {

// How the rules answer: implemented by the engine, and by a recording fake
// in the tests of the rules.
class Outbox {
 public:
  virtual ~Outbox() = default;
  // One plain line to the client of connection id, framed as the server
  // frames it. Nothing is sent to a connection that is closing.
  virtual void Send(quint64 id, const QByteArray& plain) = 0;
  // Ends connection id once the current event is handled; with flush, what
  // was sent to it still goes out first. The rules hear Closed(id) then.
  virtual void Close(quint64 id, const QByteArray& reason, bool flush) = 0;
};

// What the engine tells the rules, in the order it happens on a connection:
// Connected once, LineReceived per frame, Closed once.
class ConnectionEvents {
 public:
  virtual ~ConnectionEvents() = default;
  virtual void Connected(quint64 id) = 0;
  // One frame of the client, decoded into its plain line.
  virtual void LineReceived(quint64 id, const QByteArray& plain) = 0;
  // The connection has ended, for whatever reason; nothing more can be sent
  // to it. Returns the nick its user had, for the log; empty when none.
  virtual QByteArray Closed(quint64 id) = 0;
  // Whether the engine's PINGs go to connection id.
  virtual bool TakesPings(quint64 id) const = 0;
  // Whether the client of connection id has logged in; once true, it stays
  // true for the life of the connection.
  virtual bool LoggedIn(quint64 id) const = 0;
};

}  // namespace tertul::server
