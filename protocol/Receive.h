#pragma once
// Reassembly of received bytes into frames, and the connection's start.
#include <QByteArray>

namespace tertul {

struct Client;

// Appends bytes to ReceiveBuffer and processes every complete frame (the
// bytes before a 0x00) in arrival order. A frame is taken out of the buffer
// before it is processed, so a nested call (from an event loop run by a
// handler) processes the frames complete by then and none twice.
//
// A server that sends more than kMaxIncompleteFrame bytes without a 0x00
// would grow the buffer without end: once every complete frame has been
// processed, the connection is closed and reported as a connection error.
void ReceiveBytes(Client& client, const QByteArray& bytes);

constexpr qsizetype kMaxIncompleteFrame = 16 * 1024 * 1024;

// Ends a connection the client gives up on (a frame that never ends, a
// server that stopped reading): drops what was received and not processed,
// reports the connection error and aborts the socket.
void FailConnection(Client& client);

// The socket reported the connection: start the flood timer, empty the
// receive buffer and send ":PASS " with the token.
void ConnectionEstablished(Client& client);

}  // namespace tertul
