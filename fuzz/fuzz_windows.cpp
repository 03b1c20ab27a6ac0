// Fuzz target: the real windows. Server lines, framed as the server frames
// them, go through reassembly and dispatch into one real main window,
// offscreen, with its real channel and private windows, user lists and queue
// of boxes. Between the lines the user works the widgets: types into the
// input lines, closes windows, uses the user lists' menu, the menu options
// and the panel's boxes and buttons, and answers the boxes.
//
// One main window serves every input. Each input starts from the same state:
// no child window, the state record as a fresh login leaves it (the login
// itself is replayed through the dispatcher with the input's nick), no box
// waiting; after each input every child window is closed, the posted events
// run and the deleted windows go, and what is left is checked against that
// state. The queue's boxes never run an event loop: the harness answers them
// in place of the real boxes. Painting costs more than the rest together, so
// the window is drawn with its children for one input in eight, picked by a
// hash of the input's bytes so that an input always paints or never does.
//
// Input layout:
//   byte 0  bit 0: the main window is not the active window;
//           bits 1-6: the six menu options, set by the user before the login;
//           bit 7: a member list of /Amistad/#Madrid is awaited at the start.
//   byte 1  bits 0-3: k, the number of read-size bytes that follow;
//           bit 4: the connection drops right after the login;
//           bit 5: the event loop runs after every read (boxes are answered,
//                  member batches end, closed windows go);
//           bit 6: the font size is 12 from the start;
//           bit 7: at the end the user uses every window.
//   k bytes read sizes (each + 1), used in turn to cut the frames into reads.
//   the rest: lines, one per '\n'. The first is the own nick, the one the
//   login confirms. A line that starts with 0x01 is a user action taken
//   between the frames around it: its second byte picks the action (Perform
//   below; a byte of 10 would end the line, so 30 picks action 10) and the
//   rest is the action's text. Every other line is a frame of the server.
// After the input the client must still answer PING, every registered window
// must be a live child window of the frame, the user lists sorted, every box
// answered, and nothing may be left over once the windows are closed.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QByteArray>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QHash>
#include <QIcon>
#include <QKeyEvent>
#include <QLineEdit>
#include <QList>
#include <QListView>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QPixmap>
#include <QProxyStyle>
#include <QPushButton>
#include <QTimer>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>

#include "ChannelWindow.h"
#include "ChildFrame.h"
#include "Codec.h"
#include "Collation.h"
#include "DialogQueue.h"
#include "Fakes.h"
#include "FuzzSupport.h"
#include "Ignore.h"
#include "MainPanel.h"
#include "MainWindow.h"
#include "NickEdit.h"
#include "Pages.h"
#include "PrivateWindow.h"
#include "Receive.h"
#include "Registries.h"
#include "Text.h"
#include "Transcript.h"
#include "UserList.h"
#include "Widgets.h"

using namespace tertul;

using tertul::fuzz::Check;
using tertul::fuzz::Paints;

namespace {

// Byte i of an action's text, 0 past its end.
uint8_t Byte(const QByteArray& text, qsizetype i) { return i < text.size() ? static_cast<uint8_t>(text[i]) : 0; }

constexpr Option kOptions[] = {Option::LimitChannels, Option::PrivateToFront, Option::PrivateInChannels,
                               Option::ExactSearch,   Option::AutoTile,       Option::FloodGuard};

// The service's pages, as a fetcher that never touches the network serves
// them: they name a chat server, so "&CONECTAR" opens the socket.
class CannedFetcher : public UrlFetcher {
 public:
  FetchResult Fetch(const QByteArray& url, QDeadlineTimer) override {
    if (url.endsWith("/chat/azulframe.htm"))
      return {"<html><script>var url_final=\"http://chat.test/chat/exedra.htm\";</script></html>", true};
    if (url.endsWith("/chat/exedra.htm"))
      return {"<applet code=\"x\"><param name=\"p\" stl%3D%22azul%2Cpeer%22></applet>", true};
    if (url.contains("/chat/_js/peer.js"))
      return {"var cfg={\"port\": \"8889\"};\nvar dcs={\"host\": \"127.0.0.1\"};\n", true};
    return {"not found", false};
  }
};

// The style decodes the images of its standard icons again whenever one is
// asked for, and every new child frame asks for a dozen (its title bar and
// its window menu). They are the same each time, so they are decoded once.
class IconCachingStyle : public QProxyStyle {
 public:
  QIcon standardIcon(StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override {
    if (option) return QProxyStyle::standardIcon(icon, option, widget);
    auto it = icons_.find(icon);
    if (it == icons_.end()) it = icons_.insert(icon, QProxyStyle::standardIcon(icon, nullptr, widget));
    return *it;
  }

 private:
  mutable QHash<int, QIcon> icons_;
};

struct Harness {
  Config config = test::TestConfig();
  test::FakeSocket socket{config.ScrambleKey};
  CannedFetcher fetcher;
  MainWindow* window = nullptr;
  ClientState initialState;
  QSize initialSize;
  QList<QAction*> menuItems;
  qsizetype widgetsAfterReset = 0;
  QPixmap painted;  // what the window drew, for the inputs that paint
  // How the boxes are answered: prompts alternately cancelled and confirmed.
  int boxesAnswered = 0;
  int presenting = 0;

  Client& Logic() { return window->Logic(); }
  ClientState& State() { return window->State(); }
};

Harness* h = nullptr;

// Runs what the event loop would run next, without timers or input: the
// queued calls (the boxes, the end of member batches, the category list's
// drop-down) and the deletions of closed windows.
void RunEventLoop() {
  for (int round = 0; round < 4; ++round) {
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
  // A list that dropped down is closed again, as the user would.
  h->window->categoryCombo->hidePopup();
}

void Key(QWidget* target, int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier, const QString& text = {}) {
  QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
  QCoreApplication::sendEvent(target, &press);
  QKeyEvent release(QEvent::KeyRelease, key, modifiers, text);
  QCoreApplication::sendEvent(target, &release);
}

// The child windows, in the frame's creation order.
QList<ChannelWindow*> ChannelWindows() {
  QList<ChannelWindow*> out;
  for (QMdiSubWindow* f : h->window->mdiArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* w = qobject_cast<ChannelWindow*>(f->widget())) out.append(w);
  return out;
}

QList<PrivateWindow*> PrivateWindows() {
  QList<PrivateWindow*> out;
  for (QMdiSubWindow* f : h->window->mdiArea->subWindowList(QMdiArea::CreationOrder))
    if (auto* w = qobject_cast<PrivateWindow*>(f->widget())) out.append(w);
  return out;
}

template <typename T>
T* Pick(const QList<T*>& list, const QByteArray& text) {
  if (list.isEmpty()) return nullptr;
  return list[Byte(text, 0) % list.size()];
}

// Puts text into an input line as a paste would (through its length guard),
// sometimes repeated past the line's limit, and presses Enter.
void TypeAndEnter(QLineEdit* line, const QByteArray& text) {
  line->clear();
  QString shown = ToDisplay(text.mid(1));
  if ((Byte(text, 0) & 0x80) && !shown.isEmpty()) shown = shown.repeated(InputLine::kMaxChars / shown.size() + 1);
  line->insert(shown);
  Key(line, (Byte(text, 0) & 0x40) ? Qt::Key_Enter : Qt::Key_Return);
}

// The user list's menu on a row: chosen by a right click on it (the menu
// opens and is closed again) or by selecting it, then one of its items or a
// double click.
void UseUserList(const QByteArray& text) {
  ChannelWindow* w = Pick(ChannelWindows(), text);
  if (!w) return;
  const uint8_t how = Byte(text, 2);
  const int count = w->userModel->rowCount();
  if (count > 0) {
    const QModelIndex row = w->userModel->index(Byte(text, 1) % count);
    if (how & 4) {
      w->userList->scrollTo(row);
      const QPoint at = w->userList->visualRect(row).center();
      QContextMenuEvent menu(QContextMenuEvent::Mouse, at, w->userList->viewport()->mapToGlobal(at));
      QCoreApplication::sendEvent(w->userList->viewport(), &menu);
      w->userMenu->hide();
    } else {
      w->userList->setCurrentIndex(row);
      w->UpdateUserMenu();
    }
  } else {
    w->UpdateUserMenu();
  }
  switch (how % 4) {
    case 0: w->ignoreAction->trigger(); break;
    case 1: w->searchAction->trigger(); break;
    case 2: w->openPrivateAction->trigger(); break;
    case 3: emit w->userList->doubleClicked(w->userList->currentIndex()); break;
  }
}

void UseWindows() {
  const QList<ChannelWindow*> channels = ChannelWindows();
  for (qsizetype i = 0; i < channels.size() && i < 16; ++i) {
    // The earlier windows' actions may have closed this one.
    if (!ChannelWindows().contains(channels[i])) continue;
    ChannelWindow* w = channels[i];
    if (w->userModel->rowCount() > 0) w->userList->setCurrentIndex(w->userModel->index(0));
    w->UpdateUserMenu();
    w->ignoreAction->trigger();
    if (!ChannelWindows().contains(w)) continue;
    w->openPrivateAction->trigger();
    if (!ChannelWindows().contains(w)) continue;
    TypeAndEnter(w->inputLine, "\x01hola");
  }
  const QList<PrivateWindow*> queries = PrivateWindows();
  for (qsizetype i = 0; i < queries.size() && i < 16; ++i) {
    if (!PrivateWindows().contains(queries[i])) continue;
    TypeAndEnter(queries[i]->inputLine, "\x01hola");
    if (ChildFrame* f = queries[i]->Frame()) f->close();
  }
}

// One user action, or an event of the socket, between two frames.
void Perform(uint8_t code, const QByteArray& text) {
  MainWindow& m = *h->window;
  Client& c = h->Logic();
  test::FakeSocket& s = h->socket;
  switch (code % 20) {
    case 0: ResetFloodCounts(c); break;  // a tick of the flood timer
    case 1:                              // a channel named in the channel box, and Enter
      m.channelCombo->setEditText(ToDisplay(text));
      Key(m.channelCombo->lineEdit(), Qt::Key_Return);
      break;
    case 2: m.joinButton->click(); break;
    case 3: {  // a category picked from its list
      if (m.categoryCombo->count() == 0 || !m.categoryCombo->isEnabled()) break;
      const int i = Byte(text, 0) % m.categoryCombo->count();
      m.categoryCombo->setCurrentIndex(i);
      emit m.categoryCombo->activated(i);
      break;
    }
    case 4:  // the user search field, and Enter or Shift+Enter
      m.userSearchEdit->setText(ToDisplay(text.mid(1)));
      Key(m.userSearchEdit, Qt::Key_Return, (Byte(text, 0) & 1) ? Qt::ShiftModifier : Qt::NoModifier);
      break;
    case 5:
      m.userSearchEdit->setText(ToDisplay(text));
      m.searchButton->click();
      break;
    case 6:  // the server closed the connection
      s.connected = s.open = false;
      ConnectionClosed(c);
      break;
    case 7:  // the socket connected
      s.connected = s.open = true;
      ConnectionEstablished(c);
      break;
    case 8:
      s.connected = s.open = false;
      ConnectionFailed(c);
      break;
    case 9: {  // the nick typed key by key, and Enter
      m.nickEdit->clear();
      const QString typed = ToDisplay(text.left(32));
      for (const QChar ch : typed) Key(m.nickEdit, Qt::Key_unknown, Qt::NoModifier, QString(ch));
      Key(m.nickEdit, Qt::Key_Return);
      break;
    }
    case 10:
      if (!h->menuItems.isEmpty()) h->menuItems[Byte(text, 0) % h->menuItems.size()]->trigger();
      break;
    case 11:
      if (ChannelWindow* w = Pick(ChannelWindows(), text)) TypeAndEnter(w->inputLine, text.mid(1));
      break;
    case 12:
      if (PrivateWindow* w = Pick(PrivateWindows(), text)) TypeAndEnter(w->inputLine, text.mid(1));
      break;
    case 13: {  // a child window closed by the user
      const QList<QMdiSubWindow*> frames = m.mdiArea->subWindowList(QMdiArea::CreationOrder);
      if (!frames.isEmpty()) frames[Byte(text, 0) % frames.size()]->close();
      break;
    }
    case 14: UseUserList(text); break;
    case 15: RunEventLoop(); break;
    case 16: {  // a child window minimised, restored or activated by the user
      const QList<QMdiSubWindow*> frames = m.mdiArea->subWindowList(QMdiArea::CreationOrder);
      if (frames.isEmpty()) break;
      QMdiSubWindow* f = frames[Byte(text, 0) % frames.size()];
      switch (Byte(text, 1) % 3) {
        case 0: f->showMinimized(); break;
        case 1: f->showNormal(); break;
        case 2: m.mdiArea->setActiveSubWindow(f); break;
      }
      break;
    }
    case 17:  // the main window resized
      m.resize(450 + Byte(text, 0) * 4, 50 + Byte(text, 1) * 4);
      break;
    case 18: UseWindows(); break;
    case 19: m.connectButton->click(); break;
  }
}

// Every window in a registry must be alive, in the frame, of its kind: the
// windows are freed when destroyed, so a stale entry would be a use after
// free. Only pointers are compared; none is followed.
void CheckRegistries() {
  const QList<ChannelWindow*> channels = ChannelWindows();
  const QList<PrivateWindow*> queries = PrivateWindows();
  const ClientState& s = h->State();
  for (qsizetype i = 0; i < s.Channels.Count(); ++i) {
    bool live = false;
    for (ChannelWindow* w : channels) live = live || static_cast<ChannelWindowPort*>(w) == s.Channels.Object(i);
    Check(live, "a registered channel window is a live child window of the frame");
  }
  for (qsizetype i = 0; i < s.Queries.Count(); ++i) {
    bool live = false;
    for (PrivateWindow* w : queries) live = live || static_cast<PrivateWindowPort*>(w) == s.Queries.Object(i);
    Check(live, "a registered private window is a live child window of the frame");
  }
}

// After the event loop has run: every user list sorted without two entries
// equal ignoring case, every entry told to the views, each shown as its nick;
// every frame titled as its window.
void CheckWindows() {
  for (ChannelWindow* w : ChannelWindows()) {
    UserListModel* model = w->userModel;
    const int told = model->rowCount();
    const qsizetype count = model->Count();
    // A later part of a member list that has not ended waits on a timer,
    // which the harness's event loop does not run.
    Check(told == count || w->GatheringLaterMembers(), "the views are told of every entry once a batch has ended");
    std::optional<TextKey> previous;
    for (qsizetype r = 0; r < count; ++r) {
      const QByteArray nick = model->Nick(r);
      TextKey key(nick);
      if (previous) Check(CompareKeys(*previous, key) < 0, "user list entries sorted, none equal ignoring case");
      previous = std::move(key);
      Check(model->data(model->index(int(r))).toString() == ToDisplay(nick), "a user list entry shows its nick");
    }
    const QModelIndex current = w->userList->currentIndex();
    Check(!current.isValid() || current.row() < count, "the current entry is a row of the list");
  }
  for (QMdiSubWindow* f : h->window->mdiArea->subWindowList())
    Check(f->widget() && f->windowTitle() == f->widget()->windowTitle(), "a frame shows its window's caption");
  Check(h->window->Dialogs().Pending() <= DialogQueue::kMaxPending, "the box queue stays within its limit");
}

// Sets an option's check mark as the user would, by choosing the item.
void SetOption(Option option, bool checked) {
  QAction* a = h->window->OptionAction(option);
  if (a->isChecked() != checked) a->trigger();
}

void SetFontSize(int points) {
  QAction* a = h->window->FontSizeAction(points);
  if (!a->isChecked()) a->trigger();
}

// Back to the state every input starts from: every child window closed and
// gone, every box answered, the options and the panel as the window made
// them, the state record as at the start.
void Reset() {
  MainWindow& m = *h->window;
  RunEventLoop();
  for (PrivateWindow* w : PrivateWindows()) {
    if (ChildFrame* f = w->Frame()) f->close();
  }
  for (qsizetype n = h->State().Channels.Count(); n > 0; --n) {
    CloseChannel(h->Logic(), h->State().Channels.Object(0)->ChannelName());
    Check(h->State().Channels.Count() == n - 1, "a channel window is registered under its own name");
  }
  RunEventLoop();
  Check(m.mdiArea->subWindowList().isEmpty(), "every child window goes once closed and unregistered");
  Check(h->State().Queries.Count() == 0, "closing every private window empties their registry");
  Check(m.Dialogs().Pending() == 0 && !m.Dialogs().Showing(), "the queue shows every box");
  const QList<QWidget*> widgets = QApplication::allWidgets();
  for (QWidget* w : widgets) {
    Check(!qobject_cast<ChildFrame*>(w) && !qobject_cast<ChannelWindow*>(w) && !qobject_cast<PrivateWindow*>(w) &&
              !qobject_cast<Transcript*>(w),
          "no child window outlives its destruction");
  }
  // The combo boxes make their lists when they first drop down; beyond
  // that, nothing may pile up from one input to the next.
  if (h->widgetsAfterReset == 0) h->widgetsAfterReset = widgets.size();
  Check(widgets.size() <= h->widgetsAfterReset + 64, "widgets do not pile up across inputs");

  for (const Option o : kOptions) SetOption(o, o == Option::LimitChannels || o == Option::FloodGuard);
  SetFontSize(8);
  m.userSearchEdit->clear();
  m.nickEdit->clear();
  if (m.size() != h->initialSize) m.resize(h->initialSize);
  m.Logic().state = h->initialState;
  h->socket.open = h->socket.connected = false;
  h->socket.Clear();
  h->boxesAnswered = 0;
}

// The login, through the dispatcher: the server confirms nick, lists two
// categories and the channels of one.
void Login(const QByteArray& nick) {
  Client& c = h->Logic();
  h->window->nickEdit->setText(ToDisplay(nick));
  h->socket.open = h->socket.connected = true;
  ConnectionEstablished(c);
  QByteArray frames;
  for (const QByteArray& line :
       {QByteArray("servidor:RPL_PASS"), "servidor:RPL_NICK " + nick, QByteArray("servidor:RPL_STATSCOUNT 10"),
        QByteArray("servidor:RPL_LISTCATEGORY *Amistad"), QByteArray("servidor:RPL_LISTCATEGORY *Ocio"),
        QByteArray("servidor:RPL_LISTEND"), QByteArray("servidor:RPL_LIST /Amistad/#Madrid 25"),
        QByteArray("servidor:RPL_LIST /Amistad/#Sevilla 4"), QByteArray("servidor:RPL_LISTEND")})
    frames += EncodeServerFrame(line, h->config.ScrambleKey);
  ReceiveBytes(c, frames);
  // The user picks a channel from the list the login filled: the category
  // list that dropped down in between is not opened.
  QCoreApplication::removePostedEvents(h->window->categoryCombo, QEvent::MetaCall);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  static int argc = 1;
  static char name[] = "fuzz_windows";
  static char* argv[] = {name, nullptr};
  // The application and the window live until the process ends: Qt's own
  // caches go in exit handlers of their own, in an order that tearing down
  // a shown window or the application after them would trip over.
  new QApplication(argc, argv);
  // The offscreen platform warns of every raise and keyboard grab it cannot
  // do; only critical messages are worth printing.
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtCriticalMsg || type == QtFatalMsg) std::fprintf(stderr, "%s\n", qPrintable(message));
  });
  QApplication::setStyle(new IconCachingStyle);
  h = new Harness;
  h->window = new MainWindow(h->config, &h->fetcher, &h->socket);
  MainWindow& m = *h->window;
  m.Dialogs().SetPresenter([](const DialogQueue::Request& r) -> std::optional<QByteArray> {
    Check(h->presenting == 0, "one box at a time");
    Check(r.text.size() <= DialogQueue::kMaxTextBytes + 1, "a box's text is shortened");
    ++h->presenting;
    std::optional<QByteArray> answer;
    if (r.kind == DialogQueue::Request::Prompt && (h->boxesAnswered % 2)) answer = QByteArray("clave");
    ++h->boxesAnswered;
    --h->presenting;
    return answer;
  });
  // Every item of the menu but those that leave the program: "&Salir" and
  // the author's web page.
  h->menuItems = {m.refreshChannelsAction, m.unignoreAllAction, m.privateInChannelsAction,
                  m.privateToFrontAction,  m.floodGuardAction,  m.exactSearchAction,
                  m.limitChannelsAction,   m.tileAction,        m.cascadeAction,
                  m.autoTileAction,        m.aboutAction};
  for (QAction* a : m.fontSizeActions->actions()) h->menuItems.append(a);
  m.show();
  h->initialState = m.State();
  h->initialSize = m.size();
  Reset();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t flags = data[1];
  size_t pos = 2;
  QList<int> reads;
  const size_t k = flags & 0x0F;
  for (size_t i = 0; i < k && pos < size; ++i) reads.append(data[pos++] + 1);
  const QByteArray rest(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(size - pos));
  const QList<QByteArray> lines = rest.split('\n');

  MainWindow& m = *h->window;
  Client& c = h->Logic();
  for (int i = 0; i < 6; ++i) SetOption(kOptions[i], (mode >> (i + 1)) & 1);
  if (flags & 0x40) SetFontSize(12);
  Login(lines.value(0));
  if (flags & 0x10) {
    h->socket.open = h->socket.connected = false;
    ConnectionClosed(c);
  }
  if (mode & 0x80) h->State().NamesRequests.push_back({false, "/Amistad/#Madrid"});
  QApplication::setActiveWindow((mode & 1) ? nullptr : &m);
  const bool loopEachRead = flags & 0x20;

  // What arrives, in order: frames, each stretch followed by a user action
  // (none after the last).
  struct Step {
    QByteArray bytes;
    int action = -1;
    QByteArray text;
  };
  QList<Step> steps(1);
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line.size() >= 2 && line[0] == '\x01') {
      steps.back().action = static_cast<uint8_t>(line[1]);
      steps.back().text = line.mid(2);
      steps.append(Step{});
    } else {
      steps.back().bytes += EncodeServerFrame(line, h->config.ScrambleKey);
    }
  }

  qsizetype r = 0;
  for (const Step& step : steps) {
    for (qsizetype at = 0; at < step.bytes.size(); ++r) {
      const qsizetype n = reads.isEmpty() ? step.bytes.size() : reads[r % reads.size()];
      ReceiveBytes(c, step.bytes.mid(at, n));
      at += n;
      if (loopEachRead) RunEventLoop();
    }
    if (step.action >= 0) Perform(static_cast<uint8_t>(step.action), step.text);
  }
  RunEventLoop();
  CheckRegistries();
  CheckWindows();
  if (flags & 0x80) {
    UseWindows();
    RunEventLoop();
    CheckRegistries();
    CheckWindows();
  }

  // The connection still works: a 0x00 ends whatever partial frame is left,
  // then a PING must be answered with its PONG.
  if (h->socket.open && h->socket.connected) {
    h->socket.Clear();
    ReceiveBytes(c, QByteArray(1, '\0'));
    h->socket.Clear();
    ReceiveBytes(c, EncodeServerFrame("servidor:PING fz", h->config.ScrambleKey));
    const QList<QByteArray> sent = h->socket.Lines();
    Check(!sent.isEmpty() && sent.back().endsWith(":PONG servidor:fz servidor"), "PING is answered with its PONG");
  }

  if (Paints(data, size)) {
    // Into one image kept for every input, as grab() would into a new one
    // of a megabyte each time.
    if (h->painted.size() != m.size() * m.devicePixelRatio()) {
      h->painted = QPixmap(m.size() * m.devicePixelRatio());
      h->painted.setDevicePixelRatio(m.devicePixelRatio());
    }
    m.render(&h->painted);
  }
  Reset();
  return 0;
}
