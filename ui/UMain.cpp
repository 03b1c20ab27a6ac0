/*
 * Runs the chat client's main window: menus, a control panel, a TCP socket and an area of child
 * windows. Its handlers hold little logic of their own; they pass client_ to free functions, which
 * can act back on the window through the port methods that read and set its controls. Bytes from
 * the socket follow the same route through ReceiveBytes. The window is also the factory for
 * channel and private chat windows, which it puts into frames and removes on request. Handlers
 * dereference client_ untested, so the constructor creates it before it builds any control.
 */
#include "UMain.h"

#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMenuBar>
#include <QOperatingSystemVersion>
#include <QPushButton>
#include <QTcpSocket>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QVBoxLayout>

#include "ChildFrame.h"
#include "Connect.h"
#include "Conversations.h"
#include "DialogQueue.h"
#include "HttpFetcher.h"
#include "MainPanel.h"
#include "NickEdit.h"
#include "Receive.h"
#include "Send.h"
#include "Text.h"
#include "UChannel.h"
#include "UQuery.h"
#include "Widgets.h"

namespace tertul {

namespace {

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

// The menu owns the new action, so the pointers kept by the form stay valid as long as that menu
// exists.
QAction* AddItem(QMenu* menu, const char* name, const QString& caption, bool checkable = false,
                 bool checked = false) {
  QAction* a = menu->addAction(caption);
  a->setObjectName(QString::fromLatin1(name));
  a->setCheckable(checkable);
  a->setChecked(checked);
  return a;
}

}  // namespace

TForm1::TForm1(const Config& config, UrlFetcher* fetcher, QWidget* parent)
    : QMainWindow(parent), config_(config), fetcher_(fetcher) {
  setObjectName(QStringLiteral("Form1"));
  // A fetcher passed in stays the caller's and has to outlive this window. Without one, the window
  // creates its own and keeps it in ownFetcher_; fetcher_ is valid from here on either way.
  if (!fetcher_) {
    ownFetcher_ = std::make_unique<HttpFetcher>();
    fetcher_ = ownFetcher_.get();
  }
  dialogs_ = new DialogQueue(this);
  irc = new QTcpSocket(this);
  irc->setObjectName(QStringLiteral("irc"));
  // Qt hands over at most this much per read. A server that sends faster
  // than the client can show is held back by TCP, not buffered here, and a
  // long burst is handled in slices with the event loop running between
  // them, so the windows keep painting and answering the keyboard.
  irc->setReadBufferSize(kReadSlice);
  Timer1 = new QTimer(this);
  Timer1->setObjectName(QStringLiteral("Timer1"));
  // Wraps irc, which therefore has to exist first. The QTcpSocket itself belongs to the window as
  // its child.
  socket_ = std::make_unique<QtSocket>(irc);
  // Both socket_ and dialogs_ are dereferenced here, so they come earlier. The window is passed
  // twice, once as the main window and once as the window factory.
  client_ = std::make_unique<Client>(
      Client{state_, config_, *socket_, *this, *dialogs_, ConversationHandlers(), static_cast<WindowFactoryPort*>(this)});

  BuildMenu();
  BuildPanel();
  MdiArea = new QMdiArea(this);
  MdiArea->setObjectName(QStringLiteral("MdiArea"));
  setCentralWidget(MdiArea);

  connect(irc, &QTcpSocket::connected, this, &TForm1::ircConnect);
  connect(irc, &QTcpSocket::readyRead, this, &TForm1::ircRead);
  connect(irc, &QTcpSocket::disconnected, this, &TForm1::ircDisconnect);
  connect(irc, &QTcpSocket::errorOccurred, this, &TForm1::ircError);
  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);

  // Comes last because it reads Antiflood1 and takes the size hint of Panel1, which the two build
  // steps create.
  FormCreate();
}

TForm1::~TForm1() {
  // FormDestroy: say goodbye whether or not connected; the child windows go
  // with the frame without their close handlers, so no part is sent.
  SendQuit(*client_);
  // Pushes the queued bytes towards the network now, since the event loop will not get another
  // turn to write them for this window.
  irc->flush();
  // The socket goes with the window's children, after this object has
  // stopped being a TForm1: its last signals must not reach these handlers.
  QObject::disconnect(irc, nullptr, this, nullptr);
  // The timer is a child as well and outlives the members that its handler uses, so it is cut off
  // in the same way.
  QObject::disconnect(Timer1, nullptr, this, nullptr);
  // The child windows go now, without their close handlers (so no part is
  // sent), while the state they were registered in still exists.
  delete MdiArea;
  MdiArea = nullptr;
  // The windows registered here were destroyed with MdiArea, so their entries are dropped too.
  state_.Channels.Clear();
  state_.Queries.Clear();
}

void TForm1::FormCreate() {
  setWindowTitle(QStringLiteral("Tertul 0.27i"));
  // Taken from the menu item, so that the state and the visible mark start out equal.
  state_.AntifloodOn = Antiflood1->isChecked();
  Timer1->setInterval(1500);
  // An unreported version has a negative major number and counts as able to flash. Of the reported
  // ones, 4.0 does not count, while 4.1 and 10.0 do.
  const QOperatingSystemVersion os = QOperatingSystemVersion::current();
  // Every system this runs on can flash its taskbar entry; the version test
  // only matters where one is reported.
  state_.CanFlash = os.majorVersion() < 0 || os.majorVersion() > 4 || (os.majorVersion() == 4 && os.minorVersion() > 0);
  setMinimumSize(450, 50);
  // The menu bar and the panel are added to the height, so they do not eat into the 409 pixels
  // meant for the area below them.
  resize(569, 409 + menuBar()->sizeHint().height() + Panel1->sizeHint().height());
  Edit1->setFocus();
}

void TForm1::BuildMenu() {
  QMenuBar* bar = menuBar();
  bar->setObjectName(QStringLiteral("MainMenu1"));

  QMenu* opciones = bar->addMenu(QStringLiteral("&Opciones"));
  opciones->setObjectName(QStringLiteral("ffdg1"));
  Actualizarlistacanales1 = AddItem(opciones, "Actualizarlistacanales1", QStringLiteral("&Actualizar lista de canales"));
  Designoraratodos1 = AddItem(opciones, "Designoraratodos1", QStringLiteral("&Designorar a todos"));
  opciones->addSeparator()->setObjectName(QStringLiteral("N2"));
  Privadosenelgeneral1 = AddItem(opciones, "Privadosenelgeneral1", QStringLiteral("Privados en el &general"), true);
  Privados1 = AddItem(opciones, "Privados1", QStringLiteral("&Privados en primer plano al recibir"), true);
  Antiflood1 = AddItem(opciones, "Antiflood1", QStringLiteral("Anti&flood"), true, true);
  Bsquedasexactas1 = AddItem(opciones, "Bsquedasexactas1", QStringLiteral("&Búsquedas exactas"), true);
  LimitarCanales = AddItem(opciones, "LimitarCanales", QStringLiteral("&Limitar canales simultáneos"), true, true);
  opciones->addSeparator()->setObjectName(QStringLiteral("N4"));
  QMenu* tamano = opciones->addMenu(QStringLiteral("&Tamaño de la fuente"));
  tamano->setObjectName(QStringLiteral("Tamaodelafuente1"));
  // The three sizes are separate check items, not an exclusive group; TamaClick is what keeps just
  // one of them marked.
  Tama8 = AddItem(tamano, "Tama8", QStringLiteral("8"), true, true);
  Tama10 = AddItem(tamano, "Tama10", QStringLiteral("10"), true);
  Tama12 = AddItem(tamano, "Tama12", QStringLiteral("12"), true);
  opciones->addSeparator()->setObjectName(QStringLiteral("N1"));
  Salir1 = AddItem(opciones, "Salir1", QStringLiteral("&Salir"));

  QMenu* ventana = bar->addMenu(QStringLiteral("&Ventana"));
  ventana->setObjectName(QStringLiteral("Ventana"));
  Mosaico1 = AddItem(ventana, "Mosaico1", QStringLiteral("&Mosaico"));
  Cascada1 = AddItem(ventana, "Cascada1", QStringLiteral("&Cascada"));
  Mosaicoautomtico1 = AddItem(ventana, "Mosaicoautomtico1", QStringLiteral("Mosaico &automático"), true);

  QMenu* ayuda = bar->addMenu(QStringLiteral("&Ayuda"));
  ayuda->setObjectName(QStringLiteral("Ayuda1"));
  Visitarwebdelautor1 = AddItem(ayuda, "Visitarwebdelautor1", QStringLiteral("&Visitar web del autor"));
  AcercadeTertul1 = AddItem(ayuda, "AcercadeTertul1", QStringLiteral("Acerca de &Tertul..."));

  // The handlers hang on triggered, which a user's choice emits and setChecked does not. Code can
  // therefore set a mark without running the handler behind it.
  connect(Actualizarlistacanales1, &QAction::triggered, this, &TForm1::Actualizarlistacanales1Click);
  connect(Designoraratodos1, &QAction::triggered, this, &TForm1::Designoraratodos1Click);
  connect(Privadosenelgeneral1, &QAction::triggered, this, &TForm1::Privadosenelgeneral1Click);
  connect(Privados1, &QAction::triggered, this, &TForm1::Privados1Click);
  connect(Antiflood1, &QAction::triggered, this, &TForm1::Antiflood1Click);
  connect(Bsquedasexactas1, &QAction::triggered, this, &TForm1::Bsquedasexactas1Click);
  connect(LimitarCanales, &QAction::triggered, this, &TForm1::LimitarCanalesClick);
  connect(Tama8, &QAction::triggered, this, [this] { TamaClick(8); });
  connect(Tama10, &QAction::triggered, this, [this] { TamaClick(10); });
  connect(Tama12, &QAction::triggered, this, [this] { TamaClick(12); });
  connect(Salir1, &QAction::triggered, this, &TForm1::Salir1Click);
  connect(Mosaico1, &QAction::triggered, this, &TForm1::Mosaico1Click);
  connect(Cascada1, &QAction::triggered, this, &TForm1::Cascada1Click);
  connect(Mosaicoautomtico1, &QAction::triggered, this, &TForm1::Mosaicoautomtico1Click);
  connect(Visitarwebdelautor1, &QAction::triggered, this, &TForm1::Visitarwebdelautor1Click);
  connect(AcercadeTertul1, &QAction::triggered, this, &TForm1::AcercadeTertul1Click);
}

// Creates the controls, lays them out and connects them. Connections come after the initial
// enabled states are set, and client_ must already exist because the connected handlers use it.
void TForm1::BuildPanel() {
  Panel1 = new QWidget(this);
  Panel1->setObjectName(QStringLiteral("Panel1"));

  Label1 = new QLabel(QStringLiteral("&Nick:"), Panel1);
  QFont bold = Label1->font();
  bold.setBold(true);
  Label1->setFont(bold);
  Edit1 = new NickEdit(Panel1);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Label1->setBuddy(Edit1);
  Button1 = new QPushButton(QStringLiteral("&CONECTAR"), Panel1);
  Button1->setObjectName(QStringLiteral("Button1"));
  Button1->setFont(bold);
  Button1->setAutoDefault(false);

  Label4 = new QLabel(QStringLiteral("Ca&teg:"), Panel1);
  CategoryCombo = new QComboBox(Panel1);
  CategoryCombo->setObjectName(QStringLiteral("CategoryCombo"));
  CategoryCombo->setEditable(false);
  CategoryCombo->setMaxVisibleItems(10);
  CategoryCombo->setInsertPolicy(QComboBox::NoInsert);
  Label4->setBuddy(CategoryCombo);

  Label2 = new QLabel(QStringLiteral("C&anal:"), Panel1);
  ChannelCombo = new QComboBox(Panel1);
  ChannelCombo->setObjectName(QStringLiteral("ChannelCombo"));
  ChannelCombo->setEditable(true);
  ChannelCombo->setInsertPolicy(QComboBox::NoInsert);
  Label2->setBuddy(ChannelCombo);

  Button2 = new QPushButton(QStringLiteral("&Entrar"), Panel1);
  Button2->setObjectName(QStringLiteral("Button2"));
  Button2->setAutoDefault(false);
  // A push button normally keeps its height. Expanding lets this one fill both grid rows that it
  // spans.
  Button2->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);

  Label3 = new MnemonicLabel(QStringLiteral("&Usuario:"), Panel1);
  Edit3 = new QLineEdit(Panel1);
  Edit3->setObjectName(QStringLiteral("Edit3"));
  Button3 = new QPushButton(QStringLiteral("&Buscar"), Panel1);
  Button3->setObjectName(QStringLiteral("Button3"));
  Button3->setAutoDefault(false);

  // Two rows: nick and connect on the left, category and channel in the
  // middle (they take the spare width), join and search on the right.
  auto* grid = new QGridLayout(Panel1);
  grid->setContentsMargins(6, 3, 6, 3);
  grid->setHorizontalSpacing(4);
  grid->setVerticalSpacing(2);
  grid->addWidget(Label1, 0, 0);
  grid->addWidget(Edit1, 0, 1);
  grid->addWidget(Button1, 1, 0, 1, 2);
  // Columns 2 and 6 hold no widget; their minimum widths are the gaps between the three groups.
  grid->setColumnMinimumWidth(2, 12);
  grid->addWidget(Label4, 0, 3);
  grid->addWidget(CategoryCombo, 0, 4);
  grid->addWidget(Label2, 1, 3);
  grid->addWidget(ChannelCombo, 1, 4);
  grid->addWidget(Button2, 0, 5, 2, 1);
  grid->setColumnMinimumWidth(6, 20);
  grid->addWidget(Label3, 0, 7);
  grid->addWidget(Edit3, 0, 8);
  grid->addWidget(Button3, 1, 7, 1, 2);
  // The only column with a stretch factor, so a wider window lengthens the two combo boxes and
  // leaves the fixed fields as they are.
  grid->setColumnStretch(4, 1);
  Edit1->setFixedWidth(89);
  CategoryCombo->setMinimumWidth(120);
  ChannelCombo->setMinimumWidth(120);
  Button2->setFixedWidth(56);
  Edit3->setFixedWidth(73);

  // Each call places its second widget right after its first, so the chain has to be written in
  // the order in which Tab should travel.
  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, CategoryCombo);
  setTabOrder(CategoryCombo, ChannelCombo);
  setTabOrder(ChannelCombo, Button2);
  setTabOrder(Button2, Edit3);
  setTabOrder(Edit3, Button3);

  // All that is usable at first is the nick field. The other controls are opened later through the
  // Set...Enabled methods.
  Button1->setEnabled(false);
  CategoryCombo->setEnabled(false);
  ChannelCombo->setEnabled(false);
  Button2->setEnabled(false);
  Edit3->setEnabled(false);
  Button3->setEnabled(false);

  // The panel sits above the frame of child windows, as a fixed bar.
  auto* bar = new QToolBar(this);
  bar->setObjectName(QStringLiteral("PanelBar"));
  bar->setMovable(false);
  bar->setFloatable(false);
  // A main window offers a context menu for hiding its toolbars. Disabling this action and the
  // context menus below leaves the user no such way to lose the panel.
  bar->toggleViewAction()->setEnabled(false);
  bar->setContextMenuPolicy(Qt::PreventContextMenu);
  bar->addWidget(Panel1);
  addToolBar(Qt::TopToolBarArea, bar);
  setContextMenuPolicy(Qt::NoContextMenu);

  // Enter in the nick field arrives through this callback, not through the event filter that
  // serves the channel and user fields.
  Edit1->onEnter = [this] { Edit1KeyPressEnter(); };
  connect(Edit1, &QLineEdit::textChanged, this, &TForm1::Edit1Change);
  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  // The activated signal comes from a user's choice only. Filling or clearing the list from code
  // does not start a category change.
  connect(CategoryCombo, &QComboBox::activated, this, &TForm1::CategoryComboChange);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);
  ChannelCombo->installEventFilter(this);
  // The inner line edit exists because the combo box was made editable above. It is watched as
  // well as the combo box, so Enter is caught whichever of the two receives it.
  ChannelCombo->lineEdit()->installEventFilter(this);
  Edit3->installEventFilter(this);
}

// Returning true consumes the key, so the combo box does not also apply its own handling of Enter.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if ((watched == ChannelCombo || watched == ChannelCombo->lineEdit()) && IsEnter(event)) {
    ChannelComboKeyPressEnter();
    return true;
  }
  // Edit3KeyPress decides: true consumes the key, and false lets the field handle it as ordinary
  // typing.
  if (watched == Edit3 && event->type() == QEvent::KeyPress) return Edit3KeyPress(static_cast<QKeyEvent*>(event));
  return QMainWindow::eventFilter(watched, event);
}

// --- MainWindowPort ---------------------------------------------------------

QByteArray TForm1::NickText() const { return FromDisplay(Edit1->text()); }
void TForm1::ShowConfirmedNick(const QByteArray& nick) { Edit1->ShowUnmasked(ToDisplay(nick)); }
void TForm1::FocusNick() { Edit1->setFocus(Qt::OtherFocusReason); }
bool TForm1::ConnectEnabled() const { return Button1->isEnabled(); }
void TForm1::SetConnectEnabled(bool enabled) { Button1->setEnabled(enabled); }
QByteArray TForm1::CategoryText() const { return FromDisplay(CategoryCombo->currentText()); }
// Both limits are checked before anything changes, so a refused entry adds nothing to bytes. An
// entry that brings the total to exactly kMaxListBytes still fits. A refusal is silent, and a
// shorter entry may be accepted afterwards.
void TForm1::AddListEntry(QComboBox* combo, qsizetype& bytes, const QByteArray& item) {
  if (combo->count() >= kMaxListEntries || bytes + item.size() > kMaxListBytes) return;
  bytes += item.size();
  combo->addItem(ToDisplay(item));
}
// The byte count has to be reset along with the list; otherwise AddListEntry would go on counting
// entries that are gone and refuse new ones too early.
void TForm1::ClearCategories() {
  CategoryCombo->clear();
  categoryBytes_ = 0;
}
void TForm1::AddCategory(const QByteArray& item) { AddListEntry(CategoryCombo, categoryBytes_, item); }
void TForm1::SetCategoryEnabled(bool enabled) { CategoryCombo->setEnabled(enabled); }
void TForm1::DropDownCategories() {
  CategoryCombo->setCursor(Qt::ArrowCursor);
  // The list opens once the current event is done, so a handler never runs
  // inside the popup's own event processing.
  QTimer::singleShot(0, CategoryCombo, [c = CategoryCombo] {
    // Tested again because the box may have been disabled or hidden since the request. The box is
    // also the timer's context object, so its destruction cancels the call.
    if (c->isEnabled() && c->isVisible()) c->showPopup();
  });
}
QByteArray TForm1::ChannelText() const { return FromDisplay(ChannelCombo->currentText()); }
// The list, its byte count and the typed text are reset together, and channelBytes_ must match the
// list for AddListEntry to apply its limit correctly.
void TForm1::ClearChannels() {
  ChannelCombo->clear();
  channelBytes_ = 0;
  ChannelCombo->clearEditText();
}
void TForm1::SetChannelText(const QByteArray& text) {
  ChannelCombo->setEditText(ToDisplay(text));
  // Progress and hint texts read from their start.
  ChannelCombo->lineEdit()->setCursorPosition(0);
}
void TForm1::AddChannel(const QByteArray& item) { AddListEntry(ChannelCombo, channelBytes_, item); }
int TForm1::ChannelCount() const { return ChannelCombo->count(); }
void TForm1::SetChannelEnabled(bool enabled) { ChannelCombo->setEnabled(enabled); }
void TForm1::FocusChannels() { ChannelCombo->setFocus(Qt::OtherFocusReason); }
void TForm1::SetJoinEnabled(bool enabled) { Button2->setEnabled(enabled); }
// Field and button change together, so a search cannot be typed without also being able to start
// it.
void TForm1::SetSearchEnabled(bool enabled) {
  Edit3->setEnabled(enabled);
  Button3->setEnabled(enabled);
}

// Reads the menu marks directly, so an option has no second copy here that could drift. A value
// outside the enumerators gives false.
bool TForm1::IsChecked(Option option) const {
  switch (option) {
    case Option::LimitarCanales: return LimitarCanales->isChecked();
    case Option::Privados1: return Privados1->isChecked();
    case Option::Privadosenelgeneral1: return Privadosenelgeneral1->isChecked();
    case Option::Bsquedasexactas1: return Bsquedasexactas1->isChecked();
    case Option::Mosaicoautomtico1: return Mosaicoautomtico1->isChecked();
    case Option::Antiflood1: return Antiflood1->isChecked();
  }
  return false;
}

// Starting a timer that already runs begins its 1500 ms interval again.
void TForm1::StartFloodTimer() { Timer1->start(); }
void TForm1::StopFloodTimer() { Timer1->stop(); }
// True only when this very window is active. While another top-level window of the program has the
// focus, such as a dialog, the result is false.
bool TForm1::IsForeground() const { return QApplication::activeWindow() == this; }
// The entry stays marked until the window is activated.
void TForm1::FlashTaskbar() { QApplication::alert(this, 0); }

// --- Event handlers ---------------------------------------------------------

void TForm1::Edit1Change() { tertul::Edit1Change(*client_); }

// With an open socket, Enter asks for a nick change. Otherwise it presses the connect button, and
// it does nothing while that button is disabled.
void TForm1::Edit1KeyPressEnter() {
  if (socket_->IsOpen()) {
    SendNickChange(*client_);
  } else if (Button1->isEnabled()) {
    Button1->setFocus(Qt::OtherFocusReason);
    Button1->click();
  }
}

// Cleared before the attempt starts, so that ircError can tell an attempt that never connected
// from a link that broke later.
void TForm1::Button1Click() {
  connected_ = false;
  tertul::Button1Click(*client_, *fetcher_);
}

void TForm1::ircConnect() {
  connected_ = true;
  ConnectionEstablished(*client_);
}

// One call takes at most the kReadSlice bytes that the socket buffers; what is still waiting
// arrives with later readyRead signals. A slice can end anywhere in a message.
void TForm1::ircRead() { ReceiveBytes(*client_, irc->readAll()); }

void TForm1::ircDisconnect() {
  connected_ = false;
  ConnectionClosed(*client_);
}

// connected_ decides who reports the closing. When an attempt fails it is still false, and
// ConnectionClosed is called here. When an established link fails it is true, and the closing is
// left to ircDisconnect, so it is not reported twice.
void TForm1::ircError() {
  // A server that closes the connection is a disconnect, not an error.
  if (irc->error() == QAbstractSocket::RemoteHostClosedError) return;
  ConnectionFailed(*client_);
  // A connection that never came up reports no disconnect; reset the panel
  // here so that "&CONECTAR" can be pressed again.
  if (!connected_ && irc->state() == QAbstractSocket::UnconnectedState) ConnectionClosed(*client_);
}

// Enter acts as a press of the join button, so it follows the same enabled state.
void TForm1::ChannelComboKeyPressEnter() {
  if (Button2->isEnabled()) Button2->click();
}

void TForm1::CategoryComboChange() { tertul::CategoryComboChange(*client_); }

void TForm1::Actualizarlistacanales1Click() { tertul::Actualizarlistacanales1Click(*client_); }

void TForm1::Button2Click() { tertul::Button2Click(*client_); }

// Returns false for keys other than the two Enter keys, which leaves them to the field.
// Shift+Enter in an empty field is consumed without opening anything.
bool TForm1::Edit3KeyPress(QKeyEvent* event) {
  if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return false;
  if (event->modifiers() & Qt::ShiftModifier) {
    // Shift+Enter opens a private window for the nick typed; the field keeps it.
    if (!Edit3->text().isEmpty()) ShowQuery(*client_, FromDisplay(Edit3->text()));
  } else {
    // A disabled button ignores click(), so Enter cannot start a search that the button would not
    // allow.
    Button3->click();
  }
  return true;
}

// The field is emptied only when the search function returns true; otherwise the text stays there
// to be corrected or sent again.
void TForm1::Button3Click() {
  if (tertul::Button3Click(*client_, FromDisplay(Edit3->text()))) Edit3->clear();
}

void TForm1::Timer1Timer() { tertul::Timer1Timer(*client_); }

void TForm1::Antiflood1Click() { tertul::Antiflood1Click(*client_); }

void TForm1::Designoraratodos1Click() { tertul::Designoraratodos1Click(*client_); }

void TForm1::Mosaico1Click() { tertul::Mosaico1Click(*client_); }
void TForm1::Cascada1Click() { tertul::Cascada1Click(*client_); }
void TForm1::Mosaicoautomtico1Click() { tertul::Mosaicoautomtico1Click(*client_); }

// --- WindowFactoryPort -------------------------------------------------------

void TForm1::PlaceChild(QWidget* window, QWidget* input, const QSize& clientSize, std::function<void()> onClose) {
  auto* frame = new ChildFrame;
  frame->setWidget(window);
  frame->setWindowTitle(window->windowTitle());
  frame->onClose = std::move(onClose);
  MdiArea->addSubWindow(frame);
  frame->show();
  // The frame's own decorations come on top of the contents' size.
  const QSize decorations = frame->size() - window->size();
  frame->resize(clientSize + decorations);
  MdiArea->setActiveSubWindow(frame);
  // Follows the activation, which may move the focus itself, so that the input field has it in the
  // end.
  input->setFocus(Qt::OtherFocusReason);
}

// Accepts null, and a window that is not inside a subwindow, by doing nothing. The contents are
// deleted along with the frame.
void TForm1::RemoveChild(QWidget* window) {
  auto* frame = qobject_cast<QMdiSubWindow*>(window ? window->parentWidget() : nullptr);
  if (!frame) return;
  // Hidden first, because removeSubWindow takes away the frame's parent and it should not show up
  // as a window of its own. Without a parent nothing else would delete it. deleteLater waits for
  // the event loop, so a call made from one of the window's own handlers can still return.
  frame->hide();
  MdiArea->removeSubWindow(frame);
  frame->deleteLater();
}

ChannelWindowPort* TForm1::CreateChannelWindow(const QByteArray& name, ChannelCallbacks callbacks) {
  // The size is read through the lambda when a line is written, so an open window follows a later
  // change of state_.FontSize.
  auto* window = new TFChannel(name, std::move(callbacks), [this] { return state_.FontSize; });
  // The close handler keeps a plain pointer. Frame and contents are destroyed together, so the
  // handler does not outlive the window by being stored in the frame.
  PlaceChild(window, window->Edit1, QSize(482, 183), [window] { window->FormClose(); });
  return window;
}

QueryWindowPort* TForm1::CreateQueryWindow(const QByteArray& nick, const QByteArray& room, QueryCallbacks callbacks) {
  auto* window = new TFQuery(nick, room, std::move(callbacks), [this] { return state_.FontSize; });
  PlaceChild(window, window->Edit1, QSize(276, 109), [window] { window->FormClose(); });
  return window;
}

// The cast goes from the port interface back to the concrete class, which adjusts the address
// where needed and leads to the widget that RemoveChild expects. Null stays null.
void TForm1::DestroyChannelWindow(ChannelWindowPort* window) { RemoveChild(static_cast<TFChannel*>(window)); }

void TForm1::DestroyQueryWindow(QueryWindowPort* window) { RemoveChild(static_cast<TFQuery*>(window)); }

void TForm1::TileWindows() {
  QList<QMdiSubWindow*> open;
  int iconRow = 0;
  // Creation order gives each window a steady place in the column, whichever one was active last.
  for (QMdiSubWindow* w : MdiArea->subWindowList(QMdiArea::CreationOrder)) {
    if (!w->isVisible()) continue;
    if (w->isMinimized()) {
      // One row is reserved, as high as the tallest minimised window, not the sum of their
      // heights.
      iconRow = std::max(iconRow, w->height());
    } else {
      open.append(w);
    }
  }
  if (open.isEmpty()) return;
  // One above another, each the full width; minimised windows keep their
  // row at the bottom.
  QRect area = MdiArea->viewport()->rect();
  area.setBottom(area.bottom() - iconRow);
  int y = area.top();
  for (int i = 0; i < open.size(); ++i) {
    // Dividing what is left by the windows still to place spreads the rounding: 100 pixels for
    // three windows give 33, 33 and 34, with no gap at the bottom. The 1 is added because QRect's
    // bottom() is the last row inside the rectangle.
    const int height = (area.bottom() + 1 - y) / static_cast<int>(open.size() - i);
    // A maximised window has to leave that state before it can take the geometry set next.
    if (open[i]->isMaximized()) open[i]->showNormal();
    open[i]->setGeometry(area.left(), y, area.width(), height);
    y += height;
  }
}

void TForm1::CascadeWindows() { MdiArea->cascadeSubWindows(); }

// The foreground option is greyed out while private messages go to the general window. Its mark is
// kept, and IsChecked still reports it.
void TForm1::Privadosenelgeneral1Click() { Privados1->setEnabled(!Privadosenelgeneral1->isChecked()); }

// The check mark of a checkable item toggles itself.
void TForm1::Privados1Click() {}
void TForm1::Bsquedasexactas1Click() {}

void TForm1::LimitarCanalesClick() { tertul::LimitarCanalesClick(*client_); }

// The clicked item has already toggled itself, so choosing the current size would leave it
// unmarked. Setting all three marks from points puts that right: 10 marks Tama10 and clears the
// other two.
void TForm1::TamaClick(int points) {
  SetFontSize(*client_, points);
  Tama8->setChecked(points == 8);
  Tama10->setChecked(points == 10);
  Tama12->setChecked(points == 12);
}

// The goodbye is queued first and flushed next, before the event loop that would otherwise send it
// is told to end.
void TForm1::Salir1Click() {
  SendQuit(*client_);
  irc->flush();
  QCoreApplication::quit();
}

void TForm1::Visitarwebdelautor1Click() {
  QDesktopServices::openUrl(QUrl(QString::fromLatin1(config_.AuthorWebAddress)));
}

// The address shown comes from the same config_ field that Visitarwebdelautor1Click opens, so the
// text and the menu item agree.
void TForm1::AcercadeTertul1Click() {
  dialogs_->ShowInformation(QStringLiteral("Acerca de Tertul"),
                            Ui("Tertul 0.27i\n\n"
                               "Cliente de escritorio para el chat en español: canales, "
                               "conversaciones privadas y búsqueda de usuarios sin navegador.\n\n"
                               "Web: ") +
                                config_.AuthorWebAddress);
}

}  // namespace tertul
