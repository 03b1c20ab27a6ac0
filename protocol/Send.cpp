#include "Send.h"

#include "Client.h"
#include "Codec.h"

namespace tertul {

void SendLoginLine(Client& client, const QByteArray& line) {
  client.socket.Send(EncodeClientFrame(line, client.config.ScrambleKey));
}

void SendLine(Client& client, const QByteArray& line) {
  client.socket.Send(EncodeClientFrame(client.state.OwnNick + line, client.config.ScrambleKey));
}

void SendQueryLine(Client& client, const QByteArray& line) {
  // ":PRIVMSG" then a space, then the target from the 10th byte on.
  if (line.startsWith(":PRIVMSG") && line.size() >= 10 && line[9] != '/') {
    const QByteArray window = line.mid(9, 99);
    const qsizetype space = window.indexOf(' ');
    client.state.PendingPartner = space >= 0 ? window.left(space) : QByteArray();
  }
  SendLine(client, line);
}

}  // namespace tertul
