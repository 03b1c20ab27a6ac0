/*
 * Keeps the ignore list in step with the server and the open windows, and fills it by itself when
 * a nick floods. With the guard on, HandlePrivMsg passes each message to IsFlooding, which counts
 * it in FloodCounts and turns to IgnoreNick past the limit. ResetFloodCounts empties the counts on
 * the timer's tick.
 */
#include "Ignore.h"

#include "Registries.h"
#include "Send.h"

namespace tertul {

namespace {
constexpr int kFloodLimit = 4;  // messages a nick may send in one flood window
}

void IgnoreNick(Client& client, const QByteArray& nick) {
  // The result of SendLine is not looked at: the nick stays ignored here even when the line could
  // not be sent.
  client.state.IgnoreList.Add(nick);
  SendLine(client, ":ignore add p " + nick);
  ForEachChannel(client, [&](ChannelWindowPort* w) { w->MarkIgnored(nick); });
  if (PrivateWindowPort* q = FindQuery(client, nick, QByteArray(), false)) q->NotifyIgnored();
}

void ToggleIgnore(Client& client, const QByteArray& nickRef) {
  // A copy: the caller's text may live in the list entry removed below.
  const QByteArray nick = nickRef;
  if (client.state.IgnoreList.Remove(nick)) {
    SendLine(client, ":ignore del p " + nick);
    ForEachChannel(client, [&](ChannelWindowPort* w) { w->UnmarkIgnored(nick); });
    if (PrivateWindowPort* q = FindQuery(client, nick, QByteArray(), false)) q->NotifyUnignored();
  } else {
    IgnoreNick(client, nick);
  }
}

bool IsFlooding(Client& client, const QByteArray& nick) {
  if (nick == client.state.OwnNick) return false;
  TextList<int>& counts = client.state.FloodCounts;
  const qsizetype i = counts.IndexOf(nick);
  if (i < 0) {
    counts.Add(nick, 1);
    return false;
  }
  // The count is tested before it is raised: messages one to four leave it at 1, 2, 3 and 4, and
  // the fifth finds 4 and gets the nick ignored.
  if (counts.Object(i) < kFloodLimit) {
    ++counts.Object(i);
    return false;
  }
  IgnoreNick(client, nick);
  return true;
}

void ResetFloodCounts(Client& client) { client.state.FloodCounts.Clear(); }

void ApplyFloodGuard(Client& client) {
  client.state.AntifloodOn = client.main.IsChecked(Option::FloodGuard);
  client.state.FloodCounts.Clear();
  if (client.state.AntifloodOn) {
    client.main.StartFloodTimer();
  } else {
    client.main.StopFloodTimer();
  }
}

void UnignoreEveryone(Client& client) {
  TextSet& list = client.state.IgnoreList;
  while (!list.IsEmpty()) {
    const qsizetype before = list.Count();
    const QByteArray first = list.Text(0);
    ToggleIgnore(client, first);
    if (list.Count() >= before) list.RemoveAt(0);  // never loop on an entry that cannot be found
  }
}

}  // namespace tertul
