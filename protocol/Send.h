#pragma once
// The three ways the client sends a line.
#include <QByteArray>

namespace tertul {

struct Client;

// A login line (":PASS ", and the ":NICK " that answers RPL_PASS): no sender.
void SendLoginLine(Client& client, const QByteArray& line);
// Every other line: prefixed with OwnNick. True when the line went out:
// the connection is established and not held back (see kMaxPendingOutput).
bool SendLine(Client& client, const QByteArray& line);
// The send path of private windows: a ":PRIVMSG" to a nick (not to a private
// room) records that nick as PendingPartner, then the line goes as SendLine.
bool SendQueryLine(Client& client, const QByteArray& line);

// A server that stops reading leaves everything the client sends waiting in
// the socket, and one that sends PINGs all the while would grow that without
// end. When more than this would be waiting, nothing more is sent and the
// connection is closed and reported as a connection error.
constexpr qint64 kMaxPendingOutput = 16 * 1024 * 1024;

}  // namespace tertul
