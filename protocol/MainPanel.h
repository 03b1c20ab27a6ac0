#pragma once
// The logic behind the main window's connection panel and its menu items
// that concern the connection: what each event does to the panel and the
// state, independent of the widgets.
#include <QByteArray>

namespace tertul {

struct Client;

// "&Entrar" is usable while fewer than three channels are joined, or always
// when "&Limitar canales simultáneos" is unchecked.
void RefreshJoinButton(Client& client);

// The nick field changed: "&CONECTAR" is enabled exactly when the field is
// not empty and the socket is not open.
void Edit1Change(Client& client);

// Enter in the nick field while the socket is open: ask for a nick change.
void SendNickChange(Client& client);

// The socket closed: reset the panel; channel and private windows stay.
void ConnectionClosed(Client& client);

// The socket reported an error.
void ConnectionFailed(Client& client);

// A category was picked: ask for its channels.
void CategoryComboChange(Client& client);

// "&Actualizar lista de canales".
void Actualizarlistacanales1Click(Client& client);

// "&Limitar canales simultáneos" after its check mark changed.
void LimitarCanalesClick(Client& client);

// "8", "10", "12" of "&Tamaño de la fuente".
void SetFontSize(Client& client, int points);

// ":QUIT", sent by "&Salir" and when the main window is destroyed.
void SendQuit(Client& client);

}  // namespace tertul
