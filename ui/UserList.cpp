#include "UserList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <tuple>
#include <vector>

#include "Collation.h"
#include "Contrast.h"
#include "FreedMemory.h"
#include "PageBlocks.h"
#include "Text.h"

namespace tertul {

namespace {

// One member in 40 bytes: its collation key followed by its nick (no key
// object, no text object of its own), the two sizes and its flag word. Key
// and nick are kept in the entry itself when they fit in kInline bytes, as
// most nicks' do, and in one block of their own otherwise. Nicks are far
// shorter than 4 GiB: a frame that long is refused before it is read.
class Entry {
 public:
  Entry() = default;
  Entry(const QByteArray& nick, int f) : flags(f) { SetNick(nick); }
  Entry(Entry&& other) noexcept { *this = std::move(other); }
  Entry& operator=(Entry&& other) noexcept {
    if (this != &other) {
      Release();
      std::copy_n(other.local_, kInline, local_);
      keySize_ = other.keySize_;
      nickSize_ = other.nickSize_;
      flags = other.flags;
      other.keySize_ = other.nickSize_ = 0;  // a block now belongs to this entry
    }
    return *this;
  }
  ~Entry() { Release(); }

  // Takes other's nick and key, keeping the flags.
  void TakeNick(Entry&& other) {
    const int kept = flags;
    *this = std::move(other);
    flags = kept;
  }
  QByteArrayView Key() const { return QByteArrayView(Bytes(), keySize_); }
  // The nick's bytes without a copy, valid while the entry stays where it is.
  QByteArray RawNick() const { return QByteArray::fromRawData(Bytes() + keySize_, nickSize_); }
  QByteArray Nick() const { return QByteArray(Bytes() + keySize_, nickSize_); }

  int flags = 0;

 private:
  static constexpr std::size_t kInline = 28;

  void SetNick(const QByteArray& nick) {
    char small[256];
    QByteArray large;
    const QByteArrayView keyView = CollationKeyView(nick, small, sizeof small, large);
    const char* key = keyView.data();
    const qsizetype size = keyView.size();
    char* to = local_;
    if (std::size_t(size + nick.size()) > kInline) {
      to = new char[std::size_t(size + nick.size())];
      std::memcpy(local_, &to, sizeof to);
    }
    std::copy_n(key, size, to);
    std::copy_n(nick.constData(), nick.size(), to + size);
    keySize_ = quint32(size);
    nickSize_ = quint32(nick.size());
  }
  bool OnHeap() const { return std::size_t(keySize_) + nickSize_ > kInline; }
  const char* Bytes() const {
    if (!OnHeap()) return local_;
    const char* block;
    std::memcpy(&block, local_, sizeof block);
    return block;
  }
  void Release() {
    if (OnHeap()) delete[] Bytes();
    keySize_ = nickSize_ = 0;
  }

  quint32 keySize_ = 0;
  quint32 nickSize_ = 0;
  char local_[kInline] = {};  // the bytes, or the address of their block
};
static_assert(sizeof(Entry) == 40);

int Compare(const Entry& a, const Entry& b) { return CompareCollated(a.Key(), a.RawNick(), b.Key(), b.RawNick()); }

// The first eight bytes of a key as a number, zero-padded: prefixes that
// differ order their entries as the whole keys do (a shorter key that is the
// start of a longer one is padded with zeros, less than any byte that
// follows), so sorting and searching read the entries only on a tie.
quint64 PrefixOf(const Entry& e) {
  const QByteArrayView key = e.Key();
  quint64 prefix = 0;
  for (qsizetype i = 0; i < 8; ++i) prefix = (prefix << 8) | (i < key.size() ? quint8(key[i]) : 0u);
  return prefix;
}

// A row: the slot of its entry and its key's prefix, kept together so that a
// binary search over the rows stays in one array (12 bytes a row).
#pragma pack(push, 4)
struct Row {
  quint64 prefix;
  quint32 slot;
};
#pragma pack(pop)

// A batch this large is followed, kGiveBackMs later, by giving the heap's
// free pages back.
constexpr qsizetype kLargeBatch = 10000;
constexpr int kGiveBackMs = 20;

// What a screen reader says of an entry (defined below).
QString SpokenEntry(const QByteArray& nick, int flags);

}  // namespace

// The arrays are kept in pages of their own once they are large
// (PageBlocks.h), outside the heap where Qt keeps its caches, so a closed
// channel's list goes back to the system whole.
// The entries live in `store`, in no order, and `rows` holds their slot
// numbers with their keys' prefixes, sorted by collation key: inserting,
// removing and merging move 12 bytes per entry, and a member costs its entry,
// its row and one block of bytes.
// The slots of removed entries are reused. During a batch, new entries wait in
// `pending` with the row before which they go, found by Add's binary search
// (rows do not change during a batch: every other change places the pending
// entries first), and a hash of their keys refuses duplicates among them
// (entries equal ignoring case have equal keys). Placing them then takes no
// comparison but among entries that go before the same row.
//
// A batch that grows large against the list it goes into (the later parts of
// a long member list) stops searching the rows: a binary search per entry
// over a list of hundreds of thousands misses the cache at nearly every step.
// The hash then takes in every listed entry as well, refusing duplicates of
// those too, and the batch's entries find their rows when they are placed,
// sorted and walked along the rows once.
struct UserListModel::Impl {
  // 16 bytes: rows are far fewer than 2^32 (a view counts them in an int).
  struct Pending {
    Row row;
    quint32 at;  // kNotSearched: found when the batch is placed
  };
  static constexpr quint32 kNotSearched = 0xffffffffu;
  // A cell of the hash whose slot is a listed entry rather than a pending one.
  static constexpr quint32 kListedBit = 0x80000000u;
  PagedVector<Entry> store;
  PagedVector<quint32> freeSlots;
  PagedVector<Row> rows;
  PagedVector<Pending> pending;
  // The pending entries (and, once rowsHashed, the listed ones) by their
  // keys' hash: open addressing, at most three quarters full, each cell the
  // hash and the slot + 1, with kListedBit for a listed entry. `tags` holds
  // one byte of each cell's hash (0: empty), so that a probe for a new nick,
  // the usual case, reads one byte array an eighth of the cells' size, which
  // stays in the cache when the cells of a long list do not.
  PagedVector<std::pair<quint32, quint32>> pendingByKey;
  PagedVector<quint8> tags;
  std::size_t hashed = 0;
  bool rowsHashed = false;
  int batchDepth = 0;

  static quint32 HashOf(const Entry& e) { return quint32(qHash(e.Key(), 0)); }
  // The high byte of the hash (the low bits choose the cell), never 0.
  static quint8 TagOf(quint32 hash) { return std::max<quint8>(quint8(hash >> 24), 1); }

  void RememberPending(quint32 slot) {
    Grow(hashed + 1);
    Place({HashOf(store[slot]), slot + 1});
  }
  // Room for `count` cells in all.
  void Grow(std::size_t count) {
    if (count * 4 <= pendingByKey.size() * 3) return;
    std::size_t size = std::max<std::size_t>(64, pendingByKey.size());
    while (count * 4 > size * 3) size *= 2;
    auto old = std::move(pendingByKey);
    pendingByKey.assign(size, {0, 0});
    tags.assign(size, 0);
    hashed = 0;
    for (const auto& cell : old) {
      if (cell.second) Place(cell);
    }
  }
  void Place(std::pair<quint32, quint32> cell) {
    const std::size_t mask = pendingByKey.size() - 1;
    std::size_t i = cell.first & mask;
    while (tags[i]) i = (i + 1) & mask;
    tags[i] = TagOf(cell.first);
    pendingByKey[i] = cell;
    ++hashed;
  }
  // Whether a batch of `pending` entries is large enough against the list
  // to stop searching the rows: hashing the rows once costs about what a
  // sixteenth of them cost in binary searches.
  bool WorthHashingRows() const { return !rowsHashed && pending.size() >= 512 && pending.size() * 16 >= rows.size(); }
  // Takes every listed entry into the hash, reading the store in order.
  void HashRows() {
    rowsHashed = true;
    Grow(hashed + rows.size());
    std::vector<bool> unused(store.size(), false);
    for (const quint32 slot : freeSlots) unused[slot] = true;
    for (const Pending& p : pending) unused[p.row.slot] = true;
    for (std::size_t slot = 0; slot < store.size(); ++slot) {
      if (!unused[slot]) Place({HashOf(store[slot]), quint32(slot + 1) | kListedBit});
    }
  }
  void ForgetPending() {
    pending.clear();
    pending.shrink_to_fit();
    pendingByKey.clear();
    pendingByKey.shrink_to_fit();
    tags.clear();
    tags.shrink_to_fit();
    hashed = 0;
    rowsHashed = false;
  }

  Entry& At(qsizetype row) { return store[rows[std::size_t(row)].slot]; }
  const Entry& At(qsizetype row) const { return store[rows[std::size_t(row)].slot]; }

  quint32 NewSlot(Entry&& e) {
    if (!freeSlots.empty()) {
      const quint32 slot = freeSlots.back();
      freeSlots.pop_back();
      store[slot] = std::move(e);
      return slot;
    }
    store.push_back(std::move(e));
    return quint32(store.size() - 1);
  }
  // After a batch: a store more than a quarter empty gives its spare room
  // back (it grew by doubling while the batch gathered).
  void Trim() {
    if (store.capacity() > store.size() + store.size() / 4 + 64) store.shrink_to_fit();
  }
  void FreeSlot(quint32 slot) {
    store[slot] = Entry();
    freeSlots.push_back(slot);
  }
  void EraseRow(qsizetype row) {
    FreeSlot(rows[std::size_t(row)].slot);
    rows.erase(rows.begin() + row);
  }

  // Whether row r's entry goes before e, whose prefix is given.
  bool RowBefore(const Row& r, quint64 prefix, const Entry& e) const {
    if (r.prefix != prefix) return r.prefix < prefix;
    return Compare(store[r.slot], e) < 0;
  }

  // First row whose entry is not less than e.
  qsizetype LowerBound(const Entry& e) const {
    const quint64 prefix = PrefixOf(e);
    const auto it = std::lower_bound(rows.begin(), rows.end(), e,
                                     [this, prefix](const Row& r, const Entry& k) { return RowBefore(r, prefix, k); });
    return it - rows.begin();
  }

  // Row of the entry equal to e (ignoring case), or -1.
  qsizetype Find(const Entry& e) const {
    const qsizetype i = LowerBound(e);
    if (i < qsizetype(rows.size()) && Compare(At(i), e) == 0) return i;
    return -1;
  }

  // Whether an entry equal to e is pending (or, with listedToo, listed,
  // which only the hash knows of once rowsHashed).
  bool IsPending(const Entry& e, bool listedToo = false) const {
    if (pendingByKey.empty()) return false;
    const quint32 hash = HashOf(e);
    const quint8 tag = TagOf(hash);
    const std::size_t mask = pendingByKey.size() - 1;
    for (std::size_t i = hash & mask; tags[i]; i = (i + 1) & mask) {
      if (tags[i] != tag) continue;
      const auto [cellHash, cell] = pendingByKey[i];
      if (cellHash != hash || (!listedToo && (cell & kListedBit))) continue;
      if (Compare(store[(cell & ~kListedBit) - 1], e) == 0) return true;
    }
    return false;
  }

  void ClearAll() {
    store.clear();
    store.shrink_to_fit();
    freeSlots.clear();
    freeSlots.shrink_to_fit();
    rows.clear();
    rows.shrink_to_fit();
    ForgetPending();
  }
};

UserListModel::UserListModel(QObject* parent) : QAbstractListModel(parent), d(std::make_unique<Impl>()) {}

UserListModel::~UserListModel() = default;

int UserListModel::rowCount(const QModelIndex& parent) const {
  if (parent.isValid()) return 0;
  return int(d->rows.size());
}

// The view asks for the index of every row at each layout; this checks the
// bounds directly instead of through the virtual rowCount and columnCount.
QModelIndex UserListModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column != 0 || parent.isValid() || row >= int(d->rows.size())) return {};
  return createIndex(row, column);
}

QVariant UserListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= int(d->rows.size())) return {};
  const Entry& e = d->At(index.row());
  switch (role) {
    case Qt::DisplayRole: return ToDisplay(e.RawNick());
    case FlagsRole: return e.flags;
    case Qt::AccessibleTextRole: return SpokenEntry(e.RawNick(), e.flags);
    default: return {};
  }
}

// Every public accessor below places the entries gathered by a running batch
// first, so that its answer is exact; that changes the model, so they are not
// const. Only rowCount and data, which the views call, keep to what the views
// have been told.
qsizetype UserListModel::Count() {
  Flush();
  return qsizetype(d->rows.size());
}

QByteArray UserListModel::Nick(qsizetype row) {
  Flush();
  if (row < 0 || row >= qsizetype(d->rows.size())) return {};
  return d->At(row).Nick();
}

int UserListModel::Flags(qsizetype row) {
  Flush();
  if (row < 0 || row >= qsizetype(d->rows.size())) return 0;
  return d->At(row).flags;
}

qsizetype UserListModel::IndexOf(const QByteArray& nick) {
  const Entry probe(nick, 0);
  if (!d->pending.empty() && d->IsPending(probe)) Flush();
  return d->Find(probe);
}

bool UserListModel::Add(const QByteArray& nick, int flags) {
  Entry entry(nick, flags);
  if (d->batchDepth > 0 && d->WorthHashingRows()) d->HashRows();
  if (d->rowsHashed) {
    // The hash knows every entry: the row is found when the batch is placed.
    if (d->IsPending(entry, true)) return false;
    const quint64 prefix = PrefixOf(entry);
    const quint32 slot = d->NewSlot(std::move(entry));
    d->pending.push_back({Row{prefix, slot}, Impl::kNotSearched});
    d->RememberPending(slot);
    return true;
  }
  const qsizetype at = d->LowerBound(entry);
  if (at < qsizetype(d->rows.size()) && Compare(d->At(at), entry) == 0) return false;
  if (d->batchDepth > 0) {
    if (d->IsPending(entry)) return false;
    const quint64 prefix = PrefixOf(entry);
    const quint32 slot = d->NewSlot(std::move(entry));
    d->pending.push_back({Row{prefix, slot}, quint32(at)});
    d->RememberPending(slot);
    return true;
  }
  beginInsertRows(QModelIndex(), int(at), int(at));
  const quint64 prefix = PrefixOf(entry);
  const quint32 slot = d->NewSlot(std::move(entry));
  d->rows.insert(d->rows.begin() + at, Row{prefix, slot});
  endInsertRows();
  return true;
}

bool UserListModel::Remove(const QByteArray& nick) {
  Flush();
  const qsizetype row = d->Find(Entry(nick, 0));
  if (row < 0) return false;
  beginRemoveRows(QModelIndex(), int(row), int(row));
  d->EraseRow(row);
  endRemoveRows();
  return true;
}

bool UserListModel::Rename(const QByteArray& oldNick, const QByteArray& newNick) {
  Flush();
  qsizetype from = d->Find(Entry(oldNick, 0));
  if (from < 0) return false;
  Entry renamed(newNick, 0);

  // Nicks are unique on the server, so another entry that already bears the
  // new name is out of date: it goes, and the renamed entry keeps its flags.
  const qsizetype other = d->Find(renamed);
  if (other >= 0 && other != from) {
    beginRemoveRows(QModelIndex(), int(other), int(other));
    d->EraseRow(other);
    endRemoveRows();
    if (other < from) --from;
  }

  // The renamed entry's row once it has left its old place.
  qsizetype to = d->LowerBound(renamed);
  if (to > from) --to;
  Entry& e = d->At(from);
  if (to == from) {
    e.TakeNick(std::move(renamed));
    d->rows[std::size_t(from)].prefix = PrefixOf(e);
  } else {
    // A move rather than a removal and an insertion, so that a selection of
    // the entry follows it to its new place.
    beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to > from ? to + 1 : to));
    e.TakeNick(std::move(renamed));
    d->rows[std::size_t(from)].prefix = PrefixOf(e);
    if (to > from) {
      std::rotate(d->rows.begin() + from, d->rows.begin() + from + 1, d->rows.begin() + to + 1);
    } else {
      std::rotate(d->rows.begin() + to, d->rows.begin() + from, d->rows.begin() + from + 1);
    }
    endMoveRows();
  }
  const QModelIndex changed = index(int(to));
  emit dataChanged(changed, changed, {Qt::DisplayRole, Qt::AccessibleTextRole});
  return true;
}

void UserListModel::SetFlags(qsizetype row, int flags) {
  Flush();
  if (row < 0 || row >= qsizetype(d->rows.size())) return;
  Entry& e = d->At(row);
  if (e.flags == flags) return;
  e.flags = flags;
  const QModelIndex changed = index(int(row));
  emit dataChanged(changed, changed, {FlagsRole, Qt::AccessibleTextRole});
}

void UserListModel::Clear() {
  if (d->rows.empty()) {
    d->ClearAll();
    return;
  }
  beginResetModel();
  d->ClearAll();
  endResetModel();
}

void UserListModel::BeginBatch() { ++d->batchDepth; }

void UserListModel::EndBatch() {
  if (d->batchDepth == 0) return;
  if (--d->batchDepth == 0) Flush();
}

// Places the gathered entries. When they all go before the same row, the
// views see one insertion of that range. Otherwise they are inserted at the
// end in one step and a single layout change puts them in place, moving the
// persistent indexes (selection, current entry) along, so that the views lay
// out and paint once and keep their selection.
void UserListModel::Flush() {
  if (d->pending.empty()) return;
  auto added = std::move(d->pending);
  const bool searched = !d->rowsHashed;
  d->ForgetPending();
  const auto& store = d->store;
  auto& rows = d->rows;
  if (searched) {
    std::sort(added.begin(), added.end(), [&store](const Impl::Pending& a, const Impl::Pending& b) {
      if (a.at != b.at) return a.at < b.at;
      if (a.row.prefix != b.row.prefix) return a.row.prefix < b.row.prefix;
      return Compare(store[a.row.slot], store[b.row.slot]) < 0;
    });
  } else {
    // In key order, then each finds its row in one walk along the rows.
    std::sort(added.begin(), added.end(), [&store](const Impl::Pending& a, const Impl::Pending& b) {
      if (a.row.prefix != b.row.prefix) return a.row.prefix < b.row.prefix;
      return Compare(store[a.row.slot], store[b.row.slot]) < 0;
    });
    std::size_t r = 0;
    for (Impl::Pending& p : added) {
      const Entry& e = store[p.row.slot];
      while (r < rows.size() && d->RowBefore(rows[r], p.row.prefix, e)) ++r;
      p.at = quint32(r);
    }
  }

  const qsizetype n = qsizetype(rows.size());
  const qsizetype m = qsizetype(added.size());
  const qsizetype first = qsizetype(added.front().at);
  rows.reserve(n + m);
  if (first == added.back().at) {
    beginInsertRows(QModelIndex(), int(first), int(first + m - 1));
    rows.insert(rows.begin() + first, std::size_t(m), Row{});
    for (qsizetype j = 0; j < m; ++j) rows[std::size_t(first + j)] = added[std::size_t(j)].row;
    endInsertRows();
    d->Trim();
    if (m >= kLargeBatch) GiveBackFreedMemory();
    return;
  }

  beginInsertRows(QModelIndex(), int(n), int(n + m - 1));
  for (const Impl::Pending& p : added) rows.push_back(p.row);
  endInsertRows();

  emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  // Added entry j goes before old row at[j]: it ends at row at[j] + j, and an
  // old row r moves down by the number of added entries that go before it.
  const QModelIndexList before = persistentIndexList();
  QModelIndexList after;
  after.reserve(before.size());
  for (const QModelIndex& i : before) {
    const qsizetype r = i.row();
    qsizetype moved;
    if (r < n) {
      moved = r + (std::upper_bound(added.begin(), added.end(), r,
                                    [](qsizetype row, const Impl::Pending& p) { return row < qsizetype(p.at); }) -
                   added.begin());
    } else {
      moved = added[r - n].at + (r - n);
    }
    after.append(index(int(moved)));
  }
  // Merge from the back: the added entries' rows are in `added`.
  qsizetype r = n - 1;
  qsizetype j = m - 1;
  qsizetype w = n + m - 1;
  while (j >= 0) {
    if (r >= 0 && r >= qsizetype(added[j].at)) {
      rows[w--] = rows[r--];
    } else {
      rows[w--] = added[j--].row;
    }
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  d->Trim();
  if (m >= kLargeBatch) GiveBackFreedMemory();
}

// After a large batch (a big channel's member list) the heap holds the freed
// buffers of the gathering and of the views' new layout: once the views have
// laid out, its free pages go back to the system.
void UserListModel::GiveBackFreedMemory() {
  QTimer::singleShot(kGiveBackMs, this, [] { ReleaseFreedMemory(); });
}

bool UserListDelegate::ItalicFor(int flags) { return (flags & userflags::Ignored) != 0; }

QColor UserListDelegate::ColourFor(int flags) {
  // Tested from the lowest type bit up, so the highest set bit wins.
  QColor colour;
  if (flags & userflags::Administrator) colour = QColor::fromRgb(colours::Red);
  if (flags & userflags::Operator) colour = QColor::fromRgb(colours::Green);
  if (flags & userflags::Registered) colour = QColor::fromRgb(colours::Blue);
  if (flags & userflags::OtherType) colour = QColor::fromRgb(colours::Purple);
  return colour;
}

namespace {

// Laying out text costs time in its length, and an entry is drawn on every
// repaint: a nick of 100,000 characters would make each one take tens of
// milliseconds. No entry can show more than a list is wide, so only the
// start of a long nick is measured and drawn.
constexpr qsizetype kMaxShownChars = 512;

QString ShownPart(const QString& text) {
  if (text.size() <= kMaxShownChars) return text;
  qsizetype n = kMaxShownChars;
  if (text.at(n - 1).isHighSurrogate()) --n;  // never half a character
  return text.left(n);
}

// The nick, the type its colour shows (the same bit wins) and whether it is
// ignored: "Ramón, operador, ignorado". A user of no known type is "de otro
// tipo"; an unregistered one is the nick alone.
QString SpokenEntry(const QByteArray& nick, int flags) {
  QString spoken = ShownPart(ToDisplay(nick));
  if (flags & userflags::OtherType)
    spoken += QStringLiteral(", de otro tipo");
  else if (flags & userflags::Registered)
    spoken += QStringLiteral(", registrado");
  else if (flags & userflags::Operator)
    spoken += QStringLiteral(", operador");
  else if (flags & userflags::Administrator)
    spoken += QStringLiteral(", administrador");
  if (flags & userflags::Ignored) spoken += QStringLiteral(", ignorado");
  return spoken;
}

}  // namespace

void UserListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const int flags = index.data(UserListModel::FlagsRole).toInt();
  const QString text = ShownPart(index.data(Qt::DisplayRole).toString());
  const bool selected = option.state & QStyle::State_Selected;
  const QPalette::ColorGroup group = !(option.state & QStyle::State_Enabled) ? QPalette::Disabled
                                     : (option.state & QStyle::State_Active) ? QPalette::Active
                                                                             : QPalette::Inactive;
  const QWidget* widget = option.widget;
  QStyle* style = widget ? widget->style() : QApplication::style();
  const QColor typeColour = ColourFor(flags);

  painter->save();
  // The background as the style fills it for the state, over the whole entry
  // (the highlight when selected, as the owner-drawn list did), with the
  // highlight made dark or light enough for its text.
  QStyleOptionViewItem panel(option);
  panel.showDecorationSelected = true;
  QColor highlight;
  QColor highlightedText;
  if (selected) {
    std::tie(highlight, highlightedText) = SelectionColours(option.palette, group);
    for (const QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
      panel.palette.setColor(g, QPalette::Highlight, SelectionColours(option.palette, g).first);
  }
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &panel, painter, widget);

  QFont font = option.font;
  font.setItalic(ItalicFor(flags));
  painter->setFont(font);
  QRect textRect = option.rect;
  if (selected) {
    // The type colour on the highlight can be as unreadable as 1.08:1, so a
    // selected entry is written in the highlight's text colour and its type
    // shown by a marker at its right end.
    painter->setPen(highlightedText);
    if (typeColour.isValid()) {
      const QRect marker = MarkerRect(option);
      textRect.setRight(marker.left() - 3);
      painter->save();
      painter->setRenderHint(QPainter::Antialiasing);
      painter->setPen(QPen(highlightedText, 1.5));
      painter->setBrush(typeColour);
      painter->drawEllipse(QRectF(marker).adjusted(0.75, 0.75, -0.75, -0.75));
      painter->restore();
    }
  } else {
    painter->setPen(typeColour.isValid() ? typeColour : option.palette.color(group, QPalette::Text));
  }
  // Plain text on one line: no markup, no mnemonics, line breaks shown as spaces.
  painter->drawText(textRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, text);

  if (option.state & QStyle::State_HasFocus) {
    QStyleOptionFocusRect focus;
    focus.QStyleOption::operator=(option);
    focus.backgroundColor = selected ? highlight : option.palette.color(group, QPalette::Base);
    style->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, painter, widget);
  }
  painter->restore();
}

std::pair<QColor, QColor> UserListDelegate::SelectionColours(const QPalette& palette, QPalette::ColorGroup group) {
  const QColor text = palette.color(group, QPalette::HighlightedText);
  return {ReadableBackground(palette.color(group, QPalette::Highlight), text), text};
}

QRect UserListDelegate::MarkerRect(const QStyleOptionViewItem& option) {
  // A round mark a little smaller than the entry is high, at the right end
  // of what the list shows of the entry: a long nick's entry reaches past the
  // list's edge.
  int right = option.rect.right();
  if (const auto* view = qobject_cast<const QAbstractItemView*>(option.widget))
    right = std::min(right, view->viewport()->width() - 1);
  const int size = std::clamp(option.rect.height() - 4, 7, 12);
  return QRect(right - 2 - size + 1, option.rect.top() + (option.rect.height() - size) / 2, size, size);
}

QSize UserListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
  // The list's entries are 13 pixels high, or as high as the font needs so
  // that larger text never clips.
  const QFontMetrics metrics(option.font);
  const QString text = ShownPart(index.data(Qt::DisplayRole).toString());
  return QSize(metrics.horizontalAdvance(text), std::max(13, metrics.height()));
}

}  // namespace tertul
