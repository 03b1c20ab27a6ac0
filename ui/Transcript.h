#pragma once
// The transcript of a channel or private window: a read-only view of
// coloured lines that stays fast however long it grows.
//
// Lines are kept as Windows-1252 bytes with their format runs (colour, point
// size, weight) in compact arrays; only the lines in view are converted to
// text, laid out and painted. Appends are cheap: they do no layout, and the
// view updates its scroll bar and repaints once for however many lines
// arrived, at most every 16 ms while lines stream in. It follows the end
// while the user is at the bottom and keeps its place while they have
// scrolled up. The user can select with the mouse and copy (Ctrl+C, context
// menu); the selection stays visible without focus and survives new lines.
// Text is never interpreted: every byte shows as the character it stands for.
//
// Web addresses in the lines are drawn as links (TranscriptLinks): a click
// on one asks for it to be opened (LinkActivated), and the context menu over
// one copies its address. A marker line, drawn between two lines and never
// stored as one, shows where the user stopped reading.
//
// The widget combines a line store (TranscriptLines), a layout cache of the
// lines near the view (TranscriptLayout) and a selection
// (TranscriptSelection); it keeps the scroll bar, the repaint timing and the
// handling of mouse, keys and context menu.
#include <QAbstractScrollArea>
#include <QByteArray>
#include <QList>
#include <QRect>
#include <memory>
#include <optional>
#include <span>

#include "Ports.h"
#include "TranscriptLines.h"

namespace tertul {

struct LineTimes;
class FindPattern;

class Transcript : public QAbstractScrollArea {
  Q_OBJECT
 public:
  // A stretch of a line with one format. The runs of a line cover it from
  // its first byte on; bytes after the last run take the last run's format.
  using Run = TranscriptLines::Run;

  explicit Transcript(QWidget* parent = nullptr);
  ~Transcript() override;

  // Drops every line and the selection: the view is then as a new one of
  // its size and font, to a screen reader too.
  void Clear();
  // Counts the Clear()s, so that what was read of the old lines is known
  // to be stale.
  quint64 Generation() const { return generation_; }

  // Appends one line.
  void AppendLine(const QByteArray& text, const QList<Run>& runs);
  // The line made of pieces one after the other (a nick, ": ", a text),
  // stored without joining them into one text first; the runs in an array.
  void AppendPieces(std::span<const QByteArrayView> pieces, std::span<const Run> runs);
  void AppendLine(const QByteArray& text, Rgb colour, int pointSize, bool bold = false);

  // The "Mostrar la hora" option this transcript follows; none: lines are
  // stored as given.
  std::shared_ptr<const LineTimes> times;

  qsizetype LineCount() const;
  QByteArray LineText(qsizetype line) const;
  QList<Run> LineRuns(qsizetype line) const;

  bool HasSelection() const;
  QString SelectedText() const;
  void SelectAll();
  void ClearSelection();
  void Copy() const;  // the selection to the clipboard

  // The marker line: SetMarker draws it after the current last line (and
  // takes it away while there are none); lines that arrive later come below
  // it. MarkerLine() is the number of lines above it, -1 without one;
  // MarkerY() the viewport row it is drawn on, -1 while it is out of view.
  void SetMarker();
  qsizetype MarkerLine() const;
  int MarkerY();

 signals:
  // A link was clicked: its address, exactly the text drawn for it (with
  // "http://" before a www. address).
  void LinkActivated(const QString& address);

 public:
  // True while the last line is in view (new lines then scroll into view).
  bool AtBottom() const;
  // Index of the first line in view.
  qsizetype FirstVisibleLine() const;
  void ScrollToBottom();
  void ScrollToTop();
  // Scrolls by a page: down, the line cut off at the bottom (or the one
  // after the last line in view) comes to the top; up, the lines that fit
  // above the top line come into view and the top line goes to the bottom.
  // Either moves at least one line while there is one to move to.
  void ScrollPageDown();
  void ScrollPageUp();

  // Lays out and paints pending changes now instead of at the next pass of
  // the event loop (for tests and measurements).
  void Flush();

  // What the accessibility interface (TranscriptAccessible) reads and sets:
  // the stored lines; the selection as places, start before end, equal when
  // nothing is selected; a selection between two places (clamped to the
  // lines); the box of the character at a place, in viewport coordinates
  // (empty when it is not in view); the place under a viewport point; and
  // scrolling a line into view.
  const TranscriptLines& Lines() const;
  TextPosition SelectionStart() const;
  TextPosition SelectionEnd() const;
  void Select(TextPosition anchor, TextPosition cursor);
  QRect CharacterRect(TextPosition at);
  TextPosition PositionAt(QPoint point);
  void ShowLine(qsizetype line);

  // Find in the transcript (FindBar): the matches of pattern among the lines
  // in view are highlighted lightly, the one that starts at current
  // strongly. Without a pattern nothing is highlighted.
  void SetFindHighlight(std::shared_ptr<const FindPattern> pattern, std::optional<TextPosition> current);
  std::optional<TextPosition> FindCurrent() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void scrollContentsBy(int dx, int dy) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;

 private:
  bool event(QEvent* event) override;  // font changes, shortcut override of copy and select all

  struct Impl;
  std::unique_ptr<Impl> d;
  quint64 generation_ = 0;
};

}  // namespace tertul
