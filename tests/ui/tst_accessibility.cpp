// What a screen reader finds, read through Qt's accessibility interfaces: the
// names of the controls, the transcript as text (lines, boundaries,
// selection, caret, geometry, formats), the notifications of new lines, and
// what the user list says of each entry.
//
// Qt sends notifications only while an assistive client listens, which an
// offscreen run never has: the notification cases are skipped there and run
// in tst_accessibility_atspi, this program on an X display with an
// accessibility bus of its own, where the hook below takes them.
#include <QAccessible>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QTextBoundaryFinder>
#include <memory>

#include "ChannelWindow.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "PrivateWindow.h"
#include "Text.h"
#include "Transcript.h"
#include "TranscriptAccessible.h"
#include "UserList.h"
#include "Wait.h"

using namespace tertul;
using namespace tertul::test;

namespace {

// A notification about a transcript's text, as the hook saw it.
struct Told {
  QAccessible::Event type;
  QObject* object;
  int position;  // insertion: where; selection: its start
  int end;       // selection: its end
  QString text;  // insertion: what
  int cursor;
};
QList<Told> told;

void Hook(QAccessibleEvent* event) {
  if (!qobject_cast<Transcript*>(event->object())) return;
  if (event->type() == QAccessible::TextInserted) {
    auto* e = static_cast<QAccessibleTextInsertEvent*>(event);
    told.append({e->type(), e->object(), e->changePosition(), -1, e->textInserted(), e->cursorPosition()});
  } else if (event->type() == QAccessible::TextSelectionChanged) {
    auto* e = static_cast<QAccessibleTextSelectionEvent*>(event);
    told.append({e->type(), e->object(), e->selectionStart(), e->selectionEnd(), QString(), e->cursorPosition()});
  }
}

QList<Told> ToldOf(QAccessible::Event type) {
  QList<Told> out;
  for (const Told& t : told) {
    if (t.type == type) out.append(t);
  }
  return out;
}

QAccessibleInterface* Accessible(QObject* object) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(object);
  if (!iface) qWarning() << "no accessible interface for" << object;
  return iface;
}

// The names of the labels that name a control.
QStringList LabelsOf(QAccessibleInterface* iface) {
  QStringList names;
  for (const auto& [label, relation] : iface->relations(QAccessible::Label))
    names.append(label->text(QAccessible::Name));
  return names;
}

QAccessibleTextInterface* TextOf(Transcript& view) {
  QAccessibleInterface* iface = Accessible(&view);
  return iface ? iface->textInterface() : nullptr;
}

// A transcript in a window of its own, shown, with the given lines.
struct Shown {
  Transcript view;
  explicit Shown(const QList<QByteArray>& lines = {}) {
    view.resize(372, 162);
    for (const QByteArray& line : lines) view.AppendLine(line, colours::Black, 8);
    view.show();
    view.Flush();
  }
  QAccessibleTextInterface* Text() { return TextOf(view); }
};

enum class Side { Before, At, After };

struct Found {
  QString text;
  int start = -1;
  int end = -1;
  bool operator==(const Found&) const = default;
};

Found Ask(const QAccessibleTextInterface& t, Side side, int offset, QAccessible::TextBoundaryType type) {
  Found f;
  switch (side) {
    case Side::Before: f.text = t.textBeforeOffset(offset, type, &f.start, &f.end); break;
    case Side::At: f.text = t.textAtOffset(offset, type, &f.start, &f.end); break;
    case Side::After: f.text = t.textAfterOffset(offset, type, &f.start, &f.end); break;
  }
  return f;
}

// Qt's rules may say "none" by a range from -1 to some offset; the
// transcript says it by -1 to -1.
Found None(Found f) { return f.start < 0 || f.end < 0 ? Found{} : f; }

// Whether Qt's default textAtOffset ends for the word at an offset: it walks
// back to where a word begins or ends, and never ends when there is none
// before the start of the text.
bool QtFindsWordAt(const QString& text, int offset) {
  QTextBoundaryFinder finder(QTextBoundaryFinder::Word, text);
  finder.setPosition(offset);
  while (!(finder.boundaryReasons() & (QTextBoundaryFinder::StartOfItem | QTextBoundaryFinder::EndOfItem))) {
    if (finder.toPreviousBoundary() <= 0) break;
  }
  return finder.position() >= 0;
}

QString Joined(const QList<QByteArray>& lines) {
  QString out;
  for (qsizetype i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + ToDisplay(lines[i]);
  return out;
}

char* toString(const Found& f) {
  return QTest::toString(QStringLiteral("\"%1\" [%2, %3)").arg(f.text.left(80)).arg(f.start).arg(f.end));
}

}  // namespace

Q_DECLARE_METATYPE(Side)

class TestAccessibility : public QObject {
  Q_OBJECT

  // Notifications are sent only while a client listens (see the top).
  static bool Listening() { return QAccessible::isActive(); }

 private slots:
  void initTestCase() {
    QAccessible::installUpdateHandler(Hook);
    // On the accessibility bus, Qt takes a moment to find it.
    if (qEnvironmentVariableIsSet("QT_LINUX_ACCESSIBILITY_ALWAYS_ON")) WAIT_VERIFY_T(QAccessible::isActive(), 10000);
  }

  void init() { told.clear(); }

  // --- Names ----------------------------------------------------------------

  void controlNames_data() {
    QTest::addColumn<QString>("window");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("labelled");  // a label of that name names it too
    const auto row = [](const char* tag, const char* window, const char* control, const char* name, bool labelled) {
      QTest::newRow(tag) << QString(window) << QString(control) << QString(name) << labelled;
    };
    row("nick", "main", "nickEdit", "Apodo", true);
    row("connect", "main", "connectButton", "Conectar", false);
    row("category", "main", "categoryCombo", "Categoría", true);
    row("channel box", "main", "channelCombo", "Canal", true);
    row("join", "main", "joinButton", "Entrar", false);
    row("user search", "main", "userSearchEdit", "Buscar usuario", false);
    row("search", "main", "searchButton", "Buscar", false);
    row("channel input", "channel", "inputLine", "Texto para enviar", false);
    row("channel transcript", "channel", "transcript", "Conversación", false);
    row("user list", "channel", "userList", "Usuarios del canal", false);
    row("private input", "private", "inputLine", "Texto para enviar", false);
    row("private transcript", "private", "transcript", "Conversación", false);
  }

  void controlNames() {
    QFETCH(QString, window);
    QFETCH(QString, control);
    QFETCH(QString, name);
    QFETCH(bool, labelled);
    MainWindow form(TestConfig());
    auto* channel = static_cast<ChannelWindow*>(form.CreateChannelWindow("/Amistad/#Charla", {}));
    auto* query = static_cast<PrivateWindow*>(form.CreatePrivateWindow("Ana", "", {}));
    form.show();
    // The boxes hold texts, as once connected.
    form.AddCategory("Amistad");
    form.categoryCombo->setCurrentIndex(0);
    form.SetChannelText(Ui("  (Seleccione un canal)  "));
    QWidget* owner = window == "main"      ? static_cast<QWidget*>(&form)
                     : window == "channel" ? static_cast<QWidget*>(channel)
                                           : static_cast<QWidget*>(query);
    auto* widget = owner->findChild<QWidget*>(control);
    QVERIFY(widget);
    QAccessibleInterface* iface = Accessible(widget);
    QVERIFY(iface);
    const QString said = iface->text(QAccessible::Name);
    const QStringList labels = LabelsOf(iface);
    // Where readers follow the labels (AT-SPI), Qt names a box after its text.
    if (iface->role() == QAccessible::ComboBox)
      QVERIFY2(said == name || labels.contains(name), qPrintable(said + " / " + labels.join(',')));
    else
      QCOMPARE(said, name);
    if (labelled) QVERIFY2(labels.contains(name), qPrintable(labels.join(',')));
    QVERIFY2(!iface->text(QAccessible::Description).isEmpty(), "a control says what it does");
  }

  // Whatever can take the keyboard focus has a name, in the main window with
  // a channel and a private window open.
  void everyFocusableControlIsNamed() {
    MainWindow form(TestConfig());
    form.CreateChannelWindow("/Amistad/#Charla", {});
    form.CreatePrivateWindow("Ana", "", {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    int seen = 0;
    for (QWidget* w : form.findChildren<QWidget*>()) {
      if (w->focusPolicy() == Qt::NoFocus || !w->isVisibleTo(&form)) continue;
      QAccessibleInterface* iface = Accessible(w);
      QVERIFY(iface);
      QVERIFY2(!iface->text(QAccessible::Name).trimmed().isEmpty(),
               qPrintable(QStringLiteral("%1 (%2) has no name").arg(w->objectName(), w->metaObject()->className())));
      ++seen;
    }
    QVERIFY(seen > 10);
  }

  // --- The transcript as text ------------------------------------------------

  void transcriptIsText() {
    Shown shown({"hola"});
    shown.view.setAccessibleName(QStringLiteral("Conversación"));
    QAccessibleInterface* iface = Accessible(&shown.view);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::EditableText);
    QVERIFY(iface->state().readOnly);
    QVERIFY(iface->state().multiLine);
    QVERIFY(!iface->state().editable);
    QCOMPARE(iface->text(QAccessible::Name), QStringLiteral("Conversación"));
    QVERIFY(iface->textInterface());
    QCOMPARE(iface->childCount(), 0);
  }

  void textOfTheLines_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<QString>("text");
    QTest::newRow("none") << QList<QByteArray>{} << QString();
    QTest::newRow("one") << QList<QByteArray>{"hola"} << "hola";
    QTest::newRow("three") << QList<QByteArray>{"Ana: hola", " ---> Luis entra al canal", "Luis: buenas"}
                           << "Ana: hola\n ---> Luis entra al canal\nLuis: buenas";
    QTest::newRow("empty ones") << QList<QByteArray>{"", "a", "", "", "b", ""} << "\na\n\n\nb\n";
    QTest::newRow("windows-1252") << QList<QByteArray>{"\x80 5 caf\xe9", "\x93s\xed\x94"}
                                  << QStringLiteral("€ 5 café\n“sí”");
    QTest::newRow("control bytes") << QList<QByteArray>{QByteArray("a\tb\x01", 4), QByteArray("\0z", 2)}
                                   << QStringLiteral("a\tb\x01\nz").insert(5, QChar(0));
  }

  void textOfTheLines() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(QString, text);
    Shown shown(lines);
    QAccessibleTextInterface* t = shown.Text();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), text.size());
    QCOMPARE(t->text(0, t->characterCount()), text);
    QCOMPARE(t->text(0, -1), text);
    for (int from = 0; from <= text.size(); ++from) {
      for (int to = from; to <= text.size(); ++to) QCOMPARE(t->text(from, to), text.mid(from, to - from));
    }
    QCOMPARE(t->text(-5, 1000), text);
    QCOMPARE(t->text(5, 2), QString());
  }

  // Lines appended after a client first asked extend the text it sees.
  void textGrowsWithNewLines() {
    Shown shown({"uno"});
    QAccessibleTextInterface* t = shown.Text();
    QCOMPARE(t->text(0, -1), QStringLiteral("uno"));
    shown.view.AppendLine("dos", colours::Black, 8);
    shown.view.AppendLine("", colours::Black, 8);
    QCOMPARE(t->characterCount(), 8);
    QCOMPARE(t->text(0, -1), QStringLiteral("uno\ndos\n"));
  }

  void lineBoundaries_data() {
    QTest::addColumn<Side>("side");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    // "hola\n\nadiós": the lines [0, 5), [5, 6), [6, 11)
    QTest::newRow("at the start") << Side::At << 0 << "hola\n" << 0 << 5;
    QTest::newRow("at its '\\n'") << Side::At << 4 << "hola\n" << 0 << 5;
    QTest::newRow("at the empty line") << Side::At << 5 << "\n" << 5 << 6;
    QTest::newRow("in the last") << Side::At << 8 << QStringLiteral("adiós") << 6 << 11;
    QTest::newRow("at the end") << Side::At << 11 << QStringLiteral("adiós") << 6 << 11;
    QTest::newRow("-1 is the end") << Side::At << -1 << QStringLiteral("adiós") << 6 << 11;
    QTest::newRow("-2 is the caret") << Side::At << -2 << QStringLiteral("adiós") << 6 << 11;
    QTest::newRow("past the end") << Side::At << 12 << "" << -1 << -1;
    QTest::newRow("before -3") << Side::At << -3 << "" << -1 << -1;
    QTest::newRow("before the last") << Side::Before << 6 << "\n" << 5 << 6;
    QTest::newRow("before the empty") << Side::Before << 5 << "hola\n" << 0 << 5;
    QTest::newRow("before the first") << Side::Before << 2 << "" << -1 << -1;
    QTest::newRow("after the first") << Side::After << 4 << "\n" << 5 << 6;
    QTest::newRow("after the empty") << Side::After << 5 << QStringLiteral("adiós") << 6 << 11;
    QTest::newRow("after the last") << Side::After << 7 << "" << -1 << -1;
  }

  void lineBoundaries() {
    QFETCH(Side, side);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    Shown shown({"hola", "", Ui("adiós")});
    for (const auto type : {QAccessible::LineBoundary, QAccessible::ParagraphBoundary})
      QCOMPARE(Ask(*shown.Text(), side, offset, type), (Found{text, start, end}));
  }

  // Characters, words, sentences and the whole: as Qt's own rules find them
  // in the whole text, at every offset, although the transcript looks only
  // near the offset.
  void otherBoundariesAgreeWithQt_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("step");  // every step-th offset is asked about
    QTest::newRow("chat") << QList<QByteArray>{Ui("Ana: hola, ¿qué tal?"), "", " * Luis es operador del canal",
                                               Ui("Luis: bien. Y tú... ¿vienes?")}
                          << 1;
    QList<QByteArray> many;
    for (int i = 0; i < 1500; ++i)
      many.append("Nick" + QByteArray::number(i % 7) + ": frase " + QByteArray::number(i) + ". Otra?");
    QTest::newRow("longer than the reach") << many << 97;
    QTest::newRow("one long word") << QList<QByteArray>{"a", QByteArray(3000, 'x') + " fin"} << 13;
  }

  void otherBoundariesAgreeWithQt() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, step);
    Shown shown(lines);
    QAccessibleTextInterface* t = shown.Text();
    const PlainAccessibleText whole(Joined(lines));
    QCOMPARE(t->characterCount(), whole.characterCount());
    const int count = whole.characterCount();
    QList<int> offsets{-1, -2, count, count + 1};
    for (int o = 0; o < count; o += step) offsets.append(o);
    for (const auto type : {QAccessible::CharBoundary, QAccessible::WordBoundary, QAccessible::SentenceBoundary,
                            QAccessible::NoBoundary}) {
      for (const Side side : {Side::Before, Side::At, Side::After}) {
        for (const int o : offsets) {
          int asked = o == -2 || o == -1 ? count : o;  // the caret is at the end
          // Qt's own rules never end for the word or sentence at the end of
          // a text; the transcript gives the one at the last character.
          if (side == Side::At && asked == count && type != QAccessible::CharBoundary &&
              type != QAccessible::NoBoundary)
            asked = count - 1;
          if (side == Side::At && type == QAccessible::WordBoundary && !QtFindsWordAt(whole.text(0, count), asked))
            continue;  // see wordsWhereQtsRulesNeverEnd
          QCOMPARE(Ask(*t, side, o, type), None(Ask(whole, side, asked, type)));
        }
      }
    }
  }

  // Where no word begins or ends between the start of the text and the
  // offset, Qt's own rules walk back past the start and never end; the
  // transcript's word there begins at the start (of the text, or of what it
  // looks at).
  void wordsWhereQtsRulesNeverEnd_data() {
    QTest::addColumn<QList<QByteArray>>("lines");
    QTest::addColumn<int>("offset");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("end");
    QTest::newRow("a notice's opening") << QList<QByteArray>{" * Luis es operador del canal"} << 1 << " * " << 0 << 3;
    QTest::newRow("its first word") << QList<QByteArray>{" * Luis es operador del canal"} << 3 << "Luis" << 3 << 7;
    QTest::newRow("only signs") << QList<QByteArray>{"...?!"} << 2 << "...?!" << 0 << 5;
    QTest::newRow("after an empty line") << QList<QByteArray>{"", "  hola"} << 0 << "\n  " << 0 << 3;
    const int reach = int(TranscriptAccessible::kBoundaryReach);
    QTest::newRow("spaces beyond the reach") << QList<QByteArray>{QByteArray(2 * reach, ' ') + "fin"} << reach + 100
                                             << QString(2 * reach - 100, ' ') << 100 << 2 * reach;
  }

  void wordsWhereQtsRulesNeverEnd() {
    QFETCH(QList<QByteArray>, lines);
    QFETCH(int, offset);
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, end);
    Shown shown(lines);
    QCOMPARE(Ask(*shown.Text(), Side::At, offset, QAccessible::WordBoundary), (Found{text, start, end}));
  }

  // Far more text than anyone reads at once comes back in bounded pieces.
  void answersAreBounded() {
    const qsizetype giant = TranscriptAccessible::kMaxTextChars + 12345;
    QByteArray words;
    while (words.size() < giant) words += "palabra ";
    words.truncate(giant);
    Shown shown({"antes", words, QByteArray(200000, 'x'), Ui("después")});
    QAccessibleTextInterface* t = shown.Text();
    const int count = t->characterCount();
    QCOMPARE(count, 6 + int(giant) + 1 + 200000 + 1 + 7);
    QCOMPARE(t->text(0, -1).size(), TranscriptAccessible::kMaxTextChars);
    QVERIFY(t->text(0, -1).startsWith(QStringLiteral("antes\npalabra ")));
    const Found line = Ask(*t, Side::At, 100, QAccessible::LineBoundary);
    QCOMPARE(line.start, 6);
    QCOMPARE(line.end, 6 + int(TranscriptAccessible::kMaxTextChars));
    QCOMPARE(line.text.size(), TranscriptAccessible::kMaxTextChars);
    const Found word = Ask(*t, Side::At, 6 + int(giant) + 1 + 100000, QAccessible::WordBoundary);
    QVERIFY(word.text.size() <= 2 * TranscriptAccessible::kBoundaryReach);
    QCOMPARE(word.text, t->text(word.start, word.end));
    QCOMPARE(Ask(*t, Side::At, count, QAccessible::LineBoundary).text, QStringLiteral("después"));
  }

  // --- Selection and caret ------------------------------------------------------

  void selection() {
    Shown shown({"uno dos", "tres"});
    QAccessibleTextInterface* t = shown.Text();
    int start = -1, end = -1;
    QCOMPARE(t->selectionCount(), 0);

    shown.view.SelectAll();
    QCOMPARE(t->selectionCount(), 1);
    t->selection(0, &start, &end);
    QCOMPARE(start, 0);
    QCOMPARE(end, 12);

    t->setSelection(0, 10, 4);  // either way round
    QCOMPARE(shown.view.SelectedText(), QStringLiteral("dos\ntr"));
    t->selection(0, &start, &end);
    QCOMPARE(start, 4);
    QCOMPARE(end, 10);

    // New lines leave it where it is.
    shown.view.AppendLine("cuatro", colours::Black, 8);
    t->selection(0, &start, &end);
    QCOMPARE(start, 4);
    QCOMPARE(end, 10);

    t->removeSelection(0);
    QCOMPARE(t->selectionCount(), 0);
    QVERIFY(!shown.view.HasSelection());

    t->addSelection(-7, 1000);  // clamped to the text
    QCOMPARE(shown.view.SelectedText(), QStringLiteral("uno dos\ntres\ncuatro"));
    t->selection(1, &start, &end);  // there is only one
    QCOMPARE(start, 0);
    QCOMPARE(end, 0);
  }

  void caretStaysAtTheEnd() {
    Shown shown({"uno"});
    QAccessibleTextInterface* t = shown.Text();
    QCOMPARE(t->cursorPosition(), 3);
    shown.view.AppendLine("dos", colours::Black, 8);
    QCOMPARE(t->cursorPosition(), 7);

    // Put elsewhere by a client, it stays; back at the end, it follows again.
    t->setCursorPosition(2);
    shown.view.AppendLine("tres", colours::Black, 8);
    QCOMPARE(t->cursorPosition(), 2);
    t->setCursorPosition(t->characterCount());
    shown.view.AppendLine("cuatro", colours::Black, 8);
    QCOMPARE(t->cursorPosition(), t->characterCount());
  }

  // A cleared view reads as a new one: what was read of the old lines (where
  // they began, a caret put in them) does not carry over to more, longer
  // lines that arrive after it.
  void clearedTranscriptReadsAsNew() {
    Shown shown({"a", "bb"});
    QAccessibleTextInterface* t = shown.Text();
    QCOMPARE(t->text(0, -1), QStringLiteral("a\nbb"));
    t->setCursorPosition(1);
    shown.view.Clear();
    for (const char* line : {"primera", "segunda", "tercera"}) shown.view.AppendLine(line, colours::Black, 8);
    QCOMPARE(t->characterCount(), 23);
    QCOMPARE(t->text(0, -1), QStringLiteral("primera\nsegunda\ntercera"));
    QCOMPARE(t->cursorPosition(), 23);
    int start = -1, end = -1;
    QCOMPARE(t->textAtOffset(9, QAccessible::LineBoundary, &start, &end), QStringLiteral("segunda\n"));
    QCOMPARE(start, 8);
    QCOMPARE(end, 16);
  }

  // --- Geometry and formats -------------------------------------------------

  void charactersHaveTheirPlaceOnScreen() {
    Shown shown({"primera", Ui("segunda línea")});
    QAccessibleTextInterface* t = shown.Text();
    const QRect view(shown.view.viewport()->mapToGlobal(QPoint(0, 0)), shown.view.viewport()->size());
    QRect previous;
    for (int offset = 8; offset < 8 + 7; ++offset) {  // "segunda"
      const QRect box = t->characterRect(offset);
      QVERIFY2(!box.isEmpty(), qPrintable(QString::number(offset)));
      QVERIFY(view.contains(box));
      if (!previous.isNull()) QVERIFY(box.left() >= previous.right());
      previous = box;
      QCOMPARE(t->offsetAtPoint(box.center()), offset);
    }
    QVERIFY(t->characterRect(t->characterCount()).isEmpty());
    QCOMPARE(t->offsetAtPoint(view.bottomRight() + QPoint(50, 50)), -1);

    // Scrolled out of view, a character has no place.
    for (int i = 0; i < 100; ++i) shown.view.AppendLine("relleno", colours::Black, 8);
    shown.view.Flush();
    QVERIFY(t->characterRect(9).isEmpty());
    t->scrollToSubstring(9, 10);
    shown.view.Flush();
    QCOMPARE(shown.view.FirstVisibleLine(), 1);
    QVERIFY(!t->characterRect(9).isEmpty());
  }

  void attributesOfTheRuns() {
    Shown shown;
    shown.view.AppendLine("Ana: hola",
                          {Transcript::Run{4, colours::Red, 10, true}, Transcript::Run{5, colours::Red, 10, false}});
    shown.view.AppendLine("x", colours::Blue, 8);
    QAccessibleTextInterface* t = shown.Text();
    int start = -1, end = -1;
    QCOMPARE(t->attributes(1, &start, &end), QStringLiteral("color:rgb(255,0,0);font-size:10pt;font-weight:bold;"));
    QCOMPARE(start, 0);
    QCOMPARE(end, 4);
    QCOMPARE(t->attributes(6, &start, &end), QStringLiteral("color:rgb(255,0,0);font-size:10pt;font-weight:normal;"));
    QCOMPARE(start, 4);
    QCOMPARE(end, 9);
    QCOMPARE(t->attributes(9, &start, &end), QString());  // the '\n'
    QCOMPARE(start, 9);
    QCOMPARE(end, 10);
    QCOMPARE(t->attributes(10, &start, &end), QStringLiteral("color:rgb(0,0,255);font-size:8pt;font-weight:normal;"));
    QCOMPARE(start, 10);
    QCOMPARE(end, 11);
  }

  // --- Notifications ------------------------------------------------------------

  void newLinesAreAnnounced_data() {
    QTest::addColumn<QList<QByteArray>>("before");
    QTest::addColumn<QList<QByteArray>>("arriving");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("the first") << QList<QByteArray>{} << QList<QByteArray>{"hola"} << 0 << "hola";
    QTest::newRow("after one") << QList<QByteArray>{"a"} << QList<QByteArray>{"Luis: buenas"} << 1 << "\nLuis: buenas";
    QTest::newRow("several at once") << QList<QByteArray>{"a", "b"} << QList<QByteArray>{"c", "", "d"} << 3
                                     << "\nc\n\nd";
    QTest::newRow("an empty one") << QList<QByteArray>{"a"} << QList<QByteArray>{""} << 1 << "\n";
    QTest::newRow("windows-1252") << QList<QByteArray>{} << QList<QByteArray>{"\x80 caf\xe9"} << 0
                                  << QStringLiteral("€ café");
    // More than one notification carries: it tells of the last ones.
    QList<QByteArray> flood;
    for (int i = 0; i < 200; ++i) flood.append(QByteArray(99, char('a' + i % 26)));
    const QString all = Joined(QList<QByteArray>{"abc"} + flood);
    QTest::newRow("more than one tells") << QList<QByteArray>{"abc"} << flood
                                         << int(all.size() - TranscriptAccessible::kMaxInsertChars)
                                         << all.right(TranscriptAccessible::kMaxInsertChars);
  }

  void newLinesAreAnnounced() {
    if (!Listening()) QSKIP("no assistive client listens offscreen; run under tests/support/with_atspi.sh");
    QFETCH(QList<QByteArray>, before);
    QFETCH(QList<QByteArray>, arriving);
    QFETCH(int, position);
    QFETCH(QString, text);
    Shown shown(before);
    QAccessibleTextInterface* t = shown.Text();
    told.clear();
    for (const QByteArray& line : arriving) shown.view.AppendLine(line, colours::Black, 8);
    QVERIFY(ToldOf(QAccessible::TextInserted).isEmpty());  // not on the append itself
    QTest::qWait(100);                                     // one pass of the repaint timer, and more
    const QList<Told> inserted = ToldOf(QAccessible::TextInserted);
    QCOMPARE(inserted.size(), 1);
    QCOMPARE(inserted[0].object, &shown.view);
    QCOMPARE(inserted[0].position, position);
    QCOMPARE(inserted[0].text, text);
    // What it tells is what a client then reads there, up to the end.
    QCOMPARE(inserted[0].text, t->text(position, t->characterCount()));
    QCOMPARE(inserted[0].position + inserted[0].text.size(), t->characterCount());
    QCOMPARE(inserted[0].cursor, t->cursorPosition());
  }

  // Lines that arrive between two passes are told once, not again later.
  void eachLineIsAnnouncedOnce() {
    if (!Listening()) QSKIP("no assistive client listens offscreen; run under tests/support/with_atspi.sh");
    Shown shown;
    for (int pass = 0; pass < 3; ++pass) {
      shown.view.AppendLine("l" + QByteArray::number(pass), colours::Black, 8);
      shown.view.Flush();
    }
    shown.view.resize(300, 200);  // a relayout tells nothing
    shown.view.Flush();
    QTest::qWait(50);
    QStringList texts;
    for (const Told& t : ToldOf(QAccessible::TextInserted)) texts.append(QString::number(t.position) + t.text);
    QCOMPARE(texts, (QStringList{"0l0", "2\nl1", "5\nl2"}));
  }

  void selectionIsAnnounced() {
    if (!Listening()) QSKIP("no assistive client listens offscreen; run under tests/support/with_atspi.sh");
    Shown shown({"uno", "dos"});
    told.clear();
    shown.view.SelectAll();
    shown.Text()->setSelection(0, 1, 5);
    shown.view.ClearSelection();
    QStringList ranges;
    for (const Told& t : ToldOf(QAccessible::TextSelectionChanged))
      ranges.append(QStringLiteral("%1-%2").arg(t.position).arg(t.end));
    QCOMPARE(ranges, (QStringList{"0-7", "1-5", "7-7"}));
  }

  // --- The user list -----------------------------------------------------------

  void userListEntries_data() {
    QTest::addColumn<QByteArray>("nick");
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<bool>("ignored");
    QTest::addColumn<QString>("said");
    QTest::newRow("administrator") << Ui("Atenea") << QByteArray("ADMINISTRADOR") << false << "Atenea, administrador";
    QTest::newRow("operator") << Ui("Ramón") << QByteArray("OPERADOR") << false << QStringLiteral("Ramón, operador");
    QTest::newRow("operator, her") << Ui("Begoña") << QByteArray("OPERADORA") << false
                                   << QStringLiteral("Begoña, operador");
    QTest::newRow("network operator") << Ui("Íñigo") << QByteArray("OPERADORRED") << false
                                      << QStringLiteral("Íñigo, operador");
    QTest::newRow("registered") << Ui("Lola") << QByteArray("USUARIAREGISTRADA") << false << "Lola, registrado";
    QTest::newRow("unregistered") << Ui("Paco") << QByteArray("USUARIONOREGISTRADO") << false << "Paco";
    QTest::newRow("a type of its own") << Ui("Rocío") << QByteArray("COLABORADORA") << false
                                       << QStringLiteral("Rocío, de otro tipo");
    QTest::newRow("ignored") << Ui("Pepe") << QByteArray("USUARIONOREGISTRADO") << true << "Pepe, ignorado";
    QTest::newRow("ignored operator") << Ui("Maite") << QByteArray("OPERADORARED") << true
                                      << "Maite, operador, ignorado";
    QTest::newRow("long nick") << QByteArray(100000, 'x') << QByteArray("USUARIOREGISTRADO") << false
                               << QString(512, 'x') + ", registrado";
  }

  void userListEntries() {
    QFETCH(QByteArray, nick);
    QFETCH(QByteArray, type);
    QFETCH(bool, ignored);
    QFETCH(QString, said);
    ChannelWindow window("/Amistad/#Charla", {}, [] { return 8; });
    window.show();
    window.AddUser("Zoe", "USUARIONOREGISTRADO", false, false);
    window.AddUser(nick, type, false, ignored);
    QCOMPARE(window.userModel->Count(), 2);
    QAccessibleInterface* list = Accessible(window.userList);
    QVERIFY(list);
    QCOMPARE(list->childCount(), 2);
    const int row = int(window.userModel->IndexOf(nick));
    QCOMPARE(list->child(row)->text(QAccessible::Name), said);
    QCOMPARE(list->child(1 - row)->text(QAccessible::Name), QStringLiteral("Zoe"));
  }

  // Ignoring and renaming change what the entry says.
  void userListEntriesFollowChanges() {
    ChannelWindow window("/Amistad/#Charla", {}, [] { return 8; });
    window.show();
    window.AddUser(Ui("Ramón"), "OPERADOR", false, false);
    QCOMPARE(window.userModel->Count(), 1);
    QAccessibleInterface* list = Accessible(window.userList);
    window.MarkIgnored(Ui("Ramón"));
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Ramón, operador, ignorado"));
    window.RenameUser(Ui("Ramón"), "Ramiro");
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Ramiro, operador, ignorado"));
    window.UnmarkIgnored("Ramiro");
    QCOMPARE(list->child(0)->text(QAccessible::Name), QStringLiteral("Ramiro, operador"));
  }
};

QTEST_MAIN(TestAccessibility)
#include "tst_accessibility.moc"
