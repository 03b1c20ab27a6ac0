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
#include <QPen>
#include <QScrollBar>
#include <QTextLayout>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <limits>
#include <optional>
#include <utility>
#include <vector>

#include "Contrast.h"
#include "LineTimes.h"
#include "TranscriptAccessible.h"
#include "TranscriptFind.h"
#include "TranscriptLayout.h"
#include "TranscriptLinks.h"
#include "TranscriptSelection.h"

namespace tertul {
namespace {

// The shortest time between two repaints caused by new lines, in ms.
constexpr qint64 kFrameMs = 16;

// The viewport row of the marker line with `marker` lines above it, among
// the lines in view; -1 when it is out of view. After a last line that ends
// at the viewport's bottom edge it is drawn on the bottom row.
int MarkerRow(const std::vector<TranscriptLayout::Item>& items, qsizetype marker, int height) {
  if (marker < 0) return -1;
  for (const TranscriptLayout::Item& item : items) {
    qreal y = -1;
    if (item.line == marker) y = item.y;
    if (item.line + 1 == marker) y = item.y + item.laid->height;
    if (y < 0) continue;
    return y >= 0 && y <= height ? std::min(int(y), height - 1) : -1;
  }
  return -1;
}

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
  std::optional<TranscriptLayout::LinkHit> pressedLink;  // the link the left button went down on
  bool overLink = false;                                 // the pointer shows the pointing hand
  qsizetype marker = -1;                                 // lines above the marker line, -1 without one
  QPoint lastMouse;
  QTimer autoScroll;  // scrolls while a drag is held above or below the view

  std::shared_ptr<const FindPattern> findPattern;  // what the find bar looks for, if open
  std::optional<TextPosition> findCurrent;         // the match it went to

  void Append(std::span<const QByteArrayView> pieces, std::span<const Run> runs) {
    lines.AppendPieces(pieces, runs);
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

  std::optional<TranscriptLayout::LinkHit> LinkAt(QPointF point) {
    CheckGeometry();
    return layout.LinkAt(First(), point);
  }

  // The address of the link on a line.
  QString AddressOf(const TranscriptLayout::LinkHit& hit) const { return LinkAddress(lines.Bytes(hit.line), hit.link); }

  // The link the selection lies in or covers, for the context menu opened
  // from the keyboard.
  std::optional<TranscriptLayout::LinkHit> LinkAtSelection() const {
    const TextPosition start = selection.Start();
    const TextPosition end = selection.End();
    if (start == end || start.line != end.line || start.line >= lines.Count()) return std::nullopt;
    const QByteArrayView bytes = lines.Bytes(start.line);
    const qsizetype from = std::max<qsizetype>(0, start.offset - kMaxLinkBytes);
    for (const LinkSpan& link : FindLinksIn(bytes, from, end.offset + kMaxLinkBytes - from)) {
      if (link.start < end.offset && link.End() > start.offset) return TranscriptLayout::LinkHit{start.line, link};
    }
    return std::nullopt;
  }

  void ShowPointer(bool onLink) {
    if (onLink == overLink) return;
    overLink = onLink;
    q->viewport()->setCursor(onLink ? Qt::PointingHandCursor : Qt::IBeamCursor);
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
  viewport()->setMouseTracking(true);  // for the pointing hand over links
  d->layout.SetLinkColour(palette().color(QPalette::Active, QPalette::Link));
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
  d->layout.SetLinkColour(palette().color(QPalette::Active, QPalette::Link));
  if (viewport()->cursor().shape() != Qt::IBeamCursor) viewport()->setCursor(Qt::IBeamCursor);
  ++generation_;
  d->dirty = true;
  d->Sync();
}

void Transcript::AppendLine(const QByteArray& text, const QList<Run>& runs) {
  const QByteArrayView whole(text);
  AppendPieces(std::span<const QByteArrayView>(&whole, 1), std::span<const Run>(runs.constData(), size_t(runs.size())));
}

void Transcript::AppendPieces(std::span<const QByteArrayView> pieces, std::span<const Run> runs) {
  if (times && times->enabled) {
    QByteArray timed;
    for (const QByteArrayView piece : pieces) timed.append(piece);
    QList<Run> timedRuns(runs.begin(), runs.end());
    times->Prefix(timed, timedRuns);
    const QByteArrayView whole(timed);
    return d->Append(std::span<const QByteArrayView>(&whole, 1),
                     std::span<const Run>(timedRuns.constData(), size_t(timedRuns.size())));
  }
  d->Append(pieces, runs);
}

void Transcript::AppendLine(const QByteArray& text, Rgb colour, int pointSize, bool bold) {
  const QByteArrayView whole(text);
  const Run run{text.size(), colour, pointSize, bold};
  AppendPieces(std::span<const QByteArrayView>(&whole, 1), std::span<const Run>(&run, 1));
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

void Transcript::SetMarker() {
  d->marker = d->lines.Count() > 0 ? d->lines.Count() : -1;
  viewport()->update();
}

qsizetype Transcript::MarkerLine() const { return d->marker; }

int Transcript::MarkerY() {
  if (d->marker < 0) return -1;
  d->Sync(false);
  d->CheckGeometry();
  return MarkerRow(d->layout.Visible(d->First()), d->marker, viewport()->height());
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

void Transcript::SetFindHighlight(std::shared_ptr<const FindPattern> pattern, std::optional<TextPosition> current) {
  d->findPattern = std::move(pattern);
  d->findCurrent = current;
  viewport()->update();
}

std::optional<TextPosition> Transcript::FindCurrent() const { return d->findCurrent; }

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
    if (d->findPattern)
      selections =
          FindHighlights(d->lines, item.line, item.laid->start, item.laid->length, *d->findPattern, d->findCurrent);
    const TranscriptSelection::Span span = d->selection.In(d->lines, item.line);
    const qsizetype a = std::clamp<qsizetype>(span.from - item.laid->start, 0, item.laid->length);
    const qsizetype b = std::clamp<qsizetype>(span.to - item.laid->start, 0, item.laid->length);
    if (b > a) selections.append({int(a), int(b - a), highlight});
    item.laid->layout->draw(&painter, QPointF(TranscriptLayout::kMargin, item.y), selections, clip);
  }
  if (const int markerY = MarkerRow(items, d->marker, viewport()->height()); markerY >= 0) {
    painter.setPen(QPen(palette().color(QPalette::Active, QPalette::Highlight), 1));
    painter.drawLine(0, markerY, viewport()->width(), markerY);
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
    case QEvent::PaletteChange:
      d->layout.SetLinkColour(palette().color(QPalette::Active, QPalette::Link));
      viewport()->update();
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
  d->pressedLink = event->modifiers() == Qt::NoModifier ? d->LinkAt(event->position()) : std::nullopt;
  if (event->modifiers() & Qt::ShiftModifier)
    d->selection.ExtendTo(at);
  else
    d->selection.MoveTo(at);
  d->selecting = true;
  d->lastMouse = event->position().toPoint();
  viewport()->update();
}

void Transcript::mouseMoveEvent(QMouseEvent* event) {
  if (event->buttons() == Qt::NoButton) d->ShowPointer(d->LinkAt(event->position()).has_value());
  if (!d->selecting || !(event->buttons() & Qt::LeftButton)) return QAbstractScrollArea::mouseMoveEvent(event);
  d->DragTo(event->position().toPoint());
}

void Transcript::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return QAbstractScrollArea::mouseReleaseEvent(event);
  d->selecting = false;
  d->autoScroll.stop();
  // A click without a drag on a link opens it.
  const std::optional<TranscriptLayout::LinkHit> pressed = std::exchange(d->pressedLink, std::nullopt);
  if (pressed && !HasSelection()) {
    const std::optional<TranscriptLayout::LinkHit> released = d->LinkAt(event->position());
    if (released && released->line == pressed->line && released->link == pressed->link)
      emit LinkActivated(d->AddressOf(*pressed));
  }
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
  QMenu menu(this);
  // Over a link (from the keyboard: the link the selection is in), its
  // address can be copied.
  const std::optional<TranscriptLayout::LinkHit> link =
      event->reason() == QContextMenuEvent::Mouse ? d->LinkAt(event->pos()) : d->LinkAtSelection();
  if (link) {
    const QString address = d->AddressOf(*link);
    menu.addAction(QStringLiteral("Copiar la dirección del enlace"), this,
                   [address] { QGuiApplication::clipboard()->setText(address); });
    menu.addSeparator();
  }
  // Qt's own texts of a text control, so that Qt's translation covers them.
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
