#pragma once
// The web side of the stand-in service: the entry page, the chat page and
// the script that the client reads to find the chat server, served over
// HTTP/1.1 with one response per connection.
#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QTcpServer>

#include "ChatServer.h"
#include "PeerSlots.h"

class QTcpSocket;

namespace tertul::server {

struct WebOptions {
  QByteArray scriptName = "tertul";  // the script is /chat/_js/<scriptName>.js
  // Connections in all and from one address. A newcomer beyond either pushes
  // out the oldest connection whose request head has not arrived yet (of its
  // own address when that address is at its limit), or is closed at once.
  int maxConnections = 64;
  int maxConnectionsPerPeer = 48;
  int headTimeoutMs = 5000;          // the whole request head must arrive this soon
  int timeoutMs = 10000;             // a connection lives this long at most
  qsizetype maxRequestBytes = 8192;  // request line and headers
  LogFn log;
};

class WebServer : public QObject {
  Q_OBJECT
 public:
  explicit WebServer(WebOptions options, QObject* parent = nullptr);
  ~WebServer() override;

  bool Listen(const QHostAddress& address, quint16 port, QString* error);
  quint16 Port() const { return listener_.serverPort(); }
  // The chat port the script names.
  void SetChatPort(quint16 port) { chatPort_ = port; }
  // Connections open now, answered or not.
  int ConnectionCount() const { return static_cast<int>(connections_.size()); }

  // The bodies of the three pages for a client that reached the service at
  // host (an address as text, without brackets).
  QByteArray EntryPage(const QByteArray& host) const;
  QByteArray ChatPage() const;
  QByteArray Script(const QByteArray& host) const;

 private:
  struct Connection;
  void OnNewConnection();
  void OnReadyRead(QTcpSocket* socket);
  void Respond(QTcpSocket* socket, int status, const QByteArray& type, const QByteArray& body, bool head,
               const QByteArray& extraHeaders = {});
  // Forgets the connection; unanswered is logged when no response was sent.
  void Finish(QTcpSocket* socket, const char* unanswered);

  WebOptions options_;
  QTcpServer listener_;
  quint16 chatPort_ = 0;
  QHash<QTcpSocket*, Connection*> connections_;
  QHash<quint64, QTcpSocket*> byId_;
  PeerSlots slots_;
  quint64 nextId_ = 1;
};

}  // namespace tertul::server
