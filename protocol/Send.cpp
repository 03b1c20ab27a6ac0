#include "Send.h"

#include "Client.h"
#include "Codec.h"
#include "Receive.h"

namespace tertul {

namespace {

// True when the frame was handed to an established connection.
bool Transmit(Client& client, const QByteArray& frame) {
  ClientState& s = client.state;
  if (s.OutputStalled) return false;
  if (client.socket.PendingBytes() + frame.size() > kMaxPendingOutput) {
    s.OutputStalled = true;
    // Inside the receive loop the loop closes the connection once it has
    // stopped; elsewhere it is closed now.
    if (s.ReceiveDepth == 0) FailConnection(client);
    return false;
  }
  if (!client.socket.IsConnected()) return false;
  client.socket.Send(frame);
  return true;
}

}  // namespace

void SendLoginLine(Client& client, const QByteArray& line) {
  Transmit(client, EncodeClientFrame(line, client.config.ScrambleKey));
}

bool SendLine(Client& client, const QByteArray& line) {
  return Transmit(client, EncodeClientFrame(client.state.OwnNick + line, client.config.ScrambleKey));
}

bool SendQueryLine(Client& client, const QByteArray& line) {
  // ":PRIVMSG" then a space, then the target from the 10th byte on.
  if (line.startsWith(":PRIVMSG") && line.size() >= 10 && line[9] != '/') {
    const QByteArray window = line.mid(9, 99);
    const qsizetype space = window.indexOf(' ');
    client.state.PendingPartner = space >= 0 ? window.left(space) : QByteArray();
  }
  return SendLine(client, line);
}

}  // namespace tertul
