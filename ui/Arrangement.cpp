#include "Arrangement.h"

#include <QSet>
#include <algorithm>

namespace tertul {

QList<int> ShareHeights(const QList<int>& minimums, int height) {
  const qsizetype n = minimums.size();
  QList<int> heights = minimums;
  QList<bool> fixed(n, false);
  qint64 remaining = height;
  qsizetype open = n;
  // A window whose minimum is above the equal share keeps its minimum; the
  // share of the others shrinks with every such window, so repeat until none
  // is left above it.
  bool changed = true;
  while (changed && open > 0) {
    changed = false;
    const qint64 share = remaining / open;
    for (qsizetype i = 0; i < n; ++i) {
      if (fixed[i] || minimums[i] <= share) continue;
      fixed[i] = true;
      remaining -= minimums[i];
      --open;
      changed = true;
    }
  }
  // The rest share what is left, the first ones taking the rounding down.
  for (qsizetype i = 0; i < n && open > 0; ++i) {
    if (fixed[i]) continue;
    const qint64 h = remaining / open;
    heights[i] = static_cast<int>(std::max<qint64>(h, minimums[i]));
    remaining -= h;
    --open;
  }
  return heights;
}

namespace {

// The columns that windows of these heights fill in order when a column
// holds at most limit (a window taller than limit has a column of its own):
// the index of each column's first window.
QList<qsizetype> Columns(const QList<int>& heights, qint64 limit) {
  QList<qsizetype> starts;
  qint64 used = 0;
  for (qsizetype i = 0; i < heights.size(); ++i) {
    if (starts.isEmpty() || used + heights[i] > limit) {
      starts.append(i);
      used = 0;
    }
    used += heights[i];
  }
  return starts;
}

// Tiles in a room of a fixed size; the rectangles may reach beyond it.
QList<QRect> TileIn(const QList<QSize>& minimums, const QPoint& origin, const QSize& room) {
  const qsizetype n = minimums.size();
  QList<int> heights;
  qint64 total = 0;
  int tallest = 0;
  int widest = 1;
  for (const QSize& m : minimums) {
    const int h = std::max(m.height(), 0);
    heights.append(h);
    total += h;
    tallest = std::max(tallest, h);
    widest = std::max(widest, m.width());
  }
  const int height = std::max(room.height(), 0);
  const int width = std::max(room.width(), 0);
  // As few columns as hold the windows at their minimum heights, if that
  // many fit side by side; else as many as fit, reaching below the room.
  const qsizetype fit = std::clamp<qsizetype>(width / widest, 1, n);
  const qsizetype wanted = Columns(heights, height).size();
  const qsizetype columns = std::min(wanted, fit);
  // The lowest column height that still needs no more columns than that:
  // it spreads the windows evenly over them.
  qint64 low = tallest;
  qint64 high = std::max<qint64>(total, tallest);
  while (low < high) {
    const qint64 mid = low + (high - low) / 2;
    if (Columns(heights, mid).size() <= columns) {
      high = mid;
    } else {
      low = mid + 1;
    }
  }
  const QList<qsizetype> starts = Columns(heights, low);
  const int columnHeight = static_cast<int>(std::max<qint64>(height, low));

  QList<QRect> rects;
  rects.reserve(n);
  int x = origin.x();
  for (qsizetype c = 0; c < starts.size(); ++c) {
    const qsizetype first = starts[c];
    const qsizetype end = c + 1 < starts.size() ? starts[c + 1] : n;
    int columnMinimum = 0;
    for (qsizetype i = first; i < end; ++i) columnMinimum = std::max(columnMinimum, minimums[i].width());
    const int left = origin.x() + width - x;
    const int w = std::max(left / static_cast<int>(starts.size() - c), columnMinimum);
    const QList<int> shares = ShareHeights(heights.mid(first, end - first), columnHeight);
    int y = origin.y();
    for (const int h : shares) {
      rects.append(QRect(x, y, w, h));
      y += h;
    }
    x += w;
  }
  return rects;
}

QRect Bounds(const QList<QRect>& rects) {
  QRect r;
  for (const QRect& each : rects) r = r.united(each);
  return r;
}

}  // namespace

QList<QRect> TileRects(const QList<QSize>& minimums, const QRect& area, const QSize& scrollBars) {
  if (minimums.isEmpty()) return {};
  // A scroll bar, once the windows need it, takes its room for good: taking
  // it back could make them fit, and then the bar would come and go.
  bool vertical = false;
  bool horizontal = false;
  QList<QRect> rects;
  for (;;) {
    const QSize room(area.width() - (vertical ? scrollBars.width() : 0),
                     area.height() - (horizontal ? scrollBars.height() : 0));
    rects = TileIn(minimums, area.topLeft(), room);
    const QRect bounds = Bounds(rects);
    const bool needVertical = bounds.height() > std::max(room.height(), 0);
    const bool needHorizontal = bounds.width() > std::max(room.width(), 0);
    if ((!needVertical || vertical) && (!needHorizontal || horizontal)) return rects;
    vertical = vertical || needVertical;
    horizontal = horizontal || needHorizontal;
  }
}

QList<QRect> CascadeRects(const QList<QSize>& preferred, const QList<QSize>& minimums, const QRect& area,
                          const QPoint& step) {
  const qsizetype n = std::min(preferred.size(), minimums.size());
  if (n == 0) return {};
  const int dx = std::max(step.x(), 1);
  const int dy = std::max(step.y(), 1);
  QSize largest(0, 0);
  for (qsizetype i = 0; i < n; ++i) largest = largest.expandedTo(minimums[i]);
  // How many places one run of the cascade has before a window at its
  // minimum would leave the area.
  const qsizetype run = std::max<qsizetype>(
      1, 1 + std::min((area.width() - largest.width()) / dx, (area.height() - largest.height()) / dy));
  QList<QRect> rects;
  rects.reserve(n);
  for (qsizetype i = 0; i < n; ++i) {
    const int k = static_cast<int>(i % run);
    const int again = static_cast<int>(i / run);
    const QPoint at(area.left() + (k + again) * dx, area.top() + k * dy);
    const QSize room(area.right() + 1 - at.x(), area.bottom() + 1 - at.y());
    rects.append(QRect(at, preferred[i].boundedTo(room).expandedTo(minimums[i])));
  }
  return rects;
}

QRect NewWindowRect(const QSize& preferred, const QSize& minimum, const QRect& visible, const QList<QPoint>& taken,
                    const QPoint& step) {
  const QSize size = preferred.boundedTo(visible.size()).expandedTo(minimum);
  if (size.width() > visible.width() || size.height() > visible.height()) return QRect(visible.topLeft(), size);
  const int dx = std::max(step.x(), 1);
  const int dy = std::max(step.y(), 1);
  // The places of the cascade are the points of a grid of steps; a window
  // takes the one nearest its corner.
  const auto nearest = [](qint64 offset, int stride) {
    const qint64 shifted = offset + stride / 2;
    return shifted >= 0 ? shifted / stride : -((-shifted + stride - 1) / stride);
  };
  const auto cell = [](qint64 a, qint64 b) { return (a << 32) ^ (b & 0xffffffff); };
  QSet<qint64> used;
  for (const QPoint& p : taken)
    used.insert(cell(nearest(qint64(p.x()) - visible.left(), dx), nearest(qint64(p.y()) - visible.top(), dy)));
  const int columns = (visible.width() - size.width()) / dx;
  const int rows = (visible.height() - size.height()) / dy;
  // Down the cascade from the top left corner; when it is full, the same a
  // step further right each time.
  for (int shift = 0; shift <= columns; ++shift) {
    for (int k = 0; k <= rows && k + shift <= columns; ++k) {
      if (!used.contains(cell(k + shift, k))) return QRect(visible.topLeft() + QPoint((k + shift) * dx, k * dy), size);
    }
  }
  return QRect(visible.topLeft(), size);
}

QRect BroughtInside(const QRect& geometry, const QSize& minimum, const QRect& visible) {
  const QSize size = geometry.size().boundedTo(visible.size()).expandedTo(minimum);
  int x = std::min(geometry.left(), visible.right() + 1 - size.width());
  int y = std::min(geometry.top(), visible.bottom() + 1 - size.height());
  x = std::max(x, visible.left());
  y = std::max(y, visible.top());
  return QRect(QPoint(x, y), size);
}

}  // namespace tertul
