#pragma once
// Splitting received bytes into frames: the bytes before each 0x00. The one
// splitter of both sides, the client's receive path and the stand-in server.
#include <QByteArray>
#include <QByteArrayView>
#include <optional>

namespace tertul {

// Bytes are appended as they arrive and complete frames are taken out one
// at a time, in arrival order.
//
// - A frame is handed out before the caller processes it, so a nested call
//   (from an event loop run while one frame is processed) takes only the
//   frames that have not been handed out yet, and none twice.
// - The bytes of frames handed out stay in the buffer until Compact(), which
//   the caller asks for when no loop over the splitter is interrupted.
// - The splitter remembers how far it has searched, so a frame that arrives
//   in many pieces is searched once: time stays linear in the bytes.
// - It sets no bound: each caller compares PendingBytes() with its own.
class FrameSplitter {
 public:
  void Append(const QByteArray& bytes) { buffer_.append(bytes); }

  // Whether a complete frame is waiting; what it searches is not searched
  // again.
  bool HasFrame();
  // The body of the next complete frame (without its 0x00), taken out; none
  // while the frame that comes next has not ended yet.
  std::optional<QByteArray> Next();
  // The same without a copy: a view of the body in the splitter's buffer,
  // valid until the next Append, Compact or Clear.
  std::optional<QByteArrayView> NextView();

  // Bytes received and not handed out: the unended frame, and complete
  // frames not taken yet.
  qsizetype PendingBytes() const { return buffer_.size() - pos_; }
  QByteArray Pending() const { return buffer_.mid(pos_); }

  // Drops the bytes of the frames handed out.
  void Compact();
  // Drops everything and frees the buffer.
  void Clear();

 private:
  // The offset of the next 0x00, or -1.
  qsizetype FindEnd();

  QByteArray buffer_;
  qsizetype pos_ = 0;      // the bytes before it have been handed out
  qsizetype scanned_ = 0;  // the bytes from pos_ to it hold no 0x00
};

}  // namespace tertul
