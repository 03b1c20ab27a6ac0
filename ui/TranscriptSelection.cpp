/*
 * Turns the two ends of a selection into word bounds, per-line spans and copied text. SelectWord
 * and SelectAll set anchor_ and cursor_, In clips the ordered pair to one line, and Text assembles
 * its string from what In returns. Each byte of a line is shown as one character, so byte counts
 * double as character counts here.
 */
#include "TranscriptSelection.h"

#include <array>


namespace tertul {
namespace {

// Bytes that belong to a word for double-click selection.
const std::array<bool, 256>& WordTable() {
  static const std::array<bool, 256> table = [] {
    std::array<bool, 256> t{};
    const QString& shown = ByteCharacters();
    for (int b = 0; b < 256; ++b) t[b] = shown[b].isLetterOrNumber() || b == '_';
    return t;
  }();
  return table;
}

}  // namespace

// In "hola, Ana", offset 7 selects [6, 9). Offset 4 is the comma, but a word ends right before it,
// so [0, 4) is taken. Offset 5 touches no word and gives the space alone, [5, 6).
void TranscriptSelection::SelectWord(const TranscriptLines& lines, TextPosition at) {
  if (at.line < 0 || at.line >= lines.Count()) return;
  const auto& word = WordTable();
  const QByteArrayView text = lines.Bytes(at.line);
  // Read as unsigned: a negative char would index the table out of range.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const qsizetype size = text.size();
  qsizetype from = std::clamp<qsizetype>(at.offset, 0, size);
  qsizetype to = from;
  if (from < size && word[bytes[from]]) {
    while (from > 0 && word[bytes[from - 1]]) --from;
    while (to < size && word[bytes[to]]) ++to;
  } else if (from > 0 && word[bytes[from - 1]]) {
    while (from > 0 && word[bytes[from - 1]]) --from;
  } else if (to < size) {
    ++to;  // not on a word: the character itself
  }
  anchor_ = {at.line, from};
  cursor_ = {at.line, to};
}

void TranscriptSelection::SelectAll(const TranscriptLines& lines) {
  if (lines.Count() == 0) return;
  anchor_ = {};
  cursor_ = {lines.Count() - 1, lines.Length(lines.Count() - 1)};
}

TranscriptSelection::Span TranscriptSelection::In(const TranscriptLines& lines, qsizetype line) const {
  if (IsEmpty()) return {};
  const TextPosition start = Start();
  const TextPosition end = End();
  if (line < start.line || line > end.line || line < 0 || line >= lines.Count()) return {};
  const qsizetype length = lines.Length(line);
  const qsizetype from = line == start.line ? std::clamp<qsizetype>(start.offset, 0, length) : 0;
  const qsizetype to = line == end.line ? std::clamp<qsizetype>(end.offset, 0, length) : length;
  return {from, to};
}

QString TranscriptSelection::Text(const TranscriptLines& lines) const {
  if (IsEmpty()) return {};
  const qsizetype first = std::max<qsizetype>(Start().line, 0);
  const qsizetype last = std::min(End().line, lines.Count() - 1);
  if (first > last) return {};
  // Sized once, then filled: the lines between, a '\n' after each but the
  // last, less what lies before the start and after the end.
  qsizetype size = last - first - In(lines, first).from - (lines.Length(last) - In(lines, last).to);
  // With lines of 5 and 4 bytes, selected from offset 2 of the first to offset 3 of the second,
  // size is 1 - 2 - (4 - 3) = -2 before this loop and 7 after it: three characters, a newline,
  // three characters.
  for (qsizetype line = first; line <= last; ++line) size += lines.Length(line);
  QString out(size, Qt::Uninitialized);
  QChar* dst = out.data();
  const auto* shown = reinterpret_cast<const char16_t*>(ByteCharacters().constData());
  for (qsizetype line = first; line <= last; ++line) {
    const Span span = In(lines, line);
    if (line > first) *dst++ = QLatin1Char('\n');
    MapBytes(shown, lines.Bytes(line).data() + span.from, span.to - span.from, dst);
    dst += span.to - span.from;
  }
  return out;
}

}  // namespace tertul
