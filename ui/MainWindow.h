#pragma once
// MainWindow: the main window, the frame of every channel and private window.
// Its top panel holds the connection controls, the category and channel
// choices and the user search; its menu holds the options, window
// arrangement and help. It owns the chat socket and the flood timer. Its
// handlers translate Qt events into calls of the chat logic.
#include <QMainWindow>
#include <QMap>
#include <QPointer>
#include <QRect>
#include <functional>
#include <memory>

#include "Client.h"
#include "ClientState.h"
#include "Config.h"
#include "Ports.h"
#include "QtSocket.h"

class QAction;
class QActionGroup;
class QMenu;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QMdiSubWindow;
class QPushButton;
class QTcpSocket;
class QTimer;

namespace tertul {

class DialogQueue;
struct LineTimes;
class MnemonicLabel;
class NickEdit;
class Transcript;
class UrlFetcher;
class UrlOpener;

class MainWindow : public QMainWindow, public MainWindowPort, public WindowFactoryPort {
  Q_OBJECT
 public:
  // The most received bytes handled in one pass of the event loop.
  static constexpr qint64 kReadSlice = 16 * 1024;
  // Each of the category and channel lists holds at most this many entries
  // and bytes of text. The server fills them with replies it may send at
  // any time, so without a limit they could grow until memory runs out;
  // entries beyond it are dropped until the list is filled anew.
  static constexpr int kMaxListEntries = 100000;
  static constexpr qsizetype kMaxListBytes = 32 * 1024 * 1024;

  // fetcher reads the service's pages; without one, HTTP is used. socket
  // carries the chat; without one, chatSocket does. Either, when given,
  // must outlive the window.
  explicit MainWindow(const Config& config, UrlFetcher* fetcher = nullptr, SocketPort* socket = nullptr,
                      QWidget* parent = nullptr);
  ~MainWindow() override;

  ClientState& State() { return state_; }
  Client& Logic() { return *client_; }
  DialogQueue& Dialogs() { return *dialogs_; }
  // What opens web addresses (links, "&Visitar web del autor"): the
  // desktop's browser, or for tests one that records; nullptr puts the
  // desktop's back. The given one must outlive the window.
  void SetUrlOpener(UrlOpener* opener);

  // The connection panel.
  QWidget* panel;
  QLabel* nickLabel;
  NickEdit* nickEdit;
  QPushButton* connectButton;
  QLabel* categoryLabel;
  QComboBox* categoryCombo;
  QLabel* channelLabel;
  QComboBox* channelCombo;
  QPushButton* joinButton;
  MnemonicLabel* userSearchLabel;
  QLineEdit* userSearchEdit;
  QPushButton* searchButton;
  QMdiArea* mdiArea;  // the frame of the child windows
  QTcpSocket* chatSocket;
  QTimer* floodTimer;
  // The times at the start of new transcript lines, shared by every child
  // window's transcript; showTimesAction turns them on.
  std::shared_ptr<LineTimes> lineTimes;
  QTimer* retryTimer;  // the countdown to the next retry after a lost connection
  // Started again whenever a child window has been destroyed; when it runs
  // out, releaseFreedMemory gives what the closed windows held back to the
  // system, once for any number of windows closed together.
  QTimer* trimTimer;
  static constexpr int kTrimDelayMs = 500;
  std::function<void()> releaseFreedMemory;  // ReleaseFreedMemory; tests count the calls

  // The menu: "&Opciones".
  QAction* refreshChannelsAction;
  QAction* unignoreAllAction;
  QAction* privateInChannelsAction;
  QAction* privateToFrontAction;
  QAction* floodGuardAction;
  QAction* exactSearchAction;
  QAction* limitChannelsAction;
  QAction* showTimesAction;       // "Mostrar la &hora": lineTimes on or off
  QAction* autoReconnectAction;
  QActionGroup* fontSizeActions;  // "&Tamaño de la fuente": one checked, its data() the point size
  QAction* quitAction;
  // "&Ventana".
  QAction* tileAction;
  QAction* cascadeAction;
  QAction* autoTileAction;
  // "&Ayuda".
  QAction* authorWebAction;
  QAction* aboutAction;

  // The item of an option and the font size item of a point size.
  QAction* OptionAction(Option option) const { return optionActions_.value(option); }
  QAction* FontSizeAction(int points) const;

  // MainWindowPort.
  QByteArray NickText() const override;
  void ShowConfirmedNick(const QByteArray& nick) override;
  void FocusNick() override;
  bool ConnectEnabled() const override;
  void SetConnectEnabled(bool enabled) override;
  QByteArray CategoryText() const override;
  void ClearCategories() override;
  void AddCategory(const QByteArray& item) override;
  void SetCategoryEnabled(bool enabled) override;
  void DropDownCategories() override;
  QByteArray ChannelText() const override;
  void ClearChannels() override;
  void SetChannelText(const QByteArray& text) override;
  void AddChannel(const QByteArray& item) override;
  int ChannelCount() const override;
  void SetChannelEnabled(bool enabled) override;
  void FocusChannels() override;
  void SetJoinEnabled(bool enabled) override;
  void SetSearchEnabled(bool enabled) override;
  bool IsChecked(Option option) const override;
  void StartFloodTimer() override;
  void StopFloodTimer() override;
  bool IsForeground() const override;
  void FlashTaskbar() override;

  // WindowFactoryPort: channel and private windows as child windows of the frame.
  ChannelWindowPort* CreateChannelWindow(const QByteArray& name, ChannelCallbacks callbacks) override;
  PrivateWindowPort* CreatePrivateWindow(const QByteArray& nick, const QByteArray& room,
                                         PrivateCallbacks callbacks) override;
  void DestroyChannelWindow(ChannelWindowPort* window) override;
  void DestroyPrivateWindow(PrivateWindowPort* window) override;
  void TileWindows() override;
  void CascadeWindows() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Adds item to a list combo within the limits above.
  void AddListEntry(QComboBox* combo, qsizetype& bytes, const QByteArray& item);
  void BuildPanel();
  void BuildMenu();
  // A menu item and what it does when chosen; an option item is checkable
  // and answers IsChecked.
  QAction* AddItem(QMenu* menu, const char* name, const QString& caption, std::function<void()> chosen);
  QAction* AddOption(QMenu* menu, Option option, const char* name, const QString& caption, bool checked,
                     std::function<void()> toggled = {});
  void SetUpWindow();
  // The window's size at start: room for the frame of child windows and for
  // the channel box's own texts, within the screen.
  QSize DefaultSize() const;
  // Puts a new child window in a frame, shows it as the active child with
  // clientSize for its contents, and focuses its input line.
  void PlaceChild(QWidget* window, QWidget* input, const QSize& clientSize, std::function<void()> onClose);
  void RemoveChild(QWidget* window);
  // Qt deletes the gesture states of destroyed widgets (one per scroll
  // area) only when the next event passes its gesture filter, so without
  // input they pile up; an event sent to the frame's viewport lets them go.
  void SweepClosedGestures();
  // The frame's viewport changed size: a tiling still in place is laid out
  // again; otherwise windows that were inside the viewport and would now
  // stick out are brought back inside.
  void OnFrameResized(const QSize& before, const QSize& after);
  // Whether the child windows still lie as the last tiling put them.
  bool StillTiled() const;

  // Widget and socket event handlers: each hands the event to the chat logic.
  void OnNickReturnPressed();
  void OnConnectClicked();
  void OnSocketError();
  void OnChannelReturnPressed();
  bool OnUserSearchKeyPress(QKeyEvent* event);
  void OnSearchClicked();
  void OnPrivateInChannelsToggled();
  void Quit();
  void VisitAuthorWeb();
  void ShowAbout();
  // A child window became the active one: the one left gets its marker line.
  void OnChildActivated(QMdiSubWindow* frame);
  // Links clicked in a child window's transcript open through the opener.
  void OpenLinksOf(Transcript* transcript);

  Config config_;
  ClientState state_;
  std::unique_ptr<UrlFetcher> ownFetcher_;
  UrlFetcher* fetcher_;
  std::unique_ptr<UrlOpener> desktopOpener_;
  UrlOpener* opener_;
  QPointer<QMdiSubWindow> activeChild_;  // the active child window, whose marker moves when it is left
  DialogQueue* dialogs_;
  std::unique_ptr<QtSocket> socket_;
  std::unique_ptr<QtTimer> retryTimerPort_;
  std::unique_ptr<Client> client_;
  qsizetype categoryBytes_ = 0;  // text in categoryCombo, for the list limits
  qsizetype channelBytes_ = 0;   // text in channelCombo
  QMap<Option, QAction*> optionActions_;
  // The windows of the last tiling and where it put them, scrolling aside.
  QList<std::pair<QPointer<QMdiSubWindow>, QRect>> tiled_;
  bool arranging_ = false;        // the windows are being placed by this class
  QWidget* frameView_ = nullptr;  // mdiArea's viewport, whose resizes are watched
};

}  // namespace tertul
