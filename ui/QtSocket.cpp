#include "QtSocket.h"

#include "Text.h"

namespace tertul {

void QtSocket::Send(const QByteArray& frame) {
  if (!IsConnected()) return;
  socket_->write(frame);
  // write only buffers until the event loop runs again. A server that ends
  // its side right after its replies would make Qt drop that buffer at the
  // end of the stream, so hand the frame to the system now: what it cannot
  // take at once stays buffered as before.
  socket_->flush();
}

void QtSocket::Open(const QByteArray& host, qint32 port) {
  const quint16 p = (port >= 1 && port <= 65535) ? static_cast<quint16>(port) : quint16(8889);
  socket_->connectToHost(ToDisplay(host), p);
}

}  // namespace tertul
