#include "FrameSplitter.h"

#include <algorithm>

namespace tertul {

qsizetype FrameSplitter::FindEnd() {
  const qsizetype end = buffer_.indexOf('\0', std::max(pos_, scanned_));
  // Before a 0x00 found, or before the end, there is none left to find.
  scanned_ = end >= 0 ? end : buffer_.size();
  return end;
}

bool FrameSplitter::HasFrame() { return FindEnd() >= 0; }

std::optional<QByteArray> FrameSplitter::Next() {
  const std::optional<QByteArrayView> body = NextView();
  if (!body) return std::nullopt;
  return body->toByteArray();
}

std::optional<QByteArrayView> FrameSplitter::NextView() {
  const qsizetype end = FindEnd();
  if (end < 0) return std::nullopt;
  const QByteArrayView body(buffer_.constData() + pos_, end - pos_);
  pos_ = end + 1;
  return body;
}

void FrameSplitter::Compact() {
  if (pos_ == 0) return;
  buffer_.remove(0, pos_);
  scanned_ = std::max<qsizetype>(0, scanned_ - pos_);
  pos_ = 0;
}

void FrameSplitter::Clear() {
  buffer_.clear();  // null again: the memory is freed
  pos_ = 0;
  scanned_ = 0;
}

}  // namespace tertul
