#include "Transcript.h"

#include <QAccessible>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <limits>
#include <vector>

#include "Contrast.h"
#include "TranscriptAccessible.h"
#include "TranscriptLayout.h"
#include "TranscriptSelection.h"

namespace tertul {
namespace {

// The shortest time between two repaints caused by new lines, in ms.
constexpr qint64 kFrameMs = 16;

}  // namespace

struct Transcript::Impl {
  explicit Impl(Transcript* owner) : q(owner) {
    layout.SetFont(owner->font());
    syncTimer.setSingleShot(true);
    // The timers go with this record, and their connections with them.
    QObject::connect(&autoScroll, &QTimer::timeout, owner, [this] { AutoScrollStep(); });
    QObject::connect(&syncTimer, &QTimer::timeout, owner, [this] { Sync(); });
  }

  Transcript* q;
  TranscriptLines lines;
  TranscriptLayout layout{lines};
  TranscriptSelection selection;

  qsizetype shownLines = 0;  // lines in view at the last paint
  qsizetype announced = 0;   // lines a screen reader has been told of (or that arrived while none listened)
  bool dirty = false;        // lines arrived or the geometry changed since the last Sync
  bool inPaint = false;
  QTimer syncTimer;  // the queued Sync
  QElapsedTimer sincePaint;

  bool selecting = false;  // the left button is down inside the view
  QPoint lastMouse;
  QTimer autoScroll;  // scrolls while a drag is held above or below the view

  void Append(const QByteArray& text, const QList<Run>& runs) {
    lines.Append(text, runs);
    MarkDirty();
  }

  // Queues one Sync for the event loop, however many lines arrive before it
  // runs. While lines stream in, the view repaints at most once a frame.
  void MarkDirty() {
    dirty = true;
    if (syncTimer.isActive()) return;
    const qint64 since = sincePaint.isValid() ? sincePaint.elapsed() : kFrameMs;
    syncTimer.start(int(std::clamp<qint64>(kFrameMs - since, 0, kFrameMs)));
  }

  qsizetype First() const { return q->verticalScrollBar()->value(); }

  // Gives the layout cache the viewport's current size.
  void CheckGeometry() { layout.SetViewport(q->viewport()->size()); }

  // Brings the scroll bar up to date with the lines and the geometry: it
  // stays at the end if it was there, and on its line otherwise.
  void Sync(bool repaint = true) {
    if (!dirty) return;
    dirty = false;
    Announce();
    CheckGeometry();
    QScrollBar* bar = q->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    layout.FindBottom();
    const qsizetype bottomFirst = layout.BottomStart();
    const qsizetype maximum = std::min<qsizetype>(bottomFirst, std::numeric_limits<int>::max());
    bar->setRange(0, int(maximum));
    bar->setPageStep(int(std::clamp<qsizetype>(lines.Count() - bottomFirst - 1, 1, std::numeric_limits<int>::max())));
    if (follow) bar->setValue(bar->maximum());
    layout.Evict(First(), shownLines);
    if (repaint) q->viewport()->update();
  }

  // Tells a listening screen reader of the lines that arrived since the last
  // pass, in one notification. Nothing is built while none listens, and
  // lines that arrived then are not told later.
  void Announce() {
    if (announced == lines.Count()) return;
    if (QAccessible::isActive()) AnnounceAppendedLines(q, announced);
    announced = lines.Count();
  }

  // The place under a point of the viewport.
  TextPosition PositionAt(QPointF point) {
    CheckGeometry();
    return layout.PositionAt(First(), point);
  }

  void AutoScrollStep() {
    QScrollBar* bar = q->verticalScrollBar();
    if (lastMouse.y() < 0)
      bar->setValue(bar->value() - 1);
    else if (lastMouse.y() >= q->viewport()->height())
      bar->setValue(bar->value() + 1);
    else
      return autoScroll.stop();
    DragTo(lastMouse);
  }

  void DragTo(QPoint point) {
    lastMouse = point;
    const QPoint inside(point.x(), std::clamp(point.y(), 0, std::max(0, q->viewport()->height() - 1)));
    selection.ExtendTo(PositionAt(inside));
    if (point.y() < 0 || point.y() >= q->viewport()->height()) {
      if (!autoScroll.isActive()) autoScroll.start(50);
    } else {
      autoScroll.stop();
    }
    q->viewport()->update();
  }
};

Transcript::Transcript(QWidget* parent) : QAbstractScrollArea(parent), d(std::make_unique<Impl>(this)) {
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setFocusPolicy(Qt::ClickFocus);
  viewport()->setCursor(Qt::IBeamCursor);
  verticalScrollBar()->setRange(0, 0);
  verticalScrollBar()->setSingleStep(1);
  InstallTranscriptAccessibility();
}

Transcript::~Transcript() = default;

void Transcript::Clear() {
  // A new record drops the lines, the layouts, the selection, a drag in
  // progress and the queued repaint together; the scroll bar then takes the
  // empty range as after the first resize of a new view.
  d = std::make_unique<Impl>(this);
  ++generation_;
  d->dirty = true;
  d->Sync();
}

void Transcript::AppendLine(const QByteArray& text, const QList<Run>& runs) { d->Append(text, runs); }

void Transcript::AppendLine(const QByteArray& text, Rgb colour, int pointSize, bool bold) {
  d->Append(text, {Run{text.size(), colour, pointSize, bold}});
}

qsizetype Transcript::LineCount() const { return d->lines.Count(); }

QByteArray Transcript::LineText(qsizetype line) const { return d->lines.Text(line); }

QList<Transcript::Run> Transcript::LineRuns(qsizetype line) const { return d->lines.Runs(line); }

bool Transcript::HasSelection() const { return !d->selection.IsEmpty(); }

QString Transcript::SelectedText() const { return d->selection.Text(d->lines); }

void Transcript::SelectAll() {
  d->selection.SelectAll(d->lines);
  viewport()->update();
  AnnounceSelection(this);
}

void Transcript::ClearSelection() {
  d->selection.Clear();
  viewport()->update();
  AnnounceSelection(this);
}

void Transcript::Copy() const {
  if (HasSelection()) QGuiApplication::clipboard()->setText(SelectedText());
}

bool Transcript::AtBottom() const { return verticalScrollBar()->value() >= verticalScrollBar()->maximum(); }

qsizetype Transcript::FirstVisibleLine() const { return verticalScrollBar()->value(); }

void Transcript::ScrollToBottom() {
  d->Sync();
  verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void Transcript::ScrollToTop() {
  d->Sync();
  verticalScrollBar()->setValue(0);
}

void Transcript::ScrollPageDown() {
  d->Sync();
  d->CheckGeometry();
  const qsizetype first = d->First();
  const int height = viewport()->height();
  qsizetype next = first + 1;
  for (const TranscriptLayout::Item& item : d->layout.Visible(first)) {
    if (item.y >= 0 && item.y + item.laid->height <= height) next = std::max(next, item.line + 1);
  }
  verticalScrollBar()->setValue(int(std::min<qsizetype>(next, verticalScrollBar()->maximum())));
}

void Transcript::ScrollPageUp() {
  d->Sync();
  d->CheckGeometry();
  const qsizetype first = d->First();
  const int height = viewport()->height();
  qsizetype top = first;
  qreal above = 0;
  while (top > 0) {
    above += d->layout.Head(top - 1).height;
    if (above > height && top < first) break;
    --top;
  }
  verticalScrollBar()->setValue(int(top));
}

void Transcript::Flush() {
  d->syncTimer.stop();
  d->Sync();
  viewport()->repaint();
}

const TranscriptLines& Transcript::Lines() const { return d->lines; }

TextPosition Transcript::SelectionStart() const { return d->selection.Start(); }

TextPosition Transcript::SelectionEnd() const { return d->selection.End(); }

void Transcript::Select(TextPosition anchor, TextPosition cursor) {
  const auto clamp = [this](TextPosition at) {
    if (d->lines.Count() == 0) return TextPosition{};
    at.line = std::clamp<qsizetype>(at.line, 0, d->lines.Count() - 1);
    at.offset = std::clamp<qsizetype>(at.offset, 0, d->lines.Length(at.line));
    return at;
  };
  d->selection.MoveTo(clamp(anchor));
  d->selection.ExtendTo(clamp(cursor));
  viewport()->update();
  AnnounceSelection(this);
}

QRect Transcript::CharacterRect(TextPosition at) {
  d->Sync(false);
  d->CheckGeometry();
  for (const TranscriptLayout::Item& item : d->layout.Visible(d->First())) {
    if (item.line != at.line) continue;
    const qsizetype pos = at.offset - item.laid->start;
    if (pos < 0 || pos > item.laid->length) return {};
    const QTextLine line = item.laid->layout->lineForTextPosition(int(pos));
    if (!line.isValid()) return {};
    const qreal x = line.cursorToX(int(pos));
    const qreal next = pos < item.laid->length ? line.cursorToX(int(pos + 1)) : x;
    const qreal left = std::min(x, next);
    const QRectF box(TranscriptLayout::kMargin + left, item.y + line.y(), std::max<qreal>(1, std::abs(next - x)),
                     line.height());
    return box.toAlignedRect().intersected(viewport()->rect());
  }
  return {};
}

TextPosition Transcript::PositionAt(QPoint point) { return d->PositionAt(point); }

void Transcript::ShowLine(qsizetype line) {
  d->Sync(false);
  QScrollBar* bar = verticalScrollBar();
  const qsizetype first = d->First();
  // In view already when it lies between the top line and the last one shown.
  if (line >= first && line < first + std::max<qsizetype>(d->shownLines - 1, 1)) return;
  bar->setValue(int(std::clamp<qsizetype>(line, 0, bar->maximum())));
}

void Transcript::paintEvent(QPaintEvent* event) {
  d->inPaint = true;
  d->Sync(false);
  d->CheckGeometry();
  const std::vector<TranscriptLayout::Item> items = d->layout.Visible(d->First());

  QTextCharFormat highlight;
  const QColor selectedText = palette().color(QPalette::Active, QPalette::HighlightedText);
  highlight.setBackground(ReadableBackground(palette().color(QPalette::Active, QPalette::Highlight), selectedText));
  highlight.setForeground(selectedText);

  QPainter painter(viewport());
  const QRectF clip(event->rect());
  for (const TranscriptLayout::Item& item : items) {
    QList<QTextLayout::FormatRange> selections;
    const TranscriptSelection::Span span = d->selection.In(d->lines, item.line);
    const qsizetype a = std::clamp<qsizetype>(span.from - item.laid->start, 0, item.laid->length);
    const qsizetype b = std::clamp<qsizetype>(span.to - item.laid->start, 0, item.laid->length);
    if (b > a) selections.append({int(a), int(b - a), highlight});
    item.laid->layout->draw(&painter, QPointF(TranscriptLayout::kMargin, item.y), selections, clip);
  }
  d->shownLines = qsizetype(items.size());
  d->layout.Evict(d->First(), d->shownLines);
  d->sincePaint.start();
  d->inPaint = false;
}

void Transcript::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  d->dirty = true;
  d->Sync();
}

bool Transcript::event(QEvent* event) {
  switch (event->type()) {
    case QEvent::ShortcutOverride: {
      // Copy and select all belong to the transcript while it has the focus.
      auto* key = static_cast<QKeyEvent*>(event);
      if (key->matches(QKeySequence::Copy) || key->matches(QKeySequence::SelectAll)) {
        event->accept();
        return true;
      }
      break;
    }
    case QEvent::FontChange:
      d->layout.SetFont(font());
      d->dirty = true;
      d->Sync();
      break;
    default: break;
  }
  return QAbstractScrollArea::event(event);
}

void Transcript::scrollContentsBy(int, int) {
  if (!d->inPaint) viewport()->update();
}

void Transcript::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mousePressEvent(event);
  const TextPosition at = d->PositionAt(event->position());
  if (event->modifiers() & Qt::ShiftModifier)
    d->selection.ExtendTo(at);
  else
    d->selection.MoveTo(at);
  d->selecting = true;
  d->lastMouse = event->position().toPoint();
  viewport()->update();
}

void Transcript::mouseMoveEvent(QMouseEvent* event) {
  if (!d->selecting || !(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  d->DragTo(event->position().toPoint());
}

void Transcript::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  d->selecting = false;
  d->autoScroll.stop();
  AnnounceSelection(this);
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection()) clipboard->setText(SelectedText(), QClipboard::Selection);
}

void Transcript::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || d->lines.Count() == 0)
    return QAbstractScrollArea::mouseDoubleClickEvent(event);
  d->selection.SelectWord(d->lines, d->PositionAt(event->position()));
  d->selecting = true;
  viewport()->update();
}

void Transcript::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) return Copy();
  if (event->matches(QKeySequence::SelectAll)) return SelectAll();
  if (event->matches(QKeySequence::MoveToStartOfDocument)) return ScrollToTop();
  if (event->matches(QKeySequence::MoveToEndOfDocument)) return ScrollToBottom();
  if (event->matches(QKeySequence::MoveToNextPage)) return ScrollPageDown();
  if (event->matches(QKeySequence::MoveToPreviousPage)) return ScrollPageUp();
  QAbstractScrollArea::keyPressEvent(event);
}

void Transcript::contextMenuEvent(QContextMenuEvent* event) {
  // Qt's own texts of a text control, so that Qt's translation covers them.
  QMenu menu(this);
  QAction* copy = menu.addAction(QCoreApplication::translate("QWidgetTextControl", "&Copy"), this, [this] { Copy(); });
  copy->setShortcut(QKeySequence::Copy);
  copy->setEnabled(HasSelection());
  menu.addSeparator();
  QAction* all =
      menu.addAction(QCoreApplication::translate("QWidgetTextControl", "Select All"), this, [this] { SelectAll(); });
  all->setShortcut(QKeySequence::SelectAll);
  all->setEnabled(LineCount() > 0);
  menu.exec(event->globalPos());
}

void Transcript::wheelEvent(QWheelEvent* event) {
  // Zooming is not offered; the wheel only scrolls.
  if (event->modifiers() & Qt::ControlModifier) return event->ignore();
  QAbstractScrollArea::wheelEvent(event);
}

}  // namespace tertul
