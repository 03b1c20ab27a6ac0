// Fuzz target: the chat rules of the stand-in service (login stages and
// commands), driven as the connection engine drives them but without
// sockets, over the demo world, through a recording outbox. Nothing runs on
// a timer: the simulated people only sit where the world puts them.
//
// Input layout: records separated by '\n'. The first byte of a record picks
// the step: bits 0-1 one of four connection slots, bits 2-3 the event
// (0: a new connection in the slot, 1 and 2: the rest of the record is a
// line from the slot's client, 3: the client goes away). So in ASCII '@'
// connects slot 0, 'D' sends a line from it and 'L' closes it ('A', 'E', 'M'
// for slot 1, and so on). Steps that the engine could not produce (a line
// or a close on an empty slot, a connect on an open one) are passed over.
//
// Like the engine, the fake outbox drops what is sent to a closing
// connection and reports each Close with Closed(id) once the event is
// handled. The target aborts on what would be a fault of the rules:
// a line sent to a connection whose Closed has returned, a connection that
// stops being logged in, a user left behind by a closed connection, or,
// once every connection has closed, a channel whose members differ from
// the start or a private room that still exists.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <vector>

#include "ChatRules.h"
#include "World.h"

using namespace tertul::server;

namespace {

const QByteArray kToken = "PRUEBAPRUEBAPRUEBAPRUEBAX";
constexpr int kSlots = 4;

[[noreturn]] void Fail(const char* what, quint64 id) {
  std::fprintf(stderr, "chat rules fault: %s (connection %llu)\n", what, static_cast<unsigned long long>(id));
  std::abort();
}

struct FakeOutbox : Outbox {
  enum class State { Open, Closing, Ending, Gone };
  std::map<quint64, State> connections;
  std::vector<quint64> toClose;   // in the order the rules asked
  QSet<QByteArray> privateRooms;  // every private room a client was told of

  void Send(quint64 id, const QByteArray& plain) override {
    const auto it = connections.find(id);
    // While Closed(id) runs the rules may still address id: the engine
    // drops it. After that, nothing may name the connection any more.
    if (it == connections.end() || it->second == State::Gone) Fail("line sent to a connection that is gone", id);
    if (it->second != State::Open) return;
    const qsizetype at = plain.indexOf(":RPL_JOIN /#PRIV_");
    if (at >= 0) {
      const QByteArray room = plain.mid(at + 10);
      privateRooms.insert(room.left(room.indexOf(':')));
    }
  }
  void Close(quint64 id, const QByteArray&, bool) override {
    const auto it = connections.find(id);
    if (it == connections.end() || it->second == State::Gone) Fail("close of a connection that is gone", id);
    if (it->second != State::Open) return;
    it->second = State::Closing;
    toClose.push_back(id);
  }
};

struct Run {
  FakeOutbox out;
  ChatRules rules;
  quint64 open[kSlots] = {};  // the connection id in each slot; 0 when empty
  quint64 nextId = 1;
  QSet<quint64> loggedIn;
  QList<QByteArray> leftNicks;  // the nicks closed connections had

  Run(const WorldSpec& world, RulesOptions options) : rules(std::move(options), world, out) {}

  // The engine ends the connection: the rules hear Closed once.
  void End(quint64 id) {
    const bool wasLoggedIn = loggedIn.contains(id) || rules.LoggedIn(id);
    out.connections[id] = FakeOutbox::State::Ending;
    const QByteArray nick = rules.Closed(id);
    out.connections[id] = FakeOutbox::State::Gone;
    if (rules.LoggedIn(id) || rules.TakesPings(id)) Fail("closed connection still known", id);
    if (wasLoggedIn && nick.isEmpty()) Fail("a logged-in connection closed without a nick", id);
    loggedIn.remove(id);
    for (quint64& s : open) {
      if (s == id) s = 0;
    }
    if (!nick.isEmpty()) {
      leftNicks.append(nick);
      const User* u = rules.FindUser(nick);
      if (u && !u->IsSimulated()) Fail("the user of a closed connection is still online", id);
    }
  }

  // What the engine does once an event is handled: every Close asked for
  // during it takes effect.
  void Settle() {
    while (!out.toClose.empty()) {
      const quint64 id = out.toClose.front();
      out.toClose.erase(out.toClose.begin());
      End(id);
    }
    for (quint64 id : open) {
      if (!id) continue;
      if (rules.LoggedIn(id)) {
        loggedIn.insert(id);
      } else if (loggedIn.contains(id)) {
        Fail("a connection stopped being logged in", id);
      }
    }
  }

  void Step(uint8_t op, const QByteArray& line) {
    const int slot = op & 3;
    quint64& id = open[slot];
    switch ((op >> 2) & 3) {
      case 0:
        if (id) return;
        id = nextId++;
        out.connections[id] = FakeOutbox::State::Open;
        rules.Connected(id);
        break;
      case 1:
      case 2:
        if (!id) return;
        rules.LineReceived(id, line);
        break;
      case 3:
        if (!id) return;
        // The client went away: the engine ends it at once, even when the
        // rules had asked to close it already.
        if (out.connections[id] == FakeOutbox::State::Closing) {
          out.toClose.erase(std::find(out.toClose.begin(), out.toClose.end(), id));
        }
        End(id);
        break;
    }
    Settle();
  }
};

// One set of rules serves every input: building the demo world is most of
// the cost of a short input. Each input ends with every client gone, and
// then the world must be as it was at the start (checked below), so no
// input sees what an earlier one did.
Run& Rules() {
  static Run* run = [] {
    static const WorldSpec world = DemoWorld();
    RulesOptions options;
    options.accessToken = kToken;
    return new Run(world, options);
  }();
  return *run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run& run = Rules();
  // The members of every channel at the start: with nobody acting for the
  // simulated people, that is what must be left once the clients have gone.
  static const std::vector<std::vector<User*>> start = [&run] {
    std::vector<std::vector<User*>> members;
    for (const Room* r : run.rules.Channels()) members.push_back(r->members);
    return members;
  }();
  // Connection ids start again at 1: the rules must have forgotten the
  // connections of the input before.
  run.out.connections.clear();
  run.out.toClose.clear();
  run.out.privateRooms.clear();
  std::fill(std::begin(run.open), std::end(run.open), 0);
  run.nextId = 1;
  run.loggedIn.clear();
  run.leftNicks.clear();

  const QByteArray input = QByteArray::fromRawData(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  for (const QByteArray& record : input.split('\n')) {
    if (record.isEmpty()) continue;
    run.Step(static_cast<uint8_t>(record[0]), record.mid(1));
  }
  for (quint64 id : run.open) {
    if (id) run.End(id);
  }

  const std::vector<Room*>& channels = run.rules.Channels();
  for (std::size_t i = 0; i < channels.size(); ++i) {
    if (channels[i]->members != start[i] || channels[i]->realMembers != 0)
      Fail("a channel's members changed with every client gone", 0);
  }
  for (const User* p : run.rules.SimulatedPeople()) {
    if (p->privateRooms != 0) Fail("a simulated person is left in a private room", 0);
    for (const Room* r : p->rooms) {
      if (r->isPrivate) Fail("a simulated person is left in a private room", 0);
    }
  }
  for (const QByteArray& room : std::as_const(run.out.privateRooms)) {
    if (run.rules.FindRoom(room)) Fail("a private room outlives its clients", 0);
  }
  for (const QByteArray& nick : std::as_const(run.leftNicks)) {
    const User* u = run.rules.FindUser(nick);
    if (u && !u->IsSimulated()) Fail("a client's user is online with every client gone", 0);
  }
  for (quint64 id = 1; id < run.nextId; ++id) {
    if (run.rules.LoggedIn(id) || run.rules.TakesPings(id)) Fail("a closed connection is still known", id);
  }
  return 0;
}
