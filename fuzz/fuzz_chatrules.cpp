// Fuzz target: the chat rules of the stand-in service (login stages and
// commands), driven as the connection engine drives them but without
// sockets, over the demo world, through a recording outbox (RulesDriver.h).
// Nothing runs on a timer: the simulated people only sit where the world
// puts them.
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
#include <cstdint>
#include <cstring>

#include "FuzzSupport.h"
#include "RulesDriver.h"

using namespace tertul::server;
using tertul::fuzz::RulesDriver;

namespace {

constexpr int kSlots = 4;

struct Run {
  RulesDriver& driver = *tertul::fuzz::KeptDriver();
  quint64 open[kSlots] = {};  // the connection id in each slot; 0 when empty

  void Step(uint8_t op, const QByteArray& line) {
    const int slot = op & 3;
    quint64& id = open[slot];
    switch ((op >> 2) & 3) {
      case 0:
        if (id) return;
        id = driver.Connect();
        break;
      case 1:
      case 2:
        if (!id) return;
        driver.rules.LineReceived(id, line);
        break;
      case 3:
        if (!id) return;
        driver.Vanish(id);
        break;
    }
    driver.Settle();
    for (quint64& s : open) {
      if (s && driver.IsGone(s)) s = 0;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Run run;

  tertul::fuzz::ForEachRecord(data, size, [&run](uint8_t op, const QByteArray& rest) { run.Step(op, rest); });
  for (quint64 id : run.open) {
    if (id) run.driver.End(id);
  }
  run.driver.CheckAllGone();
  tertul::fuzz::ReadyForNextRun();
  return 0;
}
