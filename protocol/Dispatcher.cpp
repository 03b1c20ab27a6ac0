#include "Dispatcher.h"

#include <cstring>

#include "Client.h"
#include "Codec.h"
#include "MainPanel.h"
#include "Reconnect.h"
#include "Send.h"
#include "Text.h"

namespace tertul {

namespace {

// to = TrimmedPart(text, begin, end), written into to's own buffer: no
// allocation while it holds enough and nobody shares it. A handler that
// keeps the part shares that buffer with all its room, so a buffer much
// larger than the part is not used for it: a nick kept after a long line
// would otherwise hold up to the long line's size.
void AssignTrimmedPart(QByteArray& to, const QByteArray& text, qsizetype begin, qsizetype end) {
  while (begin < end && IsBlank(text[begin])) ++begin;
  while (end > begin && IsBlank(text[end - 1])) --end;
  if (to.capacity() > 4 * (end - begin) + 64) to = QByteArray();
  to.resize(end - begin);
  if (end > begin) std::memcpy(to.data(), text.constData() + begin, std::size_t(end - begin));
}

// ParseLine with the command as a view into line: bounds first, then one
// copy for the sender and one for the parameters (each empty when absent).
// A line is parsed for every frame, and the command is only compared.
QByteArrayView SplitLine(const QByteArray& line, QByteArray* sender, QByteArray* parameters) {
  qsizetype begin = 0;
  const qsizetype colon = line.indexOf(':');
  sender->resize(0);
  parameters->resize(0);
  if (colon >= 0) {
    AssignTrimmedPart(*sender, line, 0, colon);
    begin = colon + 1;
  }
  qsizetype end = line.size();
  while (begin < end && IsBlank(line[begin])) ++begin;
  while (end > begin && IsBlank(line[end - 1])) --end;
  const qsizetype space = line.indexOf(' ', begin);
  qsizetype commandEnd = end;
  if (space >= 0 && space < end) {
    commandEnd = space;
    AssignTrimmedPart(*parameters, line, space + 1, end);
  }
  while (commandEnd > begin && IsBlank(line[commandEnd - 1])) --commandEnd;
  return QByteArrayView(line.constData() + begin, commandEnd - begin);
}

}  // namespace

ParsedLine ParseLine(const QByteArray& line) {
  ParsedLine p;
  p.command = SplitLine(line, &p.sender, &p.parameters).toByteArray();
  return p;
}

std::pair<QByteArray, QByteArray> SplitAtColon(const QByteArray& text) {
  const qsizetype colon = text.indexOf(':');
  if (colon < 0) return {QByteArray(), Trim(text)};
  return {TrimmedPart(text, 0, colon), TrimmedPart(text, colon + 1, text.size())};
}

void RequestCategories(Client& client) {
  MainWindowPort& m = client.main;
  m.SetChannelEnabled(false);
  m.SetJoinEnabled(false);
  m.ClearChannels();
  m.ClearCategories();
  static const QByteArray kReading = Ui(channelbox::kReadingCategories);
  m.SetChannelText(kReading);
  SendLine(client, ":LIST");
}

void AskChannelKey(Client& client, const QByteArray& parameters) {
  const qsizetype slash = parameters.indexOf('/');
  const QByteArray room = Trim(slash >= 0 ? parameters.mid(slash) : parameters);
  // The reply is answered when the user confirms the prompt; the client may
  // have reconnected by then, and SendLine then uses the nick of that moment.
  Client* c = &client;
  static const QByteArray kPrompt = Ui("Escriba la contraseña para la sala:");
  client.dialogs.AskText(kPrompt, 255,
                         [c, room](const QByteArray& key) { SendLine(*c, ":JOIN " + room + " c " + key); });
}

QByteArray ChannelEntry(const QByteArray& parameters) {
  QByteArray e = parameters;
  const qsizetype hash = e.indexOf('#');
  if (hash >= 0) e.remove(0, hash + 1);
  const qsizetype space = e.indexOf(' ');
  const qsizetype open = space >= 0 ? space + 1 : 0;
  e.insert(open, '(');
  const qsizetype close = e.indexOf(' ', open + 1);
  if (close >= 0) e.truncate(close);
  e.append(')');
  return e;
}

void ListComplete(Client& client) {
  static const QByteArray kChooseCategory = Ui(channelbox::kChooseCategory);
  MainWindowPort& m = client.main;
  m.SetCategoryEnabled(true);
  m.SetChannelEnabled(true);
  RefreshJoinButton(client);
  m.SetSearchEnabled(true);
  if (client.state.ListQuietly) {
    // The user may be typing in a window that came back with the session:
    // neither the focus nor a dropped-down list takes the keys.
    client.state.ListQuietly = false;
    m.SetChannelText(m.ChannelCount() > 0 ? QByteArray(channelbox::kChooseChannel) : kChooseCategory);
    return;
  }
  if (m.ChannelCount() > 0) {
    m.FocusChannels();
    m.SetChannelText(channelbox::kChooseChannel);
  } else {
    m.SetChannelText(kChooseCategory);
    m.DropDownCategories();
  }
}

namespace {

// The nick field shows the nick of what was typed for the last login (the
// confirmed nick, without its pass phrase).
bool ShowsNickOf(const QByteArray& field, const QByteArray& typed) {
  const qsizetype colon = typed.indexOf(':');
  return EqualsUpperAscii(field, colon >= 0 ? QByteArrayView(typed.constData(), colon) : QByteArrayView(typed));
}

// The nick line of a login: what the user typed last, while the field still
// shows its confirmed nick; otherwise the field as it stands.
QByteArray LoginNickLine(Client& client) {
  ClientState& s = client.state;
  const QByteArray field = client.main.NickText();
  if (s.LoginNick.isEmpty() || !ShowsNickOf(field, s.LoginNick)) s.LoginNick = field;
  return ":NICK " + s.LoginNick;
}

// The server refused the login: retrying would get the same answer.
void LoginRefused(Client& client) {
  if (!client.state.LoggedIn) EndRestoring(client);
}

void ShowServerError(Client& client, const QByteArray& text, bool focusNickAfter = false) {
  MainWindowPort* m = &client.main;
  client.dialogs.ShowError(text, focusNickAfter ? std::function<void()>([m] { m->FocusNick(); })
                                                : std::function<void()>());
}

}  // namespace

void ProcessFrame(Client& client, const QByteArray& body) {
  ProcessLine(client, Unscramble(body, client.config.ScrambleKey));
}

void ProcessLine(Client& client, const QByteArray& line) {
  QByteArray sender;
  QByteArray parameters;
  ProcessLine(client, line, sender, parameters);
}

void ProcessLine(Client& client, const QByteArray& line, QByteArray& sender, QByteArray& parameters) {
  const QByteArrayView cmd = SplitLine(line, &sender, &parameters);
  const ReplyHandlers& h = client.handlers;

  if (cmd == "PING") {
    QByteArray pong;
    pong.reserve(8 + 2 * sender.size() + parameters.size());
    pong.append(":PONG ").append(sender).append(':').append(parameters).append(' ').append(sender);
    SendLine(client, pong);
  } else if (cmd == "PRIVMSG") {
    if (h.HandlePrivMsg) h.HandlePrivMsg(client, sender, parameters);
  } else if (cmd == "RPL_PASS") {
    client.state.PassAccepted = true;
    SendLoginLine(client, LoginNickLine(client));
  } else if (cmd == "RPL_STATSCOUNT") {
    if (!client.state.OwnNick.isEmpty()) RequestCategories(client);
  } else if (cmd == "RPL_JOIN") {
    if (h.HandleJoin) h.HandleJoin(client, parameters);
  } else if (cmd == "RPL_PART") {
    if (h.HandlePart) h.HandlePart(client, parameters);
  } else if (cmd == "RPL_NAMES") {
    if (h.HandleNames) h.HandleNames(client, parameters);
  } else if (cmd == "RPL_NAMESEND") {
    // The oldest request is answered; one nobody asked for closes nothing.
    if (!client.state.NamesRequests.empty()) {
      const NamesRequest answered = std::move(client.state.NamesRequests.front());
      client.state.NamesRequests.pop_front();
      if (h.HandleNamesEnd) h.HandleNamesEnd(client, answered);
    }
  } else if (cmd == "RPL_NICK") {
    if (h.HandleNick) h.HandleNick(client, sender, parameters);
  } else if (cmd == "RPL_TOPIC") {
    if (h.HandleTopic) h.HandleTopic(client, parameters);
  } else if (cmd == "RPL_LIST") {
    client.main.AddChannel(ChannelEntry(parameters));
  } else if (cmd == "RPL_LISTCATEGORY") {
    client.main.AddCategory(parameters.mid(1));
  } else if (cmd == "RPL_LISTEND") {
    ListComplete(client);
  } else if (cmd == "ERR_NICKNAMEINUSE") {
    static const QByteArray kInUse = Ui("Ese nick ya está en uso.\nElige otro.");
    LoginRefused(client);
    ShowServerError(client, kInUse, true);
  } else if (cmd == "ERR_PASSWDMISMATCH") {
    LoginRefused(client);
    // The pass phrase kept is wrong: the next login sends the field as it is.
    client.state.LoginNick.clear();
    static const QByteArray kNeedsPass =
        Ui("Este nick necesita contraseña.\nEscríbelo con el formato siguiente:\n\n"
           "nick:contraseña\n\n(separado con dos puntos)");
    ShowServerError(client, kNeedsPass, true);
  } else if (cmd == "ERR_CHANNELISFULL") {
    static const QByteArray kFull = Ui("El canal está completo:\n");
    ShowServerError(client, kFull + parameters);
  } else if (cmd == "ERR_YOURONCHANNEL") {
    static const QByteArray kAlreadyIn = Ui("Ya está en el canal:\n");
    ShowServerError(client, kAlreadyIn + parameters);
  } else if (cmd == "ERR_BADCHANNELKEY") {
    AskChannelKey(client, parameters);
  } else if (cmd.startsWith("ERR_")) {
    if (cmd == "ERR_ERRONEUSNICKNAME") LoginRefused(client);
    ShowServerError(client, "Error del servidor:\n" + line);
  }
}

}  // namespace tertul
