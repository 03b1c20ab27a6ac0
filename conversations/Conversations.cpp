#include "Conversations.h"

namespace tertul {

ReplyHandlers ConversationHandlers() {
  ReplyHandlers h;
  h.HandlePrivMsg = &HandlePrivMsg;
  h.HandleJoin = &HandleJoin;
  h.HandlePart = &HandlePart;
  h.HandleNames = &HandleNames;
  h.HandleNick = &HandleNick;
  h.HandleTopic = &HandleTopic;
  return h;
}

void HandleNick(Client& client, const QByteArray& sender, const QByteArray& newNick) {
  ClientState& s = client.state;
  if (sender == "servidor" || sender == s.OwnNick) {
    s.OwnNick = newNick;
    client.main.ShowConfirmedNick(newNick);
    return;
  }
  // Another user's nick change is not handled yet: it needs the channel and
  // private windows.
}

// The handlers below need the channel and private windows; until those
// exist, their replies are received and ignored.
void HandlePrivMsg(Client&, const QByteArray&, const QByteArray&) {}
void HandleJoin(Client&, const QByteArray&) {}
void HandlePart(Client&, const QByteArray&) {}
void HandleNames(Client&, const QByteArray&) {}
void HandleTopic(Client&, const QByteArray&) {}

void Button2Click(Client&) {}
void Button3Click(Client&, const QByteArray&) {}

}  // namespace tertul
