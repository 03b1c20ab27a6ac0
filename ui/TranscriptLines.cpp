/*
 * Appends lines to a growing store and reads them back. AppendPieces copies the bytes into the
 * arena, adds the runs with formats shared through Intern, and pushes the line last. A line
 * records only where its runs begin, so they must be added in line order, with none in between.
 */
#include "TranscriptLines.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "Text.h"

namespace tertul {

const QString& ByteCharacters() {
  static const QString shown = [] {
    QByteArray all(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b) all[b] = char(b);
    return ToDisplay(all);
  }();
  return shown;
}

void MapBytes(const char16_t* table, const char* bytes, qsizetype n, QChar* out) {
  // Plain char may be signed; bytes from 0x80 up would then index before the table.
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  for (qsizetype i = 0; i < n; ++i) out[i] = QChar(table[in[i]]);
}

char* TranscriptLines::TextArena::Take(qsizetype size) {
  // A long line is written whole at once, and a second shared block is
  // filled as the first was: their pages are made resident in one go.
  if (size > kLong) return blocks_.emplace_back(std::size_t(size), true).data();
  // The rest of a block is given up when a line does not fit: with 65,000 of 65,536 bytes used, a
  // 1,000-byte line opens a new one.
  if (!open_ || used_ + size > kBlock) {
    open_ = blocks_.emplace_back(std::size_t(kBlock), open_ != nullptr).data();
    used_ = 0;
  }
  char* at = open_ + used_;
  used_ += size;
  return at;
}

quint32 TranscriptLines::Intern(const Run& run) {
  const Format f{run.colour, run.pointSize, run.bold};
  // A transcript has a handful of formats: those are compared directly,
  // which beats hashing for every run.
  const std::size_t direct = std::min<std::size_t>(formats_.size(), 8);
  for (std::size_t i = 0; i < direct; ++i) {
    if (formats_[i] == f) return quint32(i);
  }
  // The index holds the first eight formats too, so a miss here means a new format.
  const auto it = formatIndex_.constFind(f);
  if (it != formatIndex_.cend()) return *it;
  const auto index = quint32(formats_.size());
  formats_.push_back(f);
  formatIndex_.insert(f, index);
  return index;
}

void TranscriptLines::AppendPieces(std::span<const QByteArrayView> pieces, std::span<const Run> given) {
  qsizetype whole = 0;
  for (const QByteArrayView piece : pieces) whole += piece.size();
  const qsizetype size = std::min<qsizetype>(whole, std::numeric_limits<quint32>::max());
  char* const bytes = text_.Take(size);
  qsizetype at = 0;
  for (const QByteArrayView piece : pieces) {
    const qsizetype n = std::min(piece.size(), size - at);
    if (n > 0) std::memcpy(bytes + at, piece.data(), size_t(n));
    at += n;
  }
  const Line line{bytes, quint32(size), quint32(runs_.size())};
  const auto before = runs_.size();
  if (given.empty()) {
    PushRun(size, Intern(Run{}));
  } else {
    qsizetype remaining = size;
    for (std::size_t r = 0; r < given.size(); ++r) {
      // With 10 bytes, runs of 4, 20 and 5 become 4, 6 and 0; a negative length counts as 0.
      qsizetype length = r + 1 == given.size() ? remaining : std::clamp<qsizetype>(given[r].length, 0, remaining);
      remaining -= length;
      if (length > 0) PushRun(length, Intern(given[r]));
    }
    // Reached only for an empty line. Each line thus has at least one run, which layout relies on
    // when it reads the first run's format.
    if (runs_.size() == before) PushRun(0, Intern(given.back()));
  }
  lines_.push_back(line);
}

QByteArray TranscriptLines::Text(qsizetype line) const {
  if (line < 0 || line >= Count()) return {};
  return Bytes(line).toByteArray();
}

QList<TranscriptLines::Run> TranscriptLines::Runs(qsizetype line) const {
  QList<Run> out;
  if (line < 0 || line >= Count()) return out;
  for (quint32 r = FirstRun(line); r < EndRun(line); ++r) {
    const Format& f = formats_[runs_[r].format];
    out.append(Run{qsizetype(runs_[r].length), f.colour, f.pointSize, f.bold});
  }
  return out;
}

}  // namespace tertul
