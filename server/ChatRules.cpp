#include "ChatRules.h"

#include <algorithm>

#include "Names.h"
#include "Text.h"

namespace tertul::server {

namespace {

// Client-chosen names echoed in replies are cut to this length.
constexpr qsizetype kEchoBytes = 100;

// A line from its parts, made in one allocation: the rules make one for
// every reply and every member told, and adding the parts one by one would
// copy the line again for each.
template <typename... Parts>
QByteArray Line(const Parts&... parts) {
  QByteArray line;
  line.reserve((QByteArrayView(parts).size() + ...));
  (line.append(QByteArrayView(parts)), ...);
  return line;
}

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
  return {Trim(field.left(colon)), Trim(field.mid(colon + 1))};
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
    users_.emplace(key, u.get());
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

User* ChatRules::FindUser(const QByteArray& nick) const { return UserByKey(FoldedKey(nick).View()); }

User* ChatRules::UserByKey(QByteArrayView key) const {
  const auto it = users_.find(key);
  return it == users_.end() ? nullptr : it->second;
}

Room* ChatRules::FindRoom(const QByteArray& name) const {
  const auto it = rooms_.find(FoldedKey(name).View());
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
    const std::vector<Room*> rooms = u->rooms;
    for (Room* r : rooms) RemoveMember(u, r);
    if (const auto user = users_.find(FoldedKey(u->nick).View()); user != users_.end()) users_.erase(user);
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
  // QByteArray::toUpper changes only 'a' to 'z', as UpperAscii does.
  const QByteArray command = word.toByteArray().toUpper();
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
        outbox_.Send(id, Line("servidor:ERR_NOTREGISTERED ", command.left(20)));
      }
      return;
    case Stage::Online: HandleCommand(id, v.user.get(), command, params); return;
  }
}

ChatRules::NickClaim ChatRules::ClaimNick(const User* claimant, const QByteArray& nick, const QByteArray& pass) const {
  if (!NickProblem(nick).isEmpty()) return {{}, Line("servidor:ERR_ERRONEUSNICKNAME ", nick.left(kEchoBytes))};
  // Asking for one's own nick again changes nothing.
  if (claimant && nick == claimant->nick) return {claimant->type, {}};
  const QByteArray key = Fold(nick);
  const User* holder = UserByKey(key);
  if (holder && holder != claimant) return {{}, Line("servidor:ERR_NICKNAMEINUSE ", nick)};
  const auto account = accounts_.constFind(key);
  if (account == accounts_.cend()) return {"USUARIONOREGISTRADO", {}};
  if (account->passPhrase != pass) return {{}, Line("servidor:ERR_PASSWDMISMATCH ", nick)};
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
  users_.insert_or_assign(Fold(nick), user.get());
  v.user = std::move(user);
  v.stage = Stage::Online;
  outbox_.Send(id, Line("servidor:RPL_NICK ", nick));
  outbox_.Send(id, Line("servidor:RPL_STATSCOUNT ", QByteArray::number(users_.size())));
  if (log) log("chat " + ForLog(nick) + ": logged in");
}

void ChatRules::HandleCommand(quint64 id, User* u, const QByteArray& command, const QByteArray& params) {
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
    Send(u, Line("servidor:ERR_UNKNOWNCOMMAND ", command.left(20)));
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
    for (const QByteArray& c : std::as_const(categories_)) Send(u, Line("servidor:RPL_LISTCATEGORY /", c));
  } else {
    const FoldedKey category(QByteArrayView(params).sliced(params.startsWith('/') ? 1 : 0));
    for (std::size_t i = 0; i < channels_.size(); ++i) {
      const Room* r = channels_[i];
      if (channelCategories_[i] == category.View())
        Send(u, Line("servidor:RPL_LIST ", r->name, " ", QByteArray::number(r->members.size())));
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
    Send(u, Line("servidor:ERR_NOSUCHCHANNEL ", name.left(kEchoBytes)));
  } else if (u->In(r)) {
    Send(u, Line("servidor:ERR_YOURONCHANNEL ", r->name));
  } else if (!r->key.isEmpty() && key != r->key) {
    Send(u, Line("servidor:ERR_BADCHANNELKEY ", r->name));
  } else if (static_cast<int>(r->members.size()) >= r->capacity) {
    Send(u, Line("servidor:ERR_CHANNELISFULL ", r->name));
  } else if (static_cast<int>(u->rooms.size()) - u->privateRooms >= options_.maxChannelsPerUser) {
    Send(u, Line("servidor:ERR_TOOMANYCHANNELS ", r->name));
  } else {
    AddMember(u, r);
    if (!r->topic.isEmpty()) Send(u, Line("servidor:RPL_TOPIC ", r->name, ":", r->topic));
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
    Send(u, Line("servidor:RPL_NAMESEND ", name.left(kEchoBytes)));
    return;
  }
  // Long member lists go out over several lines.
  const QByteArray head = Line("servidor:RPL_NAMES ", r->name, ":");
  QByteArray list;
  for (const User* m : r->members) {
    // "nick type", appended in place.
    const qsizetype entry = m->nick.size() + 1 + m->type.size();
    if (!list.isEmpty() && list.size() + 1 + entry > options_.namesLineBytes) {
      Send(u, Line(head, list));
      list.resize(0);  // keeps its room for the next line
    }
    if (!list.isEmpty()) list += ' ';
    list += m->nick;
    list += ' ';
    list += m->type;
  }
  if (!list.isEmpty()) Send(u, Line(head, list));
  Send(u, Line("servidor:RPL_NAMESEND ", r->name));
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
        Send(u, Line("servidor:RPL_NAMES ", r->name, ":", m->nick, " ", m->type));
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
    Send(u, Line("servidor:RPL_PART ", r ? r->name : name.left(kEchoBytes), ":", u->nick));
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
      Send(u, Line("servidor:ERR_NOSUCHCHANNEL ", target.left(kEchoBytes)));
    } else if (!u->In(r)) {
      Send(u, Line("servidor:ERR_CANNOTSENDTOCHAN ", r->name));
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
    Send(u, Line("servidor:ERR_NOSUCHNICK ", target.left(kEchoBytes)));
  } else if (to == u) {
    Send(u, Line("servidor:ERR_CANNOTSENDTOSELF ", u->nick));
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
    Send(from, Line("servidor:ERR_TOOMANYCHANNELS ", to->nick));
    return;
  }
  auto room = std::make_unique<Room>();
  Room* r = room.get();
  r->name = Line("/#PRIV_", QByteArray::number(nextPrivateRoom_++));
  r->isPrivate = true;
  r->capacity = 2;
  rooms_[Fold(r->name)] = std::move(room);
  for (User* m : {from, to}) Seat(m, r);
  SendToMembers(r, Line("servidor:RPL_JOIN ", r->name, ":", from->nick, " ", from->type));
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
  SendToMembers(r, Line("servidor:RPL_JOIN ", r->name, ":", u->nick, " ", u->type));
}

void ChatRules::RemoveMember(User* u, Room* r) {
  const QByteArray line = Line("servidor:RPL_PART ", r->name, ":", u->nick);
  QByteArray key;  // folded when a member ignores anyone
  for (User* m : r->members) {
    if (m->IsSimulated()) continue;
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
  if (const auto room = rooms_.find(FoldedKey(r->name).View()); room != rooms_.end()) rooms_.erase(room);
}

void ChatRules::Deliver(User* from, Room* r, const QByteArray& text) {
  const QByteArray line = Line(from->nick, ":PRIVMSG ", r->name, ":", text);
  QByteArray key;  // folded when a member ignores anyone
  std::vector<User*> simulated;
  for (User* m : r->members) {
    if (!m->IsSimulated()) {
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
  const QByteArray oldKey = Fold(old);
  const QByteArray newKey = Fold(newNick);
  users_.erase(oldKey);
  u->nick = newNick;
  users_.insert_or_assign(newKey, u);
  // The user and everyone who shares a room with them hear it once.
  const QByteArray line = Line(old, ":RPL_NICK ", newNick);
  // Simulated people hear nothing, so only clients are kept in told: a
  // channel full of simulated people costs no set entries.
  QSet<User*> told;
  auto tell = [&](User* m) {
    if (m->IsSimulated() || told.contains(m)) return;
    told.insert(m);
    Send(m, line);
    // A client that ignores the old nick now ignores the new one.
    if (m != u && m->ignored.remove(oldKey)) m->ignored.insert(newKey);
  };
  tell(u);
  for (const Room* r : u->rooms) {
    for (User* m : r->members) tell(m);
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

void ChatRules::Send(const User* u, const QByteArray& plain) {
  if (!u->IsSimulated()) outbox_.Send(u->connection, plain);
}

void ChatRules::SendToMembers(const Room* r, const QByteArray& plain) {
  for (const User* m : r->members) Send(m, plain);
}

}  // namespace tertul::server
