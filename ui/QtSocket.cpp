#include "QtSocket.h"

#include "Text.h"

namespace tertul {

void QtSocket::Send(const QByteArray& frame) {
  if (IsConnected()) socket_->write(frame);
}

void QtSocket::Open(const QByteArray& host, qint32 port) {
  const quint16 p = (port >= 1 && port <= 65535) ? static_cast<quint16>(port) : quint16(8889);
  socket_->connectToHost(ToDisplay(host), p);
}

}  // namespace tertul
