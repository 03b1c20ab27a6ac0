#pragma once
// Finding text in a transcript's lines, without converting them: the query
// is turned once into Windows-1252 bytes folded to lower case, and each
// line's bytes are compared with it through a folding table. Case does not
// matter; accents do, as typed: "e" finds "e" and "E", never "é"; "é" finds
// "é" and "É". Qt Core only; nothing here draws.
//
// A match never spans two lines. Matches are ordered by line and by their
// first byte in it: "before" is upwards (older lines, further left), "after"
// downwards.
//
// FindHighlights gives the formats that show the matches on a laid-out line.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QTextLayout>
#include <array>
#include <optional>

#include "TranscriptLines.h"

namespace tertul {

class FindPattern {
 public:
  // An empty query matches nothing, and so does one with a character the
  // code page cannot hold (no line can contain it).
  explicit FindPattern(const QString& query = QString());

  bool CanMatch() const { return !folded_.isEmpty(); }
  // The length of every match, in bytes (and characters: one byte each).
  qsizetype Length() const { return folded_.size(); }

  // The first match in bytes that starts at from or later; -1 when none.
  qsizetype IndexIn(QByteArrayView bytes, qsizetype from = 0) const;
  // The last match in bytes that starts before end; -1 when none.
  qsizetype LastIndexIn(QByteArrayView bytes, qsizetype end) const;

 private:
  qsizetype IndexOfByte(const char* text, qsizetype from, qsizetype n) const;

  QByteArray folded_;
  // For each byte of a line: how far the pattern may move on when that byte
  // is under its last byte, 0 for the bytes that fold to its last byte.
  std::array<quint8, 256> skip_{};
  quint8 matchShift_ = 1;  // how far it moves on where its last byte alone matched
  QByteArray variants_;    // for a one-byte pattern, the bytes that fold to it
};

// What a search found: the place of the match, and whether the search went
// round the end of the transcript (or its start) to find it.
struct FindResult {
  TextPosition at;
  bool wrapped = false;
};

// The last match that starts before the place from, upwards; without one,
// the last match of the whole transcript (wrapped).
std::optional<FindResult> FindUpwards(const TranscriptLines& lines, const FindPattern& pattern, TextPosition from);
// The first match that starts after the place from, downwards; without one,
// the first match of the whole transcript (wrapped).
std::optional<FindResult> FindDownwards(const TranscriptLines& lines, const FindPattern& pattern, TextPosition from);

// The highlights of the matches in the characters [start, start + length) of
// a line, in the layout's positions (0 at start): the match that starts at
// current strongly, the others lightly. A match cut by either end of the
// stretch is highlighted as far as it reaches into it.
QList<QTextLayout::FormatRange> FindHighlights(const TranscriptLines& lines, qsizetype line, qsizetype start,
                                               qsizetype length, const FindPattern& pattern,
                                               std::optional<TextPosition> current);

}  // namespace tertul
