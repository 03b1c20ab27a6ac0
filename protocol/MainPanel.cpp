#include "MainPanel.h"

#include "Client.h"
#include "Dispatcher.h"
#include "Send.h"
#include "Text.h"

namespace tertul {

void RefreshJoinButton(Client& client) {
  client.main.SetJoinEnabled(client.state.JoinedCount() < 3 || !client.main.IsChecked(Option::LimitChannels));
}

bool HoldsChannelName(const QByteArray& channelText) {
  if (channelText.isEmpty() || channelText.startsWith(' ')) return false;
  for (const char* own : {channelbox::kConnecting, channelbox::kDisconnected, channelbox::kReadingCategories,
                          channelbox::kReadingChannels, channelbox::kChooseChannel, channelbox::kChooseCategory}) {
    if (channelText == Ui(own)) return false;
  }
  return true;
}

void RefreshConnectButton(Client& client) {
  client.main.SetConnectEnabled(!client.main.NickText().isEmpty() && !client.socket.IsOpen());
}

void SendNickChange(Client& client) { SendLine(client, ":NICK " + client.main.NickText()); }

void ConnectionClosed(Client& client) {
  client.state.Connected = false;
  client.state.NamesRequests.clear();  // never answered now
  MainWindowPort& m = client.main;
  m.SetChannelText(channelbox::kDisconnected);
  m.StopFloodTimer();
  m.SetSearchEnabled(false);
  m.SetConnectEnabled(true);
}

void ConnectionFailed(Client& client, SocketError error) {
  if (error == SocketError::RemoteClosed) return;
  client.main.StopFloodTimer();
  client.dialogs.ShowError(Ui("Error en la conexión con el servidor."));
  if (!client.state.Connected && !client.socket.IsOpen()) ConnectionClosed(client);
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

void SendQuit(Client& client) { SendLine(client, ":QUIT"); }

}  // namespace tertul
