#include "Send.h"

#include "Client.h"
#include "Codec.h"
#include "Receive.h"
#include "Text.h"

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

// A ":NAMES" line the server will answer: "* q" and a pattern asks for a
// user search, anything else for the member list of the room it names.
void KeepNamesRequest(ClientState& s, const QByteArray& line) {
  if (!line.startsWith(":NAMES ") || s.NamesRequests.size() >= kMaxNamesRequests) return;
  const QByteArray parameters = Trim(line.mid(7));
  NamesRequest request;
  request.search = parameters == "* q" || parameters.startsWith("* q ");
  if (!request.search) {
    const qsizetype space = parameters.indexOf(' ');
    request.room = space >= 0 ? parameters.left(space) : parameters;
  }
  s.NamesRequests.push_back(std::move(request));
}

// The frame of prefix + line, made in the state's send buffer (a send
// started while one is under way makes a frame of its own) and transmitted.
bool TransmitLine(Client& client, QByteArrayView prefix, QByteArrayView line) {
  ClientState& s = client.state;
  QByteArray own;
  const bool outermost = !s.SendFrameInUse;
  QByteArray& frame = outermost ? s.SendFrame : own;
  s.SendFrameInUse = true;
  EncodeClientFrameInto(frame, prefix, line, client.config.ScrambleKey);
  const bool sent = Transmit(client, frame);
  if (outermost) {
    s.SendFrameInUse = false;
    // A long line's buffer is not kept for the short ones after it.
    if (s.SendFrame.capacity() > 64 * 1024) s.SendFrame = QByteArray();
  }
  return sent;
}

}  // namespace

void SendLoginLine(Client& client, const QByteArray& line) { TransmitLine(client, QByteArrayView(), line); }

bool SendLine(Client& client, const QByteArray& line) {
  if (!TransmitLine(client, client.state.OwnNick, line)) return false;
  KeepNamesRequest(client.state, line);
  return true;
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
