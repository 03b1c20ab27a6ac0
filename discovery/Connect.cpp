#include "Connect.h"

#include "Client.h"
#include "Reconnect.h"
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

bool Connect(Client& client, UrlFetcher& fetcher, std::chrono::milliseconds discoveryTimeout) {
  ClientState& s = client.state;
  s.Connected = false;
  s.PassAccepted = false;
  s.LoggedIn = false;
  s.Quitting = false;
  s.GaveUp = false;
  s.ListQuietly = false;
  s.OwnNick.clear();
  s.JoinedRooms.Clear();
  s.NamesRequests.clear();
  // One deadline bounds every page this connect reads, so a silent web host
  // holds the window no longer than discoveryTimeout in all.
  const QDeadlineTimer deadline(discoveryTimeout);
  bool entryRead = true;
  if (s.WebHost.isEmpty()) {
    const std::optional<QByteArray> entry =
        ReadPage(fetcher, "http://" + client.config.DefaultWebHost + "/chat/azulframe.htm", deadline);
    entryRead = entry.has_value();
    if (entry) s.WebHost = ExtractWebHost(*entry, client.config.DefaultWebHost);
  }
  // A page that failed ends the search: the pages after it are not read.
  if (s.PassToken.isEmpty() && entryRead) {
    const std::optional<QByteArray> chatPage = ReadPage(fetcher, "http://" + s.WebHost + "/chat/exedra.htm", deadline);
    if (chatPage) ParseChatPage(client, fetcher, *chatPage, deadline);
  }
  if (s.PassToken.isEmpty() || s.ServerHost.isEmpty()) {
    // Nothing of a search that found no server is kept: the next try reads
    // the pages again from the entry page on.
    s.PassToken.clear();
    s.WebHost.clear();
    ServerNotFound(client);
    return false;
  }
  client.socket.Open(s.ServerHost, s.ServerPort);
  return true;
}

void StartConnecting(Client& client, UrlFetcher& fetcher) {
  // A retry waiting for its time is made now; the schedule goes on from
  // where it was should this one fail too.
  StopRetryCountdown(client);
  client.main.SetConnectEnabled(false);
  client.main.SetChannelText("     ...........Conectando...........");
  Connect(client, fetcher);
}

void ReconnectTick(Client& client, UrlFetcher& fetcher) {
  if (RetryTick(client)) StartConnecting(client, fetcher);
}

}  // namespace tertul
