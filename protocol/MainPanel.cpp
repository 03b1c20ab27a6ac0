#include "MainPanel.h"

#include "Client.h"
#include "Dispatcher.h"
#include "Send.h"
#include "Text.h"

namespace tertul {

void RefreshJoinButton(Client& client) {
  client.main.SetJoinEnabled(client.state.JoinedCount < 3 || !client.main.IsChecked(Option::LimitarCanales));
}

void Edit1Change(Client& client) {
  client.main.SetConnectEnabled(!client.main.NickText().isEmpty() && !client.socket.IsOpen());
}

void SendNickChange(Client& client) { SendLine(client, ":NICK " + client.main.NickText()); }

void ConnectionClosed(Client& client) {
  MainWindowPort& m = client.main;
  m.SetChannelText("Desconectado");
  m.StopFloodTimer();
  m.SetSearchEnabled(false);
  m.SetConnectEnabled(true);
}

void ConnectionFailed(Client& client) {
  client.main.StopFloodTimer();
  client.dialogs.ShowError(Ui("Error en la conexión con el servidor."));
}

void CategoryComboChange(Client& client) {
  MainWindowPort& m = client.main;
  m.ClearChannels();
  m.SetChannelEnabled(false);
  m.SetChannelText("      ....Leyendo canales....");
  SendLine(client, ":LIST /" + m.CategoryText());
}

void Actualizarlistacanales1Click(Client& client) {
  if (client.socket.IsOpen()) RequestCategories(client);
}

void LimitarCanalesClick(Client& client) { RefreshJoinButton(client); }

void SetFontSize(Client& client, int points) { client.state.FontSize = points; }

void SendQuit(Client& client) { SendLine(client, ":QUIT"); }

}  // namespace tertul
