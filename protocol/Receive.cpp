#include "Receive.h"

#include "Client.h"
#include "Dispatcher.h"
#include "Send.h"

namespace tertul {

void ReceiveBytes(Client& client, const QByteArray& bytes) {
  ClientState& s = client.state;
  s.ReceiveBuffer.append(bytes);
  ++s.ReceiveDepth;
  for (;;) {
    const qsizetype end = s.ReceiveBuffer.indexOf('\0', s.ReceivePos);
    if (end < 0) break;
    const QByteArray body = s.ReceiveBuffer.mid(s.ReceivePos, end - s.ReceivePos);
    s.ReceivePos = end + 1;
    ProcessFrame(client, body);
  }
  --s.ReceiveDepth;
  // Only the outermost loop compacts, so positions seen by an interrupted
  // loop stay valid.
  if (s.ReceiveDepth == 0 && s.ReceivePos > 0) {
    s.ReceiveBuffer.remove(0, s.ReceivePos);
    s.ReceivePos = 0;
  }
}

void ConnectionEstablished(Client& client) {
  client.main.StartFloodTimer();
  client.state.ReceiveBuffer.clear();
  client.state.ReceivePos = 0;
  SendLoginLine(client, ":PASS " + client.state.PassToken);
}

}  // namespace tertul
