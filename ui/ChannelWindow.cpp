#include "ChannelWindow.h"

#include <QAction>
#include <QBoxLayout>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QSplitter>
#include <QTimer>
#include <algorithm>
#include <array>

#include "ChildFrame.h"
#include "FindBar.h"
#include "InputHistory.h"
#include "NickCompletion.h"
#include "Text.h"
#include "Transcript.h"
#include "UserList.h"
#include "Widgets.h"

namespace tertul {

namespace {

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

// The longest a member list is gathered before the list shows what has come.
constexpr qint64 kListShowMs = 300;
// A later batch of a list that is still coming gathers for as long as the
// earlier ones together, but no longer than this.
constexpr qint64 kListShowMaxMs = 2000;

}  // namespace

ChannelWindow::ChannelWindow(const QByteArray& channelName, WindowFactoryPort::ChannelCallbacks callbacks,
                             std::function<int()> fontSize, QWidget* parent)
    : QWidget(parent), channelName_(channelName), callbacks_(std::move(callbacks)), fontSize_(std::move(fontSize)) {
  setObjectName(QStringLiteral("channelWindow"));
  transcript = new Transcript(this);
  transcript->setObjectName(QStringLiteral("transcript"));
  transcript->setFocusPolicy(Qt::ClickFocus);

  userModel = new UserListModel(this);
  userList = new QListView(this);
  userList->setObjectName(QStringLiteral("userList"));
  userList->setModel(userModel);
  userList->setItemDelegate(new UserListDelegate(userList));
  userList->setUniformItemSizes(true);
  userList->setEditTriggers(QAbstractItemView::NoEditTriggers);
  userList->setSelectionMode(QAbstractItemView::SingleSelection);
  userList->setTextElideMode(Qt::ElideNone);
  userList->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  userList->setContextMenuPolicy(Qt::DefaultContextMenu);
  userList->viewport()->installEventFilter(this);
  userList->installEventFilter(this);

  auto* input = new InputLine(this);
  input->onShortened = [this] { Escriu(ShortenedNotice(), colours::Green); };
  input->scrolls = transcript;
  inputLine = input;
  inputLine->setObjectName(QStringLiteral("inputLine"));
  inputLine->installEventFilter(this);
  // Up and Down recall sent lines; Tab completes the nicks of the list.
  history_ = new InputHistory(inputLine);
  new NickCompletion(inputLine, [this] {
    QList<QByteArray> nicks;
    const qsizetype count = userModel->Count();
    nicks.reserve(count);
    for (qsizetype row = 0; row < count; ++row) nicks.append(userModel->Nick(row));
    return nicks;
  });

  userMenu = new QMenu(this);
  userMenu->setObjectName(QStringLiteral("userMenu"));
  ignoreAction = userMenu->addAction(QStringLiteral("Ignorar"));
  ignoreAction->setObjectName(QStringLiteral("ignoreAction"));
  ignoreAction->setCheckable(true);
  searchAction = userMenu->addAction(QStringLiteral("Buscar"));
  searchAction->setObjectName(QStringLiteral("searchAction"));
  openPrivateAction = userMenu->addAction(QStringLiteral("Abrir Privado"));
  openPrivateAction->setObjectName(QStringLiteral("openPrivateAction"));
  connect(ignoreAction, &QAction::triggered, this, &ChannelWindow::ToggleIgnoreSelected);
  connect(searchAction, &QAction::triggered, this, &ChannelWindow::SearchSelected);
  connect(openPrivateAction, &QAction::triggered, this, &ChannelWindow::OpenPrivateWithSelected);
  connect(userList, &QListView::doubleClicked, this, &ChannelWindow::OpenPrivateWithSelected);

  // The user can widen the list to read long nicks; it starts at 109 pixels
  // and keeps its width when the window is resized.
  splitter = new QSplitter(Qt::Horizontal, this);
  splitter->setObjectName(QStringLiteral("splitter"));
  splitter->setChildrenCollapsible(false);
  splitter->addWidget(transcript);
  splitter->addWidget(userList);
  splitter->setStretchFactor(0, 1);
  splitter->setStretchFactor(1, 0);
  userList->setMinimumWidth(40);
  constexpr int kListWidth = 109;
  splitter->setSizes({482 - kListWidth - splitter->handleWidth(), kListWidth});
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(splitter, 1);
  findBar = new FindBar(this, transcript, inputLine);
  layout->addWidget(findBar);
  layout->addWidget(inputLine);

  SetAccessibleText(transcript, QStringLiteral("Conversación"), QStringLiteral("Los mensajes del canal"));
  SetAccessibleText(userList, QStringLiteral("Usuarios del canal"),
                    QStringLiteral("Con el menú contextual: ignorar, buscar o abrir un privado"));
  SetAccessibleText(inputLine, QStringLiteral("Texto para enviar"), QStringLiteral("Intro lo envía al canal"));
  SetAccessibleText(userMenu, QStringLiteral("Acciones sobre el usuario"));

  setTabOrder(inputLine, userList);
  setFocusProxy(inputLine);
  setMinimumSize(250, 140);
  transcript->setMinimumHeight(kMinTranscriptHeight);
  resize(482, 183);
  tertul::SetCaption(this, channelName_);
}

ChildFrame* ChannelWindow::Frame() const { return FrameOf(this); }

void ChannelWindow::BringToFront() { tertul::BringToFront(this); }

void ChannelWindow::Escriu(const QByteArray& text, Rgb colour) {
  transcript->AppendLine(text, colour, fontSize_ ? fontSize_() : 8, false);
}

void ChannelWindow::WriteChat(const QByteArray& nick, const QByteArray& text, Rgb colour) {
  const int size = fontSize_ ? fontSize_() : 8;
  // "nick: text", stored from its pieces, with no list for its runs:
  // channels bring lines by the hundred thousand.
  const std::array<QByteArrayView, 3> pieces{QByteArrayView(nick), QByteArrayView(": "), QByteArrayView(text)};
  const std::array<Transcript::Run, 2> runs{Transcript::Run{nick.size() + 1, colour, size, true},
                                            Transcript::Run{text.size() + 1, colour, size, false}};
  transcript->AppendPieces(pieces, runs);
}

void ChannelWindow::SetTopic(const QByteArray& topic) {
  if (topic.isEmpty()) {
    tertul::SetCaption(this, channelName_);
    return;
  }
  tertul::SetCaption(this, channelName_ + " : " + topic);
  Escriu(" # Topic: " + topic, colours::Green);
}

void ChannelWindow::AddUser(const QByteArray& nick, const QByteArray& type, bool announce, bool ignored) {
  int flags = ignored ? userflags::Ignored : 0;
  const TypeEntry* entry = nullptr;
  for (const TypeEntry& t : kTypes) {
    if (type == t.word) entry = &t;
  }
  flags |= entry ? entry->flag : int(userflags::OtherType);
  // The views are told of new members once per batch. The members of a
  // member list (added without announcing) arrive by the thousand over many
  // reads: they are gathered until the list ends (MembersListed), until a
  // pass of the event loop brought no member, or for at most kListShowMs, so
  // that the list is laid out and painted once rather than after every read.
  // Placing a batch and laying the list out again cost time in the size of
  // the whole list, so while the list is still coming, each later batch
  // gathers for as long as the earlier ones did together (doubling, up to
  // kListShowMaxMs) and a quiet pass does not end it: the work stays in
  // proportion to the members however many batches a long list takes.
  // Other joins are shown at the next pass of the event loop, unless a list
  // is being gathered.
  if (!announce && !listing_) {
    if (!batching_) userModel->BeginBatch();
    batching_ = true;
    listing_ = true;
    listClock_.start();
    CheckMemberList(++listGeneration_);
  } else if (!batching_) {
    batching_ = true;
    userModel->BeginBatch();
    QTimer::singleShot(0, this, [this] {
      if (!listing_) EndMemberBatch();
    });
  }
  addedRecently_ = true;
  // A nick already listed changes nothing and writes nothing.
  if (!userModel->Add(nick, flags)) return;
  if (announce) Escriu(" ---> " + nick + " entra al canal", colours::Red);
  if (!entry)
    Escriu(" * " + nick + " es del tipo: " + type, colours::Green);
  else if (entry->notice)
    Escriu(" * " + nick + entry->notice, colours::Green);
}

void ChannelWindow::RemoveUser(const QByteArray& nick) {
  userModel->Remove(nick);
  Escriu(" <--- " + nick + " sale del canal", colours::Blue);
}

void ChannelWindow::ClearUsers() {
  listGatheredMs_ = 0;
  userModel->Clear();
}

void ChannelWindow::MembersListed() {
  listGatheredMs_ = 0;
  EndMemberBatch();
}

// Queued once per pass of the event loop while a member list is gathered
// (after delayMs when it is quiet but must wait); a check queued for an
// earlier batch does nothing.
void ChannelWindow::CheckMemberList(int generation, int delayMs) {
  QTimer::singleShot(delayMs, this, [this, generation] {
    if (!listing_ || generation != listGeneration_) return;
    const qint64 elapsed = listClock_.elapsed();
    if (listGatheredMs_ == 0) {
      // The list's first batch: shown at a quiet pass or after kListShowMs.
      if (addedRecently_ && elapsed < kListShowMs) {
        addedRecently_ = false;
        CheckMemberList(generation);
        return;
      }
    } else if (const qint64 wait = std::clamp(listGatheredMs_, kListShowMs, kListShowMaxMs); elapsed < wait) {
      // A later batch of a list still coming: it waits its whole time.
      const bool busy = addedRecently_;
      addedRecently_ = false;
      CheckMemberList(generation, busy ? 0 : int(wait - elapsed));
      return;
    }
    listGatheredMs_ += std::max<qint64>(elapsed, 1);
    EndMemberBatch();
  });
}

void ChannelWindow::EndMemberBatch() {
  if (!batching_) return;
  batching_ = false;
  listing_ = false;
  addedRecently_ = false;
  userModel->EndBatch();
}

void ChannelWindow::RenameUser(const QByteArray& oldNick, const QByteArray& newNick) {
  if (!userModel->Rename(oldNick, newNick)) return;
  Escriu(" * " + oldNick + " cambia su nick por " + newNick, colours::Green);
}

void ChannelWindow::MarkIgnored(const QByteArray& nick) {
  const qsizetype row = userModel->IndexOf(nick);
  if (row < 0) return;
  userModel->SetFlags(row, userModel->Flags(row) | userflags::Ignored);
  Escriu(" * Se ignora a " + nick, colours::Purple);
}

void ChannelWindow::UnmarkIgnored(const QByteArray& nick) {
  const qsizetype row = userModel->IndexOf(nick);
  if (row < 0) return;
  userModel->SetFlags(row, userModel->Flags(row) & ~userflags::Ignored);
  Escriu(" * Se deja de ignorar a " + nick, colours::Purple);
}

void ChannelWindow::OnCloseRequested() {
  // Minimised first: the logic may destroy the window at once.
  if (ChildFrame* f = Frame()) f->showMinimized();
  if (callbacks_.close) {
    callbacks_.close(channelName_);
  } else if (callbacks_.send) {
    callbacks_.send(":PART " + channelName_);
  }
}

bool ChannelWindow::Selected(QByteArray* nick, int* flags) const {
  const QModelIndexList rows = userList->selectionModel()->selectedIndexes();
  if (rows.isEmpty()) return false;
  const int row = rows.first().row();
  if (row < 0 || row >= userModel->Count()) return false;
  *nick = userModel->Nick(row);
  *flags = userModel->Flags(row);
  return true;
}

void ChannelWindow::UpdateUserMenu() {
  QByteArray nick;
  int flags = 0;
  const bool selected = Selected(&nick, &flags);
  if (selected) ignoreAction->setChecked(flags & userflags::Ignored);
  ignoreAction->setEnabled(selected);
  searchAction->setEnabled(selected);
  openPrivateAction->setEnabled(selected);
}

namespace {
QByteArray WithoutOneAt(const QByteArray& nick) { return nick.startsWith('@') ? nick.mid(1) : nick; }
}  // namespace

void ChannelWindow::OpenPrivateWithSelected() {
  QByteArray nick;
  int flags = 0;
  if (Selected(&nick, &flags) && callbacks_.openPrivate) callbacks_.openPrivate(WithoutOneAt(nick));
}

void ChannelWindow::SearchSelected() {
  QByteArray nick;
  int flags = 0;
  if (Selected(&nick, &flags) && callbacks_.send) callbacks_.send(":NAMES * q " + WithoutOneAt(nick));
}

void ChannelWindow::ToggleIgnoreSelected() {
  QByteArray nick;
  int flags = 0;
  if (Selected(&nick, &flags) && callbacks_.toggleIgnore) callbacks_.toggleIgnore(nick);
}

void ChannelWindow::PopUpUserMenuFromKeyboard() {
  // A platform may send both the key and its context menu event.
  if (userMenu->isVisible()) return;
  // The menu is for the entry the keyboard is on, which it selects, and
  // opens below it; with no entry, at the list's top.
  QModelIndex current = userList->currentIndex();
  if (current.isValid() && !userList->selectionModel()->isSelected(current))
    userList->selectionModel()->select(current, QItemSelectionModel::ClearAndSelect);
  QPoint at(0, 0);
  if (current.isValid()) {
    userList->scrollTo(current);
    const QRect rect = userList->visualRect(current).intersected(userList->viewport()->rect());
    if (rect.isValid()) at = QPoint(rect.left(), rect.bottom() + 1);
  }
  UpdateUserMenu();
  userMenu->popup(userList->viewport()->mapToGlobal(at));
}

void ChannelWindow::SendInputLine() {
  const QByteArray line = ":PRIVMSG " + channelName_ + " " + FromDisplay(inputLine->text());
  if (!callbacks_.send || !callbacks_.send(line)) {
    Escriu(NotSentNotice(), colours::Green);
    return;
  }
  history_->Record(inputLine->text());
  inputLine->clear();
}

bool ChannelWindow::eventFilter(QObject* watched, QEvent* event) {
  if (watched == inputLine && IsEnter(event)) {
    SendInputLine();
    return true;
  }
  if ((watched == userList || watched == userList->viewport()) && event->type() == QEvent::ContextMenu) {
    auto* menuEvent = static_cast<QContextMenuEvent*>(event);
    if (menuEvent->reason() == QContextMenuEvent::Keyboard) {
      PopUpUserMenuFromKeyboard();
      return true;
    }
    // A right click selects the entry under the pointer first, as list boxes do.
    const QModelIndex under = userList->indexAt(userList->viewport()->mapFromGlobal(menuEvent->globalPos()));
    if (under.isValid()) userList->setCurrentIndex(under);
    UpdateUserMenu();
    userMenu->popup(menuEvent->globalPos());
    return true;
  }
  if (watched == userList && event->type() == QEvent::KeyPress) {
    // The Menu key and Shift+F10 open the menu wherever the platform does
    // not turn them into a context menu event of its own.
    const auto* key = static_cast<QKeyEvent*>(event);
    const Qt::KeyboardModifiers mods = key->modifiers() & ~Qt::KeypadModifier;
    if ((key->key() == Qt::Key_Menu && mods == Qt::NoModifier) ||
        (key->key() == Qt::Key_F10 && mods == Qt::ShiftModifier)) {
      PopUpUserMenuFromKeyboard();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace tertul
