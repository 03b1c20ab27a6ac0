#pragma once
// All client-wide state: one record that lives as long as the main window.
#include <QByteArray>

#include "FrameSplitter.h"
#include "Ports.h"
#include "TextList.h"

namespace tertul {

struct ClientState {
  QByteArray PassToken;   // sent with ":PASS "; empty until discovery has completed
  QByteArray ServerHost;  // chat server, from discovery
  qint32 ServerPort = 0;
  QByteArray WebHost;      // the service's web site; empty until the entry page named one
  qint32 FontSize = 8;     // point size of transcript lines
  qint32 JoinedCount = 0;  // ordinary channels the user is in
  // Received bytes not yet processed. Frames are taken out before they are
  // processed; what they held is dropped once per outermost read, so a read
  // of many frames costs time linear in its size.
  FrameSplitter ReceiveBuffer;
  int ReceiveDepth = 0;  // nesting of the receive loop
  // The server stopped reading what the client sends: the connection is
  // being closed, and nothing more is sent or processed on it.
  bool OutputStalled = false;
  // The socket reported the connection, and no disconnect since.
  bool Connected = false;
  QByteArray OwnNick;                     // the nick the server confirmed
  QByteArray PendingPartner;              // nick of the last private message sent to a nick
  TextList<ChannelWindowPort*> Channels;  // keys upper-cased room names
  TextList<PrivateWindowPort*> Queries;   // keys upper-cased partner nicks
  // A window was refused for the window limit and the user has been told;
  // cleared when a window closes and makes room.
  bool WindowLimitShown = false;
  TextList<> IgnoreList;
  TextList<int> FloodCounts;
  bool NamesMode = false;  // an RPL_NAMES line is a member list, not a search answer
  bool AntifloodOn = true;
  bool CanFlash = false;
};

}  // namespace tertul
