// The contrast of text against its background as the accessibility
// guidelines compute it, and backgrounds adjusted until text on them is
// readable.
#include <QPalette>
#include <QTest>

#include "Contrast.h"

using namespace tertul;

// Checks luminance contrast in three stages: the ratio of two colours, one background adjusted for
// its text, and the highlights of a whole palette. The slots ending in _data fill tables, and Qt
// Test runs the slot of the same name once for each row, where QFETCH reads the columns by name.
// The later tests measure their results with ContrastRatio, so when ratio fails, their outcome
// means little.
class TestContrast : public QObject {
  Q_OBJECT

 private slots:
  // Figures as published for these pairs, and the design's own colours on
  // white and on Qt's selection blue.
  void ratio_data() {
    QTest::addColumn<QColor>("a");
    QTest::addColumn<QColor>("b");
    QTest::addColumn<double>("ratio");
    // The extreme pair: (1 + 0.05) / (0 + 0.05) = 21. Named colours are wrapped in QColor because
    // a streamed value must have exactly its column's type.
    QTest::newRow("black on white") << QColor(Qt::black) << QColor(Qt::white) << 21.0;
    // Swapping the arguments must not turn 21 into 1/21: the lighter colour is the numerator
    // whichever comes first.
    QTest::newRow("white on black") << QColor(Qt::white) << QColor(Qt::black) << 21.0;
    QTest::newRow("the same") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << 1.0;
    QTest::newRow("the lightest grey that passes") << QColor(0x76, 0x76, 0x76) << QColor(Qt::white) << 4.54;
    QTest::newRow("red on white") << QColor(0xFF, 0, 0) << QColor(Qt::white) << 4.00;
    QTest::newRow("green on white") << QColor(0, 0x80, 0) << QColor(Qt::white) << 5.14;
    QTest::newRow("blue on white") << QColor(0, 0, 0xFF) << QColor(Qt::white) << 8.59;
    QTest::newRow("purple on white") << QColor(0x80, 0, 0x80) << QColor(Qt::white) << 9.42;
    // Different hues can have nearly equal luminance, here about 0.213 and 0.235, which makes the
    // ratio almost 1.
    QTest::newRow("red on selection blue") << QColor(0xFF, 0, 0) << QColor(0x30, 0x8C, 0xC6) << 1.08;
    QTest::newRow("green on selection blue") << QColor(0, 0x80, 0) << QColor(0x30, 0x8C, 0xC6) << 1.39;
    QTest::newRow("blue on selection blue") << QColor(0, 0, 0xFF) << QColor(0x30, 0x8C, 0xC6) << 2.33;
    QTest::newRow("white on selection blue") << QColor(Qt::white) << QColor(0x30, 0x8C, 0xC6) << 3.69;
  }
  void ratio() {
    QFETCH(QColor, a);
    QFETCH(QColor, b);
    QFETCH(double, ratio);
    // The expected figures have two decimals, so half a unit of the last one is allowed: 4.54
    // accepts values between 4.535 and 4.545.
    QVERIFY2(qAbs(ContrastRatio(a, b) - ratio) < 0.005, qPrintable(QString::number(ContrastRatio(a, b))));
  }

  void readableBackground_data() {
    // The background comes first in the columns, while the row names put the text first.
    QTest::addColumn<QColor>("background");
    QTest::addColumn<QColor>("text");
    QTest::addColumn<bool>("changes");
    QTest::newRow("white on selection blue") << QColor(0x30, 0x8C, 0xC6) << QColor(Qt::white) << true;
    // The ratio is about 4.499, so comparing a rounded 4.50 with the limit would leave this
    // background unchanged.
    QTest::newRow("white on a blue just short") << QColor(0x00, 0x78, 0xD7) << QColor(Qt::white) << true;
    QTest::newRow("white on yellow") << QColor(Qt::yellow) << QColor(Qt::white) << true;
    QTest::newRow("black on dark blue") << QColor(0, 0, 0x80) << QColor(Qt::black) << true;
    // Text of middle luminance: the background has to pass it to one side.
    QTest::newRow("grey on a lighter grey") << QColor(0x90, 0x90, 0x90) << QColor(0x80, 0x80, 0x80) << true;
    // Starts at ratio 1. White reaches only about 4.48 with this grey and black about 4.69, so the
    // darker side has more room.
    QTest::newRow("grey on the same grey") << QColor(0x77, 0x77, 0x77) << QColor(0x77, 0x77, 0x77) << true;
    QTest::newRow("light text on a light background") << QColor(0xDD, 0xDD, 0xFF) << QColor(0xEE, 0xEE, 0xEE) << true;
    QTest::newRow("readable already") << QColor(0x20, 0x40, 0x60) << QColor(0xFE, 0xDC, 0xBA) << false;
    QTest::newRow("black on white") << QColor(Qt::white) << QColor(Qt::black) << false;
  }
  // The result is readable, and no darker or lighter than it needs to be:
  // just above the limit, up to the rounding to whole channel values.
  void readableBackground() {
    QFETCH(QColor, background);
    QFETCH(QColor, text);
    QFETCH(bool, changes);
    const QColor readable = ReadableBackground(background, text);
    const double ratio = ContrastRatio(readable, text);
    QVERIFY2(ratio >= kMinTextContrast, qPrintable(readable.name() + QLatin1Char(' ') + QString::number(ratio)));
    if (!changes) {
      QCOMPARE(readable, background);
      return;
    }
    QVERIFY(readable != background);
    // Whole channel values make the ratio move in steps: against white, grey 0x77 gives 4.48 and
    // 0x76 gives 4.54. The margin has to be wider than such a step.
    QVERIFY2(ratio < kMinTextContrast + 0.15, qPrintable(readable.name() + QLatin1Char(' ') + QString::number(ratio)));
  }

  // Active and Disabled start unreadable and Inactive starts readable, so a fix applied to one
  // group only, or to all alike, fails.
  void paletteHighlight() {
    QPalette palette;
    palette.setColor(QPalette::Active, QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
    palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(0x20, 0x40, 0x60));
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, QColor(Qt::yellow));
    palette.setColor(QPalette::Disabled, QPalette::HighlightedText, Qt::white);
    const QPalette readable = WithReadableHighlight(palette);
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      QVERIFY(ContrastRatio(readable.color(group, QPalette::Highlight),
                            readable.color(group, QPalette::HighlightedText)) >= kMinTextContrast);
      // Only the background may move; the text colour stays as the palette had it.
      QCOMPARE(readable.color(group, QPalette::HighlightedText), palette.color(group, QPalette::HighlightedText));
    }
    QCOMPARE(readable.color(QPalette::Inactive, QPalette::Highlight), QColor(0x20, 0x40, 0x60));
    QCOMPARE(readable.color(QPalette::Active, QPalette::Text), palette.color(QPalette::Active, QPalette::Text));
  }
};

QTEST_MAIN(TestContrast)
#include "tst_contrast.moc"
