#pragma once
// A stand-in service in the test process, on free loopback ports, with its
// log kept for the test, and logged-in test clients for it.
#include <QtTest>
#include <memory>
#include <vector>

#include "ChatTestClient.h"
#include "Service.h"

namespace tertul::test {

inline const QByteArray kTestKey = "PruebaKy";
inline const QByteArray kTestToken = "PRUEBAPRUEBAPRUEBAPRUEBAX";

struct ServerFixture {
  QList<QByteArray> log;
  std::unique_ptr<server::Service> service;
  std::vector<std::unique_ptr<ChatTestClient>> clients;

  // Options for a quiet service on free ports with the test key and token.
  server::ServiceOptions Options() {
    server::ServiceOptions o;
    o.httpPort = 0;
    o.chatPort = 0;
    o.quiet = true;
    o.chat.scrambleKey = kTestKey;
    o.chat.accessToken = kTestToken;
    o.log = [this](const QByteArray& line) { log.append(line); };
    return o;
  }

  bool Start(server::ServiceOptions options) {
    Stop();
    service = std::make_unique<server::Service>(std::move(options));
    QString error;
    if (!service->Start(&error)) {
      qWarning("%s", qPrintable(error));
      return false;
    }
    return true;
  }

  void Stop() {
    clients.clear();
    service.reset();
    log.clear();
  }

  quint16 ChatPort() const { return service->ChatPort(); }

  // A connected client that has not logged in.
  ChatTestClient* Connected() {
    clients.push_back(std::make_unique<ChatTestClient>(kTestKey));
    ChatTestClient* c = clients.back().get();
    if (!c->Connect(ChatPort())) qWarning("cannot connect to the chat port");
    return c;
  }

  // A client logged in as nickField ("nick" or "nick:pass phrase").
  ChatTestClient* LoggedIn(const QByteArray& nickField) {
    ChatTestClient* c = Connected();
    const QByteArray reply = c->LogIn(kTestToken, nickField);
    if (!reply.startsWith("servidor:RPL_NICK ")) qWarning("login as %s: %s", nickField.constData(), reply.constData());
    return c;
  }

  // A logged-in client that has joined room and read its join and topic.
  ChatTestClient* InRoom(const QByteArray& nick, const QByteArray& room) {
    ChatTestClient* c = LoggedIn(nick);
    c->Say(":JOIN " + room);
    c->WaitFor("servidor:RPL_JOIN " + room + ":" + nick + " ");
    c->Sync();
    return c;
  }
};

}  // namespace tertul::test
