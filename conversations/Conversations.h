#pragma once
// Channel membership, message routing and private rooms, user search: the
// handlers the dispatcher reaches through ReplyHandlers, and the logic
// behind the panel's join and search controls.
#include <QByteArray>

#include "Client.h"
#include "Ignore.h"
#include "Registries.h"

namespace tertul {

// The table the dispatcher calls for the replies this layer owns.
ReplyHandlers ConversationHandlers();

// Private rooms are the rooms whose name starts with this (case matters).
bool IsPrivateRoom(const QByteArray& room);

void HandleJoin(Client& client, const QByteArray& parameters);
void HandlePart(Client& client, const QByteArray& parameters);
void HandleNames(Client& client, const QByteArray& parameters);
// The end of a member list: its window shows what it gathered.
void HandleNamesEnd(Client& client, const NamesRequest& answered);
void HandleNick(Client& client, const QByteArray& sender, const QByteArray& newNick);
void HandleTopic(Client& client, const QByteArray& parameters);
void HandlePrivMsg(Client& client, const QByteArray& sender, const QByteArray& parameters);

// The notices of a lost connection and of its return, in green in every
// window they concern.
inline constexpr char kConnectionLostNotice[] = " *** Se ha perdido la conexión con el servidor ***";
inline constexpr char kConnectedAgainNotice[] = " *** Conectado de nuevo ***";

// The connection of a logged-in session was lost: every window says so,
// member lists are emptied, private windows lose their rooms, windows the
// user was closing go.
void HandleConnectionLost(Client& client);

// The user closes a channel window: leave its room and wait for the
// server's confirmation, or, when not in the room or not connected, close
// the window at once.
void ChannelClosing(Client& client, const QByteArray& room);

// Flashes the taskbar entry when the client is not in front.
void FlashIfInactive(Client& client);

// "&Entrar": join the chosen channel, or bring its window forward; a window
// left from a lost connection joins its room again when the limit allows.
void JoinChosenChannel(Client& client);
// "&Buscar" with the search field's text; false (nothing sent, the field
// keeps its text) when the text is empty.
bool SearchUser(Client& client, const QByteArray& searchText);

}  // namespace tertul
