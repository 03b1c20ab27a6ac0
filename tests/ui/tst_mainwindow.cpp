// The main window on real widgets, offscreen, against a scripted service
// over real loopback HTTP and TCP.
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <memory>

#include "DialogQueue.h"
#include "FakeUrlOpener.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "NickEdit.h"
#include "Receive.h"
#include "ScriptedPeer.h"
#include "Text.h"
#include "Typing.h"
#include "Widgets.h"

using namespace tertul;
using namespace tertul::test;

namespace {

// A port on which nothing listens.
quint16 ClosedPort() {
  // Port 0 is the default of listen(), so the system picks a free port. The server closes when it
  // goes out of scope, which leaves the returned number without a listener until some other
  // program takes it.
  QTcpServer s;
  s.listen(QHostAddress::LocalHost);
  return s.serverPort();
}

}  // namespace

// QDesktopServices calls its handler by slot name through the meta-object, so a plain function
// would not do: this has to be a QObject with Q_OBJECT and a slot called "open".
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> urls;
 public slots:
  void open(const QUrl& url) { urls.append(url); }
};

// The test runner calls the private slots as tests, with init() before and cleanup() after every
// data row. A slot whose name ends in _data supplies rows to the slot of the same name. Helpers
// therefore belong in the plain private sections, or they would be run as tests themselves.
class TestMainWindow : public QObject {
  Q_OBJECT

 private:
  // Has to outlive the window, which can still send a line while it is being destroyed.
  std::unique_ptr<ScriptedPeer> peer;
  // Set up afresh by init(). A test that needs other settings changes this and then calls
  // MakeForm() again.
  Config config;
  std::unique_ptr<MainWindow> form;
  // Requests that reached the presenter installed by MakeForm(), oldest first. An entry is added
  // before the answer is worked out, so it is already here while a test's answer function runs.
  QList<DialogQueue::Request> shown;
  // What the user does with a box: the returned bytes are the text typed into a prompt, nullopt
  // stands for no text. While it is empty, requests get nullopt. Tests store lambdas here that
  // refer to their own locals, so it must not be carried over into the next test.
  std::function<std::optional<QByteArray>(const DialogQueue::Request&)> answer;

  // Builds the window from the present config. When a window already exists, the new one is
  // constructed first and the old one is destroyed by the assignment. The presenter goes in before
  // the window is shown, so requests land in the shown list and no real message box blocks the
  // test.
  void MakeForm() {
    form = std::make_unique<MainWindow>(config);
    form->Dialogs().SetPresenter([this](const DialogQueue::Request& r) {
      shown.append(r);
      return answer ? answer(r) : std::nullopt;
    });
    form->show();
    // Focus checks depend on an active window, so activation is requested here and exposure
    // awaited before a test starts typing.
    form->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(form.get()));
  }

  // Goes through the whole login by typing and clicking, and returns once the three categories
  // have arrived. By then the peer has already recorded one PASS, one NICK and one LIST line,
  // which later counts have to include.
  void Login(const QString& nick = QStringLiteral("Ana")) {
    Type(form->nickEdit, nick);
    QVERIFY(form->connectButton->isEnabled());
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    QTRY_COMPARE(form->categoryCombo->count(), 3);
  }

  // Counts whole lines that are exactly equal, sender prefix included: "Ana:LIST" does not match
  // "Ana:LIST /Amistad". The cast gives QCOMPARE the same type as the int literals it is compared
  // with.
  int Count(const QByteArray& line) const { return static_cast<int>(peer->lines.count(line)); }

 private slots:
  // The order matters: the peer must be listening before its web address is read, and the config
  // must hold that address before the window is built. Peer and window get the same scramble key,
  // without which neither could read the other's frames.
  void init() {
    peer = std::make_unique<ScriptedPeer>(TestConfig().ScrambleKey, TestConfig().AccessToken);
    QVERIFY(peer->Start());
    config = TestConfig();
    config.DefaultWebHost = peer->WebHost();
    shown.clear();
    answer = nullptr;
    MakeForm();
  }

  // The window goes first, because its destruction may send a last QUIT to the peer.
  void cleanup() {
    form.reset();
    peer.reset();
  }

  // The server fills the lists with replies it may send at any time; the
  // lists stay within their limits and are usable again once cleared.
  void listsAreBounded() {
    // Fills the list exactly to its limit, so the next entry is the first one over it and must
    // leave the count unchanged.
    for (int i = 0; i < MainWindow::kMaxListEntries; ++i) form->AddChannel("c" + QByteArray::number(i) + " (1)");
    form->AddChannel("una de mas (1)");
    QCOMPARE(form->ChannelCount(), MainWindow::kMaxListEntries);
    form->ClearChannels();
    form->AddChannel("Madrid (25)");
    QCOMPARE(form->ChannelCount(), 1);

    // Here the limit is on bytes, not on entries. With a limit of 12 MiB, for instance, fit would
    // be 2: two entries of 5 MiB go in, the third is refused, and the 7 bytes of "Amistad" still
    // fit, at index 2. The count is then fit + 1.
    const QByteArray big(5 * 1024 * 1024, 'm');
    const int fit = int(MainWindow::kMaxListBytes / big.size());
    for (int i = 0; i <= fit; ++i) form->AddCategory(big);
    form->AddCategory("Amistad");  // still fits after the refused one
    QCOMPARE(form->categoryCombo->count(), fit + 1);
    QCOMPARE(form->categoryCombo->itemText(fit), QStringLiteral("Amistad"));
    form->ClearCategories();
    // Clearing has to reset the byte total as well as the entries. If the old total remained,
    // these large entries would be refused and the count would fall short.
    for (int i = 0; i < fit; ++i) form->AddCategory(big);
    QCOMPARE(form->categoryCombo->count(), fit);
  }

  // The server fills the lists; only the user picks from them. Until then
  // the category box is empty and the channel box shows its progress text.
  void listsFillWithoutPicking_data() {
    QTest::addColumn<bool>("channels");
    QTest::addColumn<QString>("shown");
    QTest::newRow("categories") << false << QString();
    QTest::newRow("channels") << true << QStringLiteral("      ....Leyendo canales....");
  }

  void listsFillWithoutPicking() {
    QFETCH(bool, channels);
    // This local hides the member of the same name; here it is the text expected in the box.
    QFETCH(QString, shown);
    QComboBox* combo = channels ? form->channelCombo : form->categoryCombo;
    if (channels) {
      // The progress text is set before the entries arrive, so the check below also shows that
      // adding entries does not overwrite it.
      form->SetChannelText(FromDisplay(shown));
      form->AddChannel("Madrid (25)");
      form->AddChannel("Sevilla (3)");
    } else {
      form->AddCategory("Amistad");
      form->AddCategory(Ui("Música"));
    }
    QCOMPARE(combo->count(), 2);
    // A QComboBox selects its first item by itself when it was empty before the insertion. The
    // window has to undo or prevent that, or the first category would look chosen.
    QCOMPARE(combo->currentIndex(), -1);
    QCOMPARE(combo->currentText(), shown);
  }

  // The window before any login: only the nick field can be used, and the connect button waits for
  // a nick. The option defaults checked at the end are the ones other tests start from.
  void startState() {
    QCOMPARE(form->windowTitle(), QStringLiteral("Tertul 0.27i"));
    QVERIFY(!form->connectButton->isEnabled());
    QVERIFY(!form->categoryCombo->isEnabled());
    QVERIFY(!form->channelCombo->isEnabled());
    QVERIFY(!form->joinButton->isEnabled());
    QVERIFY(!form->userSearchEdit->isEnabled());
    QVERIFY(!form->searchButton->isEnabled());
    QVERIFY(form->nickEdit->isEnabled());
    // Focus arrives through the event loop after activation, so this check is retried, while the
    // others can look at once.
    QTRY_VERIFY(form->nickEdit->hasFocus());
    QVERIFY(!form->floodTimer->isActive());
    QCOMPARE(form->floodTimer->interval(), 1500);
    QCOMPARE(form->nickLabel->text(), QStringLiteral("&Nick:"));
    QCOMPARE(form->nickLabel->buddy(), form->nickEdit);
    QCOMPARE(form->categoryLabel->buddy(), form->categoryCombo);
    QCOMPARE(form->channelLabel->buddy(), form->channelCombo);
    // With no buddy the label's access key has nothing to focus, unlike the three labels above.
    // accessKeyWithoutTargetDoesNothing() checks what pressing it does.
    QCOMPARE(form->userSearchLabel->buddy(), nullptr);
    QCOMPARE(form->userSearchLabel->text(), QStringLiteral("&Usuario:"));
    QCOMPARE(form->connectButton->text(), QStringLiteral("&CONECTAR"));
    QVERIFY(form->connectButton->font().bold());
    QVERIFY(form->channelCombo->isEditable());
    QVERIFY(!form->categoryCombo->isEditable());
    QCOMPARE(form->categoryCombo->maxVisibleItems(), 10);
    QVERIFY(form->State().AntifloodOn);
    QVERIFY(form->State().CanFlash);
  }

  // "&Usuario:" shows an access key that has no field to focus: pressing it
  // leaves the focus where it is and types nothing.
  void accessKeyWithoutTargetDoesNothing_data() {
    // The rows hold object names, which the test resolves with findChild().
    QTest::addColumn<QString>("field");
    QTest::newRow("nick field") << "nickEdit";
    QTest::newRow("user search field") << "userSearchEdit";
    QTest::newRow("channel box") << "channelCombo";
  }

  void accessKeyWithoutTargetDoesNothing() {
    QFETCH(QString, field);
    // Search field and channel box are disabled before login, and a disabled widget cannot take
    // the focus, so both are enabled by hand.
    form->SetSearchEnabled(true);
    form->SetChannelEnabled(true);
    auto* widget = form->findChild<QWidget*>(field);
    QVERIFY(widget);
    widget->setFocus();
    QTRY_VERIFY(widget->hasFocus());
    // The widget that really holds the focus is used from here on, since a compound widget may
    // pass it to an inner one.
    QWidget* focused = QApplication::focusWidget();
    QTest::keyClick(focused, Qt::Key_U, Qt::AltModifier);
    QCOMPARE(QApplication::focusWidget(), focused);
    // A combo box keeps its text in currentText(), a line edit in its "text" property. Either must
    // still be empty: Alt+U must not have typed a "u".
    auto* combo = qobject_cast<QComboBox*>(focused);
    QCOMPARE(combo ? combo->currentText() : focused->property("text").toString(), QString());
  }

  // Follows Qt's focus chain from one expected widget to the next. Seven widgets give six pairs;
  // what comes after the search button is not checked.
  void tabOrder() {
    QWidget* expected[] = {form->nickEdit,   form->connectButton,  form->categoryCombo, form->channelCombo,
                           form->joinButton, form->userSearchEdit, form->searchButton};
    for (std::size_t i = 0; i + 1 < std::size(expected); ++i) {
      // Widgets that take no focus are skipped, and so are children of the starting widget. From
      // the channel box to the join button, for example, the walk passes over the box's own line
      // edit. Any other focusable widget in between stops the walk and fails the comparison.
      QWidget* next = expected[i]->nextInFocusChain();
      // Some widgets own inner focus proxies (the editable combo's line edit).
      while (next && next != expected[i + 1] &&
             (next->focusPolicy() == Qt::NoFocus || next->parentWidget() == expected[i]))
        next = next->nextInFocusChain();
      QCOMPARE(next, expected[i + 1]);
    }
  }

  void menu_data() {
    QTest::addColumn<QString>("menu");
    // An empty name means that the object name is not checked, an empty third part that the item
    // is not checkable, and "-" as caption marks a separator. Order counts, as items are compared
    // by position.
    QTest::addColumn<QStringList>("items");  // "Name|caption|c" (c: checkable and checked, u: checkable unchecked)
    QTest::newRow("Opciones") << "&Opciones"
                              << QStringList{"refreshChannelsAction|&Actualizar lista de canales|",
                                             "unignoreAllAction|&Designorar a todos|",
                                             "|-|",
                                             "privateInChannelsAction|Privados en el &general|u",
                                             "privateToFrontAction|&Privados en primer plano al recibir|u",
                                             "floodGuardAction|Anti&flood|c",
                                             "exactSearchAction|&Búsquedas exactas|u",
                                             "limitChannelsAction|&Limitar canales simultáneos|c",
                                             "showTimesAction|Mostrar la &hora|u",
                                             "autoReconnectAction|&Reconectar automáticamente|c",
                                             "|-|",
                                             "|&Tamaño de la fuente|",
                                             "|-|",
                                             "quitAction|&Salir|"};
    // A submenu of the options menu, where it appears as an item without an object name. The test
    // finds it by title like the others.
    QTest::newRow("Tamano") << "&Tamaño de la fuente"
                            << QStringList{"fontSize8Action|8|c", "fontSize10Action|10|u", "fontSize12Action|12|u"};
    QTest::newRow("Ventana") << "&Ventana"
                             << QStringList{"tileAction|&Mosaico|", "cascadeAction|&Cascada|",
                                            "autoTileAction|Mosaico &automático|u"};
    QTest::newRow("Ayuda") << "&Ayuda"
                           << QStringList{"authorWebAction|&Visitar web del autor|",
                                          "aboutAction|Acerca de &Tertul...|"};
  }

  void menu() {
    QFETCH(QString, menu);
    QFETCH(QStringList, items);
    QMenu* found = nullptr;
    // The search is recursive, so it also reaches the font size submenu, which does not hang
    // directly from the bar.
    for (QMenu* m : form->menuBar()->findChildren<QMenu*>()) {
      if (m->title() == menu) found = m;
    }
    QVERIFY2(found, qPrintable(menu));
    const QList<QAction*> actions = found->actions();
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
      // Empty parts are kept by split(), so an item always yields three: "|-|" becomes "", "-" and
      // "".
      const QStringList f = items[i].split(QLatin1Char('|'));
      QAction* a = actions[i];
      if (f[1] == QLatin1String("-")) {
        QVERIFY(a->isSeparator());
        continue;
      }
      QCOMPARE(a->text(), f[1]);
      if (!f[0].isEmpty()) QCOMPARE(a->objectName(), f[0]);
      QCOMPARE(a->isCheckable(), !f[2].isEmpty());
      // Both "u" and an empty third part expect an unchecked item; the line above tells the two
      // apart.
      QCOMPARE(a->isChecked(), f[2] == QLatin1String("c"));
      QVERIFY(a->isEnabled());
    }
    // The menu bar holds exactly the three menus.
    QCOMPARE(form->menuBar()->actions().size(), 3);
  }

  // Within each menu, and among the menus of the bar, no two items share
  // an access key: pressing it would otherwise only cycle between them.
  void menuAccessKeysDiffer() {
    // The bar's own entries form the first group, and each menu adds another.
    QList<QList<QAction*>> groups{form->menuBar()->actions()};
    for (QMenu* m : form->menuBar()->findChildren<QMenu*>()) groups.append(m->actions());
    for (const QList<QAction*>& group : groups) {
      // Starts empty for each group, since keys compete only within one. "&Ayuda" in the bar and
      // "&Actualizar lista de canales" in a menu may both use A.
      QMap<QChar, QString> taken;
      for (QAction* a : group) {
        if (a->isSeparator()) continue;
        const QString text = a->text();
        const qsizetype amp = text.indexOf(QLatin1Char('&'));
        if (amp < 0 || amp + 1 >= text.size()) continue;
        // Case is folded because access keys ignore it: "&Salir" and an item with "&s" would
        // collide. Captions with no "&", or with nothing after it, have no key and were skipped
        // above.
        const QChar key = text[amp + 1].toCaseFolded();
        QVERIFY2(!taken.contains(key), qPrintable(taken.value(key) + QStringLiteral(" / ") + text));
        taken.insert(key, text);
      }
    }
  }

  // Replacement is one for one, so the text keeps its length: the second row has six forbidden
  // characters and gets six underscores.
  void nickFieldReplacesCharacters_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("space") << "Ana Bel"
                           << "Ana_Bel";
    QTest::newRow("all six") << "a b\"c#d'e<f>g"
                             << "a_b_c_d_e_f_g";
    QTest::newRow("accents kept") << QString::fromUtf8("Íñigo") << QString::fromUtf8("Íñigo");
  }

  void nickFieldReplacesCharacters() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    Type(form->nickEdit, typed);
    QCOMPARE(form->nickEdit->text(), shown);
  }

  void nickFieldPasteIsNotFiltered() {
    // insert() changes the text without a key event, as pasting does. The replacement of
    // characters works on typed keys, so the space survives here.
    form->nickEdit->insert(QStringLiteral("a b:c"));
    QCOMPARE(form->nickEdit->text(), QStringLiteral("a b:c"));
    QVERIFY(!form->nickEdit->Masked());  // masking waits for the next typed key
    Type(form->nickEdit, QStringLiteral("d"));
    QVERIFY(form->nickEdit->Masked());
  }

  // The mask is chosen at a key press, from the text as it was before that key. Its character
  // alternates with the length: 4 bytes ("ana:") give 'X', 5 ("ana:p") give 'x', and 6 ("ana:pw")
  // give 'X' again.
  void nickFieldMasksPassPhrase() {
    NickEdit* e = form->nickEdit;
    Type(e, QStringLiteral("ana:"));
    QVERIFY(!e->Masked());  // decided before the ':' was inserted
    // Puts the caret at the start so that the next check can tell whether typing went there or to
    // the end; without the move the text would be "pana:".
    e->setCursorPosition(0);
    Type(e, QStringLiteral("p"));  // "ana:" has 4 bytes
    QVERIFY(e->Masked());
    QCOMPARE(e->MaskCharacter(), QLatin1Char('X'));
    QCOMPARE(e->text(), QStringLiteral("ana:p"));  // caret moved to the end first
    Type(e, QStringLiteral("w"));
    QCOMPARE(e->MaskCharacter(), QLatin1Char('x'));
    // Six characters for "ana:pw": the nick is hidden along with the pass phrase.
    QCOMPARE(e->displayText(), QStringLiteral("xxxxxx"));
    QTest::keyClick(e, Qt::Key_Backspace);
    QCOMPARE(e->text(), QStringLiteral("ana:p"));
    QCOMPARE(e->MaskCharacter(), QLatin1Char('X'));  // decided on "ana:pw"
    e->clear();
    // Decided on the emptied field, which has no colon, so the mask comes off again.
    Type(e, QStringLiteral("b"));
    QVERIFY(!e->Masked());
  }

  // The button follows the field on every edit, in both directions. Return must obey the same
  // rule, or an empty nick could start a login.
  void connectFollowsNickField() {
    QVERIFY(!form->connectButton->isEnabled());
    QTest::keyClick(form->nickEdit, Qt::Key_Return);  // empty field: nothing happens
    QVERIFY(peer->pageRequests.isEmpty());
    Type(form->nickEdit, QStringLiteral("A"));
    QVERIFY(form->connectButton->isEnabled());
    QTest::keyClick(form->nickEdit, Qt::Key_Backspace);
    QVERIFY(!form->connectButton->isEnabled());
  }

  void loginWithEnterAndChooseCategory() {
    Type(form->nickEdit, QStringLiteral("Ana"));
    // The checks that follow do not wait, so the key press must return only after the three pages
    // have been fetched; just the chat connection is left to the event loop.
    QTest::keyClick(form->nickEdit, Qt::Key_Return);
    // Discovery is done by now; the connection is under way.
    QCOMPARE(form->channelCombo->currentText(), QStringLiteral("     ...........Conectando..........."));
    QVERIFY(!form->connectButton->isEnabled());
    QCOMPARE(peer->pageRequests.value("/chat/azulframe.htm"), 1);
    QCOMPARE(peer->pageRequests.value("/chat/exedra.htm"), 1);
    QCOMPARE(peer->pageRequests.value("/chat/_js/peer.js"), 1);

    QTRY_COMPARE(form->categoryCombo->count(), 3);
    QCOMPARE(form->State().OwnNick, QByteArray("Ana"));
    // The complete traffic of a login, in order. The part before the colon is the sender's nick,
    // which is still empty for PASS and NICK and is filled in from LIST on.
    QCOMPARE(peer->lines, (QList<QByteArray>{":PASS " + config.AccessToken, ":NICK Ana", "Ana:LIST"}));
    QCOMPARE(form->categoryCombo->itemText(1), QString::fromUtf8("Música"));
    QCOMPARE(form->categoryCombo->currentText(), QString());  // nothing picked yet
    QVERIFY(form->categoryCombo->isEnabled());
    QVERIFY(form->channelCombo->isEnabled());
    QVERIFY(form->joinButton->isEnabled());
    QVERIFY(form->userSearchEdit->isEnabled());
    QVERIFY(form->searchButton->isEnabled());
    QVERIFY(form->floodTimer->isActive());
    QCOMPARE(form->channelCombo->currentText(), QString::fromUtf8("  (Seleccione una categoría)  "));
    // The category list opens by itself after login, so it has to be closed before an entry is
    // chosen below.
    QTRY_VERIFY(form->categoryCombo->view()->isVisible());

    form->categoryCombo->hidePopup();
    form->categoryCombo->setCurrentIndex(0);
    // setCurrentIndex() does not emit activated(), which Qt reserves for choices made by the user.
    // The window reacts to that signal, so the test emits it.
    emit form->categoryCombo->activated(0);
    QCOMPARE(form->channelCombo->currentText(), QStringLiteral("      ....Leyendo canales...."));
    // The box is locked while the channels are being read, then filled and given the focus once
    // the list is complete.
    QVERIFY(!form->channelCombo->isEnabled());
    QTRY_COMPARE(form->channelCombo->count(), 2);
    QVERIFY(peer->lines.contains("Ana:LIST /Amistad"));
    QCOMPARE(form->channelCombo->itemText(0), QStringLiteral("Madrid (25)"));
    QCOMPARE(form->channelCombo->itemText(1), QStringLiteral("Sevilla (3)"));
    QCOMPARE(form->channelCombo->currentText(), QStringLiteral("  (Seleccione un canal)  "));
    QTRY_VERIFY(form->channelCombo->hasFocus());
    // A picture of the logged-in window, for people to look at.
    const QString artefacts = qEnvironmentVariable("TERTUL_ARTIFACTS");
    // Saved only when the environment variable names a directory; otherwise the test leaves no
    // file behind.
    if (!artefacts.isEmpty()) QVERIFY(form->grab().save(artefacts + QStringLiteral("/main-logged-in.png")));
  }

  void nickChangeAndRefreshWhileConnected() {
    Login();
    // setText() replaces the whole nick, where typing would have added to "Ana".
    form->nickEdit->setText(QStringLiteral("Luis"));
    QTest::keyClick(form->nickEdit, Qt::Key_Return);
    // The request goes out under the old nick. So does the LIST that follows: sending NICK does
    // not by itself change the prefix.
    QTRY_VERIFY(peer->lines.contains("Ana:NICK Luis"));
    form->refreshChannelsAction->trigger();
    QCOMPARE(form->channelCombo->currentText(), QString::fromUtf8("     ....Leyendo categorías...."));
    QCOMPARE(form->categoryCombo->count(), 0);
    // Two, because the login already sent the first. The category box is emptied at once and fills
    // again when the reply arrives.
    QTRY_COMPARE(Count("Ana:LIST"), 2);
    QTRY_COMPARE(form->categoryCombo->count(), 3);
  }

  void searchFieldEnterAndShiftEnter() {
    Login();
    Type(form->userSearchEdit, QStringLiteral("Bea"));
    QTest::keyClick(form->userSearchEdit, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(form->userSearchEdit->text(), QStringLiteral("Bea"));  // kept
    QCOMPARE(form->State().Queries.Count(), 1);                     // a private window for Bea, nothing sent
    // Gives an unwanted line time to reach the peer; checking straight away would pass even if the
    // line had been sent.
    QTest::qWait(50);
    QVERIFY(!peer->lines.contains("Ana:NAMES * q *Bea*"));
    QTest::keyClick(form->userSearchEdit, Qt::Key_Return);
    QTRY_VERIFY(peer->lines.contains("Ana:NAMES * q *Bea*"));
    QVERIFY(form->userSearchEdit->text().isEmpty());
    // Turns exact search on. Before, the name went out between asterisks, "*Bea*", so that it
    // matched parts of nicks; now "ana" goes out as typed.
    form->exactSearchAction->trigger();
    Type(form->userSearchEdit, QStringLiteral("ana"));
    QTest::mouseClick(form->searchButton, Qt::LeftButton);
    QTRY_VERIFY(peer->lines.contains("Ana:NAMES * q ana"));
    QTest::mouseClick(form->searchButton, Qt::LeftButton);  // empty field: nothing
    QTest::qWait(50);
    QCOMPARE(Count("Ana:NAMES * q ana"), 1);
  }

  void lostConnectionResetsPanelAndReconnectSkipsPages_data() {
    QTest::addColumn<bool>("automatic");  // "&Reconectar automáticamente" checked
    QTest::newRow("reconnects by itself") << true;
    QTest::newRow("option unchecked: by hand") << false;
  }

  void lostConnectionResetsPanelAndReconnectSkipsPages() {
    QFETCH(bool, automatic);
    Login();
    // The option starts checked, so one trigger turns it off.
    if (!automatic) form->autoReconnectAction->trigger();
    peer->Drop();
    const QString waiting =
        automatic ? QStringLiteral("     ...Reconectando en 2 s...") : QStringLiteral("Desconectado");
    // In the automatic row this text and the checks after it hold only during the announced two
    // seconds, before the retry begins.
    QTRY_COMPARE(form->channelCombo->currentText(), waiting);
    QVERIFY(form->connectButton->isEnabled());
    QVERIFY(!form->userSearchEdit->isEnabled());
    QVERIFY(!form->searchButton->isEnabled());
    QVERIFY(!form->floodTimer->isActive());
    QCOMPARE(form->retryTimer->isActive(), automatic);
    QVERIFY(shown.isEmpty());                // a closed connection is not an error
    form->refreshChannelsAction->trigger();  // not connected: nothing
    QCOMPARE(form->channelCombo->currentText(), waiting);

    // Without automatic reconnection nothing happens until the user clicks. In the other row the
    // retry timer has to do it, hence the longer timeout below.
    if (!automatic) QTest::mouseClick(form->connectButton, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(Count(":PASS " + config.AccessToken), 2, 10000);
    QTRY_COMPARE(Count("Ana:LIST"), 2);
    QVERIFY(!form->retryTimer->isActive());
    // Still one request per page after two logins: what was learned from the pages the first time
    // is used again.
    QCOMPARE(peer->pageRequests.value("/chat/azulframe.htm"), 1);
    QCOMPARE(peer->pageRequests.value("/chat/exedra.htm"), 1);
    QCOMPARE(peer->pageRequests.value("/chat/_js/peer.js"), 1);
  }

  void failedConnectShowsErrorAndAllowsRetry() {
    // The web pages remain available, so discovery succeeds and the failure comes from the chat
    // connection. The next test makes discovery itself fail, which gives a different message.
    peer->scriptPort = ClosedPort();
    Type(form->nickEdit, QStringLiteral("Ana"));
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, Ui("Error en la conexión con el servidor."));
    QCOMPARE(shown[0].title, QStringLiteral("Tertul"));
    QCOMPARE(shown[0].kind, DialogQueue::Request::Error);
    QVERIFY(form->connectButton->isEnabled());
    QCOMPARE(form->channelCombo->currentText(), QStringLiteral("Desconectado"));
    QVERIFY(!form->floodTimer->isActive());
  }

  void unreachableServiceShowsServerNotFound() {
    config.DefaultWebHost = "127.0.0.1:" + QByteArray::number(ClosedPort());
    // The window made by init() was built with the peer's address, so a new one is needed for the
    // changed setting.
    MakeForm();
    Type(form->nickEdit, QStringLiteral("Ana"));
    QTest::mouseClick(form->connectButton, Qt::LeftButton);
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(shown[0].text.startsWith(Ui("No se ha podido encontrar el servidor de chat.")));
    // The attempt ended before the chat connection was begun, and no token was stored.
    QCOMPARE(form->chatSocket->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(form->connectButton->isEnabled());
    QVERIFY(form->State().PassToken.isEmpty());
  }

  // Plays a user who answers boxes while thousands of errors arrive, and checks that boxes do not
  // nest, that no error is lost from the count and that order is kept.
  void errorFloodShowsBoxesOneAtATime() {
    Login();
    int depth = 0;
    int deepest = 0;
    QList<QByteArray> texts;
    answer = [&](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      // Counts presenter calls in progress. If a frame handled by processEvents() below opened a
      // second box inside the first, the depth would reach 2.
      deepest = std::max(deepest, ++depth);
      texts.append(r.text);
      QCoreApplication::processEvents();  // as a box's own event loop would
      --depth;
      return std::nullopt;
    };
    constexpr int kErrors = 7000;
    QByteArray flood;
    for (int i = 0; i < kErrors; ++i) flood += EncodeServerFrameForTest("servidor:ERR_FLOOD " + QByteArray::number(i));
    // Sent in one piece, so that many errors are waiting while the first boxes are still open.
    peer->SendRaw(flood);
    // Every error is either shown, in order, or counted in a summary box.
    const QByteArray omitted = Ui("Se han omitido ");
    // Adds up the errors the boxes stand for: one for an ordinary box, the stated number for a
    // summary. Boxes for errors 0 and 1 and one starting "Se han omitido 6998 " would give 1 + 1 +
    // 6998 = 7000.
    auto accounted = [&] {
      qint64 n = 0;
      for (const QByteArray& t : texts)
        n += t.startsWith(omitted) ? t.mid(omitted.size()).split(' ').first().toLongLong() : 1;
      return n;
    };
    QTRY_COMPARE_WITH_TIMEOUT(accounted(), qint64(kErrors), 60000);
    QCOMPARE(deepest, 1);
    QVERIFY(texts.size() < 1000);  // the user is not made to close thousands of boxes
    // The boxes shown keep the order in which the errors came.
    const QByteArray prefix = "Error del servidor:\nservidor:ERR_FLOOD ";
    // Starts below the first number, 0. Numbers must rise from box to box but may skip, since
    // omitted errors leave gaps.
    int previous = -1;
    for (const QByteArray& t : texts) {
      if (t.startsWith(omitted)) continue;
      QVERIFY2(t.startsWith(prefix), t.constData());
      const int n = t.mid(prefix.size()).toInt();
      QVERIFY(n > previous);
      previous = n;
    }
    QTRY_VERIFY(peer->IndexOf("Ana:PONG servidor:1 servidor") < 0);  // nothing stuck: frames still flow
    peer->Send("servidor:PING 1");
    QTRY_VERIFY(peer->IndexOf("Ana:PONG servidor:1 servidor") >= 0);
  }

  // The answer function takes the place of an open box: it sends a PING and runs the event loop
  // until the PONG has reached the peer, for at most five seconds.
  void pingIsAnsweredWhileABoxIsOpen() {
    Login();
    bool answeredDuringBox = false;
    answer = [&](const DialogQueue::Request&) -> std::optional<QByteArray> {
      peer->Send("servidor:PING 123");
      answeredDuringBox = QTest::qWaitFor([&] { return peer->lines.contains("Ana:PONG servidor:123 servidor"); }, 5000);
      return std::nullopt;
    };
    peer->Send("servidor:ERR_NICKNAMEINUSE");
    // The presenter is called from within this wait and must return before the size is looked at
    // again, so answeredDuringBox has its final value on the next line.
    QTRY_COMPARE(shown.size(), 1);
    QVERIFY(answeredDuringBox);
  }

  void nickErrorsFocusTheNickFieldAfterTheBox_data() {
    QTest::addColumn<QByteArray>("reply");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("in use") << QByteArray("servidor:ERR_NICKNAMEINUSE") << Ui("Ese nick ya está en uso.\nElige otro.");
    QTest::newRow("pass phrase") << QByteArray("servidor:ERR_PASSWDMISMATCH")
                                 << Ui("Este nick necesita contraseña.\nEscríbelo con el formato siguiente:\n\n"
                                       "nick:contraseña\n\n(separado con dos puntos)");
  }

  void nickErrorsFocusTheNickFieldAfterTheBox() {
    QFETCH(QByteArray, reply);
    QFETCH(QByteArray, text);
    Login();
    // Starts as true so that the test also fails if the answer function is not called.
    bool focusedDuringBox = true;
    answer = [&](const DialogQueue::Request&) -> std::optional<QByteArray> {
      focusedDuringBox = form->nickEdit->hasFocus();
      return std::nullopt;
    };
    // Takes the focus away from the nick field first; otherwise its return there could not be
    // noticed.
    form->userSearchEdit->setFocus();
    QTRY_VERIFY(form->userSearchEdit->hasFocus());
    peer->Send(reply);
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown[0].text, text);
    QVERIFY(!focusedDuringBox);
    QTRY_VERIFY(form->nickEdit->hasFocus());
  }

  void channelKeyPromptSendsJoinWithKey() {
    Login();
    answer = [](const DialogQueue::Request& r) -> std::optional<QByteArray> {
      if (r.kind == DialogQueue::Request::Prompt) return QByteArray("clave secreta");
      return std::nullopt;
    };
    // The room is the last word of the reply, after the readable text and without the trailing
    // space. The key is placed at the end of the JOIN line, so the space in "clave secreta" does
    // no harm.
    peer->Send("servidor:ERR_BADCHANNELKEY Sala protegida /Amistad/#Secreta ");
    QTRY_VERIFY(peer->lines.contains("Ana:JOIN /Amistad/#Secreta c clave secreta"));
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, DialogQueue::Request::Prompt);
    QCOMPARE(shown[0].title, QStringLiteral("Tertul"));
    QCOMPARE(shown[0].text, Ui("Escriba la contraseña para la sala:"));
    QCOMPARE(shown[0].maxLength, 255);
  }

  void realBoxShowsServerTextAsPlainTextAndFramesKeepFlowing() {
    Login();
    // Replaces the presenter from MakeForm(), so a real message box opens and nothing is added to
    // the shown list.
    form->Dialogs().SetPresenter([this](const DialogQueue::Request& r) { return DialogQueue::ShowBox(form.get(), r); });
    // Markup, printf codes and a QString::arg() placeholder in one line. All of it has to appear
    // letter for letter.
    const QByteArray hostile = "servidor:ERR_RARO <b>x</b><img src=\"file:///etc/passwd\"> %s%n%1";
    // The box runs its own event loop; this timer looks at it from inside.
    QString title, text;
    // Format and icon start with values other than the expected ones, so the checks below cannot
    // pass unless a box was really read.
    Qt::TextFormat format = Qt::RichText;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    bool pinged = false, ponged = false, closed = false;
    QTimer watcher;
    // Works in steps, one per tick: wait for a box, note its properties and send a PING, then
    // accept the box once the PONG is seen. That shows frames being handled while the box is open.
    connect(&watcher, &QTimer::timeout, this, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      if (!box || closed) return;
      if (!pinged) {
        title = box->windowTitle();
        text = box->text();
        format = box->textFormat();
        icon = box->icon();
        peer->Send("servidor:PING 7");
        pinged = true;
      } else if (peer->lines.contains("Ana:PONG servidor:7 servidor")) {
        ponged = true;
        closed = true;
        box->accept();
      }
    });
    watcher.start(20);
    peer->Send(hostile);
    QTRY_VERIFY_WITH_TIMEOUT(closed, 10000);
    QTRY_VERIFY(QApplication::activeModalWidget() == nullptr);
    QCOMPARE(title, QStringLiteral("Tertul"));
    QCOMPARE(format, Qt::PlainText);
    QCOMPARE(icon, QMessageBox::Critical);
    QCOMPARE(text, ToDisplay("Error del servidor:\n" + hostile));
    QVERIFY(ponged);
  }

  void fontSizeAndOptionItems() {
    form->FontSizeAction(10)->trigger();
    QCOMPARE(form->State().FontSize, 10);
    QVERIFY(!form->FontSizeAction(8)->isChecked() && form->FontSizeAction(10)->isChecked() &&
            !form->FontSizeAction(12)->isChecked());
    form->FontSizeAction(12)->trigger();
    QCOMPARE(form->State().FontSize, 12);
    // A plain checkable item would switch off when chosen again. The sizes behave as a group in
    // which one stays checked.
    form->FontSizeAction(12)->trigger();  // choosing the checked size keeps it checked
    QVERIFY(!form->FontSizeAction(8)->isChecked() && !form->FontSizeAction(10)->isChecked() &&
            form->FontSizeAction(12)->isChecked());

    form->privateInChannelsAction->trigger();
    QVERIFY(form->privateInChannelsAction->isChecked());
    // Private messages shown in the channels have no window to bring to the front, so the second
    // option is disabled while the first is on.
    QVERIFY(!form->privateToFrontAction->isEnabled());
    form->privateInChannelsAction->trigger();
    QVERIFY(form->privateToFrontAction->isEnabled());
    form->privateToFrontAction->trigger();
    QVERIFY(form->privateToFrontAction->isChecked());
    form->exactSearchAction->trigger();
    QVERIFY(form->exactSearchAction->isChecked());
  }

  // The limit is three rooms: with three joined the button is off while the option is checked and
  // on without it. This works with no connection, as the rooms are put straight into the state.
  void limitOptionRefreshesJoinButtonWhileClosed() {
    JoinRooms(form->State(), 3);
    QVERIFY(!form->joinButton->isEnabled());
    form->limitChannelsAction->trigger();  // unchecked: no limit
    QVERIFY(form->joinButton->isEnabled());
    form->limitChannelsAction->trigger();  // checked again, three channels joined
    QVERIFY(!form->joinButton->isEnabled());
    JoinRooms(form->State(), 2);
    // Two triggers leave the option checked as before but make the window work out the button
    // again. Two rooms are below the limit, so it is enabled.
    form->limitChannelsAction->trigger();
    form->limitChannelsAction->trigger();
    QVERIFY(form->joinButton->isEnabled());
  }

  // Choosing quit sends one QUIT and leaves the window object alive here; destroying it sends a
  // second. The peer has to be still running to receive that one.
  void salirAndDestructionSayQuit() {
    Login();
    form->quitAction->trigger();
    QTRY_COMPARE(Count("Ana:QUIT"), 1);
    form.reset();
    QTRY_COMPARE(Count("Ana:QUIT"), 2);
  }

  void visitAuthorWebOpensTheAddress() {
    UrlRecorder recorder;
    // Handlers are registered per scheme, and the address comes from the config, so both web
    // schemes are covered and no browser is started.
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &recorder, "open");
    QDesktopServices::setUrlHandler(QStringLiteral("http"), &recorder, "open");
    form->authorWebAction->trigger();
    // Removed before the checks, because a failed check returns at once and would leave the
    // handlers registered for later tests.
    QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
    QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
    QCOMPARE(recorder.urls.size(), 1);
    QCOMPARE(recorder.urls[0], QUrl(QString::fromLatin1(config.AuthorWebAddress)));
  }

  // When no browser starts, a box says so with the address.
  void visitAuthorWebSaysWhenNoBrowserStarts() {
    test::RecordingUrlOpener opener;
    opener.starts = false;
    // The window outlives this local opener, so the pointer is taken back at the end of the test.
    form->SetUrlOpener(&opener);
    form->authorWebAction->trigger();
    QCOMPARE(opener.opened, QList<QUrl>{QUrl(QString::fromLatin1(config.AuthorWebAddress))});
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, DialogQueue::Request::Error);
    QCOMPARE(shown[0].text, Ui("No se ha podido abrir el navegador con la dirección:\n") + config.AuthorWebAddress);
    form->SetUrlOpener(nullptr);
  }

  void aboutBox() {
    form->aboutAction->trigger();
    QTRY_COMPARE(shown.size(), 1);
    QCOMPARE(shown[0].kind, DialogQueue::Request::Information);
    QCOMPARE(shown[0].title, QStringLiteral("Acerca de Tertul"));
    QVERIFY(shown[0].text.startsWith("Tertul 0.27i"));
  }

  // A socket given to the window carries all the chat: the logic's lines,
  // the answers to frames handed to it, and a nick change typed while the
  // connection is open. The window's own socket stays idle.
  void suppliedSocketCarriesTheChat() {
    // Declared before the window, and therefore destroyed after it, since the window uses the
    // socket through a pointer.
    FakeSocket socket(config.ScrambleKey);
    MainWindow window(config, nullptr, &socket);
    // The connection is announced to the logic directly, with no login. No pages have been read,
    // so the token after PASS is empty, and no nick has been set, so the lines carry no sender.
    ConnectionEstablished(window.Logic());
    ReceiveBytes(window.Logic(), EncodeServerFrameForTest("servidor:PING 5"));
    Type(window.nickEdit, QStringLiteral("Bea"));
    QTest::keyClick(window.nickEdit, Qt::Key_Return);
    QCOMPARE(socket.Lines(), (QList<QByteArray>{":PASS ", ":PONG servidor:5 servidor", ":NICK Bea"}));
    QCOMPARE(window.chatSocket->state(), QAbstractSocket::UnconnectedState);
    QVERIFY(peer->pageRequests.isEmpty());
  }

 private:
  // Turns a plain line into the bytes a server would send, using the key the window was configured
  // with. It stands in a plain private section so that the test runner does not take it for a
  // test.
  QByteArray EncodeServerFrameForTest(const QByteArray& line) const;
};

#include "Codec.h"
QByteArray TestMainWindow::EncodeServerFrameForTest(const QByteArray& line) const {
  return EncodeServerFrame(line, TestConfig().ScrambleKey);
}

// Creates the QApplication that widgets need and runs the tests. The .moc file has to be included
// after the classes, because both Q_OBJECT classes are defined in this source file and not in a
// header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
