#include "TextSet.h"

#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "Collation.h"

namespace tertul {

namespace {

constexpr qsizetype kStackKeyBytes = 512;

// The collation key of text, in buffer when it fits there, else in heapKey.
QByteArrayView KeyOf(const QByteArray& text, char (&buffer)[kStackKeyBytes], QByteArray& heapKey) {
  if (const qsizetype size = CollationKeyInto(text, buffer, kStackKeyBytes); size <= kStackKeyBytes)
    return QByteArrayView(buffer, size);
  heapKey = CollationKey(text);
  return heapKey;
}

}  // namespace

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
    if (c > 0) break;
  }
  return {it - entries_.begin(), false};
}

qsizetype TextSet::IndexOf(const QByteArray& text) const {
  if (entries_.empty()) return -1;
  for (int r = 0; r < recentCount_; ++r) {
    const Lookup& l = recent_[std::size_t(r)];
    if (l.size == text.size() && std::memcmp(l.bytes, text.constData(), std::size_t(l.size)) == 0) return l.index;
  }
  char buffer[kStackKeyBytes];
  QByteArray heapKey;
  const auto [at, found] = Locate(text, KeyOf(text, buffer, heapKey));
  const qsizetype index = found ? at : -1;
  Remember(text, index);
  return index;
}

void TextSet::Remember(const QByteArray& text, qsizetype index) const {
  if (text.size() > kRememberedBytes) return;
  Lookup& l = recent_[std::size_t(recentNext_)];
  l.size = text.size();
  l.index = index;
  if (l.size > 0) std::memcpy(l.bytes, text.constData(), std::size_t(l.size));
  recentNext_ = (recentNext_ + 1) % int(recent_.size());
  recentCount_ = std::min(recentCount_ + 1, int(recent_.size()));
}

void TextSet::Forget() const {
  recentCount_ = 0;
  recentNext_ = 0;
}

qsizetype TextSet::Add(const QByteArray& text) {
  Forget();
  char buffer[kStackKeyBytes];
  QByteArray heapKey;
  const QByteArrayView key = KeyOf(text, buffer, heapKey);
  const auto [at, found] = Locate(text, key);
  if (found) return at;
  // Offsets are 32 bits wide: a set of nicks never comes near that.
  if (bytes_.size() - unused_ + text.size() + key.size() > qsizetype(UINT32_MAX)) return -1;
  if (bytes_.size() + text.size() + key.size() > qsizetype(UINT32_MAX)) Compact();
  const Entry e{std::uint32_t(bytes_.size()), std::uint32_t(text.size()), std::uint32_t(key.size())};
  bytes_.append(text);
  bytes_.append(key.data(), key.size());
  entries_.insert(entries_.begin() + at, e);
  return at;
}

void TextSet::RemoveAt(qsizetype i) {
  Forget();
  const Entry& e = entries_[std::size_t(i)];
  unused_ += qsizetype(e.textSize) + qsizetype(e.keySize);
  entries_.erase(entries_.begin() + i);
  if (entries_.empty()) return Clear();
  if (unused_ > 4096 && unused_ > bytes_.size() / 2) Compact();
}

bool TextSet::Remove(const QByteArray& text) {
  const qsizetype i = IndexOf(text);
  if (i < 0) return false;
  RemoveAt(i);
  return true;
}

void TextSet::Clear() {
  Forget();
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
