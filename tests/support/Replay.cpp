/*
 * Reads exchange texts into steps and plays them against a client whose windows and socket are
 * fakes. Parsing stops at the first bad line and leaves the reason in the exchange's error, which
 * Replay returns before it touches the client. During play, runs of server lines enter through
 * ReceiveBytes and user actions through Perform, while a count of matched client lines is held
 * against the socket's list of sent lines. A sent line beyond that count fails the replay at the
 * next server or action step, or at the end. Failures travel as text, and an empty string means
 * success.
 */
#include "Replay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "Codec.h"
#include "Conversations.h"
#include "MainPanel.h"
#include "Receive.h"
#include "Text.h"

namespace tertul::test {

namespace {

// The value 0 to 15 of a hex digit in either case, or -1, so Unescape can refuse a bad digit by
// its sign.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Resolves the \xNN escapes of one step; an empty *error when the text is good.
QByteArray Unescape(const QByteArray& text, QString* error) {
  // Positions in the messages count from 1 within the text after the marker, so byte 1 is the
  // third character of the file's line.
  QByteArray out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (c == '\\') {
      // With i at the backslash, i + 3 is the second digit. A line ending in "\x4" therefore fails
      // here instead of being read past its end.
      const bool escape = i + 3 < text.size() && text[i + 1] == 'x';
      const int high = escape ? HexDigit(text[i + 2]) : -1;
      const int low = escape ? HexDigit(text[i + 3]) : -1;
      if (high < 0 || low < 0) {
        *error = QStringLiteral("a backslash that starts no \\xNN escape at byte %1").arg(i + 1);
        return {};
      }
      // "\xE9" gives 14 * 16 + 9 = 233, stored as that one byte.
      out.append(static_cast<char>(high * 16 + low));
      // Lands on the second digit; the loop's ++i then steps past it.
      i += 3;
    } else if (c > 0x7E || c < 0x20) {
      *error = QStringLiteral("raw byte 0x%1 at byte %2; write it as \\xNN").arg(uint{c}, 2, 16, QChar('0')).arg(i + 1);
      return {};
    } else {
      out.append(static_cast<char>(c));
    }
  }
  return out;
}

QString Where(const Exchange& e, int lineNumber) {
  return QStringLiteral("%1:%2: ").arg(QFileInfo(e.path).fileName()).arg(lineNumber);
}

// The escaped form is plain ASCII, so a message shows wire bytes the way they have to be typed
// into an exchange file.
QString Shown(const QByteArray& line) { return QString::fromLatin1(EscapeExchangeText(line)); }

// The first word of text and the rest after one space.
std::pair<QByteArray, QByteArray> FirstWord(const QByteArray& text) {
  const qsizetype space = text.indexOf(' ');
  if (space < 0) return {text, QByteArray()};
  // Further spaces stay in the rest: "#a  hola" gives "#a" and " hola".
  return {text.left(space), text.mid(space + 1)};
}

// The name is folded with UpperAscii before the lookup, so "#madrid" and "#Madrid" ask for the
// same key. Null means no such window, which Perform reports as a failure.
FakeChannelWindow* ChannelWindow(TestClient& t, const QByteArray& room) {
  const qsizetype i = t.state.Channels.IndexOf(UpperAscii(room));
  // The registry holds only windows of the fake factory.
  return i >= 0 ? static_cast<FakeChannelWindow*>(t.state.Channels.Object(i)) : nullptr;
}

// The cast relies on the same rule as in ChannelWindow: the registry's objects must be the fakes'
// own private windows.
FakePrivateWindow* QueryWindow(TestClient& t, const QByteArray& nick) {
  const qsizetype i = t.state.Queries.IndexOf(UpperAscii(nick));
  return i >= 0 ? static_cast<FakePrivateWindow*>(t.state.Queries.Object(i)) : nullptr;
}

// Performs one user action; an empty string when it could be performed.
QString Perform(TestClient& t, const QByteArray& action) {
  const auto [name, args] = FirstWord(action);
  if (name == "connect") {
    // What the connect sequence leaves behind once the pages named the server.
    t.main.nick = args;
    // The nick, the token and the open socket are in place before ConnectionEstablished runs,
    // because nothing here sets them afterwards.
    t.state.PassToken = t.config.AccessToken;
    t.socket.open = t.socket.connected = true;
    ConnectionEstablished(t.client);
  } else if (name == "category") {
    t.main.categoryText = args;
    ListCategoryChannels(t.client);
  } else if (name == "join") {
    // A user cannot pick an entry that is not there, so a join has to come after whatever puts the
    // entry in the box.
    if (!t.main.channels.contains(args)) return "the channel box holds no entry \"" + Shown(args) + "\"";
    t.main.channelText = args;
    JoinChosenChannel(t.client);
  } else if (name == "say") {
    const auto [room, text] = FirstWord(args);
    FakeChannelWindow* w = ChannelWindow(t, room);
    if (!w) return "no channel window for " + Shown(room);
    w->callbacks.send(":PRIVMSG " + room + " " + text);
  } else if (name == "private") {
    const auto [room, nick] = FirstWord(args);
    FakeChannelWindow* w = ChannelWindow(t, room);
    if (!w) return "no channel window for " + Shown(room);
    w->callbacks.openPrivate(nick);
  } else if (name == "tell") {
    const auto [nick, text] = FirstWord(args);
    FakePrivateWindow* q = QueryWindow(t, nick);
    if (!q) return "no private window for " + Shown(nick);
    // A private window writes to its room once it has one, to the nick before.
    q->callbacks.send(":PRIVMSG " + (q->RoomName().isEmpty() ? q->Nick() : q->RoomName()) + " " + text);
  } else if (name == "nick") {
    t.main.nick = args;
    SendNickChange(t.client);
  } else if (name == "close") {
    FakePrivateWindow* q = QueryWindow(t, args);
    if (!q) return "no private window for " + Shown(args);
    q->UserCloses();
  } else if (name == "part") {
    FakeChannelWindow* w = ChannelWindow(t, args);
    if (!w) return "no channel window for " + Shown(args);
    // Leaving uses the same send callback as typed text, with a PART line in place of a PRIVMSG.
    w->callbacks.send(":PART " + args);
  } else {
    return "unknown action \"" + Shown(name) + "\"";
  }
  return {};
}

}  // namespace

// The inverse of Unescape: reading the result back gives the same bytes, whatever they were.
QByteArray EscapeExchangeText(const QByteArray& line) {
  QByteArray out;
  out.reserve(line.size());
  for (qsizetype i = 0; i < line.size(); ++i) {
    const auto c = static_cast<unsigned char>(line[i]);
    // A space inside the line stays readable while the last one is written out: "a b " becomes "a
    // b\x20".
    const bool endingSpace = c == ' ' && i == line.size() - 1;
    if (c > 0x7E || c < 0x20 || c == '\\' || endingSpace) {
      // Unescape wants two digits, so a small value is padded: byte 7 becomes "7", then "07".
      out.append("\\x").append(QByteArray::number(c, 16).toUpper().rightJustified(2, '0'));
    } else {
      out.append(static_cast<char>(c));
    }
  }
  return out;
}

// A file that cannot be opened gives an exchange without steps whose error holds the path and the
// system's reason, so callers handle it like a parse error.
Exchange LoadExchange(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    Exchange e;
    e.path = path;
    e.error = path + ": " + file.errorString();
    return e;
  }
  return ParseExchange(file.readAll(), path);
}

// On a bad line the steps read before it stay in the result, so look at error before using steps.
Exchange ParseExchange(const QByteArray& text, const QString& path) {
  Exchange e;
  e.path = path;
  const QList<QByteArray> lines = text.split('\n');
  for (qsizetype n = 0; n < lines.size(); ++n) {
    // Comments and blank lines count too, which keeps the numbers equal to those an editor shows.
    const int lineNumber = static_cast<int>(n + 1);
    QByteArray line = lines[n];
    // With CRLF line ends the '\r' would otherwise reach Unescape and be refused as a raw control
    // byte.
    if (line.endsWith('\r')) line.chop(1);
    // Skipping blank lines also guarantees that line[0] exists below. A '#' after leading spaces
    // is no comment and ends in the default case.
    if (Trim(line).isEmpty() || line.startsWith('#')) continue;
    ExchangeStep step;
    step.lineNumber = lineNumber;
    switch (line[0]) {
      case '<': step.kind = ExchangeStep::Kind::Server; break;
      case '>': step.kind = ExchangeStep::Kind::Client; break;
      case '!': step.kind = ExchangeStep::Kind::Action; break;
      default: e.error = Where(e, lineNumber) + "a line must start with <, >, ! or #"; return e;
    }
    // A bare marker passes: ">" alone stands for an empty line, as mid(2) then yields nothing.
    if (line.size() > 1 && line[1] != ' ') {
      e.error = Where(e, lineNumber) + "the marker is followed by one space";
      return e;
    }
    QString problem;
    step.text = Unescape(line.mid(2), &problem);
    if (!problem.isEmpty()) {
      e.error = Where(e, lineNumber) + problem;
      return e;
    }
    if (step.kind == ExchangeStep::Kind::Action && step.text.isEmpty()) {
      e.error = Where(e, lineNumber) + "an action without a name";
      return e;
    }
    e.steps.append(step);
  }
  return e;
}

// These are bare file names; ExchangePath turns one into a path for LoadExchange. TERTUL_TEST_DATA
// has to be a string literal, since it is joined to the text at compile time.
QStringList ExchangeFiles() {
  return QDir(QStringLiteral(TERTUL_TEST_DATA "/exchanges"))
      .entryList({QStringLiteral("*.txt")}, QDir::Files, QDir::Name);
}

QString ExchangePath(const QString& fileName) { return QStringLiteral(TERTUL_TEST_DATA "/exchanges/") + fileName; }

// Start with a client that has sent nothing: checked begins at 0 and indexes the socket's list,
// which must keep growing and not be emptied during play. After a failure the client stays where
// the exchange stopped.
QString Replay(TestClient& t, const Exchange& exchange, qsizetype sliceBytes) {
  if (!exchange.error.isEmpty()) return exchange.error;
  qsizetype checked = 0;  // client lines matched so far
  // Every line the client sent so far must have been expected by then.
  auto nothingUnexpected = [&](int lineNumber) -> QString {
    const QList<QByteArray> sent = t.socket.Lines();
    if (sent.size() <= checked) return {};
    return Where(exchange, lineNumber) + "the client sent \"" + Shown(sent[checked]) +
           "\", which the exchange does not expect before this line";
  };

  const QList<ExchangeStep>& steps = exchange.steps;
  // The loop header does not advance i; the cases do, because a server step consumes its whole
  // run.
  for (qsizetype i = 0; i < steps.size();) {
    const ExchangeStep& step = steps[i];
    switch (step.kind) {
      case ExchangeStep::Kind::Server: {
        // Checked before the new bytes go in, or a surplus line from earlier would be blamed on
        // them.
        if (QString problem = nothingUnexpected(step.lineNumber); !problem.isEmpty()) return problem;
        QByteArray bytes;
        // Joining the run lets a read cut across frames: 20 bytes with sliceBytes 8 arrive as 8, 8
        // and 4.
        for (; i < steps.size() && steps[i].kind == ExchangeStep::Kind::Server; ++i)
          bytes += t.ServerFrame(steps[i].text);
        const qsizetype slice = sliceBytes > 0 ? sliceBytes : bytes.size();
        for (qsizetype at = 0; at < bytes.size(); at += slice) ReceiveBytes(t.client, bytes.mid(at, slice));
        break;
      }
      case ExchangeStep::Kind::Action: {
        if (QString problem = nothingUnexpected(step.lineNumber); !problem.isEmpty()) return problem;
        if (QString problem = Perform(t, step.text); !problem.isEmpty())
          return Where(exchange, step.lineNumber) + problem;
        ++i;
        break;
      }
      case ExchangeStep::Kind::Client: {
        // After two matches, sent[2] must equal this step's text; a third line not sent yet is a
        // failure, as nothing here waits.
        const QList<QByteArray> sent = t.socket.Lines();
        if (sent.size() <= checked)
          return Where(exchange, step.lineNumber) + "the client sent nothing; expected \"" + Shown(step.text) + "\"";
        if (sent[checked] != step.text)
          return Where(exchange, step.lineNumber) + "the client sent \"" + Shown(sent[checked]) + "\"; expected \"" +
                 Shown(step.text) + "\"";
        ++checked;
        ++i;
        break;
      }
    }
  }
  return nothingUnexpected(steps.isEmpty() ? 0 : steps.back().lineNumber + 1);
}

}  // namespace tertul::test
