#pragma once
// The registries of channel and private windows: finding, creating,
// showing and destroying child windows by room name or nick, and the window
// arrangement of the "&Ventana" menu.
#include <QByteArray>
#include <functional>

#include "Client.h"

namespace tertul {

// The most channel and private windows open at once. Every reply that names
// a room or a nick the client has no window for opens one, so without a
// limit a server could open windows until the client runs out of memory. A
// reply that would open one more is dropped, and the user is told once
// until a window closes.
constexpr qsizetype kMaxChannelWindows = 100;
constexpr qsizetype kMaxQueryWindows = 200;

// The channel window of a room; with create, a new one when there is none.
// Null when there is none (or no window can be made).
ChannelWindowPort* FindChannel(Client& client, const QByteArray& name, bool create);
ChannelWindowPort* CreateChannel(Client& client, const QByteArray& name);
// Destroys a room's window and forgets it.
void CloseChannel(Client& client, const QByteArray& name);

// The private window of a nick. A found window that has no room yet takes
// room (which may itself be empty).
PrivateWindowPort* FindQuery(Client& client, const QByteArray& nick, const QByteArray& room, bool create);
PrivateWindowPort* CreateQuery(Client& client, const QByteArray& nick, const QByteArray& room);
// Finds or creates nick's private window and brings it to the front.
void ShowQuery(Client& client, const QByteArray& nick);
// The user is closing a private window: forget it and have it destroyed
// once its close is done. Only the entry that refers to this window goes.
void QueryClosed(Client& client, const QByteArray& nick, PrivateWindowPort* closing);

// Every channel window, in key order. The visit works on a snapshot, so it
// may change the registry.
void ForEachChannel(Client& client, const std::function<void(ChannelWindowPort*)>& visit);

// "&Mosaico", "&Cascada", and "Mosaico &automático" after its check mark changed.
void TileChildWindows(Client& client);
void CascadeChildWindows(Client& client);
void ApplyAutoTile(Client& client);

}  // namespace tertul
