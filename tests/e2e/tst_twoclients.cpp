// Two clients in one process, talking through the stand-in service over
// real loopback HTTP and TCP: login, lists, a shared channel, messages with a
// mention, a private conversation from both sides, a nick change, ignoring,
// search, and leaving.
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPushButton>
#include <QScopeGuard>
#include <QTest>
#include <memory>

#include "ChannelWindow.h"
#include "ChildFrame.h"
#include "Conversations.h"
#include "DialogQueue.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "NickEdit.h"
#include "PrivateWindow.h"
#include "Send.h"
#include "Service.h"
#include "Text.h"
#include "Transcript.h"
#include "Typing.h"
#include "UserList.h"

using namespace tertul;
using namespace tertul::test;

namespace {

constexpr char kRoom[] = "/Amistad/#Charla";

ChannelWindow* Channel(MainWindow& f, const QByteArray& room = kRoom) {
  return static_cast<ChannelWindow*>(FindChannel(f.Logic(), room, false));
}

PrivateWindow* Query(MainWindow& f, const QByteArray& nick) {
  return static_cast<PrivateWindow*>(FindQuery(f.Logic(), nick, QByteArray(), false));
}

// Whether the transcript holds a line equal to text, and its first run's colour.
bool HasLine(Transcript* t, const QByteArray& text, Rgb* colour = nullptr) {
  for (qsizetype i = t->LineCount() - 1; i >= 0; --i) {
    if (t->LineText(i) == text) {
      if (colour) *colour = t->LineRuns(i).first().colour;
      return true;
    }
  }
  return false;
}

}  // namespace

class TestTwoClients : public QObject {
  Q_OBJECT

  std::unique_ptr<server::Service> service;
  Config config;
  QList<QByteArray> unexpectedBoxes;

  std::unique_ptr<MainWindow> LoggedIn(const QString& nick) {
    auto form = std::make_unique<MainWindow>(config);
    // No box is expected in this evening; one that shows fails the test.
    form->Dialogs().SetPresenter([this](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      unexpectedBoxes.append(r.text);
      qWarning("unexpected box: %s", r.text.constData());
      return std::nullopt;
    });
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get())) return nullptr;
    Type(form->nickEdit, nick);
    QTest::keyClick(form->nickEdit, Qt::Key_Return);
    if (!QTest::qWaitFor([&] { return form->categoryCombo->count() > 0; }, 10000)) return nullptr;
    return form;
  }

  void Join(MainWindow& f, const QString& category, const QString& channel) {
    f.categoryCombo->hidePopup();
    const int i = f.categoryCombo->findText(category);
    QVERIFY(i >= 0);
    f.categoryCombo->setCurrentIndex(i);
    emit f.categoryCombo->activated(i);
    QTRY_VERIFY(f.channelCombo->count() > 0);
    f.channelCombo->setEditText(channel);
    QTest::keyClick(f.channelCombo->lineEdit(), Qt::Key_Return);  // clicks "&Entrar"
  }

  // `from` opens a private window with the user of `to` and writes text:
  // the server makes a room for the two, which binds on both sides.
  void StartConversation(MainWindow& from, MainWindow& to, const QString& text, PrivateWindow*& mine,
                         PrivateWindow*& theirs) {
    ShowQuery(from.Logic(), to.State().OwnNick);
    mine = Query(from, to.State().OwnNick);
    QVERIFY(mine);
    Type(mine->inputLine, text);
    QTest::keyClick(mine->inputLine, Qt::Key_Return);
    QTRY_VERIFY(mine->RoomName().startsWith("/#PRIV_"));
    QTRY_VERIFY(Query(to, from.State().OwnNick));
    theirs = Query(to, from.State().OwnNick);
    QCOMPARE(theirs->RoomName(), mine->RoomName());
  }

  // A service on free ports with nobody simulated, speaking the test key and token.
  static server::ServiceOptions QuietService() {
    server::ServiceOptions options;
    options.httpPort = 0;
    options.chatPort = 0;
    options.quiet = true;
    options.chat.scrambleKey = TestConfig().ScrambleKey;
    options.chat.accessToken = TestConfig().AccessToken;
    return options;
  }

 private slots:
  void initTestCase() {
    server::ServiceOptions options = QuietService();
    service = std::make_unique<server::Service>(options);
    QString error;
    QVERIFY2(service->Start(&error), qPrintable(error));
    config = TestConfig();
    config.DefaultWebHost = "127.0.0.1:" + QByteArray::number(service->HttpPort());
  }

  void cleanupTestCase() { service.reset(); }

  void wholeEvening() {
    std::unique_ptr<MainWindow> ana = LoggedIn(QStringLiteral("Noa"));
    std::unique_ptr<MainWindow> beto = LoggedIn(QStringLiteral("Beto"));
    QVERIFY(ana && beto);
    QCOMPARE(ana->State().OwnNick, QByteArray("Noa"));

    // Both join the same channel and see each other.
    Join(*ana, QStringLiteral("Amistad"), QStringLiteral("Charla"));
    QTRY_VERIFY(Channel(*ana));
    QTRY_VERIFY(Channel(*ana)->userModel->IndexOf("Noa") >= 0);
    QCOMPARE(ana->State().JoinedCount(), 1);
    QTRY_VERIFY(Channel(*ana)->userModel->Count() > 2);  // the member list arrived
    Join(*beto, QStringLiteral("Amistad"), QStringLiteral("Charla"));
    QTRY_VERIFY(Channel(*beto));
    QTRY_VERIFY(Channel(*beto)->userModel->IndexOf("Noa") >= 0);
    QTRY_VERIFY(Channel(*ana)->userModel->IndexOf("Beto") >= 0);
    QVERIFY(HasLine(Channel(*ana)->transcript, " ---> Beto entra al canal"));
    QVERIFY(!HasLine(Channel(*beto)->transcript, " ---> Noa entra al canal"));  // listed, not announced

    // A channel message with a mention.
    Type(Channel(*ana)->inputLine, QString::fromUtf8("hola beto, ¿qué tal?"));
    QTest::keyClick(Channel(*ana)->inputLine, Qt::Key_Return);
    const QByteArray said = "Noa: " + Ui("hola beto, ¿qué tal?");
    Rgb colour = 0;
    QTRY_VERIFY(HasLine(Channel(*beto)->transcript, said, &colour));
    QCOMPARE(colour, colours::Purple);
    QTRY_VERIFY(HasLine(Channel(*ana)->transcript, said, &colour));  // the server's echo
    QCOMPARE(colour, colours::Black);

    // Beto starts a private conversation; the room binds on both sides.
    PrivateWindow* betoToAna = nullptr;
    PrivateWindow* anaToBeto = nullptr;
    StartConversation(*beto, *ana, QStringLiteral("en privado"), betoToAna, anaToBeto);
    if (QTest::currentTestFailed()) return;
    QTRY_VERIFY(HasLine(anaToBeto->transcript, "en privado", &colour));
    QCOMPARE(colour, colours::Red);
    Type(anaToBeto->inputLine, QStringLiteral("dime"));
    QTest::keyClick(anaToBeto->inputLine, Qt::Key_Return);
    QTRY_VERIFY(HasLine(betoToAna->transcript, "dime"));
    QVERIFY(HasLine(anaToBeto->transcript, "> dime"));

    // A nick change shows everywhere.
    ana->nickEdit->setText(QStringLiteral("NoaLuz"));
    QTest::keyClick(ana->nickEdit, Qt::Key_Return);
    QTRY_COMPARE(ana->State().OwnNick, QByteArray("NoaLuz"));
    QTRY_VERIFY(Channel(*beto)->userModel->IndexOf("NoaLuz") >= 0);
    QVERIFY(Channel(*beto)->userModel->IndexOf("Noa") < 0);
    QTRY_VERIFY(Query(*beto, "NoaLuz") == betoToAna);
    QCOMPARE(betoToAna->Frame()->windowTitle(), QStringLiteral("NoaLuz"));
    QVERIFY(HasLine(Channel(*beto)->transcript, " * Noa cambia su nick por NoaLuz"));

    // Ignoring: nothing from NoaLuz shows until Beto unignores her.
    ChannelWindow* betoChannel = Channel(*beto);
    betoChannel->userList->setCurrentIndex(
        betoChannel->userModel->index(int(betoChannel->userModel->IndexOf("NoaLuz"))));
    betoChannel->ignoreAction->trigger();
    QVERIFY(beto->State().IgnoreList.Contains("NoaLuz"));
    QCOMPARE(betoChannel->userModel->Flags(betoChannel->userModel->IndexOf("NoaLuz")) & userflags::Ignored, 1);
    Type(Channel(*ana)->inputLine, QStringLiteral("me oyes"));
    QTest::keyClick(Channel(*ana)->inputLine, Qt::Key_Return);
    QTRY_VERIFY(HasLine(Channel(*ana)->transcript, "NoaLuz: me oyes"));
    QTest::qWait(200);
    QVERIFY(!HasLine(betoChannel->transcript, "NoaLuz: me oyes"));
    beto->unignoreAllAction->trigger();
    QVERIFY(beto->State().IgnoreList.IsEmpty());
    // The server resumes delivery once it has Beto's line; the two clients'
    // lines race each other there, so Noa speaks until Beto hears her.
    bool heard = false;
    for (int attempt = 0; attempt < 10 && !heard; ++attempt) {
      Type(Channel(*ana)->inputLine, QStringLiteral("ahora si"));
      QTest::keyClick(Channel(*ana)->inputLine, Qt::Key_Return);
      heard = QTest::qWaitFor([&] { return HasLine(betoChannel->transcript, "NoaLuz: ahora si"); }, 500);
    }
    QVERIFY(heard);

    // Search: where is NoaLuz?
    Type(beto->userSearchEdit, QStringLiteral("oalu"));
    QTest::keyClick(beto->userSearchEdit, Qt::Key_Return);
    QVERIFY(beto->userSearchEdit->text().isEmpty());
    QTRY_VERIFY(HasLine(betoToAna->transcript, Ui("* Está en el canal: ") + kRoom));

    // NoaLuz leaves the channel by closing its window.
    QPointer<QMdiSubWindow> anaFrame = Channel(*ana)->Frame();
    anaFrame->close();
    QTRY_VERIFY(anaFrame.isNull());  // destroyed once the server confirmed the part
    QCOMPARE(ana->State().JoinedCount(), 0);
    QTRY_VERIFY(betoChannel->userModel->IndexOf("NoaLuz") < 0);
    QVERIFY(HasLine(betoChannel->transcript, " <--- NoaLuz sale del canal"));

    // Beto closes the private window; NoaLuz is told.
    betoToAna->Frame()->close();
    QTRY_VERIFY(HasLine(anaToBeto->transcript, " *** Se ha cerrado la ventana ***"));
    QVERIFY(anaToBeto->RoomName().isEmpty());
    QCOMPARE(beto->State().Queries.Count(), 0);

    QCOMPARE(unexpectedBoxes, QList<QByteArray>{});
    ana.reset();
    beto.reset();
  }

  // The service goes away in the middle of an evening and comes back on the
  // same ports. Tertuliano, a registered nick, has two channels and a
  // private conversation open; every window says that the link was lost,
  // the member lists empty, and what she types meanwhile stays in the
  // inputs. She is back by herself within the retry schedule, logged in
  // without typing her pass phrase again, in the same windows with their
  // history, and Teo, who reconnects by hand, sees her join.
  void droppedLinkHealsInTheSameWindows() {
    server::ServiceOptions options = QuietService();
    auto local = std::make_unique<server::Service>(options);
    QString error;
    QVERIFY2(local->Start(&error), qPrintable(error));
    const Config shared = config;
    const auto restore = qScopeGuard([&] { config = shared; });
    config.DefaultWebHost = "127.0.0.1:" + QByteArray::number(local->HttpPort());
    std::unique_ptr<MainWindow> rut = LoggedIn(QStringLiteral("Tertuliano:cafeconleche"));
    std::unique_ptr<MainWindow> teo = LoggedIn(QStringLiteral("Teo"));
    QVERIFY(rut && teo);
    QCOMPARE(rut->State().OwnNick, QByteArray("Tertuliano"));
    QCOMPARE(rut->nickEdit->text(), QStringLiteral("Tertuliano"));
    const QByteArray cafe = Ui("/Amistad/#Café");
    Join(*rut, QStringLiteral("Amistad"), QStringLiteral("Charla"));
    QTRY_VERIFY(Channel(*rut));
    rut->channelCombo->setEditText(QStringLiteral("Café"));
    QTest::keyClick(rut->channelCombo->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(Channel(*rut, cafe));
    Join(*teo, QStringLiteral("Amistad"), QStringLiteral("Charla"));
    QTRY_VERIFY(Channel(*teo));
    ChannelWindow* charla = Channel(*rut);
    ChannelWindow* cafeWindow = Channel(*rut, cafe);
    ChannelWindow* teoCharla = Channel(*teo);
    QTRY_VERIFY(charla->userModel->IndexOf("Teo") >= 0);
    Type(charla->inputLine, QStringLiteral("antes del corte"));
    QTest::keyClick(charla->inputLine, Qt::Key_Return);
    QTRY_VERIFY(HasLine(teoCharla->transcript, "Tertuliano: antes del corte"));
    PrivateWindow* toTeo = nullptr;
    PrivateWindow* teoToRut = nullptr;
    StartConversation(*rut, *teo, QStringLiteral("hola Teo"), toTeo, teoToRut);
    if (QTest::currentTestFailed()) return;
    // Teo reconnects by hand: the option unchecked.
    teo->autoReconnectAction->trigger();
    QVERIFY(!teo->autoReconnectAction->isChecked());

    options.httpPort = local->HttpPort();
    options.chatPort = local->ChatPort();
    local.reset();
    const QByteArray lost = Ui(" *** Se ha perdido la conexión con el servidor ***");
    Rgb colour = 0;
    for (Transcript* t :
         {charla->transcript, cafeWindow->transcript, toTeo->transcript, teoCharla->transcript, teoToRut->transcript}) {
      QTRY_VERIFY(HasLine(t, lost, &colour));
      QCOMPARE(colour, colours::Green);
    }
    QCOMPARE(charla->userModel->Count(), 0);
    QCOMPARE(teoCharla->userModel->Count(), 0);
    QVERIFY(toTeo->RoomName().isEmpty());
    QTRY_VERIFY(rut->channelCombo->currentText().startsWith(QStringLiteral("     ...Reconectando en ")));
    QCOMPARE(teo->channelCombo->currentText(), QStringLiteral("Desconectado"));

    // What she types meanwhile is neither shown as said nor lost.
    const QByteArray notSent = Ui(" *** No se ha enviado: no hay conexión con el servidor ***");
    Type(charla->inputLine, QString::fromUtf8("¿seguís ahí?"));
    QTest::keyClick(charla->inputLine, Qt::Key_Return);
    QCOMPARE(charla->inputLine->text(), QString::fromUtf8("¿seguís ahí?"));
    QVERIFY(HasLine(charla->transcript, notSent, &colour));
    QCOMPARE(colour, colours::Green);
    Type(toTeo->inputLine, QStringLiteral("me oyes"));
    QTest::keyClick(toTeo->inputLine, Qt::Key_Return);
    QCOMPARE(toTeo->inputLine->text(), QStringLiteral("me oyes"));
    QVERIFY(!HasLine(toTeo->transcript, "> me oyes"));

    // The service is back on the same ports. Teo connects at once; she
    // comes back by herself on the schedule (2 s, then 4 s, ...).
    local = std::make_unique<server::Service>(options);
    QVERIFY2(local->Start(&error), qPrintable(error));
    QVERIFY(teo->connectButton->isEnabled());
    QTest::mouseClick(teo->connectButton, Qt::LeftButton);
    const QByteArray back = " *** Conectado de nuevo ***";
    QTRY_VERIFY_WITH_TIMEOUT(HasLine(teoCharla->transcript, back), 10000);
    QCOMPARE(Channel(*teo), teoCharla);
    QTRY_VERIFY_WITH_TIMEOUT(HasLine(charla->transcript, back, &colour), 20000);
    QCOMPARE(colour, colours::Green);
    QTRY_VERIFY(HasLine(cafeWindow->transcript, back));
    QVERIFY(HasLine(toTeo->transcript, back));
    // Logged in as the registered nick, from the pass phrase kept in memory.
    QCOMPARE(rut->State().OwnNick, QByteArray("Tertuliano"));
    QCOMPARE(rut->nickEdit->text(), QStringLiteral("Tertuliano"));
    // The same windows, their history kept, their lists filled again.
    QCOMPARE(Channel(*rut), charla);
    QCOMPARE(Channel(*rut, cafe), cafeWindow);
    QCOMPARE(rut->State().Channels.Count(), 2);
    QVERIFY(HasLine(charla->transcript, "Tertuliano: antes del corte"));
    QTRY_VERIFY(charla->userModel->IndexOf("Teo") >= 0);
    QTRY_VERIFY(cafeWindow->userModel->IndexOf("Tertuliano") >= 0);
    QCOMPARE(rut->State().JoinedCount(), 2);
    QTRY_VERIFY(HasLine(teoCharla->transcript, " ---> Tertuliano entra al canal"));
    QTRY_VERIFY(teoCharla->userModel->IndexOf("Tertuliano") >= 0);
    QVERIFY(!rut->retryTimer->isActive());

    // The lines typed meanwhile go now; the private one opens a new room
    // that binds to the windows of the conversation on both sides.
    QTest::keyClick(charla->inputLine, Qt::Key_Return);
    QTRY_VERIFY(HasLine(teoCharla->transcript, "Tertuliano: " + Ui("¿seguís ahí?")));
    QVERIFY(charla->inputLine->text().isEmpty());
    QTest::keyClick(toTeo->inputLine, Qt::Key_Return);
    QTRY_VERIFY(HasLine(teoToRut->transcript, "me oyes"));
    QCOMPARE(Query(*teo, "Tertuliano"), teoToRut);
    QVERIFY(HasLine(toTeo->transcript, "> me oyes"));
    QTRY_VERIFY(toTeo->RoomName().startsWith("/#PRIV_"));
    QCOMPARE(teoToRut->RoomName(), toTeo->RoomName());

    // What both clients' windows show, for a reader of the test's output.
    for (const auto& [name, t] :
         {std::pair<const char*, Transcript*>{"Tertuliano /Amistad/#Charla", charla->transcript},
          {"Tertuliano Teo", toTeo->transcript},
          {"Teo /Amistad/#Charla", teoCharla->transcript},
          {"Teo Tertuliano", teoToRut->transcript}}) {
      qInfo("--- %s", name);
      for (qsizetype i = 0; i < t->LineCount(); ++i) qInfo("%s", qPrintable(ToDisplay(t->LineText(i))));
    }

    QCOMPARE(unexpectedBoxes, QList<QByteArray>{});
    rut.reset();
    teo.reset();
  }

  void someoneElsesPrivateRoomAfterWritingToAnOfflineNick() {
    std::unique_ptr<MainWindow> rita = LoggedIn(QStringLiteral("Rita"));
    std::unique_ptr<MainWindow> quino = LoggedIn(QStringLiteral("Quino"));
    QVERIFY(rita && quino);

    // Rita writes to a nick nobody has: the server says so and opens no room.
    ShowQuery(rita->Logic(), "Fantasma");
    PrivateWindow* toGhost = Query(*rita, "Fantasma");
    QVERIFY(toGhost);
    Type(toGhost->inputLine, QStringLiteral("hola"));
    QTest::keyClick(toGhost->inputLine, Qt::Key_Return);
    QTRY_COMPARE(unexpectedBoxes, QList<QByteArray>{"Error del servidor:\nservidor:ERR_NOSUCHNICK Fantasma"});
    unexpectedBoxes.clear();

    // Quino starts a conversation with Rita: its room is not Fantasma's.
    PrivateWindow* quinoToRita = nullptr;
    PrivateWindow* ritaToQuino = nullptr;
    StartConversation(*quino, *rita, QStringLiteral("hola Rita"), quinoToRita, ritaToQuino);
    if (QTest::currentTestFailed()) return;
    QVERIFY(toGhost->RoomName().isEmpty());

    // What Rita writes to Fantasma goes to Fantasma, never to Quino.
    Type(toGhost->inputLine, QStringLiteral("sigues ahi"));
    QTest::keyClick(toGhost->inputLine, Qt::Key_Return);
    QTRY_COMPARE(unexpectedBoxes, QList<QByteArray>{"Error del servidor:\nservidor:ERR_NOSUCHNICK Fantasma"});
    unexpectedBoxes.clear();
    Type(ritaToQuino->inputLine, QStringLiteral("dime"));
    QTest::keyClick(ritaToQuino->inputLine, Qt::Key_Return);
    QTRY_VERIFY(HasLine(quinoToRita->transcript, "dime"));
    QVERIFY(!HasLine(quinoToRita->transcript, "sigues ahi"));

    QCOMPARE(unexpectedBoxes, QList<QByteArray>{});
    rita.reset();
    quino.reset();
  }

  void namesAnswersInQuickSuccession_data() {
    QTest::addColumn<QString>("nick");
    QTest::addColumn<QString>("other");  // who is already in both channels
    QTest::addColumn<bool>("search");    // join, then search; otherwise two joins
    QTest::newRow("join, then search") << QStringLiteral("Ulises") << QStringLiteral("Vicenta") << true;
    QTest::newRow("two joins") << QStringLiteral("Wenceslao") << QStringLiteral("Xenia") << false;
  }

  void namesAnswersInQuickSuccession() {
    QFETCH(QString, nick);
    QFETCH(QString, other);
    QFETCH(bool, search);
    const QByteArray cafe = Ui("/Amistad/#Café");
    std::unique_ptr<MainWindow> user = LoggedIn(nick);
    std::unique_ptr<MainWindow> there = LoggedIn(other);
    QVERIFY(user && there);
    Join(*there, QStringLiteral("Amistad"), QStringLiteral("Charla"));
    QTRY_VERIFY(Channel(*there) && Channel(*there)->userModel->Count() > 2);
    QTRY_VERIFY(there->State().NamesRequests.empty());
    there->channelCombo->setEditText(QStringLiteral("Café"));
    QTest::keyClick(there->channelCombo->lineEdit(), Qt::Key_Return);
    QTRY_VERIFY(Channel(*there, cafe) && there->State().NamesRequests.empty());

    // Both requests leave before the server has answered either.
    Join(*user, QStringLiteral("Amistad"), QStringLiteral("Charla"));
    if (search) {
      Type(user->userSearchEdit, QStringLiteral("Paco"));  // also in /Ciudades/#Madrid and /Deportes/#Fútbol
      QTest::keyClick(user->userSearchEdit, Qt::Key_Return);
    } else {
      user->channelCombo->setEditText(QStringLiteral("Café"));
      QTest::keyClick(user->channelCombo->lineEdit(), Qt::Key_Return);
    }
    QTRY_COMPARE(user->State().JoinedCount(), search ? 1 : 2);
    QTRY_VERIFY(user->State().NamesRequests.empty());

    // Windows only for the channels joined, each with its whole member list.
    QCOMPARE(user->State().Channels.Count(), search ? 1 : 2);
    QTRY_COMPARE(Channel(*user)->userModel->Count(), Channel(*there)->userModel->Count());
    if (search) {
      QCOMPARE(user->State().Queries.Count(), 1);
      PrivateWindow* paco = Query(*user, "Paco");
      QVERIFY(paco);
      QVERIFY(HasLine(paco->transcript, Ui("* Está en el canal: /Ciudades/#Madrid")));
    } else {
      QTRY_COMPARE(Channel(*user, cafe)->userModel->Count(), Channel(*there, cafe)->userModel->Count());
      QCOMPARE(user->State().Queries.Count(), 0);
    }

    QCOMPARE(unexpectedBoxes, QList<QByteArray>{});
    user.reset();
    there.reset();
  }
};

QTEST_MAIN(TestTwoClients)
#include "tst_twoclients.moc"
