#pragma once
// The ignore list and the flood guard.
#include <QByteArray>

#include "Client.h"

namespace tertul {

// Adds nick to the ignore list, tells the server and every window.
void IgnoreNick(Client& client, const QByteArray& nick);
// Unignores a listed nick, ignores any other.
void ToggleIgnore(Client& client, const QByteArray& nick);
// Counts one message of nick in the current flood window; the fifth in one
// window ignores nick and answers true.
bool IsFlooding(Client& client, const QByteArray& nick);

// One tick of the flood timer: a new flood window.
void ResetFloodCounts(Client& client);
// "Anti&flood" after its check mark changed.
void ApplyFloodGuard(Client& client);
// "&Designorar a todos".
void UnignoreEveryone(Client& client);

}  // namespace tertul
