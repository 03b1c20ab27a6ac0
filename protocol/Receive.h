#pragma once
// Reassembly of received bytes into frames, and the connection's start.
#include <QByteArray>

namespace tertul {

struct Client;

// Appends bytes to ReceiveBuffer and processes every complete frame (the
// bytes before a 0x00) in arrival order. A frame is taken out of the buffer
// before it is processed, so a nested call (from an event loop run by a
// handler) processes the frames complete by then and none twice.
void ReceiveBytes(Client& client, const QByteArray& bytes);

// The socket reported the connection: start the flood timer, empty the
// receive buffer and send ":PASS " with the token.
void ConnectionEstablished(Client& client);

}  // namespace tertul
