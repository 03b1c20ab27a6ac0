#pragma once
// The three ways the client sends a line.
#include <QByteArray>

namespace tertul {

struct Client;

// A login line (":PASS ", and the ":NICK " that answers RPL_PASS): no sender.
void SendLoginLine(Client& client, const QByteArray& line);
// Every other line: prefixed with OwnNick.
void SendLine(Client& client, const QByteArray& line);
// The send path of private windows: a ":PRIVMSG" to a nick (not to a private
// room) records that nick as PendingPartner, then the line goes as SendLine.
void SendQueryLine(Client& client, const QByteArray& line);

}  // namespace tertul
