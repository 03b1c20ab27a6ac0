#include "Collation.h"

#include <QCollator>
#include <QLocale>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <algorithm>
#include <climits>
#include <string>
#endif

#include "Text.h"

namespace tertul {
namespace {

QLocale CollationLocale() {
  const QLocale system = QLocale::system();
  if (system.language() == QLocale::C) return QLocale(QLocale::Spanish, QLocale::Spain);
  return system;
}

#ifdef Q_OS_WIN

// The same comparison as the collator elsewhere: the locale's order, blind
// to case. An empty key (the system refused the text) leaves the order to
// the case-folded text.
QByteArray SortKey(const QString& text) {
  static const std::wstring locale = CollationLocale().bcp47Name().toStdWString();
  constexpr DWORD kFlags = LCMAP_SORTKEY | NORM_IGNORECASE;
  if (text.isEmpty()) return {};
  const auto* source = reinterpret_cast<const wchar_t*>(text.utf16());
  const int length = static_cast<int>(std::min<qsizetype>(text.size(), INT_MAX));
  const int size = LCMapStringEx(locale.c_str(), kFlags, source, length, nullptr, 0, nullptr, nullptr, 0);
  if (size <= 0) return {};
  QByteArray key(size, Qt::Uninitialized);
  // With LCMAP_SORTKEY the destination is a byte buffer and its size counts bytes.
  const int written = LCMapStringEx(locale.c_str(), kFlags, source, length, reinterpret_cast<LPWSTR>(key.data()), size,
                                    nullptr, nullptr, 0);
  key.truncate(std::max(written, 0));
  return key;
}

#else

// The collator carries no client state, only the comparison's settings.
const QCollator& Collator() {
  static const QCollator collator = [] {
    QCollator c(CollationLocale());
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    c.setIgnorePunctuation(false);
    return c;
  }();
  return collator;
}

QCollatorSortKey SortKey(const QString& text) { return Collator().sortKey(text); }

#endif

}  // namespace

TextKey::TextKey(const QByteArray& text) : TextKey(ToDisplay(text)) {}

TextKey::TextKey(const QString& shown) : collated(SortKey(shown)), folded(shown.toCaseFolded()) {}

int CompareKeys(const TextKey& a, const TextKey& b) {
  const int c = a.collated.compare(b.collated);
  if (c != 0) return c;
  return a.folded.compare(b.folded);
}

int CompareText(const QByteArray& a, const QByteArray& b) { return CompareKeys(TextKey(a), TextKey(b)); }

}  // namespace tertul
