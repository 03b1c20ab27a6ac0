#include "ClientSession.h"

#include <utility>

#include "Codec.h"

namespace tertul::server {

ClientSession::ClientSession(QByteArray scrambleKey, qsizetype maxLoginBytes, qsizetype maxFrameBytes, qint64 now)
    : key_(std::move(scrambleKey)), maxLoginBytes_(maxLoginBytes), maxFrameBytes_(maxFrameBytes), lastHeard_(now) {}

ClientSession::Next ClientSession::Poll() {
  if (overflow_ >= 0) return Next::Drop;
  if (splitter_.HasFrame()) return Next::Line;
  // No loop over the splitter is under way between two polls.
  splitter_.Compact();
  // Before the login a frame is a few dozen bytes: whoever sends more
  // without a frame end is not a client, and is not read further.
  if (splitter_.PendingBytes() > Limit()) {
    overflow_ = splitter_.PendingBytes();
    return Next::Drop;
  }
  return Next::Read;
}

QByteArray ClientSession::TakeLine(qint64 now) {
  // The body is unscrambled straight from the splitter's buffer, which
  // stays as it is until the next Poll.
  const std::optional<QByteArrayView> body = splitter_.NextView();
  if (!body) return {};
  ++lines_;
  lastHeard_ = now;
  return DecodeClientFrame(QByteArray::fromRawData(body->data(), body->size()), key_);
}

QByteArray ClientSession::DropReason() const {
  if (overflow_ < 0) return {};
  return "sent " + QByteArray::number(overflow_) + " bytes without a frame delimiter";
}

}  // namespace tertul::server
