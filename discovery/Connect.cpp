#include "Connect.h"

#include "Client.h"
#include "Text.h"

namespace tertul {

namespace {

void ServerNotFound(Client& client) {
  client.main.SetChannelText("Desconectado");
  client.main.SetConnectEnabled(!client.main.NickText().isEmpty());
  client.dialogs.ShowError(
      Ui("No se ha podido encontrar el servidor de chat.\n"
         "Compruebe la conexión a Internet y vuelva a intentarlo."));
}

}  // namespace

bool Connect(Client& client, UrlFetcher& fetcher) {
  ClientState& s = client.state;
  s.Connected = false;
  s.OwnNick.clear();
  s.JoinedCount = 0;
  s.JoinedRooms.Clear();
  s.NamesRequests.clear();
  if (s.WebHost.isEmpty()) {
    s.WebHost = ExtractWebHost(fetcher.FetchUrl("http://" + client.config.DefaultWebHost + "/chat/azulframe.htm"),
                               client.config.DefaultWebHost);
  }
  if (s.PassToken.isEmpty()) {
    ParseChatPage(client, fetcher, fetcher.FetchUrl("http://" + s.WebHost + "/chat/exedra.htm"));
  }
  if (s.PassToken.isEmpty() || s.ServerHost.isEmpty()) {
    // Pages that named an empty host are read again on the next try.
    s.PassToken.clear();
    ServerNotFound(client);
    return false;
  }
  client.socket.Open(s.ServerHost, s.ServerPort);
  return true;
}

void StartConnecting(Client& client, UrlFetcher& fetcher) {
  client.main.SetConnectEnabled(false);
  client.main.SetChannelText("     ...........Conectando...........");
  Connect(client, fetcher);
}

}  // namespace tertul
