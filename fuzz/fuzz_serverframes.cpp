// Fuzz target: what the stand-in service receives on chat connections.
// The bytes clients send go, in reads of input-chosen sizes, through real
// ClientSession objects (framing, byte limits, unscrambling) into the real
// chat rules over the demo world, the way the connection engine pumps them
// but without sockets (RulesDriver.h keeps the rules' side and its checks).
//
// Input layout: records separated by '\n'. The first byte of a record picks
// the step: bits 0-1 one of four connection slots, bits 2-3 the event
// (0: a new connection in the slot; 1: the rest of the record is a plain
// line that the slot's client sends as a client frame; 2: the rest is sent
// as it is, raw bytes that may hold 0x00s, parts of frames or none; 3: the
// client closes its end), bits 4-6 the size of the reads the session takes
// the bytes in (kReadSizes). So in ASCII '@' connects slot 0, 'D' sends a
// framed line from it, 'H' raw bytes and 'L' closes it, all in whole reads;
// 'P', 'T', 'X', '\' do the same in reads of one byte. Steps that the
// engine could not produce (bytes or a close on an empty slot, a connect on
// an open one) are passed over. After the input every client closes.
//
// Besides the rules' checks, the target aborts on a broken promise of the
// session, compared with its own split of everything a client sent at each
// 0x00: a line that is not the decoded next frame (one lost, doubled or cut
// elsewhere), a line before its frame ended, a frame over the byte limit in
// force (the login limit until the line after which the rules say the
// client has logged in) handed out instead of dropped, a drop with no frame
// over it, more than one byte read past the limit, or a complete frame or a
// byte left behind once everything sent has been read.
#include <QByteArray>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <optional>
#include <vector>

#include "ClientSession.h"
#include "Codec.h"
#include "FuzzSupport.h"
#include "RulesDriver.h"

using namespace tertul;
using namespace tertul::server;
using tertul::fuzz::FakeOutbox;
using tertul::fuzz::KeptDriver;
using tertul::fuzz::ReadyForNextRun;
using tertul::fuzz::RulesDriver;

namespace {

const QByteArray kKey = "TertuliA";
// Smaller than the service's, so that short inputs pass both; a login line
// takes some 35 bytes.
constexpr qsizetype kMaxLoginBytes = 64;
constexpr qsizetype kMaxFrameBytes = 256;
// Indexed by bits 4-6 of a step; 65536 is the engine's own read size.
constexpr qsizetype kReadSizes[8] = {2, 7, 32, 65, 65536, 1, 3, 100};
constexpr int kSlots = 4;

[[noreturn]] void Broken(const char* what, quint64 id) {
  std::fprintf(stderr, "broken promise: %s (connection %llu)\n", what, static_cast<unsigned long long>(id));
  std::abort();
}

// A frame a client has sent, as the target splits what it sent.
struct SentFrame {
  qsizetype end;     // where its 0x00 is
  QByteArray plain;  // the line it must give; null: unscrambled from its bytes when it is handed out
};

struct Slot {
  quint64 id = 0;                            // 0 when empty
  const FakeOutbox::State* state = nullptr;  // the connection's, in the outbox
  std::optional<ClientSession> session;
  QByteArray sent;                // every byte the client has sent
  std::vector<SentFrame> frames;  // the frames among them that have ended
  std::size_t next = 0;           // in frames: the next one to be handed out
  qsizetype read = 0;             // of sent, the bytes the session has taken; the rest wait in the socket
  qsizetype handed = 0;           // where the next frame starts: the ones before were handed out
  int lines = 0;
  bool loggedIn = false;  // the rules have said so after a line of this client
  bool peerClosed = false;

  // Empty again, but for the room of its buffers: a slot serves one
  // connection after another, in every run.
  void Reset() {
    id = 0;
    state = nullptr;
    session.reset();
    sent.resize(0);
    frames.clear();
    next = 0;
    read = 0;
    handed = 0;
    lines = 0;
    loggedIn = false;
    peerClosed = false;
  }
};

// Kept from run to run (Begin), with the room of its buffers.
struct Run {
  RulesDriver* driver_ = nullptr;
  Slot clients[kSlots];
  qint64 clock = 0;      // one tick per line handed out
  QByteArray frameRoom;  // where SendLine scrambles a frame

  RulesDriver& Driver() { return *driver_; }

  void Begin() {
    driver_ = KeptDriver().get();
    for (Slot& s : clients) s.Reset();
    clock = 0;
  }

  qsizetype Limit(const Slot& s) const { return s.loggedIn ? kMaxFrameBytes : kMaxLoginBytes; }

  // What the engine does when the client's bytes arrive: reads and hands
  // lines on until a read finds nothing, the connection closes or the
  // session says to drop it.
  void Pump(Slot& s, qsizetype readSize) {
    ClientSession& session = *s.session;
    while (*s.state == FakeOutbox::State::Open) {
      if (session.Limit() != Limit(s)) Broken("the byte limit is not the one in force", s.id);
      // Where the next frame ends; -1: not sent yet.
      const qsizetype next = s.next < s.frames.size() ? s.frames[s.next].end : -1;
      switch (session.Poll()) {
        case ClientSession::Next::Drop: {
          const qsizetype frame = (next < 0 ? s.sent.size() : next) - s.handed;
          if (frame <= Limit(s)) Broken("dropped with no frame over the limit", s.id);
          if (s.read - s.handed != Limit(s) + 1 || session.PendingBytes() != s.read - s.handed)
            Broken("a dropped client was read further than one byte past the limit", s.id);
          if (session.Poll() != ClientSession::Next::Drop) Broken("a drop taken back", s.id);
          const QByteArray reason = session.DropReason();
          if (!reason.contains(QByteArray::number(session.PendingBytes()))) Broken("a drop without its reason", s.id);
          Driver().out.Close(s.id, reason, false);
          return;
        }
        case ClientSession::Next::Read: {
          const qsizetype room = session.ReadRoom();
          if (room < 1 || room > Limit(s) + 1 - session.PendingBytes()) Broken("reads past the limit", s.id);
          const qsizetype n = std::min(std::min(readSize, room), s.sent.size() - s.read);
          if (n > 0) {
            session.Append(QByteArray::fromRawData(s.sent.constData() + s.read, n));
            s.read += n;
            continue;
          }
          // Everything sent has been read: only the unended frame is held.
          if (next >= 0) Broken("a complete frame left behind", s.id);
          if (session.PendingBytes() != s.sent.size() - s.handed) Broken("bytes lost or held twice", s.id);
          if (session.PendingBytes() > Limit(s)) Broken("a frame over the limit kept", s.id);
          if (s.peerClosed) Driver().out.Close(s.id, "closed by the client", false);
          return;
        }
        case ClientSession::Next::Line: break;
      }
      if (next < 0 || next >= s.read) Broken("a line before its frame ended", s.id);
      const qsizetype frame = next - s.handed;
      if (frame > Limit(s)) Broken("a frame over the limit handed out", s.id);
      const QByteArray line = session.TakeLine(++clock);
      const QByteArray& plain = s.frames[s.next].plain;
      if (line != (plain.isNull()
                       ? DecodeClientFrame(QByteArray::fromRawData(s.sent.constData() + s.handed, frame), kKey)
                       : plain))
        Broken("a line is not its frame", s.id);
      s.handed = next + 1;
      ++s.next;
      if (session.Lines() != ++s.lines || session.LastHeard() != clock) Broken("a line not counted as heard", s.id);
      Driver().rules.LineReceived(s.id, line);
      if (!s.loggedIn && Driver().rules.LoggedIn(s.id)) {
        s.loggedIn = true;
        session.SetLoggedIn();
      }
    }
  }

  static void SendRaw(Slot& s, const QByteArray& bytes) {
    for (qsizetype at = bytes.indexOf('\0'); at >= 0; at = bytes.indexOf('\0', at + 1))
      s.frames.push_back({s.sent.size() + at, QByteArray()});
    s.sent += bytes;
  }

  // The client frame of a plain line. Alone in its frame, the line comes
  // back as it was, but for its 0x00s: they scramble as 255 does.
  void SendLine(Slot& s, const QByteArray& line) {
    const bool alone = s.sent.size() == (s.frames.empty() ? 0 : s.frames.back().end + 1);
    EncodeClientFrameInto(frameRoom, {}, line, kKey);
    s.sent += frameRoom;
    QByteArray plain;
    if (alone) plain = line.contains('\0') ? QByteArray(line).replace('\0', '\xff') : line;
    s.frames.push_back({s.sent.size() - 1, plain});
  }

  void Step(uint8_t op, const QByteArray& rest) {
    Slot& s = clients[op & 3];
    const qsizetype readSize = kReadSizes[(op >> 4) & 7];
    switch ((op >> 2) & 3) {
      case 0:
        if (s.id) return;
        s.Reset();
        s.id = Driver().Connect();
        s.state = &Driver().out.connections.at(s.id);
        s.session.emplace(kKey, kMaxLoginBytes, kMaxFrameBytes, clock);
        break;
      case 1:
      case 2:
        if (!s.id) return;
        if (((op >> 2) & 3) == 1) {
          SendLine(s, rest);
        } else {
          SendRaw(s, rest);
        }
        Pump(s, readSize);
        break;
      case 3:
        if (!s.id || s.peerClosed) return;
        s.peerClosed = true;
        Pump(s, readSize);
        break;
    }
    Settle();
  }

  void Settle() {
    Driver().Settle();
    for (Slot& s : clients) {
      if (s.id && Driver().IsGone(s.id)) s.Reset();
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Run run;
  run.Begin();

  tertul::fuzz::ForEachRecord(data, size, [](uint8_t op, const QByteArray& rest) { run.Step(op, rest); });
  // Every client closes: what it sent is still handled first.
  for (int i = 0; i < kSlots; ++i) run.Step(static_cast<uint8_t>(0x4c | i), {});
  for (const Slot& s : run.clients) {
    if (s.id) Broken("a client that closed was not ended", s.id);
  }
  run.Driver().CheckAllGone();
  ReadyForNextRun();
  return 0;
}
