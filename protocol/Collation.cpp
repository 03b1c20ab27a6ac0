#include "Collation.h"

#include <QLocale>

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <climits>
#include <string>
#endif

#ifndef Q_OS_WIN
#include <unicode/ucol.h>

#include <cstdint>
#include <utility>
#endif

#include <algorithm>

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

// The collator QCollator opens for the same settings: the locale by its BCP 47
// name with underscores, normalisation on, secondary strength (blind to case,
// not to accents), no numeric order, punctuation not ignorable. Null when the
// locale has no collation, and then every key is empty.
UCollator* Collator() {
  static UCollator* const collator = [] {
    const QByteArray name = CollationLocale().bcp47Name().replace(QLatin1Char('-'), QLatin1Char('_')).toLatin1();
    UErrorCode status = U_ZERO_ERROR;
    UCollator* c = ucol_open(name.constData(), &status);
    if (U_FAILURE(status)) return static_cast<UCollator*>(nullptr);
    const std::pair<UColAttribute, UColAttributeValue> settings[] = {
        {UCOL_NORMALIZATION_MODE, UCOL_ON},
        {UCOL_STRENGTH, UCOL_SECONDARY},
        {UCOL_NUMERIC_COLLATION, UCOL_OFF},
        {UCOL_ALTERNATE_HANDLING, UCOL_NON_IGNORABLE},
    };
    for (const auto& [attribute, value] : settings) {
      status = U_ZERO_ERROR;
      ucol_setAttribute(c, attribute, value, &status);
    }
    return c;
  }();
  return collator;
}

// The key of UTF-16 text, without the terminating zero byte (which would
// only compare equal).
QByteArray SortKey(const QString& text) {
  UCollator* collator = Collator();
  if (!collator) return {};
  const auto n = static_cast<int32_t>(std::min<qsizetype>(text.size(), INT32_MAX));
  const auto* source = reinterpret_cast<const UChar*>(text.utf16());
  QByteArray key(16 + 2 * text.size(), Qt::Uninitialized);
  int32_t size = ucol_getSortKey(collator, source, n, reinterpret_cast<uint8_t*>(key.data()), int32_t(key.size()));
  if (size > key.size()) {
    key.resize(size);
    size = ucol_getSortKey(collator, source, n, reinterpret_cast<uint8_t*>(key.data()), size);
  }
  key.truncate(std::max(size - 1, 0));
  return key;
}

#endif

}  // namespace

TextKey::TextKey(const QByteArray& text) : TextKey(ToDisplay(text)) {}

TextKey::TextKey(QString shown) : collated(SortKey(shown)), folded(std::move(shown).toCaseFolded()) {}

QString CaseFolded(const QByteArray& text) { return ToDisplay(text).toCaseFolded(); }

int CompareKeys(const TextKey& a, const TextKey& b) {
  const int c = CompareKeyBytes(a.collated, b.collated);
  if (c != 0) return c;
  return a.folded.compare(b.folded);
}

QByteArray CollationKey(const QByteArray& text) { return SortKey(ToDisplay(text)); }

qsizetype CollationKeyInto(const QByteArray& text, char* buffer, qsizetype capacity) {
#ifndef Q_OS_WIN
  // A nick converts on the stack and its key is made there.
  if (UCollator* collator = Collator(); collator && text.size() <= 128) {
    char16_t shown[128];
    ToDisplay(text.constData(), text.size(), shown);
    uint8_t key[512];
    const int32_t size = ucol_getSortKey(collator, reinterpret_cast<const UChar*>(shown), int32_t(text.size()), key,
                                         int32_t(sizeof key));
    if (size <= int32_t(sizeof key)) {
      const qsizetype keySize = std::max(size - 1, 0);
      if (keySize <= capacity) std::copy_n(key, keySize, buffer);
      return keySize;
    }
  }
#endif
  const QByteArray key = CollationKey(text);
  if (key.size() <= capacity) std::copy_n(key.constData(), key.size(), buffer);
  return key.size();
}

int CompareCollated(QByteArrayView keyA, const QByteArray& textA, QByteArrayView keyB, const QByteArray& textB) {
  const int c = CompareKeyBytes(keyA, keyB);
  if (c != 0) return c;
  return ToDisplay(textA).toCaseFolded().compare(ToDisplay(textB).toCaseFolded());
}

int CompareText(const QByteArray& a, const QByteArray& b) {
  // The same bytes compare equal without their keys (a member list names
  // the room of its request as the request did).
  if (a == b) return 0;
  return CompareKeys(TextKey(a), TextKey(b));
}

}  // namespace tertul
