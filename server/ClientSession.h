#pragma once
// What a chat connection receives, without the socket: the bytes read are
// split into frames at each 0x00, held within a byte limit that grows once
// the client has logged in, and unscrambled into the plain lines the rules
// read. The connection engine reads from the socket and hands the lines on;
// everything in between is decided here.
#include <QByteArray>

#include "FrameSplitter.h"

namespace tertul::server {

class ClientSession {
 public:
  // Before the login a frame may hold maxLoginBytes, after it maxFrameBytes;
  // now is the time of the connection, on the clock that TakeLine gets.
  ClientSession(QByteArray scrambleKey, qsizetype maxLoginBytes, qsizetype maxFrameBytes, qint64 now);

  enum class Next {
    Line,  // a complete frame is waiting: TakeLine() hands it out
    Read,  // no complete frame: up to ReadRoom() more bytes are wanted
    Drop,  // the unended frame holds more than Limit() bytes: DropReason()
  };
  // What comes next. Without a complete frame waiting, the bytes of the
  // frames handed out are let go and the unended frame is held against the
  // limit; once passed, the answer stays Drop.
  Next Poll();
  // The bytes worth reading now: up to one past the limit, so that a client
  // that passes it is seen without holding more of what it sends.
  qsizetype ReadRoom() const { return Limit() + 1 - splitter_.PendingBytes(); }
  // Bytes read from the client; no more than ReadRoom() after a Read.
  void Append(const QByteArray& bytes) { splitter_.Append(bytes); }
  // The plain line of the next frame, taken out; only after Poll() said
  // Line. It counts as heard from the client at now.
  QByteArray TakeLine(qint64 now);
  QByteArray DropReason() const;

  // The rules have logged the client in: from now on the frame limit holds.
  void SetLoggedIn() { loggedIn_ = true; }
  bool LoggedIn() const { return loggedIn_; }
  qsizetype Limit() const { return loggedIn_ ? maxFrameBytes_ : maxLoginBytes_; }
  // Bytes read and not handed out yet.
  qsizetype PendingBytes() const { return splitter_.PendingBytes(); }
  // Lines handed out, and when the last one was (the connection's time
  // before the first).
  int Lines() const { return lines_; }
  qint64 LastHeard() const { return lastHeard_; }

 private:
  QByteArray key_;
  qsizetype maxLoginBytes_;
  qsizetype maxFrameBytes_;
  FrameSplitter splitter_;
  qint64 lastHeard_;
  int lines_ = 0;
  bool loggedIn_ = false;
  qsizetype overflow_ = -1;  // the bytes held when the limit was passed; -1 while it has not been
};

}  // namespace tertul::server
