#pragma once
// The client side of the chat frames, over a real loopback socket, for
// tests of the stand-in service: sends client frames, decodes server frames
// into plain lines and waits for them.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QTcpSocket>
#include <functional>

#include "FrameSplitter.h"

namespace tertul::test {

class ChatTestClient : public QObject {
  Q_OBJECT
 public:
  explicit ChatTestClient(QByteArray key, QObject* parent = nullptr);

  bool Connect(quint16 port, int timeoutMs = 5000);
  bool IsConnected() const { return socket_.state() == QAbstractSocket::ConnectedState; }
  // True once the server has closed the connection.
  bool WaitDisconnected(int timeoutMs = 5000);
  void Abort() { socket_.abort(); }
  // From now on nothing more is read from the socket, and Qt buffers only a
  // little of it: the server's output piles up on its side.
  void StopReading();

  // One line as the client frames it: Scramble(line + 0x00) + 0x00.
  void SendLine(const QByteArray& plain);
  void SendRaw(const QByteArray& bytes);
  // A line of the logged-in user: the nick is put in front of line, which
  // starts with ':' (":JOIN /Amistad/#Charla").
  void Say(const QByteArray& line) { SendLine(nick + line); }

  // ":PASS token", then ":NICK nickField" once RPL_PASS arrives. Returns the
  // reply to the nick line (RPL_NICK, or the ERR_ reply); on RPL_NICK, nick
  // is set and the RPL_STATSCOUNT that follows is read too.
  QByteArray LogIn(const QByteArray& token, const QByteArray& nickField);
  // ":NICK nickField" on a connection that has passed the token.
  QByteArray SendNick(const QByteArray& nickField);

  // The next line not read yet; empty after timeoutMs.
  QByteArray Next(int timeoutMs = 5000);
  // Reads lines up to and including the first one that starts with prefix
  // and returns them; empty when none arrives in time.
  QList<QByteArray> ReadUntil(const QByteArray& prefix, int timeoutMs = 5000);
  // The first line that starts with prefix; the lines before it are read.
  QByteArray WaitFor(const QByteArray& prefix, int timeoutMs = 5000);
  // A round trip: every line the server sent before this call has arrived
  // once it returns. Returns those lines that were not read yet.
  QList<QByteArray> Sync();
  // Lines received and not read yet.
  QList<QByteArray> unread;
  // Every line received, PINGs included.
  QList<QByteArray> received;

  QByteArray nick;
  // PINGs are answered (with the PONG line the real client sends) and kept
  // out of unread.
  bool answerPings = true;

  // Runs the event loop until done() holds, waking on every line and state
  // change of this client (QTest::qWaitFor sleeps 10 ms between looks).
  bool WaitUntil(const std::function<bool()>& done, int timeoutMs);

 signals:
  void changed();

 private:
  void OnReadyRead();

  QByteArray key_;
  QTcpSocket socket_;
  FrameSplitter buffer_;
};

}  // namespace tertul::test
