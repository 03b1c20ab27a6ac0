#pragma once
// The rules of the chat world: who is online, the channels of the world and
// the private rooms made on demand, the registered nicks, the login stages
// and the commands of a client. It knows connections only by id and lines
// only as plain text, and answers through an Outbox, so it runs as well
// behind the connection engine as in a test without sockets.
#include <QByteArray>
#include <QByteArrayView>
#include <QHash>
#include <QList>
#include <QSet>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <unordered_map>
#include <vector>

#include "Connections.h"
#include "World.h"

namespace tertul::server {

struct RulesOptions {
  QByteArray accessToken;
  int maxChannelsPerUser = 10;
  int maxPrivateRoomsPerUser = 30;
  int maxIgnoredPerUser = 200;
  qsizetype maxMessageBytes = 1024;  // longer message texts are cut
  qsizetype namesLineBytes = 400;    // member list bytes per RPL_NAMES line
  int maxSearchLines = 50;
};

struct Room;

// Someone in the chat: a client's user or a simulated person.
struct User {
  QByteArray nick;
  QByteArray type;           // user-type word sent with joins and member lists
  quint64 connection = 0;    // 0 for simulated people
  std::vector<Room*> rooms;  // in join order
  QSet<QByteArray> ignored;  // folded nicks whose messages are not delivered
  int privateRooms = 0;

  bool IsSimulated() const { return connection == 0; }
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

class ChatRules : public ConnectionEvents {
 public:
  // Nothing is sent through outbox before the first event.
  ChatRules(RulesOptions options, const WorldSpec& world, Outbox& outbox);

  // A connection's life: it must pass the access token, then log in with a
  // nick, then its lines are commands.
  void Connected(quint64 id) override;
  void LineReceived(quint64 id, const QByteArray& plain) override;
  QByteArray Closed(quint64 id) override;
  // PINGs go to the connections that have passed the token.
  bool TakesPings(quint64 id) const override;
  bool LoggedIn(quint64 id) const override;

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

  // Told what the clients do, one line each: logins, joins, lines (by
  // length, not their text), private rooms. Unset, nothing is told.
  std::function<void(const QByteArray& line)> log;

  // With no connection and no private room left, the next private room is
  // numbered 1 again, as in a service that has just started; returns
  // false, and changes nothing, while either is left. (A number is never
  // reused while a client may still hold it.)
  bool RestartRoomNumbers();

  // Told of every message that reaches a simulated person in a private room.
  std::function<void(Room* room, User* from, User* to, const QByteArray& text)> onPrivateToSimulated;

 private:
  enum class Stage { AwaitPass, AwaitNick, Online };
  struct Visitor {
    Stage stage = Stage::AwaitPass;
    std::unique_ptr<User> user;  // from a successful login on
  };
  struct Account {
    QByteArray nick;
    QByteArray passPhrase;
    QByteArray type;
  };
  // The answer to someone who asks for a nick.
  struct NickClaim {
    QByteArray type;     // the user type that comes with the nick
    QByteArray refusal;  // the reply that refuses it; empty when granted
  };

  User* UserByKey(QByteArrayView foldedNick) const;
  void AddUserKey(const QByteArray& foldedNick, User* u);
  void RemoveUserKey(QByteArrayView foldedNick);
  NickClaim ClaimNick(const User* claimant, const QByteArray& nick, const QByteArray& pass) const;
  void HandleLogin(quint64 id, Visitor& v, const QByteArray& params);
  void HandleCommand(quint64 id, User* u, QByteArrayView command, const QByteArray& params);
  void HandleNickChange(User* u, const QByteArray& params);
  void HandleList(User* u, const QByteArray& params);
  void HandleJoin(User* u, const QByteArray& params);
  void HandleNames(User* u, const QByteArray& params);
  void HandleSearch(User* u, const QByteArray& pattern);
  void HandlePart(User* u, const QByteArray& params);
  void HandlePrivMsg(User* u, const QByteArray& params);
  void HandleIgnore(User* u, const QByteArray& params);
  void OpenPrivateRoom(User* from, User* to, const QByteArray& text);

  // u becomes a member of r, and nobody is told.
  void Seat(User* u, Room* r);
  void AddMember(User* u, Room* r);
  void RemoveMember(User* u, Room* r);
  void Deliver(User* from, Room* r, const QByteArray& text);
  void ApplyRename(User* u, const QByteArray& newNick);
  void DeleteRoom(Room* r);
  // To a user's client; nothing for a simulated person.
  void Send(const User* u, const QByteArray& plain);
  // A line of the parts joined, the same way, in a buffer kept from reply
  // to reply.
  void Reply(const User* u, std::initializer_list<QByteArrayView> parts);
  void ReplyTo(quint64 id, std::initializer_list<QByteArrayView> parts);
  void SendToMembers(const Room* r, const QByteArray& plain);

  RulesOptions options_;
  Outbox& outbox_;

  // Keys are folded names; a lookup by a view wraps it without a copy
  // (LookupKey). Hashed, so that a lookup compares one key, not one on
  // every level of a tree.
  struct KeyHash {
    std::size_t operator()(const QByteArray& key) const noexcept { return qHash(key); }
  };
  std::unordered_map<QByteArray, std::unique_ptr<Room>, KeyHash> rooms_;  // by folded name
  std::vector<Room*> channels_;                                     // in list order
  std::vector<QByteArray> channelCategories_;                       // of channels_, folded
  QList<QByteArray> categories_;
  std::vector<std::unique_ptr<User>> simulated_;
  std::vector<User*> simulatedList_;
  // Clients and simulated people by folded nick: ordered in users_, the
  // order searches answer in, and hashed in userIndex_, which lookups use.
  // AddUserKey and RemoveUserKey keep the two the same.
  std::map<QByteArray, User*, std::less<>> users_;
  QHash<QByteArray, User*> userIndex_;
  QHash<QByteArray, Account> accounts_;            // by folded nick
  std::unordered_map<quint64, Visitor> visitors_;  // by connection
  quint64 nextPrivateRoom_ = 1;
  QByteArray spare_;  // the room of the last reply, for the next (Reply)
};

}  // namespace tertul::server
