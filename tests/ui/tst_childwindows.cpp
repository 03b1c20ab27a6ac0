// Channel and private windows on real widgets, offscreen: what they write,
// their user list, keys, context menu, closing, and their place in the frame.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QGesture>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QSplitter>
#include <QStyle>
#include <QTest>
#include <QTextLayout>
#include <QTimer>
#include <QtMath>
#include <memory>

#include "AppIcon.h"
#include "ChannelWindow.h"
#include "ChildFrame.h"
#include "Codec.h"
#include "Conversations.h"
#include "DialogQueue.h"
#include "FakeUrlOpener.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "NickEdit.h"
#include "PrivateWindow.h"
#include "ScriptedPeer.h"
#include "Text.h"
#include "Transcript.h"
#include "Typing.h"
#include "UserList.h"
#include "Wait.h"

using namespace tertul;
using namespace tertul::test;

namespace {

struct Recorder {
  QList<QByteArray> sent, opened, toggled, closed;
  bool connected = true;  // what the send procedure answers: whether the line went out
  bool Send(const QByteArray& line) {
    if (connected) sent.append(line);
    return connected;
  }
  WindowFactoryPort::ChannelCallbacks Channel() {
    return {[this](const QByteArray& l) { return Send(l); },
            [this](const QByteArray& n) { opened.append(n); },
            [this](const QByteArray& n) { toggled.append(n); },
            {}};
  }
  WindowFactoryPort::PrivateCallbacks Query() {
    return {[this](const QByteArray& l) { return Send(l); }, [this](const QByteArray& n) { closed.append(n); }};
  }
};

using Run = Transcript::Run;

}  // namespace

class TestChildWindows : public QObject {
  Q_OBJECT

  Recorder rec;
  int fontSize = 8;
  std::unique_ptr<ChannelWindow> channel;
  std::unique_ptr<PrivateWindow> query;

  ChannelWindow* MakeChannel(const QByteArray& name = "/Amistad/#Madrid") {
    channel = std::make_unique<ChannelWindow>(name, rec.Channel(), [this] { return fontSize; });
    channel->show();
    return channel.get();
  }

  // A channel window, or a private window with Ana: its input line and
  // transcript.
  std::pair<QLineEdit*, Transcript*> MakeWindow(bool channelWindow) {
    if (channelWindow) {
      MakeChannel();
      return {channel->inputLine, channel->transcript};
    }
    query = std::make_unique<PrivateWindow>("Ana", QByteArray(), rec.Query(), [this] { return fontSize; });
    query->show();
    return {query->inputLine, query->transcript};
  }

  void Select(ChannelWindow* w, const QByteArray& nick) {
    const qsizetype row = w->userModel->IndexOf(nick);
    QVERIFY(row >= 0);
    w->userList->setCurrentIndex(w->userModel->index(static_cast<int>(row)));
  }

 private slots:
  void init() {
    rec = Recorder{};
    fontSize = 8;
  }
  void cleanup() {
    channel.reset();
    query.reset();
  }

  void escriuAndWriteChatFormats() {
    ChannelWindow* w = MakeChannel();
    w->Escriu(" ---> Ana entra al canal", colours::Red);
    w->WriteChat("Ana", "hola", colours::Black);
    fontSize = 12;
    w->WriteChat("Bea", "adios", colours::Purple);
    Transcript* t = w->transcript;
    QCOMPARE(t->LineCount(), 3);
    QCOMPARE(t->LineText(0), QByteArray(" ---> Ana entra al canal"));
    QCOMPARE(t->LineRuns(0), (QList<Run>{Run{24, colours::Red, 8, false}}));
    QCOMPARE(t->LineText(1), QByteArray("Ana: hola"));
    QCOMPARE(t->LineRuns(1), (QList<Run>{Run{4, colours::Black, 8, true}, Run{5, colours::Black, 8, false}}));
    // A new font size applies only to lines written afterwards.
    QCOMPARE(t->LineRuns(2), (QList<Run>{Run{4, colours::Purple, 12, true}, Run{6, colours::Purple, 12, false}}));
    QCOMPARE(t->LineRuns(1).first().pointSize, 8);
  }

  void textIsShownLiterally() {
    ChannelWindow* w = MakeChannel();
    const QByteArray nick = "<b>x</b>";
    QByteArray every;
    for (int b = 1; b < 256; ++b) every.append(char(b));
    w->WriteChat(nick, "<img src=\"file:///etc/passwd\"> %s%n%1", colours::Black);
    w->Escriu(every, colours::Green);
    QCOMPARE(w->transcript->LineText(0), nick + ": <img src=\"file:///etc/passwd\"> %s%n%1");
    QCOMPARE(w->transcript->LineText(1), every);
    w->SetTopic("[*] %1 <i>t</i>");
    QCOMPARE(w->windowTitle().remove(QStringLiteral("[*][*]")).size() + 3,
             QStringLiteral("/Amistad/#Madrid : [*] %1 <i>t</i>").size());
  }

  void addUserTypesAndNotices_data() {
    QTest::addColumn<QByteArray>("type");
    QTest::addColumn<int>("flags");
    QTest::addColumn<QByteArray>("notice");  // empty: none
    QTest::newRow("admin") << QByteArray("ADMINISTRADOR") << 2 << QByteArray(" * Ana es administrador del sistema");
    for (const char* op : {"OPERADOR", "OPERADORA", "OPERADORRED", "OPERADORARED"})
      QTest::newRow(op) << QByteArray(op) << 4 << QByteArray(" * Ana es operador del canal");
    QTest::newRow("registrado") << QByteArray("USUARIOREGISTRADO") << 8 << QByteArray();
    QTest::newRow("registrada") << QByteArray("USUARIAREGISTRADA") << 8 << QByteArray();
    QTest::newRow("no registrado") << QByteArray("USUARIONOREGISTRADO") << 0 << QByteArray();
    QTest::newRow("other") << QByteArray("BOT") << 16 << QByteArray(" * Ana es del tipo: BOT");
    QTest::newRow("lower case is other") << QByteArray("operador") << 16
                                         << QByteArray(" * Ana es del tipo: operador");
    QTest::newRow("empty is other") << QByteArray() << 16 << QByteArray(" * Ana es del tipo: ");
  }

  void addUserTypesAndNotices() {
    QFETCH(QByteArray, type);
    QFETCH(int, flags);
    QFETCH(QByteArray, notice);
    ChannelWindow* w = MakeChannel();
    w->AddUser("Ana", type, false, false);
    QCOMPARE(w->userModel->Flags(w->userModel->IndexOf("Ana")), flags);
    QCOMPARE(w->transcript->LineCount(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty()) {
      QCOMPARE(w->transcript->LineText(0), notice);
      QCOMPARE(w->transcript->LineRuns(0).first().colour, colours::Green);
    }
  }

  void addUserAnnouncesOnceAndKeepsOrder() {
    ChannelWindow* w = MakeChannel();
    w->AddUser("Ana", "USUARIOREGISTRADO", true, false);
    w->AddUser("ana", "ADMINISTRADOR", true, false);  // listed already: nothing
    w->AddUser("bea", "OPERADORA", false, true);
    w->AddUser("Carlos", "USUARIONOREGISTRADO", true, false);
    QCOMPARE(w->userModel->Count(), 3);
    QCOMPARE(w->userModel->Nick(0), QByteArray("Ana"));
    QCOMPARE(w->userModel->Nick(1), QByteArray("bea"));
    QCOMPARE(w->userModel->Flags(1), 1 | 4);
    QCOMPARE(w->transcript->LineText(0), QByteArray(" ---> Ana entra al canal"));
    QCOMPARE(w->transcript->LineRuns(0).first().colour, colours::Red);
    QCOMPARE(w->transcript->LineText(1), QByteArray(" * bea es operador del canal"));
    QCOMPARE(w->transcript->LineText(2), QByteArray(" ---> Carlos entra al canal"));
    QCOMPARE(w->transcript->LineCount(), 3);
  }

  // A member list's members are gathered and the view is told of them once:
  // at the list's end, or on its own when a pass of the event loop brings no
  // more. A join outside a list shows at the next pass of the event loop.
  void memberListShowsAtItsEnd() {
    ChannelWindow* w = MakeChannel();
    for (const char* nick : {"Ana", "Bea", "Carla"}) w->AddUser(nick, "USUARIONOREGISTRADO", false, false);
    QCOMPARE(w->userModel->rowCount(), 0);      // still gathering: the list is not over
    QCOMPARE(w->userModel->IndexOf("bea"), 1);  // lookups stay exact meanwhile
    w->MembersListed();
    QCOMPARE(w->userModel->rowCount(), 3);

    w->AddUser("Dora", "USUARIONOREGISTRADO", true, false);
    QCoreApplication::processEvents();
    QCOMPARE(w->userModel->rowCount(), 4);

    w->AddUser("Eva", "USUARIONOREGISTRADO", false, false);
    w->AddUser("Fede", "USUARIONOREGISTRADO", false, false);
    QTRY_COMPARE(w->userModel->rowCount(), 6);  // no end of the list came
    w->MembersListed();                         // a late end changes nothing
    QCOMPARE(w->userModel->rowCount(), 6);
  }

  // A list still coming after its first show: a later part waits at least as
  // long as the list has gathered so far (placing a part costs the whole
  // list's size), so a quiet pass does not show it, its time does; the
  // list's end shows what is left at once.
  void memberListLaterPartsWait() {
    ChannelWindow* w = MakeChannel();
    for (const char* nick : {"Ana", "Bea", "Carla"}) w->AddUser(nick, "USUARIONOREGISTRADO", false, false);
    QTRY_COMPARE(w->userModel->rowCount(), 3);  // the first part, at a quiet pass
    w->AddUser("Dora", "OPERADORA", false, false);
    QCoreApplication::processEvents();
    QCOMPARE(w->userModel->rowCount(), 3);
    QTRY_COMPARE(w->userModel->rowCount(), 4);  // no end came: shown after its wait
    QCOMPARE(w->userModel->IndexOf("dora"), 3);
    w->AddUser("Eva", "USUARIONOREGISTRADO", false, false);
    w->MembersListed();
    QCOMPARE(w->userModel->rowCount(), 5);
    QCOMPARE(w->transcript->LineText(0), QByteArray(" * Dora es operador del canal"));
  }

  void removeRenameAndIgnoreMarks() {
    ChannelWindow* w = MakeChannel();
    w->AddUser("Ana", "OPERADORA", false, false);
    w->transcript->ClearSelection();
    const qsizetype before = w->transcript->LineCount();
    w->RenameUser("ana", "Anita");
    QCOMPARE(w->userModel->Nick(0), QByteArray("Anita"));
    QCOMPARE(w->userModel->Flags(0), 4);
    QCOMPARE(w->transcript->LineText(before), QByteArray(" * ana cambia su nick por Anita"));
    w->RenameUser("Nadie", "Otro");  // not listed: nothing written
    QCOMPARE(w->transcript->LineCount(), before + 1);

    w->MarkIgnored("ANITA");
    QCOMPARE(w->userModel->Flags(0), 5);
    QCOMPARE(w->transcript->LineText(before + 1), QByteArray(" * Se ignora a ANITA"));
    QCOMPARE(w->transcript->LineRuns(before + 1).first().colour, colours::Purple);
    w->UnmarkIgnored("Anita");
    QCOMPARE(w->userModel->Flags(0), 4);
    QCOMPARE(w->transcript->LineText(before + 2), QByteArray(" * Se deja de ignorar a Anita"));
    w->MarkIgnored("Nadie");  // not listed: nothing
    QCOMPARE(w->transcript->LineCount(), before + 3);

    w->RemoveUser("Anita");
    QCOMPARE(w->userModel->Count(), 0);
    w->RemoveUser("Nadie");  // written whether listed or not
    QCOMPARE(w->transcript->LineText(before + 3), QByteArray(" <--- Anita sale del canal"));
    QCOMPARE(w->transcript->LineText(before + 4), QByteArray(" <--- Nadie sale del canal"));
    QCOMPARE(w->transcript->LineRuns(before + 4).first().colour, colours::Blue);
  }

  void topicSetsCaption() {
    ChannelWindow* w = MakeChannel();
    w->SetTopic("Hola a todos");
    QCOMPARE(w->windowTitle(), QStringLiteral("/Amistad/#Madrid : Hola a todos"));
    QCOMPARE(w->transcript->LineText(0), QByteArray(" # Topic: Hola a todos"));
    w->SetTopic(QByteArray());
    QCOMPARE(w->windowTitle(), QStringLiteral("/Amistad/#Madrid"));
    QCOMPARE(w->transcript->LineCount(), 1);
    // A megabyte of topic: the caption shows its start, the transcript all.
    const QByteArray topic(1 << 20, 't');
    w->SetTopic(topic);
    const QString start = ToDisplay(("/Amistad/#Madrid : " + topic).left(kMaxCaptionBytes));
    QCOMPARE(w->windowTitle(), start + QChar(0x2026));
    QCOMPARE(w->transcript->LineText(1), " # Topic: " + topic);
  }

  void enterSendsAndClears() {
    ChannelWindow* w = MakeChannel();
    Type(w->inputLine, QString::fromUtf8("¿qué tal?"));
    QTest::keyClick(w->inputLine, Qt::Key_Return);
    QTest::keyClick(w->inputLine, Qt::Key_Enter);  // an empty line still goes, with its trailing space
    QCOMPARE(rec.sent, (QList<QByteArray>{":PRIVMSG /Amistad/#Madrid " + Ui("¿qué tal?"), ":PRIVMSG /Amistad/#Madrid "}));
    QVERIFY(w->inputLine->text().isEmpty());
    QCOMPARE(w->transcript->LineCount(), 0);  // the line shows when the server echoes it
  }

  void contextMenuFollowsSelection() {
    ChannelWindow* w = MakeChannel();
    w->AddUser("@Ana", "OPERADOR", false, true);
    w->AddUser("Bea", "USUARIONOREGISTRADO", false, false);
    w->UpdateUserMenu();
    QVERIFY(!w->ignoreAction->isEnabled() && !w->searchAction->isEnabled() && !w->openPrivateAction->isEnabled());
    const QList<QAction*> items = w->userMenu->actions();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->text(), QStringLiteral("Ignorar"));
    QCOMPARE(items[1]->text(), QStringLiteral("Buscar"));
    QCOMPARE(items[2]->text(), QStringLiteral("Abrir Privado"));

    Select(w, "@Ana");
    w->UpdateUserMenu();
    QVERIFY(w->ignoreAction->isEnabled() && w->searchAction->isEnabled() && w->openPrivateAction->isEnabled());
    QVERIFY(w->ignoreAction->isChecked());
    Select(w, "Bea");
    w->UpdateUserMenu();
    QVERIFY(!w->ignoreAction->isChecked());

    Select(w, "@Ana");
    w->ignoreAction->trigger();
    w->searchAction->trigger();
    w->openPrivateAction->trigger();
    QCOMPARE(rec.toggled, QList<QByteArray>{"@Ana"});  // ignoring keeps the '@'
    QCOMPARE(rec.sent, QList<QByteArray>{":NAMES * q Ana"});
    QCOMPARE(rec.opened, QList<QByteArray>{"Ana"});
  }

  // Page Up and Page Down in the input line scroll the transcript by a page,
  // Ctrl+Home and Ctrl+End to its first and last line, and leave the text
  // being typed and its caret alone. The view shows ten and a half lines.
  void inputLineScrollsTheTranscript_data() {
    QTest::addColumn<bool>("channelWindow");
    QTest::addColumn<int>("start");  // first line in view; -1: at the end
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("expected");  // -1: at the end
    const QKeySequence up(Qt::Key_PageUp), down(Qt::Key_PageDown);
    for (const bool channelWindow : {true, false}) {
      const char* kind = channelWindow ? "channel" : "private";
      // 100 lines with ten in full view: the end shows lines 89-99.
      QTest::addRow("%s: page up from the end", kind) << channelWindow << -1 << up << 79;
      QTest::addRow("%s: two pages up", kind)
          << channelWindow << -1 << QKeySequence(Qt::Key_PageUp, Qt::Key_PageUp) << 69;
      QTest::addRow("%s: page down at the end", kind) << channelWindow << -1 << down << -1;
      QTest::addRow("%s: page down from the top", kind) << channelWindow << 0 << down << 10;
      QTest::addRow("%s: page down stops at the end", kind) << channelWindow << 85 << down << -1;
      QTest::addRow("%s: page up stops at the top", kind) << channelWindow << 5 << up << 0;
      QTest::addRow("%s: up and down again", kind)
          << channelWindow << 40 << QKeySequence(Qt::Key_PageUp, Qt::Key_PageDown) << 40;
      QTest::addRow("%s: ctrl+home", kind) << channelWindow << -1 << QKeySequence(Qt::CTRL | Qt::Key_Home) << 0;
      QTest::addRow("%s: ctrl+end", kind) << channelWindow << 20 << QKeySequence(Qt::CTRL | Qt::Key_End) << -1;
    }
  }

  void inputLineScrollsTheTranscript() {
    QFETCH(bool, channelWindow);
    QFETCH(int, start);
    QFETCH(QKeySequence, keys);
    QFETCH(int, expected);
    auto [input, transcript] = MakeWindow(channelWindow);
    QVERIFY(QTest::qWaitForWindowExposed(input->window()));
    fontSize = 12;
    QFont font = transcript->font();
    font.setPointSize(fontSize);
    QTextLayout probe(QStringLiteral("linea"), font);
    probe.beginLayout();
    QTextLine row = probe.createLine();
    row.setLeadingIncluded(true);
    row.setLineWidth(1000);
    probe.endLayout();
    // Ten and a half rows in the transcript's view.
    const int rowHeight = qCeil(row.height());
    QWidget* window = input->window();
    window->resize(window->width(), window->height() + rowHeight * 21 / 2 - transcript->viewport()->height());
    QTRY_COMPARE(transcript->viewport()->height(), rowHeight * 21 / 2);
    for (int i = 0; i < 100; ++i) {
      if (channelWindow)
        channel->Escriu(Ui("línea ") + QByteArray::number(i), colours::Black);
      else
        query->Escriu(Ui("línea ") + QByteArray::number(i), colours::Black);
    }
    transcript->Flush();
    QVERIFY(transcript->AtBottom());
    QCOMPARE(transcript->FirstVisibleLine(), 89);
    if (start >= 0) transcript->verticalScrollBar()->setValue(start);
    Type(input, QStringLiteral("hola"));
    input->setCursorPosition(2);

    for (int k = 0; k < keys.count(); ++k) QTest::keyClick(input, keys[k].key(), keys[k].keyboardModifiers());
    if (expected < 0) {
      QVERIFY(transcript->AtBottom());
      QCOMPARE(transcript->FirstVisibleLine(), 89);
    } else {
      QCOMPARE(transcript->FirstVisibleLine(), expected);
    }
    QCOMPARE(input->text(), QStringLiteral("hola"));
    QCOMPARE(input->cursorPosition(), 2);
  }

  // The user menu opens from the keyboard, for the entry the keyboard is
  // on, and its items can be chosen with the keyboard.
  void userMenuFromTheKeyboard_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("menu key") << QStringLiteral("menu");
    QTest::newRow("shift+f10") << QStringLiteral("shift+f10");
    // What a platform sends for the menu key, with the pointer elsewhere.
    QTest::newRow("keyboard context menu event") << QStringLiteral("event");
  }

  void userMenuFromTheKeyboard() {
    QFETCH(QString, how);
    ChannelWindow* w = MakeChannel();
    w->AddUser("Ana", "USUARIOREGISTRADO", false, false);
    w->AddUser("Bea", "USUARIONOREGISTRADO", false, false);
    w->AddUser("Carla", "OPERADORA", false, false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_COMPARE(w->userModel->rowCount(), 3);
    w->userList->setFocus(Qt::TabFocusReason);
    QTRY_VERIFY(w->userList->hasFocus());
    // The keyboard is on Bea, not selected yet.
    w->userList->selectionModel()->setCurrentIndex(w->userModel->index(1), QItemSelectionModel::NoUpdate);
    QVERIFY(!w->userList->selectionModel()->hasSelection());

    if (how == QLatin1String("menu")) {
      QTest::keyClick(w->userList, Qt::Key_Menu);
    } else if (how == QLatin1String("shift+f10")) {
      QTest::keyClick(w->userList, Qt::Key_F10, Qt::ShiftModifier);
    } else {
      const QRect ana = w->userList->visualRect(w->userModel->index(0));
      QContextMenuEvent event(QContextMenuEvent::Keyboard, ana.center(),
                              w->userList->viewport()->mapToGlobal(ana.center()));
      QApplication::sendEvent(w->userList->viewport(), &event);
    }
    QTRY_VERIFY(w->userMenu->isVisible());
    const QModelIndexList selected = w->userList->selectionModel()->selectedIndexes();
    QCOMPARE(selected.size(), 1);
    QCOMPARE(selected.first().row(), 1);
    QVERIFY(w->searchAction->isEnabled());
    // Below Bea's entry.
    const QRect bea = w->userList->visualRect(w->userModel->index(1));
    QCOMPARE(w->userMenu->pos(), w->userList->viewport()->mapToGlobal(QPoint(bea.left(), bea.bottom() + 1)));
    // A second request while it shows opens no second menu.
    QTest::keyClick(w->userList, Qt::Key_Menu);
    QVERIFY(w->userMenu->isVisible());

    for (int i = 0; i < 3 && w->userMenu->activeAction() != w->searchAction; ++i)
      QTest::keyClick(w->userMenu, Qt::Key_Down);
    QCOMPARE(w->userMenu->activeAction(), w->searchAction);
    QTest::keyClick(w->userMenu, Qt::Key_Return);
    QTRY_VERIFY(!w->userMenu->isVisible());
    QCOMPARE(rec.sent, QList<QByteArray>{":NAMES * q Bea"});
  }

  void userMenuFromTheKeyboardWithoutEntries() {
    ChannelWindow* w = MakeChannel();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    w->userList->setFocus(Qt::TabFocusReason);
    QTest::keyClick(w->userList, Qt::Key_Menu);
    QTRY_VERIFY(w->userMenu->isVisible());
    QVERIFY(!w->ignoreAction->isEnabled() && !w->searchAction->isEnabled() && !w->openPrivateAction->isEnabled());
    QCOMPARE(w->userMenu->pos(), w->userList->viewport()->mapToGlobal(QPoint(0, 0)));
    QTest::keyClick(w->userMenu, Qt::Key_Escape);
    QTRY_VERIFY(!w->userMenu->isVisible());
  }

  // The list starts at its design width beside the transcript, keeps it when
  // the window is resized, and the user can widen it with the splitter.
  void userListWidthCanBeChanged() {
    ChannelWindow* w = MakeChannel();
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QCOMPARE(w->size(), QSize(482, 183));
    QCOMPARE(w->userList->width(), 109);
    QCOMPARE(w->transcript->geometry().right() + w->splitter->handleWidth() + 1, w->userList->geometry().left());
    QCOMPARE(w->userList->geometry().right(), w->width() - 1);
    w->resize(800, 300);
    QTRY_COMPARE(w->transcript->width(), 800 - 109 - w->splitter->handleWidth());
    QCOMPARE(w->userList->width(), 109);

    // Dragging the handle to the left widens the list.
    QSplitterHandle* handle = w->splitter->handle(1);
    const QPoint grip = handle->rect().center();
    QTest::mousePress(handle, Qt::LeftButton, {}, grip);
    QMouseEvent move(QEvent::MouseMove, QPointF(grip - QPoint(150, 0)),
                     handle->mapToGlobal(QPointF(grip - QPoint(150, 0))), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(handle, &move);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, grip - QPoint(150, 0));
    QTRY_COMPARE(w->userList->width(), 259);
    QCOMPARE(w->transcript->width(), 800 - 259 - w->splitter->handleWidth());
    // Neither side can be dragged away to nothing.
    QVERIFY(!w->splitter->childrenCollapsible());
  }

  void doubleClickOpensPrivate() {
    ChannelWindow* w = MakeChannel();
    w->AddUser("@@Ana", "OPERADOR", false, false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(w->userList->visualRect(w->userModel->index(0)).isValid());
    const QRect first = w->userList->visualRect(w->userModel->index(0));
    QTest::mouseClick(w->userList->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(w->userList->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(rec.opened, QList<QByteArray>{"@Ana"});  // only one '@' goes
    w->userList->clearSelection();
    w->userList->selectionModel()->clearCurrentIndex();
    QTest::mouseDClick(w->userList->viewport(), Qt::LeftButton, {}, QPoint(5, w->userList->viewport()->height() - 3));
    QCOMPARE(rec.opened.size(), 1);  // nothing selected: nothing opens
  }

  void hugeAndOddInputStaysLiteral() {
    ChannelWindow* w = MakeChannel();
    // A 10,000-member list, as one member-list line would bring it.
    for (int i = 0; i < 10000; ++i) w->AddUser("Nick" + QByteArray::number(i), "USUARIONOREGISTRADO", false, false);
    QCOMPARE(w->userModel->Count(), 10000);
    QTRY_COMPARE(w->userModel->rowCount(), 10000);
    // Nicks of 1,000 bytes and every byte value, a 1 MiB message.
    QByteArray every;
    for (int b = 1; b < 256; ++b) every.append(char(b));
    const QByteArray longNick = QByteArray(1000, 'n');
    w->AddUser(longNick, every, true, false);
    w->AddUser(every, "OPERADOR", true, false);
    QVERIFY(w->userModel->IndexOf(longNick) >= 0);
    QVERIFY(w->userModel->IndexOf(every) >= 0);
    const QByteArray mib = QByteArray(1 << 20, 'x');
    w->WriteChat(longNick, mib, colours::Black);
    w->RenameUser(every, every + "2");
    w->RemoveUser(longNick);
    QVERIFY(w->userModel->IndexOf(every + "2") >= 0);
    const qsizetype last = w->transcript->LineCount() - 1;
    QCOMPARE(w->transcript->LineText(last - 2), longNick + ": " + mib);
    QCOMPARE(w->transcript->LineText(last - 1), " * " + every + " cambia su nick por " + every + "2");
    w->transcript->Flush();
    QVERIFY(!w->grab().isNull());  // paints
  }

  void queryWindowSendsToNickThenRoom() {
    PrivateWindow q("Ana", QByteArray(), rec.Query(), [this] { return fontSize; });
    q.show();
    Type(q.inputLine, QStringLiteral("hola"));
    QTest::keyClick(q.inputLine, Qt::Key_Return);
    QCOMPARE(rec.sent.last(), QByteArray(":PRIVMSG Ana hola"));
    QCOMPARE(q.transcript->LineText(0), QByteArray("> hola"));
    QCOMPARE(q.transcript->LineRuns(0).first().colour, colours::Blue);
    q.SetRoomName("/#PRIV_9");
    Type(q.inputLine, QStringLiteral("otra"));
    QTest::keyClick(q.inputLine, Qt::Key_Return);
    QCOMPARE(rec.sent.last(), QByteArray(":PRIVMSG /#PRIV_9 otra"));
    q.RenamePartner("Anita");
    QCOMPARE(q.windowTitle(), QStringLiteral("Anita"));
    QCOMPARE(q.transcript->LineText(2), QByteArray(" * Ana cambia su nick por Anita"));
    q.SetRoomName(QByteArray());
    Type(q.inputLine, QStringLiteral("x"));
    QTest::keyClick(q.inputLine, Qt::Key_Return);
    QCOMPARE(rec.sent.last(), QByteArray(":PRIVMSG Anita x"));
  }

  // Without a connection a line is neither echoed nor lost: it stays in the
  // input, one notice says why, and Enter sends it once the link is back.
  void unsentLineStaysInTheInput_data() {
    QTest::addColumn<bool>("channelWindow");
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("echo");  // what the window writes once the line went out
    QTest::newRow("channel") << true << QByteArray(":PRIVMSG /Amistad/#Madrid hola") << QByteArray();
    QTest::newRow("private") << false << QByteArray(":PRIVMSG Ana hola") << QByteArray("> hola");
  }

  void unsentLineStaysInTheInput() {
    QFETCH(bool, channelWindow);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, echo);
    auto [input, transcript] = MakeWindow(channelWindow);
    rec.connected = false;
    Type(input, QStringLiteral("hola"));
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(input->text(), QStringLiteral("hola"));
    QCOMPARE(transcript->LineCount(), 1);
    QCOMPARE(transcript->LineText(0), Ui(" *** No se ha enviado: no hay conexión con el servidor ***"));
    QCOMPARE(transcript->LineRuns(0).first().colour, colours::Green);

    rec.connected = true;
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(rec.sent, QList<QByteArray>{line});
    QVERIFY(input->text().isEmpty());
    QCOMPARE(transcript->LineCount(), echo.isEmpty() ? 1 : 2);
    if (!echo.isEmpty()) QCOMPARE(transcript->LineText(1), echo);
  }

  // A paste longer than the input line holds is cut where it was put, and
  // the window says so; what is kept goes whole.
  void longPasteIsCutWithANotice_data() {
    QTest::addColumn<bool>("channelWindow");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("pasted");
    QTest::addColumn<int>("kept");  // of the pasted characters
    QTest::newRow("channel, fits") << true << QString() << 0 << 32767 << 32767;
    QTest::newRow("channel, too long") << true << QString() << 0 << 40000 << 32767;
    QTest::newRow("channel, into the middle") << true << QStringLiteral("ab") << 1 << 32767 << 32765;
    QTest::newRow("private, too long") << false << QString() << 0 << 100000 << 32767;
  }

  void longPasteIsCutWithANotice() {
    QFETCH(bool, channelWindow);
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(int, pasted);
    QFETCH(int, kept);
    auto [input, transcript] = MakeWindow(channelWindow);
    input->setText(before);
    input->setCursorPosition(caret);
    QApplication::clipboard()->setText(QString(pasted, QLatin1Char('x')));
    QTest::keyClick(input, Qt::Key_V, Qt::ControlModifier);
    const QString expected = before.left(caret) + QString(kept, QLatin1Char('x')) + before.mid(caret);
    QCOMPARE(input->text(), expected);
    const bool cut = kept < pasted;
    QCOMPARE(transcript->LineCount(), cut ? 1 : 0);
    if (cut) {
      QCOMPARE(transcript->LineText(0),
               Ui(" *** Texto demasiado largo: solo caben 32.767 caracteres y se ha cortado el resto ***"));
      QCOMPARE(transcript->LineRuns(0).first().colour, colours::Green);
    }
    QTest::keyClick(input, Qt::Key_Return);
    QCOMPARE(rec.sent.size(), 1);
    QVERIFY(rec.sent.last().endsWith(" " + FromDisplay(expected)));
  }

  void queryWindowNotices_data() {
    QTest::addColumn<int>("which");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<quint32>("colour");
    QTest::newRow("incoming") << 0 << QByteArray("hola") << quint32(colours::Red);
    QTest::newRow("whereabouts") << 1 << Ui("* Está en el canal: /Amistad/#Madrid") << quint32(colours::Purple);
    QTest::newRow("ignored") << 2 << QByteArray(" *** IGNORADO ***") << quint32(colours::Green);
    QTest::newRow("unignored") << 3 << QByteArray(" *** DESIGNORADO ***") << quint32(colours::Green);
    QTest::newRow("closed") << 4 << QByteArray(" *** Se ha cerrado la ventana ***") << quint32(colours::Green);
  }

  void queryWindowNotices() {
    QFETCH(int, which);
    QFETCH(QByteArray, text);
    QFETCH(quint32, colour);
    PrivateWindow q("Ana", QByteArray(), rec.Query(), [this] { return fontSize; });
    switch (which) {
      case 0: q.ShowIncoming("hola"); break;
      case 1: q.ShowWhereabouts("/Amistad/#Madrid"); break;
      case 2: q.NotifyIgnored(); break;
      case 3: q.NotifyUnignored(); break;
      case 4: q.NotifyClosed(); break;
    }
    QCOMPARE(q.transcript->LineText(0), text);
    QCOMPARE(q.transcript->LineRuns(0).first().colour, Rgb(colour));
  }
};

// The windows inside the main frame, made and destroyed through the registries.
class TestChildWindowsInFrame : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedPeer> peer;
  std::unique_ptr<MainWindow> form;

  Client& C() { return form->Logic(); }

  // Closes the category list that opens after the login, which would take
  // the keys.
  void ClosePopups() {
    QCoreApplication::processEvents();
    while (QWidget* popup = QApplication::activePopupWidget()) popup->close();
  }

 private slots:
  void init() {
    peer = std::make_unique<ScriptedPeer>(TestConfig().ScrambleKey, TestConfig().AccessToken);
    QVERIFY(peer->Start());
    Config config = TestConfig();
    config.DefaultWebHost = peer->WebHost();
    form = std::make_unique<MainWindow>(config);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Type(form->nickEdit, QStringLiteral("Luis"));
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    QTRY_COMPARE(form->categoryCombo->count(), 3);
  }
  void cleanup() {
    form.reset();
    peer.reset();
  }

  void newWindowIsActiveWithInputFocused() {
    ChannelWindowPort* c = FindChannel(C(), "/Amistad/#Madrid", true);
    auto* w = static_cast<ChannelWindow*>(c);
    QCOMPARE(form->mdiArea->activeSubWindow(), w->Frame());
    QTRY_VERIFY(w->inputLine->hasFocus());
    QCOMPARE(w->Frame()->windowTitle(), QStringLiteral("/Amistad/#Madrid"));
    QCOMPARE(w->size(), QSize(482, 183));
    PrivateWindowPort* q = CreateQuery(C(), "Ana", QByteArray());
    auto* qw = static_cast<PrivateWindow*>(q);
    QCOMPARE(form->mdiArea->activeSubWindow(), qw->Frame());
    QTRY_VERIFY(qw->inputLine->hasFocus());
    QCOMPARE(qw->size(), QSize(276, 109));
  }

  // A window placed in the frame keeps its caption, and the frame shows it
  // too: literally, and cut as long captions are; a topic that comes later
  // reaches both.
  void placedWindowsShowTheirCaption_data() {
    QTest::addColumn<bool>("channel");
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QString>("caption");
    QTest::newRow("channel") << true << QByteArray("/Amistad/#Madrid") << QStringLiteral("/Amistad/#Madrid");
    QTest::newRow("placeholder in a channel name") << true << QByteArray("/A/#[*]") << QStringLiteral("/A/#[*][*]");
    QTest::newRow("private") << false << QByteArray("Ana") << QStringLiteral("Ana");
    const QByteArray longNick(1000, 'n');
    QTest::newRow("long nick") << false << longNick << ToDisplay(longNick.left(kMaxCaptionBytes)) + QChar(0x2026);
  }

  void placedWindowsShowTheirCaption() {
    QFETCH(bool, channel);
    QFETCH(QByteArray, name);
    QFETCH(QString, caption);
    QWidget* window = channel ? static_cast<QWidget*>(static_cast<ChannelWindow*>(FindChannel(C(), name, true)))
                              : static_cast<PrivateWindow*>(CreateQuery(C(), name, QByteArray()));
    QVERIFY(window);
    QMdiSubWindow* frame = FrameOf(window);
    QVERIFY(frame);
    QCOMPARE(window->windowTitle(), caption);
    QCOMPARE(frame->windowTitle(), caption);
    if (channel) {
      static_cast<ChannelWindow*>(window)->SetTopic("tema");
      QCOMPARE(frame->windowTitle(), window->windowTitle());
      QVERIFY(frame->windowTitle().endsWith(QStringLiteral(" : tema")));
    }
  }

  // The marker line is drawn after the last line of the window the user
  // leaves for another one in the frame; lines that arrive meanwhile come
  // below it, and it moves only when the window is left again. It is never
  // a line of the transcript.
  void markerLineMarksWhereTheUserLeft() {
    auto* a = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
    Transcript* t = a->transcript;
    QCOMPARE(t->MarkerLine(), -1);
    a->WriteChat("Ana", "uno", colours::Black);
    a->WriteChat("Ana", "dos", colours::Black);
    auto* q = static_cast<PrivateWindow*>(CreateQuery(C(), "Bea", QByteArray()));
    QCOMPARE(form->mdiArea->activeSubWindow(), q->Frame());
    QCOMPARE(t->MarkerLine(), 2);
    // A window left before anything was written in it has no marker.
    QCOMPARE(q->transcript->MarkerLine(), -1);
    a->WriteChat("Ana", "tres", colours::Black);
    QCOMPARE(t->MarkerLine(), 2);

    // Drawn between the second and the third line.
    t->Flush();
    const QRect third = t->CharacterRect({2, 0});
    QVERIFY(!third.isEmpty());
    QVERIFY2(qAbs(t->MarkerY() - third.top()) <= 1, qPrintable(QString::number(t->MarkerY())));
    const QImage image = t->viewport()->grab().toImage();
    const QColor drawn = image.pixelColor(image.width() - 3, t->MarkerY() * image.height() / t->viewport()->height());
    QCOMPARE(drawn, t->palette().color(QPalette::Active, QPalette::Highlight));
    QCOMPARE(t->SelectedText(), QString());
    t->SelectAll();
    QCOMPARE(t->SelectedText(), QStringLiteral("Ana: uno\nAna: dos\nAna: tres"));
    QCOMPARE(t->LineCount(), 3);

    // Coming back does not move it; leaving again does. The main window
    // going inactive and back (a box, another program) is not leaving.
    form->mdiArea->setActiveSubWindow(a->Frame());
    QCOMPARE(t->MarkerLine(), 2);
    a->WriteChat("Ana", "tres bis", colours::Black);
    QEvent deactivate(QEvent::WindowDeactivate), activate(QEvent::WindowActivate);
    QApplication::sendEvent(form->mdiArea, &deactivate);
    QApplication::sendEvent(form->mdiArea, &activate);
    QCOMPARE(form->mdiArea->activeSubWindow(), a->Frame());
    QCOMPARE(t->MarkerLine(), 2);
    q->Escriu("hola", colours::Black);
    a->WriteChat("Ana", "cuatro", colours::Black);
    form->mdiArea->setActiveSubWindow(q->Frame());
    QCOMPARE(t->MarkerLine(), 5);
    QCOMPARE(q->transcript->MarkerLine(), -1);  // it was left empty
    // After the last line; out of view once many lines have come below it.
    t->Flush();
    QVERIFY(t->MarkerY() >= 0);
    for (int i = 0; i < 100; ++i) a->WriteChat("Ana", "otra", colours::Black);
    QCOMPARE(t->MarkerLine(), 5);
    QCOMPARE(t->MarkerY(), -1);
    t->ShowLine(4);
    QVERIFY(t->MarkerY() >= 0);

    // Ctrl+Tab leaves the window too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(form->mdiArea->activeSubWindow(), a->Frame());
    QCOMPARE(q->transcript->MarkerLine(), 1);
    q->Escriu("adios", colours::Black);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(form->mdiArea->activeSubWindow(), q->Frame());
    QCOMPARE(t->MarkerLine(), 105);
    QCOMPARE(q->transcript->MarkerLine(), 1);
  }

  // A click on a link in a channel or private window opens it through the
  // main window's opener; when no browser starts, a box says so.
  void linksOpenThroughTheOpener_data() {
    QTest::addColumn<bool>("channel");
    QTest::newRow("channel") << true;
    QTest::newRow("private") << false;
  }

  void linksOpenThroughTheOpener() {
    QFETCH(bool, channel);
    RecordingUrlOpener opener;
    form->SetUrlOpener(&opener);
    QList<DialogQueue::Request> shown;
    form->Dialogs().SetPresenter([&shown](const DialogQueue::Request& r) {
      shown.append(r);
      return std::nullopt;
    });
    Transcript* t = nullptr;
    if (channel) {
      auto* w = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
      w->WriteChat("Ana", "mira www.a.example/x", colours::Black);
      t = w->transcript;
    } else {
      auto* w = static_cast<PrivateWindow*>(CreateQuery(C(), "Ana", QByteArray()));
      w->ShowIncoming("mira www.a.example/x");
      t = w->transcript;
    }
    t->Flush();
    const qsizetype at = t->LineText(t->LineCount() - 1).indexOf("a.example");
    const QPoint onLink = t->CharacterRect({t->LineCount() - 1, at}).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, onLink);
    QCOMPARE(opener.opened, QList<QUrl>{QUrl(QStringLiteral("http://www.a.example/x"))});
    QCoreApplication::processEvents();
    QVERIFY(shown.isEmpty());

    opener.starts = false;
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, onLink);
    QCOMPARE(opener.opened.size(), 2);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, DialogQueue::Request::Error);
    QCOMPARE(shown[0].text, Ui("No se ha podido abrir el navegador con la dirección:\nhttp://www.a.example/x"));
    form->SetUrlOpener(nullptr);
  }

  void ctrlTabSwitchesWindows() {
    auto* a = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
    auto* b = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#b", true));
    QCOMPARE(form->mdiArea->activeSubWindow(), b->Frame());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(form->mdiArea->activeSubWindow(), a->Frame());
  }

  // Ctrl+Tab and Ctrl+Shift+Tab go round the child windows in the order
  // they were opened, from wherever the focus is, and leave it in the input
  // line of the window they reach. Windows: channels a and b, private q.
  void ctrlTabCyclesWithFocusInTheInput_data() {
    QTest::addColumn<QString>("active");     // the active child at the start
    QTest::addColumn<QString>("focus");      // where in it, or "panel": the nick field
    QTest::addColumn<QString>("minimised");  // a child minimised first, or empty
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("expected");
    const QKeySequence next(Qt::CTRL | Qt::Key_Tab);
    const QKeySequence previous(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab);
    QTest::newRow("next") << "a"
                          << "input" << QString() << next << "b";
    QTest::newRow("next from the last goes round") << "q"
                                                   << "input" << QString() << next << "a";
    QTest::newRow("next twice") << "a"
                                << "input" << QString() << QKeySequence(next[0], next[0]) << "q";
    QTest::newRow("previous") << "b"
                              << "input" << QString() << previous << "a";
    QTest::newRow("previous from the first goes round") << "a"
                                                        << "input" << QString() << previous << "q";
    QTest::newRow("there and back") << "b"
                                    << "input" << QString() << QKeySequence(next[0], previous[0]) << "b";
    QTest::newRow("from the user list") << "a"
                                        << "list" << QString() << next << "b";
    QTest::newRow("from the transcript") << "b"
                                         << "transcript" << QString() << previous << "a";
    QTest::newRow("a minimised window is restored") << "a"
                                                    << "input"
                                                    << "b" << next << "b";
    QTest::newRow("all the way round") << "a"
                                       << "input" << QString() << QKeySequence(next[0], next[0], next[0]) << "a";
  }

  void ctrlTabCyclesWithFocusInTheInput() {
    QFETCH(QString, active);
    QFETCH(QString, focus);
    QFETCH(QString, minimised);
    QFETCH(QKeySequence, keys);
    QFETCH(QString, expected);
    QMap<QString, QWidget*> windows;
    QMap<QString, QWidget*> inputs;
    auto* a = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
    auto* b = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#b", true));
    auto* q = static_cast<PrivateWindow*>(CreateQuery(C(), "Ana", QByteArray()));
    windows = {{"a", a}, {"b", b}, {"q", q}};
    ClosePopups();
    inputs = {{"a", a->inputLine}, {"b", b->inputLine}, {"q", q->inputLine}};
    if (!minimised.isEmpty()) FrameOf(windows[minimised])->showMinimized();
    form->mdiArea->setActiveSubWindow(FrameOf(windows[active]));
    QWidget* start = inputs[active];
    if (focus == QLatin1String("list")) start = static_cast<ChannelWindow*>(windows[active])->userList;
    if (focus == QLatin1String("transcript")) start = windows[active]->findChild<Transcript*>();
    start->setFocus(Qt::MouseFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), start);

    for (int k = 0; k < keys.count(); ++k)
      QTest::keyClick(QApplication::focusWidget(), keys[k].key(), keys[k].keyboardModifiers());
    QCOMPARE(form->mdiArea->activeSubWindow(), FrameOf(windows[expected]));
    QVERIFY(!FrameOf(windows[expected])->isMinimized());
    QTRY_COMPARE(QApplication::focusWidget(), inputs[expected]);
  }

  void ctrlTabFromThePanel_data() {
    QTest::addColumn<QKeySequence>("key");
    QTest::addColumn<QString>("expected");
    QTest::newRow("next") << QKeySequence(Qt::CTRL | Qt::Key_Tab) << "a";
    QTest::newRow("previous") << QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Tab) << "q";
  }

  // From the nick field, with no child active, the keys go to the first or
  // the last window.
  void ctrlTabFromThePanel() {
    QFETCH(QKeySequence, key);
    QFETCH(QString, expected);
    auto* a = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
    FindChannel(C(), "/A/#b", true);
    auto* q = static_cast<PrivateWindow*>(CreateQuery(C(), "Ana", QByteArray()));
    ClosePopups();
    form->mdiArea->setActiveSubWindow(nullptr);
    form->nickEdit->setFocus(Qt::MouseFocusReason);
    QTRY_VERIFY(form->nickEdit->hasFocus());
    QCOMPARE(form->mdiArea->activeSubWindow(), nullptr);
    QTest::keyClick(form->nickEdit, key[0].key(), key[0].keyboardModifiers());
    QWidget* input = expected == QLatin1String("a") ? a->inputLine : q->inputLine;
    QCOMPARE(form->mdiArea->activeSubWindow(), FrameOf(input->parentWidget()));
    QTRY_COMPARE(QApplication::focusWidget(), input);
  }

  // Tertul's icon, not Qt's, on the main window and on every child window.
  void everyWindowHasTheIcon() {
    const QImage ours = AppIcon().pixmap(16).toImage();
    const QImage qts = form->style()->standardIcon(QStyle::SP_TitleBarMenuButton).pixmap(16).toImage();
    QVERIFY(!ours.isNull());
    QVERIFY(ours != qts);
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
      QVERIFY(AppIcon().availableSizes().contains(QSize(size, size)));
    QCOMPARE(form->windowIcon().pixmap(16).toImage(), ours);
    FindChannel(C(), "/A/#a", true);
    CreateQuery(C(), "Ana", QByteArray());
    FindChannel(C(), "/A/#b", true);
    const QList<QMdiSubWindow*> frames = form->mdiArea->subWindowList();
    QCOMPARE(frames.size(), 3);
    for (QMdiSubWindow* f : frames) {
      QVERIFY(!f->windowIcon().isNull());
      QCOMPARE(f->windowIcon().pixmap(16).toImage(), ours);
    }
  }

  void channelCloseSendsPartAndMinimises() {
    auto* w = static_cast<ChannelWindow*>(FindChannel(C(), "/Amistad/#Madrid", true));
    w->Frame()->close();
    QTRY_VERIFY(peer->lines.contains("Luis:PART /Amistad/#Madrid"));
    QVERIFY(w->Frame()->isMinimized());
    QCOMPARE(FindChannel(C(), "/Amistad/#Madrid", false), w);  // still registered
    w->BringToFront();
    QVERIFY(!w->Frame()->isMinimized());
    w->Frame()->close();
    QTRY_COMPARE(peer->lines.count("Luis:PART /Amistad/#Madrid"), 2);
    QPointer<QMdiSubWindow> frame = w->Frame();
    CloseChannel(C(), "/Amistad/#Madrid");  // the server confirmed the part
    QTRY_VERIFY(frame.isNull());
    QCOMPARE(FindChannel(C(), "/Amistad/#Madrid", false), nullptr);
  }

  void queryCloseIsDeferred() {
    auto* q = static_cast<PrivateWindow*>(CreateQuery(C(), "Ana", "/#PRIV_3"));
    QPointer<QMdiSubWindow> frame = q->Frame();
    frame->close();
    QVERIFY(!frame.isNull());  // not destroyed inside its own close
    QCOMPARE(form->State().Queries.Count(), 0);
    QTRY_VERIFY(frame.isNull());
    QTRY_VERIFY(peer->lines.contains("Luis:PART /#PRIV_3"));
  }

  // Windows closed together give their memory back once, after the last of
  // them is gone.
  void closedWindowsAreTrimmedOnceAfterTheyAreGone() {
    int trims = 0;
    bool goneFirst = true;
    QList<QPointer<QMdiSubWindow>> frames;
    form->releaseFreedMemory = [&] {
      ++trims;
      for (const QPointer<QMdiSubWindow>& f : frames) goneFirst = goneFirst && f.isNull();
    };
    for (const QByteArray nick : {"Ana", "Bea", "Eva"})
      frames.append(static_cast<PrivateWindow*>(CreateQuery(C(), nick, "/#PRIV_" + nick))->Frame());
    frames.append(static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true))->Frame());
    frames.append(static_cast<ChannelWindow*>(FindChannel(C(), "/A/#b", true))->Frame());
    form->mdiArea->closeAllSubWindows();
    CloseChannel(C(), "/A/#a");
    CloseChannel(C(), "/A/#b");
    QTRY_COMPARE(trims, 1);
    QVERIFY(goneFirst);
    QTest::qWait(2 * MainWindow::kTrimDelayMs);
    QCOMPARE(trims, 1);
    // A window closed later is given back on its own.
    static_cast<PrivateWindow*>(CreateQuery(C(), "Ana", "/#PRIV_Ana"))->Frame()->close();
    QTRY_COMPARE(trims, 2);
  }

  // The gesture states Qt makes for a window's scroll areas go with the
  // window, though no input follows to pass Qt's gesture filter.
  void closedWindowsLeaveNoGestureStates() {
    form->releaseFreedMemory = [] {};
    // The main window's own scroll areas have their states once an event
    // reached them.
    QEvent nudge(QEvent::User);
    for (QWidget* w : QApplication::allWidgets()) QCoreApplication::sendEvent(w, &nudge);
    const qsizetype before = qApp->findChildren<QGesture*>().size();
    const QWidgetList all = QApplication::allWidgets();
    const QSet<QWidget*> widgetsBefore(all.begin(), all.end());
    for (const QByteArray nick : {"Ana", "Bea"})
      static_cast<PrivateWindow*>(CreateQuery(C(), nick, "/#PRIV_" + nick))->Frame();
    static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true))->Frame();
    QCoreApplication::processEvents();
    QVERIFY(qApp->findChildren<QGesture*>().size() > before);
    form->mdiArea->closeAllSubWindows();
    CloseChannel(C(), "/A/#a");
    QTRY_VERIFY(form->mdiArea->subWindowList().isEmpty());
    int trims = 0;
    form->releaseFreedMemory = [&trims] { ++trims; };
    QTRY_VERIFY(trims > 0);
    // Widgets made on the way that outlive the windows (a drop-down list,
    // say) may keep a state of their own.
    qsizetype made = 0;
    for (QWidget* w : QApplication::allWidgets()) made += !widgetsBefore.contains(w);
    QVERIFY2(qApp->findChildren<QGesture*>().size() <= before + made,
             qPrintable(QStringLiteral("%1 gesture states, %2 before, %3 widgets made")
                            .arg(qApp->findChildren<QGesture*>().size())
                            .arg(before)
                            .arg(made)));
  }

  void tilingStacksWindowsAtFullWidth() {
    auto* a = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
    auto* b = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#b", true));
    auto* q = static_cast<PrivateWindow*>(CreateQuery(C(), "Ana", QByteArray()));
    // Room for all three one above another at their minimum heights.
    form->resize(800, 700);
    form->tileAction->trigger();
    const QRect area = form->mdiArea->viewport()->rect();
    const QList<QMdiSubWindow*> frames{a->Frame(), b->Frame(), q->Frame()};
    int y = 0;
    for (QMdiSubWindow* f : frames) {
      QCOMPARE(f->geometry().left(), 0);
      QCOMPARE(f->geometry().width(), area.width());
      QCOMPARE(f->geometry().top(), y);
      y = f->geometry().bottom() + 1;
    }
    QCOMPARE(y, area.height());
    const QString artefacts = qEnvironmentVariable("TERTUL_ARTIFACTS");
    if (!artefacts.isEmpty()) {
      a->AddUser("Ana", "OPERADORA", true, false);
      a->AddUser("Bea", "USUARIOREGISTRADO", true, true);
      a->AddUser("Carlos", "ADMINISTRADOR", true, false);
      a->AddUser("Dani", "USUARIONOREGISTRADO", true, false);
      a->AddUser("Eva", "BOT", true, false);
      a->WriteChat("Ana", "hola a todos, \xBFqu\xE9 tal?", colours::Black);
      a->WriteChat("Bea", "Luis, \xBFvienes luego?", colours::Purple);
      q->ShowIncoming("hola Luis");
      q->Escriu("> hola Ana", colours::Blue);
      form->resize(800, 600);
      form->tileAction->trigger();
      QTest::qWait(50);
      QVERIFY(form->grab().save(artefacts + QStringLiteral("/tiled.png")));
    }
    form->cascadeAction->trigger();
    QVERIFY(a->Frame()->geometry().topLeft() != b->Frame()->geometry().topLeft());
  }

  void automaticTilingAfterEachNewWindow() {
    form->autoTileAction->trigger();
    QVERIFY(form->autoTileAction->isChecked());
    auto* a = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
    QCOMPARE(a->Frame()->width(), form->mdiArea->viewport()->width());
    auto* b = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#b", true));
    QCOMPARE(b->Frame()->width(), form->mdiArea->viewport()->width());
    QCOMPARE(a->Frame()->height() + b->Frame()->height(), form->mdiArea->viewport()->height());
  }

  void ignoreFromTheListReachesServerAndWindows() {
    auto* a = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#a", true));
    auto* b = static_cast<ChannelWindow*>(FindChannel(C(), "/A/#b", true));
    a->AddUser("Ana", "USUARIOREGISTRADO", false, false);
    b->AddUser("ana", "USUARIOREGISTRADO", false, false);
    QTRY_COMPARE(a->userModel->rowCount(), 1);  // the list shows its members once the batch is told
    a->userList->setCurrentIndex(a->userModel->index(0));
    a->ignoreAction->trigger();
    QTRY_VERIFY(peer->lines.contains("Luis:ignore add p Ana"));
    QCOMPARE(a->userModel->Flags(0) & 1, 1);
    QCOMPARE(b->userModel->Flags(0) & 1, 1);
    form->unignoreAllAction->trigger();
    QTRY_VERIFY(peer->lines.contains("Luis:ignore del p Ana"));
    QCOMPARE(b->userModel->Flags(0) & 1, 0);
  }

  void aBurstOfMessagesIsShownAndPingStillAnswered() {
    form->floodGuardAction->trigger();  // ten senders would be ignored as flooders otherwise
    peer->Send("servidor:RPL_JOIN /Amistad/#Madrid:Luis USUARIONOREGISTRADO");
    QTRY_VERIFY(FindChannel(C(), "/Amistad/#Madrid", false));
    auto* w = static_cast<ChannelWindow*>(FindChannel(C(), "/Amistad/#Madrid", false));
    const qsizetype before = w->transcript->LineCount();
    QByteArray burst;
    constexpr int kMessages = 100000;
    for (int i = 0; i < kMessages; ++i)
      burst += EncodeServerFrame("Nick" + QByteArray::number(i % 10) + ":PRIVMSG /Amistad/#Madrid:mensaje " +
                                     QByteArray::number(i),
                                 TestConfig().ScrambleKey);
    burst += EncodeServerFrame("servidor:PING tras", TestConfig().ScrambleKey);
    peer->SendRaw(burst);
    WAIT_VERIFY(peer->lines.contains("Luis:PONG servidor:tras servidor"));
    QCOMPARE(w->transcript->LineCount() - before, kMessages);
    QCOMPARE(w->transcript->LineText(w->transcript->LineCount() - 1), QByteArray("Nick9: mensaje 99999"));
    QCOMPARE(form->State().Channels.Count(), 1);  // nothing went to another window
  }

  void floodTimerFollowsTheOption() {
    QVERIFY(form->floodTimer->isActive());  // started on connect
    form->floodGuardAction->trigger();
    QVERIFY(!form->floodGuardAction->isChecked());
    QVERIFY(!form->floodTimer->isActive());
    QVERIFY(!form->State().AntifloodOn);
    form->floodGuardAction->trigger();
    QVERIFY(form->floodTimer->isActive());
    QVERIFY(form->State().AntifloodOn);
  }
};

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  int status = 0;
  {
    TestChildWindows t;
    status |= QTest::qExec(&t, argc, argv);
  }
  {
    TestChildWindowsInFrame t;
    status |= QTest::qExec(&t, argc, argv);
  }
  return status;
}

#include "tst_childwindows.moc"
