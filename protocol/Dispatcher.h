#pragma once
// ProcessFrame: one received frame to a plain line, its parts, and the
// handler of its command.
#include <QByteArray>
#include <utility>

namespace tertul {

struct Client;

struct ParsedLine {
  QByteArray sender;      // before the first ':' (empty without one)
  QByteArray command;     // first word after it
  QByteArray parameters;  // the rest
};

// Splits a plain line into sender, command and parameters, each trimmed.
ParsedLine ParseLine(const QByteArray& line);

// Splits at the first ':' into two trimmed texts; without a ':' the first is
// empty and the second is the whole text.
std::pair<QByteArray, QByteArray> SplitAtColon(const QByteArray& text);

void ProcessFrame(Client& client, const QByteArray& body);
// The same for a frame already unscrambled.
void ProcessLine(Client& client, const QByteArray& line);
// The same, parsing the line's sender and parameters into the given
// buffers, whose memory is used again from line to line (a handler that
// keeps either holds a copy of its own).
void ProcessLine(Client& client, const QByteArray& line, QByteArray& sender, QByteArray& parameters);

// Asks the server for the categories and puts the panel in its waiting state.
void RequestCategories(Client& client);

// The server refused a join for lack of the room's key: prompt for it and
// send the join again with the key.
void AskChannelKey(Client& client, const QByteArray& parameters);

// The item an RPL_LIST line adds to the channel box: '/Amistad/#Madrid 25 x'
// gives 'Madrid (25)'.
QByteArray ChannelEntry(const QByteArray& parameters);

// RPL_LISTEND: the category or channel list is complete.
void ListComplete(Client& client);

}  // namespace tertul
