/*
 * Finds, opens and drops the child windows, and keeps the lists in ClientState that say which are
 * open. A lookup by room or nick gives the registered window or, when asked to create, has the
 * window factory build one whose callbacks lead back into the client. Closing takes the entry out
 * first and then has the factory destroy the window, so no lookup meets a window being destroyed.
 * Without a factory, or at the limit, creating gives null, so callers must test the result.
 */
#include "Registries.h"

#include <QVarLengthArray>
#include <algorithm>
#include <memory>

#include "Conversations.h"
#include "Ignore.h"
#include "Send.h"
#include "Text.h"

namespace tertul {

namespace {

void TileIfAutomatic(Client& client) {
  if (client.windows && client.main.IsChecked(Option::AutoTile)) client.windows->TileWindows();
}

// A new window would pass the limit: drop it, and say so once.
void RefuseWindow(Client& client) {
  // The flag stays set until CloseChannel, QueryClosed or ShowQuery clears it; without it, each
  // further reply naming an unknown room would raise another error box.
  if (client.state.WindowLimitShown) return;
  client.state.WindowLimitShown = true;
  static const QByteArray kTooMany =
      Ui("Hay demasiadas ventanas abiertas.\nCierre alguna: hasta entonces no se abrirán ventanas nuevas.");
  client.dialogs.ShowError(kTooMany);
}

}  // namespace

ChannelWindowPort* FindChannel(Client& client, const QByteArray& name, bool create) {
  // The keys are upper-cased names, but the comparison ignores case: the
  // name is looked up as it is, without an upper-cased copy per message.
  const qsizetype i = client.state.Channels.IndexOf(name);
  if (i >= 0) return client.state.Channels.Object(i);
  return create ? CreateChannel(client, name) : nullptr;
}

ChannelWindowPort* CreateChannel(Client& client, const QByteArray& name) {
  if (!client.windows) return nullptr;
  if (client.state.Channels.Count() >= kMaxChannelWindows) {
    RefuseWindow(client);
    return nullptr;
  }
  Client* c = &client;
  WindowFactoryPort::ChannelCallbacks callbacks;
  callbacks.send = [c](const QByteArray& line) { return SendLine(*c, line); };
  callbacks.openPrivate = [c](const QByteArray& nick) { ShowQuery(*c, nick); };
  callbacks.toggleIgnore = [c](const QByteArray& nick) { ToggleIgnore(*c, nick); };
  callbacks.close = [c](const QByteArray& room) { ChannelClosing(*c, room); };
  ChannelWindowPort* window = client.windows->CreateChannelWindow(name, std::move(callbacks));
  if (!window) return nullptr;
  std::vector<ChannelWindowPort*>& opened = client.state.ChannelsOpened;
  const QByteArray key = UpperAscii(name);
  // A caller that did not look first may bring a key already in use. The window it stood for must
  // leave ChannelsOpened as well, or SessionStarted would go through the same room twice.
  const qsizetype replaced = client.state.Channels.IndexOf(key);
  if (replaced >= 0) {
    ChannelWindowPort* old = client.state.Channels.Object(replaced);
    opened.erase(std::remove(opened.begin(), opened.end(), old), opened.end());
  }
  client.state.Channels.Add(key, window);
  opened.push_back(window);
  TileIfAutomatic(client);
  return window;
}

void CloseChannel(Client& client, const QByteArray& name) {
  const qsizetype i = client.state.Channels.IndexOf(UpperAsciiInto(client.state.LookupKey, name));
  if (i < 0) return;
  ClientState& s = client.state;
  ChannelWindowPort* window = s.Channels.Object(i);
  s.Channels.RemoveAt(i);
  s.ChannelsOpened.erase(std::remove(s.ChannelsOpened.begin(), s.ChannelsOpened.end(), window), s.ChannelsOpened.end());
  s.StaleRooms.Remove(name);
  // This shortens LeavingRooms, so a caller walking that set has to copy the names beforehand, as
  // HandleConnectionLost does.
  s.LeavingRooms.Remove(name);
  s.WindowLimitShown = false;
  if (client.windows) client.windows->DestroyChannelWindow(window);
}

PrivateWindowPort* FindQuery(Client& client, const QByteArray& nick, const QByteArray& room, bool create) {
  const qsizetype i = client.state.Queries.IndexOf(UpperAsciiInto(client.state.LookupKey, nick));
  if (i >= 0) {
    PrivateWindowPort* window = client.state.Queries.Object(i);
    // A lost connection or the partner's part empties the room name, and the partner's next
    // message brings the new room here. A room already set is kept, whatever room is passed.
    if (window->RoomName().isEmpty()) window->SetRoomName(room);
    return window;
  }
  return create ? CreateQuery(client, nick, room) : nullptr;
}

PrivateWindowPort* CreateQuery(Client& client, const QByteArray& nick, const QByteArray& room) {
  if (!client.windows) return nullptr;
  // OpenQueries is tested, not the size of Queries, because a rename can leave a window open
  // without an entry: two windows meeting under one nick are one entry but still two open windows.
  if (client.state.OpenQueries >= kMaxQueryWindows) {
    RefuseWindow(client);
    return nullptr;
  }
  Client* c = &client;
  // The close callback knows which window it belongs to once it exists.
  auto self = std::make_shared<PrivateWindowPort*>(nullptr);
  WindowFactoryPort::PrivateCallbacks callbacks;
  callbacks.send = [c](const QByteArray& line) { return SendQueryLine(*c, line); };
  // The callback has to be handed over before the window exists, so it shares a slot filled in
  // after creation. Until then the slot is null, and QueryClosed goes by the nick alone.
  callbacks.close = [c, self](const QByteArray& partner) { QueryClosed(*c, partner, *self); };
  PrivateWindowPort* window = client.windows->CreatePrivateWindow(nick, room, std::move(callbacks));
  if (!window) return nullptr;
  *self = window;
  ++client.state.OpenQueries;
  client.state.Queries.Add(UpperAscii(nick), window);
  TileIfAutomatic(client);
  return window;
}

void ShowQuery(Client& client, const QByteArray& nick) {
  // The user asked for this window: a refusal is always explained.
  client.state.WindowLimitShown = false;
  if (PrivateWindowPort* window = FindQuery(client, nick, QByteArray(), true)) window->BringToFront();
}

void QueryClosed(Client& client, const QByteArray& nick, PrivateWindowPort* closing) {
  TextList<PrivateWindowPort*>& queries = client.state.Queries;
  const qsizetype i = queries.IndexOf(UpperAsciiInto(client.state.LookupKey, nick));
  // The nick alone does not settle which window is meant. If one window talks to ana and the
  // partner of another renames to ana, the key passes to the second; closing the first then finds
  // the second's entry, which must stay.
  if (i >= 0 && (closing == nullptr || queries.Object(i) == closing)) {
    if (!closing) closing = queries.Object(i);
    queries.RemoveAt(i);
  } else if (closing) {
    // Registered under another key, or not at all: drop only its own entry.
    for (qsizetype j = 0; j < queries.Count(); ++j) {
      if (queries.Object(j) == closing) {
        queries.RemoveAt(j);
        break;
      }
    }
  }
  client.state.WindowLimitShown = false;
  if (closing && client.windows) {
    --client.state.OpenQueries;
    client.windows->DestroyPrivateWindow(closing);
  }
}

void ForEachChannel(Client& client, const std::function<void(ChannelWindowPort*)>& visit) {
  // On the stack for the usual few windows.
  QVarLengthArray<ChannelWindowPort*, 32> snapshot;
  snapshot.reserve(client.state.Channels.Count());
  for (qsizetype i = 0; i < client.state.Channels.Count(); ++i) snapshot.push_back(client.state.Channels.Object(i));
  // While the change count stands still, no search is needed. After a change, each remaining
  // window is looked for by address only, since it may already be destroyed; windows opened during
  // the walk are not visited.
  const quint64 changes = client.state.Channels.Changes();
  for (ChannelWindowPort* window : snapshot) {
    // A visit may have closed a later window: only registered ones are
    // visited. Until the registry changes, every window of the snapshot is.
    bool registered = client.state.Channels.Changes() == changes;
    for (qsizetype i = 0; i < client.state.Channels.Count() && !registered; ++i)
      registered = client.state.Channels.Object(i) == window;
    if (registered) visit(window);
  }
}

void TileChildWindows(Client& client) {
  if (client.windows) client.windows->TileWindows();
}

void CascadeChildWindows(Client& client) {
  if (client.windows) client.windows->CascadeWindows();
}

void ApplyAutoTile(Client& client) {
  // Clearing the check mark leaves the windows where they are.
  if (client.main.IsChecked(Option::AutoTile)) TileChildWindows(client);
}

}  // namespace tertul
