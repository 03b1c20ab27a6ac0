/*
 * Stands in for the program's child windows so that tests can check what the logic asked of them.
 * The factory creates a window, keeps it and hands out a plain pointer; calls the logic then makes
 * on it are written to that window's own log as text. In the other direction, tests act as the
 * user through the callbacks stored in each window. Destroying a window only marks it, so its log
 * can still be read.
 */
#pragma once
// Recording fakes of the child windows and their factory.
#include <QByteArray>
#include <QList>
#include <memory>
#include <vector>

#include "Ports.h"

namespace tertul::test {

// One call on a fake window, as text: "Escriu|text|#rrggbb", "AddUser|nick|type|1|0", ...
using CallLog = QList<QByteArray>;

// Flags are logged as 1 or 0 and the fields are joined by bars without escaping, so a bar inside a
// text looks like a separator. The callbacks are public so that a test can call them as the real
// window would.
class FakeChannelWindow : public ChannelWindowPort {
 public:
  FakeChannelWindow(QByteArray name, WindowFactoryPort::ChannelCallbacks cb)
      : callbacks(std::move(cb)), name_(std::move(name)) {}
  QByteArray ChannelName() const override { return name_; }
  void BringToFront() override { log.append("BringToFront"); }
  void Escriu(const QByteArray& text, Rgb colour) override { log.append("Escriu|" + text + "|" + Hex(colour)); }
  void WriteChat(const QByteArray& nick, const QByteArray& text, Rgb colour) override {
    log.append("WriteChat|" + nick + "|" + text + "|" + Hex(colour));
  }
  void SetTopic(const QByteArray& topic) override { log.append("SetTopic|" + topic); }
  void AddUser(const QByteArray& nick, const QByteArray& type, bool announce, bool ignored) override {
    log.append("AddUser|" + nick + "|" + type + "|" + (announce ? "1" : "0") + "|" + (ignored ? "1" : "0"));
  }
  void RemoveUser(const QByteArray& nick) override { log.append("RemoveUser|" + nick); }
  void ClearUsers() override { log.append("ClearUsers"); }
  void RenameUser(const QByteArray& o, const QByteArray& n) override { log.append("RenameUser|" + o + "|" + n); }
  void MarkIgnored(const QByteArray& nick) override { log.append("MarkIgnored|" + nick); }
  void UnmarkIgnored(const QByteArray& nick) override { log.append("UnmarkIgnored|" + nick); }
  void MembersListed() override { log.append("MembersListed"); }

  // Pads to six digits, so that 255 gives "#0000ff" and not "#ff". Static because the private
  // window's log uses it too.
  static QByteArray Hex(Rgb c) { return "#" + QByteArray::number(c, 16).rightJustified(6, '0'); }

  CallLog log;
  bool destroyed = false;
  WindowFactoryPort::ChannelCallbacks callbacks;

 private:
  QByteArray name_;
};

class FakePrivateWindow : public PrivateWindowPort {
 public:
  FakePrivateWindow(QByteArray nick, QByteArray room, WindowFactoryPort::PrivateCallbacks cb)
      : callbacks(std::move(cb)), nick_(std::move(nick)), room_(std::move(room)) {}
  QByteArray Nick() const override { return nick_; }
  QByteArray RoomName() const override { return room_; }
  // Not logged: the change shows only in RoomName and in what UserCloses sends.
  void SetRoomName(const QByteArray& room) override { room_ = room; }
  void BringToFront() override { log.append("BringToFront"); }
  void Escriu(const QByteArray& text, Rgb colour) override {
    log.append("Escriu|" + text + "|" + FakeChannelWindow::Hex(colour));
  }
  void ShowIncoming(const QByteArray& text) override { log.append("ShowIncoming|" + text); }
  void RenamePartner(const QByteArray& n) override {
    log.append("RenamePartner|" + n);
    // Keeps Nick current, so that a later UserCloses reports the partner under the new name.
    nick_ = n;
  }
  void ShowWhereabouts(const QByteArray& room) override { log.append("ShowWhereabouts|" + room); }
  void NotifyIgnored() override { log.append("NotifyIgnored"); }
  void NotifyUnignored() override { log.append("NotifyUnignored"); }
  void NotifyClosed() override { log.append("NotifyClosed"); }

  // What the real window does when the user closes it.
  void UserCloses() {
    // The part goes out before the close is reported, and an empty room name sends nothing. The
    // window object outlives the close callback even if that destroys it, as the factory only
    // marks it.
    if (!room_.isEmpty()) callbacks.send(":PART " + room_);
    callbacks.close(nick_);
  }

  CallLog log;
  bool destroyed = false;
  WindowFactoryPort::PrivateCallbacks callbacks;

 private:
  QByteArray nick_;
  QByteArray room_;
};

// Keeps every window it made (destroyed ones too, marked), so tests can
// look at them afterwards.
class FakeWindowFactory : public WindowFactoryPort {
 public:
  ChannelWindowPort* CreateChannelWindow(const QByteArray& name, ChannelCallbacks cb) override {
    // The vector holds pointers, so the address returned here stays valid when later windows make
    // the vector grow.
    channels.push_back(std::make_unique<FakeChannelWindow>(name, std::move(cb)));
    log.append("CreateChannel|" + name);
    return channels.back().get();
  }
  PrivateWindowPort* CreatePrivateWindow(const QByteArray& nick, const QByteArray& room, PrivateCallbacks cb) override {
    queries.push_back(std::make_unique<FakePrivateWindow>(nick, room, std::move(cb)));
    log.append("CreateQuery|" + nick + "|" + room);
    return queries.back().get();
  }
  void DestroyChannelWindow(ChannelWindowPort* w) override {
    // The cast is right only for windows made by this factory. The object stays in the list, so
    // reading its name for the log below is still valid.
    static_cast<FakeChannelWindow*>(w)->destroyed = true;
    log.append("DestroyChannel|" + w->ChannelName());
  }
  void DestroyPrivateWindow(PrivateWindowPort* w) override {
    static_cast<FakePrivateWindow*>(w)->destroyed = true;
    log.append("DestroyQuery|" + w->Nick());
  }
  void TileWindows() override { log.append("Tile"); }
  void CascadeWindows() override { log.append("Cascade"); }

  // Counts from 0 in order of creation, destroyed windows included: after one is made, destroyed
  // and followed by another, the new one is at 1. An index out of range throws.
  FakeChannelWindow* Channel(std::size_t i) { return channels.at(i).get(); }
  FakePrivateWindow* Query(std::size_t i) { return queries.at(i).get(); }

  std::vector<std::unique_ptr<FakeChannelWindow>> channels;
  std::vector<std::unique_ptr<FakePrivateWindow>> queries;
  // Holds only calls on the factory. Each window has its own log, so the order between a factory
  // call and a window call is not recorded.
  CallLog log;
};

}  // namespace tertul::test
