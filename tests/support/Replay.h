#pragma once
// Recorded exchanges with the chat server, replayed through the client's
// real receive path, dispatcher and conversation handlers, with the fakes of
// Fakes.h as windows and socket.
//
// An exchange is a plain text file, one step a line:
//
//   < line     a line the server sends
//   > line     a line the client must send
//   ! action   something the user does (see below)
//   # text     a comment; empty lines are skipped as well
//
// The marker is followed by one space and the line exactly as it goes over
// the wire, unscrambled and without its frame end. Bytes above 0x7E, control
// bytes, the backslash and a space that ends the line are written as \xNN
// (two hex digits); every other byte stands for itself. A raw byte above
// 0x7E in the file is refused: the wire text is Windows-1252, and an editor
// would have saved it as UTF-8.
//
// The user actions are performed the way the real windows call the logic:
//
//   connect <nick field>    the socket connects with this text in the nick field
//   category <name>         the user picks a category
//   join <channel entry>    the user picks an entry of the channel box, as it
//                           shows there ("Café (8)"), and presses "&Entrar"
//   say <room> <text>       the user types text in the room's channel window
//   private <room> <nick>   the user double-clicks nick in the room's member list
//   tell <nick> <text>      the user types text in nick's private window
//   nick <nick field>       the user types a new nick and presses Enter
//   close <nick>            the user closes nick's private window
//   part <room>             the user closes the room's channel window
#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "Fakes.h"

namespace tertul::test {

struct ExchangeStep {
  enum class Kind { Server, Client, Action };
  Kind kind = Kind::Server;
  QByteArray text;  // the line with escapes resolved; for an action, its name and words
  int lineNumber = 0;
};

struct Exchange {
  QString path;
  QList<ExchangeStep> steps;
  QString error;  // why the file could not be read; empty when it was
};

// Reads an exchange file.
Exchange LoadExchange(const QString& path);
// The exchange in text; path names it in messages.
Exchange ParseExchange(const QByteArray& text, const QString& path);

// A wire line written as an exchange file writes it.
QByteArray EscapeExchangeText(const QByteArray& line);

// The exchange files under TERTUL_TEST_DATA/exchanges, by file name.
QStringList ExchangeFiles();
QString ExchangePath(const QString& fileName);

// Plays the exchange on a client wired to the fakes. The consecutive `<`
// lines between two other steps are scrambled with the client's key and
// handed to ReceiveBytes in reads of sliceBytes bytes (all at once when
// sliceBytes is 0 or less); after each such run and after each action the
// client must have sent exactly the `>` lines that follow it, in order, and
// nothing more. Returns an empty string when it did, and otherwise what went
// wrong, with the line of the file.
QString Replay(TestClient& t, const Exchange& exchange, qsizetype sliceBytes);

}  // namespace tertul::test
