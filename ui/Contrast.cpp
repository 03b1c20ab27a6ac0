#include "Contrast.h"

#include <QPalette>
#include <algorithm>
#include <cmath>

namespace tertul {
namespace {

double Linear(double channel) {
  return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
}

QColor Mix(const QColor& from, const QColor& to, double t) {
  const auto at = [t](double a, double b) { return a + (b - a) * t; };
  return QColor::fromRgbF(float(at(from.redF(), to.redF())), float(at(from.greenF(), to.greenF())),
                          float(at(from.blueF(), to.blueF())));
}

}  // namespace

double RelativeLuminance(const QColor& colour) {
  const QColor c = colour.toRgb();
  return 0.2126 * Linear(c.redF()) + 0.7152 * Linear(c.greenF()) + 0.0722 * Linear(c.blueF());
}

double ContrastRatio(const QColor& a, const QColor& b) {
  const double la = RelativeLuminance(a);
  const double lb = RelativeLuminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor ReadableBackground(const QColor& background, const QColor& text) {
  if (ContrastRatio(background, text) >= kMinTextContrast) return background.toRgb();
  // The end with more contrast to the text. Of black and white, one is
  // always at least 4.58:1 from any colour.
  const QColor end =
      ContrastRatio(Qt::black, text) >= ContrastRatio(Qt::white, text) ? QColor(Qt::black) : QColor(Qt::white);
  // On the way to that end the contrast may first fall (while the background
  // passes the text's luminance) and then only rises: the mixes that are
  // readable form one stretch up to the end, whose start is searched for.
  double low = 0;
  double high = 1;
  for (int i = 0; i < 24; ++i) {
    const double mid = (low + high) / 2;
    const bool passedText = (RelativeLuminance(Mix(background, end, mid)) < RelativeLuminance(text)) ==
                            (RelativeLuminance(end) < RelativeLuminance(text));
    if (passedText && ContrastRatio(Mix(background, end, mid), text) >= kMinTextContrast)
      high = mid;
    else
      low = mid;
  }
  // Rounding to 8 bits per channel must not take it back below the limit.
  for (double t = high;; t = std::min(1.0, t + 1.0 / 256)) {
    const QColor mixed = Mix(background, end, t).toRgb();
    const QColor rounded(mixed.red(), mixed.green(), mixed.blue());
    if (ContrastRatio(rounded, text) >= kMinTextContrast || t >= 1) return rounded;
  }
}

QPalette WithReadableHighlight(QPalette palette) {
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
    const QColor highlight = palette.color(group, QPalette::Highlight);
    const QColor readable = ReadableBackground(highlight, palette.color(group, QPalette::HighlightedText));
    if (readable != highlight.toRgb()) palette.setColor(group, QPalette::Highlight, readable);
  }
  return palette;
}

}  // namespace tertul
