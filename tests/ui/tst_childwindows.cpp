// Channel and private windows on real widgets, offscreen: what they write,
// their user list, keys, context menu, closing, and their place in the frame.
#include <QAction>
#include <QComboBox>
#include <QPushButton>
#include <QTimer>
#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QTest>
#include <memory>

#include "ChildFrame.h"
#include "Codec.h"
#include "Conversations.h"
#include "Fakes.h"
#include "NickEdit.h"
#include "ScriptedPeer.h"
#include "Text.h"
#include "Transcript.h"
#include "Typing.h"
#include "UChannel.h"
#include "UMain.h"
#include "UQuery.h"
#include "UserList.h"
#include "Wait.h"

using namespace tertul;
using namespace tertul::test;

namespace {

struct Recorder {
  QList<QByteArray> sent, opened, toggled, closed;
  WindowFactoryPort::ChannelCallbacks Channel() {
    return {[this](const QByteArray& l) { sent.append(l); }, [this](const QByteArray& n) { opened.append(n); },
            [this](const QByteArray& n) { toggled.append(n); }};
  }
  WindowFactoryPort::QueryCallbacks Query() {
    return {[this](const QByteArray& l) { sent.append(l); }, [this](const QByteArray& n) { closed.append(n); }};
  }
};

using Run = Transcript::Run;

}  // namespace

class TestChildWindows : public QObject {
  Q_OBJECT

  Recorder rec;
  int fontSize = 8;
  std::unique_ptr<TFChannel> channel;

  TFChannel* MakeChannel(const QByteArray& name = "/Amistad/#Madrid") {
    channel = std::make_unique<TFChannel>(name, rec.Channel(), [this] { return fontSize; });
    channel->show();
    return channel.get();
  }

  void Select(TFChannel* w, const QByteArray& nick) {
    const qsizetype row = w->Users->IndexOf(nick);
    QVERIFY(row >= 0);
    w->ListBox1->setCurrentIndex(w->Users->index(static_cast<int>(row)));
  }

 private slots:
  void init() {
    rec = Recorder{};
    fontSize = 8;
  }
  void cleanup() { channel.reset(); }

  void escriuAndWriteChatFormats() {
    TFChannel* w = MakeChannel();
    w->Escriu(" ---> Ana entra al canal", colours::Red);
    w->WriteChat("Ana", "hola", colours::Black);
    fontSize = 12;
    w->WriteChat("Bea", "adios", colours::Purple);
    Transcript* t = w->RichEdit1;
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
    TFChannel* w = MakeChannel();
    const QByteArray nick = "<b>x</b>";
    QByteArray every;
    for (int b = 1; b < 256; ++b) every.append(char(b));
    w->WriteChat(nick, "<img src=\"file:///etc/passwd\"> %s%n%1", colours::Black);
    w->Escriu(every, colours::Green);
    QCOMPARE(w->RichEdit1->LineText(0), nick + ": <img src=\"file:///etc/passwd\"> %s%n%1");
    QCOMPARE(w->RichEdit1->LineText(1), every);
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
    TFChannel* w = MakeChannel();
    w->AddUser("Ana", type, false, false);
    QCOMPARE(w->Users->Flags(w->Users->IndexOf("Ana")), flags);
    QCOMPARE(w->RichEdit1->LineCount(), notice.isEmpty() ? 0 : 1);
    if (!notice.isEmpty()) {
      QCOMPARE(w->RichEdit1->LineText(0), notice);
      QCOMPARE(w->RichEdit1->LineRuns(0).first().colour, colours::Green);
    }
  }

  void addUserAnnouncesOnceAndKeepsOrder() {
    TFChannel* w = MakeChannel();
    w->AddUser("Ana", "USUARIOREGISTRADO", true, false);
    w->AddUser("ana", "ADMINISTRADOR", true, false);  // listed already: nothing
    w->AddUser("bea", "OPERADORA", false, true);
    w->AddUser("Carlos", "USUARIONOREGISTRADO", true, false);
    QCOMPARE(w->Users->Count(), 3);
    QCOMPARE(w->Users->Nick(0), QByteArray("Ana"));
    QCOMPARE(w->Users->Nick(1), QByteArray("bea"));
    QCOMPARE(w->Users->Flags(1), 1 | 4);
    QCOMPARE(w->RichEdit1->LineText(0), QByteArray(" ---> Ana entra al canal"));
    QCOMPARE(w->RichEdit1->LineRuns(0).first().colour, colours::Red);
    QCOMPARE(w->RichEdit1->LineText(1), QByteArray(" * bea es operador del canal"));
    QCOMPARE(w->RichEdit1->LineText(2), QByteArray(" ---> Carlos entra al canal"));
    QCOMPARE(w->RichEdit1->LineCount(), 3);
  }

  void removeRenameAndIgnoreMarks() {
    TFChannel* w = MakeChannel();
    w->AddUser("Ana", "OPERADORA", false, false);
    w->RichEdit1->ClearSelection();
    const qsizetype before = w->RichEdit1->LineCount();
    w->RenameUser("ana", "Anita");
    QCOMPARE(w->Users->Nick(0), QByteArray("Anita"));
    QCOMPARE(w->Users->Flags(0), 4);
    QCOMPARE(w->RichEdit1->LineText(before), QByteArray(" * ana cambia su nick por Anita"));
    w->RenameUser("Nadie", "Otro");  // not listed: nothing written
    QCOMPARE(w->RichEdit1->LineCount(), before + 1);

    w->MarkIgnored("ANITA");
    QCOMPARE(w->Users->Flags(0), 5);
    QCOMPARE(w->RichEdit1->LineText(before + 1), QByteArray(" * Se ignora a ANITA"));
    QCOMPARE(w->RichEdit1->LineRuns(before + 1).first().colour, colours::Purple);
    w->UnmarkIgnored("Anita");
    QCOMPARE(w->Users->Flags(0), 4);
    QCOMPARE(w->RichEdit1->LineText(before + 2), QByteArray(" * Se deja de ignorar a Anita"));
    w->MarkIgnored("Nadie");  // not listed: nothing
    QCOMPARE(w->RichEdit1->LineCount(), before + 3);

    w->RemoveUser("Anita");
    QCOMPARE(w->Users->Count(), 0);
    w->RemoveUser("Nadie");  // written whether listed or not
    QCOMPARE(w->RichEdit1->LineText(before + 3), QByteArray(" <--- Anita sale del canal"));
    QCOMPARE(w->RichEdit1->LineText(before + 4), QByteArray(" <--- Nadie sale del canal"));
    QCOMPARE(w->RichEdit1->LineRuns(before + 4).first().colour, colours::Blue);
  }

  void topicSetsCaption() {
    TFChannel* w = MakeChannel();
    w->SetTopic("Hola a todos");
    QCOMPARE(w->windowTitle(), QStringLiteral("/Amistad/#Madrid : Hola a todos"));
    QCOMPARE(w->RichEdit1->LineText(0), QByteArray(" # Topic: Hola a todos"));
    w->SetTopic(QByteArray());
    QCOMPARE(w->windowTitle(), QStringLiteral("/Amistad/#Madrid"));
    QCOMPARE(w->RichEdit1->LineCount(), 1);
    // A megabyte of topic: the caption shows its start, the transcript all.
    const QByteArray topic(1 << 20, 't');
    w->SetTopic(topic);
    const QString start = ToDisplay(("/Amistad/#Madrid : " + topic).left(kMaxCaptionBytes));
    QCOMPARE(w->windowTitle(), start + QChar(0x2026));
    QCOMPARE(w->RichEdit1->LineText(1), " # Topic: " + topic);
  }

  void enterSendsAndClears() {
    TFChannel* w = MakeChannel();
    Type(w->Edit1, QString::fromUtf8("¿qué tal?"));
    QTest::keyClick(w->Edit1, Qt::Key_Return);
    QTest::keyClick(w->Edit1, Qt::Key_Enter);  // an empty line still goes, with its trailing space
    QCOMPARE(rec.sent, (QList<QByteArray>{":PRIVMSG /Amistad/#Madrid " + Ui("¿qué tal?"), ":PRIVMSG /Amistad/#Madrid "}));
    QVERIFY(w->Edit1->text().isEmpty());
    QCOMPARE(w->RichEdit1->LineCount(), 0);  // the line shows when the server echoes it
  }

  void contextMenuFollowsSelection() {
    TFChannel* w = MakeChannel();
    w->AddUser("@Ana", "OPERADOR", false, true);
    w->AddUser("Bea", "USUARIONOREGISTRADO", false, false);
    w->PopupMenu1Popup();
    QVERIFY(!w->Ignorar1->isEnabled() && !w->Buscar1->isEnabled() && !w->Abrirprivado1->isEnabled());
    const QList<QAction*> items = w->PopupMenu1->actions();
    QCOMPARE(items.size(), 3);
    QCOMPARE(items[0]->text(), QStringLiteral("Ignorar"));
    QCOMPARE(items[1]->text(), QStringLiteral("Buscar"));
    QCOMPARE(items[2]->text(), QStringLiteral("Abrir Privado"));

    Select(w, "@Ana");
    w->PopupMenu1Popup();
    QVERIFY(w->Ignorar1->isEnabled() && w->Buscar1->isEnabled() && w->Abrirprivado1->isEnabled());
    QVERIFY(w->Ignorar1->isChecked());
    Select(w, "Bea");
    w->PopupMenu1Popup();
    QVERIFY(!w->Ignorar1->isChecked());

    Select(w, "@Ana");
    w->Ignorar1->trigger();
    w->Buscar1->trigger();
    w->Abrirprivado1->trigger();
    QCOMPARE(rec.toggled, QList<QByteArray>{"@Ana"});  // ignoring keeps the '@'
    QCOMPARE(rec.sent, QList<QByteArray>{":NAMES * q Ana"});
    QCOMPARE(rec.opened, QList<QByteArray>{"Ana"});
  }

  void doubleClickOpensPrivate() {
    TFChannel* w = MakeChannel();
    w->AddUser("@@Ana", "OPERADOR", false, false);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QTRY_VERIFY(w->ListBox1->visualRect(w->Users->index(0)).isValid());
    const QRect first = w->ListBox1->visualRect(w->Users->index(0));
    QTest::mouseClick(w->ListBox1->viewport(), Qt::LeftButton, {}, first.center());
    QTest::mouseDClick(w->ListBox1->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(rec.opened, QList<QByteArray>{"@Ana"});  // only one '@' goes
    w->ListBox1->clearSelection();
    w->ListBox1->selectionModel()->clearCurrentIndex();
    QTest::mouseDClick(w->ListBox1->viewport(), Qt::LeftButton, {}, QPoint(5, w->ListBox1->viewport()->height() - 3));
    QCOMPARE(rec.opened.size(), 1);  // nothing selected: nothing opens
  }

  void hugeAndOddInputStaysLiteral() {
    TFChannel* w = MakeChannel();
    // A 10,000-member list, as one member-list line would bring it.
    for (int i = 0; i < 10000; ++i) w->AddUser("Nick" + QByteArray::number(i), "USUARIONOREGISTRADO", false, false);
    QCOMPARE(w->Users->Count(), 10000);
    QTRY_COMPARE(w->Users->rowCount(), 10000);
    // Nicks of 1,000 bytes and every byte value, a 1 MiB message.
    QByteArray every;
    for (int b = 1; b < 256; ++b) every.append(char(b));
    const QByteArray longNick = QByteArray(1000, 'n');
    w->AddUser(longNick, every, true, false);
    w->AddUser(every, "OPERADOR", true, false);
    QVERIFY(w->Users->IndexOf(longNick) >= 0);
    QVERIFY(w->Users->IndexOf(every) >= 0);
    const QByteArray mib = QByteArray(1 << 20, 'x');
    w->WriteChat(longNick, mib, colours::Black);
    w->RenameUser(every, every + "2");
    w->RemoveUser(longNick);
    QVERIFY(w->Users->IndexOf(every + "2") >= 0);
    const qsizetype last = w->RichEdit1->LineCount() - 1;
    QCOMPARE(w->RichEdit1->LineText(last - 2), longNick + ": " + mib);
    QCOMPARE(w->RichEdit1->LineText(last - 1), " * " + every + " cambia su nick por " + every + "2");
    w->RichEdit1->Flush();
    QVERIFY(!w->grab().isNull());  // paints
  }

  void queryWindowSendsToNickThenRoom() {
    TFQuery q("Ana", QByteArray(), rec.Query(), [this] { return fontSize; });
    q.show();
    Type(q.Edit1, QStringLiteral("hola"));
    QTest::keyClick(q.Edit1, Qt::Key_Return);
    QCOMPARE(rec.sent.last(), QByteArray(":PRIVMSG Ana hola"));
    QCOMPARE(q.RichEdit1->LineText(0), QByteArray("> hola"));
    QCOMPARE(q.RichEdit1->LineRuns(0).first().colour, colours::Blue);
    q.SetRoomName("/#PRIV_9");
    Type(q.Edit1, QStringLiteral("otra"));
    QTest::keyClick(q.Edit1, Qt::Key_Return);
    QCOMPARE(rec.sent.last(), QByteArray(":PRIVMSG /#PRIV_9 otra"));
    q.RenamePartner("Anita");
    QCOMPARE(q.windowTitle(), QStringLiteral("Anita"));
    QCOMPARE(q.RichEdit1->LineText(2), QByteArray(" * Ana cambia su nick por Anita"));
    q.SetRoomName(QByteArray());
    Type(q.Edit1, QStringLiteral("x"));
    QTest::keyClick(q.Edit1, Qt::Key_Return);
    QCOMPARE(rec.sent.last(), QByteArray(":PRIVMSG Anita x"));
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
    TFQuery q("Ana", QByteArray(), rec.Query(), [this] { return fontSize; });
    switch (which) {
      case 0: q.ShowIncoming("hola"); break;
      case 1: q.ShowWhereabouts("/Amistad/#Madrid"); break;
      case 2: q.NotifyIgnored(); break;
      case 3: q.NotifyUnignored(); break;
      case 4: q.NotifyClosed(); break;
    }
    QCOMPARE(q.RichEdit1->LineText(0), text);
    QCOMPARE(q.RichEdit1->LineRuns(0).first().colour, Rgb(colour));
  }
};

// The windows inside the main frame, made and destroyed through the registries.
class TestChildWindowsInFrame : public QObject {
  Q_OBJECT

  std::unique_ptr<ScriptedPeer> peer;
  std::unique_ptr<TForm1> form;

  Client& C() { return form->Logic(); }

 private slots:
  void init() {
    peer = std::make_unique<ScriptedPeer>(TestConfig().ScrambleKey, TestConfig().AccessToken);
    QVERIFY(peer->Start());
    Config config = TestConfig();
    config.DefaultWebHost = peer->WebHost();
    form = std::make_unique<TForm1>(config);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
    Type(form->Edit1, QStringLiteral("Luis"));
    QTest::mouseClick(form->Button1, Qt::LeftButton);
    QTRY_COMPARE(form->CategoryCombo->count(), 3);
  }
  void cleanup() {
    form.reset();
    peer.reset();
  }

  void newWindowIsActiveWithInputFocused() {
    ChannelWindowPort* c = FindChannel(C(), "/Amistad/#Madrid", true);
    auto* w = static_cast<TFChannel*>(c);
    QCOMPARE(form->MdiArea->activeSubWindow(), w->Frame());
    QTRY_VERIFY(w->Edit1->hasFocus());
    QCOMPARE(w->Frame()->windowTitle(), QStringLiteral("/Amistad/#Madrid"));
    QCOMPARE(w->size(), QSize(482, 183));
    QueryWindowPort* q = CreateQuery(C(), "Ana", QByteArray());
    auto* qw = static_cast<TFQuery*>(q);
    QCOMPARE(form->MdiArea->activeSubWindow(), qw->Frame());
    QTRY_VERIFY(qw->Edit1->hasFocus());
    QCOMPARE(qw->size(), QSize(276, 109));
  }

  void ctrlTabSwitchesWindows() {
    auto* a = static_cast<TFChannel*>(FindChannel(C(), "/A/#a", true));
    auto* b = static_cast<TFChannel*>(FindChannel(C(), "/A/#b", true));
    QCOMPARE(form->MdiArea->activeSubWindow(), b->Frame());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, Qt::ControlModifier);
    QTRY_COMPARE(form->MdiArea->activeSubWindow(), a->Frame());
  }

  void channelCloseSendsPartAndMinimises() {
    auto* w = static_cast<TFChannel*>(FindChannel(C(), "/Amistad/#Madrid", true));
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
    auto* q = static_cast<TFQuery*>(CreateQuery(C(), "Ana", "/#PRIV_3"));
    QPointer<QMdiSubWindow> frame = q->Frame();
    frame->close();
    QVERIFY(!frame.isNull());  // not destroyed inside its own close
    QCOMPARE(form->State().Queries.Count(), 0);
    QTRY_VERIFY(frame.isNull());
    QTRY_VERIFY(peer->lines.contains("Luis:PART /#PRIV_3"));
  }

  void tilingStacksWindowsAtFullWidth() {
    auto* a = static_cast<TFChannel*>(FindChannel(C(), "/A/#a", true));
    auto* b = static_cast<TFChannel*>(FindChannel(C(), "/A/#b", true));
    auto* q = static_cast<TFQuery*>(CreateQuery(C(), "Ana", QByteArray()));
    form->Mosaico1->trigger();
    const QRect area = form->MdiArea->viewport()->rect();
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
      form->Mosaico1->trigger();
      QTest::qWait(50);
      QVERIFY(form->grab().save(artefacts + QStringLiteral("/tiled.png")));
    }
    form->Cascada1->trigger();
    QVERIFY(a->Frame()->geometry().topLeft() != b->Frame()->geometry().topLeft());
  }

  void automaticTilingAfterEachNewWindow() {
    form->Mosaicoautomtico1->trigger();
    QVERIFY(form->Mosaicoautomtico1->isChecked());
    auto* a = static_cast<TFChannel*>(FindChannel(C(), "/A/#a", true));
    QCOMPARE(a->Frame()->width(), form->MdiArea->viewport()->width());
    auto* b = static_cast<TFChannel*>(FindChannel(C(), "/A/#b", true));
    QCOMPARE(b->Frame()->width(), form->MdiArea->viewport()->width());
    QCOMPARE(a->Frame()->height() + b->Frame()->height(), form->MdiArea->viewport()->height());
  }

  void ignoreFromTheListReachesServerAndWindows() {
    auto* a = static_cast<TFChannel*>(FindChannel(C(), "/A/#a", true));
    auto* b = static_cast<TFChannel*>(FindChannel(C(), "/A/#b", true));
    a->AddUser("Ana", "USUARIOREGISTRADO", false, false);
    b->AddUser("ana", "USUARIOREGISTRADO", false, false);
    QTRY_COMPARE(a->Users->rowCount(), 1);  // the list shows its members once the batch is told
    a->ListBox1->setCurrentIndex(a->Users->index(0));
    a->Ignorar1->trigger();
    QTRY_VERIFY(peer->lines.contains("Luis:ignore add p Ana"));
    QCOMPARE(a->Users->Flags(0) & 1, 1);
    QCOMPARE(b->Users->Flags(0) & 1, 1);
    form->Designoraratodos1->trigger();
    QTRY_VERIFY(peer->lines.contains("Luis:ignore del p Ana"));
    QCOMPARE(b->Users->Flags(0) & 1, 0);
  }

  void aBurstOfMessagesIsShownAndPingStillAnswered() {
    form->Antiflood1->trigger();  // ten senders would be ignored as flooders otherwise
    peer->Send("servidor:RPL_JOIN /Amistad/#Madrid:Luis USUARIONOREGISTRADO");
    QTRY_VERIFY(FindChannel(C(), "/Amistad/#Madrid", false));
    auto* w = static_cast<TFChannel*>(FindChannel(C(), "/Amistad/#Madrid", false));
    const qsizetype before = w->RichEdit1->LineCount();
    QByteArray burst;
    constexpr int kMessages = 100000;
    for (int i = 0; i < kMessages; ++i)
      burst += EncodeServerFrame("Nick" + QByteArray::number(i % 10) + ":PRIVMSG /Amistad/#Madrid:mensaje " +
                                     QByteArray::number(i),
                                 TestConfig().ScrambleKey);
    burst += EncodeServerFrame("servidor:PING tras", TestConfig().ScrambleKey);
    peer->SendRaw(burst);
    WAIT_VERIFY(peer->lines.contains("Luis:PONG servidor:tras servidor"));
    QCOMPARE(w->RichEdit1->LineCount() - before, kMessages);
    QCOMPARE(w->RichEdit1->LineText(w->RichEdit1->LineCount() - 1), QByteArray("Nick9: mensaje 99999"));
    QCOMPARE(form->State().Channels.Count(), 1);  // nothing went to another window
  }

  void floodTimerFollowsTheOption() {
    QVERIFY(form->Timer1->isActive());  // started on connect
    form->Antiflood1->trigger();
    QVERIFY(!form->Antiflood1->isChecked());
    QVERIFY(!form->Timer1->isActive());
    QVERIFY(!form->State().AntifloodOn);
    form->Antiflood1->trigger();
    QVERIFY(form->Timer1->isActive());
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
