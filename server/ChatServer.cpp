#include "ChatServer.h"

#include <QDateTime>
#include <QTcpSocket>
#include <algorithm>

#include "Codec.h"
#include "FrameSplitter.h"
#include "Names.h"
#include "Text.h"

namespace tertul::server {

namespace {

// Bytes taken from a socket at a time; also the size of Qt's own read
// buffer, so a client that floods is held back by TCP instead of memory.
constexpr qint64 kReadChunk = 64 * 1024;
// Client-chosen names echoed in replies are cut to this length.
constexpr qsizetype kEchoBytes = 100;
// How long one client's frames may run before the others get a turn.
constexpr qint64 kTurnNs = 5 * 1000 * 1000;
// How long a closing connection may take to send its last bytes.
constexpr int kFlushMs = 5000;

QByteArray PeerText(const QTcpSocket* socket) {
  QHostAddress address = socket->peerAddress();
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  if (mapped) address = QHostAddress(v4);
  return address.toString().toLatin1() + ":" + QByteArray::number(socket->peerPort());
}

QByteArray FirstWord(const QByteArray& text) {
  const qsizetype space = text.indexOf(' ');
  return space >= 0 ? text.left(space) : text;
}

}  // namespace

struct Session {
  enum class State { AwaitPass, AwaitNick, Online };

  quint64 id = 0;
  QTcpSocket* socket = nullptr;
  QByteArray peer;
  State state = State::AwaitPass;
  FrameSplitter in;  // received bytes not yet handled
  qint64 connectedAt = 0;
  qint64 lastHeard = 0;
  std::unique_ptr<User> user;  // from a successful login on
  int frames = 0;
  bool pumpQueued = false;
  bool peerClosed = false;
  bool closing = false;
  bool flush = false;  // let the socket send what it holds before closing
  QByteArray reason;
};

bool User::In(const Room* room) const { return std::find(rooms.begin(), rooms.end(), room) != rooms.end(); }

ChatServer::ChatServer(ChatOptions options, const WorldSpec& world, QObject* parent)
    : QObject(parent), options_(std::move(options)) {
  clock_.start();
  categories_ = world.categories;
  for (const AccountSpec& a : world.accounts) accounts_.insert(Fold(a.nick), Account{a.nick, a.passPhrase, a.type});
  for (const SimulatedSpec& p : world.people) {
    if (users_.contains(Fold(p.nick))) continue;
    auto u = std::make_unique<User>();
    u->nick = p.nick;
    u->type = p.type;
    users_.insert(Fold(p.nick), u.get());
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
      User* u = users_.value(Fold(nick));
      if (!u || u->In(r) || static_cast<int>(r->members.size()) >= r->capacity) continue;
      r->members.push_back(u);
      u->rooms.push_back(r);
    }
    if (rooms_.count(Fold(r->name))) continue;
    channels_.push_back(r);
    rooms_[Fold(r->name)] = std::move(room);
  }

  listener_.setListenBacklogSize(1024);
  connect(&listener_, &QTcpServer::newConnection, this, &ChatServer::OnNewConnection);
  pingTimer_.setInterval(options_.pingIntervalMs);
  connect(&pingTimer_, &QTimer::timeout, this, &ChatServer::PingAll);
  pingTimer_.start();
  idleTimer_.setInterval(std::clamp(options_.idleTimeoutMs / 4, 10, 5000));
  connect(&idleTimer_, &QTimer::timeout, this, &ChatServer::DropSilent);
  idleTimer_.start();
}

ChatServer::~ChatServer() {
  listener_.close();
  for (Session* s : std::as_const(sessions_)) {
    if (!s->closing) s->reason = "server stopping";
    Log("chat " + s->peer + " #" + QByteArray::number(s->id) + ": " + s->reason);
    QObject::disconnect(s->socket, nullptr, this, nullptr);
    s->socket->abort();
    delete s;
  }
  sessions_.clear();
}

bool ChatServer::Listen(const QHostAddress& address, quint16 port, QString* error) {
  if (listener_.listen(address, port)) return true;
  if (error) *error = listener_.errorString();
  return false;
}

User* ChatServer::FindUser(const QByteArray& nick) const { return users_.value(Fold(nick)); }

Room* ChatServer::FindRoom(const QByteArray& name) const {
  const auto it = rooms_.find(Fold(name));
  return it != rooms_.end() ? it->second.get() : nullptr;
}

// ---------------------------------------------------------------------------
// Connections and frames

void ChatServer::OnNewConnection() {
  while (QTcpSocket* socket = listener_.nextPendingConnection()) {
    const QByteArray peer = PeerText(socket);
    if (sessions_.size() >= options_.maxClients) {
      Log("chat " + peer + ": refused, " + QByteArray::number(options_.maxClients) + " clients are connected");
      socket->abort();
      socket->deleteLater();
      continue;
    }
    auto* s = new Session;
    s->id = nextSessionId_++;
    s->socket = socket;
    s->peer = peer;
    s->connectedAt = s->lastHeard = clock_.elapsed();
    sessions_.insert(s->id, s);
    socket->setReadBufferSize(kReadChunk);
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    const quint64 id = s->id;
    connect(socket, &QTcpSocket::readyRead, this, [this, id] {
      Session* s = sessions_.value(id);
      if (s && !s->closing && !s->pumpQueued) Pump(id);
    });
    connect(socket, &QTcpSocket::disconnected, this, [this, id] { OnPeerClosed(id); });
    connect(socket, &QTcpSocket::errorOccurred, this, [this, id](QAbstractSocket::SocketError error) {
      if (error == QAbstractSocket::RemoteHostClosedError) return;  // disconnected follows
      if (Session* s = sessions_.value(id)) Drop(s, "connection error: " + s->socket->errorString().toUtf8(), false);
    });
  }
}

void ChatServer::OnPeerClosed(quint64 id) {
  Session* s = sessions_.value(id);
  if (!s || s->closing) return;
  // Frames that arrived before the close are still handled.
  s->peerClosed = true;
  if (!s->pumpQueued) Pump(id);
}

void ChatServer::QueuePump(Session* s) {
  if (s->pumpQueued) return;
  s->pumpQueued = true;
  QMetaObject::invokeMethod(
      this, [this, id = s->id] { Pump(id); }, Qt::QueuedConnection);
}

void ChatServer::Pump(quint64 id) {
  Session* s = sessions_.value(id);
  if (!s) return;
  s->pumpQueued = false;
  // A turn ends after a number of frames or a few milliseconds, whichever
  // comes first, so that no client holds up the others for long.
  int budget = options_.framesPerTurn;
  QElapsedTimer turn;
  turn.start();
  while (!s->closing) {
    if (!s->in.HasFrame()) {
      s->in.Compact();
      if (s->in.PendingBytes() > options_.maxFrameBytes) {
        Drop(s, "sent " + QByteArray::number(s->in.PendingBytes()) + " bytes without a frame delimiter", false);
        return;
      }
      // Once the peer has closed, Qt closes the device when its buffer is empty.
      const QByteArray chunk = s->socket->isReadable() ? s->socket->read(kReadChunk) : QByteArray();
      if (chunk.isEmpty()) {
        if (s->peerClosed) Drop(s, "closed by the client", false);
        return;
      }
      s->in.Append(chunk);
      s->lastHeard = clock_.elapsed();
      continue;
    }
    if (budget-- <= 0 || turn.nsecsElapsed() > kTurnNs) {
      // Let the other clients have their turn.
      QueuePump(s);
      return;
    }
    HandleFrame(s, *s->in.Next());
  }
}

void ChatServer::HandleFrame(Session* s, const QByteArray& body) {
  ++s->frames;
  const QByteArray line = DecodeClientFrame(body, options_.scrambleKey);
  // "<sender>:COMMAND params". The sender is not trusted: the session knows
  // who its user is.
  const qsizetype colon = line.indexOf(':');
  const QByteArray rest = Trim(colon >= 0 ? line.mid(colon + 1) : line);
  const qsizetype space = rest.indexOf(' ');
  const QByteArray command = UpperAscii(space >= 0 ? rest.left(space) : rest);
  const QByteArray params = space >= 0 ? Trim(rest.mid(space + 1)) : QByteArray();
  if (command.isEmpty()) return;

  switch (s->state) {
    case Session::State::AwaitPass:
      if (command == "PASS" && params == options_.accessToken) {
        s->state = Session::State::AwaitNick;
        SendFrame(s, Frame("servidor:RPL_PASS"));
      } else {
        Drop(s, command == "PASS" ? "wrong access token" : "did not send the access token", true);
      }
      return;
    case Session::State::AwaitNick:
      if (command == "NICK") {
        HandleLogin(s, params);
      } else if (command == "QUIT") {
        Drop(s, "quit before logging in", true);
      } else if (command != "PONG" && command != "PASS") {
        SendFrame(s, Frame("servidor:ERR_NOTREGISTERED " + command.left(20)));
      }
      return;
    case Session::State::Online: HandleCommand(s, command, params); return;
  }
}

void ChatServer::HandleLogin(Session* s, const QByteArray& params) {
  const qsizetype colon = params.indexOf(':');
  const QByteArray nick = Trim(colon >= 0 ? params.left(colon) : params);
  const QByteArray pass = colon >= 0 ? Trim(params.mid(colon + 1)) : QByteArray();
  if (!NickProblem(nick).isEmpty()) {
    SendFrame(s, Frame("servidor:ERR_ERRONEUSNICKNAME " + nick.left(kEchoBytes)));
    return;
  }
  const QByteArray key = Fold(nick);
  if (users_.contains(key)) {
    SendFrame(s, Frame("servidor:ERR_NICKNAMEINUSE " + nick));
    return;
  }
  const auto account = accounts_.constFind(key);
  if (account != accounts_.cend() && account->passPhrase != pass) {
    SendFrame(s, Frame("servidor:ERR_PASSWDMISMATCH " + nick));
    return;
  }
  auto user = std::make_unique<User>();
  user->nick = nick;
  user->type = account != accounts_.cend() ? account->type : QByteArray("USUARIONOREGISTRADO");
  user->session = s;
  users_.insert(key, user.get());
  s->user = std::move(user);
  s->state = Session::State::Online;
  SendFrame(s, Frame("servidor:RPL_NICK " + nick));
  SendFrame(s, Frame("servidor:RPL_STATSCOUNT " + QByteArray::number(users_.size())));
}

void ChatServer::HandleCommand(Session* s, const QByteArray& command, const QByteArray& params) {
  User* u = s->user.get();
  if (command == "PRIVMSG") {
    HandlePrivMsg(u, params);
  } else if (command == "JOIN") {
    HandleJoin(u, params);
  } else if (command == "PART") {
    HandlePart(u, params);
  } else if (command == "NAMES") {
    HandleNames(u, params);
  } else if (command == "LIST") {
    HandleList(u, params);
  } else if (command == "NICK") {
    HandleNickChange(u, params);
  } else if (command == "IGNORE") {
    HandleIgnore(u, params);
  } else if (command == "QUIT") {
    Drop(s, "quit", true);
  } else if (command != "PONG" && command != "PASS") {
    Send(u, "servidor:ERR_UNKNOWNCOMMAND " + command.left(20));
  }
}

// ---------------------------------------------------------------------------
// Commands of a logged-in client

void ChatServer::HandleNickChange(User* u, const QByteArray& params) {
  const qsizetype colon = params.indexOf(':');
  const QByteArray nick = Trim(colon >= 0 ? params.left(colon) : params);
  const QByteArray pass = colon >= 0 ? Trim(params.mid(colon + 1)) : QByteArray();
  if (!NickProblem(nick).isEmpty()) {
    Send(u, "servidor:ERR_ERRONEUSNICKNAME " + nick.left(kEchoBytes));
    return;
  }
  if (nick == u->nick) return;
  const User* holder = users_.value(Fold(nick));
  if (holder && holder != u) {
    Send(u, "servidor:ERR_NICKNAMEINUSE " + nick);
    return;
  }
  const auto account = accounts_.constFind(Fold(nick));
  if (account != accounts_.cend() && account->passPhrase != pass) {
    Send(u, "servidor:ERR_PASSWDMISMATCH " + nick);
    return;
  }
  u->type = account != accounts_.cend() ? account->type : QByteArray("USUARIONOREGISTRADO");
  ApplyRename(u, nick);
}

void ChatServer::HandleList(User* u, const QByteArray& params) {
  if (params.isEmpty()) {
    for (const QByteArray& c : std::as_const(categories_)) Send(u, "servidor:RPL_LISTCATEGORY /" + c);
  } else {
    const QByteArray category = Fold(params.startsWith('/') ? params.mid(1) : params);
    for (const Room* r : channels_) {
      if (Fold(r->category) == category)
        Send(u, "servidor:RPL_LIST " + r->name + " " + QByteArray::number(r->members.size()));
    }
  }
  Send(u, "servidor:RPL_LISTEND");
}

void ChatServer::HandleJoin(User* u, const QByteArray& params) {
  // "room" or "room c key".
  const QByteArray name = FirstWord(params);
  QByteArray key;
  if (name.size() < params.size()) {
    const QByteArray rest = params.mid(name.size() + 1);
    if (rest.startsWith("c ")) key = rest.mid(2);
  }
  Room* r = FindRoom(name);
  if (!r || r->isPrivate) {
    Send(u, "servidor:ERR_NOSUCHCHANNEL " + name.left(kEchoBytes));
  } else if (u->In(r)) {
    Send(u, "servidor:ERR_YOURONCHANNEL " + r->name);
  } else if (!r->key.isEmpty() && key != r->key) {
    Send(u, "servidor:ERR_BADCHANNELKEY " + r->name);
  } else if (static_cast<int>(r->members.size()) >= r->capacity) {
    Send(u, "servidor:ERR_CHANNELISFULL " + r->name);
  } else if (static_cast<int>(u->rooms.size()) - u->privateRooms >= options_.maxChannelsPerUser) {
    Send(u, "servidor:ERR_TOOMANYCHANNELS " + r->name);
  } else {
    AddMember(u, r);
    if (!r->topic.isEmpty()) Send(u, "servidor:RPL_TOPIC " + r->name + ":" + r->topic);
  }
}

void ChatServer::HandleNames(User* u, const QByteArray& params) {
  if (params == "* q" || params.startsWith("* q ")) {
    HandleSearch(u, Trim(params.mid(3)));
    return;
  }
  const QByteArray name = FirstWord(params);
  const Room* r = FindRoom(name);
  if (!r || (r->isPrivate && !u->In(r))) {
    Send(u, "servidor:RPL_NAMESEND " + name.left(kEchoBytes));
    return;
  }
  // Long member lists go out over several lines.
  const QByteArray head = "servidor:RPL_NAMES " + r->name + ":";
  QByteArray list;
  for (const User* m : r->members) {
    const QByteArray entry = m->nick + " " + m->type;
    if (!list.isEmpty() && list.size() + 1 + entry.size() > options_.namesLineBytes) {
      Send(u, head + list);
      list.clear();
    }
    if (!list.isEmpty()) list += ' ';
    list += entry;
  }
  if (!list.isEmpty()) Send(u, head + list);
  Send(u, "servidor:RPL_NAMESEND " + r->name);
}

void ChatServer::HandleSearch(User* u, const QByteArray& pattern) {
  if (!pattern.isEmpty()) {
    const QByteArray p = pattern.left(kEchoBytes);
    std::vector<std::pair<QByteArray, const User*>> found;
    for (const User* m : std::as_const(users_)) {
      if (WildcardMatch(p, m->nick)) found.emplace_back(Fold(m->nick), m);
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    int lines = 0;
    for (const auto& [key, m] : found) {
      for (const Room* r : m->rooms) {
        if (r->isPrivate || lines >= options_.maxSearchLines) continue;
        Send(u, "servidor:RPL_NAMES " + r->name + ":" + m->nick + " " + m->type);
        ++lines;
      }
    }
  }
  Send(u, "servidor:RPL_NAMESEND");
}

void ChatServer::HandlePart(User* u, const QByteArray& params) {
  const QByteArray name = FirstWord(params);
  Room* r = FindRoom(name);
  if (r && u->In(r)) {
    RemoveMember(u, r);
  } else {
    // Not there (any more): confirm anyway, so that the client can close a
    // window it still has for the room.
    Send(u, "servidor:RPL_PART " + (r ? r->name : name.left(kEchoBytes)) + ":" + u->nick);
  }
}

void ChatServer::HandlePrivMsg(User* u, const QByteArray& params) {
  const QByteArray target = FirstWord(params);
  const QByteArray text =
      target.size() < params.size() ? params.mid(target.size() + 1, options_.maxMessageBytes) : QByteArray();
  if (target.isEmpty()) return;
  if (target.startsWith('/')) {
    Room* r = FindRoom(target);
    if (!r) {
      Send(u, "servidor:ERR_NOSUCHCHANNEL " + target.left(kEchoBytes));
    } else if (!u->In(r)) {
      Send(u, "servidor:ERR_CANNOTSENDTOCHAN " + r->name);
    } else {
      Deliver(u, r, text);
    }
    return;
  }
  User* to = users_.value(Fold(target));
  if (!to) {
    Send(u, "servidor:ERR_NOSUCHNICK " + target.left(kEchoBytes));
  } else if (to == u) {
    Send(u, "servidor:ERR_CANNOTSENDTOSELF " + u->nick);
  } else {
    OpenPrivateRoom(u, to, text);
  }
}

void ChatServer::HandleIgnore(User* u, const QByteArray& params) {
  // "add p nick" or "del p nick".
  QList<QByteArray> words;
  for (const QByteArray& w : params.left(3 * kEchoBytes).split(' ')) {
    if (!w.isEmpty()) words.append(w);
  }
  if (words.size() < 3) return;
  const QByteArray key = Fold(words[2]);
  const QByteArray what = UpperAscii(words[0]);
  if (what == "ADD") {
    if (u->ignored.size() < options_.maxIgnoredPerUser) u->ignored.insert(key);
  } else if (what == "DEL") {
    u->ignored.remove(key);
  }
}

void ChatServer::OpenPrivateRoom(User* from, User* to, const QByteArray& text) {
  // Simulated people take any number of private rooms: every room also
  // counts for the client that opened it, which bounds them.
  if (from->privateRooms >= options_.maxPrivateRoomsPerUser ||
      (!to->IsSimulated() && to->privateRooms >= options_.maxPrivateRoomsPerUser)) {
    Send(from, "servidor:ERR_TOOMANYCHANNELS " + to->nick);
    return;
  }
  auto room = std::make_unique<Room>();
  Room* r = room.get();
  r->name = "/#PRIV_" + QByteArray::number(nextPrivateRoom_++);
  r->isPrivate = true;
  r->capacity = 2;
  rooms_[Fold(r->name)] = std::move(room);
  for (User* m : {from, to}) {
    r->members.push_back(m);
    if (!m->IsSimulated()) ++r->realMembers;
    m->rooms.push_back(r);
    ++m->privateRooms;
  }
  const QByteArray frame = Frame("servidor:RPL_JOIN " + r->name + ":" + from->nick + " " + from->type);
  for (User* m : r->members) {
    if (m->session) SendFrame(m->session, frame);
  }
  Deliver(from, r, text);
}

// ---------------------------------------------------------------------------
// Rooms and delivery

void ChatServer::AddMember(User* u, Room* r) {
  r->members.push_back(u);
  if (!u->IsSimulated()) ++r->realMembers;
  u->rooms.push_back(r);
  const QByteArray frame = Frame("servidor:RPL_JOIN " + r->name + ":" + u->nick + " " + u->type);
  for (User* m : r->members) {
    if (m->session) SendFrame(m->session, frame);
  }
}

void ChatServer::RemoveMember(User* u, Room* r) {
  const QByteArray frame = Frame("servidor:RPL_PART " + r->name + ":" + u->nick);
  const QByteArray key = Fold(u->nick);
  for (User* m : r->members) {
    if (!m->session) continue;
    SendFrame(m->session, frame);
    // A client forgets that it ignores someone who leaves one of its
    // channels; so does the server, or the two would disagree.
    if (!r->isPrivate && m != u) m->ignored.remove(key);
  }
  r->members.erase(std::find(r->members.begin(), r->members.end(), u));
  if (!u->IsSimulated()) --r->realMembers;
  u->rooms.erase(std::find(u->rooms.begin(), u->rooms.end(), r));
  if (r->isPrivate) {
    --u->privateRooms;
    if (r->realMembers == 0) DeleteRoom(r);
  }
}

void ChatServer::DeleteRoom(Room* r) {
  for (User* m : r->members) {
    m->rooms.erase(std::find(m->rooms.begin(), m->rooms.end(), r));
    if (r->isPrivate) --m->privateRooms;
  }
  rooms_.erase(Fold(r->name));
}

void ChatServer::Deliver(User* from, Room* r, const QByteArray& text) {
  const QByteArray frame = Frame(from->nick + ":PRIVMSG " + r->name + ":" + text);
  const QByteArray key = Fold(from->nick);
  std::vector<User*> simulated;
  for (User* m : r->members) {
    if (m->session) {
      // The author always gets the echo.
      if (m == from || !m->ignored.contains(key)) SendFrame(m->session, frame);
    } else if (m != from && r->isPrivate) {
      simulated.push_back(m);
    }
  }
  if (onPrivateToSimulated) {
    for (User* m : simulated) onPrivateToSimulated(r, from, m, text);
  }
}

void ChatServer::ApplyRename(User* u, const QByteArray& newNick) {
  const QByteArray old = u->nick;
  const QByteArray oldKey = Fold(old);
  const QByteArray newKey = Fold(newNick);
  users_.remove(oldKey);
  u->nick = newNick;
  users_.insert(newKey, u);
  // The user and everyone who shares a room with them hear it once.
  const QByteArray frame = Frame(old + ":RPL_NICK " + newNick);
  QSet<User*> told;
  auto tell = [&](User* m) {
    if (told.contains(m)) return;
    told.insert(m);
    if (!m->session) return;
    SendFrame(m->session, frame);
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

bool ChatServer::Join(User* user, Room* room) {
  if (!user || !room || room->isPrivate || user->In(room) || static_cast<int>(room->members.size()) >= room->capacity)
    return false;
  AddMember(user, room);
  return true;
}

void ChatServer::Part(User* user, Room* room) {
  if (user && room && user->In(room)) RemoveMember(user, room);
}

void ChatServer::Say(User* user, Room* room, const QByteArray& text) {
  if (user && room && user->In(room)) Deliver(user, room, text.left(options_.maxMessageBytes));
}

bool ChatServer::Rename(User* user, const QByteArray& newNick) {
  if (!user || !NickProblem(newNick).isEmpty() || accounts_.contains(Fold(newNick))) return false;
  const User* holder = users_.value(Fold(newNick));
  if (holder && holder != user) return false;
  ApplyRename(user, newNick);
  return true;
}

// ---------------------------------------------------------------------------
// Output, dropping, timers

QByteArray ChatServer::Frame(const QByteArray& plain) const { return EncodeServerFrame(plain, options_.scrambleKey); }

void ChatServer::Send(User* u, const QByteArray& plain) {
  if (u->session) SendFrame(u->session, Frame(plain));
}

void ChatServer::SendFrame(Session* s, const QByteArray& frame) {
  if (s->closing) return;
  s->socket->write(frame);
  if (s->socket->bytesToWrite() > options_.maxOutputBytes)
    Drop(s, "does not read: " + QByteArray::number(s->socket->bytesToWrite()) + " bytes unsent", false);
}

void ChatServer::Drop(Session* s, const QByteArray& reason, bool flush) {
  // Only marked here: the session may be in the middle of a delivery loop.
  // Reap takes it out of its rooms once the current event is handled.
  if (s->closing) return;
  s->closing = true;
  s->flush = flush;
  s->reason = reason;
  dropped_.push_back(s->id);
  if (!reapQueued_) {
    reapQueued_ = true;
    QMetaObject::invokeMethod(this, &ChatServer::Reap, Qt::QueuedConnection);
  }
}

void ChatServer::Reap() {
  reapQueued_ = false;
  while (!dropped_.empty()) {
    Session* s = sessions_.take(dropped_.front());
    dropped_.pop_front();
    if (s) Close(s);
  }
}

void ChatServer::Close(Session* s) {
  QByteArray who = " (no nick)";
  if (User* u = s->user.get()) {
    who = " " + ForLog(u->nick);
    const std::vector<Room*> rooms = u->rooms;
    for (Room* r : rooms) RemoveMember(u, r);
    users_.remove(Fold(u->nick));
  }
  const qint64 seconds = (clock_.elapsed() - s->connectedAt) / 1000;
  Log("chat " + s->peer + " #" + QByteArray::number(s->id) + who + ": " + s->reason + " after " +
      QByteArray::number(seconds) + " s, " + QByteArray::number(s->frames) + " lines");

  QTcpSocket* socket = s->socket;
  QObject::disconnect(socket, nullptr, this, nullptr);
  if (s->flush && socket->state() == QAbstractSocket::ConnectedState) {
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    QTimer::singleShot(kFlushMs, socket, [socket] {
      socket->abort();
      socket->deleteLater();
    });
    socket->disconnectFromHost();
  } else {
    socket->abort();
    socket->deleteLater();
  }
  delete s;
}

void ChatServer::PingAll() {
  const QByteArray frame = Frame("servidor:PING " + QByteArray::number(QDateTime::currentSecsSinceEpoch()));
  for (Session* s : std::as_const(sessions_)) {
    if (s->state != Session::State::AwaitPass) SendFrame(s, frame);
  }
}

void ChatServer::DropSilent() {
  const qint64 now = clock_.elapsed();
  for (Session* s : std::as_const(sessions_)) {
    if (!s->closing && now - s->lastHeard > options_.idleTimeoutMs)
      Drop(s, "silent for " + QByteArray::number((now - s->lastHeard) / 1000) + " s", false);
  }
}

void ChatServer::Log(const QByteArray& line) const {
  if (options_.log) options_.log(line);
}

}  // namespace tertul::server
