// The transcript view: what it stores, what it shows, how it scrolls, and
// selection and copy.
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QFontMetrics>
#include <QHash>
#include <QLibraryInfo>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QTranslator>
#include <QVBoxLayout>
#include <QtMath>

#include "ContextMenu.h"
#include "Contrast.h"
#include "Text.h"
#include "Transcript.h"
#include "Wine.h"

using namespace tertul;
using Run = Transcript::Run;

namespace tertul {
// QTest finds this overload through the namespace of Run and prints its result when a QCOMPARE on
// runs fails; the array it returns is on the heap and QTest frees it. The colour is padded to six
// hex digits, so a bold 8-point run of 4 bytes in colour 255 prints as "Run(4, #0000ff, 8pt,
// bold)".
char* toString(const Transcript::Run& r) {
  return QTest::toString(QString("Run(%1, #%2, %3pt%4)")
                             .arg(r.length)
                             .arg(r.colour, 6, 16, QLatin1Char('0'))
                             .arg(r.pointSize)
                             .arg(r.bold ? ", bold" : ""));
}
}  // namespace tertul

namespace {

// The default size of a shown view. The bounds on the first visible line below rest on its height:
// fewer than twenty 8-point rows may fit, or checks such as "above 980 of 1000" fail.
constexpr QSize kChannelSize(372, 162);

// Counts the paint events of a widget.
class PaintCounter : public QObject {
 public:
  int paints = 0;
  // Returning false lets the event go on to the widget, so counting does not stop the painting.
  // The filter has to sit on the viewport, since that is where a scroll area draws.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) ++paints;
    return false;
  }
};

// A transcript in a window of its own, shown and exposed.
struct Shown {
  // The view is waited for until it is exposed, because an unexposed window gets no paint events
  // to count.
  Transcript view;
  explicit Shown(QSize size = kChannelSize) {
    view.resize(size);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
  }
};

// The WriteChat shape: the nick and the colon bold, the rest regular.
void WriteChat(Transcript& view, const QByteArray& nick, const QByteArray& text, Rgb colour = colours::Black) {
  // Run lengths are in bytes of the whole line. For "Ana" and "dos" the line is "Ana: dos", 8
  // bytes: the bold run takes 4 with the colon, the regular one the other 4, starting at the
  // space.
  const QByteArray line = nick + ": " + text;
  view.AppendLine(line, {Run{nick.size() + 1, colour, 8, true}, Run{line.size() - nick.size() - 1, colour, 8, false}});
}

// Numbering starts again at 0 on each call, so a second Fill repeats the texts of the first. The
// lines are only appended; callers flush or run the event loop before they look at the scroll
// position or the pixels.
void Fill(Transcript& view, int lines, Rgb colour = colours::Black) {
  for (int i = 0; i < lines; ++i) view.AppendLine(Ui("línea ") + QByteArray::number(i), colour, 8);
}

// The rows of an image holding reddish pixels.
struct Rows {
  // -1 means that no row has matched. Both ends are inclusive: a single row 3 has top and bottom 3
  // and a height of 1.
  int top = -1;
  int bottom = -1;
  int Height() const { return top < 0 ? 0 : bottom - top + 1; }
};

Rows RedRows(const QImage& image) {
  Rows rows;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // The limits take in the darker and lighter edges that antialiasing gives red glyphs, while
      // white fails on green and blue and black fails on red.
      if (c.red() > 150 && c.green() < 110 && c.blue() < 110) {
        if (rows.top < 0) rows.top = y;
        rows.bottom = y;
        // One hit settles a row. Rows without red between the first and last hits, such as the gap
        // under an accent, still count in the height.
        break;
      }
    }
  }
  return rows;
}

// Counts exact matches only, so blended glyph edges are left out. The alpha byte is masked off on
// both sides, as it says nothing about the colour seen.
int PixelsOf(const QImage& image, QRgb colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) n += (image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF);
  return n;
}

// Pixels of dark text.
int DarkPixels(const QImage& image) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      const QColor c = image.pixelColor(x, y);
      // All three channels must be low, which leaves pure red text out: a test can tell black text
      // from red in the same image.
      n += c.red() < 100 && c.green() < 100 && c.blue() < 100;
    }
  }
  return n;
}

// Takes the viewport alone, without the scroll bar or the frame. Grabbing makes the widget paint,
// so the tests that count paints do not grab while counting.
QImage Grab(Transcript& view) { return view.viewport()->grab().toImage(); }

// The height of one row of text at a point size in the transcript's font.
int RowHeight(QFont font, int pointSize) {
  // The font is a copy, so the caller's keeps its size. The row is laid out with its leading and
  // in a width that a single word cannot fill, then rounded up to whole pixels.
  font.setPointSize(pointSize);
  QTextLayout layout(QStringLiteral("linea"), font);
  layout.beginLayout();
  QTextLine row = layout.createLine();
  row.setLeadingIncluded(true);
  row.setLineWidth(1000);
  layout.endLayout();
  return qCeil(row.height());
}

}  // namespace

// Each test builds its own views, so the order of tests does not matter; what they share is the
// application with its clipboard, which is cleared before a copy is checked. The usual course is
// to append, call Flush so that the queued layout, scrolling and painting are done, then check the
// scroll position, the selection or the pixels of a grab. Tests of stored text alone do without a
// shown window.
class TestTranscript : public QObject {
  Q_OBJECT
 private slots:
  void storesTextAndRuns_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<Run>>("runs");
    QTest::addColumn<QList<Run>>("stored");
    const Run bold{0, colours::Purple, 10, true};
    // Takes the run by value, so the templates below keep their length of 0 and can be used again
    // in other rows.
    auto sized = [](Run r, qsizetype n) {
      r.length = n;
      return r;
    };
    const Run red{0, colours::Red, 12, false};
    const Run blue{0, colours::Blue, 8, false};

    // "Ana: hola" as the channel window writes it: "Ana:" bold, " hola" regular.
    const QList<Run> chat{Run{4, colours::Black, 8, true}, Run{5, colours::Black, 8, false}};
    QTest::newRow("chat line") << QByteArray("Ana: hola") << chat << chat;
    QTest::newRow("one run") << QByteArray("hola") << QList<Run>{sized(red, 4)} << QList<Run>{sized(red, 4)};
    // The runs cover 2 + 1 = 3 of 6 bytes; the last one is stretched over the other 3 and is
    // stored with length 4.
    QTest::newRow("short last run continues") << QByteArray("abcdef") << QList<Run>{sized(bold, 2), sized(red, 1)}
                                              << QList<Run>{sized(bold, 2), sized(red, 4)};
    // The runs ask for 2 + 5 = 7 bytes of 3, so the second is cut to the 1 byte that is left. In
    // the next row the first run uses up the text and the second is not stored at all.
    QTest::newRow("long runs clipped") << QByteArray("abc") << QList<Run>{sized(bold, 2), sized(red, 5)}
                                       << QList<Run>{sized(bold, 2), sized(red, 1)};
    QTest::newRow("first run covers all")
        << QByteArray("abc") << QList<Run>{sized(bold, 10), sized(red, 5)} << QList<Run>{sized(bold, 3)};
    // An empty run at the front is dropped, but the last one still takes what remains: red has 1
    // byte and blue, given as 0, gets the other 2.
    QTest::newRow("zero-length runs") << QByteArray("abc") << QList<Run>{sized(bold, 0), sized(red, 1), sized(blue, 0)}
                                      << QList<Run>{sized(red, 1), sized(blue, 2)};
    // A negative length counts as nothing and must not move the start of the run after it.
    QTest::newRow("negative length") << QByteArray("abc") << QList<Run>{sized(bold, -5), sized(red, 3)}
                                     << QList<Run>{sized(red, 3)};
    // An empty line still stores one run, of length 0, and so keeps a colour and a point size.
    // With no runs given, the next row expects one run with the default attributes over the whole
    // text.
    QTest::newRow("empty text") << QByteArray() << QList<Run>{sized(red, 3)} << QList<Run>{sized(red, 0)};
    QTest::newRow("no runs") << QByteArray("abc") << QList<Run>{} << QList<Run>{Run{3}};
  }

  void storesTextAndRuns() {
    QFETCH(QByteArray, text);
    QFETCH(QList<Run>, runs);
    QFETCH(QList<Run>, stored);
    Transcript view;
    // The line under test goes between two others that differ in length, colour and size, so that
    // a wrong offset into shared storage shows in a neighbour.
    view.AppendLine("antes", colours::Green, 10);
    view.AppendLine(text, runs);
    view.AppendLine(Ui("después"), colours::Blue, 12, true);
    QCOMPARE(view.LineCount(), 3);
    QCOMPARE(view.LineText(1), text);
    QCOMPARE(view.LineRuns(1), stored);
    // The neighbours are untouched.
    QCOMPARE(view.LineText(0), QByteArray("antes"));
    QCOMPARE(view.LineRuns(0), (QList<Run>{Run{5, colours::Green, 10, false}}));
    QCOMPARE(view.LineText(2), Ui("después"));
    // "después" is 7 bytes long here although it takes 8 in UTF-8: Ui turns it into one byte per
    // character, and run lengths count those bytes.
    QCOMPARE(view.LineRuns(2), (QList<Run>{Run{7, colours::Blue, 12, true}}));
    // An index equal to the line count, like a negative one, gives an empty result.
    QCOMPARE(view.LineText(3), QByteArray());
    QVERIFY(view.LineRuns(-1).isEmpty());
  }

  void writeChatShape() {
    Transcript view;
    WriteChat(view, "Pepe", "hola a todos", colours::Purple);
    QCOMPARE(view.LineText(0), QByteArray("Pepe: hola a todos"));
    QCOMPARE(view.LineRuns(0), (QList<Run>{Run{5, colours::Purple, 8, true}, Run{13, colours::Purple, 8, false}}));
  }

  // Text is shown and copied as the characters its bytes stand for.
  void textIsLiteral_data() {
    QTest::addColumn<QByteArray>("text");
    QByteArray all;
    // Starts at 1 because the zero byte has a row of its own below.
    for (int b = 1; b < 256; ++b) all.append(char(b));
    QTest::newRow("markup") << QByteArray("<b>x</b><img src=\"file:///etc/passwd\">");
    QTest::newRow("format") << QByteArray("%s%n%1 %2 {0}");
    QTest::newRow("bytes 1-255") << all;
    QTest::newRow("line breaks and tabs") << QByteArray("a\r\nb\tc\v\fd\x7f");
    // The length is given because the constructor would otherwise stop at the zero byte and store
    // just "a".
    QTest::newRow("nul") << QByteArray("a\0b", 3);
  }

  void textIsLiteral() {
    QFETCH(QByteArray, text);
    Shown shown;
    shown.view.AppendLine(text, colours::Black, 10);
    shown.view.Flush();
    QCOMPARE(shown.view.LineText(0), text);
    shown.view.SelectAll();
    QCOMPARE(shown.view.SelectedText(), ToDisplay(text));
    QVERIFY(!Grab(shown.view).isNull());
  }

  // Control characters are drawn as visible symbols in their place.
  void controlCharactersAreVisible() {
    // Goes through 1 to 31 and then jumps to 127, after which the next value, 128, ends the loop.
    // Tab is skipped, as it is blank space and would leave no dark pixels.
    for (int b = 1; b < 128; b = b == 31 ? 127 : b + 1) {
      if (b == '\t') continue;
      Shown shown;
      // Five copies of the character in a view of their own: any dark pixels come from it, and
      // even a thin symbol passes the limit of 10.
      shown.view.AppendLine(QByteArray(5, char(b)), colours::Black, 10);
      shown.view.Flush();
      QVERIFY2(DarkPixels(Grab(shown.view)) > 10, qPrintable(QString::number(b)));
    }
  }

  void selectedLinesAreJoinedWithNewlines() {
    Transcript view;
    QCOMPARE(view.SelectedText(), QString());
    view.SelectAll();  // nothing to select
    QVERIFY(!view.HasSelection());
    view.AppendLine("uno", colours::Black, 8);
    view.AppendLine("", colours::Black, 8);
    WriteChat(view, "Ana", "dos");
    view.SelectAll();
    QVERIFY(view.HasSelection());
    // The empty line adds no text but keeps its separator: three lines give two newlines, here
    // side by side.
    QCOMPARE(view.SelectedText(), QString("uno\n\nAna: dos"));
    view.ClearSelection();
    QVERIFY(!view.HasSelection());
    QCOMPARE(view.SelectedText(), QString());
  }

  // Appends only queue the work; one pass of the event loop brings the
  // scroll bar up to date and paints once, however many lines arrived.
  void appendsPaintOncePerPass() {
    Shown shown;
    PaintCounter counter;
    shown.view.viewport()->installEventFilter(&counter);
    // Lets the paints caused by showing the window finish, so that the count starts from 0 and
    // holds what the appends cause.
    QTest::qWait(20);
    counter.paints = 0;
    for (int i = 0; i < 1000; ++i) WriteChat(shown.view, "Ana", Ui("línea ") + QByteArray::number(i));
    QCOMPARE(counter.paints, 0);
    // The event loop has not run since the appends, so the scroll bar's range still has to be that
    // of an empty view. Code that reads the range right after an append must flush first.
    QCOMPARE(shown.view.verticalScrollBar()->maximum(), 0);
    QTRY_COMPARE(counter.paints, 1);
    // The count has just reached 1; the wait gives a second, needless paint the time to show up.
    QTest::qWait(50);
    QCOMPARE(counter.paints, 1);
    QVERIFY(shown.view.AtBottom());
    // The last of the 1000 lines has index 999, so a first line above 980 means that fewer than 20
    // are in view and the end is among them.
    QVERIFY(shown.view.FirstVisibleLine() > 980);
  }

  void flushPaintsAtOnce() {
    Shown shown;
    PaintCounter counter;
    shown.view.viewport()->installEventFilter(&counter);
    QTest::qWait(20);
    counter.paints = 0;
    Fill(shown.view, 500);
    shown.view.Flush();
    // No event loop pass lies between Flush and this check, so the paint must have happened inside
    // the call.
    QCOMPARE(counter.paints, 1);
    QVERIFY(shown.view.FirstVisibleLine() > 480);
    QTest::qWait(50);  // the queued update finds nothing left to do
    QCOMPARE(counter.paints, 1);
  }

  // At the end the last line is drawn whole, even when it is taller than
  // the lines above it.
  void lastLineFullyVisibleAtTheEnd() {
    if (test::RunningUnderWine())
      QSKIP("under Wine the last line's red rows measure more than a pixel off the line drawn alone; not yet analysed");
    Shown alone;
    // The accented capital reaches high and the "g", "p" and "j" reach low, so a cut at either
    // edge changes the height measured. This copy, alone at the top of its view, gives the height
    // to expect.
    alone.view.AppendLine(Ui("Ágape jugoso"), colours::Red, 12);
    alone.view.Flush();
    const Rows expected = RedRows(Grab(alone.view));
    // Without this, a reference with nothing drawn would have height 0 and match later images that
    // show nothing either.
    QVERIFY(expected.Height() > 5);

    for (int lines = 1; lines < 30; ++lines) {
      // Every count of lines before it puts the last line at another height.
      Shown shown;
      // Every third line is 10 points and the others 8, so the height above the last line is not a
      // plain multiple of one row.
      for (int i = 0; i < lines; ++i)
        shown.view.AppendLine(Ui("línea ") + QByteArray::number(i), colours::Black, i % 3 ? 8 : 10);
      shown.view.AppendLine(Ui("Ágape jugoso"), colours::Red, 12);
      shown.view.Flush();
      QVERIFY(shown.view.AtBottom());
      const QImage image = Grab(shown.view);
      const Rows rows = RedRows(image);
      QVERIFY2(qAbs(rows.Height() - expected.Height()) <= 1, qPrintable(QString::number(lines)));
      // At least one row of pixels stays free below the text, which shows that its descenders end
      // inside the view.
      QVERIFY(rows.bottom < image.height() - 1);
    }
  }

  void followsTheEndOrKeepsItsPlace_data() {
    QTest::addColumn<int>("how");
    QTest::newRow("scroll bar") << 0;
    QTest::newRow("page up") << 1;
    QTest::newRow("wheel") << 2;
  }

  void followsTheEndOrKeepsItsPlace() {
    QFETCH(int, how);
    Shown shown;
    Transcript& view = shown.view;
    Fill(view, 200);
    view.AppendLine(Ui("última"), colours::Red, 8);
    view.Flush();
    QVERIFY(view.AtBottom());
    // The starting point for the exact positions below. All lines here are one row of 8 points, so
    // n lines added at the end move the first visible line by n.
    const qsizetype bottom = view.FirstVisibleLine();
    QVERIFY(bottom > 180);
    QVERIFY(RedRows(Grab(view)).Height() > 0);

    // At the end, new lines scroll into view.
    Fill(view, 20);
    QTRY_COMPARE(view.FirstVisibleLine(), bottom + 20);
    QVERIFY(view.AtBottom());
    // The red line has index 200 and the first visible line was at least 181, so after 20 more
    // lines it is at least 201 and the red one is above the view.
    QCOMPARE(RedRows(Grab(view)).Height(), 0);

    // Scrolled up, the view stays on its line.
    switch (how) {
      case 0: view.verticalScrollBar()->setValue(50); break;
      case 1: QTest::keyClick(&view, Qt::Key_PageUp); break;
      case 2: {
        const QPointF at(10, 10);
        // An angle delta of 120 is one notch of a common wheel, and a positive one scrolls up,
        // away from the end.
        QWheelEvent wheel(at, view.viewport()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.viewport(), &wheel);
        break;
      }
    }
    QVERIFY(!view.AtBottom());
    const qsizetype place = view.FirstVisibleLine();
    QVERIFY(place < bottom + 20);
    Fill(view, 50);
    view.Flush();
    // Flush has done the work, but an update queued by the appends may still run; it must not move
    // the view either.
    QTest::qWait(20);
    QCOMPARE(view.FirstVisibleLine(), place);
    QVERIFY(!view.AtBottom());

    view.ScrollToBottom();
    QVERIFY(view.AtBottom());
    // 20 lines and then 50 were added since bottom was taken, so the end is 70 lines further on.
    // Back at the end, the view follows again: one more line makes it 71.
    QCOMPARE(view.FirstVisibleLine(), bottom + 70);
    Fill(view, 1);
    view.Flush();
    QCOMPARE(view.FirstVisibleLine(), bottom + 71);
  }

  void resizeAndFontChangesKeepThePlace() {
    Shown shown;
    Transcript& view = shown.view;
    for (int i = 0; i < 300; ++i)
      WriteChat(view, "Ana", Ui("una línea que ocupa bastante cuando la ventana es estrecha"));
    view.AppendLine(Ui("última"), colours::Red, 8);
    view.Flush();
    QVERIFY(view.AtBottom());
    const qsizetype wide = view.FirstVisibleLine();

    view.resize(150, 162);  // rows wrap: fewer lines fit
    view.Flush();
    QVERIFY(view.AtBottom());
    QVERIFY(view.FirstVisibleLine() > wide);
    QVERIFY(RedRows(Grab(view)).Height() > 0);

    QFont bigger = view.font();
    bigger.setPointSize(bigger.pointSize() + 6);
    view.setFont(bigger);
    view.Flush();
    QVERIFY(view.AtBottom());
    QVERIFY(RedRows(Grab(view)).Height() > 0);

    view.verticalScrollBar()->setValue(100);
    view.resize(600, 300);
    view.Flush();
    QCOMPARE(view.FirstVisibleLine(), 100);
    view.resize(200, 100);
    view.Flush();
    QCOMPARE(view.FirstVisibleLine(), 100);
  }

  void mouseSelectionAndCopy() {
    Shown shown;
    Transcript& view = shown.view;
    view.AppendLine("uno dos tres", colours::Black, 8);
    view.AppendLine("cuatro cinco", colours::Black, 8);
    view.AppendLine("seis siete", colours::Black, 8);
    view.Flush();
    QFont font = view.font();
    // The lines were appended at 8 points, so positions have to be measured in the view's font at
    // that size and not at the size the view itself has.
    font.setPointSize(8);
    const QFontMetrics metrics(font);
    const int row = metrics.lineSpacing();
    QWidget* port = view.viewport();

    // Across lines, from the start of the first to past the end of the last.
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(1, row / 2));
    QTest::mouseMove(port, QPoint(port->width() - 3, row * 2 + row / 2));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 3, row * 2 + row / 2));
    QCOMPARE(view.SelectedText(), QString("uno dos tres\ncuatro cinco\nseis siete"));

    // A word, dragged from its first letter to its last.
    const int from = 2 + metrics.horizontalAdvance("uno ") + metrics.horizontalAdvance("d") / 4;
    const int to = 2 + metrics.horizontalAdvance("uno do") + metrics.horizontalAdvance("s") * 3 / 4;
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(from, row / 2));
    QTest::mouseMove(port, QPoint(to, row / 2));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(to, row / 2));
    QCOMPARE(view.SelectedText(), QString("dos"));

    // Emptied first, so that text left from an earlier copy cannot pass for this one.
    QGuiApplication::clipboard()->clear();
    QTest::keyClick(&view, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("dos"));

    // The selection stays on its text while lines arrive.
    Fill(view, 300);
    view.Flush();
    QCOMPARE(view.SelectedText(), QString("dos"));

    // A click without a drag clears it.
    view.verticalScrollBar()->setValue(0);
    QTest::mouseClick(port, Qt::LeftButton, {}, QPoint(from, row / 2));
    QVERIFY(!view.HasSelection());

    QTest::mouseDClick(port, Qt::LeftButton, {}, QPoint(2 + metrics.horizontalAdvance("cuat"), row + row / 2));
    QCOMPARE(view.SelectedText(), QString("cuatro"));

    QTest::keyClick(&view, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(view.SelectedText().startsWith("uno dos tres\ncuatro cinco\nseis siete\nlínea 0\n"));
    QVERIFY(view.SelectedText().endsWith("\nlínea 299"));
  }

  // Dragging past the bottom edge scrolls and extends the selection.
  void dragBeyondTheEdgeScrolls() {
    Shown shown;
    Transcript& view = shown.view;
    Fill(view, 100);
    view.Flush();
    view.verticalScrollBar()->setValue(0);
    QWidget* port = view.viewport();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(1, 3));
    // The pointer then rests 20 pixels below the view and no more mouse events come, so the
    // scrolling awaited next has to go on by itself while the event loop runs.
    QTest::mouseMove(port, QPoint(20, port->height() + 20));
    QTRY_VERIFY(view.FirstVisibleLine() >= 5);
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(20, port->height() + 20));
    const qsizetype first = view.FirstVisibleLine();
    // Long enough for a scroll step that was still pending at the release to show as a changed
    // first line.
    QTest::qWait(120);
    QCOMPARE(view.FirstVisibleLine(), first);  // scrolling stops with the button
    QVERIFY(view.SelectedText().startsWith("línea 0\nlínea 1\n"));
    QVERIFY(view.SelectedText().count('\n') > 10);
  }

  void selectionVisibleWithoutFocus() {
    QWidget window;
    // The layout makes the view and the line edit children of the window, which deletes them when
    // the test ends.
    auto* layout = new QVBoxLayout(&window);
    auto* input = new QLineEdit;
    auto* view = new Transcript;
    layout->addWidget(view);
    layout->addWidget(input);
    QPalette palette = view->palette();
    // Both readable under white, so that they are drawn as they are.
    const QColor active(0x1f, 0x5f, 0x8b);
    const QColor inactive(0x33, 0x66, 0x33);
    palette.setColor(QPalette::Active, QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Inactive, QPalette::HighlightedText, Qt::white);
    palette.setColor(QPalette::Active, QPalette::Highlight, active);
    // The groups get different colours so that the pixels tell which one was used. A selection has
    // to be drawn in the active colour even while the line edit has the focus.
    palette.setColor(QPalette::Inactive, QPalette::Highlight, inactive);
    palette.setColor(QPalette::Disabled, QPalette::Highlight, inactive);
    view->setPalette(palette);
    window.resize(400, 200);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    input->setFocus();
    QTRY_VERIFY(input->hasFocus());
    QCOMPARE(view->focusPolicy(), Qt::ClickFocus);
    QCOMPARE(view->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
    QCOMPARE(view->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);

    Fill(*view, 5);
    view->Flush();
    // No such pixel exists before selecting, so those counted later come from the selection.
    QCOMPARE(PixelsOf(Grab(*view), active.rgb()), 0);
    view->SelectAll();
    const QImage image = Grab(*view);
    QVERIFY(!view->hasFocus());
    QVERIFY(PixelsOf(image, active.rgb()) > 50);
    QCOMPARE(PixelsOf(image, inactive.rgb()), 0);
  }

  void selectionIsReadable_data() {
    QTest::addColumn<QColor>("highlight");
    QTest::addColumn<QColor>("highlightedText");
    // By the WCAG formula white reaches about 3.7:1 on this blue and 1.07:1 on yellow, both short
    // of 4.5, so the view has to draw another background. The last row reaches about 6.8:1 and
    // must be left alone.
    QTest::newRow("selection blue") << QColor(0x30, 0x8c, 0xc6) << QColor(Qt::white);
    QTest::newRow("yellow under white") << QColor(Qt::yellow) << QColor(Qt::white);
    // Here the background can only get darker: even white gives this grey text just under 4:1,
    // while black gives more than 5:1.
    QTest::newRow("grey under grey") << QColor(0x77, 0x77, 0x77) << QColor(0x80, 0x80, 0x80);
    QTest::newRow("readable already") << QColor(0x1f, 0x5f, 0x8b) << QColor(Qt::white);
  }

  // Selected text is drawn in the highlighted-text colour on a background
  // that it reaches 4.5:1 against, whatever highlight the palette gives.
  void selectionIsReadable() {
    QFETCH(QColor, highlight);
    QFETCH(QColor, highlightedText);
    Shown shown;
    Transcript& view = shown.view;
    QPalette palette = view.palette();
    palette.setColor(QPalette::Active, QPalette::Highlight, highlight);
    palette.setColor(QPalette::Active, QPalette::HighlightedText, highlightedText);
    view.setPalette(palette);
    // Red differs from the highlighted-text colours of all rows, so a red pixel at the end means
    // text drawn in its own colour despite the selection.
    Fill(view, 5, colours::Red);
    view.SelectAll();
    view.Flush();
    const QImage image = Grab(view);
    // The selection's background: the commonest colour of the image.
    QHash<QRgb, int> counts;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) ++counts[image.pixel(x, y) | 0xFF000000];
    QRgb background = 0;
    int most = 0;
    for (auto it = counts.begin(); it != counts.end(); ++it) {
      // White is passed over because the space below the five lines is white and could outnumber
      // the selection's background.
      if (it.value() > most && it.key() != QColor(Qt::white).rgb()) {
        most = it.value();
        background = it.key();
      }
    }
    const double ratio = ContrastRatio(QColor(background), highlightedText);
    QVERIFY2(ratio >= 4.5, qPrintable(QColor(background).name() + QLatin1Char(' ') + QString::number(ratio)));
    // A highlight that already reaches the ratio must be used exactly as the palette gives it.
    if (ContrastRatio(highlight, highlightedText) >= 4.5) QCOMPARE(QColor(background), highlight);
    QCOMPARE(PixelsOf(image, qRgb(0xFF, 0, 0)), 0);  // no text left in its own colour
  }

  // Page keys on the focused transcript move by what fits in the view, in
  // lines of any height: from the top line, down to the line cut off at the
  // bottom; up, as many lines as fit above it. A line taller than the view is
  // passed in one step.
  void pageKeysFollowLineHeights_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("expected");
    // Lines 0-9 at 24 points, 10-99 at 8, 100 at 200 (taller than the
    // view), 101-149 at 8.
    Shown probe;
    const int height = probe.view.viewport()->height();
    const int big = height / RowHeight(probe.view.font(), 24);
    const int small = height / RowHeight(probe.view.font(), 8);
    QVERIFY(big >= 2 && big < 10 && small > big && small < 50);
    const QKeySequence down(Qt::Key_PageDown);
    const QKeySequence up(Qt::Key_PageUp);
    QTest::newRow("down over big lines") << 0 << down << big;
    QTest::newRow("down over small lines") << 10 << down << 10 + small;
    QTest::newRow("up over big lines") << 10 << up << 10 - big;
    QTest::newRow("up over small lines") << 60 << up << 60 - small;
    QTest::newRow("up near the top stops at the first line") << big - 1 << up << 0;
    QTest::newRow("down past a line taller than the view") << 100 << down << 101;
    QTest::newRow("up onto a line taller than the view") << 101 << up << 100;
    QTest::newRow("down and up again") << 20 << QKeySequence(Qt::Key_PageDown, Qt::Key_PageUp) << 20;
    QTest::newRow("home") << 60 << QKeySequence(Qt::CTRL | Qt::Key_Home) << 0;
  }

  void pageKeysFollowLineHeights() {
    QFETCH(int, start);
    QFETCH(QKeySequence, keys);
    QFETCH(int, expected);
    Shown shown;
    Transcript& view = shown.view;
    for (int i = 0; i < 150; ++i)
      view.AppendLine("linea " + QByteArray::number(i), colours::Black, i < 10 ? 24 : i == 100 ? 200 : 8);
    // The scroll bar's range is brought up to date here; before that its maximum is too small and
    // setValue would be clamped.
    view.Flush();
    view.verticalScrollBar()->setValue(start);
    QCOMPARE(view.FirstVisibleLine(), start);
    // A key sequence may hold several chords; they are pressed in turn, which is how "down and up
    // again" makes two moves.
    for (int k = 0; k < keys.count(); ++k) QTest::keyClick(&view, keys[k].key(), keys[k].keyboardModifiers());
    QCOMPARE(view.FirstVisibleLine(), expected);
  }

  void contextMenuCopiesAndSelectsAll() {
    QTranslator spanish;
    // The translation may not be installed. The menu is then expected in English, so the test runs
    // either way.
    const bool translated =
        spanish.load(QLocale(QLocale::Spanish), "qtbase", "_", QLibraryInfo::path(QLibraryInfo::TranslationsPath));
    if (translated) QCoreApplication::installTranslator(&spanish);
    Shown shown;
    Transcript& view = shown.view;
    Fill(view, 3);
    view.Flush();

    QStringList texts;
    QList<bool> enabled;
    // Opens the menu, notes its items in the variables above and triggers the one with the given
    // text. The states are those of the opened menu: on the first call Copy is still disabled,
    // although that call ends by selecting all.
    auto open = [&](const QString& trigger) {
      const test::MenuItems items = test::OpenContextMenu(view, QContextMenuEvent::Mouse, QPoint(10, 10), trigger);
      texts = items.texts;
      enabled = items.enabled;
    };

    const QString copy = translated ? "&Copiar" : "&Copy";
    const QString all = translated ? "Seleccionar todo" : "Select All";
    open(all);
    QCOMPARE(texts, (QStringList{copy, all}));
    QCOMPARE(enabled, (QList<bool>{false, true}));
    QCOMPARE(view.SelectedText(), QString("línea 0\nlínea 1\nlínea 2"));

    QGuiApplication::clipboard()->clear();
    open(copy);
    QCOMPARE(enabled, (QList<bool>{true, true}));
    QCOMPARE(QGuiApplication::clipboard()->text(), QString("línea 0\nlínea 1\nlínea 2"));
    if (translated) QCoreApplication::removeTranslator(&spanish);
  }

  // A line of a megabyte paints as quickly as any other: only what can be
  // in view is laid out. It is still selected and copied whole.
  void giantLines_data() {
    QTest::addColumn<QByteArray>("giant");
    QByteArray words;
    while (words.size() < (1 << 20)) words += "palabra ";
    words.truncate(1 << 20);
    QByteArray bytes(1 << 20, Qt::Uninitialized);
    // Cycles through 1 to 255 and so leaves out the zero byte: index 254 gives 255 and index 255
    // gives 1 again.
    for (int i = 0; i < bytes.size(); ++i) bytes[i] = char(1 + i % 255);
    QTest::newRow("1 MiB of words") << words;
    QTest::newRow("100,000 without spaces") << QByteArray(100000, 'x');
    QTest::newRow("1 MiB of every byte") << bytes;
    // Unlike the repeated texts above, the numbers differ along the line, so a selection taken
    // from a wrong place cannot match its start or end by chance.
    QByteArray numbers;
    for (int i = 0; numbers.size() < (1 << 20); ++i) numbers += QByteArray::number(i) + ' ';
    QTest::newRow("1 MiB of numbers") << numbers;
  }

  void giantLines() {
    QFETCH(QByteArray, giant);
    Shown shown;
    Transcript& view = shown.view;
    view.AppendLine("antes", colours::Black, 8);
    // The second run is given the full length of the line although 5 bytes are already taken;
    // storing clips it to the rest.
    view.AppendLine(giant, {Run{5, colours::Red, 8, true}, Run{giant.size(), colours::Black, 8, false}});
    view.Flush();
    QVERIFY(view.AtBottom());
    QVERIFY(DarkPixels(Grab(view)) > 100);  // its end fills the view
    // From the start of the row above the last to the end: a whole row and
    // the line's end, wherever its last row happens to wrap.
    QWidget* port = view.viewport();
    const int row = QFontMetrics(view.font()).lineSpacing();
    QTest::mousePress(port, Qt::LeftButton, {}, QPoint(1, port->height() - 4 - row));
    QTest::mouseMove(port, QPoint(port->width() - 1, port->height() - 1));
    QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(port->width() - 1, port->height() - 1));
    QVERIFY(view.SelectedText().size() > 10);
    // A selection that reaches the end of the line must be the exact tail of its text, although
    // the rows above were not laid out to find it.
    QVERIFY(ToDisplay(giant).endsWith(view.SelectedText()));

    for (int i = 0; i < 20; ++i) view.AppendLine(Ui("después ") + QByteArray::number(i), colours::Red, 8);
    view.Flush();
    QVERIFY(view.AtBottom());
    // The giant line has index 1; the 20 lines after it have pushed it out of view.
    QVERIFY(view.FirstVisibleLine() > 1);
    QVERIFY(RedRows(Grab(view)).Height() > 0);

    view.verticalScrollBar()->setValue(1);  // its start at the top: the red first run
    view.Flush();
    QVERIFY(RedRows(Grab(view)).Height() > 0);
    QTest::mousePress(view.viewport(), Qt::LeftButton, {}, QPoint(1, 1));
    QTest::mouseMove(view.viewport(), QPoint(100, 100));
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, QPoint(100, 100));
    QVERIFY2(view.SelectedText().size() > 10,
             qPrintable(QString::number(view.SelectedText().size()) + " " + QString::number(port->width())));
    QVERIFY(ToDisplay(giant).startsWith(view.SelectedText()));

    view.resize(200, 400);
    view.Flush();
    view.SelectAll();
    // One newline between neighbouring lines, so one fewer than there are lines, plus one
    // character for each stored byte. With 22 lines that is 21 newlines.
    qsizetype expected = view.LineCount() - 1;
    for (qsizetype i = 0; i < view.LineCount(); ++i) expected += view.LineText(i).size();
    QCOMPARE(view.SelectedText().size(), expected);
    QVERIFY(view.SelectedText().contains(ToDisplay(giant)));
  }

  // A cleared view is as a new one of its size and font, whatever it went
  // through before: nothing selected, at the top of an empty range, no drag
  // going on, and lines appended then show as in a new view, not as the
  // layouts of the old lines at the same indices.
  void clearedViewIsAsNew_data() {
    QTest::addColumn<int>("before");
    QTest::newRow("at the end") << 0;
    QTest::newRow("all selected") << 1;
    QTest::newRow("scrolled up") << 2;
    QTest::newRow("drag held past the edge") << 3;
    QTest::newRow("bigger font") << 4;
    QTest::newRow("giant last line") << 5;
  }

  void clearedViewIsAsNew() {
    QFETCH(int, before);
    Shown used;
    Transcript& view = used.view;
    for (int i = 0; i < 300; ++i) WriteChat(view, "Ana", "antes " + QByteArray::number(i), colours::Red);
    view.Flush();
    QWidget* port = view.viewport();
    QFont font = view.font();
    switch (before) {
      case 1: view.SelectAll(); break;
      case 2: view.verticalScrollBar()->setValue(10); break;
      // The button stays down through Clear, with the view already scrolling by itself. It is
      // released near the end of the test, after the check that a move no longer selects.
      case 3:
        view.verticalScrollBar()->setValue(0);
        QTest::mousePress(port, Qt::LeftButton, {}, QPoint(1, 3));
        QTest::mouseMove(port, QPoint(20, port->height() + 20));
        QTRY_VERIFY(view.FirstVisibleLine() > 0);
        break;
      case 4:
        font.setPointSize(font.pointSize() + 6);
        view.setFont(font);
        break;
      case 5: view.AppendLine(QByteArray(1 << 20, 'x'), colours::Red, 8); break;
    }
    view.Flush();
    view.Clear();

    // The view to compare with. It takes the font of the used one, which differs from the default
    // only in the "bigger font" case.
    Shown fresh;
    fresh.view.setFont(font);
    fresh.view.Flush();
    QCOMPARE(view.LineCount(), 0);
    QVERIFY(!view.HasSelection());
    QCOMPARE(view.SelectedText(), QString());
    QCOMPARE(view.FirstVisibleLine(), 0);
    QVERIFY(view.AtBottom());
    QCOMPARE(view.verticalScrollBar()->maximum(), fresh.view.verticalScrollBar()->maximum());
    QCOMPARE(view.verticalScrollBar()->pageStep(), fresh.view.verticalScrollBar()->pageStep());

    // The new lines reuse the indices 0 to 39 of old ones, but in black: a layout kept from before
    // Clear would show as red rows or as a difference between the two images.
    for (Transcript* t : {&view, &fresh.view}) {
      for (int i = 0; i < 40; ++i) t->AppendLine(Ui("después ") + QByteArray::number(i), colours::Black, 8);
      t->Flush();
    }
    QTest::qWait(120);  // a drag left running would scroll on meanwhile
    QCOMPARE(view.FirstVisibleLine(), fresh.view.FirstVisibleLine());
    QCOMPARE(view.AtBottom(), fresh.view.AtBottom());
    QCOMPARE(view.verticalScrollBar()->maximum(), fresh.view.verticalScrollBar()->maximum());
    QCOMPARE(Grab(view), Grab(fresh.view));
    QCOMPARE(RedRows(Grab(view)).Height(), 0);

    // A move with the button down selects only after a press in this view.
    const QPointF at(20, 5);
    // A move that no button caused but during which the left one is held, as in a drag. The press
    // that began the old drag came before Clear and must not count.
    QMouseEvent move(QEvent::MouseMove, at, port->mapToGlobal(at), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(port, &move);
    QVERIFY(!view.HasSelection());
    if (before == 3) QTest::mouseRelease(port, Qt::LeftButton, {}, QPoint(20, 5));

    view.SelectAll();
    fresh.view.SelectAll();
    QCOMPARE(view.SelectedText(), fresh.view.SelectedText());
    QVERIFY(view.SelectedText().startsWith(QStringLiteral("después 0\n")));
  }

  void hundredThousandLines() {
    Shown shown;
    Transcript& view = shown.view;
    for (int i = 0; i < 100000; ++i)
      WriteChat(view, "Nick" + QByteArray::number(i % 50), Ui("mensaje número ") + QByteArray::number(i));
    view.Flush();
    QCOMPARE(view.LineCount(), 100000);
    QVERIFY(view.AtBottom());
    QVERIFY(view.FirstVisibleLine() > 99980);
    view.verticalScrollBar()->setValue(0);
    view.Flush();
    QCOMPARE(view.FirstVisibleLine(), 0);
    // Jumps to the middle of lines that have not been in view, which must then be drawn and keep
    // their place when the width changes.
    view.verticalScrollBar()->setValue(50000);
    QVERIFY(!Grab(view).isNull());
    view.resize(500, 300);
    view.Flush();
    QCOMPARE(view.FirstVisibleLine(), 50000);
    QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
    QVERIFY(view.AtBottom());
    // 99999 % 50 is 49, hence the nick. The "ú" goes through Ui because the stored text has it as
    // a single byte, not as the two of a UTF-8 literal.
    QCOMPARE(view.LineText(99999), QByteArray("Nick49: mensaje n") + Ui("ú") + "mero 99999");
  }
};

// Widgets need a QApplication, which this main function creates. The generated moc code is
// included after the class because the class is declared in a source file and not in a header.
QTEST_MAIN(TestTranscript)
#include "tst_transcript.moc"
