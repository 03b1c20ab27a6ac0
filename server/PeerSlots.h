#pragma once
// The connection slots of one listener, shared out among peer addresses.
// A connection that has not proved itself yet (a chat client that has not
// logged in, a web request whose head has not arrived) is "pending": it is
// the one that gives way when a newcomer finds no room, oldest first, so
// that a flood of connections that do nothing cannot lock anyone out, not
// even a newcomer from the flood's own address. A connection that has
// proved itself keeps its slot.
#include <QHash>
#include <QHostAddress>
#include <set>

namespace tertul::server {

class PeerSlots {
 public:
  // capacity: slots in all; perPeer: slots one address may hold.
  PeerSlots(int capacity, int perPeer) : capacity_(capacity), perPeer_(perPeer) {}

  struct Admission {
    bool admitted = false;
    quint64 evict = 0;  // when admitted: the pending connection that must give way first; 0: none
  };
  // Whether a newcomer from address gets a slot, with extra slots held
  // outside the table (closing sockets). An address at its own limit gives
  // up its own oldest pending connection; a full listener takes the oldest
  // pending connection of the address that holds the most pending ones.
  Admission Admit(const QHostAddress& address, int extra = 0) const;

  void Add(quint64 id, const QHostAddress& address);  // pending
  // Still pending, but has shown a first sign of life (a chat client that
  // has passed the access token): gives way only after those that have not.
  void Promote(quint64 id);
  void Settle(quint64 id);  // no longer gives way
  void Remove(quint64 id);
  int Count() const { return static_cast<int>(entries_.size()); }
  // The oldest pending connection of all; 0 when none.
  quint64 OldestPending() const;

 private:
  enum class Stage { Pending, Promoted, Settled };
  struct Peer {
    int held = 0;
    // Ids grow with time: the first of each is the oldest.
    std::set<quint64> pending;
    std::set<quint64> promoted;
    // The connection of this address that gives way first; 0: none.
    quint64 FirstToGo() const;
  };
  struct Entry {
    QHostAddress address;
    Stage stage = Stage::Pending;
  };

  int capacity_;
  int perPeer_;
  QHash<QHostAddress, Peer> peers_;
  QHash<quint64, Entry> entries_;
};

// The address without an IPv4-mapped IPv6 form, as it is counted and logged.
QHostAddress PlainAddress(const QHostAddress& address);

}  // namespace tertul::server
