#include "TranscriptLayout.h"

#include <QFontMetrics>
#include <QTextOption>
#include <algorithm>
#include <array>
#include <map>
#include <utility>

namespace tertul {
namespace {

// Lines up to this many bytes are always laid out whole.
constexpr qsizetype kMinLayoutChars = 256;
// Point sizes outside this range are drawn at its nearest end.
constexpr int kMinPointSize = 1;
constexpr int kMaxPointSize = 200;

using DisplayChars = std::array<char16_t, 256>;

// The characters drawn for the bytes in a font. Windows-1252 maps every byte
// to one character; the control characters are drawn as their pictures
// (U+2400 block) so that no byte can break a line or vanish, and the five
// undefined bytes as the replacement character. A tab stays a tab. Where
// neither the font nor any of its fallbacks has a control's picture, it is
// drawn as the replacement character too: text layout would otherwise look
// through every fallback font again for each such character it shapes, only
// to draw the missing-glyph box. What a font can draw is asked once per
// family, for the life of the program.
const DisplayChars& DisplayTable(const QFont& font) {
  static std::map<std::pair<QString, int>, DisplayChars> tables;
  const std::pair<QString, int> key(font.family(), int(font.styleStrategy()));
  if (const auto it = tables.find(key); it != tables.end()) return it->second;
  const QFontMetrics metrics(font);
  DisplayChars t{};
  const QString& shown = ByteCharacters();
  for (int b = 0; b < 256; ++b) {
    char16_t c = shown[b].unicode();
    if (c < 0x20 && c != u'\t')
      c = char16_t(0x2400 + c);
    else if (c == 0x7F)
      c = 0x2421;
    else if (c >= 0x80 && c < 0xA0)
      c = 0xFFFD;
    if (c >= 0x2400 && c <= 0x2421 && !metrics.inFontUcs4(c)) c = 0xFFFD;
    t[b] = c;
  }
  return tables.emplace(key, t).first->second;
}

}  // namespace

void TranscriptLayout::SetViewport(QSize size) {
  if (size == size_) return;
  const bool sameWidth = size.width() == size_.width();
  size_ = size;
  if (!sameWidth) return DropLayouts();
  // How much of a long line is laid out depends on the height; a line laid
  // out whole wraps the same at any height.
  for (auto it = heads_.begin(); it != heads_.end();) it = it->second.capped ? heads_.erase(it) : std::next(it);
  tailLine_ = -1;
  tail_ = Laid{};
}

void TranscriptLayout::SetFont(const QFont& font) {
  font_ = font;
  shown_ = &DisplayTable(font);
  fonts_.clear();
  DropLayouts();
}

void TranscriptLayout::SetLinkColour(const QColor& colour) {
  if (linkFormat_.hasProperty(QTextFormat::ForegroundBrush) && linkFormat_.foreground().color() == colour) return;
  linkFormat_.setForeground(colour);
  linkFormat_.setFontUnderline(true);
  DropLayouts();
}

void TranscriptLayout::DropLayouts() {
  heads_.clear();
  tailLine_ = -1;
  tail_ = Laid{};
}

const QTextCharFormat& TranscriptLayout::CharFormat(quint32 index, quint32 base) {
  while (charFormats_.size() <= index) {
    const TranscriptLines::Format& f = lines_.FormatAt(quint32(charFormats_.size()));
    QTextCharFormat colour;
    colour.setForeground(QColor::fromRgb(QRgb(f.colour & 0xFFFFFF)));
    QTextCharFormat format = colour;
    format.setFontPointSize(std::clamp(f.pointSize, kMinPointSize, kMaxPointSize));
    format.setFontWeight(f.bold ? QFont::Bold : QFont::Normal);
    charFormats_.push_back({std::move(format), std::move(colour)});
  }
  // A run in the font of the line's first run needs only its colour: the
  // text layout then draws it in the layout's own font, whose glyphs it has
  // at hand, instead of resolving a font of the same size and weight again
  // for each stretch it shapes.
  const TranscriptLines::Format& f = lines_.FormatAt(index);
  const TranscriptLines::Format& b = lines_.FormatAt(base);
  const bool sameFont = f.bold == b.bold && std::clamp(f.pointSize, kMinPointSize, kMaxPointSize) ==
                                                std::clamp(b.pointSize, kMinPointSize, kMaxPointSize);
  return sameFont ? charFormats_[index].colour : charFormats_[index].full;
}

const QFont& TranscriptLayout::FontOf(quint32 index) {
  while (fonts_.size() <= index) {
    const TranscriptLines::Format& f = lines_.FormatAt(quint32(fonts_.size()));
    QFont font = font_;
    font.setPointSize(std::clamp(f.pointSize, kMinPointSize, kMaxPointSize));
    font.setBold(f.bold);
    fonts_.push_back(font);
  }
  return fonts_[index];
}

// How many characters to lay out at first for a long line: enough to fill
// the viewport if the characters are at least half the font's average
// width. Lay() doubles it while the viewport is not filled.
qsizetype TranscriptLayout::FirstCap(const QFont& font) const {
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
TranscriptLayout::Laid TranscriptLayout::Lay(qsizetype line, bool fromEnd) {
  const qsizetype size = lines_.Length(line);
  const quint32 firstRun = lines_.FirstRun(line);
  const quint32 endRun = lines_.EndRun(line);
  const quint32 baseFormat = lines_.RunAt(firstRun).format;
  const QFont& base = FontOf(baseFormat);
  const char* bytes = lines_.Bytes(line).data();
  if (!shown_) shown_ = &DisplayTable(font_);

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
    MapBytes(shown_->data(), bytes + laid.start, length, shown.data());

    // Links are found here, when a line comes into view, never as lines
    // arrive; their format is laid over the runs' colours.
    laid.links = FindLinksIn(lines_.Bytes(line), laid.start, length);
    QList<QTextLayout::FormatRange> ranges;
    ranges.reserve(qsizetype(endRun - firstRun) + qsizetype(laid.links.size()));
    qsizetype at = 0;
    for (quint32 r = firstRun; r < endRun; ++r) {
      const TranscriptLines::StoredRun& run = lines_.RunAt(r);
      const qsizetype from = std::max(at, laid.start) - laid.start;
      at += run.length;
      const qsizetype to = std::min(at, laid.start + length) - laid.start;
      if (to > from) ranges.append({int(from), int(to - from), CharFormat(run.format, baseFormat)});
      if (at >= laid.start + length) break;
    }
    for (const LinkSpan& link : laid.links)
      ranges.append({int(link.start - laid.start), int(link.length), linkFormat_});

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

const TranscriptLayout::Laid& TranscriptLayout::Head(qsizetype line) {
  auto it = heads_.find(line);
  if (it == heads_.end()) it = heads_.emplace(line, Lay(line, false)).first;
  return it->second;
}

const TranscriptLayout::Laid& TranscriptLayout::Tail(qsizetype line) {
  if (tailLine_ != line) {
    tail_ = Lay(line, true);
    tailLine_ = line;
  }
  return tail_;
}

void TranscriptLayout::FindBottom() {
  const qreal height = ViewHeight();
  qreal sum = 0;
  qsizetype line = lines_.Count();
  bottomOverflows_ = false;
  while (line > 0) {
    --line;
    sum += Head(line).height;
    if (sum >= height) {
      bottomOverflows_ = sum > height;
      break;
    }
  }
  bottomFirst_ = line;
}

std::vector<TranscriptLayout::Item> TranscriptLayout::Visible(qsizetype first) {
  std::vector<Item> items;
  const qsizetype count = lines_.Count();
  if (count == 0) return items;
  const qreal height = ViewHeight();
  if (first >= bottomFirst_ && bottomOverflows_) {
    // At the end the last line sits on the viewport's bottom edge.
    qreal y = height;
    for (qsizetype line = count - 1; line >= bottomFirst_; --line) {
      const Laid* laid = &Head(line);
      if (line == bottomFirst_ && laid->capped) laid = &Tail(line);
      y -= laid->height;
      items.push_back({line, y, laid});
    }
    std::reverse(items.begin(), items.end());
  } else {
    qreal y = 0;
    for (qsizetype line = std::clamp<qsizetype>(first, 0, count - 1); line < count && y < height; ++line) {
      const Laid* laid = &Head(line);
      items.push_back({line, y, laid});
      y += laid->height;
    }
  }
  return items;
}

TextPosition TranscriptLayout::PositionAt(qsizetype first, QPointF point) {
  const std::vector<Item> items = Visible(first);
  if (items.empty()) return {};
  const Item* item = &items.back();
  for (const Item& each : items) {
    if (point.y() < each.y + each.laid->height) {
      item = &each;
      break;
    }
  }
  const QTextLayout& layout = *item->laid->layout;
  if (point.y() >= item->y + item->laid->height && !item->laid->capped) return {item->line, lines_.Length(item->line)};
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

std::optional<TranscriptLayout::LinkHit> TranscriptLayout::LinkAt(qsizetype first, QPointF point) {
  for (const Item& item : Visible(first)) {
    if (point.y() < item.y || point.y() >= item.y + item.laid->height) continue;
    if (item.laid->links.empty()) return std::nullopt;
    const QTextLayout& layout = *item.laid->layout;
    const qreal x = point.x() - kMargin;
    for (int r = 0; r < layout.lineCount(); ++r) {
      const QTextLine row = layout.lineAt(r);
      if (point.y() - item.y >= row.y() + row.height()) continue;
      // Only over the text itself, not the empty rest of a row.
      if (x < 0 || x >= row.naturalTextWidth()) return std::nullopt;
      const qsizetype at = item.laid->start + row.xToCursor(x, QTextLine::CursorOnCharacter);
      for (const LinkSpan& link : item.laid->links) {
        if (link.Contains(at)) return LinkHit{item.line, link};
      }
      return std::nullopt;
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The cache keeps what every Sync needs and stays small however far the
// user scrolls or however long lines arrive while nothing is painted.
void TranscriptLayout::Evict(qsizetype first, qsizetype shown) {
  const qsizetype page = std::max({qsizetype(16), lines_.Count() - bottomFirst_, shown});
  if (qsizetype(heads_.size()) <= 4 * page) return;
  for (auto it = heads_.begin(); it != heads_.end();) {
    const qsizetype line = it->first;
    const bool keep = (line >= first - page && line <= first + 2 * page) || line >= bottomFirst_;
    it = keep ? std::next(it) : heads_.erase(it);
  }
}

}  // namespace tertul
