#include "ChatRules.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "Names.h"
#include "Text.h"

namespace tertul::server {

namespace {

// Client-chosen names echoed in replies are cut to this length.
constexpr qsizetype kEchoBytes = 100;
// An unknown command is echoed cut to this length.
constexpr qsizetype kCommandBytes = 20;

// line becomes its parts joined, in the room it has when that is enough:
// the rules make a line for every reply and every member told, and adding
// the parts one by one would copy the line again for each. One function for
// every shape of line, so that the joining is compiled once.
void JoinInto(QByteArray& line, std::initializer_list<QByteArrayView> parts) {
  qsizetype size = 0;
  for (QByteArrayView part : parts) size += part.size();
  line.resize(size);
  char* at = line.data();
  for (QByteArrayView part : parts) {
    if (part.isEmpty()) continue;
    std::memcpy(at, part.data(), static_cast<size_t>(part.size()));
    at += part.size();
  }
}

// A line from its parts, made in one allocation.
QByteArray Line(std::initializer_list<QByteArrayView> parts) {
  QByteArray line;
  JoinInto(line, parts);
  return line;
}

// The first kCommandBytes + 1 bytes of word upper-cased into out ('a' to
// 'z' only, as UpperAscii does).
QByteArrayView UpperCommand(QByteArrayView word, char (&out)[kCommandBytes + 1]) {
  const qsizetype size = std::min(word.size(), kCommandBytes + 1);
  for (qsizetype i = 0; i < size; ++i) {
    const char c = word[i];
    out[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  return QByteArrayView(out, size);
}

// A key to look up by, sharing the bytes of view: the lookup does not
// keep it.
QByteArray LookupKey(QByteArrayView view) { return QByteArray::fromRawData(view.data(), view.size()); }

// A client-chosen name as it is echoed in a reply.
QByteArrayView Echo(const QByteArray& name) { return QByteArrayView(name).first(std::min(name.size(), kEchoBytes)); }

// Without the leading and trailing bytes that trimming removes (IsBlank).
QByteArrayView TrimmedView(QByteArrayView text) {
  qsizetype begin = 0, end = text.size();
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  return text.sliced(begin, end - begin);
}

// A name folded for a lookup, on the stack when it is short (as every nick
// and room name is), so that looking it up allocates nothing.
class FoldedKey {
 public:
  explicit FoldedKey(QByteArrayView text) {
    if (text.size() <= kStackBytes) {
      Fold(text, stack_);
      view_ = QByteArrayView(stack_, text.size());
    } else {
      heap_ = Fold(text);
      view_ = heap_;
    }
  }
  FoldedKey(const FoldedKey&) = delete;
  FoldedKey& operator=(const FoldedKey&) = delete;
  QByteArrayView View() const { return view_; }

 private:
  static constexpr qsizetype kStackBytes = 128;
  char stack_[kStackBytes];
  QByteArray heap_;
  QByteArrayView view_;
};

QByteArray FirstWord(const QByteArray& text) {
  const qsizetype space = text.indexOf(' ');
  return space >= 0 ? text.left(space) : text;
}

// "nick" or "nick:pass phrase", with spaces around either part.
std::pair<QByteArray, QByteArray> SplitNickField(const QByteArray& field) {
  const qsizetype colon = field.indexOf(':');
  if (colon < 0) return {Trim(field), QByteArray()};
  return {TrimmedPart(field, 0, colon), TrimmedPart(field, colon + 1, field.size())};
}

}  // namespace

bool User::In(const Room* room) const { return std::find(rooms.begin(), rooms.end(), room) != rooms.end(); }

ChatRules::ChatRules(RulesOptions options, const WorldSpec& world, Outbox& outbox)
    : options_(std::move(options)), outbox_(outbox) {
  categories_ = world.categories;
  for (const AccountSpec& a : world.accounts) accounts_.insert(Fold(a.nick), Account{a.nick, a.passPhrase, a.type});
  for (const SimulatedSpec& p : world.people) {
    const QByteArray key = Fold(p.nick);
    if (users_.contains(key)) continue;
    auto u = std::make_unique<User>();
    u->nick = p.nick;
    u->type = p.type;
    AddUserKey(key, u.get());
    simulatedList_.push_back(u.get());
    simulated_.push_back(std::move(u));
  }
  for (const ChannelSpec& c : world.channels) {
    auto room = std::make_unique<Room>();
    Room* r = room.get();
    r->name = c.Room();
    r->category = c.category;
    r->topic = c.topic;
    r->key = c.key;
    r->capacity = c.capacity;
    r->stable = c.stable;
    for (const QByteArray& nick : c.residents) {
      User* u = UserByKey(Fold(nick));
      if (!u || u->In(r) || static_cast<int>(r->members.size()) >= r->capacity) continue;
      Seat(u, r);
    }
    QByteArray key = Fold(r->name);
    if (rooms_.count(key)) continue;
    channels_.push_back(r);
    channelCategories_.push_back(Fold(r->category));
    rooms_[std::move(key)] = std::move(room);
  }
}

void ChatRules::AddUserKey(const QByteArray& key, User* u) {
  users_.insert_or_assign(key, u);
  userIndex_.insert(key, u);
}

void ChatRules::RemoveUserKey(QByteArrayView key) {
  if (const auto it = users_.find(key); it != users_.end()) users_.erase(it);
  userIndex_.remove(LookupKey(key));
}

User* ChatRules::FindUser(const QByteArray& nick) const { return UserByKey(FoldedKey(nick).View()); }

User* ChatRules::UserByKey(QByteArrayView key) const { return userIndex_.value(LookupKey(key), nullptr); }

Room* ChatRules::FindRoom(const QByteArray& name) const {
  const auto it = rooms_.find(LookupKey(FoldedKey(name).View()));
  return it != rooms_.end() ? it->second.get() : nullptr;
}

// ---------------------------------------------------------------------------
// Connections and login

void ChatRules::Connected(quint64 id) { visitors_[id] = Visitor{}; }

bool ChatRules::TakesPings(quint64 id) const {
  const auto it = visitors_.find(id);
  return it != visitors_.end() && it->second.stage != Stage::AwaitPass;
}

bool ChatRules::LoggedIn(quint64 id) const {
  const auto it = visitors_.find(id);
  return it != visitors_.end() && it->second.stage == Stage::Online;
}

QByteArray ChatRules::Closed(quint64 id) {
  const auto it = visitors_.find(id);
  if (it == visitors_.end()) return {};
  QByteArray nick;
  if (User* u = it->second.user.get()) {
    nick = u->nick;
    // In join order: each RemoveMember takes its room out of u->rooms.
    while (!u->rooms.empty()) RemoveMember(u, u->rooms.front());
    RemoveUserKey(FoldedKey(u->nick).View());
  }
  visitors_.erase(it);
  return nick;
}

void ChatRules::LineReceived(quint64 id, const QByteArray& line) {
  const auto it = visitors_.find(id);
  if (it == visitors_.end()) return;
  Visitor& v = it->second;
  // "<sender>:COMMAND params". The sender is not trusted: the connection
  // knows who its user is.
  // The parts are found as views into the line, and only the command and
  // the parameters are copied out.
  const qsizetype colon = line.indexOf(':');
  const QByteArrayView rest = TrimmedView(QByteArrayView(line).sliced(colon + 1));
  const qsizetype space = rest.indexOf(' ');
  const QByteArrayView word = space >= 0 ? rest.first(space) : rest;
  if (word.isEmpty()) return;
  // The command upper-cased on the stack: no command is longer than
  // kCommandBytes, and only that many bytes of an unknown one are echoed,
  // so one byte more keeps a longer word from matching any.
  char upper[kCommandBytes + 1];
  const QByteArrayView command = UpperCommand(word, upper);
  const QByteArray params = space >= 0 ? TrimmedView(rest.sliced(space + 1)).toByteArray() : QByteArray();

  switch (v.stage) {
    case Stage::AwaitPass:
      if (command == "PASS" && params == options_.accessToken) {
        v.stage = Stage::AwaitNick;
        outbox_.Send(id, "servidor:RPL_PASS");
      } else {
        outbox_.Close(id, command == "PASS" ? "wrong access token" : "did not send the access token", true);
      }
      return;
    case Stage::AwaitNick:
      if (command == "NICK") {
        HandleLogin(id, v, params);
      } else if (command == "QUIT") {
        outbox_.Close(id, "quit before logging in", true);
      } else if (command != "PONG" && command != "PASS") {
        ReplyTo(id, {"servidor:ERR_NOTREGISTERED ", command.first(std::min(command.size(), kCommandBytes))});
      }
      return;
    case Stage::Online: HandleCommand(id, v.user.get(), command, params); return;
  }
}

ChatRules::NickClaim ChatRules::ClaimNick(const User* claimant, const QByteArray& nick, const QByteArray& pass) const {
  if (!NickProblem(nick).isEmpty()) return {{}, Line({"servidor:ERR_ERRONEUSNICKNAME ", Echo(nick)})};
  // Asking for one's own nick again changes nothing.
  if (claimant && nick == claimant->nick) return {claimant->type, {}};
  const FoldedKey key(nick);
  const User* holder = UserByKey(key.View());
  if (holder && holder != claimant) return {{}, Line({"servidor:ERR_NICKNAMEINUSE ", nick})};
  const auto account = accounts_.constFind(LookupKey(key.View()));
  if (account == accounts_.cend()) return {"USUARIONOREGISTRADO", {}};
  if (account->passPhrase != pass) return {{}, Line({"servidor:ERR_PASSWDMISMATCH ", nick})};
  return {account->type, {}};
}

void ChatRules::HandleLogin(quint64 id, Visitor& v, const QByteArray& params) {
  const auto [nick, pass] = SplitNickField(params);
  const NickClaim claim = ClaimNick(nullptr, nick, pass);
  if (!claim.refusal.isEmpty()) {
    outbox_.Send(id, claim.refusal);
    return;
  }
  auto user = std::make_unique<User>();
  user->nick = nick;
  user->type = claim.type;
  user->connection = id;
  AddUserKey(Fold(nick), user.get());
  v.user = std::move(user);
  v.stage = Stage::Online;
  ReplyTo(id, {"servidor:RPL_NICK ", nick});
  ReplyTo(id, {"servidor:RPL_STATSCOUNT ", QByteArray::number(users_.size())});
  if (log) log("chat " + ForLog(nick) + ": logged in");
}

void ChatRules::HandleCommand(quint64 id, User* u, QByteArrayView command, const QByteArray& params) {
  using Handler = void (ChatRules::*)(User*, const QByteArray&);
  static const std::pair<const char*, Handler> kHandlers[] = {
      {"PRIVMSG", &ChatRules::HandlePrivMsg}, {"JOIN", &ChatRules::HandleJoin}, {"PART", &ChatRules::HandlePart},
      {"NAMES", &ChatRules::HandleNames},     {"LIST", &ChatRules::HandleList}, {"NICK", &ChatRules::HandleNickChange},
      {"IGNORE", &ChatRules::HandleIgnore},
  };
  for (const auto& [name, handler] : kHandlers) {
    if (command == name) {
      (this->*handler)(u, params);
      return;
    }
  }
  if (command == "QUIT") {
    outbox_.Close(id, "quit", true);
  } else if (command != "PONG" && command != "PASS") {
    Reply(u, {"servidor:ERR_UNKNOWNCOMMAND ", command.first(std::min(command.size(), kCommandBytes))});
  }
}

// ---------------------------------------------------------------------------
// Commands of a logged-in client

void ChatRules::HandleNickChange(User* u, const QByteArray& params) {
  const auto [nick, pass] = SplitNickField(params);
  const NickClaim claim = ClaimNick(u, nick, pass);
  if (!claim.refusal.isEmpty()) {
    Send(u, claim.refusal);
    return;
  }
  if (nick == u->nick) return;
  u->type = claim.type;
  ApplyRename(u, nick);
}

void ChatRules::HandleList(User* u, const QByteArray& params) {
  if (params.isEmpty()) {
    for (const QByteArray& c : std::as_const(categories_)) Reply(u, {"servidor:RPL_LISTCATEGORY /", c});
  } else {
    const FoldedKey category(QByteArrayView(params).sliced(params.startsWith('/') ? 1 : 0));
    for (std::size_t i = 0; i < channels_.size(); ++i) {
      const Room* r = channels_[i];
      if (channelCategories_[i] == category.View())
        Reply(u, {"servidor:RPL_LIST ", r->name, " ", QByteArray::number(r->members.size())});
    }
  }
  Send(u, "servidor:RPL_LISTEND");
}

void ChatRules::HandleJoin(User* u, const QByteArray& params) {
  // "room" or "room c key".
  const QByteArray name = FirstWord(params);
  QByteArray key;
  if (name.size() < params.size()) {
    const QByteArray rest = params.mid(name.size() + 1);
    if (rest.startsWith("c ")) key = rest.mid(2);
  }
  Room* r = FindRoom(name);
  if (!r || r->isPrivate) {
    Reply(u, {"servidor:ERR_NOSUCHCHANNEL ", Echo(name)});
  } else if (u->In(r)) {
    Reply(u, {"servidor:ERR_YOURONCHANNEL ", r->name});
  } else if (!r->key.isEmpty() && key != r->key) {
    Reply(u, {"servidor:ERR_BADCHANNELKEY ", r->name});
  } else if (static_cast<int>(r->members.size()) >= r->capacity) {
    Reply(u, {"servidor:ERR_CHANNELISFULL ", r->name});
  } else if (static_cast<int>(u->rooms.size()) - u->privateRooms >= options_.maxChannelsPerUser) {
    Reply(u, {"servidor:ERR_TOOMANYCHANNELS ", r->name});
  } else {
    AddMember(u, r);
    if (!r->topic.isEmpty()) Reply(u, {"servidor:RPL_TOPIC ", r->name, ":", r->topic});
    if (log) log("chat " + ForLog(u->nick) + ": joins " + ForLog(r->name));
  }
}

void ChatRules::HandleNames(User* u, const QByteArray& params) {
  if (params == "* q" || params.startsWith("* q ")) {
    HandleSearch(u, Trim(params.mid(3)));
    return;
  }
  const QByteArray name = FirstWord(params);
  const Room* r = FindRoom(name);
  if (!r || (r->isPrivate && !u->In(r))) {
    Reply(u, {"servidor:RPL_NAMESEND ", Echo(name)});
    return;
  }
  // Long member lists go out over several lines, each built in place after
  // the head that they share.
  QByteArray line = std::exchange(spare_, QByteArray());
  JoinInto(line, {"servidor:RPL_NAMES ", r->name, ":"});
  const qsizetype head = line.size();
  for (const User* m : r->members) {
    // "nick type", appended in place.
    const qsizetype entry = m->nick.size() + 1 + m->type.size();
    const qsizetype list = line.size() - head;
    if (list > 0 && list + 1 + entry > options_.namesLineBytes) {
      Send(u, line);
      line.resize(head);  // keeps its room for the next line
    }
    if (line.size() > head) line += ' ';
    line += m->nick;
    line += ' ';
    line += m->type;
  }
  if (line.size() > head) Send(u, line);
  spare_ = std::move(line);
  Reply(u, {"servidor:RPL_NAMESEND ", r->name});
}

void ChatRules::HandleSearch(User* u, const QByteArray& pattern) {
  if (!pattern.isEmpty()) {
    // users_ is ordered by the folded nick, the order of the answer: the
    // pattern is folded once and matched against the keys, from the first
    // that can start with the pattern's part before its first '*', until
    // the keys no longer do or the answer is full.
    const QByteArray p = Fold(pattern.left(kEchoBytes));
    const qsizetype star = p.indexOf('*');
    const QByteArrayView prefix = star < 0 ? QByteArrayView(p) : QByteArrayView(p).first(star);
    int lines = 0;
    for (auto it = users_.lower_bound(prefix); it != users_.end() && lines < options_.maxSearchLines; ++it) {
      if (!it->first.startsWith(prefix)) break;
      if (!FoldedWildcardMatch(p, it->first)) continue;
      const User* m = it->second;
      for (const Room* r : m->rooms) {
        if (r->isPrivate || lines >= options_.maxSearchLines) continue;
        Reply(u, {"servidor:RPL_NAMES ", r->name, ":", m->nick, " ", m->type});
        ++lines;
      }
    }
  }
  Send(u, "servidor:RPL_NAMESEND");
}

void ChatRules::HandlePart(User* u, const QByteArray& params) {
  const QByteArray name = FirstWord(params);
  Room* r = FindRoom(name);
  if (r && u->In(r)) {
    RemoveMember(u, r);
  } else {
    // Not there (any more): confirm anyway, so that the client can close a
    // window it still has for the room.
    Reply(u, {"servidor:RPL_PART ", r ? QByteArrayView(r->name) : Echo(name), ":", u->nick});
  }
}

void ChatRules::HandlePrivMsg(User* u, const QByteArray& params) {
  const QByteArray target = FirstWord(params);
  const QByteArray text =
      target.size() < params.size() ? params.mid(target.size() + 1, options_.maxMessageBytes) : QByteArray();
  if (target.isEmpty()) return;
  if (target.startsWith('/')) {
    Room* r = FindRoom(target);
    if (!r) {
      Reply(u, {"servidor:ERR_NOSUCHCHANNEL ", Echo(target)});
    } else if (!u->In(r)) {
      Reply(u, {"servidor:ERR_CANNOTSENDTOCHAN ", r->name});
    } else {
      Deliver(u, r, text);
      if (log)
        log("chat " + ForLog(u->nick) + ": line of " + QByteArray::number(text.size()) + " bytes to " +
            ForLog(r->name));
    }
    return;
  }
  User* to = UserByKey(FoldedKey(target).View());
  if (!to) {
    Reply(u, {"servidor:ERR_NOSUCHNICK ", Echo(target)});
  } else if (to == u) {
    Reply(u, {"servidor:ERR_CANNOTSENDTOSELF ", u->nick});
  } else {
    OpenPrivateRoom(u, to, text);
  }
}

void ChatRules::HandleIgnore(User* u, const QByteArray& params) {
  // "add p nick" or "del p nick": the first three words of the first
  // 3 * kEchoBytes bytes, between spaces.
  const QByteArrayView text = QByteArrayView(params).first(std::min(params.size(), 3 * kEchoBytes));
  QByteArrayView words[3];
  int found = 0;
  for (qsizetype at = 0; at < text.size() && found < 3;) {
    qsizetype end = text.indexOf(' ', at);
    if (end < 0) end = text.size();
    if (end > at) words[found++] = text.sliced(at, end - at);
    at = end + 1;
  }
  if (found < 3) return;
  const QByteArray key = Fold(words[2]);
  const QByteArray what = words[0].toByteArray().toUpper();
  if (what == "ADD") {
    if (u->ignored.size() < options_.maxIgnoredPerUser) u->ignored.insert(key);
  } else if (what == "DEL") {
    u->ignored.remove(key);
  }
}

void ChatRules::OpenPrivateRoom(User* from, User* to, const QByteArray& text) {
  // Simulated people take any number of private rooms: every room also
  // counts for the client that opened it, which bounds them.
  if (from->privateRooms >= options_.maxPrivateRoomsPerUser ||
      (!to->IsSimulated() && to->privateRooms >= options_.maxPrivateRoomsPerUser)) {
    Reply(from, {"servidor:ERR_TOOMANYCHANNELS ", to->nick});
    return;
  }
  auto room = std::make_unique<Room>();
  Room* r = room.get();
  r->name = Line({"/#PRIV_", QByteArray::number(nextPrivateRoom_++)});
  r->isPrivate = true;
  r->capacity = 2;
  rooms_[Fold(r->name)] = std::move(room);
  for (User* m : {from, to}) Seat(m, r);
  SendToMembers(r, Line({"servidor:RPL_JOIN ", r->name, ":", from->nick, " ", from->type}));
  Deliver(from, r, text);
  if (log)
    log("chat " + ForLog(from->nick) + ": private room " + r->name + " with " + ForLog(to->nick) + ", line of " +
        QByteArray::number(text.size()) + " bytes");
}

// ---------------------------------------------------------------------------
// Rooms and delivery

void ChatRules::Seat(User* u, Room* r) {
  r->members.push_back(u);
  if (!u->IsSimulated()) ++r->realMembers;
  u->rooms.push_back(r);
  if (r->isPrivate) ++u->privateRooms;
}

void ChatRules::AddMember(User* u, Room* r) {
  Seat(u, r);
  SendToMembers(r, Line({"servidor:RPL_JOIN ", r->name, ":", u->nick, " ", u->type}));
}

void ChatRules::RemoveMember(User* u, Room* r) {
  const QByteArray line = Line({"servidor:RPL_PART ", r->name, ":", u->nick});
  QByteArray key;  // folded when a member ignores anyone
  // Once every client among the members has been met, the rest are
  // simulated people, who hear nothing: a channel full of them is not
  // walked to its end.
  int clients = r->realMembers;
  for (auto it = r->members.begin(); clients > 0 && it != r->members.end(); ++it) {
    User* m = *it;
    if (m->IsSimulated()) continue;
    --clients;
    Send(m, line);
    // A client forgets that it ignores someone who leaves one of its
    // channels; so does the server, or the two would disagree.
    if (!r->isPrivate && m != u && !m->ignored.isEmpty()) {
      if (key.isNull()) key = Fold(u->nick);
      m->ignored.remove(key);
    }
  }
  r->members.erase(std::find(r->members.begin(), r->members.end(), u));
  if (!u->IsSimulated()) --r->realMembers;
  u->rooms.erase(std::find(u->rooms.begin(), u->rooms.end(), r));
  if (r->isPrivate) {
    --u->privateRooms;
    if (r->realMembers == 0) DeleteRoom(r);
  }
}

bool ChatRules::RestartRoomNumbers() {
  if (!visitors_.empty()) return false;
  for (const auto& [key, room] : rooms_) {
    if (room->isPrivate) return false;
  }
  nextPrivateRoom_ = 1;
  return true;
}

void ChatRules::DeleteRoom(Room* r) {
  for (User* m : r->members) {
    m->rooms.erase(std::find(m->rooms.begin(), m->rooms.end(), r));
    if (r->isPrivate) --m->privateRooms;
  }
  rooms_.erase(LookupKey(FoldedKey(r->name).View()));
}

void ChatRules::Deliver(User* from, Room* r, const QByteArray& text) {
  const QByteArray line = Line({from->nick, ":PRIVMSG ", r->name, ":", text});
  QByteArray key;  // folded when a member ignores anyone
  std::vector<User*> simulated;
  // A channel is walked until every client among its members has been met
  // (the rest are simulated people); a private room to its end, for the
  // simulated person in it.
  int clients = r->realMembers;
  for (auto it = r->members.begin(); (clients > 0 || r->isPrivate) && it != r->members.end(); ++it) {
    User* m = *it;
    if (!m->IsSimulated()) {
      --clients;
      // The author always gets the echo.
      if (m != from && !m->ignored.isEmpty()) {
        if (key.isNull()) key = Fold(from->nick);
        if (m->ignored.contains(key)) continue;
      }
      Send(m, line);
    } else if (m != from && r->isPrivate) {
      simulated.push_back(m);
    }
  }
  if (onPrivateToSimulated) {
    for (User* m : simulated) onPrivateToSimulated(r, from, m, text);
  }
}

void ChatRules::ApplyRename(User* u, const QByteArray& newNick) {
  const QByteArray old = u->nick;
  const FoldedKey folded(old);
  const QByteArray oldKey = LookupKey(folded.View());  // only looked up by
  const QByteArray newKey = Fold(newNick);
  RemoveUserKey(folded.View());
  u->nick = newNick;
  AddUserKey(newKey, u);
  // The user and everyone who shares a room with them hear it once.
  const QByteArray line = Line({old, ":RPL_NICK ", newNick});
  Send(u, line);
  // Simulated people hear nothing, so only the other clients are kept in
  // told: a channel full of simulated people costs no set entries, and is
  // walked only until every other client in it has been met.
  QSet<User*> told;
  for (const Room* r : u->rooms) {
    int others = r->realMembers - (u->IsSimulated() ? 0 : 1);
    for (auto it = r->members.begin(); others > 0 && it != r->members.end(); ++it) {
      User* m = *it;
      if (m == u || m->IsSimulated()) continue;
      --others;
      if (told.contains(m)) continue;
      told.insert(m);
      Send(m, line);
      // A client that ignores the old nick now ignores the new one.
      if (m->ignored.remove(oldKey)) m->ignored.insert(newKey);
    }
  }
}

// ---------------------------------------------------------------------------
// What simulated people do

bool ChatRules::Join(User* user, Room* room) {
  if (!user || !room || room->isPrivate || user->In(room) || static_cast<int>(room->members.size()) >= room->capacity)
    return false;
  AddMember(user, room);
  return true;
}

void ChatRules::Part(User* user, Room* room) {
  if (user && room && user->In(room)) RemoveMember(user, room);
}

void ChatRules::Say(User* user, Room* room, const QByteArray& text) {
  if (user && room && user->In(room)) Deliver(user, room, text.left(options_.maxMessageBytes));
}

bool ChatRules::Rename(User* user, const QByteArray& newNick) {
  // Simulated people never take a registered nick.
  if (!user || accounts_.contains(Fold(newNick)) || !ClaimNick(user, newNick, {}).refusal.isEmpty()) return false;
  ApplyRename(user, newNick);
  return true;
}

void ChatRules::Reply(const User* u, std::initializer_list<QByteArrayView> parts) {
  if (!u->IsSimulated()) ReplyTo(u->connection, parts);
}

void ChatRules::ReplyTo(quint64 id, std::initializer_list<QByteArrayView> parts) {
  // The line is built in the kept buffer, taken out while it is sent: a
  // reply made while the outbox sends this one finds none and makes its
  // own, and an outbox that keeps the line keeps it whole (the next reply
  // writes to a buffer of its own then).
  QByteArray line = std::exchange(spare_, QByteArray());
  JoinInto(line, parts);
  outbox_.Send(id, line);
  spare_ = std::move(line);
}

void ChatRules::Send(const User* u, const QByteArray& plain) {
  if (!u->IsSimulated()) outbox_.Send(u->connection, plain);
}

void ChatRules::SendToMembers(const Room* r, const QByteArray& plain) {
  // Until every client among the members has had it: the rest are
  // simulated people.
  int clients = r->realMembers;
  for (auto it = r->members.begin(); clients > 0 && it != r->members.end(); ++it) {
    if ((*it)->IsSimulated()) continue;
    --clients;
    outbox_.Send((*it)->connection, plain);
  }
}

}  // namespace tertul::server
