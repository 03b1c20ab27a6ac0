#pragma once
// A sorted list of texts, each with an optional object: the shape of the
// client's ignore list, flood counts and window registries. Keys are ordered
// and looked up with CompareText (locale-aware, letter case ignored);
// duplicates are never stored: adding a key that is present only replaces
// its object.
//
// The last few lookups are remembered by their exact bytes, so that a text
// looked up again and again (every message of a channel names its room)
// needs no collation key: a text always compares equal to itself, and no
// two entries compare equal, so the same bytes find the same entry (or none)
// until the list changes. Every change forgets them.
#include <QByteArray>
#include <algorithm>
#include <vector>

#include "Collation.h"
#include "RecentLookups.h"

namespace tertul {

struct NoObject {};

template <typename T = NoObject>
class TextList {
 public:
  struct Entry {
    QByteArray text;
    T object;
    TextKey key;
  };

  qsizetype Count() const { return static_cast<qsizetype>(entries_.size()); }
  bool IsEmpty() const { return entries_.empty(); }
  const QByteArray& Text(qsizetype i) const { return entries_[static_cast<std::size_t>(i)].text; }
  // The object may be changed in place; its key stays.
  T& Object(qsizetype i) { return entries_[static_cast<std::size_t>(i)].object; }
  const T& Object(qsizetype i) const { return entries_[static_cast<std::size_t>(i)].object; }

  // Index of the entry equal to text, or -1.
  qsizetype IndexOf(const QByteArray& text) const {
    if (entries_.empty()) return -1;  // no collation key needed
    qsizetype found = -1;
    if (recent_.Find(text, found)) return found;
    found = Find(text);
    recent_.Remember(text, found);
    return found;
  }
  bool Contains(const QByteArray& text) const { return IndexOf(text) >= 0; }

  // Counts the changes to the list: while it stays the same, every index
  // found before still holds the same entry.
  quint64 Changes() const { return changes_; }

  // Adds text with object; an existing entry keeps its text and takes the object.
  qsizetype Add(const QByteArray& text, T object = T{}) {
    // An entry these bytes found before takes the object without a key
    // made; the entries stay where they are.
    if (qsizetype i = -1; recent_.Find(text, i) && i >= 0) {
      entries_[static_cast<std::size_t>(i)].object = std::move(object);
      return i;
    }
    Forget();
    TextKey key(text);
    auto it = LowerBound(key);
    if (it == entries_.end() || CompareKeys(it->key, key) != 0)
      it = entries_.insert(it, Entry{text, T{}, std::move(key)});
    it->object = std::move(object);
    const qsizetype i = it - entries_.begin();
    // The next lookup of the same bytes (a nick counted, then looked up
    // again) finds the entry without a key.
    recent_.Remember(text, i);
    return i;
  }

  void RemoveAt(qsizetype i) {
    Forget();
    entries_.erase(entries_.begin() + i);
  }
  bool Remove(const QByteArray& text) {
    const qsizetype i = IndexOf(text);
    if (i < 0) return false;
    RemoveAt(i);
    // The one entry equal to text is gone: the same bytes find none now.
    recent_.Remember(text, -1);
    return true;
  }
  void Clear() {
    Forget();
    entries_.clear();
  }

 private:
  static constexpr qsizetype kStackKeyBytes = 512;
  void Forget() {
    ++changes_;
    recent_.Forget();
  }

  // The entry equal to text, or -1. A lookup of a short text makes its
  // collation key on the stack, and the case-folded text only when an entry
  // has the same key: most lookups allocate nothing.
  qsizetype Find(const QByteArray& text) const {
    char buffer[kStackKeyBytes];
    QByteArray heapKey;
    const QByteArrayView key = CollationKeyView(text, buffer, kStackKeyBytes, heapKey);
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key,
                               [](const Entry& e, QByteArrayView k) { return CompareKeyBytes(e.key.collated, k) < 0; });
    // Entries of one collation key are ordered by their case-folded texts;
    // texts that the collation ignores in part can share a key.
    QString folded;
    bool foldedMade = false;
    for (; it != entries_.end() && CompareKeyBytes(it->key.collated, key) == 0; ++it) {
      if (it->text == text) return it - entries_.begin();
      if (!foldedMade) {
        folded = CaseFolded(text);
        foldedMade = true;
      }
      if (it->key.folded == folded) return it - entries_.begin();
    }
    return -1;
  }

  typename std::vector<Entry>::const_iterator LowerBound(const TextKey& key) const {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& e, const TextKey& k) { return CompareKeys(e.key, k) < 0; });
  }
  typename std::vector<Entry>::iterator LowerBound(const TextKey& key) {
    return std::lower_bound(entries_.begin(), entries_.end(), key,
                            [](const Entry& e, const TextKey& k) { return CompareKeys(e.key, k) < 0; });
  }

  std::vector<Entry> entries_;
  mutable RecentLookups recent_;
  quint64 changes_ = 0;
};

}  // namespace tertul
