// Fuzz target: the nick and room name rules of the stand-in service (Fold,
// WildcardMatch, NickProblem, ForLog), checked against their documented
// properties; a property that does not hold aborts.
//
// Input layout: byte 0 is the maxBytes of ForLog (0-255); the rest is a
// pattern and a text, split at the first '\n' (no '\n': the pattern is also
// the text). Every function runs on both; WildcardMatch is compared with a
// plain table of which pattern prefixes match which text prefixes, and
// FoldedWildcardMatch of both folded with WildcardMatch. Inputs
// are meant to stay small (-max_len=512): WildcardMatch is quadratic at
// worst, so a slow input points to matching that has become worse than that.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Names.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::server;

namespace {

[[noreturn]] void Fail(const char* what, const QByteArray& a, const QByteArray& b = {}) {
  std::fprintf(stderr, "name rules fault: %s\n  [%s]\n  [%s]\n", what, a.toHex(' ').constData(),
               b.toHex(' ').constData());
  std::abort();
}

// Whether the whole of text matches pattern, '*' standing for any run of
// bytes and letter case ignored. Bit j of the row says whether the pattern
// read so far matches the first j bytes of the text; the rows are bit sets,
// 64 prefixes to a word, so that the reference stays cheap next to the
// matcher it checks. It is not instrumented for coverage: its branches say
// nothing about the code under test.
__attribute__((no_sanitize("coverage"))) bool ReferenceMatch(const QByteArray& pattern, const QByteArray& text) {
  using Bits = std::vector<std::uint64_t>;
  const QByteArray p = Fold(pattern), t = Fold(text);
  const qsizetype nt = t.size();
  const std::size_t words = static_cast<std::size_t>(nt + 1 + 63) / 64;
  // Where each byte of the pattern may be read: bit j + 1 for t[j].
  std::array<Bits, 256> at;
  auto positionsOf = [&](unsigned char c) -> const Bits& {
    Bits& bits = at[c];
    if (bits.empty()) {
      bits.assign(words, 0);
      for (qsizetype j = 0; j < nt; ++j) {
        if (static_cast<unsigned char>(t[j]) == c) bits[(j + 1) / 64] |= std::uint64_t{1} << ((j + 1) % 64);
      }
    }
    return bits;
  };
  Bits row(words, 0), next(words, 0);
  row[0] = 1;
  for (qsizetype i = 0; i < p.size(); ++i) {
    if (pattern[i] == '*') {
      // A star matches a prefix ending anywhere at or after the shortest one
      // the pattern before it matched.
      std::size_t w = 0;
      while (w < words && row[w] == 0) ++w;
      std::fill(next.begin(), next.end(), 0);
      if (w < words) {
        next[w] = ~std::uint64_t{0} << std::countr_zero(row[w]);
        for (std::size_t k = w + 1; k < words; ++k) next[k] = ~std::uint64_t{0};
        const int used = static_cast<int>((nt + 1) % 64);
        if (used != 0) next[words - 1] &= (std::uint64_t{1} << used) - 1;
      }
    } else {
      const Bits& allowed = positionsOf(static_cast<unsigned char>(p[i]));
      std::uint64_t carry = 0;
      for (std::size_t k = 0; k < words; ++k) {
        next[k] = ((row[k] << 1) | carry) & allowed[k];
        carry = row[k] >> 63;
      }
    }
    row.swap(next);
  }
  return (row[static_cast<std::size_t>(nt) / 64] >> (nt % 64)) & 1;
}

// The checks below run without coverage counters, as ReferenceMatch does:
// their loops and branches say nothing about the code under test.
__attribute__((no_sanitize("coverage"))) void CheckFold(const QByteArray& s) {
  const QByteArray f = Fold(s);
  if (f.size() != s.size()) Fail("Fold changed the length", s, f);
  if (Fold(f) != f) Fail("Fold is not idempotent", s, f);
}

__attribute__((no_sanitize("coverage"))) void CheckNick(const QByteArray& nick) {
  if (!NickProblem(nick).isEmpty()) return;
  if (nick.isEmpty() || nick.size() > kMaxNickBytes) Fail("accepted nick of a wrong length", nick);
  for (char ch : nick) {
    const auto c = static_cast<unsigned char>(ch);
    if (c <= 32 || c == 127 || c == 255 || c == ':' || c == '/' || c == '#' || c == '*' || c == ',')
      Fail("accepted nick with a forbidden byte", nick);
  }
  if (Fold(nick) == "SERVIDOR") Fail("accepted the service's own name", nick);
  // Lookups go by the folded nick, so it must be a usable nick as well.
  if (!NickProblem(Fold(nick)).isEmpty()) Fail("accepted nick whose folded form is refused", nick);
}

__attribute__((no_sanitize("coverage"))) void CheckForLog(const QByteArray& text, qsizetype maxBytes) {
  const QByteArray out = ForLog(text, maxBytes);
  for (char ch : out) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 32 || c == 127) Fail("ForLog let a control byte through", text, out);
  }
  // The output is UTF-8, one character per byte of the text it kept, and
  // "..." when the text was cut.
  const QString shown = QString::fromUtf8(out);
  if (shown.toUtf8() != out) Fail("ForLog's output is not UTF-8", text, out);
  for (QChar c : shown) {
    if (c.unicode() >= 0x80 && c.unicode() <= 0x9F) Fail("ForLog let a C1 control through", text, out);
  }
  const bool cut = text.size() > maxBytes;
  if (cut != out.endsWith("...")) {
    // A kept text may end in dots of its own.
    if (cut || !text.endsWith("...")) Fail("ForLog's \"...\" does not say whether the text was cut", text, out);
  }
  if (shown.size() > maxBytes + (cut ? 3 : 0)) Fail("ForLog's output is too long", text, out);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const qsizetype maxBytes = data[0];
  const QByteArray rest(reinterpret_cast<const char*>(data + 1), static_cast<qsizetype>(size - 1));
  const qsizetype newline = rest.indexOf('\n');
  const QByteArray pattern = newline >= 0 ? rest.left(newline) : rest;
  const QByteArray text = newline >= 0 ? rest.mid(newline + 1) : rest;

  for (const QByteArray& s : {pattern, text}) {
    CheckFold(s);
    CheckNick(s);
    CheckForLog(s, maxBytes);
  }
  if (ForLog(text) != ForLog(text, 60)) Fail("ForLog's default is not 60 bytes", text);

  if (WildcardMatch(pattern, text) != ReferenceMatch(pattern, text)) Fail("WildcardMatch is wrong", pattern, text);
  if (WildcardMatch(pattern, text) != WildcardMatch(Fold(pattern), text))
    Fail("WildcardMatch depends on the pattern's letter case", pattern, text);
  // The search folds both sides and matches them with the folded variant.
  if (FoldedWildcardMatch(Fold(pattern), Fold(text)) != WildcardMatch(pattern, text))
    Fail("FoldedWildcardMatch differs from WildcardMatch", pattern, text);
  return 0;
}
