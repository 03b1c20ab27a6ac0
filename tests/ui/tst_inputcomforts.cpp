// The input line's comforts on real channel and private windows, offscreen:
// recalling sent lines with Up, Down and Escape, completing nicks with Tab,
// and the times that "Mostrar la hora" puts before new transcript lines.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QTest>
#include <QTime>
#include <memory>

#include "ChannelWindow.h"
#include "Contrast.h"
#include "Fakes.h"
#include "InputHistory.h"
#include "LineTimes.h"
#include "MainWindow.h"
#include "PrivateWindow.h"
#include "Text.h"
#include "Transcript.h"
#include "Typing.h"
#include "UserList.h"

using namespace tertul;
using namespace tertul::test;

namespace {

// Records the keys that an input line leaves to the window around it.
class KeyWatcher : public QObject {
 public:
  QList<int> reached;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::KeyPress) reached.append(static_cast<QKeyEvent*>(event)->key());
    return false;
  }
};

using Run = Transcript::Run;

}  // namespace

class TestInputComforts : public QObject {
  Q_OBJECT

  QList<QByteArray> sent;
  bool connected = true;
  std::unique_ptr<ChannelWindow> channel;
  std::unique_ptr<PrivateWindow> query;

  WindowFactoryPort::ChannelCallbacks ChannelCalls() {
    return {[this](const QByteArray& l) { return Send(l); }, {}, {}, {}};
  }
  bool Send(const QByteArray& line) {
    if (connected) sent.append(line);
    return connected;
  }

  // A channel window with users, or a private window with Ana, shown and
  // active, the focus in its input line.
  QLineEdit* MakeWindow(bool channelWindow, const QList<QByteArray>& users = {}) {
    QWidget* window;
    QLineEdit* input;
    if (channelWindow) {
      channel = std::make_unique<ChannelWindow>("/Amistad/#Madrid", ChannelCalls(), [] { return 8; });
      for (const QByteArray& nick : users) channel->AddUser(nick, "USUARIONOREGISTRADO", false, false);
      window = channel.get();
      input = channel->inputLine;
    } else {
      query = std::make_unique<PrivateWindow>(
          "Ana", QByteArray(), WindowFactoryPort::PrivateCallbacks{[this](const QByteArray& l) { return Send(l); }, {}},
          [] { return 8; });
      window = query.get();
      input = query->inputLine;
    }
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window)) qWarning("window not active");
    input->setFocus(Qt::OtherFocusReason);
    return input;
  }

  static void SendLine(QLineEdit* input, const QString& text) {
    input->clear();
    Type(input, text);
    QTest::keyClick(input, Qt::Key_Return);
  }

  // Plays keys: U, D and E are Up, Down and Escape; T is Tab; any other
  // character is typed.
  static void Play(QLineEdit* input, const QString& keys) {
    for (const QChar k : keys) {
      if (k == u'U')
        QTest::keyClick(input, Qt::Key_Up);
      else if (k == u'D')
        QTest::keyClick(input, Qt::Key_Down);
      else if (k == u'E')
        QTest::keyClick(input, Qt::Key_Escape);
      else if (k == u'T')
        QTest::keyClick(input, Qt::Key_Tab);
      else
        Type(input, QString(k));
    }
  }

 private slots:
  void init() {
    sent.clear();
    connected = true;
  }
  void cleanup() {
    channel.reset();
    query.reset();
  }

  void historyWalk_data() {
    QTest::addColumn<bool>("channelWindow");
    QTest::addColumn<QStringList>("lines");  // sent first, in order
    QTest::addColumn<QString>("draft");      // typed after them, not sent
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("shown");
    for (const bool ch : {true, false}) {
      const char* w = ch ? "channel: " : "private: ";
      const QStringList abc{"uno", "dos", "tres"};
      auto row = [&](const char* name) { return &QTest::newRow(qPrintable(w + QString::fromLatin1(name))); };
      *row("up shows the newest") << ch << abc << ""
                                  << "U"
                                  << "tres";
      *row("up again, older") << ch << abc << ""
                              << "UU"
                              << "dos";
      *row("up stops at the oldest") << ch << abc << ""
                                     << "UUUUU"
                                     << "uno";
      *row("down comes back to the draft") << ch << abc << "escrib"
                                           << "UUDD"
                                           << "escrib";
      *row("down past the draft stays") << ch << abc << "escrib"
                                        << "UDDD"
                                        << "escrib";
      *row("down without a walk changes nothing") << ch << abc << "escrib"
                                                  << "D"
                                                  << "escrib";
      *row("escape returns to the draft") << ch << abc << "escrib"
                                          << "UUE"
                                          << "escrib";
      *row("escape without a walk changes nothing") << ch << abc << "escrib"
                                                    << "E"
                                                    << "escrib";
      *row("nothing sent: up changes nothing") << ch << QStringList{} << "hola"
                                               << "UU"
                                               << "hola";
      // An edited recalled line becomes the draft: it is not lost by walking on.
      *row("edit then walk, edit kept") << ch << abc << "escrib"
                                        << "UUxUD"
                                        << "dosx";
      *row("edit then escape keeps the edit") << ch << abc << ""
                                              << "UxUE"
                                              << "tresx";
      *row("a repeated line is one entry") << ch << QStringList{"uno", "dos", "dos"} << ""
                                           << "UU"
                                           << "uno";
      *row("accents kept") << ch << QStringList{QString::fromUtf8("¿qué tal, Ramón?")} << ""
                           << "U" << QString::fromUtf8("¿qué tal, Ramón?");
    }
  }

  void historyWalk() {
    QFETCH(bool, channelWindow);
    QFETCH(QStringList, lines);
    QFETCH(QString, draft);
    QFETCH(QString, keys);
    QFETCH(QString, shown);
    QLineEdit* input = MakeWindow(channelWindow);
    for (const QString& line : lines) SendLine(input, line);
    QCOMPARE(sent.size(), lines.size());
    Type(input, draft);
    Play(input, keys);
    QCOMPARE(input->text(), shown);
    // The caret ends up after what is shown, ready for typing on.
    QCOMPARE(input->cursorPosition(), int(shown.size()));
    // Walking sends nothing.
    QCOMPARE(sent.size(), lines.size());
  }

  // The arrows and Escape reach the window around the input as before when
  // there is nothing to walk to; during a walk the input keeps them.
  void keysGoOnWithoutAWalk() {
    QLineEdit* input = MakeWindow(true);
    KeyWatcher watcher;
    channel->installEventFilter(&watcher);
    QTest::keyClick(input, Qt::Key_Up);
    QTest::keyClick(input, Qt::Key_Down);
    QTest::keyClick(input, Qt::Key_Escape);
    QCOMPARE(watcher.reached, (QList<int>{Qt::Key_Up, Qt::Key_Down, Qt::Key_Escape}));
    SendLine(input, QStringLiteral("hola"));
    watcher.reached.clear();
    QTest::keyClick(input, Qt::Key_Up);      // to "hola"
    QTest::keyClick(input, Qt::Key_Up);      // nothing older: goes on
    QTest::keyClick(input, Qt::Key_Escape);  // back to the empty draft
    QTest::keyClick(input, Qt::Key_Escape);  // no walk: goes on
    QCOMPARE(watcher.reached, (QList<int>{Qt::Key_Up, Qt::Key_Escape}));
    QCOMPARE(input->text(), QString());
    // With a modifier the arrows are not the walk's.
    QTest::keyClick(input, Qt::Key_Up, Qt::ShiftModifier);
    QCOMPARE(input->text(), QString());
  }

  void historyKeepsTheLastHundred() {
    QLineEdit* input = MakeWindow(true);
    const int total = InputHistory::kMaxLines + 5;
    for (int i = 0; i < total; ++i) SendLine(input, QStringLiteral("l%1").arg(i));
    for (int i = 0; i < total; ++i) QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("l%1").arg(total - InputHistory::kMaxLines));
    QTest::keyClick(input, Qt::Key_Down);
    QCOMPARE(input->text(), QStringLiteral("l%1").arg(total - InputHistory::kMaxLines + 1));
  }

  // A line that could not be sent stays in the input and is not recalled.
  void unsentLineIsNotRecorded() {
    QFETCH(bool, channelWindow);
    QLineEdit* input = MakeWindow(channelWindow);
    SendLine(input, QStringLiteral("uno"));
    connected = false;
    SendLine(input, QStringLiteral("dos"));
    QCOMPARE(input->text(), QStringLiteral("dos"));
    input->clear();
    QTest::keyClick(input, Qt::Key_Up);
    QCOMPARE(input->text(), QStringLiteral("uno"));
  }
  void unsentLineIsNotRecorded_data() {
    QTest::addColumn<bool>("channelWindow");
    QTest::newRow("channel") << true;
    QTest::newRow("private") << false;
  }

  // Each window recalls its own lines.
  void historyIsPerWindow() {
    QLineEdit* inChannel = MakeWindow(true);
    SendLine(inChannel, QStringLiteral("al canal"));
    QLineEdit* inQuery = MakeWindow(false);
    SendLine(inQuery, QStringLiteral("a Ana"));
    QTest::keyClick(inQuery, Qt::Key_Up);
    QTest::keyClick(inQuery, Qt::Key_Up);
    QCOMPARE(inQuery->text(), QStringLiteral("a Ana"));
    channel->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(channel.get()));
    inChannel->setFocus();
    QTest::keyClick(inChannel, Qt::Key_Up);
    QTest::keyClick(inChannel, Qt::Key_Up);
    QCOMPARE(inChannel->text(), QStringLiteral("al canal"));
  }

  void completion_data() {
    QTest::addColumn<QList<QByteArray>>("users");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("caret");  // -1: at the end
    QTest::addColumn<int>("tabs");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("focusMoved");  // the last Tab moved the focus to the user list
    const QList<QByteArray> anas{"Ana", "anabel", "Bea", "Anastasia"};
    const QList<QByteArray> accents{Ui("Ramón"), "Ramon", Ui("Ángel"), "angela"};
    // The list holds them sorted: Ana, anabel, Anastasia, Bea.
    QTest::newRow("start of line") << anas << "an" << -1 << 1 << "Ana: " << false;
    QTest::newRow("letter case ignored") << anas << "ANAB" << -1 << 1 << "anabel: " << false;
    QTest::newRow("cycles in list order") << anas << "an" << -1 << 2 << "anabel: " << false;
    QTest::newRow("cycles on") << anas << "an" << -1 << 3 << "Anastasia: " << false;
    QTest::newRow("cycles round the end") << anas << "an" << -1 << 4 << "Ana: " << false;
    QTest::newRow("within the line ends in a space") << anas << "hola be" << -1 << 1 << "hola Bea " << false;
    QTest::newRow("before a space adds none") << anas << "be que tal" << 2 << 1 << "Bea: que tal" << false;
    QTest::newRow("cycling before a space") << anas << "hola an tu" << 7 << 2 << "hola anabel tu" << false;
    QTest::newRow("whole nick typed") << anas << "bea" << -1 << 1 << "Bea: " << false;
    QTest::newRow("one match: Tab again moves on") << anas << "be" << -1 << 2 << "Bea: " << true;
    QTest::newRow("no match: focus moves") << anas << "zoe" << -1 << 1 << "zoe" << true;
    QTest::newRow("no word: focus moves") << anas << "" << -1 << 1 << "" << true;
    QTest::newRow("after a space: focus moves") << anas << "hola " << -1 << 1 << "hola " << true;
    QTest::newRow("empty list: focus moves") << QList<QByteArray>{} << "an" << -1 << 1 << "an" << true;
    QTest::newRow("accent typed") << accents << QString::fromUtf8("ramó") << -1 << 1 << QString::fromUtf8("Ramón: ")
                                  << false;
    QTest::newRow("plain letter is not the accented") << accents << "ramo" << -1 << 2 << "Ramon: " << true;
    QTest::newRow("capital accented letter")
        << accents << QString::fromUtf8("Á") << -1 << 1 << QString::fromUtf8("Ángel: ") << false;
    QTest::newRow("plain a finds no accented") << accents << "ang" << -1 << 1 << "angela: " << false;
    QTest::newRow("prefix of both") << accents << "ram" << -1 << 2 << QString::fromUtf8("Ramón: ") << false;
    QTest::newRow("leading @ is not the nick's")
        << QList<QByteArray>{"@Rita", "Rosa"} << "ri" << -1 << 1 << "Rita: " << false;
  }

  void completion() {
    QFETCH(QList<QByteArray>, users);
    QFETCH(QString, typed);
    QFETCH(int, caret);
    QFETCH(int, tabs);
    QFETCH(QString, shown);
    QFETCH(bool, focusMoved);
    QLineEdit* input = MakeWindow(true, users);
    QVERIFY(input->hasFocus());
    Type(input, typed);
    if (caret >= 0) input->setCursorPosition(caret);
    for (int i = 0; i < tabs; ++i) {
      QVERIFY(input->hasFocus());
      QTest::keyClick(input, Qt::Key_Tab);
    }
    QCOMPARE(input->text(), shown);
    QCOMPARE(channel->userList->hasFocus(), focusMoved);
    QCOMPARE(input->hasFocus(), !focusMoved);
    QVERIFY(sent.isEmpty());
  }

  // A completion is one edit: Ctrl+Z brings back what was typed.
  void completionUndoes() {
    QLineEdit* input = MakeWindow(true, {"Ana"});
    Type(input, QStringLiteral("hola an"));
    QTest::keyClick(input, Qt::Key_Tab);
    QCOMPARE(input->text(), QStringLiteral("hola Ana "));
    QTest::keyClick(input, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(input->text(), QStringLiteral("hola an"));
  }

  // Typing after a completion starts afresh: the next Tab completes the new word.
  void completionAfterTyping() {
    QLineEdit* input = MakeWindow(true, {"Ana", "Bea"});
    Type(input, QStringLiteral("an"));
    QTest::keyClick(input, Qt::Key_Tab);
    Type(input, QStringLiteral("y b"));
    QTest::keyClick(input, Qt::Key_Tab);
    QCOMPARE(input->text(), QStringLiteral("Ana: y Bea "));
  }

  // The list as it is at the Tab: a nick that joined since is found.
  void completionFollowsTheList() {
    QLineEdit* input = MakeWindow(true, {"Ana"});
    Type(input, QStringLiteral("be"));
    channel->AddUser("Bea", "USUARIONOREGISTRADO", true, false);
    QTest::keyClick(input, Qt::Key_Tab);
    QCOMPARE(input->text(), QStringLiteral("Bea: "));
  }

  void privateCompletion_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("start of line") << "a"
                                   << "Ana: ";
    QTest::newRow("letter case ignored") << "hola AN"
                                         << "hola Ana ";
    QTest::newRow("no match") << "be"
                              << "be";
    QTest::newRow("no word") << "hola "
                             << "hola ";
  }

  void privateCompletion() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QLineEdit* input = MakeWindow(false);
    Type(input, typed);
    QTest::keyClick(input, Qt::Key_Tab);
    QCOMPARE(input->text(), shown);
    QVERIFY(sent.isEmpty());
  }

  // After the partner's new nick, Tab completes that one.
  void privateCompletionAfterRename() {
    QLineEdit* input = MakeWindow(false);
    query->RenamePartner("Beatriz");
    Type(input, QStringLiteral("be"));
    QTest::keyClick(input, Qt::Key_Tab);
    QCOMPARE(input->text(), QStringLiteral("Beatriz: "));
  }

  // The completed nick is sent as the list's bytes.
  void completedNickIsSent() {
    QLineEdit* input = MakeWindow(true, {Ui("Peñalara")});
    Type(input, QStringLiteral("pe"));
    QTest::keyClick(input, Qt::Key_Tab);
    Type(input, QStringLiteral("hola"));
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(sent, (QList<QByteArray>{":PRIVMSG /Amistad/#Madrid " + Ui("Peñalara: hola")}));
  }

  void timeStamp_data() {
    QTest::addColumn<QTime>("now");
    QTest::addColumn<QByteArray>("stamp");
    QTest::newRow("morning") << QTime(9, 5) << QByteArray("[09:05] ");
    QTest::newRow("midnight") << QTime(0, 0) << QByteArray("[00:00] ");
    QTest::newRow("seconds are cut, not rounded") << QTime(23, 59, 59) << QByteArray("[23:59] ");
  }

  void timeStamp() {
    QFETCH(QTime, now);
    QFETCH(QByteArray, stamp);
    LineTimes times;
    times.clock = [now] { return now; };
    QCOMPARE(times.Stamp(), stamp);
  }

  // The option through the menu of a real main window, on a channel and a
  // private window: off at start, then on for new lines only, then off.
  void timesOption() {
    MainWindow form(TestConfig());
    QTime now(9, 5);
    form.lineTimes->clock = [&now] { return now; };
    auto* room = static_cast<ChannelWindow*>(form.CreateChannelWindow("/Amistad/#Charla", {}));
    auto* talk = static_cast<PrivateWindow*>(form.CreatePrivateWindow("Ana", "", {}));
    form.show();
    QVERIFY(form.showTimesAction->isCheckable());
    QVERIFY(!form.showTimesAction->isChecked());

    room->WriteChat("Ana", "antes", colours::Black);
    talk->ShowIncoming("antes");
    form.showTimesAction->trigger();
    QVERIFY(form.showTimesAction->isChecked());
    room->WriteChat("Ana", "hola", colours::Black);
    talk->ShowIncoming("hola");
    now = QTime(21, 30);
    room->Escriu(" ---> Bea entra al canal", colours::Red);
    form.showTimesAction->trigger();
    room->WriteChat("Ana", "luego", colours::Black);
    talk->ShowIncoming("luego");

    Transcript* t = room->transcript;
    QCOMPARE(t->LineCount(), 4);
    QCOMPARE(t->LineText(0), QByteArray("Ana: antes"));
    QCOMPARE(t->LineText(1), QByteArray("[09:05] Ana: hola"));
    // The time in grey, the line's own runs after it as they were.
    QCOMPARE(t->LineRuns(1), (QList<Run>{Run{8, LineTimes::kColour, 8, false}, Run{4, colours::Black, 8, true},
                                         Run{5, colours::Black, 8, false}}));
    QCOMPARE(t->LineText(2), QByteArray("[21:30]  ---> Bea entra al canal"));
    QCOMPARE(t->LineRuns(2), (QList<Run>{Run{8, LineTimes::kColour, 8, false}, Run{24, colours::Red, 8, false}}));
    QCOMPARE(t->LineText(3), QByteArray("Ana: luego"));

    Transcript* p = talk->transcript;
    QCOMPARE(p->LineCount(), 3);
    QCOMPARE(p->LineText(0), QByteArray("antes"));
    QCOMPARE(p->LineText(1), QByteArray("[09:05] hola"));
    QCOMPARE(p->LineText(2), QByteArray("luego"));

    // The time is part of the line: copying takes it along.
    t->Select({1, 0}, {1, t->LineText(1).size()});
    t->Copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("[09:05] Ana: hola"));
  }

  // The grey of the times reads on the transcript's background.
  void timesColourIsReadable() {
    Transcript t;
    const QColor background = t.viewport()->palette().color(t.viewport()->backgroundRole());
    const QColor grey = QColor::fromRgb(LineTimes::kColour);
    QVERIFY2(ContrastRatio(grey, background) >= kMinTextContrast, qPrintable(background.name()));
  }
};

QTEST_MAIN(TestInputComforts)
#include "tst_inputcomforts.moc"
