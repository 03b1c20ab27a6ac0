#pragma once
// What the chat logic needs from the windows and the network, as small
// abstract interfaces. The main window, the child windows and the socket
// implement them with real widgets; tests implement them with recording fakes.
// All texts are Windows-1252 bytes.
#include <QByteArray>
#include <functional>

namespace tertul {

// A colour of transcript lines and list entries, as 0xRRGGBB.
using Rgb = quint32;
namespace colours {
constexpr Rgb Red = 0xFF0000;
constexpr Rgb Green = 0x008000;
constexpr Rgb Blue = 0x0000FF;
constexpr Rgb Purple = 0x800080;
constexpr Rgb Black = 0x000000;
}  // namespace colours

// The client's TCP connection to the chat server.
class SocketPort {
 public:
  virtual ~SocketPort() = default;
  // True from the moment the socket is opened until it is closed again,
  // while it is still connecting as well as when it is connected.
  virtual bool IsOpen() const = 0;
  // True while the connection is established.
  virtual bool IsConnected() const = 0;
  // Hands one finished frame to the socket; it buffers what it cannot send at
  // once. Does nothing while no connection is established.
  virtual void Send(const QByteArray& frame) = 0;
  // Starts a non-blocking connect; the outcome arrives as the connected or
  // the error event.
  virtual void Open(const QByteArray& host, qint32 port) = 0;
  // Closes the connection at once, dropping what is not sent yet; the
  // disconnect event follows when a connection was established.
  virtual void Abort() {}
  // Bytes handed over and not yet sent.
  virtual qint64 PendingBytes() const { return 0; }
};

// The user options: check marks of the main window's menu.
enum class Option {
  LimitChannels,      // "&Limitar canales simultáneos"
  PrivateToFront,     // "&Privados en primer plano al recibir"
  PrivateInChannels,  // "Privados en el &general"
  ExactSearch,        // "&Búsquedas exactas"
  AutoTile,           // "Mosaico &automático"
  FloodGuard,         // "Anti&flood"
  AutoReconnect,      // "&Reconectar automáticamente"
};

// The main window's connection panel, options and flood timer.
class MainWindowPort {
 public:
  virtual ~MainWindowPort() = default;

  // The nick field.
  virtual QByteArray NickText() const = 0;
  // Shows a nick the server confirmed, with masking off.
  virtual void ShowConfirmedNick(const QByteArray& nick) = 0;
  virtual void FocusNick() = 0;

  // "&CONECTAR".
  virtual bool ConnectEnabled() const = 0;
  virtual void SetConnectEnabled(bool enabled) = 0;

  // The category box.
  virtual QByteArray CategoryText() const = 0;
  virtual void ClearCategories() = 0;  // items and text
  virtual void AddCategory(const QByteArray& item) = 0;
  virtual void SetCategoryEnabled(bool enabled) = 0;
  // Opens the drop-down list and gives the box the arrow cursor.
  virtual void DropDownCategories() = 0;

  // The channel box; its text also shows progress.
  virtual QByteArray ChannelText() const = 0;
  virtual void ClearChannels() = 0;  // items and text
  virtual void SetChannelText(const QByteArray& text) = 0;
  virtual void AddChannel(const QByteArray& item) = 0;
  virtual int ChannelCount() const = 0;
  virtual void SetChannelEnabled(bool enabled) = 0;
  virtual void FocusChannels() = 0;

  // "&Entrar".
  virtual void SetJoinEnabled(bool enabled) = 0;

  // The user search field and "&Buscar".
  virtual void SetSearchEnabled(bool enabled) = 0;

  virtual bool IsChecked(Option option) const = 0;

  // The flood timer: one tick per flood window.
  virtual void StartFloodTimer() = 0;
  virtual void StopFloodTimer() = 0;

  // Whether the main window is the foreground window, and a flash of its
  // taskbar entry to draw the user's attention.
  virtual bool IsForeground() const = 0;
  virtual void FlashTaskbar() = 0;
};

// A repeating timer of one tick a second: the countdown to the next retry
// after a lost connection. Starting a running timer starts its second anew.
class TimerPort {
 public:
  virtual ~TimerPort() = default;
  virtual void Start() = 0;
  virtual void Stop() = 0;
  virtual bool IsActive() const = 0;
};

// Modal boxes. They are queued and shown one at a time from the event loop,
// never from inside the handler that asks for them; what the handler does
// after the box is passed along and runs when the box closes. Every box is
// titled "Tertul" and shows its text as plain text.
class DialogPort {
 public:
  virtual ~DialogPort() = default;
  // An error box with one OK button.
  virtual void ShowError(const QByteArray& text, std::function<void()> after = {}) = 0;
  // A text prompt; accepted runs with the entry when the user confirms it.
  virtual void AskText(const QByteArray& prompt, int maxLength, std::function<void(const QByteArray&)> accepted) = 0;
};

// A channel window, as the logic sees it.
class ChannelWindowPort {
 public:
  virtual ~ChannelWindowPort() = default;
  virtual QByteArray ChannelName() const = 0;
  // Shows the window (restoring it when minimised) as the active child.
  virtual void BringToFront() = 0;
  virtual void Escriu(const QByteArray& text, Rgb colour) = 0;
  virtual void WriteChat(const QByteArray& nick, const QByteArray& text, Rgb colour) = 0;
  virtual void SetTopic(const QByteArray& topic) = 0;
  virtual void AddUser(const QByteArray& nick, const QByteArray& type, bool announce, bool ignored) = 0;
  virtual void RemoveUser(const QByteArray& nick) = 0;
  // Empties the member list, silently: the list is no longer true.
  virtual void ClearUsers() = 0;
  virtual void RenameUser(const QByteArray& oldNick, const QByteArray& newNick) = 0;
  virtual void MarkIgnored(const QByteArray& nick) = 0;
  virtual void UnmarkIgnored(const QByteArray& nick) = 0;
  // The server has finished sending the room's member list (RPL_NAMESEND):
  // a window that gathers the members shows them now.
  virtual void MembersListed() {}
};

// A private window, as the logic sees it.
class PrivateWindowPort {
 public:
  virtual ~PrivateWindowPort() = default;
  virtual QByteArray Nick() const = 0;
  virtual QByteArray RoomName() const = 0;
  // Shows the window (restoring it when minimised) as the active child.
  virtual void BringToFront() = 0;
  virtual void SetRoomName(const QByteArray& room) = 0;
  virtual void Escriu(const QByteArray& text, Rgb colour) = 0;
  virtual void ShowIncoming(const QByteArray& text) = 0;
  virtual void RenamePartner(const QByteArray& newNick) = 0;
  virtual void ShowWhereabouts(const QByteArray& room) = 0;
  virtual void NotifyIgnored() = 0;
  virtual void NotifyUnignored() = 0;
  virtual void NotifyClosed() = 0;
};

// A text procedure: what child windows call back with.
using TextProc = std::function<void(const QByteArray&)>;
// Sends one protocol line; false when it could not go out (no connection).
using SendProc = std::function<bool(const QByteArray&)>;

// Makes and destroys the child windows of the main frame and arranges them.
class WindowFactoryPort {
 public:
  virtual ~WindowFactoryPort() = default;
  struct ChannelCallbacks {
    SendProc send;          // sends one protocol line
    TextProc openPrivate;   // opens a private window for a nick
    TextProc toggleIgnore;  // ignores or unignores a nick
    // The user is closing the window; called with its room name. Without
    // one, the window sends ":PART" itself.
    TextProc close;
  };
  struct PrivateCallbacks {
    SendProc send;   // sends one protocol line
    TextProc close;  // the user is closing the window; called with its partner's nick
  };
  // A new window, shown at once as the active child with its input focused.
  virtual ChannelWindowPort* CreateChannelWindow(const QByteArray& name, ChannelCallbacks callbacks) = 0;
  virtual PrivateWindowPort* CreatePrivateWindow(const QByteArray& nick, const QByteArray& room,
                                                 PrivateCallbacks callbacks) = 0;
  // Destroys a window once the event being handled is done with it, so that
  // a window is never destroyed from inside its own handlers.
  virtual void DestroyChannelWindow(ChannelWindowPort* window) = 0;
  virtual void DestroyPrivateWindow(PrivateWindowPort* window) = 0;
  // Lays the open (not minimised) child windows one above another, each the
  // full width of the frame.
  virtual void TileWindows() = 0;
  virtual void CascadeWindows() = 0;
};

}  // namespace tertul
