// The line store of the transcript, without a window: the runs of each line,
// its bytes across the store's blocks, and formats shared between lines.
#include <QTest>
#include <limits>

#include "Text.h"
#include "TranscriptLines.h"

using namespace tertul;
using Run = TranscriptLines::Run;

namespace {

// The runs as text, so that a failing comparison shows them.
QStringList Shown(const QList<Run>& runs) {
  QStringList out;
  for (const Run& r : runs)
    out.append(
        QString::asprintf("%lld #%06x %dpt%s", qlonglong(r.length), r.colour, r.pointSize, r.bold ? " bold" : ""));
  return out;
}

Run Sized(Run r, qsizetype length) {
  r.length = length;
  return r;
}

// A line of the given length whose bytes depend on the line, so that a line
// read from the wrong place shows.
QByteArray Filled(qsizetype line, qsizetype length) {
  QByteArray text(length, Qt::Uninitialized);
  for (qsizetype i = 0; i < length; ++i) text[i] = char((line * 7 + i) % 251 + 1);
  return text;
}

}  // namespace

class TestTranscriptLines : public QObject {
  Q_OBJECT
 private slots:
  // Whatever runs a line comes with, the stored ones cover its bytes
  // exactly, none is empty but the one of an empty line, and each keeps
  // its format.
  void runsCoverTheLine_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QList<Run>>("runs");
    QTest::addColumn<QList<Run>>("stored");
    const Run bold{0, colours::Purple, 10, true};
    const Run red{0, colours::Red, 12, false};
    const Run odd{0, 0xFFFFFFFF, -40, true};
    const qsizetype huge = std::numeric_limits<qsizetype>::max();

    QTest::newRow("runs as long as the line") << QByteArray("Ana: hola") << QList<Run>{Sized(bold, 4), Sized(red, 5)}
                                              << QList<Run>{Sized(bold, 4), Sized(red, 5)};
    QTest::newRow("huge lengths") << QByteArray("abcd") << QList<Run>{Sized(bold, huge), Sized(red, huge)}
                                  << QList<Run>{Sized(bold, 4)};
    QTest::newRow("huge then negative") << QByteArray("abcd") << QList<Run>{Sized(red, 1), Sized(bold, -huge)}
                                        << QList<Run>{Sized(red, 1), Sized(bold, 3)};
    QTest::newRow("last run of zero takes the rest")
        << QByteArray("abcd") << QList<Run>{Sized(red, 2), Sized(bold, 0)} << QList<Run>{Sized(red, 2), Sized(bold, 2)};
    QTest::newRow("values kept as given") << QByteArray("xy") << QList<Run>{Sized(odd, 2)} << QList<Run>{Sized(odd, 2)};
    QTest::newRow("empty line, several runs")
        << QByteArray() << QList<Run>{Sized(red, 3), Sized(bold, 1)} << QList<Run>{Sized(bold, 0)};
    QTest::newRow("empty line, no runs") << QByteArray() << QList<Run>{} << QList<Run>{Run{}};
    QList<Run> many;
    for (int i = 0; i < 300; ++i) many.append(Run{1, Rgb(i), 8 + i % 3, i % 2 == 0});
    QTest::newRow("more runs than bytes") << QByteArray(200, 'a') << many << many.first(200);
  }

  void runsCoverTheLine() {
    QFETCH(QByteArray, text);
    QFETCH(QList<Run>, runs);
    QFETCH(QList<Run>, stored);
    TranscriptLines lines;
    lines.Append("antes", {Run{5, colours::Green, 10, false}});
    lines.Append(text, runs);
    lines.Append("", {});
    QCOMPARE(lines.Count(), 3);
    QCOMPARE(Shown(lines.Runs(1)), Shown(stored));
    qsizetype covered = 0;
    for (const Run& r : lines.Runs(1)) covered += r.length;
    QCOMPARE(covered, text.size());
    // The drawing code finds the line's runs between its first and the next line's.
    QCOMPARE(qsizetype(lines.EndRun(1) - lines.FirstRun(1)), stored.size());
    // The neighbours keep theirs.
    QCOMPARE(Shown(lines.Runs(0)), Shown({Run{5, colours::Green, 10, false}}));
    QCOMPARE(Shown(lines.Runs(2)), Shown({Run{}}));
  }

  // Many lines of many lengths cross the blocks the store keeps lines, runs
  // and bytes in; each is read back whole from its own place.
  void textAcrossManyLines_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("lengths");  // repeated over the lines
    QTest::newRow("short lines past several blocks of lines") << 20000 << QList<int>{0, 1, 17, 60};
    QTest::newRow("lines at the size kept in shared blocks") << 100 << QList<int>{4095, 4096, 1};
    QTest::newRow("lines just longer than that") << 100 << QList<int>{4097, 3};
    QTest::newRow("a line larger than a shared block") << 5 << QList<int>{70000, 0, 65536};
  }

  void textAcrossManyLines() {
    QFETCH(int, count);
    QFETCH(QList<int>, lengths);
    TranscriptLines lines;
    for (int i = 0; i < count; ++i) {
      const QByteArray text = Filled(i, lengths[i % lengths.size()]);
      lines.Append(text, {Run{2, Rgb(i % 5), 8, true}, Run{text.size(), Rgb(i % 5), 8, false}});
    }
    QCOMPARE(lines.Count(), count);
    for (int i = 0; i < count; ++i) {
      const qsizetype length = lengths[i % lengths.size()];
      const QByteArray text = lines.Text(i);
      if (text != Filled(i, length)) QFAIL(qPrintable(QString("line %1 of %2 bytes differs").arg(i).arg(length)));
      if (lines.Bytes(i) != text || lines.Length(i) != length) QFAIL(qPrintable(QString("line %1").arg(i)));
      const QList<Run> runs = lines.Runs(i);
      const QList<Run> expected = length == 0 ? QList<Run>{Run{0, Rgb(i % 5), 8, false}}
                                  : length <= 2
                                      ? QList<Run>{Run{length, Rgb(i % 5), 8, true}}
                                      : QList<Run>{Run{2, Rgb(i % 5), 8, true}, Run{length - 2, Rgb(i % 5), 8, false}};
      if (runs != expected) QFAIL(qPrintable(QString("runs of line %1").arg(i)));
    }
    // Five colours, bold or not: formats are shared, not stored per run.
    QVERIFY(lines.FormatCount() <= 10);
    QCOMPARE(lines.Text(-1), QByteArray());
    QCOMPARE(lines.Text(count), QByteArray());
    QVERIFY(lines.Runs(count).isEmpty());
  }

  // Every byte, 0x00 and those above 0x7F too, comes back as it went in.
  void keepsEveryByte() {
    QByteArray all;
    for (int b = 0; b < 256; ++b) all.append(char(b));
    TranscriptLines lines;
    lines.Append(all, {Run{128, colours::Red, 8, false}, Run{128, colours::Blue, 8, true}});
    lines.Append(Ui("canción €"), {});
    lines.Append(QByteArray("\0\0", 2), {});
    QCOMPARE(lines.Text(0), all);
    QCOMPARE(lines.Length(0), 256);
    QCOMPARE(lines.Text(1), QByteArray("canci\xF3n \x80"));
    QCOMPARE(lines.Text(2), QByteArray("\0\0", 2));
    QCOMPARE(ToDisplay(lines.Text(1)), QString::fromUtf8("canción €"));
  }

  // A line's bytes never move while lines arrive: the view and the selection
  // keep using them.
  void bytesStayInPlace() {
    TranscriptLines lines;
    lines.Append("primera", {});
    lines.Append(QByteArray(5000, 'x'), {});
    const void* first = lines.Bytes(0).data();
    const void* longOne = lines.Bytes(1).data();
    for (int i = 0; i < 50000; ++i) lines.Append(Filled(i, i % 90), {});
    QCOMPARE(static_cast<const void*>(lines.Bytes(0).data()), first);
    QCOMPARE(static_cast<const void*>(lines.Bytes(1).data()), longOne);
    QCOMPARE(lines.Text(0), QByteArray("primera"));
    QCOMPARE(lines.Text(1), QByteArray(5000, 'x'));
  }
};

QTEST_GUILESS_MAIN(TestTranscriptLines)
#include "tst_transcriptlines.moc"
