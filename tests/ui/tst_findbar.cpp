// Find in the transcript: the folded match over the stored bytes, the order
// of matches up and down with the wrap, the highlights of a laid-out
// stretch, and the find bar on real channel and private windows offscreen.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QTest>
#include <QToolButton>
#include <memory>
#include <random>

#include "ChannelWindow.h"
#include "FindBar.h"
#include "PrivateWindow.h"
#include "Text.h"
#include "Transcript.h"
#include "TranscriptFind.h"
#include "TranscriptLines.h"
#include "Typing.h"

using namespace tertul;
using namespace tertul::test;

namespace {

WindowFactoryPort::ChannelCallbacks NoChannelCallbacks() {
  return {[](const QByteArray&) { return true; }, [](const QByteArray&) {}, [](const QByteArray&) {}, {}};
}

WindowFactoryPort::PrivateCallbacks NoPrivateCallbacks() {
  return {[](const QByteArray&) { return true; }, [](const QByteArray&) {}};
}

// "line:offset", with " wrapped" when the search went round; "none".
QString Describe(const std::optional<FindResult>& found) {
  if (!found) return QStringLiteral("none");
  return QStringLiteral("%1:%2%3")
      .arg(found->at.line)
      .arg(found->at.offset)
      .arg(found->wrapped ? QStringLiteral(" wrapped") : QString());
}

}  // namespace

class TestFindBar : public QObject {
  Q_OBJECT

  // A window's transcript, input line and find bar, filled with lines.
  struct Window {
    std::unique_ptr<QWidget> widget;
    Transcript* transcript;
    QLineEdit* input;
    FindBar* bar;
  };

  static Window MakeWindow(bool channel) {
    Window w;
    if (channel) {
      auto* c = new ChannelWindow("/Amistad/#Madrid", NoChannelCallbacks(), [] { return 8; });
      w = {std::unique_ptr<QWidget>(c), c->transcript, c->inputLine, c->findBar};
    } else {
      auto* p = new PrivateWindow("Ana", QByteArray(), NoPrivateCallbacks(), [] { return 8; });
      w = {std::unique_ptr<QWidget>(p), p->transcript, p->inputLine, p->findBar};
    }
    // The word is on lines 10 and 250, in other cases; 300 lines in all.
    for (int i = 0; i < 300; ++i) {
      QByteArray line = "Bea: linea " + QByteArray::number(i) + " de la charla";
      if (i == 10) line = "Ana: el CASTILLO de arriba";
      if (i == 250) line = "Luis: al castillo";
      w.transcript->AppendLine(line, colours::Black, 8);
    }
    w.widget->resize(400, 200);
    w.widget->show();
    w.widget->activateWindow();
    w.input->setFocus();
    return w;
  }

  // Whether the character at a place is drawn in the transcript's view.
  static bool InView(Transcript* t, TextPosition at) { return !t->CharacterRect(at).isEmpty(); }

 private slots:
  // Folding: case is ignored, accents are kept as typed, a character the code
  // page cannot hold matches nothing (not the '?' it would become).
  void patternMatches_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QByteArray>("text");  // as stored, Windows-1252
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("last");

    QTest::newRow("lower finds upper") << QStringLiteral("hola") << QByteArray("Ana: HOLA") << 5 << 5;
    QTest::newRow("upper finds lower") << QStringLiteral("HoLa") << QByteArray("hola y hola") << 0 << 7;
    QTest::newRow("accent finds its capital") << QStringLiteral("é") << Ui("CAFÉ") << 3 << 3;
    QTest::newRow("accented capital finds small") << QStringLiteral("ÉL") << Ui("él") << 0 << 0;
    QTest::newRow("plain does not find accented") << QStringLiteral("cafe") << Ui("café CAFÉ") << -1 << -1;
    QTest::newRow("accented does not find plain") << QStringLiteral("café") << QByteArray("cafe CAFE") << -1 << -1;
    QTest::newRow("eñe") << QStringLiteral("peña") << Ui("PEÑALARA") << 0 << 0;
    QTest::newRow("ene is not eñe") << QStringLiteral("pena") << Ui("PEÑALARA") << -1 << -1;
    QTest::newRow("caron letters fold") << QStringLiteral("š") << QByteArray("\x8A") << 0 << 0;
    QTest::newRow("y diaeresis folds") << QStringLiteral("ÿ") << QByteArray("\x9F") << 0 << 0;
    QTest::newRow("question mark") << QStringLiteral("?") << QByteArray("que?") << 3 << 3;
    QTest::newRow("outside the code page") << QStringLiteral("→") << QByteArray("que?") << -1 << -1;
    QTest::newRow("empty query") << QString() << QByteArray("hola") << -1 << -1;
    QTest::newRow("longer than the line") << QStringLiteral("holas") << QByteArray("hola") << -1 << -1;
    QTest::newRow("at the very end") << QStringLiteral("la") << QByteArray("hola") << 2 << 2;
    QTest::newRow("overlapping") << QStringLiteral("jaja") << QByteArray("jajaja") << 0 << 2;
    QTest::newRow("control bytes") << QString(QChar(1))
                                   << QByteArray(
                                          "a\x01"
                                          "b")
                                   << 1 << 1;
    QTest::newRow("pattern past the skip table's range")
        << QString(300, u'x') + u'y' << QByteArray(400, 'X') + "Y" + QByteArray(10, 'x') << 100 << 100;
  }
  void patternMatches() {
    QFETCH(QString, query);
    QFETCH(QByteArray, text);
    QFETCH(int, first);
    QFETCH(int, last);
    const FindPattern pattern(query);
    QCOMPARE(pattern.IndexIn(text), first);
    QCOMPARE(pattern.LastIndexIn(text, text.size()), last);
  }

  // The scan's skips against a plain comparison at every place, over texts
  // and queries from a few letters in both cases and with accents, where
  // matches overlap and repeat.
  void patternAgreesWithPlainComparison() {
    const QString letters = QStringLiteral("aAáÁbBñÑ ");
    std::mt19937 random(11);
    const auto pick = [&](int length) {
      QString out;
      for (int k = 0; k < length; ++k) out += letters[int(random() % letters.size())];
      return out;
    };
    const auto plain = [](const QString& text, const QString& query, qsizetype from) -> qsizetype {
      for (qsizetype at = from; at + query.size() <= text.size(); ++at) {
        if (text.mid(at, query.size()).toLower() == query.toLower()) return at;
      }
      return -1;
    };
    for (int round = 0; round < 3000; ++round) {
      const QString text = pick(int(random() % 40));
      const QString query = pick(1 + int(random() % 5));
      const qsizetype from = text.isEmpty() ? 0 : qsizetype(random() % text.size());
      const FindPattern pattern(query);
      const qsizetype got = pattern.IndexIn(FromDisplay(text), from);
      const qsizetype want = plain(text, query, from);
      QVERIFY2(
          got == want,
          qPrintable(
              QStringLiteral("\"%1\" in \"%2\" from %3: %4, not %5").arg(query, text).arg(from).arg(got).arg(want)));
    }
  }

  // Steps from the bottom: u for upwards (Enter, F3), d for downwards
  // (Shift+F3), each from the match the one before found.
  void searchOrderAndWrap_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("first is the newest, then up, then round")
        << QStringLiteral("hola") << QStringLiteral("uuuuu")
        << QStringList{"4:20", "4:5", "1:5", "0:5", "4:20 wrapped"};
    QTest::newRow("down from the bottom goes round to the top")
        << QStringLiteral("hola") << QStringLiteral("ddddd")
        << QStringList{"0:5 wrapped", "1:5", "4:5", "4:20", "0:5 wrapped"};
    QTest::newRow("back down after going up")
        << QStringLiteral("HOLA") << QStringLiteral("uuud") << QStringList{"4:20", "4:5", "1:5", "4:5"};
    QTest::newRow("one match goes round to itself")
        << QStringLiteral("operador") << QStringLiteral("uud") << QStringList{"2:10", "2:10 wrapped", "2:10 wrapped"};
    QTest::newRow("several in one line, right to left")
        << QStringLiteral("jaja") << QStringLiteral("uuu") << QStringList{"5:7", "5:5", "5:7 wrapped"};
    QTest::newRow("accent as typed") << QStringLiteral("ADIÓS") << QStringLiteral("u") << QStringList{"3:6"};
    QTest::newRow("no match") << QStringLiteral("adios") << QStringLiteral("ud") << QStringList{"none", "none"};
    QTest::newRow("empty query") << QString() << QStringLiteral("u") << QStringList{"none"};
  }
  void searchOrderAndWrap() {
    QFETCH(QString, query);
    QFETCH(QString, steps);
    QFETCH(QStringList, expected);
    TranscriptLines lines;
    for (const char* text : {"Ana: Hola a todos", "Bea: hola, Ana", " * Ana es operador del canal", "Luis: adi\xF3s",
                             "Ana: HOLA otra vez, hola", "Eva: jajaja"})
      lines.Append(text, {});
    const FindPattern pattern(query);
    TextPosition from{lines.Count(), 0};
    QStringList got;
    for (const QChar step : steps) {
      const auto found = step == u'u' ? FindUpwards(lines, pattern, from) : FindDownwards(lines, pattern, from);
      got << Describe(found);
      if (found) from = found->at;
    }
    QCOMPARE(got, expected);
  }

  void searchEmptyStoreAndStalePlace() {
    TranscriptLines lines;
    const FindPattern pattern(QStringLiteral("a"));
    QVERIFY(!FindUpwards(lines, pattern, {0, 0}));
    QVERIFY(!FindDownwards(lines, pattern, {5, 3}));
    lines.Append("la casa", {});
    // A place past the end (a cleared transcript) counts as the bottom.
    QCOMPARE(Describe(FindUpwards(lines, pattern, {9, 9})), QStringLiteral("0:6"));
    QCOMPARE(Describe(FindDownwards(lines, pattern, {0, 99})), QStringLiteral("0:1 wrapped"));
  }

  // The highlights of a stretch of "abcabcabc" for "bca": matches cut by
  // the stretch's ends are clipped to it, and the current one is drawn last.
  void highlightsOfAStretch_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<int>("current");  // offset of the current match, -1 none
    QTest::addColumn<QString>("expected");

    QTest::newRow("whole line") << 0 << 9 << -1 << QStringLiteral("1+3 4+3");
    QTest::newRow("current drawn last") << 0 << 9 << 1 << QStringLiteral("4+3 1+3*");
    QTest::newRow("cut at both ends") << 2 << 4 << 4 << QStringLiteral("0+2 2+2*");
    QTest::newRow("stretch without a match") << 7 << 2 << -1 << QString();
  }
  void highlightsOfAStretch() {
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(int, current);
    QFETCH(QString, expected);
    TranscriptLines lines;
    lines.Append("zzz", {});
    lines.Append("abcabcabc", {});
    const FindPattern pattern(QStringLiteral("BCA"));
    std::optional<TextPosition> at;
    if (current >= 0) at = TextPosition{1, current};
    const QList<QTextLayout::FormatRange> ranges = FindHighlights(lines, 1, start, length, pattern, at);
    QStringList got;
    const QBrush light = FindHighlights(lines, 1, 0, 9, pattern, std::nullopt).value(0).format.background();
    for (const auto& r : ranges)
      got << QStringLiteral("%1+%2%3").arg(r.start).arg(r.length).arg(r.format.background() == light ? "" : "*");
    QCOMPARE(got.join(u' '), expected);
    QVERIFY(FindHighlights(lines, 0, 0, 3, pattern, at).isEmpty());
  }

  // Ctrl+F, Enter, F3, Shift+F3 and Escape on a real window: where the
  // search goes, what the bar says, what is in view, where the focus goes.
  void barKeys_data() {
    QTest::addColumn<bool>("channel");
    QTest::newRow("channel window") << true;
    QTest::newRow("private window") << false;
  }
  void barKeys() {
    QFETCH(bool, channel);
    Window w = MakeWindow(channel);
    QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
    QTRY_VERIFY(w.input->hasFocus());
    QVERIFY(w.bar->isHidden());

    QTest::keyClick(w.input, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.bar->isVisible());
    QTRY_VERIFY(w.bar->field->hasFocus());
    QCOMPARE(w.bar->label->text(), QStringLiteral("Bu&scar:"));
    QCOMPARE(w.bar->label->buddy(), w.bar->field);
    Type(w.bar->field, QStringLiteral("Castillo"));

    const TextPosition lower{250, 9}, upper{10, 8};
    QTest::keyClick(w.bar->field, Qt::Key_Return);
    QCOMPARE(w.transcript->FindCurrent(), std::optional(lower));
    QVERIFY(InView(w.transcript, lower));
    QCOMPARE(w.bar->feedback->text(), QString());

    QTest::keyClick(w.bar->field, Qt::Key_F3);
    QCOMPARE(w.transcript->FindCurrent(), std::optional(upper));
    QVERIFY(InView(w.transcript, upper));
    QVERIFY(!InView(w.transcript, lower));

    QTest::keyClick(w.bar->field, Qt::Key_Enter);  // the keypad's
    QCOMPARE(w.transcript->FindCurrent(), std::optional(lower));
    QCOMPARE(w.bar->feedback->text(), QStringLiteral("Continuando desde el final"));
    QVERIFY(InView(w.transcript, lower));

    QTest::keyClick(w.bar->field, Qt::Key_F3, Qt::ShiftModifier);
    QCOMPARE(w.transcript->FindCurrent(), std::optional(upper));
    QCOMPARE(w.bar->feedback->text(), QStringLiteral("Continuando desde el principio"));

    // F3 works from the input line too, while the bar is open.
    w.input->setFocus();
    QTRY_VERIFY(w.input->hasFocus());
    QTest::keyClick(w.input, Qt::Key_F3);
    QCOMPARE(w.transcript->FindCurrent(), std::optional(lower));
    QCOMPARE(w.bar->feedback->text(), QStringLiteral("Continuando desde el final"));

    // Ctrl+F again puts the focus back in the field with its text selected.
    QTest::keyClick(w.input, Qt::Key_F, Qt::ControlModifier);
    QTRY_VERIFY(w.bar->field->hasFocus());
    QCOMPARE(w.bar->field->selectedText(), QStringLiteral("Castillo"));

    QTest::keyClick(w.bar->field, Qt::Key_Escape);
    QVERIFY(w.bar->isHidden());
    QTRY_VERIFY(w.input->hasFocus());
    QCOMPARE(w.transcript->FindCurrent(), std::nullopt);
    // The window's input and transcript are as before: no line was added.
    QCOMPARE(w.transcript->LineCount(), 300);
    QCOMPARE(w.input->text(), QString());
  }

  void noMatchSaysSoAndTypingStartsAgain() {
    Window w = MakeWindow(true);
    QVERIFY(QTest::qWaitForWindowExposed(w.widget.get()));
    w.bar->Open();
    QTRY_VERIFY(w.bar->field->hasFocus());
    Type(w.bar->field, QStringLiteral("castillos"));
    QTest::keyClick(w.bar->field, Qt::Key_Return);
    QCOMPARE(w.bar->feedback->text(), QStringLiteral("No encontrado"));
    QCOMPARE(w.transcript->FindCurrent(), std::nullopt);
    // Mending the text clears the message; the next search starts at the
    // bottom again.
    QTest::keyClick(w.bar->field, Qt::Key_Backspace);
    QCOMPARE(w.bar->feedback->text(), QString());
    QTest::keyClick(w.bar->field, Qt::Key_Return);
    QTest::keyClick(w.bar->field, Qt::Key_Return);
    QCOMPARE(w.transcript->FindCurrent(), std::optional(TextPosition{10, 8}));
    Type(w.bar->field, QStringLiteral(" "));
    QCOMPARE(w.transcript->FindCurrent(), std::nullopt);
    QTest::keyClick(w.bar->field, Qt::Key_Backspace);
    QTest::keyClick(w.bar->field, Qt::Key_Return);
    QCOMPARE(w.transcript->FindCurrent(), std::optional(TextPosition{250, 9}));
    // Clearing the transcript under an open bar: the next search starts at
    // the new bottom.
    w.transcript->Clear();
    w.transcript->AppendLine("castillo", colours::Black, 8);
    QTest::keyClick(w.bar->field, Qt::Key_Return);
    QCOMPARE(w.transcript->FindCurrent(), std::optional(TextPosition{0, 0}));
    QCOMPARE(w.bar->feedback->text(), QString());
    // The close button closes as Escape does.
    w.bar->closeButton->click();
    QVERIFY(w.bar->isHidden());
    QTRY_VERIFY(w.input->hasFocus());
  }

  // Inside the main window's area the keys and the bar's access key act in
  // the child window that has the focus, not in another one.
  void keysActInTheFocusedChildOnly() {
    QMdiArea area;
    auto* a = new ChannelWindow("/A/#a", NoChannelCallbacks(), [] { return 8; });
    auto* b = new ChannelWindow("/A/#b", NoChannelCallbacks(), [] { return 8; });
    area.addSubWindow(a);
    area.addSubWindow(b);
    area.resize(800, 600);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    area.activateWindow();
    area.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(b->parentWidget()));
    b->inputLine->setFocus();
    QTRY_VERIFY(b->inputLine->hasFocus());
    QTest::keyClick(b->inputLine, Qt::Key_F, Qt::ControlModifier);
    QVERIFY(b->findBar->isVisible());
    QVERIFY(a->findBar->isHidden());

    area.setActiveSubWindow(qobject_cast<QMdiSubWindow*>(a->parentWidget()));
    a->findBar->Open();
    a->inputLine->setFocus();
    QTRY_VERIFY(a->inputLine->hasFocus());
    QTest::keyClick(a->inputLine, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(a->findBar->field->hasFocus());
    QVERIFY(!b->findBar->field->hasFocus());
  }
};

QTEST_MAIN(TestFindBar)
#include "tst_findbar.moc"
