#pragma once
// The lines of a transcript: Windows-1252 bytes with their format runs
// (colour, point size, weight), kept compactly for however many lines a
// window receives. Qt Core only; nothing here lays out or draws.
//
// The store only grows: a line, once appended, keeps its index, bytes and
// runs for the life of the store, so indices and byte offsets into it stay
// valid while lines arrive.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QString>
#include <memory>
#include <span>
#include <vector>

#include "PageBlocks.h"
#include "Ports.h"

namespace tertul {

// A place in a transcript: a line and a byte offset in it (0 to its length).
struct TextPosition {
  qsizetype line = 0;
  qsizetype offset = 0;
  auto operator<=>(const TextPosition&) const = default;
};

// The character each byte stands for in the Windows-1252 text of the lines:
// 256 characters, the one at index b for the byte b alone.
const QString& ByteCharacters();

// Writes to out, for each of the n bytes, the character table gives it
// (table has 256 entries, one per byte value). The one loop over every
// character that is read, selected or laid out.
void MapBytes(const char16_t* table, const char* bytes, qsizetype n, QChar* out);

class TranscriptLines {
 public:
  // A stretch of a line with one format. The runs of a line cover it from
  // its first byte on; bytes after the last run take the last run's format.
  struct Run {
    qsizetype length = 0;
    Rgb colour = colours::Black;
    int pointSize = 8;
    bool bold = false;
    bool operator==(const Run&) const = default;
  };

  // The format of a run, stored once and shared by every run that has it.
  struct Format {
    Rgb colour = colours::Black;
    int pointSize = 8;
    bool bold = false;
    bool operator==(const Format&) const = default;
    friend size_t qHash(const Format& f, size_t seed = 0) { return qHashMulti(seed, f.colour, f.pointSize, f.bold); }
  };

  // A run as stored: its length and the index of its format.
  struct StoredRun {
    quint32 length;
    quint32 format;
  };

  // Appends one line. The runs are made to cover the text exactly: a last
  // run that is too short takes the rest of the line, runs that reach past
  // the end are clipped, empty runs are dropped, and an empty line keeps
  // the format of its last run (the default format without runs). A line
  // keeps at most 4 GiB - 1 bytes.
  void Append(const QByteArray& text, const QList<Run>& runs) {
    const QByteArrayView whole(text);
    AppendPieces(std::span<const QByteArrayView>(&whole, 1),
                 std::span<const Run>(runs.constData(), size_t(runs.size())));
  }
  // The same for the line made of pieces one after the other, without
  // joining them first, and with the runs in an array.
  void AppendPieces(std::span<const QByteArrayView> pieces, std::span<const Run> runs);

  qsizetype Count() const { return lines_.size(); }

  // A line's bytes and runs; empty for an index outside [0, Count()).
  QByteArray Text(qsizetype line) const;
  QList<Run> Runs(qsizetype line) const;

  // Direct access for drawing and selecting, without copies; the line must
  // be in [0, Count()). The bytes stay where they are while lines arrive.
  QByteArrayView Bytes(qsizetype line) const { return {lines_[line].bytes, qsizetype(lines_[line].length)}; }
  qsizetype Length(qsizetype line) const { return lines_[line].length; }
  // The line's stored runs are the indices [FirstRun(line), EndRun(line)).
  quint32 FirstRun(qsizetype line) const { return lines_[line].firstRun; }
  quint32 EndRun(qsizetype line) const {
    return line + 1 < Count() ? lines_[line + 1].firstRun : quint32(runs_.size());
  }
  const StoredRun& RunAt(quint32 index) const { return runs_[index]; }
  // The formats in the order they first appeared; a run's format indexes it.
  qsizetype FormatCount() const { return qsizetype(formats_.size()); }
  const Format& FormatAt(quint32 index) const { return formats_[index]; }

 private:
  // An append-only array in fixed-size blocks: appending never moves or
  // copies what is stored, and no memory is left behind by growth. The
  // blocks are pages of their own, outside the heap (PageBlocks.h), so they
  // go back to the system with the transcript. Blocks after the first are
  // made resident at once: a store that grew past one block goes on
  // growing, and the many small windows' stores stay small.
  template <typename T>
  class BlockArray {
   public:
    qsizetype size() const { return size_; }
    T& operator[](qsizetype i) { return blocks_[i >> kShift][i & kMask]; }
    const T& operator[](qsizetype i) const { return blocks_[i >> kShift][i & kMask]; }
    void push_back(const T& value) {
      if ((size_ >> kShift) == qsizetype(blocks_.size()))
        blocks_.push_back(MakePageArray<T>(kMask + 1, !blocks_.empty()));
      (*this)[size_++] = value;
    }

   private:
    static constexpr int kShift = 12;
    static constexpr qsizetype kMask = (qsizetype(1) << kShift) - 1;
    std::vector<PageArray<T>> blocks_;
    qsizetype size_ = 0;
  };

  // Storage for the bytes of all lines: short lines are packed into shared
  // blocks, long ones get a block of their own; all are pages outside the
  // heap.
  class TextArena {
   public:
    // Room for size bytes, which stay where they are.
    char* Take(qsizetype size);

   private:
    static constexpr qsizetype kBlock = 64 * 1024;
    static constexpr qsizetype kLong = 4 * 1024;
    std::vector<PageBlock> blocks_;
    char* open_ = nullptr;  // the block short lines go to
    qsizetype used_ = 0;    // bytes taken in it
  };

  // A stored line: its bytes, and the index of its first run (its runs end
  // where the next line's begin).
  struct Line {
    const char* bytes;
    quint32 length;
    quint32 firstRun;
  };

  quint32 Intern(const Run& run);
  void PushRun(qsizetype length, quint32 format) { runs_.push_back({quint32(length), format}); }

  // About 16 bytes per line and 8 per run besides the text.
  TextArena text_;
  BlockArray<Line> lines_;
  BlockArray<StoredRun> runs_;
  std::vector<Format> formats_;
  QHash<Format, quint32> formatIndex_;
};

}  // namespace tertul
