// Fuzz target: the receive path. Raw bytes go through reassembly
// (ReceiveBytes), unscrambling, parsing and dispatch into the real
// conversation handlers, with recording fakes for the windows and the socket.
//
// Input layout:
//   byte 0  bit 0: plain mode (the stream is plain lines, one per '\n', each
//                  framed as the server frames it; the first line is the own
//                  nick); otherwise the stream is raw bytes as from the socket.
//           bits 1-6: the six menu options; bit 7: a member list of
//                  /Amistad/#Madrid is awaited at the start.
//   byte 1  bits 0-3: k, the number of read-size bytes that follow;
//           bit 4: the socket is not connected; bit 5: the main window is in
//           the background; bit 6: boxes are answered after every read;
//           bit 7: at the end the user closes the private windows and uses
//           the channel windows' callbacks.
//   k bytes read sizes (each + 1), used in turn to cut the stream into reads.
//   the rest: the stream.
// In plain mode a line that starts with 0x01 is not sent by the server but
// is a user action taken between the frames around it: its second byte picks
// the action (Perform below) and the rest is the action's text. After the
// input the client must still answer PING, and no destroyed window may be
// left in a registry.
#include <QByteArray>
#include <QList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "Codec.h"
#include "Conversations.h"
#include "Fakes.h"
#include "Ignore.h"
#include "MainPanel.h"
#include "Receive.h"
#include "Registries.h"

using namespace tertul;
using tertul::test::TestClient;

namespace {

constexpr Option kOptions[] = {Option::LimitChannels, Option::PrivateToFront, Option::PrivateInChannels,
                               Option::ExactSearch,   Option::AutoTile,       Option::FloodGuard};

// Answers every box, alternately with OK/Cancel and with a text; answering
// may ask for more, so the rounds are bounded.
void AnswerBoxes(TestClient& t) {
  for (int round = 0; round < 256 && !t.dialogs.boxes.empty(); ++round) {
    if (round % 2) {
      t.dialogs.Answer("clave");
    } else {
      t.dialogs.Close();
    }
  }
}

void UseWindows(TestClient& t) {
  // Snapshot the counts: the callbacks may create windows.
  const std::size_t channels = t.windows.channels.size();
  for (std::size_t i = 0; i < channels && i < 16; ++i) {
    auto* w = t.windows.Channel(i);
    if (w->destroyed) continue;
    if (w->callbacks.toggleIgnore) w->callbacks.toggleIgnore("Ana");
    if (w->callbacks.openPrivate) w->callbacks.openPrivate("Ana");
    if (w->callbacks.send) w->callbacks.send(":PRIVMSG " + w->ChannelName() + ":hola");
  }
  const std::size_t queries = t.windows.queries.size();
  for (std::size_t i = 0; i < queries && i < 16; ++i) {
    auto* q = t.windows.Query(i);
    if (q->destroyed) continue;
    if (q->callbacks.send) q->callbacks.send(":PRIVMSG " + q->Nick() + ":hola");
    q->UserCloses();
  }
}

// One user action, or an event of the socket, between two frames.
void Perform(TestClient& t, uint8_t code, const QByteArray& text) {
  MainWindowPort& m = t.main;
  switch (code % 21) {
    case 0: ResetFloodCounts(t.client); break;
    case 1: {
      const qsizetype bar = text.indexOf('|');
      t.main.categoryText = text.left(bar);
      t.main.channelText = bar >= 0 ? text.mid(bar + 1) : QByteArray();
      JoinChosenChannel(t.client);
      break;
    }
    case 2: SearchUser(t.client, text); break;
    case 3: UnignoreEveryone(t.client); break;
    case 4: ToggleIgnore(t.client, text); break;
    case 5: ShowQuery(t.client, text); break;
    case 6:  // the server closed the connection
      t.socket.connected = t.socket.open = false;
      ConnectionClosed(t.client);
      break;
    case 7:  // a new connection
      t.socket.connected = t.socket.open = true;
      ConnectionEstablished(t.client);
      break;
    case 8:
      t.socket.connected = t.socket.open = false;
      ConnectionFailed(t.client);
      break;
    case 9:
      t.main.nick = text;
      RefreshConnectButton(t.client);
      SendNickChange(t.client);
      break;
    case 10:
      t.main.checked[Option::FloodGuard] = !m.IsChecked(Option::FloodGuard);
      ApplyFloodGuard(t.client);
      break;
    case 11:
      t.main.checked[Option::LimitChannels] = !m.IsChecked(Option::LimitChannels);
      ApplyChannelLimit(t.client);
      break;
    case 12:
      t.main.checked[Option::AutoTile] = !m.IsChecked(Option::AutoTile);
      ApplyAutoTile(t.client);
      break;
    case 13: TileChildWindows(t.client); break;
    case 14: CascadeChildWindows(t.client); break;
    case 15: RefreshChannelList(t.client); break;
    case 16:
      t.main.categoryText = text;
      ListCategoryChannels(t.client);
      break;
    case 17: SetFontSize(t.client, text.toInt()); break;
    case 18: SendQuit(t.client); break;
    case 19: AnswerBoxes(t); break;
    case 20: UseWindows(t); break;
  }
}

// A window still in a registry must be alive: the real windows are freed
// when destroyed, so a stale entry would be a use after free.
void CheckRegistries(TestClient& t) {
  for (qsizetype i = 0; i < t.state.Channels.Count(); ++i) {
    if (static_cast<test::FakeChannelWindow*>(t.state.Channels.Object(i))->destroyed) {
      std::fprintf(stderr, "destroyed channel window still registered\n");
      std::abort();
    }
  }
  for (qsizetype i = 0; i < t.state.Queries.Count(); ++i) {
    if (static_cast<test::FakePrivateWindow*>(t.state.Queries.Object(i))->destroyed) {
      std::fprintf(stderr, "destroyed private window still registered\n");
      std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t mode = data[0];
  const uint8_t flags = data[1];
  size_t pos = 2;
  QList<int> reads;
  const size_t k = flags & 0x0F;
  for (size_t i = 0; i < k && pos < size; ++i) reads.append(data[pos++] + 1);
  const QByteArray rest(reinterpret_cast<const char*>(data + pos), static_cast<qsizetype>(size - pos));

  TestClient t(ConversationHandlers());
  for (int i = 0; i < 6; ++i) t.main.checked[kOptions[i]] = (mode >> (i + 1)) & 1;
  if (mode & 0x80) t.state.NamesRequests.push_back({false, "/Amistad/#Madrid"});
  t.state.AntifloodOn = t.main.checked[Option::FloodGuard];
  t.socket.connected = !(flags & 0x10);
  t.main.foreground = !(flags & 0x20);
  const bool answerEachRead = flags & 0x40;

  // What arrives, in order: byte streams, each followed by a user action
  // (none after the last).
  struct Step {
    QByteArray bytes;
    int action = -1;
    QByteArray text;
  };
  QList<Step> steps(1);
  if (mode & 1) {
    const QList<QByteArray> lines = rest.split('\n');
    t.state.OwnNick = lines.value(0);
    t.main.nick = lines.value(0);
    for (qsizetype i = 1; i < lines.size(); ++i) {
      const QByteArray& line = lines[i];
      if (line.size() >= 2 && line[0] == '\x01') {
        steps.back().action = static_cast<uint8_t>(line[1]);
        steps.back().text = line.mid(2);
        steps.append(Step{});
      } else {
        steps.back().bytes += EncodeServerFrame(line, t.config.ScrambleKey);
      }
    }
  } else {
    t.state.OwnNick = "yo";
    t.main.nick = "yo";
    steps.back().bytes = rest;
  }

  qsizetype r = 0;
  for (const Step& step : steps) {
    for (qsizetype at = 0; at < step.bytes.size(); ++r) {
      const qsizetype n = reads.isEmpty() ? step.bytes.size() : reads[r % reads.size()];
      ReceiveBytes(t.client, step.bytes.mid(at, n));
      at += n;
      if (answerEachRead) AnswerBoxes(t);
    }
    if (step.action >= 0) Perform(t, static_cast<uint8_t>(step.action), step.text);
  }
  AnswerBoxes(t);
  CheckRegistries(t);
  if (flags & 0x80) {
    UseWindows(t);
    AnswerBoxes(t);
    CheckRegistries(t);
  }

  // The connection still works: a 0x00 ends whatever partial frame is left,
  // then a PING must be answered with its PONG.
  if (t.socket.open && t.socket.connected) {
    t.socket.Clear();
    ReceiveBytes(t.client, QByteArray(1, '\0'));
    t.socket.Clear();
    t.Receive("servidor:PING fz");
    const QList<QByteArray> sent = t.socket.Lines();
    if (sent.isEmpty() || !sent.back().endsWith(":PONG servidor:fz servidor")) {
      std::fprintf(stderr, "PING was not answered with its PONG\n");
      std::abort();
    }
  }
  return 0;
}
