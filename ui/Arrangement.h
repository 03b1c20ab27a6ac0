#pragma once
// Where the child windows of the main frame go: tiled, cascaded, a new one,
// and one that the frame has outgrown. Plain geometry on sizes and
// rectangles, in the coordinates of the frame's viewport; MainWindow applies
// the results to the windows. No window is ever given less than its minimum
// size: when the frame is too small for that, the windows reach beyond it and
// the frame's scroll bars lead to them.
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

namespace tertul {

// Splits height among windows stacked in a column, in order: equal shares,
// except that no window gets less than its minimum height (the others share
// what is left). Every window gets its minimum when they need more than
// height in all.
QList<int> ShareHeights(const QList<int>& minimums, int height);

// Tiles windows of the given minimum sizes in area: one above another, each
// the full width, in their order. When their minimum heights add up to more
// than the area holds, they are spread over columns side by side (filled top
// to bottom, then left to right), as few as will do; when not even as many
// columns as fit side by side at the windows' minimum width hold them, the
// columns reach below the area. scrollBars is the width of a vertical and the
// height of a horizontal scroll bar: the room one takes from area when the
// windows reach beyond it.
QList<QRect> TileRects(const QList<QSize>& minimums, const QRect& area, const QSize& scrollBars);

// Cascades windows in area: each one step right of and below the one before,
// at its preferred size where that fits in area below and right of its
// place, never under its minimum. When the steps reach the end of area the
// cascade starts again at the top, shifted right.
QList<QRect> CascadeRects(const QList<QSize>& preferred, const QList<QSize>& minimums, const QRect& area,
                          const QPoint& step);

// The place of a new window in the visible part of the frame: at its
// preferred size, or the visible size when that is smaller (never under its
// minimum), on the first place of a cascade through visible where no other
// window has its top left corner (taken). A window that does not fit goes
// to the top left corner of visible.
QRect NewWindowRect(const QSize& preferred, const QSize& minimum, const QRect& visible, const QList<QPoint>& taken,
                    const QPoint& step);

// geometry moved (and made smaller, down to minimum, when it must) so that it
// lies inside visible; one larger than visible at its minimum keeps its top
// left corner in sight.
QRect BroughtInside(const QRect& geometry, const QSize& minimum, const QRect& visible);

}  // namespace tertul
