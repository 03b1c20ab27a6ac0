#include "TranscriptFind.h"

#include <algorithm>
#include <cstring>

#include "Text.h"

namespace tertul {
namespace {

// Each byte of the code page as the byte of its lower-case letter, where the
// code page has that letter ("Á" 0xC1 to "á" 0xE1, "Š" 0x8A to "š" 0x9A);
// every other byte as itself. Accented and plain letters stay apart.
const std::array<quint8, 256>& FoldTable() {
  static const std::array<quint8, 256> table = [] {
    std::array<quint8, 256> t{};
    const QString& shown = ByteCharacters();
    for (int b = 0; b < 256; ++b) {
      t[b] = quint8(b);
      const QString lower(shown[b].toLower());
      if (lower == QString(shown[b])) continue;
      const QByteArray back = FromDisplay(lower);
      if (back.size() == 1 && ToDisplay(back) == lower) t[b] = quint8(back[0]);
    }
    return t;
  }();
  return table;
}

}  // namespace

FindPattern::FindPattern(const QString& query) {
  const QByteArray bytes = FromDisplay(query);
  // A character outside the code page came back as '?': no line holds it.
  if (bytes.isEmpty() || ToDisplay(bytes) != query) return;
  const auto& fold = FoldTable();
  folded_.resize(bytes.size());
  for (qsizetype i = 0; i < bytes.size(); ++i) folded_[i] = char(fold[quint8(bytes[i])]);

  // Horspool's table, over the folded bytes, then read through the folding
  // table so that the scan looks up each line byte as it stands. A byte that
  // folds to the last one skips 0: the scan stops there and compares.
  const qsizetype m = folded_.size();
  const quint8 last = quint8(folded_[m - 1]);
  std::array<quint8, 256> byFolded;
  byFolded.fill(quint8(std::min<qsizetype>(m, 255)));
  for (qsizetype i = 0; i + 1 < m; ++i) byFolded[quint8(folded_[i])] = quint8(std::min<qsizetype>(m - 1 - i, 255));
  matchShift_ = byFolded[last];
  for (int b = 0; b < 256; ++b) {
    skip_[b] = fold[b] == last ? 0 : byFolded[fold[b]];
    if (m == 1 && fold[b] == last) variants_.append(char(b));
  }
}

// A one-byte pattern: memchr for each of its forms (a letter has two),
// which scans far faster than a loop over the bytes.
qsizetype FindPattern::IndexOfByte(const char* text, qsizetype from, qsizetype n) const {
  qsizetype end = n;
  for (const char v : variants_) {
    const void* at = std::memchr(text + from, v, size_t(end - from));
    if (at) end = static_cast<const char*>(at) - text;
  }
  return end < n ? end : -1;
}

qsizetype FindPattern::IndexIn(QByteArrayView bytes, qsizetype from) const {
  const qsizetype m = folded_.size();
  const qsizetype n = bytes.size();
  if (m == 0 || from < 0 || n - from < m) return -1;
  if (m == 1) return IndexOfByte(bytes.data(), from, n);
  const auto& fold = FoldTable();
  const auto* text = reinterpret_cast<const quint8*>(bytes.data());
  const auto* pattern = reinterpret_cast<const quint8*>(folded_.constData());
  const qsizetype lastStart = n - m;
  for (qsizetype i = from;;) {
    // Move on until the byte under the pattern's last one folds to it.
    quint8 shift;
    while ((shift = skip_[text[i + m - 1]]) != 0) {
      i += shift;
      if (i > lastStart) return -1;
    }
    qsizetype k = 0;
    while (k < m - 1 && fold[text[i + k]] == pattern[k]) ++k;
    if (k == m - 1) return i;
    i += matchShift_;
    if (i > lastStart) return -1;
  }
}

qsizetype FindPattern::LastIndexIn(QByteArrayView bytes, qsizetype end) const {
  qsizetype found = -1;
  for (qsizetype at = IndexIn(bytes, 0); at >= 0 && at < end; at = IndexIn(bytes, at + 1)) found = at;
  return found;
}

namespace {

// The last match that starts at low or later and before high.
std::optional<TextPosition> LastBetween(const TranscriptLines& lines, const FindPattern& pattern, TextPosition low,
                                        TextPosition high) {
  if (!pattern.CanMatch() || lines.Count() == 0) return std::nullopt;
  qsizetype line = high.line;
  qsizetype end = high.offset;
  if (line >= lines.Count()) {
    line = lines.Count() - 1;
    end = lines.Length(line) + 1;
  }
  for (; line >= low.line && line >= 0; --line, end = line >= 0 ? lines.Length(line) + 1 : 0) {
    const qsizetype at = pattern.LastIndexIn(lines.Bytes(line), end);
    if (at < 0) continue;
    if (line == low.line && at < low.offset) break;
    return TextPosition{line, at};
  }
  return std::nullopt;
}

// The first match that starts at low or later and before high.
std::optional<TextPosition> FirstBetween(const TranscriptLines& lines, const FindPattern& pattern, TextPosition low,
                                         TextPosition high) {
  if (!pattern.CanMatch()) return std::nullopt;
  const qsizetype lastLine = std::min(high.line, lines.Count() - 1);
  for (qsizetype line = std::max<qsizetype>(low.line, 0); line <= lastLine; ++line) {
    const qsizetype at = pattern.IndexIn(lines.Bytes(line), line == low.line ? low.offset : 0);
    if (at < 0) continue;
    if (line == high.line && at >= high.offset) break;
    return TextPosition{line, at};
  }
  return std::nullopt;
}

TextPosition Clamped(const TranscriptLines& lines, TextPosition at) {
  if (at.line >= lines.Count() || at.line < 0) return {lines.Count(), 0};
  return {at.line, std::clamp<qsizetype>(at.offset, 0, lines.Length(at.line))};
}

}  // namespace

std::optional<FindResult> FindUpwards(const TranscriptLines& lines, const FindPattern& pattern, TextPosition from) {
  from = Clamped(lines, from);
  const TextPosition end{lines.Count(), 0};
  if (auto at = LastBetween(lines, pattern, {0, 0}, from)) return FindResult{*at, false};
  // Round the top: from the last line down to where the search began.
  if (auto at = LastBetween(lines, pattern, from, end)) return FindResult{*at, true};
  return std::nullopt;
}

std::optional<FindResult> FindDownwards(const TranscriptLines& lines, const FindPattern& pattern, TextPosition from) {
  from = Clamped(lines, from);
  const TextPosition after{from.line, from.offset + 1};
  if (auto at = FirstBetween(lines, pattern, after, {lines.Count(), 0})) return FindResult{*at, false};
  // Round the bottom: from the first line up to where the search began.
  if (auto at = FirstBetween(lines, pattern, {0, 0}, after)) return FindResult{*at, true};
  return std::nullopt;
}

QList<QTextLayout::FormatRange> FindHighlights(const TranscriptLines& lines, qsizetype line, qsizetype start,
                                               qsizetype length, const FindPattern& pattern,
                                               std::optional<TextPosition> current) {
  QList<QTextLayout::FormatRange> out;
  if (!pattern.CanMatch() || line < 0 || line >= lines.Count()) return out;
  // Dark text on orange for the match gone to, the lines' own colours on
  // pale yellow for the others: both readable with every colour of a line.
  static const QTextCharFormat strong = [] {
    QTextCharFormat f;
    f.setBackground(QColor(0xFF, 0x96, 0x32));
    f.setForeground(QColor(0, 0, 0));
    return f;
  }();
  static const QTextCharFormat light = [] {
    QTextCharFormat f;
    f.setBackground(QColor(0xFF, 0xF0, 0x8C));
    return f;
  }();
  const QByteArrayView bytes = lines.Bytes(line);
  const qsizetype m = pattern.Length();
  // Only the bytes a match in the stretch can touch are scanned, so that a
  // long line costs what its laid-out part does.
  const qsizetype from = std::max<qsizetype>(0, start - m + 1);
  const qsizetype to = std::min(bytes.size(), start + length + m - 1);
  if (to <= from) return out;
  const QByteArrayView part = bytes.sliced(from, to - from);
  std::optional<QTextLayout::FormatRange> gone;  // drawn last, over overlapping matches
  for (qsizetype at = pattern.IndexIn(part, 0); at >= 0; at = pattern.IndexIn(part, at + 1)) {
    const qsizetype a = std::max(from + at, start) - start;
    const qsizetype b = std::min(from + at + m, start + length) - start;
    if (b <= a) continue;
    if (current && current->line == line && current->offset == from + at)
      gone = QTextLayout::FormatRange{int(a), int(b - a), strong};
    else
      out.append({int(a), int(b - a), light});
  }
  if (gone) out.append(*gone);
  return out;
}

}  // namespace tertul
