// The layout cache of the transcript, without a widget: where the view
// stands at the end, what is in view, the place under a point, and long
// lines laid out only as far as they can fill the viewport at any size.
#include <QGlyphRun>
#include <QGuiApplication>
#include <QTest>

#include "TranscriptLayout.h"

using namespace tertul;

namespace {

constexpr QSize kView(372, 162);

void Fill(TranscriptLines& lines, int count) {
  for (int i = 0; i < count; ++i) lines.Append("linea " + QByteArray::number(i), {});
}

// A short line, then one far too long to lay out whole.
TranscriptLines WithGiantLine() {
  TranscriptLines lines;
  QByteArray words;
  while (words.size() < (1 << 20)) words += "palabra ";
  lines.Append("antes", {});
  lines.Append(words, {});
  return lines;
}

}  // namespace

class TestTranscriptLayout : public QObject {
  Q_OBJECT
 private slots:
  void bottomOfFewAndManyLines_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<bool>("overflows");
    QTest::newRow("none") << 0 << false;
    QTest::newRow("fewer than fill the view") << 3 << false;
    QTest::newRow("many") << 500 << true;
  }

  void bottomOfFewAndManyLines() {
    QFETCH(int, count);
    QFETCH(bool, overflows);
    TranscriptLines lines;
    Fill(lines, count);
    TranscriptLayout layout(lines);
    layout.SetFont(QGuiApplication::font());
    layout.SetViewport(kView);
    layout.FindBottom();
    QCOMPARE(layout.BottomOverflows(), overflows);
    const std::vector<TranscriptLayout::Item> items = layout.Visible(layout.BottomStart());
    QCOMPARE(qsizetype(items.size()), count - layout.BottomStart());
    if (count == 0) return;
    QCOMPARE(items.back().line, count - 1);
    for (size_t i = 1; i < items.size(); ++i) QCOMPARE(items[i].y, items[i - 1].y + items[i - 1].laid->height);
    const qreal bottom = items.back().y + items.back().laid->height;
    if (overflows)
      QCOMPARE(bottom, qreal(kView.height()));  // the last line on the bottom edge
    else
      QCOMPARE(items.front().y, 0.0);
  }

  // Scrolled up, the view fills downwards from the line at the top.
  void visibleFromTheTop() {
    TranscriptLines lines;
    Fill(lines, 500);
    TranscriptLayout layout(lines);
    layout.SetFont(QGuiApplication::font());
    layout.SetViewport(kView);
    layout.FindBottom();
    const std::vector<TranscriptLayout::Item> items = layout.Visible(100);
    QCOMPARE(items.front().line, 100);
    QCOMPARE(items.front().y, 0.0);
    QVERIFY(items.back().y < kView.height());
    QVERIFY(items.back().y + items.back().laid->height >= kView.height());
  }

  void positionUnderAPoint() {
    TranscriptLines lines;
    lines.Append("uno dos", {});
    lines.Append("tres", {});
    TranscriptLayout layout(lines);
    layout.SetFont(QGuiApplication::font());
    layout.SetViewport(kView);
    layout.FindBottom();
    const qreal row = layout.Head(0).height;
    QCOMPARE(layout.PositionAt(0, QPointF(0, row / 2)), (TextPosition{0, 0}));
    QCOMPARE(layout.PositionAt(0, QPointF(kView.width(), row / 2)), (TextPosition{0, 7}));
    QCOMPARE(layout.PositionAt(0, QPointF(0, row * 1.5)), (TextPosition{1, 0}));
    QCOMPARE(layout.PositionAt(0, QPointF(0, -20)), (TextPosition{0, 0}));
    // Below the last line: its end.
    QCOMPARE(layout.PositionAt(0, QPointF(0, kView.height() - 1)), (TextPosition{1, 4}));
  }

  // A narrower view or a wider font wraps the same line into more rows.
  void widthWraps() {
    TranscriptLines lines;
    lines.Append("una linea que ocupa bastante cuando la ventana es estrecha", {});
    TranscriptLayout layout(lines);
    layout.SetFont(QGuiApplication::font());
    layout.SetViewport(kView);
    const qreal wide = layout.Head(0).height;
    layout.SetViewport(QSize(80, kView.height()));
    QVERIFY(layout.Head(0).height > wide);
    layout.SetViewport(kView);
    QCOMPARE(layout.Head(0).height, wide);
    // The runs give the point size; the font, the rest, such as its spacing.
    QFont spaced = QGuiApplication::font();
    spaced.setLetterSpacing(QFont::AbsoluteSpacing, 12);
    layout.SetFont(spaced);
    QVERIFY(layout.Head(0).height > wide);
  }

  // However the viewport changes, the laid-out start and end of a giant line
  // still fill it.
  void giantLineFillsEveryViewport_data() {
    QTest::addColumn<QList<QSize>>("sizes");
    QTest::newRow("taller") << QList<QSize>{kView, QSize(kView.width(), 900)};
    QTest::newRow("shorter, then taller") << QList<QSize>{kView, QSize(kView.width(), 40), QSize(kView.width(), 1200)};
    QTest::newRow("wider and taller") << QList<QSize>{kView, QSize(1400, 1000)};
    QTest::newRow("narrower") << QList<QSize>{kView, QSize(60, kView.height())};
  }

  void giantLineFillsEveryViewport() {
    QFETCH(QList<QSize>, sizes);
    const TranscriptLines lines = WithGiantLine();
    TranscriptLayout layout(lines);
    layout.SetFont(QGuiApplication::font());
    for (const QSize size : sizes) {
      layout.SetViewport(size);
      layout.FindBottom();
      const TranscriptLayout::Laid& head = layout.Head(1);
      QVERIFY(head.capped);
      QCOMPARE(head.start, 0);
      QVERIFY2(head.height >= size.height(), qPrintable(QString("%1x%2").arg(size.width()).arg(size.height())));
      const TranscriptLayout::Laid& tail = layout.Tail(1);
      QVERIFY(tail.capped);
      QCOMPARE(tail.start + tail.length, lines.Length(1));
      QVERIFY(tail.height >= size.height());
      // At the end the view shows the giant line's end.
      QCOMPARE(layout.BottomStart(), 1);
      const std::vector<TranscriptLayout::Item> items = layout.Visible(layout.BottomStart());
      QCOMPARE(items.size(), size_t(1));
      QCOMPARE(items.front().laid->start + items.front().laid->length, lines.Length(1));
      QCOMPARE(items.front().y + items.front().laid->height, qreal(size.height()));
    }
  }

  // Every byte is drawn as a glyph of the font or of a fallback, never as
  // the missing-glyph box: a control byte without a picture in any font is
  // drawn as the replacement character. Each byte is one character of the
  // layout, none of them a control or a line break but the tab, in plain and
  // bold text.
  void everyByteDrawsAGlyph_data() {
    QTest::addColumn<bool>("bold");
    QTest::newRow("plain") << false;
    QTest::newRow("bold") << true;
  }

  void everyByteDrawsAGlyph() {
    QFETCH(bool, bold);
    QByteArray all;
    for (int b = 0; b < 256; ++b) all += char(b);
    TranscriptLines lines;
    lines.Append(all, {TranscriptLines::Run{all.size(), 0, 10, bold}});
    TranscriptLayout layout(lines);
    layout.SetFont(QGuiApplication::font());
    layout.SetViewport(kView);
    const QTextLayout& laid = *layout.Head(0).layout;
    QCOMPARE(laid.text().size(), all.size());
    for (qsizetype i = 0; i < all.size(); ++i) {
      const QChar c = laid.text()[i];
      QVERIFY2(c == QLatin1Char('\t') || c.category() != QChar::Other_Control, qPrintable(QString::number(i)));
      QVERIFY2(c != QChar::LineSeparator && c != QChar::ParagraphSeparator && c != QLatin1Char('\n'),
               qPrintable(QString::number(i)));
    }
    const QList<QGlyphRun> runs = laid.glyphRuns();
    QVERIFY(!runs.isEmpty());
    for (const QGlyphRun& run : runs) {
      for (const quint32 index : run.glyphIndexes()) QVERIFY2(index != 0, "a byte drawn as the missing-glyph box");
    }
  }
};

QTEST_MAIN(TestTranscriptLayout)
#include "tst_transcriptlayout.moc"
