// The selection of the transcript, without a window: words, everything, the
// copied text across lines, and anchor and cursor in either order.
#include <QTest>

#include "Text.h"
#include "TranscriptSelection.h"

using namespace tertul;

namespace tertul {
// Qt Test finds this overload through the type's namespace, so it has to sit in tertul; with it a
// failing QCOMPARE prints a position as, say, {0, 4}. The array comes from QTest::toString, and
// QCOMPARE frees it.
char* toString(const TextPosition& p) { return QTest::toString(QString("{%1, %2}").arg(p.line).arg(p.offset)); }
}  // namespace tertul

// addColumn and QFETCH carry positions through Qt's meta-type system, which needs this
// declaration, at global scope and ahead of the first use.
Q_DECLARE_METATYPE(tertul::TextPosition)

namespace {

// A store of the given lines, written as UTF-8 and kept as Windows-1252.
TranscriptLines Store(const QStringList& texts) {
  TranscriptLines lines;
  for (const QString& text : texts) lines.Append(FromDisplay(text), {});
  return lines;
}

// The lines most cases select in.
const QStringList kLines{"uno dos, tres", "", QString::fromUtf8("canción_2 año€ …fin"), "  "};

}  // namespace

// Qt Test runs a slot once per row of the slot with the same name plus _data, and once where there
// is none. Each test builds its own store and selection, so none depends on another having run.
class TestTranscriptSelection : public QObject {
  Q_OBJECT
 private slots:
  void selectWord_data() {
    QTest::addColumn<TextPosition>("at");
    QTest::addColumn<QString>("word");
    QTest::newRow("inside a word") << TextPosition{0, 5} << "dos";
    QTest::newRow("on its first letter") << TextPosition{0, 4} << "dos";
    // Offset 7 is the comma. The word that ends there wins over the character that follows.
    QTest::newRow("just after its last letter") << TextPosition{0, 7} << "dos";
    QTest::newRow("at the start of the line") << TextPosition{0, 0} << "uno";
    QTest::newRow("at the end of the line") << TextPosition{0, 13} << "tres";
    // With no letter on either side, the one character after the position is selected: offset 8
    // lies between the comma and the space, and gives the space.
    QTest::newRow("between two non-letters") << TextPosition{0, 8} << " ";
    QTest::newRow("accents, digits and underscore") << TextPosition{2, 3} << QString::fromUtf8("canción_2");
    QTest::newRow("a letter above 0x7F") << TextPosition{2, 11} << QString::fromUtf8("año");
    QTest::newRow("the ellipsis is no letter") << TextPosition{2, 15} << QString::fromUtf8("…");
    QTest::newRow("a word after the ellipsis") << TextPosition{2, 17} << "fin";
    QTest::newRow("an empty line") << TextPosition{1, 0} << "";
    QTest::newRow("spaces only") << TextPosition{3, 1} << " ";
    // Clamped to 13, the line's length, which is just after "tres".
    QTest::newRow("past the end of the line") << TextPosition{0, 99} << "tres";
    QTest::newRow("before the start of the line") << TextPosition{0, -5} << "uno";
  }

  void selectWord() {
    QFETCH(TextPosition, at);
    QFETCH(QString, word);
    const TranscriptLines lines = Store(kLines);
    TranscriptSelection selection;
    selection.SelectWord(lines, at);
    QCOMPARE(selection.Text(lines), word);
    QCOMPARE(selection.IsEmpty(), word.isEmpty());
    QCOMPARE(selection.Start().line, at.line);
    QCOMPARE(selection.End().line, at.line);
  }

  // A place outside the lines leaves the selection as it was.
  void selectWordOutsideTheLines() {
    const TranscriptLines lines = Store(kLines);
    TranscriptSelection selection;
    selection.MoveTo({0, 1});
    selection.ExtendTo({0, 3});
    for (const TextPosition at : {TextPosition{4, 0}, TextPosition{-1, 0}}) {
      selection.SelectWord(lines, at);
      QCOMPARE(selection.Text(lines), QString("no"));
    }
    // In an empty store even {0, 0} is outside, and the start set above must survive.
    selection.SelectWord(TranscriptLines(), {0, 0});
    QCOMPARE(selection.Start(), (TextPosition{0, 1}));
  }

  void selectAll() {
    TranscriptSelection selection;
    selection.SelectAll(TranscriptLines());
    QVERIFY(selection.IsEmpty());
    QCOMPARE(selection.Text(TranscriptLines()), QString());

    const TranscriptLines lines = Store(kLines);
    selection.SelectAll(lines);
    QVERIFY(!selection.IsEmpty());
    QCOMPARE(selection.Start(), (TextPosition{0, 0}));
    // The end is the last line's index and its length, here two spaces.
    QCOMPARE(selection.End(), (TextPosition{3, 2}));
    QCOMPARE(selection.Text(lines), kLines.join('\n'));

    selection.Clear();
    QVERIFY(selection.IsEmpty());
    QCOMPARE(selection.Text(lines), QString());
  }

  // What is copied between an anchor and a cursor, and which is the start:
  // the same text whichever way the user dragged.
  void textBetween_data() {
    QTest::addColumn<TextPosition>("anchor");
    QTest::addColumn<TextPosition>("cursor");
    QTest::addColumn<QString>("text");
    QTest::newRow("within a line") << TextPosition{0, 4} << TextPosition{0, 8} << "dos,";
    QTest::newRow("into the next line") << TextPosition{0, 9} << TextPosition{2, 7}
                                        << QString::fromUtf8("tres\n\ncanción");
    QTest::newRow("whole lines") << TextPosition{0, 0} << TextPosition{3, 2} << kLines.join('\n');
    QTest::newRow("end of one line to the start of the next") << TextPosition{0, 13} << TextPosition{1, 0} << "\n";
    QTest::newRow("bytes above 0x7F") << TextPosition{2, 10} << TextPosition{2, 15} << QString::fromUtf8("año€ ");
    QTest::newRow("nothing") << TextPosition{2, 4} << TextPosition{2, 4} << "";
    QTest::newRow("offsets past the end of their lines") << TextPosition{0, 10} << TextPosition{1, 50} << "res\n";
  }

  void textBetween() {
    QFETCH(TextPosition, anchor);
    QFETCH(TextPosition, cursor);
    QFETCH(QString, text);
    const TranscriptLines lines = Store(kLines);
    for (const bool reversed : {false, true}) {
      TranscriptSelection selection;
      selection.MoveTo(reversed ? cursor : anchor);
      selection.ExtendTo(reversed ? anchor : cursor);
      QCOMPARE(selection.Text(lines), text);
      QCOMPARE(selection.IsEmpty(), anchor == cursor);
      // Positions order by line, then offset. They come back as given: the row with offset 50
      // expects {1, 50} here, although the copied text stops at the line's end.
      QCOMPARE(selection.Start(), std::min(anchor, cursor));
      QCOMPARE(selection.End(), std::max(anchor, cursor));
    }
  }

  // The part of each line that is painted as selected.
  void spansOfLines() {
    const TranscriptLines lines = Store(kLines);
    TranscriptSelection selection;
    selection.MoveTo({2, 3});
    selection.ExtendTo({0, 8});  // the anchor after the cursor
    const QList<std::pair<qsizetype, qsizetype>> expected{{8, 13}, {0, 0}, {0, 3}, {0, 0}};
    for (qsizetype line = 0; line < lines.Count(); ++line) {
      const TranscriptSelection::Span span = selection.In(lines, line);
      QCOMPARE(std::pair(span.from, span.to), expected[line]);
    }
    QCOMPARE(selection.In(lines, -1).to, 0);
    QCOMPARE(selection.In(lines, 4).to, 0);
  }

  // A selection keeps its text while lines are appended: the store only grows.
  void survivesNewLines() {
    TranscriptLines lines = Store(kLines);
    TranscriptSelection selection;
    selection.MoveTo({0, 4});
    selection.ExtendTo({2, 9});
    const QString before = selection.Text(lines);
    for (int i = 0; i < 20000; ++i) lines.Append("otra " + QByteArray::number(i), {});
    QCOMPARE(selection.Text(lines), before);
    // ExtendTo moves the cursor and keeps the anchor at {0, 4}. Index 4 is the line "otra 0", of
    // which four bytes are taken.
    selection.ExtendTo({kLines.size(), 4});  // into the first new line
    QVERIFY(selection.Text(lines).endsWith(QString::fromUtf8("  \notra")));
  }
};

// No GUI application is created, so a test added here cannot use widgets.
QTEST_GUILESS_MAIN(TestTranscriptSelection)
#include "tst_transcriptselection.moc"
