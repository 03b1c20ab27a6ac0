#include "Receive.h"

#include <cstring>
#include <optional>

#include "Client.h"
#include "Codec.h"
#include "Dispatcher.h"
#include "MainPanel.h"
#include "Send.h"

namespace tertul {

void ReceiveBytes(Client& client, const QByteArray& bytes) {
  ClientState& s = client.state;
  // Outside the receive loop every complete frame has been processed and
  // what waits is one frame not ended yet. A read that takes it past the
  // limit without a 0x00 fails the connection, as the loop below would
  // after it, without first copying the read into the buffer.
  if (s.ReceiveDepth == 0 && !s.OutputStalled && s.ReceiveBuffer.PendingBytes() + bytes.size() > kMaxIncompleteFrame &&
      !std::memchr(bytes.constData(), '\0', static_cast<std::size_t>(bytes.size()))) {
    FailConnection(client);
    return;
  }
  s.ReceiveBuffer.Append(bytes);
  ++s.ReceiveDepth;
  // Nothing more is processed on a connection that is being closed.
  while (!s.OutputStalled) {
    const std::optional<QByteArrayView> body = s.ReceiveBuffer.NextView();
    if (!body) break;
    // The view is read before anything can append to the buffer. A loop
    // nested in a handler of the outer one gets lines of its own, as the
    // outer line is still being handled.
    QByteArray nested;
    const bool outermost = s.ReceiveDepth == 1;
    QByteArray& line = outermost ? s.ReceiveLine : nested;
    line.resize(body->size());
    UnscrambleBytes(body->data(), line.data(), body->size(), client.config.ScrambleKey);
    if (outermost) {
      ProcessLine(client, line, s.ReceiveSender, s.ReceiveParameters);
    } else {
      ProcessLine(client, line);
    }
  }
  --s.ReceiveDepth;
  if (s.ReceiveDepth > 0) return;
  // Only the outermost loop compacts, so positions seen by an interrupted
  // loop stay valid.
  s.ReceiveBuffer.Compact();
  // A long line's buffer is not kept for the short ones after it.
  if (s.ReceiveLine.capacity() > 64 * 1024) s.ReceiveLine = QByteArray();
  if (s.ReceiveParameters.capacity() > 64 * 1024) s.ReceiveParameters = QByteArray();
  if (s.ReceiveSender.capacity() > 64 * 1024) s.ReceiveSender = QByteArray();
  // A stalled output, or what is left holding no 0x00 past the limit (one
  // frame that never ends).
  if (s.OutputStalled || s.ReceiveBuffer.PendingBytes() > kMaxIncompleteFrame) FailConnection(client);
}

void FailConnection(Client& client) {
  ClientState& s = client.state;
  s.ReceiveBuffer.Clear();
  s.OutputStalled = false;
  ConnectionFailed(client, SocketError::GaveUp);
  client.socket.Abort();
}

void ConnectionEstablished(Client& client) {
  client.state.Connected = true;
  client.state.OutputStalled = false;
  client.main.StartFloodTimer();
  client.state.ReceiveBuffer.Clear();
  SendLoginLine(client, ":PASS " + client.state.PassToken);
}

}  // namespace tertul
