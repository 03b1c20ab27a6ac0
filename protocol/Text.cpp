#include "Text.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace tertul {
namespace {

// Code points of the bytes 0x80-0x9F; the rest of the code page equals Latin-1.
constexpr std::array<char16_t, 32> kHigh = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,  //
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,  //
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  //
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char EncodeOne(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  // No character of the code page lies above U+2122: most text outside it
  // is refused without a search.
  if (c > 0x2122) return '?';
  for (std::size_t i = 0; i < kHigh.size(); ++i) {
    if (kHigh[i] == c) return static_cast<char>(0x80 + i);
  }
  return '?';
}

// The character of every byte: a table, so that converting a text is one
// load per byte with no branch.
constexpr std::array<char16_t, 256> kDisplay = [] {
  std::array<char16_t, 256> table{};
  for (std::size_t b = 0; b < table.size(); ++b) table[b] = b >= 0x80 && b < 0xA0 ? kHigh[b - 0x80] : char16_t(b);
  return table;
}();

}  // namespace

void ToDisplay(const char* bytes, qsizetype n, char16_t* out) {
  const auto* src = reinterpret_cast<const unsigned char*>(bytes);
  for (qsizetype i = 0; i < n; ++i) out[i] = kDisplay[src[i]];
}

QString ToDisplay(const QByteArray& bytes) {
  QString out(bytes.size(), Qt::Uninitialized);
  ToDisplay(bytes.constData(), bytes.size(), reinterpret_cast<char16_t*>(out.data()));
  return out;
}

QByteArray FromDisplay(const QString& text) {
  QByteArray out(text.size(), Qt::Uninitialized);
  char* dst = out.data();
  const QChar* src = text.constData();
  qsizetype n = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = src[i].unicode();
    // A surrogate pair is one character the code page cannot hold.
    if (QChar::isHighSurrogate(c) && i + 1 < text.size() && QChar::isLowSurrogate(src[i + 1].unicode())) ++i;
    dst[n++] = EncodeOne(c);
  }
  out.truncate(n);
  return out;
}

QByteArray Ui(const char* utf8) { return FromDisplay(QString::fromUtf8(utf8)); }

QByteArray Trim(const QByteArray& text) { return TrimmedPart(text, 0, text.size()); }

QByteArray TrimmedPart(const QByteArray& text, qsizetype begin, qsizetype end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  if (begin == 0 && end == text.size()) return text;
  return text.mid(begin, end - begin);
}

QByteArray UpperAscii(const QByteArray& text) {
  // A text without a lower-case letter is shared, not copied.
  const char* const begin = text.constData();
  const char* const end = begin + text.size();
  const char* first = std::find_if(begin, end, [](char c) { return c >= 'a' && c <= 'z'; });
  if (first == end) return text;
  QByteArray out(text.size(), Qt::Uninitialized);
  char* dst = out.data();
  std::memcpy(dst, begin, std::size_t(first - begin));
  for (const char* at = first; at < end; ++at) {
    const char c = *at;
    dst[at - begin] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

const QByteArray& UpperAsciiInto(QByteArray& out, const QByteArray& text) {
  // A long text's buffer is not kept for the short ones after it.
  if (out.capacity() > 4 * text.size() + 64) out = QByteArray();
  out.resize(text.size());
  const char* src = text.constData();
  char* dst = out.data();
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char c = src[i];
    dst[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return out;
}

bool ContainsUpperAscii(QByteArrayView text, QByteArrayView word) {
  auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
  if (word.isEmpty()) return true;
  if (word.size() > text.size()) return false;
  // The candidates are found by their first byte in either case, with
  // memchr, and then compared.
  const char first = upper(word[0]);
  const char other = first >= 'A' && first <= 'Z' ? char(first - 'A' + 'a') : first;
  const char* const begin = text.data();
  const char* const last = begin + (text.size() - word.size());  // the last place a match can start
  auto next = [&](const char* from, char c) {
    const void* at = std::memchr(from, c, size_t(last - from + 1));
    return at ? static_cast<const char*>(at) : last + 1;
  };
  const char* a = next(begin, first);
  const char* b = other != first ? next(begin, other) : last + 1;
  while (a <= last || b <= last) {
    const char* at = std::min(a, b);
    qsizetype j = 1;
    while (j < word.size() && upper(at[j]) == upper(word[j])) ++j;
    if (j == word.size()) return true;
    if (at == a)
      a = at < last ? next(at + 1, first) : last + 1;
    else
      b = at < last ? next(at + 1, other) : last + 1;
  }
  return false;
}

QByteArray Shortened(const QByteArray& text, qsizetype maxBytes) {
  if (text.size() <= maxBytes) return text;
  return text.left(maxBytes) + '\x85';
}

}  // namespace tertul
