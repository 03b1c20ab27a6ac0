#pragma once
// The whole stand-in service: the web pages, the chat server and the life of
// its demo world, listening on one address.
#include <QHostAddress>
#include <QString>
#include <memory>

#include "Bots.h"
#include "ChatServer.h"
#include "WebServer.h"
#include "World.h"

namespace tertul::server {

struct ServiceOptions {
  QHostAddress bind = QHostAddress(QHostAddress::LocalHost);
  quint16 httpPort = 8080;  // 0: any free port
  quint16 chatPort = 8889;  // 0: any free port
  ChatOptions chat;         // key and token are required
  WebOptions web;
  BotOptions bots;
  bool quiet = false;  // no bots at all
  bool logCommands = false;  // the log tells what the clients do (ChatRules::log)
  LogFn log;           // used by the chat and the web side unless they have their own
};

class Service {
 public:
  explicit Service(ServiceOptions options, const WorldSpec& world = DemoWorld());
  ~Service();

  // Opens both listeners; false with *error set when one cannot be opened.
  bool Start(QString* error);

  quint16 HttpPort() const { return web_->Port(); }
  quint16 ChatPort() const { return chat_->Port(); }
  ChatServer& Chat() { return *chat_; }
  WebServer& Web() { return *web_; }
  Bots* Life() { return bots_.get(); }  // null when quiet

 private:
  ServiceOptions options_;
  WorldSpec world_;
  std::unique_ptr<ChatServer> chat_;
  std::unique_ptr<WebServer> web_;
  std::unique_ptr<Bots> bots_;
};

}  // namespace tertul::server
