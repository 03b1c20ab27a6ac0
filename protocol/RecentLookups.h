#pragma once

#include <QByteArray>
#include <algorithm>
#include <array>
#include <cstring>

namespace tertul {

// The last few lookups of a sorted text list, by exact bytes: a nick looked
// up for every message it sends makes no collation key each time. The bytes
// are copied, not shared: a text looked up is often a buffer its owner
// writes the next line into (the receive loop's sender), and a share would
// make that write a new allocation. The list forgets them whenever it
// changes.
class RecentLookups {
 public:
  // The index remembered for exactly these bytes (-1: known to be absent).
  bool Find(const QByteArray& text, qsizetype& index) const {
    for (int r = 0; r < count_; ++r) {
      const Lookup& l = recent_[std::size_t(r)];
      if (l.size == text.size() && std::memcmp(l.bytes, text.constData(), std::size_t(l.size)) == 0) {
        index = l.index;
        return true;
      }
    }
    return false;
  }
  void Remember(const QByteArray& text, qsizetype index) {
    // Names and nicks are short; a long text is not remembered.
    if (text.size() > kRememberedBytes) return;
    Lookup& l = recent_[std::size_t(next_)];
    l.size = text.size();
    l.index = index;
    if (l.size > 0) std::memcpy(l.bytes, text.constData(), std::size_t(l.size));
    next_ = (next_ + 1) % int(recent_.size());
    count_ = std::min(count_ + 1, int(recent_.size()));
  }
  void Forget() {
    count_ = 0;
    next_ = 0;
  }

 private:
  static constexpr qsizetype kRememberedBytes = 96;
  struct Lookup {
    qsizetype size = 0;
    qsizetype index = -1;
    char bytes[kRememberedBytes] = {};
  };
  std::array<Lookup, 4> recent_;
  int count_ = 0;
  int next_ = 0;
};

}  // namespace tertul
