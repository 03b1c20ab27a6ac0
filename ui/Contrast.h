#pragma once
// Contrast of text against what it is drawn on, as the Web Content
// Accessibility Guidelines define it, and colours adjusted to reach it.
#include <QColor>

class QPalette;

namespace tertul {

// The least contrast of normal text against its background.
constexpr double kMinTextContrast = 4.5;

// The relative luminance of an opaque colour: 0 for black, 1 for white.
double RelativeLuminance(const QColor& colour);
// (lighter + 0.05) / (darker + 0.05), from 1 (the same) to 21 (black on white).
double ContrastRatio(const QColor& a, const QColor& b);

// background, mixed towards black or white (whichever stands out more from
// the text) just far enough that text on it has kMinTextContrast; unchanged
// when it has that already. That end is always far enough.
QColor ReadableBackground(const QColor& background, const QColor& text);

// The palette with each group's Highlight made readable under its
// HighlightedText.
QPalette WithReadableHighlight(QPalette palette);

}  // namespace tertul
