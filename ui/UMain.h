#pragma once
// TForm1: the main window, the frame of every channel and private window.
// Its top panel holds the connection controls, the category and channel
// choices and the user search; its menu holds the options, window
// arrangement and help. It owns the chat socket and the flood timer. Its
// handlers translate Qt events into calls of the chat logic.
#include <QMainWindow>
#include <functional>
#include <memory>

#include "Client.h"
#include "ClientState.h"
#include "Config.h"
#include "Ports.h"
#include "QtSocket.h"

class QAction;
class QComboBox;
class QLabel;
class QLineEdit;
class QMdiArea;
class QPushButton;
class QTcpSocket;
class QTimer;

namespace tertul {

class DialogQueue;
class MnemonicLabel;
class NickEdit;
class UrlFetcher;

class TForm1 : public QMainWindow, public MainWindowPort, public WindowFactoryPort {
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

  // fetcher reads the service's pages; without one, HTTP is used.
  explicit TForm1(const Config& config, UrlFetcher* fetcher = nullptr, QWidget* parent = nullptr);
  ~TForm1() override;

  ClientState& State() { return state_; }
  Client& Logic() { return *client_; }
  DialogQueue& Dialogs() { return *dialogs_; }

  // Controls, named as the chat logic and the tests know them.
  QWidget* Panel1;
  QLabel* Label1;
  NickEdit* Edit1;
  QPushButton* Button1;
  QLabel* Label4;
  QComboBox* CategoryCombo;
  QLabel* Label2;
  QComboBox* ChannelCombo;
  QPushButton* Button2;
  MnemonicLabel* Label3;
  QLineEdit* Edit3;
  QPushButton* Button3;
  QMdiArea* MdiArea;
  QTcpSocket* irc;
  QTimer* Timer1;

  QAction* Actualizarlistacanales1;
  QAction* Designoraratodos1;
  QAction* Privadosenelgeneral1;
  QAction* Privados1;
  QAction* Antiflood1;
  QAction* Bsquedasexactas1;
  QAction* LimitarCanales;
  QAction* Tama8;
  QAction* Tama10;
  QAction* Tama12;
  QAction* Salir1;
  QAction* Mosaico1;
  QAction* Cascada1;
  QAction* Mosaicoautomtico1;
  QAction* Visitarwebdelautor1;
  QAction* AcercadeTertul1;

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
  QueryWindowPort* CreateQueryWindow(const QByteArray& nick, const QByteArray& room,
                                     QueryCallbacks callbacks) override;
  void DestroyChannelWindow(ChannelWindowPort* window) override;
  void DestroyQueryWindow(QueryWindowPort* window) override;
  void TileWindows() override;
  void CascadeWindows() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // Adds item to a list combo within the limits above.
  void AddListEntry(QComboBox* combo, qsizetype& bytes, const QByteArray& item);
  void BuildPanel();
  // Puts a new child window in a frame, shows it as the active child with
  // clientSize for its contents, and focuses its input line.
  void PlaceChild(QWidget* window, QWidget* input, const QSize& clientSize, std::function<void()> onClose);
  void RemoveChild(QWidget* window);
  void BuildMenu();
  void FormCreate();

  // Event handlers.
  void Edit1Change();
  void Edit1KeyPressEnter();
  void Button1Click();
  void ircConnect();
  void ircRead();
  void ircDisconnect();
  void ircError();
  void ChannelComboKeyPressEnter();
  void CategoryComboChange();
  void Actualizarlistacanales1Click();
  void Button2Click();
  bool Edit3KeyPress(QKeyEvent* event);
  void Button3Click();
  void Timer1Timer();
  void Antiflood1Click();
  void Designoraratodos1Click();
  void Mosaico1Click();
  void Cascada1Click();
  void Mosaicoautomtico1Click();
  void Privadosenelgeneral1Click();
  void Privados1Click();
  void Bsquedasexactas1Click();
  void LimitarCanalesClick();
  void TamaClick(int points);
  void Salir1Click();
  void Visitarwebdelautor1Click();
  void AcercadeTertul1Click();

  Config config_;
  ClientState state_;
  std::unique_ptr<UrlFetcher> ownFetcher_;
  UrlFetcher* fetcher_;
  DialogQueue* dialogs_;
  std::unique_ptr<QtSocket> socket_;
  std::unique_ptr<Client> client_;
  bool connected_ = false;  // the socket reported the connection since the last reset
  qsizetype categoryBytes_ = 0;  // text in CategoryCombo, for the list limits
  qsizetype channelBytes_ = 0;   // text in ChannelCombo
};

}  // namespace tertul
