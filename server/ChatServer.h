#pragma once
// The chat server of the stand-in service: the chat rules behind the
// connection engine, wired to each other, with the options of both.
#include <QHostAddress>

#include "ChatRules.h"
#include "ConnectionEngine.h"
#include "World.h"

namespace tertul::server {

struct ChatOptions : EngineOptions, RulesOptions {};

class ChatServer {
 public:
  ChatServer(const ChatOptions& options, const WorldSpec& world);

  bool Listen(const QHostAddress& address, quint16 port, QString* error) {
    return engine_.Listen(rules_, address, port, error);
  }
  quint16 Port() const { return engine_.Port(); }
  // Connections open now, logged in or not.
  int ConnectionCount() const { return engine_.ConnectionCount(); }
  // Bytes written to clients and not yet taken by the system, all together.
  qsizetype OutputHeld() const { return engine_.OutputHeld(); }
  ChatRules& Rules() { return rules_; }

 private:
  // The rules answer through the engine, which is made before them and ends
  // after them: it closes its connections without a word to the rules.
  ConnectionEngine engine_;
  ChatRules rules_;
};

}  // namespace tertul::server
