#pragma once
// All client-wide state: one record that lives as long as the main window.
#include <QByteArray>
#include <deque>
#include <vector>

#include "FrameSplitter.h"
#include "Ports.h"
#include "TextList.h"
#include "TextSet.h"

namespace tertul {

// A ":NAMES" request the server has not finished answering: the member list
// of a room, or a user search.
struct NamesRequest {
  bool search = false;
  QByteArray room;  // the room whose member list was asked for
};

// The most NAMES requests kept waiting for their answers. Every own join the
// server reports sends one, so a server that reports joins and never
// answers could otherwise grow the queue without end; a request beyond the
// limit is sent but not kept, and its answer is taken as one nobody asked for.
constexpr std::size_t kMaxNamesRequests = 100;

// The most joined rooms counted. Three is the usual limit; the server can
// report joins of any number of rooms, and those past this one are not
// counted (nor uncounted by their parts).
constexpr qsizetype kMaxJoinedRooms = 100;

struct ClientState {
  QByteArray PassToken;   // sent with ":PASS "; empty until discovery has completed
  QByteArray ServerHost;  // chat server, from discovery
  qint32 ServerPort = 0;
  QByteArray WebHost;      // the service's web site; empty until the entry page named one
  qint32 FontSize = 8;     // point size of transcript lines
  // Received bytes not yet processed. Frames are taken out before they are
  // processed; what they held is dropped once per outermost read, so a read
  // of many frames costs time linear in its size.
  FrameSplitter ReceiveBuffer;
  int ReceiveDepth = 0;  // nesting of the receive loop
  // The outermost receive loop unscrambles each frame into this one buffer
  // (a line kept by anyone is a copy of its own, and the next write makes
  // the buffer a new one), so a frame costs no allocation of its own.
  QByteArray ReceiveLine;
  // The same loop parses each line's sender and parameters into these.
  QByteArray ReceiveSender;
  QByteArray ReceiveParameters;
  // Every line sent is made into its frame in this one buffer; a socket
  // that keeps a frame holds a copy of its own (the next write makes the
  // buffer a new one).
  QByteArray SendFrame;
  bool SendFrameInUse = false;
  // The server stopped reading what the client sends: the connection is
  // being closed, and nothing more is sent or processed on it.
  bool OutputStalled = false;
  // The socket reported the connection, and no disconnect since.
  bool Connected = false;
  // The server answered ":PASS" on this connection: it took the access token.
  bool PassAccepted = false;
  // The server confirmed the login on this connection, and no disconnect since.
  bool LoggedIn = false;
  // ":QUIT" was sent: the connection ends because the user asked for it.
  bool Quitting = false;
  // The nick field's text as the user typed it for the last login or nick
  // change (nick, or nick:pass phrase). The field shows only the confirmed
  // nick afterwards; this is what the next login sends until the user edits
  // the field. Held in memory only: never shown, logged or written.
  QByteArray LoginNick;
  // A session the connection lost and the client is restoring: retries on
  // the schedule of RetryDelaySeconds while "&Reconectar automáticamente" is
  // checked.
  bool RestoringSession = false;
  int RetryAttempt = 0;      // retries started since the connection was lost
  int RetrySecondsLeft = 0;  // until the next retry; 0 while none is waiting
  // The client gave up on this connection: its end is not retried.
  bool GaveUp = false;
  // A login restored a session with windows open: the lists that follow are
  // filled without taking the focus from the window the user is in.
  bool ListQuietly = false;
  QByteArray OwnNick;                     // the nick the server confirmed
  QByteArray PendingPartner;              // nick of the last private message sent to a nick
  // The registries' keys are upper-cased: a lookup upper-cases the name
  // into this one buffer, used for the lookup alone.
  QByteArray LookupKey;
  TextList<ChannelWindowPort*> Channels;  // keys upper-cased room names
  // The registered channel windows in the order they were opened: the order
  // they are joined again after a lost connection.
  std::vector<ChannelWindowPort*> ChannelsOpened;
  // Rooms whose window was open when the connection was lost and that have
  // not been joined again since: their windows say so once they are.
  TextList<> StaleRooms;
  // Rooms whose window the user closed: the part is sent, the window waits
  // minimised for the server's confirmation.
  TextList<> LeavingRooms;
  // The private windows were told that the connection was lost, and have
  // not been told that it is back.
  bool QueriesToldLost = false;
  TextList<PrivateWindowPort*> Queries;   // keys upper-cased partner nicks
  // The private windows open, registered or not: a partner who takes the
  // nick of another open window's partner leaves that window unregistered
  // but open until the user closes it.
  qsizetype OpenQueries = 0;
  // A window was refused for the window limit and the user has been told;
  // cleared when a window closes and makes room.
  bool WindowLimitShown = false;
  // The ordinary rooms whose own join the server confirmed on this
  // connection, each once; at most kMaxJoinedRooms.
  TextList<> JoinedRooms;
  // The ordinary channels the user is in.
  qint32 JoinedCount() const { return qint32(JoinedRooms.Count()); }
  TextSet IgnoreList;
  TextList<int> FloodCounts;
  // The NAMES requests sent on this connection and not yet closed by an
  // RPL_NAMESEND, oldest first. The server answers one connection's
  // requests in order, so the oldest tells what an RPL_NAMES line answers.
  std::deque<NamesRequest> NamesRequests;
  bool AntifloodOn = true;
  bool CanFlash = false;
};

}  // namespace tertul
