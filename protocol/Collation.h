#pragma once
// The comparison used by every sorted list of the client: locale-aware and
// blind to letter case (accented letters included). It uses the system
// locale, or Spanish (Spain) when the system locale is "C"/POSIX, whose
// comparison would only order bytes.
#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <algorithm>
#include <cstring>

namespace tertul {

// <0, 0, >0. Two texts compare equal only when they are equal ignoring case;
// texts that the locale orders alike but that differ otherwise (control
// characters, which the collation ignores) are told apart.
int CompareText(const QByteArray& a, const QByteArray& b);

// The locale's sort key of a text as plain bytes: two keys compared byte by
// byte (unsigned, a key that is the start of another one first) order their
// texts as the locale does, blind to case. Texts equal ignoring case have
// equal keys; so may texts that differ only in what the collation ignores,
// which the case-folded text then tells apart (CompareCollated).
//
// Made by the system's collation directly rather than through QCollator:
// a QCollatorSortKey is a shared object of its own per key, compared through
// a pointer, and on Windows Qt 6.4's QCollator::sortKey fills only half of the
// key it returns (it sizes a string of UTF-16 units by the key's byte count).
// The order is the one a QCollator with the same settings gives (tested).
QByteArray CollationKey(const QByteArray& text);

// CollationKey(text) written to buffer when it fits in capacity bytes (no
// allocation on the way for a short text); returns the key's size, whether
// it fitted or not (then nothing is written).
qsizetype CollationKeyInto(const QByteArray& text, char* buffer, qsizetype capacity);

// CollationKey(text), made in buffer when it fits in capacity bytes, else in
// heapKey: a view of whichever holds it.
inline QByteArrayView CollationKeyView(const QByteArray& text, char* buffer, qsizetype capacity, QByteArray& heapKey) {
  if (const qsizetype size = CollationKeyInto(text, buffer, capacity); size <= capacity)
    return QByteArrayView(buffer, size);
  heapKey = CollationKey(text);
  return heapKey;
}

// CompareText's order for texts whose CollationKey is known: the keys first,
// then, only when they are equal, the case-folded texts.
int CompareCollated(QByteArrayView keyA, const QByteArray& textA, QByteArrayView keyB, const QByteArray& textB);

// Byte order of two collation keys, as CompareCollated uses it.
inline int CompareKeyBytes(QByteArrayView a, QByteArrayView b) {
  const qsizetype n = std::min(a.size(), b.size());
  if (n > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), std::size_t(n))) return c;
  }
  return a.size() < b.size() ? -1 : a.size() > b.size() ? 1 : 0;
}

// The text as shown, case-folded: what tells apart texts of one collation key.
QString CaseFolded(const QByteArray& text);

// A precomputed key for repeated comparisons of one text.
struct TextKey {
  explicit TextKey(const QByteArray& text);
  QByteArray collated;
  QString folded;

 private:
  explicit TextKey(QString shown);  // the text converted once for both keys, folded in place
};
int CompareKeys(const TextKey& a, const TextKey& b);

}  // namespace tertul
