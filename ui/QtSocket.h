#pragma once
// The chat connection: a QTcpSocket behind the logic's SocketPort.
#include <QTcpSocket>

#include "Ports.h"

namespace tertul {

class QtSocket : public SocketPort {
 public:
  explicit QtSocket(QTcpSocket* socket) : socket_(socket) {}
  bool IsOpen() const override { return socket_->state() != QAbstractSocket::UnconnectedState; }
  bool IsConnected() const override { return socket_->state() == QAbstractSocket::ConnectedState; }
  void Send(const QByteArray& frame) override;
  void Open(const QByteArray& host, qint32 port) override;
  void Abort() override { socket_->abort(); }
  qint64 PendingBytes() const override { return socket_->bytesToWrite(); }

 private:
  QTcpSocket* socket_;
};

}  // namespace tertul
