#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <cstdint>
#include <vector>

#include "RecentLookups.h"

namespace tertul {

// A set of short texts in TextList's order and with its notion of equal
// texts (the same collation key and case-folded text), for a list that
// grows with what the server sends and lives all evening, such as the nicks
// the flood guard ignores. A TextList keeps each text and its two keys in
// three small blocks of their own, made as the texts come, so a few hundred
// of them end up spread over as many pages, among the memory of windows
// that close later; those pages could then not go back to the system. Here
// every text and its collation key lie in one buffer, and the entries in
// one array.
class TextSet {
 public:
  qsizetype Count() const { return qsizetype(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }
  QByteArray Text(qsizetype i) const;

  // Index of the entry equal to text, or -1.
  qsizetype IndexOf(const QByteArray& text) const;
  bool Contains(const QByteArray& text) const { return IndexOf(text) >= 0; }
  // Adds text and returns its index (-1 only past 4 GiB of texts); an entry
  // equal to it already there keeps its own bytes.
  qsizetype Add(const QByteArray& text);
  void RemoveAt(qsizetype i);
  bool Remove(const QByteArray& text);
  void Clear();

 private:
  struct Entry {
    std::uint32_t offset;  // of the text in bytes_; its key follows it
    std::uint32_t textSize;
    std::uint32_t keySize;
  };
  QByteArrayView TextAt(const Entry& e) const { return QByteArrayView(bytes_.constData() + e.offset, e.textSize); }
  QByteArrayView KeyAt(const Entry& e) const {
    return QByteArrayView(bytes_.constData() + e.offset + e.textSize, e.keySize);
  }
  // The first entry not ordered before (key, text), and whether it is equal.
  std::pair<qsizetype, bool> Locate(const QByteArray& text, QByteArrayView key) const;
  // Rewrites the buffer without the bytes of removed entries.
  void Compact();

  mutable RecentLookups recent_;

  std::vector<Entry> entries_;
  QByteArray bytes_;
  qsizetype unused_ = 0;  // bytes in bytes_ of entries removed
};

}  // namespace tertul
