#pragma once
// The client: its state and the ports the logic works through. Every
// procedure of the chat logic takes it as its first argument.
#include <QByteArray>

#include "ClientState.h"
#include "Config.h"
#include "Ports.h"

namespace tertul {

struct Client;

// Handlers of the replies that the conversation layer owns. The dispatcher
// calls them through this table so that it depends on no layer above it;
// a missing entry means the reply is ignored.
struct ReplyHandlers {
  void (*HandlePrivMsg)(Client&, const QByteArray& sender, const QByteArray& parameters) = nullptr;
  void (*HandleJoin)(Client&, const QByteArray& parameters) = nullptr;
  void (*HandlePart)(Client&, const QByteArray& parameters) = nullptr;
  void (*HandleNames)(Client&, const QByteArray& parameters) = nullptr;
  // An RPL_NAMESEND closed the request: what was asked.
  void (*HandleNamesEnd)(Client&, const NamesRequest& answered) = nullptr;
  void (*HandleNick)(Client&, const QByteArray& sender, const QByteArray& parameters) = nullptr;
  void (*HandleTopic)(Client&, const QByteArray& parameters) = nullptr;
  // The connection of a logged-in session was lost: the windows say so.
  void (*HandleConnectionLost)(Client&) = nullptr;
};

struct Client {
  ClientState& state;
  const Config& config;
  SocketPort& socket;
  MainWindowPort& main;
  DialogPort& dialogs;
  ReplyHandlers handlers{};
  WindowFactoryPort* windows = nullptr;  // the child windows; none in logic-only tests
  TimerPort* retryTimer = nullptr;       // the retry countdown; none: no automatic retries
};

}  // namespace tertul
