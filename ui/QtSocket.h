/*
 * Forwards the calls of two ports to Qt objects made elsewhere; each adapter holds a plain pointer
 * it does not delete, so the Qt object must outlive its use.
 */
#pragma once
// The chat connection: a QTcpSocket behind the logic's SocketPort; and a
// QTimer behind its TimerPort.
#include <QTcpSocket>
#include <QTimer>

#include "Ports.h"

namespace tertul {

class QtSocket : public SocketPort {
 public:
  explicit QtSocket(QTcpSocket* socket) : socket_(socket) {}
  // Also true while the socket is still looking up the host, connecting or closing, when
  // IsConnected is false.
  bool IsOpen() const override { return socket_->state() != QAbstractSocket::UnconnectedState; }
  bool IsConnected() const override { return socket_->state() == QAbstractSocket::ConnectedState; }
  void Send(const QByteArray& frame) override;
  void Open(const QByteArray& host, qint32 port) override;
  // Closes at once and discards bytes still waiting to be written.
  void Abort() override { socket_->abort(); }
  qint64 PendingBytes() const override { return socket_->bytesToWrite(); }

 private:
  QTcpSocket* socket_;
};

class QtTimer : public TimerPort {
 public:
  explicit QtTimer(QTimer* timer) : timer_(timer) {}
  // Uses the interval already set on the timer, and restarts the wait if it is running.
  void Start() override { timer_->start(); }
  void Stop() override { timer_->stop(); }
  bool IsActive() const override { return timer_->isActive(); }

 private:
  QTimer* timer_;
};

}  // namespace tertul
