#pragma once
// The comparison used by every sorted list of the client: locale-aware and
// blind to letter case (accented letters included). It uses the system
// locale, or Spanish (Spain) when the system locale is "C"/POSIX, whose
// comparison would only order bytes.
#include <QByteArray>
#include <QCollatorSortKey>
#include <QString>

namespace tertul {

// <0, 0, >0. Two texts compare equal only when they are equal ignoring case;
// texts that the locale orders alike but that differ otherwise (control
// characters, which the collation ignores) are told apart.
int CompareText(const QByteArray& a, const QByteArray& b);

// A precomputed key for repeated comparisons of one text.
struct TextKey {
  explicit TextKey(const QByteArray& text);
#ifdef Q_OS_WIN
  // Qt 6.4's QCollator::sortKey on Windows fills only half of the key it
  // returns (it sizes a string of UTF-16 units by the key's byte count), so
  // the keys of equal texts differ in the uninitialised rest: the system's
  // sort key is made here instead, and compared byte by byte.
  QByteArray collated;
#else
  QCollatorSortKey collated;
#endif
  QString folded;

 private:
  explicit TextKey(const QString& shown);  // the text converted once for both keys
};
int CompareKeys(const TextKey& a, const TextKey& b);

}  // namespace tertul
