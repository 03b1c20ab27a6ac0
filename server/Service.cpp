/*
 * Builds the chat and web servers from one set of options, opens the chat port, then the web port,
 * and starts the bots last, on the chat server's rules. A failure ends the start at that step,
 * with the port and the reason in the error text.
 */
#include "Service.h"

namespace tertul::server {

Service::Service(ServiceOptions options, const WorldSpec& world) : options_(std::move(options)), world_(world) {
  if (!options_.chat.log) options_.chat.log = options_.log;
  if (!options_.web.log) options_.web.log = options_.log;
  chat_ = std::make_unique<ChatServer>(options_.chat, world_);
  web_ = std::make_unique<WebServer>(options_.web);
}

Service::~Service() {
  // The bots were given the chat server's rules, so they go before it.
  bots_.reset();
  web_.reset();
  chat_.reset();
}

bool Service::Start(QString* error) {
  QString why;
  if (!chat_->Listen(options_.bind, options_.chatPort, &why)) {
    if (error) *error = QStringLiteral("chat port %1: %2").arg(QString::number(options_.chatPort), why);
    return false;
  }
  if (!web_->Listen(options_.bind, options_.httpPort, &why)) {
    if (error) *error = QStringLiteral("web port %1: %2").arg(QString::number(options_.httpPort), why);
    return false;
  }
  // Needs the chat listener open: with port 0 in the options, the real number is known only now.
  web_->SetChatPort(chat_->Port());
  if (options_.logCommands) chat_->Rules().log = options_.chat.log;
  if (!options_.quiet && (options_.bots.chatter || options_.bots.replies))
    bots_ = std::make_unique<Bots>(chat_->Rules(), world_, options_.bots);
  return true;
}

}  // namespace tertul::server
