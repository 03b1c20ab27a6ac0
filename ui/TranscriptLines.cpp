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
  const auto* in = reinterpret_cast<const unsigned char*>(bytes);
  for (qsizetype i = 0; i < n; ++i) out[i] = QChar(table[in[i]]);
}

const char* TranscriptLines::TextArena::Store(const char* bytes, qsizetype size) {
  if (size > kLong) {
    char* own = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(size)).get();
    std::memcpy(own, bytes, size);
    return own;
  }
  if (!open_ || used_ + size > kBlock) {
    open_ = blocks_.emplace_back(std::make_unique_for_overwrite<char[]>(kBlock)).get();
    used_ = 0;
  }
  char* at = open_ + used_;
  if (size > 0) std::memcpy(at, bytes, size);
  used_ += size;
  return at;
}

quint32 TranscriptLines::Intern(const Run& run) {
  const Format f{run.colour, run.pointSize, run.bold};
  const auto it = formatIndex_.constFind(f);
  if (it != formatIndex_.cend()) return *it;
  const auto index = quint32(formats_.size());
  formats_.push_back(f);
  formatIndex_.insert(f, index);
  return index;
}

void TranscriptLines::Append(const QByteArray& text, const QList<Run>& given) {
  const qsizetype size = std::min<qsizetype>(text.size(), std::numeric_limits<quint32>::max());
  const Line line{text_.Store(text.constData(), size), quint32(size), quint32(runs_.size())};
  const auto before = runs_.size();
  if (given.isEmpty()) {
    PushRun(size, Intern(Run{}));
  } else {
    qsizetype remaining = size;
    for (qsizetype r = 0; r < given.size(); ++r) {
      qsizetype length = r + 1 == given.size() ? remaining : std::clamp<qsizetype>(given[r].length, 0, remaining);
      remaining -= length;
      if (length > 0) PushRun(length, Intern(given[r]));
    }
    if (runs_.size() == before) PushRun(0, Intern(given.last()));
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
