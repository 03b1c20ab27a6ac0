#pragma once
// The connect sequence behind "&CONECTAR".
#include "Pages.h"

namespace tertul {

struct Client;

// Resets the per-connection state, reads the service's pages until they have
// been read once in full, and opens the socket. When the pages name no chat
// server, nothing is opened: an error box says so and "&CONECTAR" is enabled
// again. Returns whether a connection was started.
bool Connect(Client& client, UrlFetcher& fetcher);

// "&CONECTAR": disable it, show the progress text, and connect.
void StartConnecting(Client& client, UrlFetcher& fetcher);

}  // namespace tertul
