#include "Receive.h"

#include <algorithm>

#include "Client.h"
#include "Dispatcher.h"
#include "MainPanel.h"
#include "Send.h"

namespace tertul {

void ReceiveBytes(Client& client, const QByteArray& bytes) {
  ClientState& s = client.state;
  s.ReceiveBuffer.append(bytes);
  ++s.ReceiveDepth;
  for (;;) {
    // Nothing more is processed on a connection that is being closed.
    if (s.OutputStalled) break;
    // A long frame arriving in many reads is searched only once.
    const qsizetype end = s.ReceiveBuffer.indexOf('\0', std::max(s.ReceivePos, s.ReceiveScanned));
    if (end < 0) {
      s.ReceiveScanned = s.ReceiveBuffer.size();
      break;
    }
    const QByteArray body = s.ReceiveBuffer.mid(s.ReceivePos, end - s.ReceivePos);
    s.ReceivePos = end + 1;
    ProcessFrame(client, body);
  }
  --s.ReceiveDepth;
  // Only the outermost loop compacts, so positions seen by an interrupted
  // loop stay valid.
  if (s.ReceiveDepth == 0 && s.ReceivePos > 0) {
    s.ReceiveBuffer.remove(0, s.ReceivePos);
    s.ReceiveScanned = std::max<qsizetype>(0, s.ReceiveScanned - s.ReceivePos);
    s.ReceivePos = 0;
  }
  // A stalled output, or what is left holding no 0x00 past the limit (one
  // frame that never ends).
  if (s.ReceiveDepth == 0 && (s.OutputStalled || s.ReceiveBuffer.size() > kMaxIncompleteFrame)) FailConnection(client);
}

void FailConnection(Client& client) {
  ClientState& s = client.state;
  s.ReceiveBuffer.clear();
  s.ReceiveBuffer.squeeze();
  s.ReceivePos = 0;
  s.ReceiveScanned = 0;
  s.OutputStalled = false;
  ConnectionFailed(client);
  client.socket.Abort();
}

void ConnectionEstablished(Client& client) {
  client.state.Connected = true;
  client.state.OutputStalled = false;
  client.main.StartFloodTimer();
  client.state.ReceiveBuffer.clear();
  client.state.ReceivePos = 0;
  client.state.ReceiveScanned = 0;
  SendLoginLine(client, ":PASS " + client.state.PassToken);
}

}  // namespace tertul
