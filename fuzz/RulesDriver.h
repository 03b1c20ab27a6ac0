#pragma once
// The chat rules of the stand-in service driven as the connection engine
// drives them, without sockets, over the demo world, through a recording
// outbox: what the fuzz targets that reach the rules share. Nothing runs on
// a timer: the simulated people only sit where the world puts them.
//
// Like the engine, the fake outbox drops what is sent to a closing
// connection and reports each Close with Closed(id) once the event is
// handled (Settle). It aborts on what would be a fault of the rules:
// a line sent to a connection whose Closed has returned, a connection that
// stops being logged in, a user left behind by a closed connection, or,
// once every connection has closed (CheckAllGone), a channel whose members
// differ from the start or a private room that still exists.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "ChatRules.h"
#include "World.h"

namespace tertul::fuzz {

inline const QByteArray kToken = "PRUEBAPRUEBAPRUEBAPRUEBAX";

[[noreturn]] inline void Fail(const char* what, quint64 id) {
  std::fprintf(stderr, "chat rules fault: %s (connection %llu)\n", what, static_cast<unsigned long long>(id));
  std::abort();
}

struct FakeOutbox : server::Outbox {
  // The connections that have not ended; one whose Closed has returned
  // is gone, and no longer here.
  enum class State { Open, Closing, Ending };
  std::map<quint64, State> connections;
  std::vector<quint64> toClose;   // in the order the rules asked
  QSet<QByteArray> privateRooms;  // every private room a client was told of
  bool privateRoomMade = false;   // a join of a private room was sent to anyone, closing or not

  void Send(quint64 id, const QByteArray& plain) override {
    const qsizetype at = plain.indexOf(":RPL_JOIN /#PRIV_");
    if (at >= 0) privateRoomMade = true;
    const auto it = connections.find(id);
    // While Closed(id) runs the rules may still address id: the engine
    // drops it. After that, nothing may name the connection any more.
    if (it == connections.end()) Fail("line sent to a connection that is gone", id);
    if (it->second != State::Open) return;
    if (at >= 0) {
      const QByteArray room = plain.mid(at + 10);
      privateRooms.insert(room.left(room.indexOf(':')));
    }
  }
  void Close(quint64 id, const QByteArray&, bool) override {
    const auto it = connections.find(id);
    if (it == connections.end()) Fail("close of a connection that is gone", id);
    if (it->second != State::Open) return;
    it->second = State::Closing;
    toClose.push_back(id);
  }
};

inline const server::WorldSpec& DemoWorldOnce() {
  static const server::WorldSpec world = server::DemoWorld();
  return world;
}

class RulesDriver {
 public:
  FakeOutbox out;
  server::ChatRules rules;

  explicit RulesDriver(server::RulesOptions options) : rules(std::move(options), DemoWorldOnce(), out) {
    // The members of every channel at the start: with nobody acting for the
    // simulated people, that is what must be left once the clients have gone.
    for (const server::Room* r : rules.Channels()) start_.push_back(r->members);
  }

  // Once every connection has ended (CheckAllGone passed), the same rules
  // serve the next run as if new, so that the world is not built again:
  // the next connection is 1 again, and so is the next private room. False
  // when the rules refuse to number rooms from 1 again (something was left
  // behind), and the caller builds a new driver.
  bool Restart() {
    if (out.privateRoomMade && !rules.RestartRoomNumbers()) return false;
    // Emptied in place: the next run finds the room of the last.
    out.connections.clear();
    out.toClose.clear();
    out.privateRooms.clear();
    out.privateRoomMade = false;
    loggedIn_.clear();
    leftNicks_.clear();
    nextId_ = 1;
    return true;
  }

  // A new connection: its id, told to the rules.
  quint64 Connect() {
    const quint64 id = nextId_++;
    loggedIn_.push_back(false);
    out.connections[id] = FakeOutbox::State::Open;
    rules.Connected(id);
    return id;
  }

  // Neither closing nor gone.
  bool IsOpen(quint64 id) const {
    const auto it = out.connections.find(id);
    return it != out.connections.end() && it->second == FakeOutbox::State::Open;
  }
  bool IsGone(quint64 id) const { return id > 0 && id < nextId_ && !out.connections.contains(id); }

  // The engine ends the connection: the rules hear Closed once.
  void End(quint64 id) {
    const bool wasLoggedIn = loggedIn_[id - 1] || rules.LoggedIn(id);
    out.connections[id] = FakeOutbox::State::Ending;
    const QByteArray nick = rules.Closed(id);
    out.connections.erase(id);
    if (rules.LoggedIn(id) || rules.TakesPings(id)) Fail("closed connection still known", id);
    if (wasLoggedIn && nick.isEmpty()) Fail("a logged-in connection closed without a nick", id);
    loggedIn_[id - 1] = false;
    if (!nick.isEmpty()) {
      leftNicks_.append(nick);
      const server::User* u = rules.FindUser(nick);
      if (u && !u->IsSimulated()) Fail("the user of a closed connection is still online", id);
    }
  }

  // The client went away: the engine ends it at once, even when the rules
  // had asked to close it already.
  void Vanish(quint64 id) {
    if (out.connections[id] == FakeOutbox::State::Closing)
      out.toClose.erase(std::find(out.toClose.begin(), out.toClose.end(), id));
    End(id);
  }

  // What the engine does once an event is handled: every Close asked for
  // during it takes effect.
  void Settle() {
    while (!out.toClose.empty()) {
      const quint64 id = out.toClose.front();
      out.toClose.erase(out.toClose.begin());
      End(id);
    }
    for (const auto& [id, state] : out.connections) {
      if (rules.LoggedIn(id)) {
        loggedIn_[id - 1] = true;
      } else if (loggedIn_[id - 1]) {
        Fail("a connection stopped being logged in", id);
      }
    }
  }

  // Once every connection has ended, the world is as it was at the start.
  // Without coverage counters: its loops over every channel and person run
  // after every input and their branches say nothing about the rules.
  __attribute__((no_sanitize("coverage"))) void CheckAllGone() const {
    const std::vector<server::Room*>& channels = rules.Channels();
    for (std::size_t i = 0; i < channels.size(); ++i) {
      if (channels[i]->members != start_[i] || channels[i]->realMembers != 0)
        Fail("a channel's members changed with every client gone", 0);
    }
    for (const server::User* p : rules.SimulatedPeople()) {
      if (p->privateRooms != 0) Fail("a simulated person is left in a private room", 0);
      for (const server::Room* r : p->rooms) {
        if (r->isPrivate) Fail("a simulated person is left in a private room", 0);
      }
    }
    for (const QByteArray& room : std::as_const(out.privateRooms)) {
      if (rules.FindRoom(room)) Fail("a private room outlives its clients", 0);
    }
    for (const QByteArray& nick : std::as_const(leftNicks_)) {
      const server::User* u = rules.FindUser(nick);
      if (u && !u->IsSimulated()) Fail("a client's user is online with every client gone", 0);
    }
  }

 private:
  std::vector<std::vector<server::User*>> start_;
  std::vector<bool> loggedIn_;   // by connection id - 1: seen logged in, and not ended
  QList<QByteArray> leftNicks_;  // the nicks closed connections had
  quint64 nextId_ = 1;
};

// The rules over the demo world, built once and kept from run to run while
// each leaves them as it found them.
inline std::unique_ptr<RulesDriver> NewDriver() {
  server::RulesOptions options;
  options.accessToken = kToken;
  return std::make_unique<RulesDriver>(options);
}

inline std::unique_ptr<RulesDriver>& KeptDriver() {
  static std::unique_ptr<RulesDriver> driver = NewDriver();
  return driver;
}

// At the end of a run, when the rules cannot serve the next one, they are
// built again then: the run gives back what it takes from the heap, so
// that the fuzzer's leak check has nothing to look into.
inline void ReadyForNextRun() {
  std::unique_ptr<RulesDriver>& driver = KeptDriver();
  if (driver->Restart()) return;
  driver.reset();
  driver = NewDriver();
}

}  // namespace tertul::fuzz
