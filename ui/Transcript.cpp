#include "Transcript.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFontMetrics>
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
#include <array>
#include <limits>
#include <unordered_map>
#include <vector>

#include "TranscriptSelection.h"

namespace tertul {
namespace {

// Horizontal padding between the viewport's edges and the text, in pixels.
constexpr int kMargin = 2;
// Lines up to this many bytes are always laid out whole.
constexpr qsizetype kMinLayoutChars = 256;
// Point sizes outside this range are drawn at its nearest end.
constexpr int kMinPointSize = 1;
constexpr int kMaxPointSize = 200;
// The shortest time between two repaints caused by new lines, in ms.
constexpr qint64 kFrameMs = 16;

// The character drawn for each byte. Windows-1252 maps every byte to one
// character; the control characters are drawn as their pictures (U+2400
// block) so that no byte can break a line or vanish, and the five undefined
// bytes as the replacement character. A tab stays a tab.
const std::array<char16_t, 256>& DisplayTable() {
  static const std::array<char16_t, 256> table = [] {
    std::array<char16_t, 256> t{};
    const QString& shown = ByteCharacters();
    for (int b = 0; b < 256; ++b) {
      char16_t c = shown[b].unicode();
      if (c < 0x20 && c != u'\t')
        c = char16_t(0x2400 + c);
      else if (c == 0x7F)
        c = 0x2421;
      else if (c >= 0x80 && c < 0xA0)
        c = 0xFFFD;
      t[b] = c;
    }
    return t;
  }();
  return table;
}

}  // namespace

struct Transcript::Impl {
  explicit Impl(Transcript* owner) : q(owner) {}

  // A laid-out line, or the laid-out part of a long one: the characters
  // [start, start + length) of the line.
  struct Laid {
    std::unique_ptr<QTextLayout> layout;
    qsizetype start = 0;
    qsizetype length = 0;
    qreal height = 0;
    bool capped = false;  // part of the line was left out
  };

  // A line on screen: its index, the top of its layout and the layout.
  struct Item {
    qsizetype line;
    qreal y;
    const Laid* laid;
  };

  Transcript* q;

  TranscriptLines lines;
  std::vector<QTextCharFormat> charFormats;  // per format, built when first drawn
  std::vector<QFont> fonts;                  // per format; dropped when the widget's font changes

  // Layouts of the lines near the view and of the last lines, valid for the
  // viewport size they were made for.
  std::unordered_map<qsizetype, Laid> heads;  // laid out from the line's start
  qsizetype tailLine = -1;                    // the line whose end is laid out in tail
  Laid tail;
  QSize layoutSize{-1, -1};

  // Where the view stands when scrolled to the end: bottomFirst is the first
  // line in view and the scroll bar's maximum; bottomOverflows says that the
  // lines from bottomFirst on are taller than the viewport, so the view is
  // then drawn upwards from the last line's bottom.
  qsizetype bottomFirst = 0;
  bool bottomOverflows = false;
  qsizetype shownLines = 0;  // lines in view at the last paint
  bool dirty = false;        // lines arrived or the geometry changed since the last Sync
  bool inPaint = false;
  QTimer syncTimer;  // the queued Sync
  QElapsedTimer sincePaint;

  TranscriptSelection selection;
  bool selecting = false;  // the left button is down inside the view
  QPoint lastMouse;
  QTimer autoScroll;  // scrolls while a drag is held above or below the view

  qsizetype Count() const { return lines.Count(); }
  qsizetype Length(qsizetype line) const { return lines.Length(line); }
  const char* Bytes(qsizetype line) const { return lines.Bytes(line).data(); }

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

  // --- Layout -------------------------------------------------------------

  int WrapWidth() const { return std::max(1, layoutSize.width() - 2 * kMargin); }
  int ViewHeight() const { return std::max(1, layoutSize.height()); }

  // Drops the layouts when the viewport's size is no longer the one they
  // were made for.
  void CheckGeometry() {
    const QSize size = q->viewport()->size();
    if (size == layoutSize) return;
    layoutSize = size;
    DropLayouts();
  }

  void DropLayouts() {
    heads.clear();
    tailLine = -1;
    tail = Laid{};
  }

  const QTextCharFormat& CharFormat(quint32 index) {
    while (charFormats.size() <= index) {
      const TranscriptLines::Format& f = lines.FormatAt(quint32(charFormats.size()));
      QTextCharFormat format;
      format.setForeground(QColor::fromRgb(QRgb(f.colour & 0xFFFFFF)));
      format.setFontPointSize(std::clamp(f.pointSize, kMinPointSize, kMaxPointSize));
      format.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
      charFormats.push_back(format);
    }
    return charFormats[index];
  }

  const QFont& FontOf(quint32 index) {
    while (fonts.size() <= index) {
      const TranscriptLines::Format& f = lines.FormatAt(quint32(fonts.size()));
      QFont font = q->font();
      font.setPointSize(std::clamp(f.pointSize, kMinPointSize, kMaxPointSize));
      font.setBold(f.bold);
      fonts.push_back(font);
    }
    return fonts[index];
  }

  // How many characters to lay out at first for a long line: enough to fill
  // the viewport if the characters are at least half the font's average
  // width. Lay() doubles it while the viewport is not filled.
  qsizetype FirstCap(const QFont& font) const {
    const QFontMetrics metrics(font);
    const qsizetype columns = WrapWidth() / std::max(1, metrics.averageCharWidth() / 2) + 1;
    const qsizetype rows = ViewHeight() / std::max(1, metrics.lineSpacing()) + 1;
    return std::max(kMinLayoutChars, columns * rows);
  }

  // Lays out a line wrapped at the viewport's width. A line too long to show
  // whole is laid out only as far as it can fill the viewport: from its
  // start, or with fromEnd, up to its end. With whole-line scrolling no more
  // of it can ever be in view, so painting costs the same for a line of a
  // hundred characters and for one of a million.
  Laid Lay(qsizetype line, bool fromEnd) {
    const qsizetype size = Length(line);
    const quint32 firstRun = lines.FirstRun(line);
    const quint32 endRun = lines.EndRun(line);
    const QFont& base = FontOf(lines.RunAt(firstRun).format);
    const auto& table = DisplayTable();
    const auto* bytes = reinterpret_cast<const unsigned char*>(Bytes(line));

    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    option.setTextDirection(Qt::LeftToRight);

    qsizetype length = size <= kMinLayoutChars ? size : std::min(size, FirstCap(base));
    for (;;) {
      Laid laid;
      laid.start = fromEnd ? size - length : 0;
      laid.length = length;
      laid.capped = length < size;

      QString shown(length, Qt::Uninitialized);
      QChar* out = shown.data();
      for (qsizetype i = 0; i < length; ++i) out[i] = QChar(table[bytes[laid.start + i]]);

      QList<QTextLayout::FormatRange> ranges;
      qsizetype at = 0;
      for (quint32 r = firstRun; r < endRun; ++r) {
        const TranscriptLines::StoredRun& run = lines.RunAt(r);
        const qsizetype from = std::max(at, laid.start) - laid.start;
        at += run.length;
        const qsizetype to = std::min(at, laid.start + length) - laid.start;
        if (to > from) ranges.append({int(from), int(to - from), CharFormat(run.format)});
        if (at >= laid.start + length) break;
      }

      laid.layout = std::make_unique<QTextLayout>(shown, base);
      laid.layout->setTextOption(option);
      laid.layout->setFormats(ranges);
      laid.layout->setCacheEnabled(true);
      laid.layout->beginLayout();
      qreal y = 0;
      for (QTextLine row = laid.layout->createLine(); row.isValid(); row = laid.layout->createLine()) {
        row.setLeadingIncluded(true);
        row.setLineWidth(WrapWidth());
        row.setPosition(QPointF(0, y));
        y += row.height();
      }
      laid.layout->endLayout();
      laid.height = y;
      if (!laid.capped || y >= ViewHeight()) return laid;
      length = std::min(size, length * 2);
    }
  }

  const Laid& Head(qsizetype line) {
    auto it = heads.find(line);
    if (it == heads.end()) it = heads.emplace(line, Lay(line, false)).first;
    return it->second;
  }

  const Laid& Tail(qsizetype line) {
    if (tailLine != line) {
      tail = Lay(line, true);
      tailLine = line;
    }
    return tail;
  }

  // Finds where the view stands when scrolled to the end, walking back from
  // the last line until the viewport is full.
  void FindBottom() {
    const qreal height = ViewHeight();
    qreal sum = 0;
    qsizetype line = Count();
    bottomOverflows = false;
    while (line > 0) {
      --line;
      sum += Head(line).height;
      if (sum >= height) {
        bottomOverflows = sum > height;
        break;
      }
    }
    bottomFirst = line;
  }

  // Brings the scroll bar up to date with the lines and the geometry: it
  // stays at the end if it was there, and on its line otherwise.
  void Sync(bool repaint = true) {
    if (!dirty) return;
    dirty = false;
    CheckGeometry();
    QScrollBar* bar = q->verticalScrollBar();
    const bool follow = bar->value() >= bar->maximum();
    FindBottom();
    const qsizetype maximum = std::min<qsizetype>(bottomFirst, std::numeric_limits<int>::max());
    bar->setRange(0, int(maximum));
    bar->setPageStep(int(std::clamp<qsizetype>(Count() - bottomFirst - 1, 1, std::numeric_limits<int>::max())));
    if (follow) bar->setValue(bar->maximum());
    Evict();
    if (repaint) q->viewport()->update();
  }

  bool ShowsBottom() const { return q->verticalScrollBar()->value() >= bottomFirst && bottomOverflows; }

  // The lines in view, top to bottom.
  std::vector<Item> Visible() {
    std::vector<Item> items;
    const qsizetype count = Count();
    if (count == 0) return items;
    const qreal height = ViewHeight();
    if (ShowsBottom()) {
      // At the end the last line sits on the viewport's bottom edge.
      qreal y = height;
      for (qsizetype line = count - 1; line >= bottomFirst; --line) {
        const Laid* laid = &Head(line);
        if (line == bottomFirst && laid->capped) laid = &Tail(line);
        y -= laid->height;
        items.push_back({line, y, laid});
      }
      std::reverse(items.begin(), items.end());
    } else {
      qreal y = 0;
      for (qsizetype line = std::clamp<qsizetype>(q->verticalScrollBar()->value(), 0, count - 1);
           line < count && y < height; ++line) {
        const Laid* laid = &Head(line);
        items.push_back({line, y, laid});
        y += laid->height;
      }
    }
    return items;
  }

  // Keeps the layouts of the lines around the view and of the last lines,
  // which every Sync needs; drops the rest once there are many, so that the
  // cache stays small however far the user scrolls or however long lines
  // arrive while nothing is painted.
  void Evict() {
    const qsizetype page = std::max({qsizetype(16), Count() - bottomFirst, shownLines});
    if (qsizetype(heads.size()) <= 4 * page) return;
    const qsizetype first = q->verticalScrollBar()->value();
    for (auto it = heads.begin(); it != heads.end();) {
      const qsizetype line = it->first;
      const bool keep = (line >= first - page && line <= first + 2 * page) || line >= bottomFirst;
      it = keep ? std::next(it) : heads.erase(it);
    }
  }

  // --- Selection ----------------------------------------------------------

  // The place under a point of the viewport; points above or below the lines
  // in view go to the nearest of them.
  TextPosition PositionAt(QPointF point) {
    CheckGeometry();
    const std::vector<Item> items = Visible();
    if (items.empty()) return {};
    const Item* item = &items.back();
    for (const Item& each : items) {
      if (point.y() < each.y + each.laid->height) {
        item = &each;
        break;
      }
    }
    const QTextLayout& layout = *item->laid->layout;
    if (point.y() >= item->y + item->laid->height && !item->laid->capped) return {item->line, Length(item->line)};
    const qreal y = point.y() - item->y;
    for (int r = 0; r < layout.lineCount(); ++r) {
      const QTextLine row = layout.lineAt(r);
      if (y < row.y() + row.height() || r + 1 == layout.lineCount()) {
        const int at = row.xToCursor(point.x() - kMargin, QTextLine::CursorBetweenCharacters);
        return {item->line, item->laid->start + std::clamp<qsizetype>(at, 0, item->laid->length)};
      }
    }
    return {item->line, item->laid->start};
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
  connect(&d->autoScroll, &QTimer::timeout, this, [this] { d->AutoScrollStep(); });
  d->syncTimer.setSingleShot(true);
  connect(&d->syncTimer, &QTimer::timeout, this, [this] { d->Sync(); });
}

Transcript::~Transcript() = default;

void Transcript::AppendLine(const QByteArray& text, const QList<Run>& runs) { d->Append(text, runs); }

void Transcript::AppendLine(const QByteArray& text, Rgb colour, int pointSize, bool bold) {
  d->Append(text, {Run{text.size(), colour, pointSize, bold}});
}

qsizetype Transcript::LineCount() const { return d->Count(); }

QByteArray Transcript::LineText(qsizetype line) const { return d->lines.Text(line); }

QList<Transcript::Run> Transcript::LineRuns(qsizetype line) const { return d->lines.Runs(line); }

bool Transcript::HasSelection() const { return !d->selection.IsEmpty(); }

QString Transcript::SelectedText() const { return d->selection.Text(d->lines); }

void Transcript::SelectAll() {
  d->selection.SelectAll(d->lines);
  viewport()->update();
}

void Transcript::ClearSelection() {
  d->selection.Clear();
  viewport()->update();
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

void Transcript::Flush() {
  d->syncTimer.stop();
  d->Sync();
  viewport()->repaint();
}

void Transcript::paintEvent(QPaintEvent* event) {
  d->inPaint = true;
  d->Sync(false);
  d->CheckGeometry();
  const std::vector<Impl::Item> items = d->Visible();

  QTextCharFormat highlight;
  highlight.setBackground(palette().brush(QPalette::Active, QPalette::Highlight));
  highlight.setForeground(palette().brush(QPalette::Active, QPalette::HighlightedText));

  QPainter painter(viewport());
  const QRectF clip(event->rect());
  for (const Impl::Item& item : items) {
    QList<QTextLayout::FormatRange> selections;
    const TranscriptSelection::Span span = d->selection.In(d->lines, item.line);
    const qsizetype a = std::clamp<qsizetype>(span.from - item.laid->start, 0, item.laid->length);
    const qsizetype b = std::clamp<qsizetype>(span.to - item.laid->start, 0, item.laid->length);
    if (b > a) selections.append({int(a), int(b - a), highlight});
    item.laid->layout->draw(&painter, QPointF(kMargin, item.y), selections, clip);
  }
  d->shownLines = qsizetype(items.size());
  d->Evict();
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
      d->fonts.clear();
      d->DropLayouts();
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
  QClipboard* clipboard = QGuiApplication::clipboard();
  if (HasSelection() && clipboard->supportsSelection()) clipboard->setText(SelectedText(), QClipboard::Selection);
}

void Transcript::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton || d->Count() == 0) return QAbstractScrollArea::mouseDoubleClickEvent(event);
  d->selection.SelectWord(d->lines, d->PositionAt(event->position()));
  d->selecting = true;
  viewport()->update();
}

void Transcript::keyPressEvent(QKeyEvent* event) {
  if (event->matches(QKeySequence::Copy)) return Copy();
  if (event->matches(QKeySequence::SelectAll)) return SelectAll();
  if (event->matches(QKeySequence::MoveToStartOfDocument)) return verticalScrollBar()->setValue(0);
  if (event->matches(QKeySequence::MoveToEndOfDocument)) return ScrollToBottom();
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
