#include "Receive.h"

#include <optional>

#include "Client.h"
#include "Codec.h"
#include "Dispatcher.h"
#include "MainPanel.h"
#include "Send.h"

namespace tertul {

void ReceiveBytes(Client& client, const QByteArray& bytes) {
  ClientState& s = client.state;
  s.ReceiveBuffer.Append(bytes);
  ++s.ReceiveDepth;
  // Nothing more is processed on a connection that is being closed.
  while (!s.OutputStalled) {
    std::optional<QByteArray> body = s.ReceiveBuffer.Next();
    if (!body) break;
    // The frame is a copy of its own: it is unscrambled where it is.
    char* bytes = body->data();
    UnscrambleBytes(bytes, bytes, body->size(), client.config.ScrambleKey);
    ProcessLine(client, *body);
  }
  --s.ReceiveDepth;
  if (s.ReceiveDepth > 0) return;
  // Only the outermost loop compacts, so positions seen by an interrupted
  // loop stay valid.
  s.ReceiveBuffer.Compact();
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
