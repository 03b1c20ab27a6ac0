/*
 * Runs the wait between attempts to restore a lost session. ScheduleRetry sets RetrySecondsLeft
 * and starts the timer, RetryTick counts it down and tells its caller when a retry is due, and
 * EndRestoring resets the schedule. A nonzero RetrySecondsLeft means that a countdown is waiting.
 */
#include "Reconnect.h"

#include "Client.h"
#include "MainPanel.h"

namespace tertul {

int RetryDelaySeconds(int attempt) {
  if (attempt < 0) attempt = 0;
  // The bound is tested before the shift: attempt 4 gives 2 << 4 = 32, and from 5 on nothing is
  // shifted, so a large count cannot overflow.
  return attempt < 5 ? 2 << attempt : 60;
}

QByteArray ReconnectingText(int seconds) { return "     ...Reconectando en " + QByteArray::number(seconds) + " s..."; }

void ScheduleRetry(Client& client) {
  ClientState& s = client.state;
  if (!client.retryTimer || !s.RestoringSession || s.Quitting || !client.main.IsChecked(Option::AutoReconnect) ||
      client.socket.IsOpen())
    return;
  s.RetrySecondsLeft = RetryDelaySeconds(s.RetryAttempt);
  // The attempt counter stops growing at the schedule's end, so that a
  // client left retrying for days never overflows it.
  if (s.RetryAttempt < 1000) ++s.RetryAttempt;
  client.main.SetChannelText(ReconnectingText(s.RetrySecondsLeft));
  client.retryTimer->Start();
}

void StopRetryCountdown(Client& client) {
  client.state.RetrySecondsLeft = 0;
  if (client.retryTimer) client.retryTimer->Stop();
}

void EndRestoring(Client& client) {
  StopRetryCountdown(client);
  client.state.RestoringSession = false;
  client.state.RetryAttempt = 0;
}

bool RetryTick(Client& client) {
  ClientState& s = client.state;
  if (s.RetrySecondsLeft <= 0) {
    // A tick that outlived its countdown.
    StopRetryCountdown(client);
    return false;
  }
  // With 2 seconds left, the first tick shows 1 and the second reaches 0 and goes on to the retry.
  if (--s.RetrySecondsLeft > 0) {
    client.main.SetChannelText(ReconnectingText(s.RetrySecondsLeft));
    return false;
  }
  StopRetryCountdown(client);
  return !client.socket.IsOpen();
}

void ApplyAutoReconnect(Client& client) {
  if (client.main.IsChecked(Option::AutoReconnect)) {
    // A countdown already waiting is left alone; scheduling again would restart it and raise
    // RetryAttempt.
    if (client.state.RetrySecondsLeft == 0) ScheduleRetry(client);
    return;
  }
  if (client.state.RetrySecondsLeft == 0) return;
  StopRetryCountdown(client);
  client.main.SetChannelText(channelbox::kDisconnected);
}

}  // namespace tertul
