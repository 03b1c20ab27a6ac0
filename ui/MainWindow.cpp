#include "MainWindow.h"

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenuBar>
#include <QOperatingSystemVersion>
#include <QPushButton>
#include <QResizeEvent>
#include <QScopedValueRollback>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>
#include <cstdlib>

#include "AppIcon.h"
#include "Arrangement.h"
#include "ChannelWindow.h"
#include "ChildFrame.h"
#include "Connect.h"
#include "Conversations.h"
#include "DialogQueue.h"
#include "FreedMemory.h"
#include "HttpFetcher.h"
#include "LineTimes.h"
#include "MainPanel.h"
#include "NickEdit.h"
#include "PrivateWindow.h"
#include "Receive.h"
#include "Reconnect.h"
#include "Send.h"
#include "Text.h"
#include "Transcript.h"
#include "UrlOpener.h"
#include "Widgets.h"

namespace tertul {

MainWindow::MainWindow(const Config& config, UrlFetcher* fetcher, SocketPort* socket, QWidget* parent)
    : QMainWindow(parent),
      lineTimes(std::make_shared<LineTimes>()),
      config_(config),
      fetcher_(fetcher),
      desktopOpener_(std::make_unique<DesktopUrlOpener>()),
      opener_(desktopOpener_.get()) {
  setObjectName(QStringLiteral("mainWindow"));
  if (!fetcher_) {
    ownFetcher_ = std::make_unique<HttpFetcher>();
    fetcher_ = ownFetcher_.get();
  }
  dialogs_ = new DialogQueue(this);
  chatSocket = new QTcpSocket(this);
  chatSocket->setObjectName(QStringLiteral("chatSocket"));
  // Qt hands over at most this much per read. A server that sends faster
  // than the client can show is held back by TCP, not buffered here, and a
  // long burst is handled in slices with the event loop running between
  // them, so the windows keep painting and answering the keyboard.
  chatSocket->setReadBufferSize(kReadSlice);
  floodTimer = new QTimer(this);
  floodTimer->setObjectName(QStringLiteral("floodTimer"));
  retryTimer = new QTimer(this);
  retryTimer->setObjectName(QStringLiteral("retryTimer"));
  retryTimer->setInterval(1000);
  retryTimerPort_ = std::make_unique<QtTimer>(retryTimer);
  trimTimer = new QTimer(this);
  trimTimer->setObjectName(QStringLiteral("trimTimer"));
  trimTimer->setSingleShot(true);
  trimTimer->setInterval(kTrimDelayMs);
  releaseFreedMemory = ReleaseFreedMemory;
  socket_ = std::make_unique<QtSocket>(chatSocket);
  client_ = std::make_unique<Client>(Client{state_, config_, socket ? *socket : *socket_, *this, *dialogs_,
                                            ConversationHandlers(), static_cast<WindowFactoryPort*>(this),
                                            retryTimerPort_.get()});

  BuildMenu();
  BuildPanel();
  mdiArea = new QMdiArea(this);
  mdiArea->setObjectName(QStringLiteral("mdiArea"));
  SetAccessibleText(mdiArea, QStringLiteral("Ventanas de canales y conversaciones privadas"));
  // Windows that reach beyond the frame, or lie beyond it after a shrink,
  // are reached by scrolling.
  mdiArea->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  mdiArea->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  frameView_ = mdiArea->viewport();
  frameView_->installEventFilter(this);
  setCentralWidget(mdiArea);
  connect(mdiArea, &QMdiArea::subWindowActivated, this, &MainWindow::OnChildActivated);

  connect(chatSocket, &QTcpSocket::connected, this, [this] { ConnectionEstablished(*client_); });
  connect(chatSocket, &QTcpSocket::readyRead, this, [this] { ReceiveBytes(*client_, chatSocket->readAll()); });
  connect(chatSocket, &QTcpSocket::disconnected, this, [this] { ConnectionClosed(*client_); });
  connect(chatSocket, &QTcpSocket::errorOccurred, this, &MainWindow::OnSocketError);
  connect(floodTimer, &QTimer::timeout, this, [this] { ResetFloodCounts(*client_); });
  connect(retryTimer, &QTimer::timeout, this, [this] { ReconnectTick(*client_, *fetcher_); });
  connect(trimTimer, &QTimer::timeout, this, [this] {
    SweepClosedGestures();
    if (releaseFreedMemory) releaseFreedMemory();
  });

  SetUpWindow();
}

MainWindow::~MainWindow() {
  // Say goodbye whether or not connected; the child windows go
  // with the frame without their close handlers, so no part is sent.
  SendQuit(*client_);
  chatSocket->flush();
  // The socket goes with the window's children, after this object has
  // stopped being a MainWindow: its last signals must not reach these handlers.
  QObject::disconnect(chatSocket, nullptr, this, nullptr);
  QObject::disconnect(floodTimer, nullptr, this, nullptr);
  QObject::disconnect(retryTimer, nullptr, this, nullptr);
  QObject::disconnect(trimTimer, nullptr, this, nullptr);
  // The child windows go now, without their close handlers (so no part is
  // sent), while the state they were registered in still exists.
  frameView_->removeEventFilter(this);
  frameView_ = nullptr;
  QObject::disconnect(mdiArea, nullptr, this, nullptr);
  delete mdiArea;
  mdiArea = nullptr;
  state_.Channels.Clear();
  state_.ChannelsOpened.clear();
  state_.Queries.Clear();
}

void MainWindow::SetUpWindow() {
  setWindowTitle(QStringLiteral("Tertul " TERTUL_RELEASE));
  state_.AntifloodOn = floodGuardAction->isChecked();
  floodTimer->setInterval(1500);
  const QOperatingSystemVersion os = QOperatingSystemVersion::current();
  // Every system this runs on can flash its taskbar entry; the version test
  // only matters where one is reported.
  state_.CanFlash = os.majorVersion() < 0 || os.majorVersion() > 4 || (os.majorVersion() == 4 && os.minorVersion() > 0);
  setWindowIcon(AppIcon());
  AddWindowCycling(this, mdiArea);
  // Never narrower than the panel needs: below that its controls would
  // cover each other.
  setMinimumSize(std::max(450, minimumSizeHint().width()), 50);
  resize(DefaultSize());
  nickEdit->setFocus();
}

QSize MainWindow::DefaultSize() const {
  // The channel box shows its progress and hint texts whole: its edit field
  // needs their width (trailing spaces aside) and the line edit's margins of
  // two pixels a side; the box has the panel's spare width on top of its
  // minimum.
  int text = 0;
  const QFontMetrics metrics = channelCombo->lineEdit()->fontMetrics();
  const QByteArray reconnecting = ReconnectingText(60);
  for (const char* own : {channelbox::kConnecting, channelbox::kDisconnected, channelbox::kReadingCategories,
                          channelbox::kReadingChannels, channelbox::kChooseChannel, channelbox::kChooseCategory,
                          reconnecting.constData()}) {
    QString shown = ToDisplay(Ui(own));
    while (shown.endsWith(QLatin1Char(' '))) shown.chop(1);
    text = std::max(text, metrics.horizontalAdvance(shown));
  }
  QStyleOptionComboBox option;
  option.initFrom(channelCombo);
  option.editable = true;
  option.frame = true;
  option.rect = QRect(0, 0, channelCombo->minimumWidth(), channelCombo->sizeHint().height());
  const QRect field =
      channelCombo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, channelCombo);
  const int missing = std::max(0, text + 4 - field.width());
  int width = std::max(569, minimumWidth() + missing);
  int height = 409 + menuBar()->sizeHint().height() + panel->sizeHint().height();
  // Within the screen's free room, the window manager's frame included; the
  // frame is not known before the window is shown, so a title bar's height
  // and a border are kept free.
  if (const QScreen* s = screen()) {
    const QRect room = s->availableGeometry();
    const int border = style()->pixelMetric(QStyle::PM_DefaultFrameWidth) + 2;
    const int title = style()->pixelMetric(QStyle::PM_TitleBarHeight) + border;
    width = std::min(width, room.width() - 2 * border);
    height = std::min(height, room.height() - title - border);
  }
  return QSize(width, height).expandedTo(minimumSize());
}

QAction* MainWindow::AddItem(QMenu* menu, const char* name, const QString& caption, std::function<void()> chosen) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  if (chosen) connect(a, &QAction::triggered, this, std::move(chosen));
  return a;
}

QAction* MainWindow::AddOption(QMenu* menu, Option option, const char* name, const QString& caption, bool checked,
                               std::function<void()> toggled) {
  QAction* a = AddItem(menu, name, caption, std::move(toggled));
  a->setCheckable(true);
  a->setChecked(checked);
  optionActions_.insert(option, a);
  return a;
}

void MainWindow::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("mainMenu"));
  Client& c = *client_;

  QMenu* options = bar->addMenu(QStringLiteral("&Opciones"));
  options->setObjectName(QStringLiteral("optionsMenu"));
  refreshChannelsAction = AddItem(options, "refreshChannelsAction", QStringLiteral("&Actualizar lista de canales"),
                                  [&c] { RefreshChannelList(c); });
  unignoreAllAction =
      AddItem(options, "unignoreAllAction", QStringLiteral("&Designorar a todos"), [&c] { UnignoreEveryone(c); });
  options->addSeparator();
  privateInChannelsAction =
      AddOption(options, Option::PrivateInChannels, "privateInChannelsAction",
                QStringLiteral("Privados en el &general"), false, [this] { OnPrivateInChannelsToggled(); });
  privateToFrontAction = AddOption(options, Option::PrivateToFront, "privateToFrontAction",
                                   QStringLiteral("&Privados en primer plano al recibir"), false);
  floodGuardAction = AddOption(options, Option::FloodGuard, "floodGuardAction", QStringLiteral("Anti&flood"), true,
                               [&c] { ApplyFloodGuard(c); });
  exactSearchAction =
      AddOption(options, Option::ExactSearch, "exactSearchAction", QStringLiteral("&Búsquedas exactas"), false);
  limitChannelsAction = AddOption(options, Option::LimitChannels, "limitChannelsAction",
                                  QStringLiteral("&Limitar canales simultáneos"), true, [&c] { ApplyChannelLimit(c); });
  showTimesAction = AddItem(options, "showTimesAction", QStringLiteral("Mostrar la &hora"), {});
  showTimesAction->setCheckable(true);
  connect(showTimesAction, &QAction::toggled, this, [this](bool on) { lineTimes->enabled = on; });
  autoReconnectAction = AddOption(options, Option::AutoReconnect, "autoReconnectAction",
                                  QStringLiteral("&Reconectar automáticamente"), true, [&c] { ApplyAutoReconnect(c); });
  options->addSeparator();
  QMenu* fontSize = options->addMenu(QStringLiteral("&Tamaño de la fuente"));
  fontSize->setObjectName(QStringLiteral("fontSizeMenu"));
  fontSizeActions = new QActionGroup(this);
  fontSizeActions->setExclusive(true);
  for (const int points : {8, 10, 12}) {
    const QByteArray name = "fontSize" + QByteArray::number(points) + "Action";
    QAction* a = AddItem(fontSize, name.constData(), QString::number(points), [&c, points] { SetFontSize(c, points); });
    a->setCheckable(true);
    a->setChecked(points == state_.FontSize);
    a->setData(points);
    fontSizeActions->addAction(a);
  }
  options->addSeparator();
  quitAction = AddItem(options, "quitAction", QStringLiteral("&Salir"), [this] { Quit(); });

  QMenu* window = bar->addMenu(QStringLiteral("&Ventana"));
  window->setObjectName(QStringLiteral("windowMenu"));
  tileAction = AddItem(window, "tileAction", QStringLiteral("&Mosaico"), [&c] { TileChildWindows(c); });
  cascadeAction = AddItem(window, "cascadeAction", QStringLiteral("&Cascada"), [&c] { CascadeChildWindows(c); });
  autoTileAction = AddOption(window, Option::AutoTile, "autoTileAction", QStringLiteral("Mosaico &automático"), false,
                             [&c] { ApplyAutoTile(c); });

  QMenu* help = bar->addMenu(QStringLiteral("&Ayuda"));
  help->setObjectName(QStringLiteral("helpMenu"));
  authorWebAction =
      AddItem(help, "authorWebAction", QStringLiteral("&Visitar web del autor"), [this] { VisitAuthorWeb(); });
  aboutAction = AddItem(help, "aboutAction", QStringLiteral("Acerca de &Tertul..."), [this] { ShowAbout(); });
}

QAction* MainWindow::FontSizeAction(int points) const {
  for (QAction* a : fontSizeActions->actions()) {
    if (a->data().toInt() == points) return a;
  }
  return nullptr;
}

void MainWindow::BuildPanel() {
  panel = new QWidget(this);
  panel->setObjectName(QStringLiteral("panel"));

  nickLabel = new QLabel(QStringLiteral("&Nick:"), panel);
  QFont bold = nickLabel->font();
  bold.setBold(true);
  nickLabel->setFont(bold);
  nickEdit = new NickEdit(panel);
  nickEdit->setObjectName(QStringLiteral("nickEdit"));
  nickLabel->setBuddy(nickEdit);
  connectButton = new QPushButton(QStringLiteral("&CONECTAR"), panel);
  connectButton->setObjectName(QStringLiteral("connectButton"));
  connectButton->setFont(bold);
  connectButton->setAutoDefault(false);

  categoryLabel = new QLabel(QStringLiteral("Ca&teg:"), panel);
  categoryCombo = new QComboBox(panel);
  categoryCombo->setObjectName(QStringLiteral("categoryCombo"));
  categoryCombo->setEditable(false);
  categoryCombo->setMaxVisibleItems(10);
  categoryCombo->setInsertPolicy(QComboBox::NoInsert);
  categoryLabel->setBuddy(categoryCombo);

  channelLabel = new QLabel(QStringLiteral("C&anal:"), panel);
  channelCombo = new QComboBox(panel);
  channelCombo->setObjectName(QStringLiteral("channelCombo"));
  channelCombo->setEditable(true);
  channelCombo->setInsertPolicy(QComboBox::NoInsert);
  channelLabel->setBuddy(channelCombo);

  joinButton = new QPushButton(QStringLiteral("&Entrar"), panel);
  joinButton->setObjectName(QStringLiteral("joinButton"));
  joinButton->setAutoDefault(false);
  joinButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

  userSearchLabel = new MnemonicLabel(QStringLiteral("&Usuario:"), panel);
  userSearchEdit = new QLineEdit(panel);
  userSearchEdit->setObjectName(QStringLiteral("userSearchEdit"));
  searchButton = new QPushButton(QStringLiteral("&Buscar"), panel);
  searchButton->setObjectName(QStringLiteral("searchButton"));
  searchButton->setAutoDefault(false);

  // Two rows: nick and connect on the left, category and channel in the
  // middle (they take the spare width), join and search on the right.
  auto* grid = new QGridLayout(panel);
  grid->setContentsMargins(6, 3, 6, 3);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  grid->addWidget(nickLabel, 0, 0);
  grid->addWidget(nickEdit, 0, 1);
  grid->addWidget(connectButton, 1, 0, 1, 2);
  grid->setColumnMinimumWidth(2, 12);
  grid->addWidget(categoryLabel, 0, 3);
  grid->addWidget(categoryCombo, 0, 4);
  grid->addWidget(channelLabel, 1, 3);
  grid->addWidget(channelCombo, 1, 4);
  grid->addWidget(joinButton, 0, 5, 2, 1);
  grid->setColumnMinimumWidth(6, 20);
  grid->addWidget(userSearchLabel, 0, 7);
  grid->addWidget(userSearchEdit, 0, 8);
  grid->addWidget(searchButton, 1, 7, 1, 2);
  grid->setColumnStretch(4, 1);
  nickEdit->setFixedWidth(89);
  categoryCombo->setMinimumWidth(120);
  channelCombo->setMinimumWidth(120);
  joinButton->setFixedWidth(56);
  userSearchEdit->setFixedWidth(73);

  setTabOrder(nickEdit, connectButton);
  setTabOrder(connectButton, categoryCombo);
  setTabOrder(categoryCombo, channelCombo);
  setTabOrder(channelCombo, joinButton);
  setTabOrder(joinButton, userSearchEdit);
  setTabOrder(userSearchEdit, searchButton);

  // What a screen reader says of each control. Where readers follow the
  // labels (AT-SPI), Qt names a box after its text and its label names it:
  // so the labels say the whole word too.
  SetAccessibleText(nickLabel, QStringLiteral("Apodo"));
  SetAccessibleText(categoryLabel, QStringLiteral("Categoría"));
  SetAccessibleText(channelLabel, QStringLiteral("Canal"));
  SetAccessibleText(userSearchLabel, QStringLiteral("Usuario"));
  SetAccessibleText(nickEdit, QStringLiteral("Apodo"),
                    QStringLiteral("El nick con el que entrar al chat; si está registrado, nick:contraseña"));
  SetAccessibleText(connectButton, QStringLiteral("Conectar"), QStringLiteral("Conecta al chat con el nick escrito"));
  SetAccessibleText(categoryCombo, QStringLiteral("Categoría"),
                    QStringLiteral("Al elegir una categoría se listan sus canales"));
  SetAccessibleText(channelCombo, QStringLiteral("Canal"),
                    QStringLiteral("El canal en el que entrar: elíjalo de la lista o escriba su nombre"));
  SetAccessibleText(channelCombo->lineEdit(), QStringLiteral("Canal"));
  SetAccessibleText(joinButton, QStringLiteral("Entrar"), QStringLiteral("Entra en el canal elegido"));
  SetAccessibleText(userSearchEdit, QStringLiteral("Buscar usuario"),
                    QStringLiteral("El nick que buscar; Mayúsculas+Intro abre una conversación privada con él"));
  SetAccessibleText(searchButton, QStringLiteral("Buscar"),
                    QStringLiteral("Busca en qué canales está el usuario escrito"));

  connectButton->setEnabled(false);
  categoryCombo->setEnabled(false);
  channelCombo->setEnabled(false);
  joinButton->setEnabled(false);
  userSearchEdit->setEnabled(false);
  searchButton->setEnabled(false);

  // The panel sits above the frame of child windows, as a fixed bar.
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("panelBar"));
  SetAccessibleText(bar, QStringLiteral("Conexión y canales"));
  bar->setMovable(false);
  bar->setFloatable(false);
  bar->toggleViewAction()->setEnabled(false);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->addWidget(panel);
  addToolBar(Qt::TopToolBarArea, bar);
  setContextMenuPolicy(Qt::NoContextMenu);

  nickEdit->onEnter = [this] { OnNickReturnPressed(); };
  connect(nickEdit, &QLineEdit::textChanged, this, [this] { RefreshConnectButton(*client_); });
  connect(nickEdit, &QLineEdit::textEdited, this, [this] { NickEdited(*client_); });
  connect(connectButton, &QPushButton::clicked, this, &MainWindow::OnConnectClicked);
  connect(categoryCombo, &QComboBox::activated, this, [this] { ListCategoryChannels(*client_); });
  connect(joinButton, &QPushButton::clicked, this, [this] { JoinChosenChannel(*client_); });
  connect(searchButton, &QPushButton::clicked, this, &MainWindow::OnSearchClicked);
  channelCombo->installEventFilter(this);
  channelCombo->lineEdit()->installEventFilter(this);
  userSearchEdit->installEventFilter(this);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == frameView_ && frameView_ && event->type() == QEvent::Resize) {
    const auto* resize = static_cast<QResizeEvent*>(event);
    OnFrameResized(resize->oldSize(), resize->size());
    return false;
  }
  if ((watched == channelCombo || watched == channelCombo->lineEdit()) && IsEnter(event)) {
    OnChannelReturnPressed();
    return true;
  }
  if (watched == userSearchEdit && event->type() == QEvent::KeyPress)
    return OnUserSearchKeyPress(static_cast<QKeyEvent*>(event));
  return QMainWindow::eventFilter(watched, event);
}

// --- MainWindowPort ---------------------------------------------------------

QByteArray MainWindow::NickText() const { return FromDisplay(nickEdit->text()); }
void MainWindow::ShowConfirmedNick(const QByteArray& nick) { nickEdit->ShowUnmasked(ToDisplay(nick)); }
void MainWindow::FocusNick() { nickEdit->setFocus(Qt::OtherFocusReason); }
bool MainWindow::ConnectEnabled() const { return connectButton->isEnabled(); }
void MainWindow::SetConnectEnabled(bool enabled) { connectButton->setEnabled(enabled); }
QByteArray MainWindow::CategoryText() const { return FromDisplay(categoryCombo->currentText()); }
void MainWindow::AddListEntry(QComboBox* combo, qsizetype& bytes, const QByteArray& item) {
  if (combo->count() >= kMaxListEntries || bytes + item.size() > kMaxListBytes) return;
  bytes += item.size();
  // A combo box picks the first item put into an empty list on its own; here
  // only the user picks, and the channel box keeps showing its progress text
  // until the list is complete.
  const bool first = combo->count() == 0;
  const QString shown = combo->currentText();
  const int caret = combo->lineEdit() ? combo->lineEdit()->cursorPosition() : 0;
  combo->addItem(ToDisplay(item));
  if (!first) return;
  combo->setCurrentIndex(-1);
  if (QLineEdit* edit = combo->lineEdit()) {
    edit->setText(shown);
    edit->setCursorPosition(caret);
  }
}
void MainWindow::ClearCategories() {
  categoryCombo->clear();
  categoryBytes_ = 0;
}
void MainWindow::AddCategory(const QByteArray& item) { AddListEntry(categoryCombo, categoryBytes_, item); }
void MainWindow::SetCategoryEnabled(bool enabled) { categoryCombo->setEnabled(enabled); }
void MainWindow::DropDownCategories() {
  categoryCombo->setCursor(Qt::ArrowCursor);
  // The list opens once the current event is done, so a handler never runs
  // inside the popup's own event processing.
  QTimer::singleShot(0, categoryCombo, [c = categoryCombo] {
    if (c->isEnabled() && c->isVisible()) c->showPopup();
  });
}
QByteArray MainWindow::ChannelText() const { return FromDisplay(channelCombo->currentText()); }
void MainWindow::ClearChannels() {
  channelCombo->clear();
  channelBytes_ = 0;
  channelCombo->clearEditText();
}
void MainWindow::SetChannelText(const QByteArray& text) {
  channelCombo->setEditText(ToDisplay(text));
  // Progress and hint texts read from their start.
  channelCombo->lineEdit()->setCursorPosition(0);
}
void MainWindow::AddChannel(const QByteArray& item) { AddListEntry(channelCombo, channelBytes_, item); }
int MainWindow::ChannelCount() const { return channelCombo->count(); }
void MainWindow::SetChannelEnabled(bool enabled) { channelCombo->setEnabled(enabled); }
void MainWindow::FocusChannels() { channelCombo->setFocus(Qt::OtherFocusReason); }
void MainWindow::SetJoinEnabled(bool enabled) { joinButton->setEnabled(enabled); }
void MainWindow::SetSearchEnabled(bool enabled) {
  userSearchEdit->setEnabled(enabled);
  searchButton->setEnabled(enabled);
}

bool MainWindow::IsChecked(Option option) const {
  const QAction* a = optionActions_.value(option);
  return a && a->isChecked();
}

void MainWindow::StartFloodTimer() { floodTimer->start(); }
void MainWindow::StopFloodTimer() { floodTimer->stop(); }
bool MainWindow::IsForeground() const { return QApplication::activeWindow() == this; }
// The entry stays marked until the window is activated.
void MainWindow::FlashTaskbar() { QApplication::alert(this, 0); }

// --- Event handlers ---------------------------------------------------------

void MainWindow::OnNickReturnPressed() {
  if (client_->socket.IsOpen()) {
    SendNickChange(*client_);
  } else if (connectButton->isEnabled()) {
    connectButton->setFocus(Qt::OtherFocusReason);
    connectButton->click();
  }
}

void MainWindow::OnConnectClicked() { StartConnecting(*client_, *fetcher_); }

void MainWindow::OnSocketError() {
  ConnectionFailed(*client_, chatSocket->error() == QAbstractSocket::RemoteHostClosedError ? SocketError::RemoteClosed
                                                                                           : SocketError::Other);
}

void MainWindow::OnChannelReturnPressed() {
  if (joinButton->isEnabled()) joinButton->click();
}

bool MainWindow::OnUserSearchKeyPress(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  if (event->modifiers() & Qt::ShiftModifier) {
    // Shift+Enter opens a private window for the nick typed; the field keeps it.
    if (!userSearchEdit->text().isEmpty()) ShowQuery(*client_, FromDisplay(userSearchEdit->text()));
  } else {
    searchButton->click();
  }
  return true;
}

void MainWindow::OnSearchClicked() {
  if (SearchUser(*client_, FromDisplay(userSearchEdit->text()))) userSearchEdit->clear();
}

// --- WindowFactoryPort -------------------------------------------------------

namespace {

// How far a cascade steps: the height of a child window's title bar.
QPoint CascadeStep(const QMdiSubWindow* frame) {
  const int title = frame->widget() ? frame->widget()->geometry().top() : 0;
  const int step = std::max(title, 8);
  return {step, step};
}

// The windows of the frame that are shown and not minimised, in the order
// they were made.
QList<QMdiSubWindow*> OpenFrames(const QMdiArea* area) {
  QList<QMdiSubWindow*> open;
  for (QMdiSubWindow* w : area->subWindowList(QMdiArea::CreationOrder)) {
    if (w->isVisible() && !w->isMinimized()) open.append(w);
  }
  return open;
}

// Puts the frame's scrolled view back at its origin, so that the windows'
// geometries are where they lie in the whole of it.
void ScrollHome(QMdiArea* area) {
  area->horizontalScrollBar()->setValue(0);
  area->verticalScrollBar()->setValue(0);
}

}  // namespace

void MainWindow::PlaceChild(QWidget* window, QWidget* input, const QSize& clientSize, std::function<void()> onClose) {
  // The frame fits its caption to its title bar again on every event while
  // it is put in place, a text layout each time; it takes the caption once
  // placed. (It takes its contents' caption when given them, so they go
  // without one meanwhile.)
  const QString caption = window->windowTitle();
  window->setWindowTitle(QString());
  auto* frame = new ChildFrame;
  frame->setWidget(window);
  frame->onClose = std::move(onClose);
  mdiArea->addSubWindow(frame);
  frame->show();
  // The frame's own decorations come on top of the contents' size.
  const QSize decorations = frame->size() - window->size();
  frame->preferredSize = clientSize + decorations;
  // A window's minimum size is that of the whole child window, title bar and
  // border included; the contents keep at least what their layout needs.
  window->setMinimumSize((window->minimumSize() - decorations).expandedTo(window->minimumSizeHint()));
  if (!frame->isMaximized()) {
    // Inside the visible part of the frame, and not on top of another window.
    QList<QPoint> taken;
    for (const QMdiSubWindow* w : mdiArea->subWindowList()) {
      if (w != frame && w->isVisible()) taken.append(w->pos());
    }
    const QScopedValueRollback guard(arranging_, true);
    frame->setGeometry(NewWindowRect(frame->preferredSize, frame->minimumSizeHint(), mdiArea->viewport()->rect(), taken,
                                     CascadeStep(frame)));
  }
  mdiArea->setActiveSubWindow(frame);
  input->setFocus(Qt::OtherFocusReason);
  window->setWindowTitle(caption);
  frame->setWindowTitle(caption);
}

void MainWindow::SweepClosedGestures() {
  static const auto kSweep = static_cast<QEvent::Type>(QEvent::registerEventType());
  QEvent sweep(kSweep);
  QCoreApplication::sendEvent(mdiArea->viewport(), &sweep);
}

void MainWindow::RemoveChild(QWidget* window) {
  auto* frame = qobject_cast<QMdiSubWindow*>(window ? window->parentWidget() : nullptr);
  if (!frame) return;
  frame->hide();
  mdiArea->removeSubWindow(frame);
  // The trim waits for the frame to be gone, and for any other window
  // closed with it.
  connect(frame, &QObject::destroyed, trimTimer, qOverload<>(&QTimer::start));
  frame->deleteLater();
}

ChannelWindowPort* MainWindow::CreateChannelWindow(const QByteArray& name, ChannelCallbacks callbacks) {
  auto* window = new ChannelWindow(name, std::move(callbacks), [this] { return state_.FontSize; });
  OpenLinksOf(window->transcript);
  window->transcript->times = lineTimes;
  PlaceChild(window, window->inputLine, QSize(482, 183), [window] { window->OnCloseRequested(); });
  return window;
}

PrivateWindowPort* MainWindow::CreatePrivateWindow(const QByteArray& nick, const QByteArray& room,
                                                   PrivateCallbacks callbacks) {
  auto* window = new PrivateWindow(nick, room, std::move(callbacks), [this] { return state_.FontSize; });
  OpenLinksOf(window->transcript);
  window->transcript->times = lineTimes;
  PlaceChild(window, window->inputLine, QSize(276, 109), [window] { window->OnCloseRequested(); });
  return window;
}

void MainWindow::DestroyChannelWindow(ChannelWindowPort* window) { RemoveChild(static_cast<ChannelWindow*>(window)); }

void MainWindow::DestroyPrivateWindow(PrivateWindowPort* window) { RemoveChild(static_cast<PrivateWindow*>(window)); }

void MainWindow::TileWindows() {
  QList<QMdiSubWindow*> open;
  int iconRow = 0;
  for (QMdiSubWindow* w : mdiArea->subWindowList(QMdiArea::CreationOrder)) {
    if (!w->isVisible()) continue;
    if (w->isMinimized()) {
      iconRow = std::max(iconRow, w->height());
    } else {
      open.append(w);
    }
  }
  tiled_.clear();
  if (open.isEmpty()) return;
  const QScopedValueRollback guard(arranging_, true);
  for (QMdiSubWindow* w : open) {
    if (w->isMaximized()) w->showNormal();
  }
  // One above another, each the full width; minimised windows keep their
  // row at the bottom. The whole frame, scroll bars included, is the room:
  // the tiling takes a bar's room only when its windows need the bar.
  ScrollHome(mdiArea);
  QRect area(QPoint(0, 0), mdiArea->contentsRect().size());
  area.setBottom(area.bottom() - iconRow);
  QList<QSize> minimums;
  for (const QMdiSubWindow* w : open) minimums.append(w->minimumSizeHint());
  const QSize bars(mdiArea->verticalScrollBar()->sizeHint().width(),
                   mdiArea->horizontalScrollBar()->sizeHint().height());
  const QList<QRect> rects = TileRects(minimums, area, bars);
  for (qsizetype i = 0; i < open.size(); ++i) {
    open[i]->setGeometry(rects[i]);
    tiled_.append({open[i], rects[i]});
  }
}

void MainWindow::CascadeWindows() {
  tiled_.clear();
  const QList<QMdiSubWindow*> open = OpenFrames(mdiArea);
  if (open.isEmpty()) return;
  const QScopedValueRollback guard(arranging_, true);
  QList<QSize> preferred;
  QList<QSize> minimums;
  for (QMdiSubWindow* w : open) {
    if (w->isMaximized()) w->showNormal();
    const auto* frame = qobject_cast<const ChildFrame*>(w);
    preferred.append(frame && frame->preferredSize.isValid() ? frame->preferredSize : w->sizeHint());
    minimums.append(w->minimumSizeHint());
  }
  ScrollHome(mdiArea);
  const QList<QRect> rects = CascadeRects(preferred, minimums, mdiArea->viewport()->rect(), CascadeStep(open.first()));
  for (qsizetype i = 0; i < open.size(); ++i) {
    open[i]->setGeometry(rects[i]);
    open[i]->raise();
  }
  // The window being worked in stays in front.
  if (QMdiSubWindow* active = mdiArea->activeSubWindow()) active->raise();
}

bool MainWindow::StillTiled() const {
  if (tiled_.isEmpty()) return false;
  const QList<QMdiSubWindow*> open = OpenFrames(mdiArea);
  if (open.size() != tiled_.size()) return false;
  const QPoint scrolled(mdiArea->horizontalScrollBar()->value(), mdiArea->verticalScrollBar()->value());
  for (const auto& [frame, rect] : tiled_) {
    if (!frame || !open.contains(frame.data()) || frame->isMaximized()) return false;
    if (frame->geometry().translated(scrolled) != rect) return false;
  }
  return true;
}

void MainWindow::OnFrameResized(const QSize& before, const QSize& after) {
  if (arranging_) return;
  if (StillTiled()) {
    TileWindows();
    return;
  }
  if (after.width() >= before.width() && after.height() >= before.height()) return;
  const QRect was(QPoint(0, 0), before);
  const QRect now(QPoint(0, 0), after);
  const QScopedValueRollback guard(arranging_, true);
  for (QMdiSubWindow* w : OpenFrames(mdiArea)) {
    if (w->isMaximized() || !was.contains(w->geometry()) || now.contains(w->geometry())) continue;
    w->setGeometry(BroughtInside(w->geometry(), w->minimumSizeHint(), now));
  }
}

void MainWindow::OnPrivateInChannelsToggled() {
  privateToFrontAction->setEnabled(!privateInChannelsAction->isChecked());
}

void MainWindow::Quit() {
  SendQuit(*client_);
  chatSocket->flush();
  QCoreApplication::quit();
}

void MainWindow::SetUrlOpener(UrlOpener* opener) { opener_ = opener ? opener : desktopOpener_.get(); }

void MainWindow::VisitAuthorWeb() {
  OpenWebAddress(*opener_, *dialogs_, QString::fromLatin1(config_.AuthorWebAddress));
}

void MainWindow::OpenLinksOf(Transcript* transcript) {
  connect(transcript, &Transcript::LinkActivated, this,
          [this](const QString& address) { OpenWebAddress(*opener_, *dialogs_, address); });
}

// The marker follows the window the user reads in the frame, not the
// application's focus: boxes, menus and the window manager take the focus
// from the application for moments that are not a change of reading.
void MainWindow::OnChildActivated(QMdiSubWindow* frame) {
  // Nothing active: the frame lost its last window, or the application is
  // inactive; the window that was active is still the one being read.
  if (!frame || frame == activeChild_) return;
  if (activeChild_ && activeChild_->widget()) {
    if (auto* transcript = activeChild_->widget()->findChild<Transcript*>()) transcript->SetMarker();
  }
  activeChild_ = frame;
}

void MainWindow::ShowAbout() {
  dialogs_->ShowInformation(QStringLiteral("Acerca de Tertul"),
                            Ui("Tertul " TERTUL_RELEASE "\n\n"
                               "Cliente de escritorio para el chat en español: canales, "
                               "conversaciones privadas y búsqueda de usuarios sin navegador.\n\n"
                               "Web: ") +
                                config_.AuthorWebAddress);
}

}  // namespace tertul
