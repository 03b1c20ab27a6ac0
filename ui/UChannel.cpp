/*
 * Shows one chat channel: a transcript beside a list of members, with an input line below. Calls
 * from outside add lines and change the member list, and a membership change can also write its
 * own notice. What the user does travels the other way, through callbacks_: the event filter and
 * the menu actions read the input line or the selected row and hand on a command, a private chat
 * or an ignore request. Those actions change neither the transcript nor the member list
 * themselves.
 */
#include "UChannel.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QTimer>

#include "ChildFrame.h"
#include "Text.h"
#include "Transcript.h"
#include "UserList.h"

namespace tertul {

namespace {

// A flag of 0 still marks a known type: USUARIONOREGISTRADO finds its entry, so it gets neither
// the OtherType flag nor the notice for unknown types.
struct TypeEntry {
  const char* word;
  int flag;
  const char* notice;  // after " * " + nick; null: no notice
};

// User-type words sent by the server, exact and case-sensitive.
constexpr TypeEntry kTypes[] = {
    {"ADMINISTRADOR", userflags::Administrator, " es administrador del sistema"},
    {"OPERADOR", userflags::Operator, " es operador del canal"},
    {"OPERADORA", userflags::Operator, " es operador del canal"},
    {"OPERADORRED", userflags::Operator, " es operador del canal"},
    {"OPERADORARED", userflags::Operator, " es operador del canal"},
    {"USUARIOREGISTRADO", userflags::Registered, nullptr},
    {"USUARIAREGISTRADA", userflags::Registered, nullptr},
    {"USUARIONOREGISTRADO", 0, nullptr},
};

bool IsEnter(const QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const int key = static_cast<const QKeyEvent*>(event)->key();
  return key == Qt::Key_Return || key == Qt::Key_Enter;
}

}  // namespace

TFChannel::TFChannel(const QByteArray& channelName, WindowFactoryPort::ChannelCallbacks callbacks,
                     std::function<int()> fontSize, QWidget* parent)
    : QWidget(parent), channelName_(channelName), callbacks_(std::move(callbacks)), fontSize_(std::move(fontSize)) {
  setObjectName(QStringLiteral("FChannel"));
  RichEdit1 = new Transcript(this);
  RichEdit1->setObjectName(QStringLiteral("RichEdit1"));
  RichEdit1->setFocusPolicy(Qt::ClickFocus);

  Users = new UserListModel(this);
  ListBox1 = new QListView(this);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setModel(Users);
  ListBox1->setItemDelegate(new UserListDelegate(ListBox1));
  // The view may measure one row and reuse the result, which keeps lists of thousands cheap. The
  // delegate must therefore give every row the same height.
  ListBox1->setUniformItemSizes(true);
  ListBox1->setEditTriggers(QAbstractItemView::NoEditTriggers);
  ListBox1->setSelectionMode(QAbstractItemView::SingleSelection);
  ListBox1->setTextElideMode(Qt::ElideNone);
  ListBox1->setFixedWidth(109);
  ListBox1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  ListBox1->setContextMenuPolicy(Qt::DefaultContextMenu);
  // Both objects are watched because mouse events arrive at the viewport, while keys go to the
  // view that holds the focus.
  ListBox1->viewport()->installEventFilter(this);
  ListBox1->installEventFilter(this);

  Edit1 = new QLineEdit(this);
  Edit1->setObjectName(QStringLiteral("Edit1"));
  Edit1->installEventFilter(this);

  PopupMenu1 = new QMenu(this);
  PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
  Ignorar1 = PopupMenu1->addAction(QStringLiteral("Ignorar"));
  Ignorar1->setObjectName(QStringLiteral("Ignorar1"));
  Ignorar1->setCheckable(true);
  Buscar1 = PopupMenu1->addAction(QStringLiteral("Buscar"));
  Buscar1->setObjectName(QStringLiteral("Buscar1"));
  Abrirprivado1 = PopupMenu1->addAction(QStringLiteral("Abrir Privado"));
  Abrirprivado1->setObjectName(QStringLiteral("Abrirprivado1"));
  connect(Ignorar1, &QAction::triggered, this, &TFChannel::Ignorar1Click);
  connect(Buscar1, &QAction::triggered, this, &TFChannel::Buscar1Click);
  connect(Abrirprivado1, &QAction::triggered, this, &TFChannel::ListBox1DblClick);
  // The slot ignores the index offered by the signal and reads the selection, which is why the
  // menu action above can share it.
  connect(ListBox1, &QListView::doubleClicked, this, &TFChannel::ListBox1DblClick);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(1);
  top->addWidget(RichEdit1, 1);
  top->addWidget(ListBox1);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addLayout(top, 1);
  layout->addWidget(Edit1);

  setTabOrder(Edit1, ListBox1);
  // Focus given to the channel window lands in the input line.
  setFocusProxy(Edit1);
  setMinimumSize(250, 140);
  resize(482, 183);
  tertul::SetCaption(this, channelName_);
}

ChildFrame* TFChannel::Frame() const { return FrameOf(this); }

void TFChannel::BringToFront() { tertul::BringToFront(this); }

// The size is asked for again with every line, so a new font size applies from the next line on.
// Without a size function it is 8.
void TFChannel::Escriu(const QByteArray& text, Rgb colour) {
  RichEdit1->AppendLine(text, colour, fontSize_ ? fontSize_() : 8, false);
}

void TFChannel::WriteChat(const QByteArray& nick, const QByteArray& text, Rgb colour) {
  const int size = fontSize_ ? fontSize_() : 8;
  const QByteArray line = nick + ": " + text;
  // The two runs together cover the whole line. For "Ana" and "hola" the line has 9 bytes: 4 for
  // "Ana:" and 5 for " hola".
  RichEdit1->AppendLine(line, {Transcript::Run{nick.size() + 1, colour, size, true},
                               Transcript::Run{line.size() - nick.size() - 1, colour, size, false}});
}

// An empty topic only restores the plain caption; nothing is written to the transcript.
void TFChannel::SetTopic(const QByteArray& topic) {
  if (topic.isEmpty()) {
    tertul::SetCaption(this, channelName_);
    return;
  }
  tertul::SetCaption(this, channelName_ + " : " + topic);
  Escriu(" # Topic: " + topic, colours::Green);
}

void TFChannel::AddUser(const QByteArray& nick, const QByteArray& type, bool announce, bool ignored) {
  int flags = ignored ? userflags::Ignored : 0;
  const TypeEntry* entry = nullptr;
  for (const TypeEntry& t : kTypes) {
    if (type == t.word) entry = &t;
  }
  flags |= entry ? entry->flag : int(userflags::OtherType);
  // Members arrive by the thousand in one read (a member list); the views
  // are told once per pass of the event loop, however many were added.
  if (!batching_) {
    // The flag pairs one BeginBatch with one EndBatch, however many calls come between. The window
    // is the timer's context object, so destroying it first cancels the callback.
    batching_ = true;
    Users->BeginBatch();
    QTimer::singleShot(0, this, [this] {
      batching_ = false;
      Users->EndBatch();
    });
  }
  // A nick already listed changes nothing and writes nothing.
  if (!Users->Add(nick, flags)) return;
  if (announce) Escriu(" ---> " + nick + " entra al canal", colours::Red);
  // The type notices do not depend on announce: a member added silently can still produce one. An
  // unknown type is quoted as received.
  if (!entry) Escriu(" * " + nick + " es del tipo: " + type, colours::Green);
  else if (entry->notice) Escriu(" * " + nick + entry->notice, colours::Green);
}

void TFChannel::RemoveUser(const QByteArray& nick) {
  Users->Remove(nick);
  Escriu(" <--- " + nick + " sale del canal", colours::Blue);
}

void TFChannel::RenameUser(const QByteArray& oldNick, const QByteArray& newNick) {
  if (!Users->Rename(oldNick, newNick)) return;
  Escriu(" * " + oldNick + " cambia su nick por " + newNick, colours::Green);
}

// Only the Ignored bit is set, so an operator keeps the operator flag. A nick that is not listed
// changes nothing and writes nothing.
void TFChannel::MarkIgnored(const QByteArray& nick) {
  const qsizetype row = Users->IndexOf(nick);
  if (row < 0) return;
  Users->SetFlags(row, Users->Flags(row) | userflags::Ignored);
  Escriu(" * Se ignora a " + nick, colours::Purple);
}

void TFChannel::UnmarkIgnored(const QByteArray& nick) {
  const qsizetype row = Users->IndexOf(nick);
  if (row < 0) return;
  Users->SetFlags(row, Users->Flags(row) & ~userflags::Ignored);
  Escriu(" * Se deja de ignorar a " + nick, colours::Purple);
}

// Closing sends the part command and minimises the frame; the window itself stays alive until it
// is removed from outside. Frame() may be null, hence the test.
void TFChannel::FormClose() {
  if (callbacks_.send) callbacks_.send(":PART " + channelName_);
  if (ChildFrame* f = Frame()) f->showMinimized();
}

// Writes to nick and flags only when it returns true, so callers give them starting values. Single
// selection makes the first index the only one.
bool TFChannel::Selected(QByteArray* nick, int* flags) const {
  const QModelIndexList rows = ListBox1->selectionModel()->selectedIndexes();
  if (rows.isEmpty()) return false;
  const int row = rows.first().row();
  if (row < 0 || row >= Users->Count()) return false;
  *nick = Users->Nick(row);
  *flags = Users->Flags(row);
  return true;
}

void TFChannel::PopupMenu1Popup() {
  QByteArray nick;
  int flags = 0;
  const bool selected = Selected(&nick, &flags);
  // setChecked does not emit triggered, so showing the current mark does not call Ignorar1Click.
  if (selected) Ignorar1->setChecked(flags & userflags::Ignored);
  Ignorar1->setEnabled(selected);
  Buscar1->setEnabled(selected);
  Abrirprivado1->setEnabled(selected);
}

namespace {
// At most one '@' is removed: "@Ana" becomes "Ana", and "@@Ana" becomes "@Ana".
QByteArray WithoutOneAt(const QByteArray& nick) { return nick.startsWith('@') ? nick.mid(1) : nick; }
}  // namespace

void TFChannel::ListBox1DblClick() {
  QByteArray nick;
  int flags = 0;
  if (Selected(&nick, &flags) && callbacks_.openPrivate) callbacks_.openPrivate(WithoutOneAt(nick));
}

void TFChannel::Buscar1Click() {
  QByteArray nick;
  int flags = 0;
  if (Selected(&nick, &flags) && callbacks_.send) callbacks_.send(":NAMES * q " + WithoutOneAt(nick));
}

// The nick is passed on exactly as listed, including a leading '@'. The click has already flipped
// the action's mark, but PopupMenu1Popup sets it from the member's flags before the menu is shown
// again.
void TFChannel::Ignorar1Click() {
  QByteArray nick;
  int flags = 0;
  if (Selected(&nick, &flags) && callbacks_.toggleIgnore) callbacks_.toggleIgnore(nick);
}

// The text is only sent, not added to the transcript here. It must be read before the field is
// cleared.
void TFChannel::Edit1KeyPressEnter() {
  if (callbacks_.send) callbacks_.send(":PRIVMSG " + channelName_ + " " + FromDisplay(Edit1->text()));
  Edit1->clear();
}

bool TFChannel::eventFilter(QObject* watched, QEvent* event) {
  if (watched == Edit1 && IsEnter(event)) {
    Edit1KeyPressEnter();
    return true;
  }
  if ((watched == ListBox1 || watched == ListBox1->viewport()) && event->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    // A right click selects the entry under the pointer first, as list boxes do.
    const QModelIndex under = ListBox1->indexAt(ListBox1->viewport()->mapFromGlobal(menuEvent->globalPos()));
    if (under.isValid()) ListBox1->setCurrentIndex(under);
    // Runs after the selection has moved, so the menu items match the row under the pointer. A
    // click on empty space leaves the earlier selection, and the menu then applies to that.
    PopupMenu1Popup();
    PopupMenu1->popup(menuEvent->globalPos());
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tertul
