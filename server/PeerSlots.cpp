/*
 * Keeps two tables in step: one finds a connection's address and stage by its id, the other holds
 * each address's count and its ids that may give way. An id is in the set that matches its stage,
 * and in neither once settled. Admit and OldestPending only name a connection; the caller ends it
 * and calls Remove. Id 0 means none, so no connection may use it.
 */
#include "PeerSlots.h"

namespace tertul::server {

// Addresses are compared exactly as keys, so a mapped form left as it is would give one client two
// separate counts.
QHostAddress PlainAddress(const QHostAddress& address) {
  bool mapped = false;
  const quint32 v4 = address.toIPv4Address(&mapped);
  return mapped ? QHostAddress(v4) : address;
}

quint64 PeerSlots::Peer::FirstToGo() const {
  if (!pending.empty()) return *pending.begin();
  return promoted.empty() ? 0 : *promoted.begin();
}

PeerSlots::Admission PeerSlots::Admit(const QHostAddress& address, int extra) const {
  const auto own = peers_.constFind(address);
  // Checked even while the listener has room. Giving up one of its own keeps the total unchanged,
  // so capacity need not be checked; if all its connections are settled, the newcomer is refused.
  if (own != peers_.cend() && own->held >= perPeer_) {
    const quint64 first = own->FirstToGo();
    return {first != 0, first};
  }
  if (Count() + extra < capacity_) return {true, 0};
  // The address with the most connections that have shown nothing gives way,
  // then the one with the most that have not settled.
  const Peer* heaviest = nullptr;
  // Pairs compare by their first number, then the second: 3 pending and 0 promoted outweigh 2
  // pending and 9 promoted.
  auto weight = [](const Peer& p) { return std::make_pair(p.pending.size(), p.promoted.size()); };
  for (const Peer& p : peers_) {
    if (p.FirstToGo() == 0) continue;
    if (!heaviest || weight(p) > weight(*heaviest)) heaviest = &p;
  }
  if (!heaviest) return {};
  return {true, heaviest->FirstToGo()};
}

quint64 PeerSlots::OldestPending() const {
  quint64 oldest = 0;
  bool oldestPromoted = true;
  for (const Peer& p : peers_) {
    const quint64 first = p.FirstToGo();
    if (first == 0) continue;
    const bool promoted = p.pending.empty();
    // A pending id goes before a promoted one whatever their age: pending 9 is chosen over
    // promoted 2. Within one stage the lower id wins.
    if (oldest == 0 || (oldestPromoted && !promoted) || (promoted == oldestPromoted && first < oldest)) {
      oldest = first;
      oldestPromoted = promoted;
    }
  }
  return oldest;
}

void PeerSlots::Add(quint64 id, const QHostAddress& address) {
  if (entries_.contains(id)) return;
  entries_.insert(id, Entry{address, Stage::Pending});
  Peer& p = peers_[address];
  ++p.held;
  p.pending.insert(id);
}

void PeerSlots::Promote(quint64 id) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->stage != Stage::Pending) return;
  it->stage = Stage::Promoted;
  Peer& p = peers_[it->address];
  p.pending.erase(id);
  p.promoted.insert(id);
}

void PeerSlots::Settle(quint64 id) {
  const auto it = entries_.find(id);
  if (it == entries_.end() || it->stage == Stage::Settled) return;
  it->stage = Stage::Settled;
  Peer& p = peers_[it->address];
  // The id is in at most one of the sets; erasing it from the other does nothing.
  p.pending.erase(id);
  p.promoted.erase(id);
}

void PeerSlots::Remove(quint64 id) {
  const auto it = entries_.find(id);
  if (it == entries_.end()) return;
  const auto peer = peers_.find(it->address);
  if (peer != peers_.end()) {
    peer->pending.erase(id);
    peer->promoted.erase(id);
    // An address leaves the table with its last connection, so the table does not grow with every
    // address ever seen.
    if (--peer->held <= 0) peers_.erase(peer);
  }
  entries_.erase(it);
}

}  // namespace tertul::server
