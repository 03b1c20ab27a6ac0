#pragma once
// Channel membership, message routing, the ignore list and the flood guard:
// the handlers the dispatcher reaches through ReplyHandlers, and the logic
// behind the panel's join and search controls and the flood options.
#include <QByteArray>

#include "Client.h"
#include "Ignore.h"
#include "Registries.h"

namespace tertul {

// The table the dispatcher calls for the replies this layer owns.
ReplyHandlers ConversationHandlers();

void HandlePrivMsg(Client& client, const QByteArray& sender, const QByteArray& parameters);
void HandleJoin(Client& client, const QByteArray& parameters);
void HandlePart(Client& client, const QByteArray& parameters);
void HandleNames(Client& client, const QByteArray& parameters);
void HandleNick(Client& client, const QByteArray& sender, const QByteArray& newNick);
void HandleTopic(Client& client, const QByteArray& parameters);

// "&Entrar".
void Button2Click(Client& client);
// "&Buscar", with the search field's text.
void Button3Click(Client& client, const QByteArray& searchText);

}  // namespace tertul
