#pragma once
// Restoring a session after a lost connection: the retry schedule, its
// countdown in the channel box, and "&Reconectar automáticamente".
#include <QByteArray>

namespace tertul {

struct Client;

// Seconds before retry number attempt (0 the first): 2, 4, 8, 16, 32, then
// 60 for every retry after those.
int RetryDelaySeconds(int attempt);

// The channel box's text while a retry waits: "     ...Reconectando en N s...".
QByteArray ReconnectingText(int seconds);

// While a session is being restored, the option is checked and no
// connection is open: starts the countdown to the next retry on the
// schedule and shows it.
void ScheduleRetry(Client& client);

// Stops a waiting countdown; the session is still to be restored (by
// "&CONECTAR", or when the option is checked again).
void StopRetryCountdown(Client& client);

// The session is restored, or the server refused the login: no more retries.
void EndRestoring(Client& client);

// One tick of the countdown: shows the seconds left, and returns true when
// the retry is due now (the countdown has stopped then).
bool RetryTick(Client& client);

// "&Reconectar automáticamente" after its check mark changed: unchecked
// stops a waiting retry, checked schedules one for a session still lost.
void ApplyAutoReconnect(Client& client);

}  // namespace tertul
