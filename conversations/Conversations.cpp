#include "Conversations.h"

#include <algorithm>

#include "Collation.h"
#include "Dispatcher.h"
#include "MainPanel.h"
#include "Reconnect.h"
#include "Send.h"
#include "Text.h"

namespace tertul {

ReplyHandlers ConversationHandlers() {
  ReplyHandlers h;
  h.HandlePrivMsg = &HandlePrivMsg;
  h.HandleJoin = &HandleJoin;
  h.HandlePart = &HandlePart;
  h.HandleNames = &HandleNames;
  h.HandleNamesEnd = &HandleNamesEnd;
  h.HandleNick = &HandleNick;
  h.HandleTopic = &HandleTopic;
  h.HandleConnectionLost = &HandleConnectionLost;
  return h;
}

bool IsPrivateRoom(const QByteArray& room) { return room.startsWith("/#PRIV_"); }

namespace {

// The notices as bytes, converted once: they are written to every window.
const QByteArray& ConnectionLostNotice() {
  static const QByteArray text = Ui(kConnectionLostNotice);
  return text;
}

const QByteArray& ConnectedAgainNotice() {
  static const QByteArray text = Ui(kConnectedAgainNotice);
  return text;
}

// "nick type" to its two words; without a space the type is empty.
std::pair<QByteArray, QByteArray> NickAndType(const QByteArray& rest) {
  const qsizetype space = rest.indexOf(' ');
  if (space < 0) return {rest, QByteArray()};
  return {rest.left(space), rest.mid(space + 1)};
}

// Whether one more ordinary channel may be joined.
bool MayJoinAnother(Client& client) {
  return client.state.JoinedCount() < 3 || !client.main.IsChecked(Option::LimitChannels);
}

// The login is confirmed: the session is restored, and the channel windows
// still open join their rooms again, in the order they were opened, as far
// as the limit allows. The rest stay open, to be joined with "&Entrar".
void SessionStarted(Client& client) {
  ClientState& s = client.state;
  EndRestoring(client);
  s.ListQuietly = !s.ChannelsOpened.empty() || s.Queries.Count() > 0;
  if (s.QueriesToldLost) {
    s.QueriesToldLost = false;
    for (qsizetype i = 0; i < s.Queries.Count(); ++i)
      s.Queries.Object(i)->Escriu(ConnectedAgainNotice(), colours::Green);
  }
  qsizetype allowed = client.main.IsChecked(Option::LimitChannels) ? 3 - s.JoinedCount() : kMaxJoinedRooms;
  const std::vector<ChannelWindowPort*> opened = s.ChannelsOpened;
  for (ChannelWindowPort* window : opened) {
    if (allowed <= 0) break;
    const QByteArray room = window->ChannelName();
    if (s.JoinedRooms.Contains(room) || s.LeavingRooms.Contains(room)) continue;
    if (!SendLine(client, ":JOIN " + room)) break;
    --allowed;
  }
}

}  // namespace

void HandleConnectionLost(Client& client) {
  ClientState& s = client.state;
  s.JoinedRooms.Clear();
  s.PendingPartner.clear();
  // The part of a window the user closed will never be confirmed now.
  std::vector<QByteArray> leaving;
  for (qsizetype i = 0; i < s.LeavingRooms.Count(); ++i) leaving.push_back(s.LeavingRooms.Text(i));
  for (const QByteArray& room : leaving) CloseChannel(client, room);
  s.LeavingRooms.Clear();
  ForEachChannel(client, [&](ChannelWindowPort* w) {
    w->Escriu(ConnectionLostNotice(), colours::Green);
    w->ClearUsers();
    s.StaleRooms.Add(w->ChannelName());
  });
  // The server forgets private rooms with the connection: the next line
  // typed goes to the nick and opens a new one.
  for (qsizetype i = 0; i < s.Queries.Count(); ++i) {
    PrivateWindowPort* q = s.Queries.Object(i);
    q->Escriu(ConnectionLostNotice(), colours::Green);
    q->SetRoomName(QByteArray());
  }
  s.QueriesToldLost = s.Queries.Count() > 0;
  RefreshJoinButton(client);
}

void ChannelClosing(Client& client, const QByteArray& room) {
  ClientState& s = client.state;
  if (!s.StaleRooms.Contains(room) && SendLine(client, ":PART " + room)) {
    s.LeavingRooms.Add(room);
    return;
  }
  // Nothing to leave: the room was lost with a connection, or there is none.
  CloseChannel(client, room);
}

void HandleJoin(Client& client, const QByteArray& parameters) {
  ClientState& s = client.state;
  const auto [room, rest] = SplitAtColon(parameters);
  const auto [nick, type] = NickAndType(rest);
  if (IsPrivateRoom(room)) {
    // The server reports the user's own join when a conversation the user
    // started gets its room: it goes to the window of the nick last written
    // to. A join naming anyone else is someone opening a conversation with
    // the user, whose first message brings its own window.
    if (nick != s.OwnNick) return;
    PrivateWindowPort* q = FindQuery(client, s.PendingPartner, QByteArray(), false);
    if (q && q->RoomName().isEmpty()) {
      q->SetRoomName(room);
      s.PendingPartner.clear();
    }
    return;
  }
  ChannelWindowPort* window = FindChannel(client, room, true);
  // A window of the room from before a lost connection is in it again.
  if (window && nick == s.OwnNick && s.StaleRooms.Remove(room)) window->Escriu(ConnectedAgainNotice(), colours::Green);
  // Someone the user ignores is listed as ignored wherever they join.
  if (window) window->AddUser(nick, type, true, s.IgnoreList.Contains(nick));
  if (nick == s.OwnNick) {
    // A room counts once, however often the server reports the join.
    if (!s.JoinedRooms.Contains(room) && s.JoinedRooms.Count() < kMaxJoinedRooms) s.JoinedRooms.Add(room);
    RefreshJoinButton(client);
    SendLine(client, ":NAMES " + room);
  }
}

void HandlePart(Client& client, const QByteArray& parameters) {
  ClientState& s = client.state;
  const auto [room, nick] = SplitAtColon(parameters);
  if (IsPrivateRoom(room)) {
    // Only the room the partner's window talks in closes; a part of another
    // room of the same nick leaves the window as it is.
    PrivateWindowPort* q = FindQuery(client, nick, QByteArray(), false);
    if (q && EqualsUpperAscii(q->RoomName(), room)) {
      q->SetRoomName(QByteArray());
      q->NotifyClosed();
      SendLine(client, ":PART " + room);
    }
    return;
  }
  if (!nick.isEmpty() && nick != s.OwnNick) {
    // Leaving a channel does not end being ignored: that is the user's call.
    if (ChannelWindowPort* window = FindChannel(client, room, false)) window->RemoveUser(nick);
    return;
  }
  // The user's own part (or one naming nobody) lowers the count only for a
  // room that was counted.
  s.JoinedRooms.Remove(room);
  s.LeavingRooms.Remove(room);
  RefreshJoinButton(client);
  CloseChannel(client, room);
}

void HandleNames(Client& client, const QByteArray& parameters) {
  ClientState& s = client.state;
  const auto [room, restConst] = SplitAtColon(parameters);
  // The line answers the oldest request not yet closed: the server answers
  // one connection's requests in order. A line nobody asked for is taken as
  // a search answer.
  if (s.NamesRequests.empty() || s.NamesRequests.front().search) {
    // A search answer: the first nick of the line and the room it is in.
    const qsizetype space = restConst.indexOf(' ');
    const QByteArray nick = space >= 0 ? restConst.left(space) : QByteArray();
    if (nick.isEmpty()) return;  // names nobody: no window for an empty nick
    if (PrivateWindowPort* q = FindQuery(client, nick, QByteArray(), true)) q->ShowWhereabouts(room);
    return;
  }
  // A member list fills only the window of the room it was asked for.
  if (CompareText(room, s.NamesRequests.front().room) != 0) return;
  ChannelWindowPort* window = FindChannel(client, room, true);
  if (!window) return;
  // Pairs of "nick type", each word ending at a space or at the end of the
  // text (read in place: no working copy with a space appended).
  const QByteArray& rest = restConst;
  const qsizetype size = rest.size();
  auto wordEnd = [&](qsizetype from) {
    const qsizetype space = rest.indexOf(' ', from);
    return space >= 0 ? space : size;
  };
  for (qsizetype pos = 0; pos <= size;) {
    const qsizetype nickStart = pos;
    const qsizetype nickEnd = wordEnd(pos);
    pos = nickEnd + 1;
    const qsizetype typeStart = std::min(pos, size);
    const qsizetype typeEnd = pos <= size ? wordEnd(pos) : size;
    pos = typeEnd + 1;
    if (nickEnd == nickStart) continue;  // a doubled space names nobody
    const QByteArray nick = rest.mid(nickStart, nickEnd - nickStart);
    window->AddUser(nick, rest.mid(typeStart, typeEnd - typeStart), false, s.IgnoreList.Contains(nick));
  }
}

void HandleNamesEnd(Client& client, const NamesRequest& answered) {
  if (answered.search) return;
  if (ChannelWindowPort* window = FindChannel(client, answered.room, false)) window->MembersListed();
}

void HandleNick(Client& client, const QByteArray& sender, const QByteArray& newNick) {
  ClientState& s = client.state;
  QByteArray old;
  bool nowIgnored = false;
  // The first nick the server gives on a connection confirms the login.
  const bool login = sender == "servidor" && !s.LoggedIn;
  if (sender == "servidor" || sender == s.OwnNick) {
    old = s.OwnNick;
    s.OwnNick = newNick;
    if (login) s.LoggedIn = true;
    client.main.ShowConfirmedNick(newNick);
  } else {
    old = sender;
    if (s.IgnoreList.Remove(old)) {
      s.IgnoreList.Add(newNick);
    } else {
      // Someone listed upright takes a nick the user ignores: their entries
      // turn italic, as their messages are dropped from now on.
      nowIgnored = s.IgnoreList.Contains(newNick);
    }
  }
  ForEachChannel(client, [&](ChannelWindowPort* w) {
    w->RenameUser(old, newNick);
    if (nowIgnored) w->MarkIgnored(newNick);
  });
  const qsizetype i = s.Queries.IndexOf(UpperAsciiInto(s.LookupKey, old));
  if (i >= 0) {
    // The renamed window takes the new nick's key. A window already under
    // that key (its partner has left that nick) stays open, unregistered:
    // the user can still read and close it, and closing either window
    // destroys only that window.
    PrivateWindowPort* window = s.Queries.Object(i);
    window->RenamePartner(newNick);
    s.Queries.RemoveAt(i);
    s.Queries.Add(UpperAscii(newNick), window);
  }
  if (login && !s.OwnNick.isEmpty()) SessionStarted(client);
}

void HandleTopic(Client& client, const QByteArray& parameters) {
  const auto [room, topic] = SplitAtColon(parameters);
  if (ChannelWindowPort* window = FindChannel(client, room, false)) window->SetTopic(topic);
}

void FlashIfInactive(Client& client) {
  if (client.state.CanFlash && !client.main.IsForeground()) client.main.FlashTaskbar();
}

void HandlePrivMsg(Client& client, const QByteArray& sender, const QByteArray& parameters) {
  ClientState& s = client.state;
  if (s.IgnoreList.Contains(sender)) return;
  const auto [target, text] = SplitAtColon(parameters);
  if (s.AntifloodOn && IsFlooding(client, sender)) return;

  if (!IsPrivateRoom(target)) {
    ChannelWindowPort* window = FindChannel(client, target, true);
    // The server's echo of the user's own line is never a mention.
    const bool mention = !s.OwnNick.isEmpty() && sender != s.OwnNick && ContainsUpperAscii(text, s.OwnNick);
    if (window) window->WriteChat(sender, text, mention ? colours::Purple : colours::Black);
    if (mention) FlashIfInactive(client);
    return;
  }

  if (sender == s.OwnNick) return;  // the server's echo of the user's own line
  PrivateWindowPort* q = FindQuery(client, sender, target, false);
  if (!client.main.IsChecked(Option::PrivateInChannels) || q) {
    if (!q) q = CreateQuery(client, sender, target);
    if (q) {
      q->ShowIncoming(text);
      if (client.main.IsChecked(Option::PrivateToFront)) q->BringToFront();
    }
  } else {
    // An init-capture: clang before 16 cannot capture a structured binding.
    ForEachChannel(client, [&, &message = text](ChannelWindowPort* w) {
      w->WriteChat("(PRIVADO) " + sender, message, colours::Purple);
    });
  }
  FlashIfInactive(client);
}

void JoinChosenChannel(Client& client) {
  // With no channel chosen the box shows a hint or nothing: there is nothing to join.
  if (!HoldsChannelName(client.main.ChannelText())) return;
  const QByteArray category = client.main.CategoryText();
  const QByteArray channel = client.main.ChannelText();
  // "/category/#channel", made in one buffer.
  QByteArray room;
  room.reserve(3 + category.size() + channel.size());
  room.append('/').append(category).append("/#").append(channel);
  const qsizetype space = room.indexOf(' ');
  if (space >= 0) room.truncate(space);
  if (ChannelWindowPort* window = FindChannel(client, room, false)) {
    const ClientState& s = client.state;
    if (s.LoggedIn && s.StaleRooms.Contains(room) && !s.LeavingRooms.Contains(room) && MayJoinAnother(client))
      SendLine(client, ":JOIN " + window->ChannelName());
    window->BringToFront();
    return;
  }
  SendLine(client, ":JOIN " + room);
}

bool SearchUser(Client& client, const QByteArray& searchText) {
  if (searchText.isEmpty()) return false;
  if (client.main.IsChecked(Option::ExactSearch)) {
    SendLine(client, ":NAMES * q " + searchText);
  } else {
    QByteArray line;
    line.reserve(13 + searchText.size());
    SendLine(client, line.append(":NAMES * q *").append(searchText).append('*'));
  }
  return true;
}

}  // namespace tertul
