/*
 * Keeps a sorted set of texts in one byte buffer, each text followed by its collation key, with an
 * array of offsets and sizes in sorted order. Locate does the binary search for both lookups and
 * insertions. Removing an entry leaves its bytes behind as unused_ until Compact rewrites the
 * buffer. Indexes shift with insertions and removals, so remembered lookups are dropped at each
 * change.
 */
#include "TextSet.h"

#include <QString>
#include <algorithm>
#include <cstdint>

#include "Collation.h"

namespace tertul {

namespace {

constexpr qsizetype kStackKeyBytes = 512;

}  // namespace

// The result is a copy, so it stays valid when the buffer is later moved or rewritten.
QByteArray TextSet::Text(qsizetype i) const { return TextAt(entries_[std::size_t(i)]).toByteArray(); }

std::pair<qsizetype, bool> TextSet::Locate(const QByteArray& text, QByteArrayView key) const {
  auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                             [this](const Entry& e, QByteArrayView k) { return CompareKeyBytes(KeyAt(e), k) < 0; });
  // Entries of one collation key are ordered by their case-folded texts,
  // which are made only when a key is shared.
  QString folded;
  bool foldedMade = false;
  for (; it != entries_.end() && CompareKeyBytes(KeyAt(*it), key) == 0; ++it) {
    const QByteArrayView stored = TextAt(*it);
    if (stored == QByteArrayView(text)) return {it - entries_.begin(), true};
    if (!foldedMade) {
      folded = CaseFolded(text);
      foldedMade = true;
    }
    const int c = CaseFolded(stored.toByteArray()).compare(folded);
    if (c == 0) return {it - entries_.begin(), true};
    // Folded texts ascend within one key, so a greater one ends the search, and its index is where
    // text has to be inserted.
    if (c > 0) break;
  }
  return {it - entries_.begin(), false};
}

qsizetype TextSet::IndexOf(const QByteArray& text) const {
  if (entries_.empty()) return -1;
  qsizetype index = -1;
  if (recent_.Find(text, index)) return index;
  char buffer[kStackKeyBytes];
  QByteArray heapKey;
  const auto [at, found] = Locate(text, CollationKeyView(text, buffer, kStackKeyBytes, heapKey));
  index = found ? at : -1;
  // A miss is remembered too, as -1.
  recent_.Remember(text, index);
  return index;
}

qsizetype TextSet::Add(const QByteArray& text) {
  recent_.Forget();
  char buffer[kStackKeyBytes];
  QByteArray heapKey;
  const QByteArrayView key = CollationKeyView(text, buffer, kStackKeyBytes, heapKey);
  const auto [at, found] = Locate(text, key);
  if (found) return at;
  // Offsets are 32 bits wide: a set of nicks never comes near that.
  if (bytes_.size() - unused_ + text.size() + key.size() > qsizetype(UINT32_MAX)) return -1;
  // The live bytes fit, but the removed ones could push the new offset past 32 bits. Compact keeps
  // the order of the entries, so at still holds; the offset below must be taken after it.
  if (bytes_.size() + text.size() + key.size() > qsizetype(UINT32_MAX)) Compact();
  const Entry e{std::uint32_t(bytes_.size()), std::uint32_t(text.size()), std::uint32_t(key.size())};
  bytes_.append(text);
  bytes_.append(key.data(), key.size());
  entries_.insert(entries_.begin() + at, e);
  return at;
}

void TextSet::RemoveAt(qsizetype i) {
  recent_.Forget();
  const Entry& e = entries_[std::size_t(i)];
  // The sizes are read before the erase, because e refers to an element of entries_.
  unused_ += qsizetype(e.textSize) + qsizetype(e.keySize);
  entries_.erase(entries_.begin() + i);
  if (entries_.empty()) return Clear();
  // Waiting until over half the buffer is unused means a rewrite copies less than was removed: of
  // 10000 bytes, 5000 unused stay and 5001 trigger it.
  if (unused_ > 4096 && unused_ > bytes_.size() / 2) Compact();
}

bool TextSet::Remove(const QByteArray& text) {
  const qsizetype i = IndexOf(text);
  if (i < 0) return false;
  RemoveAt(i);
  return true;
}

void TextSet::Clear() {
  recent_.Forget();
  entries_ = {};
  bytes_ = QByteArray();
  unused_ = 0;
}

void TextSet::Compact() {
  QByteArray kept;
  kept.reserve(bytes_.size() - unused_);
  for (Entry& e : entries_) {
    const std::uint32_t offset = std::uint32_t(kept.size());
    kept.append(bytes_.constData() + e.offset, qsizetype(e.textSize) + qsizetype(e.keySize));
    e.offset = offset;
  }
  bytes_ = std::move(kept);
  unused_ = 0;
}

}  // namespace tertul
