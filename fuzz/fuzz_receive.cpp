// Fuzz target: the receive path. Raw bytes go through reassembly
// (ReceiveBytes), unscrambling, parsing and dispatch into the real
// conversation handlers, with fakes for the main window, the boxes and the
// socket, and windows that keep only what the logic reads back from them.
//
// Input layout:
//   byte 0  bit 0: plain mode (the stream is plain lines, one per '\n', each
//                  framed as the server frames it; the first line is the own
//                  nick); otherwise the stream is raw bytes as from the socket.
//           bits 1-6: the six menu options; bit 7: a member list of
//                  /Amistad/#Madrid is awaited at the start.
//   byte 1  bits 0-3: k, the number of read-size bytes that follow;
//           bit 4: the socket is not connected; bit 5: the main window is in
//           the background; bit 6: boxes are answered after every read;
//           bit 7: at the end the user closes the private windows and uses
//           the channel windows' callbacks.
//   k bytes read sizes (each + 1), used in turn to cut the stream into reads.
//   the rest: the stream.
// In plain mode a line that starts with 0x01 is not sent by the server but
// is a user action taken between the frames around it: its second byte picks
// the action (Perform below) and the rest is the action's text.
//
// Structured mode, for what a few kilobytes cannot say byte by byte: the
// input starts with "\xFE" "REC", then come bytes 0 and 1 as above (bit 0
// of byte 0 unused), the k read sizes, and records. The own nick is "yo".
// Each record is an op byte (taken modulo 8) and its fields; a record cut
// short by the end of the input is dropped.
//
// The harness is built twice. In fuzz_receive_limits (TERTUL_RECEIVE_LIMITS)
// the records reach the limits: a line repeats up to hundreds of times and a
// fill passes the receive buffer's limit. Such an input costs up to a hundred
// times what another does, so in fuzz_receive, where inputs must stay cheap,
// a line repeats at most 4 times and fill records are passed over.
//
// The records:
//   0 line     len, len bytes, r: the line framed as the server frames it,
//              sent r % 4 + 1 times in fuzz_receive; in fuzz_receive_limits
//              r + 1 times below 128 and (r - 127) * 16 times from 128 on.
//              Every 0x02 in it reads as the number of the repetition.
//   1 run      b, n (2 bytes, little endian): n bytes b (0x00 reads as 'x'),
//              in reads of the read sizes, or of n / 64 if that is more.
//   2 action   code, len, len bytes: a user action, as in plain mode.
//   3 raw      len, len bytes: bytes as from the socket.
//   4 hold     n (3 bytes, little endian): the server stops reading; n bytes
//              short of kMaxPendingOutput wait in the socket, and every frame
//              sent waits there too.
//   5 release  the server reads again: nothing waits.
//   6 ping     a 0x00 (ending a partial frame), then a PING.
//   7 fill     d, t: bytes 'x' until kMaxIncompleteFrame + 1 + d % 128 wait
//              in the receive buffer, which must fail the connection: all
//              but the last 2^(t % 13) in one read, those in reads of the
//              read sizes. Once per input, in fuzz_receive_limits only. (A
//              frame just under the limit, processed whole, is a unit test's
//              case: here it would make the input a hundred times slower.)
// One input sends at most kRepeatBudget (512) lines by repetition, and
// kRunBudget bytes in runs (32 KiB in fuzz_receive, 1 MiB in
// fuzz_receive_limits).
//
// Checked after every read: no more than kMaxIncompleteFrame bytes wait in
// the receive buffer, no more windows are open or registered than their
// limits, no more joined rooms or NAMES requests are kept than theirs, and
// the connection is not left stalled; a frame is never handed to a socket
// that would then hold more than kMaxPendingOutput, no window is destroyed
// twice, and none is used after the event that destroyed it. Runs and fills
// fail the connection exactly in the read that puts more than
// kMaxIncompleteFrame bytes without a 0x00 in the buffer. After
// every ping record, and after the input, a PING must be answered with its
// PONG while the connection is up, and may end the connection only when its
// PONG would pass the output limit. No destroyed window may be left in a
// registry.
#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "Codec.h"
#include "Conversations.h"
#include "Fakes.h"
#include "FuzzSupport.h"
#include "Ignore.h"
#include "MainPanel.h"
#include "Receive.h"
#include "Registries.h"
#include "Send.h"

using namespace tertul;

using tertul::fuzz::Check;
using tertul::fuzz::Fail;
using tertul::fuzz::Filler;

namespace {

constexpr Option kOptions[] = {Option::LimitChannels, Option::PrivateToFront, Option::PrivateInChannels,
                               Option::ExactSearch,   Option::AutoTile,       Option::FloodGuard};

constexpr char kStructured[] =
    "\xFE"
    "REC";
constexpr std::size_t kStructuredSize = sizeof kStructured - 1;
#ifdef TERTUL_RECEIVE_LIMITS
constexpr bool kLimits = true;
#else
constexpr bool kLimits = false;
#endif
constexpr qint64 kRepeatBudget = 512;
// Every byte of a long frame is unscrambled when the frame ends.
constexpr qint64 kRunBudget = kLimits ? 1024 * 1024 : 32 * 1024;

// The configuration is the same for every input.
const Config& SharedConfig() {
  static const Config config = test::TestConfig();
  return config;
}

// The socket; while the server does not read, every frame handed over
// stays waiting in it. It counts the frames sent and keeps a copy of the
// last one (in a buffer of its own, so that the client's send buffer is
// never shared with it).
class HoldingSocket : public test::FakeSocket {
 public:
  using FakeSocket::FakeSocket;
  void Send(const QByteArray& frame) override {
    Check(!holding || pending + frame.size() <= kMaxPendingOutput, "a frame was sent past the output limit");
    if (!connected) return;
    if (holding) pending += frame.size();
    ++sent;
    last.resize(frame.size());
    std::memcpy(last.data(), frame.constData(), static_cast<size_t>(frame.size()));
  }
  bool holding = false;
  qsizetype sent = 0;
  QByteArray last;
};

// The harness's events: a read of the socket, a user action, a box
// answered. A window is destroyed once the event that asks for it is done,
// so it may still be called within that event but never after.
int currentEvent = 0;
volatile unsigned readSink = 0;

// The harness's own checks and the loops that cut the input into reads run
// without coverage counters and comparison hooks: they run after every
// read, often for every byte, and their branches say nothing about the code
// under test (the checks only fail, and then the input is kept anyway).
#define HARNESS_ONLY __attribute__((no_sanitize("coverage")))

// Reads every byte of a text handed to a window, as a real window shows it,
// so that a text freed too early is caught; nothing is kept. Without
// coverage counters: its loop runs over every byte shown and says nothing
// about the code under test.
HARNESS_ONLY void Read(const QByteArray& text) {
  unsigned sum = 0;
  for (const char c : text) sum += static_cast<unsigned char>(c);
  readSink = readSink + sum;
}

// What the windows have in common: whether they may still be called.
class WindowLife {
 public:
  HARNESS_ONLY void Destroy() {
    Check(!destroyed, "a window was destroyed twice");
    destroyed = true;
    destroyedIn = currentEvent;
  }
  HARNESS_ONLY void Use() const { Check(!destroyed || destroyedIn == currentEvent, "a destroyed window was used"); }
  bool destroyed = false;

 private:
  int destroyedIn = 0;
};

// Windows that keep only what the logic reads back from them.
class ChannelWindow final : public ChannelWindowPort, public WindowLife {
 public:
  ChannelWindow(const QByteArray& name, WindowFactoryPort::ChannelCallbacks cb)
      : callbacks(std::move(cb)), name_(name) {}
  QByteArray ChannelName() const override {
    Use();
    return name_;
  }
  void BringToFront() override { Use(); }
  void Escriu(const QByteArray& text, Rgb) override {
    Use();
    Read(text);
  }
  void WriteChat(const QByteArray& nick, const QByteArray& text, Rgb) override {
    Use();
    Read(nick);
    Read(text);
  }
  void SetTopic(const QByteArray& topic) override {
    Use();
    Read(topic);
  }
  void AddUser(const QByteArray& nick, const QByteArray& type, bool, bool) override {
    Use();
    Read(nick);
    Read(type);
  }
  void RemoveUser(const QByteArray& nick) override {
    Use();
    Read(nick);
  }
  void ClearUsers() override { Use(); }
  void RenameUser(const QByteArray& oldNick, const QByteArray& newNick) override {
    Use();
    Read(oldNick);
    Read(newNick);
  }
  void MarkIgnored(const QByteArray& nick) override {
    Use();
    Read(nick);
  }
  void UnmarkIgnored(const QByteArray& nick) override {
    Use();
    Read(nick);
  }
  WindowFactoryPort::ChannelCallbacks callbacks;

 private:
  QByteArray name_;
};

class PrivateWindow final : public PrivateWindowPort, public WindowLife {
 public:
  PrivateWindow(const QByteArray& nick, const QByteArray& room, WindowFactoryPort::PrivateCallbacks cb)
      : callbacks(std::move(cb)), nick_(nick), room_(room) {}
  QByteArray Nick() const override {
    Use();
    return nick_;
  }
  QByteArray RoomName() const override {
    Use();
    return room_;
  }
  void BringToFront() override { Use(); }
  void SetRoomName(const QByteArray& room) override {
    Use();
    room_ = room;
  }
  void Escriu(const QByteArray& text, Rgb) override {
    Use();
    Read(text);
  }
  void ShowIncoming(const QByteArray& text) override {
    Use();
    Read(text);
  }
  void RenamePartner(const QByteArray& newNick) override {
    Use();
    nick_ = newNick;
  }
  void ShowWhereabouts(const QByteArray& room) override {
    Use();
    Read(room);
  }
  void NotifyIgnored() override { Use(); }
  void NotifyUnignored() override { Use(); }
  void NotifyClosed() override { Use(); }
  // What the real window does when the user closes it.
  void UserCloses() {
    if (!room_.isEmpty()) callbacks.send(":PART " + room_);
    callbacks.close(nick_);
  }
  WindowFactoryPort::PrivateCallbacks callbacks;

 private:
  QByteArray nick_;
  QByteArray room_;
};

// Keeps every window it made, destroyed ones too, and counts the open ones.
class Windows final : public WindowFactoryPort {
 public:
  ChannelWindowPort* CreateChannelWindow(const QByteArray& name, ChannelCallbacks cb) override {
    ++openChannels;
    channels.push_back(std::make_unique<ChannelWindow>(name, std::move(cb)));
    return channels.back().get();
  }
  PrivateWindowPort* CreatePrivateWindow(const QByteArray& nick, const QByteArray& room, PrivateCallbacks cb) override {
    ++openQueries;
    queries.push_back(std::make_unique<PrivateWindow>(nick, room, std::move(cb)));
    return queries.back().get();
  }
  void DestroyChannelWindow(ChannelWindowPort* w) override {
    static_cast<ChannelWindow*>(w)->Destroy();
    --openChannels;
  }
  void DestroyPrivateWindow(PrivateWindowPort* w) override {
    static_cast<PrivateWindow*>(w)->Destroy();
    --openQueries;
  }
  void TileWindows() override {}
  void CascadeWindows() override {}

  std::vector<std::unique_ptr<ChannelWindow>> channels;
  std::vector<std::unique_ptr<PrivateWindow>> queries;
  qsizetype openChannels = 0;
  qsizetype openQueries = 0;
};

// The main window, keeping only what the logic reads back from it: the
// options in an array (set for every input, read for most frames), the
// texts of its boxes, and how many channels are listed.
class MainWindow final : public MainWindowPort {
 public:
  QByteArray NickText() const override { return nick; }
  void ShowConfirmedNick(const QByteArray& n) override { nick = n; }
  void FocusNick() override {}
  bool ConnectEnabled() const override { return connectEnabled; }
  void SetConnectEnabled(bool e) override { connectEnabled = e; }
  QByteArray CategoryText() const override { return categoryText; }
  void ClearCategories() override { categoryText.clear(); }
  void AddCategory(const QByteArray&) override {}
  void SetCategoryEnabled(bool) override {}
  void DropDownCategories() override {}
  QByteArray ChannelText() const override { return channelText; }
  void ClearChannels() override {
    channelCount = 0;
    channelText.clear();
  }
  void SetChannelText(const QByteArray& t) override { channelText = t; }
  void AddChannel(const QByteArray&) override { ++channelCount; }
  int ChannelCount() const override { return channelCount; }
  void SetChannelEnabled(bool) override {}
  void FocusChannels() override {}
  void SetJoinEnabled(bool) override {}
  void SetSearchEnabled(bool) override {}
  bool IsChecked(Option o) const override { return options[static_cast<int>(o)]; }
  void StartFloodTimer() override {}
  void StopFloodTimer() override {}
  bool IsForeground() const override { return foreground; }
  void FlashTaskbar() override {}

  QByteArray nick;
  QByteArray categoryText;
  QByteArray channelText;
  int channelCount = 0;
  bool connectEnabled = false;
  bool foreground = true;
  bool options[static_cast<int>(Option::AutoReconnect) + 1] = {};
};

// The boxes, answered oldest first; a box answered is taken out by moving
// the front on, not by moving every later box.
class Dialogs final : public DialogPort {
 public:
  void ShowError(const QByteArray&, std::function<void()> after) override { boxes_.push_back(Box{std::move(after), {}}); }
  void AskText(const QByteArray&, int, std::function<void(const QByteArray&)> accepted) override {
    boxes_.push_back(Box{{}, std::move(accepted)});
  }
  bool Empty() const { return front_ == boxes_.size(); }
  // OK (Cancel for a prompt) on the oldest box.
  void Close() {
    Box b = Take();
    if (b.after) b.after();
  }
  // Confirms the oldest box, a prompt, with text.
  void Answer(const QByteArray& text) {
    Box b = Take();
    if (b.after) b.after();
    if (b.accepted) b.accepted(text);
  }

 private:
  struct Box {
    std::function<void()> after;
    std::function<void(const QByteArray&)> accepted;
  };
  // The oldest box, taken out; what it runs may show new boxes.
  Box Take() {
    Box b = std::move(boxes_[front_++]);
    if (Empty()) {
      boxes_.clear();
      front_ = 0;
    }
    return b;
  }
  std::vector<Box> boxes_;
  std::size_t front_ = 0;
};

// A client wired to the fakes, made fresh for every input.
struct Harness {
  Harness()
      : socket(SharedConfig().ScrambleKey), client{state,   SharedConfig(),         socket,  main,
                                                   dialogs, ConversationHandlers(), &windows} {}
  ClientState state;
  HoldingSocket socket;
  MainWindow main;
  Dialogs dialogs;
  Windows windows;
  Client client;
  int reads[15];  // read sizes, used in turn
  qsizetype readCount = 0;
  qsizetype readIndex = 0;
  bool answerEachRead = false;
};

// Appends the frame the server sends for a plain line, scrambled in place.
HARNESS_ONLY void AppendServerFrame(QByteArray& out, const char* plain, qsizetype n) {
  const qsizetype at = out.size();
  out.resize(at + n + 1);
  ScrambleBytes(plain, out.data() + at, n, SharedConfig().ScrambleKey);
  out[at + n] = '\0';
}

// The promises that hold whenever the harness has the control back.
HARNESS_ONLY void CheckLimits(const Harness& h) {
  const ClientState& s = h.state;
  Check(s.ReceiveBuffer.PendingBytes() <= kMaxIncompleteFrame, "more than kMaxIncompleteFrame bytes kept waiting");
  Check(!s.OutputStalled, "the connection was left stalled");
  Check(s.Channels.Count() <= kMaxChannelWindows, "more channel windows registered than kMaxChannelWindows");
  Check(h.windows.openChannels <= kMaxChannelWindows, "more channel windows open than kMaxChannelWindows");
  Check(s.Queries.Count() <= kMaxQueryWindows, "more private windows registered than kMaxQueryWindows");
  Check(h.windows.openQueries <= kMaxQueryWindows, "more private windows open than kMaxQueryWindows");
  Check(s.JoinedRooms.Count() <= kMaxJoinedRooms, "more joined rooms counted than kMaxJoinedRooms");
  Check(s.NamesRequests.size() <= kMaxNamesRequests, "more NAMES requests kept than kMaxNamesRequests");
}

// A window still in a registry must be alive: the real windows are freed
// when destroyed, so a stale entry would be a use after free.
HARNESS_ONLY void CheckRegistries(Harness& h) {
  for (qsizetype i = 0; i < h.state.Channels.Count(); ++i) {
    Check(!static_cast<ChannelWindow*>(h.state.Channels.Object(i))->destroyed,
          "destroyed channel window still registered");
  }
  for (qsizetype i = 0; i < h.state.Queries.Count(); ++i) {
    Check(!static_cast<PrivateWindow*>(h.state.Queries.Object(i))->destroyed,
          "destroyed private window still registered");
  }
}

// Answers every box, alternately with OK/Cancel and with a text; answering
// may ask for more, so the rounds are bounded.
HARNESS_ONLY void AnswerBoxes(Harness& h) {
  for (int round = 0; round < 256 && !h.dialogs.Empty(); ++round) {
    ++currentEvent;
    if (round % 2) {
      static const QByteArray kKey = QByteArrayLiteral("clave");
      h.dialogs.Answer(kKey);
    } else {
      h.dialogs.Close();
    }
  }
  CheckLimits(h);
}

// One read of the socket.
HARNESS_ONLY void ReceiveOne(Harness& h, const char* bytes, qsizetype n) {
  ++currentEvent;
  ReceiveBytes(h.client, QByteArray::fromRawData(bytes, n));
  CheckLimits(h);
}

// Bytes from the socket, cut into reads by the read sizes.
HARNESS_ONLY void Feed(Harness& h, const QByteArray& bytes) {
  for (qsizetype at = 0; at < bytes.size(); ++h.readIndex) {
    const qsizetype left = bytes.size() - at;
    const qsizetype n = h.readCount == 0 ? left : std::min<qsizetype>(left, h.reads[h.readIndex % h.readCount]);
    ReceiveOne(h, bytes.constData() + at, n);
    at += n;
    if (h.answerEachRead) AnswerBoxes(h);
  }
}

// What the user types in a window: ":PRIVMSG target:hola".
HARNESS_ONLY QByteArray Greeting(const QByteArray& target) {
  QByteArray line;
  line.reserve(target.size() + 14);
  return line.append(":PRIVMSG ").append(target).append(":hola");
}

// The user works with the windows, each action an event of its own.
HARNESS_ONLY void UseWindows(Harness& h) {
  // Snapshot the counts: the callbacks may create windows.
  static const QByteArray kAna = QByteArrayLiteral("Ana");
  const std::size_t channels = h.windows.channels.size();
  for (std::size_t i = 0; i < channels && i < 16; ++i) {
    ChannelWindow* w = h.windows.channels[i].get();
    ++currentEvent;
    if (!w->destroyed) w->callbacks.toggleIgnore(kAna);
    ++currentEvent;
    if (!w->destroyed) w->callbacks.openPrivate(kAna);
    ++currentEvent;
    if (!w->destroyed) w->callbacks.send(Greeting(w->ChannelName()));
  }
  const std::size_t queries = h.windows.queries.size();
  for (std::size_t i = 0; i < queries && i < 16; ++i) {
    PrivateWindow* q = h.windows.queries[i].get();
    ++currentEvent;
    if (!q->destroyed) q->callbacks.send(Greeting(q->Nick()));
    ++currentEvent;
    if (!q->destroyed) q->UserCloses();
  }
  CheckLimits(h);
}

// One user action, or an event of the socket, between two frames.
void Perform(Harness& h, uint8_t code, const QByteArray& text) {
  Client& c = h.client;
  MainWindow& m = h.main;
  ++currentEvent;
  switch (code % 21) {
    case 0: ResetFloodCounts(c); break;
    case 1: {
      const qsizetype bar = text.indexOf('|');
      m.categoryText = text.left(bar);
      m.channelText = bar >= 0 ? text.mid(bar + 1) : QByteArray();
      JoinChosenChannel(c);
      break;
    }
    case 2: SearchUser(c, text); break;
    case 3: UnignoreEveryone(c); break;
    case 4: ToggleIgnore(c, text); break;
    case 5: ShowQuery(c, text); break;
    case 6:  // the server closed the connection
      h.socket.connected = h.socket.open = false;
      h.socket.pending = 0;
      ConnectionClosed(c);
      break;
    case 7:  // a new connection
      h.socket.connected = h.socket.open = true;
      h.socket.pending = 0;
      ConnectionEstablished(c);
      break;
    case 8:
      h.socket.connected = h.socket.open = false;
      h.socket.pending = 0;
      ConnectionFailed(c);
      break;
    case 9:
      m.nick = text;
      RefreshConnectButton(c);
      SendNickChange(c);
      break;
    case 10:
      m.options[int(Option::FloodGuard)] = !m.IsChecked(Option::FloodGuard);
      ApplyFloodGuard(c);
      break;
    case 11:
      m.options[int(Option::LimitChannels)] = !m.IsChecked(Option::LimitChannels);
      ApplyChannelLimit(c);
      break;
    case 12:
      m.options[int(Option::AutoTile)] = !m.IsChecked(Option::AutoTile);
      ApplyAutoTile(c);
      break;
    case 13: TileChildWindows(c); break;
    case 14: CascadeChildWindows(c); break;
    case 15: RefreshChannelList(c); break;
    case 16:
      m.categoryText = text;
      ListCategoryChannels(c);
      break;
    case 17: SetFontSize(c, text.toInt()); break;
    case 18: SendQuit(c); break;
    case 19: AnswerBoxes(h); break;
    case 20: UseWindows(h); break;
  }
  CheckLimits(h);
  CheckRegistries(h);
}

// While the connection is up, a PING is answered with its PONG; the
// connection may end on it only when the PONG would pass the output limit.
HARNESS_ONLY void CheckPing(Harness& h, int tag) {
  static const char kZero = '\0';
  ReceiveOne(h, &kZero, 1);  // ends whatever partial frame is left
  if (!h.socket.open || !h.socket.connected) return;
  char line[48];
  const int lineSize = std::snprintf(line, sizeof line, "servidor:PING n%d", tag);
  char frame[sizeof line + 1];
  ScrambleBytes(line, frame, lineSize, SharedConfig().ScrambleKey);
  frame[lineSize] = '\0';
  const qsizetype sent = h.socket.sent;
  const qint64 pending = h.socket.pending;
  // Compared as frames: the scrambler works modulo 255, so a 0x00 in the
  // nick would come back from the frame as 0xFF.
  char pong[64];
  const int pongSize = std::snprintf(pong, sizeof pong, ":PONG servidor:n%d servidor", tag);
  ReceiveOne(h, frame, lineSize + 1);
  if (h.socket.open && h.socket.connected) {
    Check(h.socket.sent == sent + 1 &&
              h.socket.last ==
                  EncodeClientFrame(h.state.OwnNick, QByteArrayView(pong, pongSize), SharedConfig().ScrambleKey),
          "PING was not answered with its PONG");
  } else {
    Check(h.socket.holding && pending + h.state.OwnNick.size() + pongSize + 2 > kMaxPendingOutput,
          "the connection ended on a PING whose PONG fits in the output limit");
  }
}

// One read of bytes without a 0x00: the connection fails exactly in the read
// that leaves more than kMaxIncompleteFrame bytes waiting.
HARNESS_ONLY void ReceiveWithoutZero(Harness& h, const char* bytes, qsizetype n) {
  const qsizetype waiting = h.state.ReceiveBuffer.PendingBytes() + n;
  const int aborted = h.socket.aborted;
  ReceiveOne(h, bytes, n);
  if (waiting > kMaxIncompleteFrame) {
    Check(h.socket.aborted == aborted + 1 && h.state.ReceiveBuffer.PendingBytes() == 0,
          "a frame longer than kMaxIncompleteFrame did not fail the connection");
  } else {
    Check(h.socket.aborted == aborted && h.state.ReceiveBuffer.PendingBytes() == waiting,
          "bytes without a 0x00 within kMaxIncompleteFrame were not kept, or failed the connection");
  }
}

// len bytes b without a 0x00, in reads of the read sizes but no smaller than
// minRead.
HARNESS_ONLY void Run(Harness& h, char b, qsizetype len, qsizetype minRead) {
  const char* bytes = Filler(b, len);
  for (qsizetype at = 0; at < len; ++h.readIndex) {
    const qsizetype size = h.readCount == 0 ? len : std::max<qsizetype>(h.reads[h.readIndex % h.readCount], minRead);
    const qsizetype n = std::min(size, len - at);
    ReceiveWithoutZero(h, bytes, n);
    at += n;
  }
}

// Bytes 'x' until kMaxIncompleteFrame + excess wait: all but the last few in
// one read. (What they are does not matter: they are never processed.)
HARNESS_ONLY void Fill(Harness& h, int excess, qsizetype tail) {
  // Bytes of their own, written once: the runs' filler changes its byte
  // from run to run, and rewriting 16 MiB would cost more than the fill.
  static const QByteArray fill(kMaxIncompleteFrame + 128, 'x');
  const qsizetype len = kMaxIncompleteFrame + excess - h.state.ReceiveBuffer.PendingBytes();
  const qsizetype bulk = std::max<qsizetype>(0, len - tail);
  if (bulk > 0) ReceiveWithoutZero(h, fill.constData(), bulk);
  Run(h, 'x', len - bulk, 1);
}

// Reads the structured records of data[0, size).
class Records {
 public:
  Records(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Has(size_t n) const { return static_cast<size_t>(end_ - p_) >= n; }
  uint8_t Byte() { return *p_++; }
  HARNESS_ONLY quint32 Number(int bytes) {
    quint32 v = 0;
    for (int i = 0; i < bytes; ++i) v |= quint32(*p_++) << (8 * i);
    return v;
  }
  const char* Take(size_t n) {
    const char* at = reinterpret_cast<const char*>(p_);
    p_ += n;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// The frames of a line sent reps times, each 0x02 read as the repetition's
// number.
QByteArray RepeatedFrames(const char* line, qsizetype len, int reps) {
  QByteArray frames;
  if (!std::memchr(line, '\x02', static_cast<size_t>(len))) {
    AppendServerFrame(frames, line, len);
    return frames.repeated(reps);
  }
  QByteArray plain;
  for (int i = 0; i < reps; ++i) {
    plain.resize(0);  // keeps the capacity
    char digits[12];
    const int nd = std::snprintf(digits, sizeof digits, "%d", i);
    for (qsizetype j = 0; j < len; ++j) {
      if (line[j] == '\x02') {
        plain.append(digits, nd);
      } else {
        plain.append(line[j]);
      }
    }
    AppendServerFrame(frames, plain.constData(), plain.size());
  }
  return frames;
}

void RunStructured(Harness& h, Records& in) {
  qint64 repeatBudget = kRepeatBudget;
  qint64 runBudget = kRunBudget;
  bool filled = false;
  int pings = 0;
  while (in.Has(1)) {
    switch (in.Byte() % 8) {
      case 0: {  // line
        if (!in.Has(1)) return;
        const size_t len = in.Byte();
        if (!in.Has(len + 1)) return;
        const char* line = in.Take(len);
        const int r = in.Byte();
        const int asked = !kLimits ? r % 4 + 1 : r < 128 ? r + 1 : (r - 127) * 16;
        const int reps = static_cast<int>(std::min<qint64>(asked, repeatBudget));
        repeatBudget -= reps;
        Feed(h, RepeatedFrames(line, static_cast<qsizetype>(len), reps));
        break;
      }
      case 1: {  // run
        if (!in.Has(3)) return;
        const uint8_t b = in.Byte();
        const qsizetype n = std::min<qint64>(in.Number(2), runBudget);
        runBudget -= n;
        Run(h, b ? char(b) : 'x', n, n / 64);
        break;
      }
      case 2: {  // action
        if (!in.Has(2)) return;
        const uint8_t code = in.Byte();
        const size_t len = in.Byte();
        if (!in.Has(len)) return;
        const char* text = in.Take(len);
        Perform(h, code, QByteArray(text, static_cast<qsizetype>(len)));
        break;
      }
      case 3: {  // raw
        if (!in.Has(1)) return;
        const size_t len = in.Byte();
        if (!in.Has(len)) return;
        Feed(h, QByteArray::fromRawData(in.Take(len), static_cast<qsizetype>(len)));
        break;
      }
      case 4:  // hold
        if (!in.Has(3)) return;
        h.socket.holding = true;
        h.socket.pending = kMaxPendingOutput - in.Number(3);
        break;
      case 5:  // release
        h.socket.holding = false;
        h.socket.pending = 0;
        break;
      case 6:  // ping
        CheckPing(h, pings++);
        break;
      case 7: {  // fill
        if (!in.Has(2)) return;
        const int excess = 1 + in.Byte() % 128;
        const qsizetype tail = qsizetype(1) << (in.Byte() % 13);
        if (!kLimits || filled) break;
        filled = true;
        Fill(h, excess, tail);
        break;
      }
    }
  }
}

// The stream of the plain and raw modes, as byte streams each followed by a
// user action (none after the last), delivered in turn.
void RunStream(Harness& h, bool plain, const char* rest, qsizetype size) {
  if (!plain) {
    h.state.OwnNick = "yo";
    h.main.nick = "yo";
    Feed(h, QByteArray::fromRawData(rest, size));
    return;
  }
  const char* end = rest + size;
  auto nextLine = [&](const char* at) {
    const void* nl = std::memchr(at, '\n', static_cast<size_t>(end - at));
    return nl ? static_cast<const char*>(nl) : end;
  };
  const char* eol = nextLine(rest);
  h.state.OwnNick = QByteArray(rest, eol - rest);
  h.main.nick = h.state.OwnNick;
  // One buffer for every input: the frames of a stream are never longer
  // than the stream and a frame byte per line.
  static QByteArray bytes;
  bytes.reserve(size + size / 2 + 16);
  bytes.resize(0);
  for (const char* at = eol; at < end;) {
    at += 1;  // past the '\n'
    eol = nextLine(at);
    const qsizetype n = eol - at;
    if (n >= 2 && at[0] == '\x01') {
      Feed(h, bytes);
      bytes.resize(0);  // keeps the capacity
      Perform(h, static_cast<uint8_t>(at[1]), QByteArray(at + 2, n - 2));
    } else {
      AppendServerFrame(bytes, at, n);
    }
    at = eol;
  }
  Feed(h, bytes);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const bool structured = size >= kStructuredSize && std::memcmp(data, kStructured, kStructuredSize) == 0;
  if (structured) {
    data += kStructuredSize;
    size -= kStructuredSize;
  }
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t flags = data[1];
  size_t pos = 2;

  Harness h;
  const size_t k = flags & 0x0F;
  for (size_t i = 0; i < k && pos < size; ++i) h.reads[h.readCount++] = data[pos++] + 1;
  for (int i = 0; i < 6; ++i) h.main.options[int(kOptions[i])] = (mode >> (i + 1)) & 1;
  if (mode & 0x80) h.state.NamesRequests.push_back({false, "/Amistad/#Madrid"});
  h.state.AntifloodOn = h.main.IsChecked(Option::FloodGuard);
  h.socket.connected = !(flags & 0x10);
  h.main.foreground = !(flags & 0x20);
  h.answerEachRead = flags & 0x40;

  if (structured) {
    h.state.OwnNick = "yo";
    h.main.nick = "yo";
    Records records(data + pos, size - pos);
    RunStructured(h, records);
  } else {
    RunStream(h, mode & 1, reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(size - pos));
  }
  AnswerBoxes(h);
  CheckRegistries(h);
  if (flags & 0x80) {
    UseWindows(h);
    AnswerBoxes(h);
    CheckRegistries(h);
  }
  // The connection still works.
  CheckPing(h, -1);
  return 0;
}
