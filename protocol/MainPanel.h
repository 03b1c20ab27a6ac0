#pragma once
// The logic behind the main window's connection panel and its menu items
// that concern the connection: what each event does to the panel and the
// state, independent of the widgets.
#include <QByteArray>

namespace tertul {

struct Client;

// What the panel shows in the channel box in place of a channel name: its
// progress and hint texts (UTF-8; they enter the logic through Ui).
namespace channelbox {
constexpr char kConnecting[] = "     ...........Conectando...........";
constexpr char kDisconnected[] = "Desconectado";
constexpr char kReadingCategories[] = "     ....Leyendo categorías....";
constexpr char kReadingChannels[] = "      ....Leyendo canales....";
constexpr char kChooseChannel[] = "  (Seleccione un canal)  ";
constexpr char kChooseCategory[] = "  (Seleccione una categoría)  ";
}  // namespace channelbox

// Whether the channel box's text names a channel: a first word before any
// space, and not one of the panel's own texts.
bool HoldsChannelName(const QByteArray& channelText);

// "&Entrar" is usable while fewer than three channels are joined, or always
// when "&Limitar canales simultáneos" is unchecked.
void RefreshJoinButton(Client& client);

// The nick field changed: "&CONECTAR" is enabled exactly when the field is
// not empty and the socket is not open.
void RefreshConnectButton(Client& client);

// Enter in the nick field while the socket is open: ask for a nick change.
void SendNickChange(Client& client);

// The user edited the nick field: what it holds now is what the next login
// sends, and the text kept from the last login is dropped.
void NickEdited(Client& client);

// The socket closed: reset the panel; channel and private windows stay.
// When a logged-in session was lost (anything but the user's ":QUIT"), the
// windows are told and the retries start.
void ConnectionClosed(Client& client);

// What went wrong with the connection, as far as the logic cares.
enum class SocketError {
  RemoteClosed,  // the server closed the connection: a disconnect follows, not an error
  Other,         // refused, host not found, reset, timed out, ...
  // The client closes a connection whose server broke the client's limits
  // (see FailConnection): always an error box, and no automatic retries
  // against that server; "&CONECTAR" tries again.
  GaveUp,
};

// The socket reported an error: tell the user, unless the server merely
// closed the connection or the client is restoring a lost session by itself. A connection that never came up reports no
// disconnect, so the panel is reset here as on a disconnect.
void ConnectionFailed(Client& client, SocketError error = SocketError::Other);

// A category was picked: ask for its channels.
void ListCategoryChannels(Client& client);

// "&Actualizar lista de canales".
void RefreshChannelList(Client& client);

// "&Limitar canales simultáneos" after its check mark changed.
void ApplyChannelLimit(Client& client);

// "8", "10", "12" of "&Tamaño de la fuente".
void SetFontSize(Client& client, int points);

// ":QUIT", sent by "&Salir" and when the main window is destroyed.
void SendQuit(Client& client);

}  // namespace tertul
