#pragma once
// The connect sequence behind "&CONECTAR".
#include <chrono>

#include "Pages.h"

namespace tertul {

struct Client;

// How long one connect may spend reading the service's pages, all of them
// together.
inline constexpr std::chrono::milliseconds kDiscoveryTimeout{10000};

// Resets the per-connection state, reads the service's pages until they have
// been read once in full, and opens the socket. The pages are read within
// one deadline, discoveryTimeout from now, and the first page that fails
// ends the reading. When the pages name no chat server, nothing is opened:
// an error box says so and "&CONECTAR" is enabled again. Returns whether a
// connection was started.
bool Connect(Client& client, UrlFetcher& fetcher, std::chrono::milliseconds discoveryTimeout = kDiscoveryTimeout);

// "&CONECTAR": disable it, show the progress text, and connect.
void StartConnecting(Client& client, UrlFetcher& fetcher);

// One tick of the retry countdown after a lost connection; connects when
// the retry is due. The pages were read before, so only the chat
// connection is made again.
void ReconnectTick(Client& client, UrlFetcher& fetcher);

}  // namespace tertul
