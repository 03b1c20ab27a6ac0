#pragma once
// A chat service on loopback that misbehaves on purpose. The chat side is a
// ScriptedPeer (it can already send any bytes at any point); on top of it
// come byte-by-byte sends and a web side whose pages can be anything: wrong
// bodies, error statuses, redirect loops, pages that never end or never
// start.
#include <QByteArray>
#include <QMap>
#include <QTcpServer>
#include <QTimer>

#include "ScriptedPeer.h"

namespace tertul::test {

class HostilePeer : public ScriptedPeer {
  Q_OBJECT
 public:
  struct Page {
    enum Mode {
      Normal,    // status and body, then the connection closes
      Endless,   // 200 and an endless body sent as fast as the client reads
      Trickle,   // 200 and one byte of body every 50 ms, forever
      Silent,    // the request is read and never answered
      Redirect,  // 302 to the body's address, or to the same address without one
    };
    int status = 200;
    QByteArray body;
    Mode mode = Normal;
  };

  HostilePeer(QByteArray key, QByteArray token);
  bool Start();

  // "127.0.0.1:<port>" of the hostile web side.
  QByteArray HostileWebHost() const { return "127.0.0.1:" + QByteArray::number(web_.serverPort()); }

  // The pages by path, without the query. "@WEB@" in a body stands for the
  // web host and "@CHAT@" for the chat port. A path not here gets a 404.
  QMap<QByteArray, Page> pages;
  QMap<QByteArray, int> hostileRequests;

  // Sends bytes one at a time, each in its own write a millisecond apart.
  void SendSlowly(const QByteArray& bytes);
  bool SendingSlowly() const { return !slow_.isEmpty(); }

 private:
  void Serve(QTcpSocket* socket);

  QTcpServer web_;
  QByteArray slow_;
  QTimer slowTimer_;
};

// The three pages of a service that works, naming this peer's chat port.
QMap<QByteArray, HostilePeer::Page> GoodPages();

}  // namespace tertul::test
