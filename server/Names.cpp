#include "Names.h"

#include <algorithm>
#include <array>

#include "Text.h"

namespace tertul::server {

namespace {

constexpr unsigned char FoldByte(unsigned char c) {
  if (c >= 'a' && c <= 'z') return c - 32;
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return c - 32;  // à..þ to À..Þ, but not ÷
  switch (c) {
    case 0x9A: return 0x8A;  // š
    case 0x9C: return 0x8C;  // œ
    case 0x9E: return 0x8E;  // ž
    case 0xFF: return 0x9F;  // ÿ
    default: return c;
  }
}

// FoldByte of every byte: every lookup folds its key, and a table lookup
// per byte costs less than the comparisons.
constexpr std::array<unsigned char, 256> kFolded = [] {
  std::array<unsigned char, 256> table{};
  for (int c = 0; c < 256; ++c) table[c] = FoldByte(static_cast<unsigned char>(c));
  return table;
}();

}  // namespace

void Fold(QByteArrayView text, char* out) {
  std::transform(text.begin(), text.end(), out,
                 [](char c) { return static_cast<char>(kFolded[static_cast<unsigned char>(c)]); });
}

QByteArray Fold(QByteArrayView text) {
  QByteArray out(text.size(), Qt::Uninitialized);
  Fold(text, out.data());
  return out;
}

namespace {

// Greedy matching that backtracks only to the last '*': linear for patterns
// with one star, at most |pattern| * |text| steps otherwise. at(s, i) is the
// byte compared, folded or not.
template <typename At>
bool Match(const QByteArray& pattern, const QByteArray& text, At at) {
  const qsizetype np = pattern.size(), nt = text.size();
  qsizetype pi = 0, ti = 0, star = -1, mark = 0;
  while (ti < nt) {
    if (pi < np && pattern[pi] == '*') {
      star = pi++;
      mark = ti;
    } else if (pi < np && at(pattern, pi) == at(text, ti)) {
      ++pi;
      ++ti;
    } else if (star >= 0) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < np && pattern[pi] == '*') ++pi;
  return pi == np;
}

}  // namespace

bool WildcardMatch(const QByteArray& pattern, const QByteArray& text) {
  return Match(pattern, text,
               [](const QByteArray& s, qsizetype i) { return kFolded[static_cast<unsigned char>(s[i])]; });
}

bool FoldedWildcardMatch(const QByteArray& foldedPattern, const QByteArray& foldedText) {
  // A search tries one pattern on every nick. With no byte to fold, the
  // parts between the stars are found with the library's search instead of
  // the byte loop: the part before the first '*' must begin the text, the
  // part after the last one must end it, the two without overlapping, and
  // each part in between is taken at its first place after the one before
  // (a later place would leave less room for the parts after it).
  const qsizetype first = foldedPattern.indexOf('*');
  if (first < 0) return foldedPattern == foldedText;
  const QByteArrayView pattern(foldedPattern);
  const qsizetype last = pattern.lastIndexOf('*');
  const QByteArrayView head = pattern.first(first);
  const QByteArrayView tail = pattern.sliced(last + 1);
  if (head.size() + tail.size() > foldedText.size() || !foldedText.startsWith(head) || !foldedText.endsWith(tail))
    return false;
  // Where the parts in between are looked for.
  const QByteArrayView middle =
      QByteArrayView(foldedText).sliced(head.size(), foldedText.size() - head.size() - tail.size());
  qsizetype at = 0;
  for (qsizetype from = first + 1; from < last;) {
    const qsizetype star = pattern.indexOf('*', from);
    const QByteArrayView part = pattern.sliced(from, star - from);
    from = star + 1;
    if (part.isEmpty()) continue;
    const qsizetype found = middle.indexOf(part, at);
    if (found < 0) return false;
    at = found + part.size();
  }
  return true;
}

QByteArray NickProblem(const QByteArray& nick) {
  if (nick.isEmpty()) return "empty";
  if (nick.size() > kMaxNickBytes) return "too long";
  for (char ch : nick) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 32 || c == 127 || c == 0xA0 || c == 255) return "a space or control byte";
    if (c == ':' || c == '/' || c == '#' || c == '*' || c == ',') return "a reserved character";
  }
  // No longer than kMaxNickBytes here: folded on the stack.
  char folded[kMaxNickBytes];
  Fold(nick, folded);
  if (QByteArrayView(folded, nick.size()) == "SERVIDOR") return "reserved";
  return {};
}

QByteArray ForLog(const QByteArray& text, qsizetype maxBytes) {
  QByteArray out = text.left(maxBytes);
  for (char& ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127 || c == 0x81 || c == 0x8D || c == 0x8F || c == 0x90 || c == 0x9D) ch = '?';
  }
  // The log is read on UTF-8 terminals.
  return ToDisplay(out).toUtf8() + (text.size() > maxBytes ? "..." : "");
}

}  // namespace tertul::server
