#pragma once
// A small scripted chat service on loopback for end-to-end tests: the three
// web pages discovery reads (over real HTTP) and a chat server (over real
// TCP) that answers the login and the list requests and records every line
// a client sends. Tests push further lines with Send.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

#include "FrameSplitter.h"

namespace tertul::test {

class ScriptedPeer : public QObject {
  Q_OBJECT
 public:
  explicit ScriptedPeer(QByteArray key, QByteArray token, QObject* parent = nullptr);
  bool Start();  // listens on two free loopback ports

  quint16 HttpPort() const { return http_.serverPort(); }
  quint16 ChatPort() const { return chat_.serverPort(); }
  // "127.0.0.1:<http port>", the default web host a client should use.
  QByteArray WebHost() const;

  // How often each page path (without the query) was requested.
  QMap<QByteArray, int> pageRequests;
  // Plain lines the client sent, in order.
  QList<QByteArray> lines;
  // Answer the login and list requests (on by default).
  bool autoLogin = true;
  QList<QByteArray> categories{"Amistad", "M\xFA" "sica", "Deportes"};
  QList<QByteArray> channels{"/Amistad/#Madrid 25", "/Amistad/#Sevilla 3"};
  // The chat port the script names; 0 names the peer's own.
  quint16 scriptPort = 0;

  bool HasClient() const { return client_ && client_->state() == QAbstractSocket::ConnectedState; }
  // Sends one plain line as a server frame.
  void Send(const QByteArray& plainLine);
  // Sends raw bytes as they are.
  void SendRaw(const QByteArray& bytes);
  // Closes the client's connection.
  void Drop();
  // Sends what is buffered, then ends the sending direction only (FIN): the
  // client sees the end of the stream, and what it still sends is read.
  void HalfClose();
  // Stops reading what the client sends, as a server that hangs would.
  void StopReading();
  // Index of the first recorded line equal to line, or -1.
  int IndexOf(const QByteArray& line) const { return static_cast<int>(lines.indexOf(line)); }

 signals:
  void lineReceived(const QByteArray& line);

 private:
  void ServeHttp(QTcpSocket* socket);
  void OnChatData();
  void Handle(const QByteArray& line);

  QByteArray key_;
  QByteArray token_;
  QTcpServer http_;
  QTcpServer chat_;
  QPointer<QTcpSocket> client_;
  FrameSplitter buffer_;
  bool reading_ = true;
};

}  // namespace tertul::test
