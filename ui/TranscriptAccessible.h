#pragma once
// What a screen reader sees of a transcript: a read-only text of several
// lines, the transcript's lines joined with '\n' and shown as the view shows
// them (one character per byte), with the view's selection and a caret that
// stays at the end while new lines arrive, so that what arrives is where a
// reader looks. New lines are told in one text-inserted notification per
// pass of the event loop (Transcript calls AnnounceAppendedLines), and only
// while an assistive client listens.
//
// Offsets are those of the joined text. Qt's interface counts in int: text
// past 2^31 - 1 characters cannot be reached. A transcript may hold far more
// than anyone reads at once, so every answer is bounded (kMaxTextChars), and
// words and sentences are looked for near the offset asked about.
#include <QAccessibleWidget>
#include <optional>
#include <vector>

#include "TranscriptLines.h"

namespace tertul {

class Transcript;

// A plain text as a text interface of its own, so that Qt's own rules for
// characters, words and sentences (its default textAtOffset and neighbours,
// which read the whole text they are given) apply to it: to a bounded
// stretch of a transcript, or to a whole text that tests compare with.
class PlainAccessibleText final : public QAccessibleTextInterface {
 public:
  explicit PlainAccessibleText(QString text) : text_(std::move(text)) {}
  QString text(int startOffset, int endOffset) const override {
    return text_.mid(startOffset, endOffset - startOffset);
  }
  int characterCount() const override { return int(text_.size()); }
  void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
  int selectionCount() const override { return 0; }
  void addSelection(int, int) override {}
  void removeSelection(int) override {}
  void setSelection(int, int, int) override {}
  int cursorPosition() const override { return 0; }
  void setCursorPosition(int) override {}
  QRect characterRect(int) const override { return {}; }
  int offsetAtPoint(const QPoint&) const override { return -1; }
  void scrollToSubstring(int, int) override {}
  QString attributes(int, int* startOffset, int* endOffset) const override {
    *startOffset = *endOffset = 0;
    return {};
  }

 private:
  QString text_;
};

class TranscriptAccessible : public QAccessibleWidget, public QAccessibleTextInterface {
 public:
  // The most characters one call gives back; a longer range comes back cut
  // at its end (and an offset range as long as the text given).
  static constexpr qsizetype kMaxTextChars = 1 << 20;
  // The most characters a text-inserted notification carries: when more
  // arrive in one pass, it tells of the last ones (a reader reads out only
  // the latest text anyway).
  static constexpr qsizetype kMaxInsertChars = 4096;
  // Words, sentences and characters are found within this many characters
  // either side of the offset; a longer word is cut there.
  static constexpr qsizetype kBoundaryReach = 4096;

  explicit TranscriptAccessible(Transcript* view);

  void* interface_cast(QAccessible::InterfaceType type) override;
  QAccessible::Role role() const override;
  QAccessible::State state() const override;
  // The text is the whole of it: no children (the viewport and scroll bars
  // are the view's own business).
  int childCount() const override { return 0; }
  QAccessibleInterface* child(int) const override { return nullptr; }
  int indexOfChild(const QAccessibleInterface*) const override { return -1; }
  QAccessibleInterface* childAt(int, int) const override { return nullptr; }

  using QAccessibleWidget::text;  // the name and description, beside the text's characters

  // QAccessibleTextInterface. One selection at most, the view's.
  void selection(int selectionIndex, int* startOffset, int* endOffset) const override;
  int selectionCount() const override;
  void addSelection(int startOffset, int endOffset) override;
  void removeSelection(int selectionIndex) override;
  void setSelection(int selectionIndex, int startOffset, int endOffset) override;
  // The caret is at the end of the text and follows it, unless a client has
  // put it elsewhere; putting it back at the end makes it follow again.
  int cursorPosition() const override;
  void setCursorPosition(int position) override;
  QString text(int startOffset, int endOffset) const override;
  QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                           int* endOffset) const override;
  QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                          int* endOffset) const override;
  QString textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                       int* endOffset) const override;
  int characterCount() const override;
  QRect characterRect(int offset) const override;
  int offsetAtPoint(const QPoint& point) const override;
  void scrollToSubstring(int startIndex, int endIndex) override;
  // The colour, size and weight of the run at the offset.
  QString attributes(int offset, int* startOffset, int* endOffset) const override;

  // Posts one text-inserted notification for the lines from `from` to the last.
  void LinesAppended(qsizetype from);

 private:
  enum class Side { Before, At, After };

  // The interface lives only as long as its view (Qt drops it when the view
  // goes), so the view it was made for is always its object.
  Transcript* View() const { return view_; }
  const TranscriptLines& Lines() const;
  // Brings the line starts up to date with the lines.
  void CatchUp() const;
  qint64 Count() const;
  qint64 Start(qsizetype line) const { return starts_[size_t(line)]; }
  // The line holding an offset: the '\n' after a line belongs to it.
  qsizetype LineAt(qint64 offset) const;
  TextPosition PositionOf(qint64 offset) const;
  qint64 OffsetOf(TextPosition at) const;
  // [from, to) of the joined text, at most kMaxTextChars of it.
  QString Slice(qint64 from, qint64 to) const;
  // The same for the stretch around an offset that words, sentences and
  // characters are found in (at most 2 * kBoundaryReach), kept for the next
  // question about the same stretch.
  const QString& Stretch(qint64 from, qint64 to) const;
  QString Boundary(Side side, int offset, QAccessible::TextBoundaryType type, int* startOffset, int* endOffset) const;
  QString LineBoundary(Side side, qint64 offset, int* startOffset, int* endOffset) const;

  // Where each line begins in the joined text, for the lines seen so far;
  // built only once a client asks, 8 bytes a line.
  Transcript* const view_;
  mutable std::vector<qint64> starts_;
  mutable quint64 generation_ = 0;       // the view's Generation() that starts_ and caret_ belong to
  mutable std::optional<qint64> caret_;  // set by a client; none: at the end
  struct KeptStretch {
    quint64 generation = 0;
    qint64 from = -1;
    qint64 to = -1;
    QString text;
  };
  mutable KeptStretch stretch_;  // the last Stretch() read
};

// Makes every Transcript get a TranscriptAccessible (each Transcript calls
// it; installing twice is harmless).
void InstallTranscriptAccessibility();

// What Transcript calls when lines arrived, and when the selection changed,
// while an assistive client listens.
void AnnounceAppendedLines(Transcript* view, qsizetype from);
void AnnounceSelection(Transcript* view);

}  // namespace tertul
