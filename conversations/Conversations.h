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
void HandleNick(Client& client, const QByteArray& sender, const QByteArray& newNick);
void HandleTopic(Client& client, const QByteArray& parameters);
void HandlePrivMsg(Client& client, const QByteArray& sender, const QByteArray& parameters);

// Flashes the taskbar entry when the client is not in front.
void FlashIfInactive(Client& client);

// "&Entrar": join the chosen channel, or bring its window forward.
void JoinChosenChannel(Client& client);
// "&Buscar" with the search field's text; false (nothing sent, the field
// keeps its text) when the text is empty.
bool SearchUser(Client& client, const QByteArray& searchText);

}  // namespace tertul
