#pragma once
// ChannelWindow: the child window of one channel. A read-only transcript on the
// left, the list of users on the right, an input line at the bottom. It
// knows nothing of the main window: it calls the procedures it was given to
// send lines, open private windows and toggle ignoring, and reads only the
// font size.
#include <QByteArray>
#include <QElapsedTimer>
#include <QWidget>
#include <functional>

#include "Ports.h"

class QAction;
class QLineEdit;
class QListView;
class QMenu;
class QSplitter;

namespace tertul {

class ChildFrame;
class FindBar;
class InputHistory;
class Transcript;
class UserListModel;

class ChannelWindow : public QWidget, public ChannelWindowPort {
  Q_OBJECT
 public:
  ChannelWindow(const QByteArray& channelName, WindowFactoryPort::ChannelCallbacks callbacks,
                std::function<int()> fontSize, QWidget* parent = nullptr);

  // The frame this window lives in, once placed in one.
  ChildFrame* Frame() const;

  Transcript* transcript;
  QListView* userList;
  QSplitter* splitter;  // between the transcript and the user list
  UserListModel* userModel;
  QLineEdit* inputLine;
  FindBar* findBar;  // under the transcript, hidden until Ctrl+F
  QMenu* userMenu;
  QAction* ignoreAction;
  QAction* searchAction;
  QAction* openPrivateAction;

  // ChannelWindowPort.
  QByteArray ChannelName() const override { return channelName_; }
  void BringToFront() override;
  void Escriu(const QByteArray& text, Rgb colour) override;
  void WriteChat(const QByteArray& nick, const QByteArray& text, Rgb colour) override;
  void SetTopic(const QByteArray& topic) override;
  void AddUser(const QByteArray& nick, const QByteArray& type, bool announce, bool ignored) override;
  void RemoveUser(const QByteArray& nick) override;
  void ClearUsers() override;
  void RenameUser(const QByteArray& oldNick, const QByteArray& newNick) override;
  void MarkIgnored(const QByteArray& nick) override;
  void UnmarkIgnored(const QByteArray& nick) override;
  void MembersListed() override;
  // A later part of a member list is being gathered: its members are shown
  // when its wait (a timer) is over, or at the list's end.
  bool GatheringLaterMembers() const { return listing_ && listGatheredMs_ > 0; }

  // The user closes the window: the window is minimised and the logic
  // decides (leave the room and wait for the server to confirm the part, or
  // close the window now).
  void OnCloseRequested();
  // The context menu's state for the current selection.
  void UpdateUserMenu();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SendInputLine();
  void OpenPrivateWithSelected();
  void SearchSelected();
  // Opens the user menu for the list's current entry, from the keyboard.
  void PopUpUserMenuFromKeyboard();
  void ToggleIgnoreSelected();
  // The selected entry's nick, with or without one leading '@'; empty without selection.
  bool Selected(QByteArray* nick, int* flags) const;

  QByteArray channelName_;
  WindowFactoryPort::ChannelCallbacks callbacks_;
  std::function<int()> fontSize_;
  // Gathering members for the list (see AddUser).
  void EndMemberBatch();
  void CheckMemberList(int generation, int delayMs = 0);
  bool batching_ = false;
  bool listing_ = false;        // the batch gathers a member list
  bool addedRecently_ = false;  // a member came since the last check
  int listGeneration_ = 0;
  QElapsedTimer listClock_;  // since the running batch began
  // How long the earlier batches of a member list that has not ended yet
  // gathered; 0 when no list is under way.
  qint64 listGatheredMs_ = 0;
  InputHistory* history_;  // of inputLine
};

}  // namespace tertul
