#pragma once
// The layout cache of a transcript: the QTextLayouts of the lines near the
// view and of the last lines, wrapped for one viewport size and font.
//
// Lines are laid out only when asked for, so the cost of a view does not
// grow with the number of lines; the cache is dropped when the width or the
// font changes. It knows nothing of scroll bars or the mouse: the view tells
// it which line is at the top and asks what to draw where.
#include <QColor>
#include <QFont>
#include <QPointF>
#include <QSize>
#include <QTextCharFormat>
#include <QTextLayout>
#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "TranscriptLines.h"
#include "TranscriptLinks.h"

namespace tertul {

class TranscriptLayout {
 public:
  // Horizontal padding between the viewport's edges and the text, in pixels.
  static constexpr int kMargin = 2;

  // A laid-out line, or the laid-out part of a long one: the characters
  // [start, start + length) of the line.
  struct Laid {
    std::unique_ptr<QTextLayout> layout;
    qsizetype start = 0;
    qsizetype length = 0;
    qreal height = 0;
    bool capped = false;  // part of the line was left out
    // The links wholly inside the laid-out part, in offsets of the line;
    // drawn underlined in the link colour.
    std::vector<LinkSpan> links;
  };

  // A line on screen: its index, the top of its layout and the layout.
  struct Item {
    qsizetype line;
    qreal y;
    const Laid* laid;
  };

  explicit TranscriptLayout(const TranscriptLines& lines) : lines_(lines) {}

  // The viewport the lines are laid out for. A new width drops every layout;
  // a new height only those of lines too long to lay out whole.
  void SetViewport(QSize size);
  // The font the formats' sizes and weights apply to; drops every layout.
  void SetFont(const QFont& font);
  // The colour links are drawn in; a new one drops every layout.
  void SetLinkColour(const QColor& colour);

  // A line laid out from its start, and for a line too long to lay out whole,
  // its end. A head stays valid until Evict or a new viewport or font drops
  // it; the tail until the tail of another line is asked for.
  const Laid& Head(qsizetype line);
  const Laid& Tail(qsizetype line);

  // Finds where the view stands when scrolled to the end, walking back from
  // the last line until the viewport is full. BottomStart() is then the first
  // line in view there, and BottomOverflows() says that the lines from it on
  // are taller than the viewport, so the view is drawn upwards from the last
  // line's bottom.
  void FindBottom();
  qsizetype BottomStart() const { return bottomFirst_; }
  bool BottomOverflows() const { return bottomOverflows_; }

  // The lines in view, top to bottom, with first the line at the top.
  std::vector<Item> Visible(qsizetype first);
  // The place under a point of the viewport; points above or below the lines
  // in view go to the nearest of them.
  TextPosition PositionAt(qsizetype first, QPointF point);

  // The link drawn under a point of the viewport, if any: its line and bytes.
  struct LinkHit {
    qsizetype line;
    LinkSpan link;
  };
  std::optional<LinkHit> LinkAt(qsizetype first, QPointF point);

  // Keeps the layouts of the lines around the view (first, and shown lines
  // in view) and of the last lines; drops the rest once there are many.
  void Evict(qsizetype first, qsizetype shown);

 private:
  int WrapWidth() const { return std::max(1, size_.width() - 2 * kMargin); }
  int ViewHeight() const { return std::max(1, size_.height()); }
  void DropLayouts();
  const QTextCharFormat& CharFormat(quint32 index, quint32 base);
  const QFont& FontOf(quint32 index);
  qsizetype FirstCap(const QFont& font) const;
  Laid Lay(qsizetype line, bool fromEnd);

  const TranscriptLines& lines_;
  QSize size_{-1, -1};
  QFont font_;
  // The character drawn for each byte in font_.
  const std::array<char16_t, 256>* shown_ = nullptr;
  QTextCharFormat linkFormat_;
  // Per format, built when first drawn: the whole format, and its colour
  // alone for a run in the font of its line's first run.
  struct CharFormats {
    QTextCharFormat full;
    QTextCharFormat colour;
  };
  std::vector<CharFormats> charFormats_;
  std::vector<QFont> fonts_;                  // per format, built when first drawn

  std::unordered_map<qsizetype, Laid> heads_;  // laid out from the line's start
  qsizetype tailLine_ = -1;                    // the line whose end is laid out in tail_
  Laid tail_;

  qsizetype bottomFirst_ = 0;
  bool bottomOverflows_ = false;
};

}  // namespace tertul
