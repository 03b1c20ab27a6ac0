#include "TranscriptAccessible.h"

#include <QAccessible>
#include <QTextBoundaryFinder>
#include <algorithm>
#include <limits>

#include "Transcript.h"

namespace tertul {
namespace {

constexpr qint64 kIntMax = std::numeric_limits<int>::max();

int ToInt(qint64 offset) { return int(std::clamp<qint64>(offset, -1, kIntMax)); }

// The word at an offset (or the stretch between two words) as Qt's default
// textAtOffset finds it, without its flaw: where no word begins or ends
// between the start of the text and the offset (a text that opens with
// spaces or signs, as many lines here do), it walks back past the start and
// then forward for ever. Here the item then begins at the start.
QString WordAt(const QString& text, int offset, int* startOffset, int* endOffset) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  const auto edge = QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem;
  finder.setPosition(offset);
  while (!(finder.boundaryReasons() & edge)) {
    if (finder.toPreviousBoundary() <= 0) break;
  }
  const qsizetype start = std::max<qsizetype>(finder.position(), 0);
  finder.setPosition(start);
  qsizetype end = text.size();
  for (qsizetype next = finder.toNextBoundary(); next >= 0 && next < text.size(); next = finder.toNextBoundary()) {
    if (finder.boundaryReasons() & edge) {
      end = next;
      break;
    }
  }
  *startOffset = int(start);
  *endOffset = int(end);
  return text.mid(start, end - start);
}

QAccessibleInterface* TranscriptFactory(const QString& className, QObject* object) {
  if (className != QLatin1String(Transcript::staticMetaObject.className())) return nullptr;
  auto* view = qobject_cast<Transcript*>(object);
  return view ? new TranscriptAccessible(view) : nullptr;
}

TranscriptAccessible* AccessibleOf(Transcript* view) {
  return dynamic_cast<TranscriptAccessible*>(QAccessible::queryAccessibleInterface(view));
}

}  // namespace

TranscriptAccessible::TranscriptAccessible(Transcript* view)
    : QAccessibleWidget(view, QAccessible::EditableText), view_(view) {}

void* TranscriptAccessible::interface_cast(QAccessible::InterfaceType type) {
  if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
  return QAccessibleWidget::interface_cast(type);
}

QAccessible::Role TranscriptAccessible::role() const { return QAccessible::EditableText; }

QAccessible::State TranscriptAccessible::state() const {
  QAccessible::State s = QAccessibleWidget::state();
  s.readOnly = true;
  s.editable = false;
  s.multiLine = true;
  s.selectableText = true;
  return s;
}

const TranscriptLines& TranscriptAccessible::Lines() const { return View()->Lines(); }

void TranscriptAccessible::CatchUp() const {
  // The lines only grow until the view is cleared; then they are new lines,
  // and a caret a client put in the old ones goes back to the end.
  if (generation_ != View()->Generation()) {
    generation_ = View()->Generation();
    starts_ = {};  // and its memory: the old lines may have been many
    caret_.reset();
    stretch_ = {};
  }
  const TranscriptLines& lines = Lines();
  const qsizetype n = lines.Count();
  for (qsizetype i = qsizetype(starts_.size()); i < n; ++i)
    starts_.push_back(i == 0 ? 0 : starts_.back() + lines.Length(i - 1) + 1);
}

qint64 TranscriptAccessible::Count() const {
  CatchUp();
  if (starts_.empty()) return 0;
  return starts_.back() + Lines().Length(qsizetype(starts_.size()) - 1);
}

qsizetype TranscriptAccessible::LineAt(qint64 offset) const {
  const auto it = std::upper_bound(starts_.begin(), starts_.end(), offset);
  return std::max<qsizetype>(0, qsizetype(it - starts_.begin()) - 1);
}

TextPosition TranscriptAccessible::PositionOf(qint64 offset) const {
  if (starts_.empty()) return {};
  const qsizetype line = LineAt(offset);
  return {line, qsizetype(std::clamp<qint64>(offset - Start(line), 0, Lines().Length(line)))};
}

qint64 TranscriptAccessible::OffsetOf(TextPosition at) const {
  if (starts_.empty()) return 0;
  const qsizetype line = std::clamp<qsizetype>(at.line, 0, qsizetype(starts_.size()) - 1);
  return Start(line) + std::clamp<qsizetype>(at.offset, 0, Lines().Length(line));
}

QString TranscriptAccessible::Slice(qint64 from, qint64 to) const {
  const qint64 count = Count();
  from = std::clamp<qint64>(from, 0, count);
  to = std::clamp<qint64>(to, from, std::min(count, from + kMaxTextChars));
  QString out(qsizetype(to - from), Qt::Uninitialized);
  QChar* dst = out.data();
  const auto* shown = reinterpret_cast<const char16_t*>(ByteCharacters().constData());
  const TranscriptLines& lines = Lines();
  for (qsizetype line = LineAt(from); from < to; ++line) {
    const qint64 begin = Start(line);
    const qint64 end = begin + lines.Length(line);
    if (from < end) {
      const qint64 stop = std::min(to, end);
      MapBytes(shown, lines.Bytes(line).data() + (from - begin), qsizetype(stop - from), dst);
      dst += stop - from;
      from = stop;
    }
    if (from < to) {  // the '\n' after the line
      *dst++ = QLatin1Char('\n');
      ++from;
    }
  }
  return out;
}

const QString& TranscriptAccessible::Stretch(qint64 from, qint64 to) const {
  // The joined text only grows at its end until the view is cleared, so a
  // stretch once read stays true: a reader asking word after word in the
  // same stretch gets it without converting it again.
  CatchUp();
  if (stretch_.generation != generation_ || stretch_.from != from || stretch_.to != to) {
    stretch_.text = Slice(from, to);
    stretch_.generation = generation_;
    stretch_.from = from;
    stretch_.to = to;
  }
  return stretch_.text;
}

void TranscriptAccessible::selection(int selectionIndex, int* startOffset, int* endOffset) const {
  *startOffset = *endOffset = 0;
  if (selectionIndex != 0 || !View()->HasSelection()) return;
  CatchUp();
  *startOffset = ToInt(OffsetOf(View()->SelectionStart()));
  *endOffset = ToInt(OffsetOf(View()->SelectionEnd()));
}

int TranscriptAccessible::selectionCount() const { return View()->HasSelection() ? 1 : 0; }

void TranscriptAccessible::addSelection(int startOffset, int endOffset) { setSelection(0, startOffset, endOffset); }

void TranscriptAccessible::removeSelection(int selectionIndex) {
  if (selectionIndex == 0) View()->ClearSelection();
}

void TranscriptAccessible::setSelection(int selectionIndex, int startOffset, int endOffset) {
  if (selectionIndex != 0) return;
  const qint64 count = Count();
  View()->Select(PositionOf(std::clamp<qint64>(startOffset, 0, count)),
                 PositionOf(std::clamp<qint64>(endOffset, 0, count)));
}

int TranscriptAccessible::cursorPosition() const {
  const qint64 end = Count();
  return ToInt(caret_ ? std::min(*caret_, end) : end);
}

void TranscriptAccessible::setCursorPosition(int position) {
  const qint64 count = Count();
  const qint64 at = std::clamp<qint64>(position, 0, count);
  if (at >= count)
    caret_.reset();
  else
    caret_ = at;
  if (count > 0) View()->ShowLine(LineAt(at));
}

QString TranscriptAccessible::text(int startOffset, int endOffset) const {
  if (endOffset < 0) endOffset = characterCount();  // -1: to the end
  return Slice(startOffset, endOffset);
}

int TranscriptAccessible::characterCount() const { return ToInt(Count()); }

QString TranscriptAccessible::textBeforeOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                               int* endOffset) const {
  return Boundary(Side::Before, offset, boundaryType, startOffset, endOffset);
}

QString TranscriptAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                              int* endOffset) const {
  return Boundary(Side::After, offset, boundaryType, startOffset, endOffset);
}

QString TranscriptAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundaryType, int* startOffset,
                                           int* endOffset) const {
  return Boundary(Side::At, offset, boundaryType, startOffset, endOffset);
}

QString TranscriptAccessible::Boundary(Side side, int offset, QAccessible::TextBoundaryType type, int* startOffset,
                                       int* endOffset) const {
  *startOffset = *endOffset = -1;
  const qint64 count = std::min(Count(), kIntMax);
  // By Qt's convention -1 stands for the end and -2 for the caret.
  const qint64 at = offset == -1 ? count : offset == -2 ? cursorPosition() : offset;
  if (count == 0 || at < 0 || at > count) return {};

  switch (type) {
    case QAccessible::LineBoundary:
    case QAccessible::ParagraphBoundary: return LineBoundary(side, at, startOffset, endOffset);
    case QAccessible::NoBoundary: {
      if (side != Side::At) return {};
      QString all = Slice(0, count);
      *startOffset = 0;
      *endOffset = int(all.size());
      return all;
    }
    case QAccessible::CharBoundary:
    case QAccessible::WordBoundary:
    case QAccessible::SentenceBoundary: break;
  }

  // Qt's rules never end when asked for the word or sentence at the very end
  // of a text; that is the last one, the one at the last character.
  const qint64 asked = side == Side::At && at == count && type != QAccessible::CharBoundary ? at - 1 : at;
  const qint64 from = std::max<qint64>(0, asked - kBoundaryReach);
  const QString nearby = Stretch(from, std::min(count, asked + kBoundaryReach));
  const PlainAccessibleText stretch(nearby);
  const int local = int(asked - from);
  QString found;
  switch (side) {
    case Side::Before: found = stretch.textBeforeOffset(local, type, startOffset, endOffset); break;
    case Side::At:
      found = type == QAccessible::WordBoundary ? WordAt(nearby, local, startOffset, endOffset)
                                                : stretch.textAtOffset(local, type, startOffset, endOffset);
      break;
    case Side::After: found = stretch.textAfterOffset(local, type, startOffset, endOffset); break;
  }
  // Qt's rules say "none" by a range starting at -1 (the word before the
  // first one ends at 0): none is -1 to -1, with no text.
  if (*startOffset < 0 || *endOffset < 0) {
    *startOffset = *endOffset = -1;
    return {};
  }
  *startOffset = ToInt(*startOffset + from);
  *endOffset = ToInt(*endOffset + from);
  return found;
}

// A line with the '\n' that ends it (the last line has none), as Qt's own
// text controls give lines.
QString TranscriptAccessible::LineBoundary(Side side, qint64 offset, int* startOffset, int* endOffset) const {
  const qsizetype count = qsizetype(starts_.size());
  qsizetype line = LineAt(offset);
  if (side == Side::Before) {
    if (line == 0) return {};
    --line;
  } else if (side == Side::After) {
    if (line + 1 >= count) return {};
    ++line;
  }
  const qint64 begin = Start(line);
  if (begin > kIntMax) return {};
  const qint64 end = std::min(begin + Lines().Length(line) + (line + 1 < count ? 1 : 0), kIntMax);
  QString found = Slice(begin, end);
  *startOffset = int(begin);
  *endOffset = ToInt(begin + found.size());
  return found;
}

QRect TranscriptAccessible::characterRect(int offset) const {
  if (offset < 0 || offset >= Count()) return {};
  const QRect box = View()->CharacterRect(PositionOf(offset));
  if (box.isEmpty()) return {};
  return QRect(View()->viewport()->mapToGlobal(box.topLeft()), box.size());
}

int TranscriptAccessible::offsetAtPoint(const QPoint& point) const {
  QWidget* port = View()->viewport();
  const QPoint local = port->mapFromGlobal(point);
  if (Count() == 0 || !port->rect().contains(local)) return -1;
  return ToInt(OffsetOf(View()->PositionAt(local)));
}

void TranscriptAccessible::scrollToSubstring(int startIndex, int) {
  const qint64 count = Count();
  if (count > 0) View()->ShowLine(LineAt(std::clamp<qint64>(startIndex, 0, count)));
}

QString TranscriptAccessible::attributes(int offset, int* startOffset, int* endOffset) const {
  const qint64 count = Count();
  *startOffset = *endOffset = -1;
  if (offset < 0 || offset >= count) return {};
  const TextPosition at = PositionOf(offset);
  const TranscriptLines& lines = Lines();
  const qint64 begin = Start(at.line);
  if (at.offset >= lines.Length(at.line)) {  // the '\n' after the line: no format of its own
    *startOffset = *endOffset = offset;
    ++*endOffset;
    return {};
  }
  qint64 runStart = 0;
  for (quint32 r = lines.FirstRun(at.line); r < lines.EndRun(at.line); ++r) {
    const TranscriptLines::StoredRun& run = lines.RunAt(r);
    if (at.offset >= runStart + run.length) {
      runStart += run.length;
      continue;
    }
    const TranscriptLines::Format& f = lines.FormatAt(run.format);
    *startOffset = ToInt(begin + runStart);
    *endOffset = ToInt(begin + runStart + run.length);
    return QStringLiteral("color:rgb(%1,%2,%3);font-size:%4pt;font-weight:%5;")
        .arg((f.colour >> 16) & 0xFF)
        .arg((f.colour >> 8) & 0xFF)
        .arg(f.colour & 0xFF)
        .arg(f.pointSize)
        .arg(f.bold ? QStringLiteral("bold") : QStringLiteral("normal"));
  }
  return {};
}

void TranscriptAccessible::LinesAppended(qsizetype from) {
  const qint64 end = std::min(Count(), kIntMax);
  if (from < 0 || from >= qsizetype(starts_.size())) return;
  // The new text begins with the '\n' that now ends the line before.
  const qint64 begin = std::max(from == 0 ? 0 : Start(from) - 1, end - kMaxInsertChars);
  if (begin >= end) return;
  QAccessibleTextInsertEvent event(View(), int(begin), Slice(begin, end));
  event.setCursorPosition(cursorPosition());
  QAccessible::updateAccessibility(&event);
}

void InstallTranscriptAccessibility() { QAccessible::installFactory(TranscriptFactory); }

void AnnounceAppendedLines(Transcript* view, qsizetype from) {
  if (TranscriptAccessible* a = AccessibleOf(view)) a->LinesAppended(from);
}

void AnnounceSelection(Transcript* view) {
  if (!QAccessible::isActive()) return;
  TranscriptAccessible* a = AccessibleOf(view);
  if (!a) return;
  int start = a->cursorPosition();
  int end = start;
  if (a->selectionCount() > 0) a->selection(0, &start, &end);
  QAccessibleTextSelectionEvent event(view, start, end);
  event.setCursorPosition(a->cursorPosition());
  QAccessible::updateAccessibility(&event);
}

}  // namespace tertul
