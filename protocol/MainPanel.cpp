#include "MainPanel.h"

#include "Client.h"
#include "Dispatcher.h"
#include "Reconnect.h"
#include "Send.h"
#include "Text.h"

namespace tertul {

void RefreshJoinButton(Client& client) {
  client.main.SetJoinEnabled(client.state.JoinedCount() < 3 || !client.main.IsChecked(Option::LimitChannels));
}

bool HoldsChannelName(const QByteArray& channelText) {
  if (channelText.isEmpty() || channelText.startsWith(' ')) return false;
  // The box's own texts, converted once.
  static const QByteArray kOwn[] = {Ui(channelbox::kConnecting),        Ui(channelbox::kDisconnected),
                                    Ui(channelbox::kReadingCategories), Ui(channelbox::kReadingChannels),
                                    Ui(channelbox::kChooseChannel),     Ui(channelbox::kChooseCategory)};
  for (const QByteArray& own : kOwn) {
    if (channelText == own) return false;
  }
  return true;
}

void RefreshConnectButton(Client& client) {
  client.main.SetConnectEnabled(!client.main.NickText().isEmpty() && !client.socket.IsOpen());
}

void SendNickChange(Client& client) {
  // What the user typed is what a later login sends, pass phrase and all.
  client.state.LoginNick = client.main.NickText();
  SendLine(client, ":NICK " + client.state.LoginNick);
}

void NickEdited(Client& client) {
  client.state.LoginNick.clear();
  RefreshConnectButton(client);
}

void ConnectionClosed(Client& client) {
  ClientState& s = client.state;
  const bool sessionLost = s.LoggedIn;
  // The server closed a connection it never answered ":PASS" on: it refused
  // the access token, and trying again gets the same answer.
  const bool tokenRefused = s.Connected && !s.PassAccepted;
  const bool gaveUp = s.GaveUp;
  s.GaveUp = false;
  s.Connected = false;
  s.PassAccepted = false;
  s.LoggedIn = false;
  s.NamesRequests.clear();  // never answered now
  MainWindowPort& m = client.main;
  m.SetChannelText(channelbox::kDisconnected);
  m.StopFloodTimer();
  m.SetSearchEnabled(false);
  m.SetConnectEnabled(true);
  if (s.Quitting) {
    EndRestoring(client);
    return;
  }
  if (sessionLost) {
    s.RestoringSession = true;
    s.RetryAttempt = 0;
    if (client.handlers.HandleConnectionLost) client.handlers.HandleConnectionLost(client);
  }
  if (tokenRefused || gaveUp) EndRestoring(client);
  ScheduleRetry(client);
}

void ConnectionFailed(Client& client, SocketError error) {
  if (error == SocketError::RemoteClosed) return;
  ClientState& s = client.state;
  client.main.StopFloodTimer();
  // While the client restores a lost session by itself, the windows say
  // what happened and the channel box counts down to the next try: a box
  // for every failed try would only stand in the way.
  if (error == SocketError::GaveUp) s.GaveUp = true;
  const bool retrying = error == SocketError::Other && (s.LoggedIn || s.RestoringSession) && client.retryTimer &&
                        client.main.IsChecked(Option::AutoReconnect);
  static const QByteArray kConnectionError = Ui("Error en la conexión con el servidor.");
  if (!retrying) client.dialogs.ShowError(kConnectionError);
  if (!s.Connected && !client.socket.IsOpen()) ConnectionClosed(client);
}

void ListCategoryChannels(Client& client) {
  MainWindowPort& m = client.main;
  m.ClearChannels();
  m.SetChannelEnabled(false);
  m.SetChannelText(channelbox::kReadingChannels);
  SendLine(client, ":LIST /" + m.CategoryText());
}

void RefreshChannelList(Client& client) {
  if (client.socket.IsOpen()) RequestCategories(client);
}

void ApplyChannelLimit(Client& client) { RefreshJoinButton(client); }

void SetFontSize(Client& client, int points) { client.state.FontSize = points; }

void SendQuit(Client& client) {
  client.state.Quitting = true;
  EndRestoring(client);
  SendLine(client, ":QUIT");
}

}  // namespace tertul
