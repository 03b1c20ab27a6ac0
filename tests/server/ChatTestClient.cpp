/*
 * Drives one socket from a test and turns the incoming byte stream into lines. Arriving bytes go
 * through the frame splitter and are unscrambled with the same key that encodes outgoing lines,
 * then land in the received and unread lists. The reading calls all rest on WaitUntil, which runs
 * a nested event loop until the changed signal or a short timer makes it look again. Nothing
 * arrives unless an event loop runs.
 */
#include "ChatTestClient.h"

#include <QtTest>

#include "Codec.h"

namespace tertul::test {

ChatTestClient::ChatTestClient(QByteArray key, QObject* parent) : QObject(parent), key_(std::move(key)) {
  connect(&socket_, &QTcpSocket::readyRead, this, &ChatTestClient::OnReadyRead);
  connect(&socket_, &QTcpSocket::stateChanged, this, &ChatTestClient::changed);
}

// The condition is tested before the deadline, so one that already holds succeeds even with a
// timeout of 0.
bool ChatTestClient::WaitUntil(const std::function<bool()>& done, int timeoutMs) {
  QDeadlineTimer deadline(timeoutMs);
  while (!done()) {
    if (deadline.hasExpired()) return false;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &ChatTestClient::changed, &loop, &QEventLoop::quit);
    // The 20 ms cap makes the loop look again even when done() depends on something that does not
    // emit changed.
    timer.start(static_cast<int>(std::min<qint64>(deadline.remainingTime(), 20)));
    loop.exec();
  }
  return true;
}

bool ChatTestClient::Connect(quint16 port, int timeoutMs) {
  socket_.connectToHost(QHostAddress::LocalHost, port);
  if (!WaitUntil([this] { return socket_.state() == QAbstractSocket::ConnectedState; }, timeoutMs)) return false;
  // Frames written a few bytes at a time must leave at once.
  socket_.setSocketOption(QAbstractSocket::LowDelayOption, 1);
  return true;
}

void ChatTestClient::StopReading() {
  // Without the slot nothing drains the socket, and the buffer limit then stops Qt from reading on
  // by itself. Lines already in unread can still be taken.
  disconnect(&socket_, &QTcpSocket::readyRead, this, &ChatTestClient::OnReadyRead);
  socket_.setReadBufferSize(1024);
}

bool ChatTestClient::WaitDisconnected(int timeoutMs) {
  return WaitUntil([this] { return socket_.state() == QAbstractSocket::UnconnectedState; }, timeoutMs);
}

void ChatTestClient::SendLine(const QByteArray& plain) { socket_.write(EncodeClientFrame(plain, key_)); }

void ChatTestClient::SendRaw(const QByteArray& bytes) { socket_.write(bytes); }

void ChatTestClient::OnReadyRead() {
  buffer_.Append(socket_.readAll());
  bool any = false;
  while (const std::optional<QByteArray> body = buffer_.Next()) {
    any = true;
    const QByteArray line = Unscramble(*body, key_);
    received.append(line);
    if (answerPings && line.startsWith("servidor:PING ")) {
      // "servidor:PING " is 14 bytes, so mid(14) is the token: for nick Ana, "servidor:PING 77" is
      // answered with "Ana:PONG servidor:77 servidor".
      SendLine(nick + ":PONG servidor:" + line.mid(14) + " servidor");
      continue;
    }
    unread.append(line);
  }
  buffer_.Compact();
  if (any) emit changed();
}

QByteArray ChatTestClient::Next(int timeoutMs) {
  // A timeout gives a null array, which ReadUntil takes as the end of its wait.
  if (!WaitUntil([this] { return !unread.isEmpty(); }, timeoutMs)) return {};
  return unread.takeFirst();
}

QList<QByteArray> ChatTestClient::ReadUntil(const QByteArray& prefix, int timeoutMs) {
  QList<QByteArray> lines;
  // One deadline covers the whole search; each line read leaves less time for the next.
  QDeadlineTimer deadline(timeoutMs);
  while (!deadline.hasExpired()) {
    const QByteArray line = Next(static_cast<int>(deadline.remainingTime()));
    if (line.isNull()) break;
    lines.append(line);
    if (line.startsWith(prefix)) return lines;
  }
  // Not found: put back what was read, so that a failing test can show it.
  unread = lines + unread;
  return {};
}

QByteArray ChatTestClient::WaitFor(const QByteArray& prefix, int timeoutMs) {
  const QList<QByteArray> lines = ReadUntil(prefix, timeoutMs);
  return lines.isEmpty() ? QByteArray() : lines.last();
}

QList<QByteArray> ChatTestClient::Sync() {
  Say(":LIST /-sync-");
  // The server's lines arrive in the order sent, so the end of this listing comes after everything
  // sent earlier.
  QList<QByteArray> lines = ReadUntil("servidor:RPL_LISTEND");
  if (!lines.isEmpty()) lines.removeLast();
  return lines;
}

QByteArray ChatTestClient::LogIn(const QByteArray& token, const QByteArray& nickField) {
  SendLine(":PASS " + token);
  if (WaitFor("servidor:RPL_PASS").isEmpty()) return {};
  return SendNick(nickField);
}

QByteArray ChatTestClient::SendNick(const QByteArray& nickField) {
  SendLine(":NICK " + nickField);
  // Takes the very next line as the reply, so unread must be empty before the call.
  const QByteArray reply = Next();
  if (reply.startsWith("servidor:RPL_NICK ")) {
    // The prefix is 18 bytes long; the rest is the nick that Say and the PONG answers use from
    // here on.
    nick = reply.mid(18);
    WaitFor("servidor:RPL_STATSCOUNT");
  }
  return reply;
}

}  // namespace tertul::test
