#pragma once
// Recording fakes of the ports, and a client wired to them.
#include <QByteArray>
#include <QList>
#include <QMap>
#include <functional>
#include <vector>

#include "Client.h"
#include "ClientState.h"
#include "Config.h"
#include "FakeWindows.h"
#include "Ports.h"

namespace tertul::test {

// The configuration every test uses (the built-in values).
Config TestConfig();

// Makes the state's joined rooms count rooms made up for the test
// ("/Prueba/#1" ...), none of them others.
inline void JoinRooms(ClientState& state, int count) {
  state.JoinedRooms.Clear();
  for (int i = 1; i <= count; ++i) state.JoinedRooms.Add("/Prueba/#" + QByteArray::number(i));
}

class FakeSocket : public SocketPort {
 public:
  explicit FakeSocket(QByteArray key) : key_(std::move(key)) {}
  bool IsOpen() const override { return open; }
  bool IsConnected() const override { return connected; }
  void Send(const QByteArray& frame) override {
    if (connected) frames.append(frame);
  }
  void Open(const QByteArray& host, qint32 port) override {
    opened.append({host, port});
    open = true;
  }
  void Abort() override {
    ++aborted;
    open = connected = false;
  }
  qint64 PendingBytes() const override { return pending; }
  // The plain lines sent so far.
  QList<QByteArray> Lines() const;
  void Clear() { frames.clear(); }

  bool open = true;
  bool connected = true;
  QList<QByteArray> frames;
  QList<std::pair<QByteArray, qint32>> opened;
  int aborted = 0;
  qint64 pending = 0;  // what PendingBytes reports

 private:
  QByteArray key_;
};

class FakeMainWindow : public MainWindowPort {
 public:
  QByteArray NickText() const override { return nick; }
  void ShowConfirmedNick(const QByteArray& n) override {
    nick = n;
    masked = false;
    confirmed.append(n);
  }
  void FocusNick() override { ++nickFocused; }
  bool ConnectEnabled() const override { return connectEnabled; }
  void SetConnectEnabled(bool e) override { connectEnabled = e; }
  QByteArray CategoryText() const override { return categoryText; }
  void ClearCategories() override {
    categories.clear();
    categoryText.clear();
  }
  void AddCategory(const QByteArray& item) override { categories.append(item); }
  void SetCategoryEnabled(bool e) override { categoryEnabled = e; }
  void DropDownCategories() override { ++categoryDroppedDown; }
  QByteArray ChannelText() const override { return channelText; }
  void ClearChannels() override {
    channels.clear();
    channelText.clear();
  }
  void SetChannelText(const QByteArray& t) override { channelText = t; }
  void AddChannel(const QByteArray& item) override { channels.append(item); }
  int ChannelCount() const override { return static_cast<int>(channels.size()); }
  void SetChannelEnabled(bool e) override { channelEnabled = e; }
  void FocusChannels() override { ++channelsFocused; }
  void SetJoinEnabled(bool e) override { joinEnabled = e; }
  void SetSearchEnabled(bool e) override { searchEnabled = e; }
  bool IsChecked(Option o) const override { return checked.value(o, false); }
  void StartFloodTimer() override { floodTimerRunning = true; ++floodTimerStarts; }
  void StopFloodTimer() override { floodTimerRunning = false; }
  bool IsForeground() const override { return foreground; }
  void FlashTaskbar() override { ++flashes; }

  QByteArray nick;
  bool masked = false;
  QList<QByteArray> confirmed;
  int nickFocused = 0;
  bool connectEnabled = false;
  QByteArray categoryText;
  QList<QByteArray> categories;
  bool categoryEnabled = false;
  int categoryDroppedDown = 0;
  QByteArray channelText;
  QList<QByteArray> channels;
  bool channelEnabled = false;
  int channelsFocused = 0;
  bool joinEnabled = false;
  bool searchEnabled = false;
  QMap<Option, bool> checked{{Option::LimitChannels, true}, {Option::FloodGuard, true}};
  bool floodTimerRunning = false;
  int floodTimerStarts = 0;
  bool foreground = true;
  int flashes = 0;
};

// A timer that ticks only when a test says so: the test calls what the
// timer's tick calls.
class FakeTimer : public TimerPort {
 public:
  void Start() override {
    active = true;
    ++starts;
  }
  void Stop() override { active = false; }
  bool IsActive() const override { return active; }
  bool active = false;
  int starts = 0;
};

// Records every box asked for. Nothing shows: a test answers the boxes with
// Close() or Answer(), which run what the logic asked to run afterwards.
class FakeDialogs : public DialogPort {
 public:
  struct Box {
    bool prompt = false;
    QByteArray text;
    int maxLength = 0;
    std::function<void()> after;
    std::function<void(const QByteArray&)> accepted;
  };
  void ShowError(const QByteArray& text, std::function<void()> after) override {
    boxes.push_back(Box{false, text, 0, std::move(after), {}});
  }
  void AskText(const QByteArray& prompt, int maxLength, std::function<void(const QByteArray&)> accepted) override {
    boxes.push_back(Box{true, prompt, maxLength, {}, std::move(accepted)});
  }
  // Closes the oldest box (OK, or Cancel for a prompt).
  void Close();
  // Confirms the oldest box, a prompt, with the entry text.
  void Answer(const QByteArray& text);
  QList<QByteArray> Texts() const;

  std::vector<Box> boxes;
};

// Records the replies the dispatcher hands to the conversation layer.
struct HandlerCalls {
  QList<QByteArray> calls;  // "Name|sender|parameters"
};
ReplyHandlers RecordingHandlers();
// The calls recorded by RecordingHandlers since the last Take.
QList<QByteArray> TakeHandlerCalls();

// A client wired to the fakes, as the logic sees it.
struct TestClient {
  explicit TestClient(ReplyHandlers handlers = {});
  Config config;
  ClientState state;
  FakeSocket socket;
  FakeMainWindow main;
  FakeDialogs dialogs;
  FakeWindowFactory windows;
  FakeTimer retryTimer;
  Client client;

  // Feeds one server line, framed as the server frames it.
  void Receive(const QByteArray& plainLine);
  // The frame a server sends for a plain line.
  QByteArray ServerFrame(const QByteArray& plainLine) const;
};

}  // namespace tertul::test
