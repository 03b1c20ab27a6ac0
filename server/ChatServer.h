#pragma once
// The chat server of the stand-in service: one TCP listener, a session per
// connection, the channels of the world and the private rooms made on
// demand. Everything runs on the thread's event loop and nothing blocks: a
// client that floods, stalls or sends garbage only ever loses its own
// connection.
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QHostAddress>
#include <QObject>
#include <QSet>
#include <QTcpServer>
#include <QTimer>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "World.h"

class QTcpSocket;

namespace tertul::server {

// Receives one log line, without its line break.
using LogFn = std::function<void(const QByteArray&)>;

struct ChatOptions {
  QByteArray scrambleKey;
  QByteArray accessToken;
  int pingIntervalMs = 60 * 1000;      // a PING to every client this often
  int idleTimeoutMs = 5 * 60 * 1000;   // a client that sends nothing this long is dropped
  int maxClients = 500;                // connections beyond this are closed at once
  qsizetype maxFrameBytes = 1 << 20;   // bytes without a 0x00 that drop the client
  qsizetype maxOutputBytes = 4 << 20;  // unsent bytes that drop a client that does not read
  int maxChannelsPerUser = 10;
  int maxPrivateRoomsPerUser = 30;
  int maxIgnoredPerUser = 200;
  qsizetype maxMessageBytes = 1024;  // longer message texts are cut
  qsizetype namesLineBytes = 400;    // member list bytes per RPL_NAMES line
  int maxSearchLines = 50;
  int framesPerTurn = 64;  // frames of one client handled before others get a turn
  LogFn log;               // empty: nothing is logged
};

struct Session;
struct Room;

// Someone in the chat: a client's user or a simulated person.
struct User {
  QByteArray nick;
  QByteArray type;             // user-type word sent with joins and member lists
  Session* session = nullptr;  // null for simulated people
  std::vector<Room*> rooms;    // in join order
  QSet<QByteArray> ignored;    // folded nicks whose messages are not delivered
  int privateRooms = 0;

  bool IsSimulated() const { return session == nullptr; }
  bool In(const Room* room) const;
};

struct Room {
  QByteArray name;      // "/Amistad/#Charla" or "/#PRIV_12"
  QByteArray category;  // empty for private rooms
  QByteArray topic;
  QByteArray key;
  int capacity = 1000;
  bool isPrivate = false;
  bool stable = false;
  std::vector<User*> members;  // in join order
  int realMembers = 0;         // members that are clients
};

class ChatServer : public QObject {
  Q_OBJECT
 public:
  ChatServer(ChatOptions options, const WorldSpec& world, QObject* parent = nullptr);
  ~ChatServer() override;

  bool Listen(const QHostAddress& address, quint16 port, QString* error);
  quint16 Port() const { return listener_.serverPort(); }

  // Connections open now, logged in or not.
  int ConnectionCount() const { return static_cast<int>(sessions_.size()); }
  const std::vector<Room*>& Channels() const { return channels_; }
  const std::vector<User*>& SimulatedPeople() const { return simulatedList_; }
  User* FindUser(const QByteArray& nick) const;
  Room* FindRoom(const QByteArray& name) const;

  // What simulated people do; each reaches the clients exactly as if a
  // client had done it. Join and Rename return false when refused.
  bool Join(User* user, Room* room);
  void Part(User* user, Room* room);
  void Say(User* user, Room* room, const QByteArray& text);
  bool Rename(User* user, const QByteArray& newNick);

  // Told of every message that reaches a simulated person in a private room.
  std::function<void(Room* room, User* from, User* to, const QByteArray& text)> onPrivateToSimulated;

 private:
  struct Account {
    QByteArray nick;
    QByteArray passPhrase;
    QByteArray type;
  };

  void OnNewConnection();
  void OnPeerClosed(quint64 id);
  void Pump(quint64 id);
  void QueuePump(Session* s);
  void HandleFrame(Session* s, const QByteArray& body);
  void HandleLogin(Session* s, const QByteArray& params);
  void HandleCommand(Session* s, const QByteArray& command, const QByteArray& params);
  void HandleNickChange(User* u, const QByteArray& params);
  void HandleList(User* u, const QByteArray& params);
  void HandleJoin(User* u, const QByteArray& params);
  void HandleNames(User* u, const QByteArray& params);
  void HandleSearch(User* u, const QByteArray& pattern);
  void HandlePart(User* u, const QByteArray& params);
  void HandlePrivMsg(User* u, const QByteArray& params);
  void HandleIgnore(User* u, const QByteArray& params);
  void OpenPrivateRoom(User* from, User* to, const QByteArray& text);

  void AddMember(User* u, Room* r);
  void RemoveMember(User* u, Room* r);
  void Deliver(User* from, Room* r, const QByteArray& text);
  void ApplyRename(User* u, const QByteArray& newNick);
  void DeleteRoom(Room* r);

  void Send(User* u, const QByteArray& plain);
  void SendFrame(Session* s, const QByteArray& frame);
  QByteArray Frame(const QByteArray& plain) const;

  void Drop(Session* s, const QByteArray& reason, bool flush);
  void Reap();
  void Close(Session* s);
  void PingAll();
  void DropSilent();
  void Log(const QByteArray& line) const;

  ChatOptions options_;
  QTcpServer listener_;
  QTimer pingTimer_;
  QTimer idleTimer_;
  QElapsedTimer clock_;

  std::map<QByteArray, std::unique_ptr<Room>> rooms_;  // by folded name
  std::vector<Room*> channels_;                        // in list order
  QList<QByteArray> categories_;
  std::vector<std::unique_ptr<User>> simulated_;
  std::vector<User*> simulatedList_;
  QHash<QByteArray, User*> users_;       // by folded nick, clients and simulated people
  QHash<QByteArray, Account> accounts_;  // by folded nick

  QHash<quint64, Session*> sessions_;
  std::deque<quint64> dropped_;
  bool reapQueued_ = false;
  quint64 nextSessionId_ = 1;
  quint64 nextPrivateRoom_ = 1;
};

}  // namespace tertul::server
