#pragma once
// PrivateWindow: the child window of one private conversation, a read-only
// transcript above a one-line input. It calls the procedures it was given
// to send lines and to say it is closing, and reads only the font size.
#include <QByteArray>
#include <QWidget>
#include <functional>

#include "Ports.h"

class QLineEdit;

namespace tertul {

class ChildFrame;
class FindBar;
class InputHistory;
class Transcript;

class PrivateWindow : public QWidget, public PrivateWindowPort {
  Q_OBJECT
 public:
  PrivateWindow(const QByteArray& nick, const QByteArray& roomName, WindowFactoryPort::PrivateCallbacks callbacks,
                std::function<int()> fontSize, QWidget* parent = nullptr);

  ChildFrame* Frame() const;

  Transcript* transcript;
  QLineEdit* inputLine;
  FindBar* findBar;  // under the transcript, hidden until Ctrl+F

  // PrivateWindowPort.
  QByteArray Nick() const override { return nick_; }
  QByteArray RoomName() const override { return roomName_; }
  void SetRoomName(const QByteArray& room) override { roomName_ = room; }
  void BringToFront() override;
  void Escriu(const QByteArray& text, Rgb colour) override;
  void ShowIncoming(const QByteArray& text) override;
  void RenamePartner(const QByteArray& newNick) override;
  void ShowWhereabouts(const QByteArray& room) override;
  void NotifyIgnored() override;
  void NotifyUnignored() override;
  void NotifyClosed() override;

  // The user closes the window: leave the private room, if any, and have
  // the window unregistered and destroyed.
  void OnCloseRequested();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void SendInputLine();

  QByteArray nick_;
  QByteArray roomName_;
  WindowFactoryPort::PrivateCallbacks callbacks_;
  std::function<int()> fontSize_;
  InputHistory* history_;  // of inputLine
};

}  // namespace tertul
