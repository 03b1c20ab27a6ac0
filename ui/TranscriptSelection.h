#pragma once
// The selection of a transcript: the text between an anchor (where the
// selection began) and a cursor (where it was extended to), in either order.
// Qt Core only; the view turns mouse and keys into these calls.
//
// Positions are line indices and byte offsets into a TranscriptLines. The
// store only grows, so a selection stays on its text while lines arrive.
#include <QString>
#include <algorithm>

#include "TranscriptLines.h"

namespace tertul {

class TranscriptSelection {
 public:
  // The part [from, to) of one line that is selected; from == to when none.
  struct Span {
    qsizetype from = 0;
    qsizetype to = 0;
  };

  TextPosition Start() const { return std::min(anchor_, cursor_); }
  TextPosition End() const { return std::max(anchor_, cursor_); }
  bool IsEmpty() const { return anchor_ == cursor_; }

  // Anchor and cursor to one place: nothing selected, a new selection begins there.
  void MoveTo(TextPosition at) { anchor_ = cursor_ = at; }
  // Moves the cursor, keeping the anchor.
  void ExtendTo(TextPosition at) { cursor_ = at; }
  void Clear() { MoveTo({}); }

  // Selects the word at a place (letters, digits and '_'); between words,
  // the character at the place. A place outside the lines is ignored.
  void SelectWord(const TranscriptLines& lines, TextPosition at);
  // From the start of the first line to the end of the last; with no lines,
  // nothing.
  void SelectAll(const TranscriptLines& lines);

  // The selected part of a line; empty for a line outside the lines.
  Span In(const TranscriptLines& lines, qsizetype line) const;
  // The selected text as shown, lines joined with '\n'; empty when nothing
  // is selected.
  QString Text(const TranscriptLines& lines) const;

 private:
  TextPosition anchor_, cursor_;
};

}  // namespace tertul
