#include "UserList.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColor>
#include <QFontMetrics>
#include <QHash>
#include <QPainter>
#include <QStyle>
#include <algorithm>
#include <tuple>
#include <vector>

#include "Collation.h"
#include "Contrast.h"
#include "Text.h"

namespace tertul {

namespace {

struct Entry {
  Entry(const QByteArray& n, int f) : nick(n), flags(f), key(n) {}
  QByteArray nick;
  int flags;
  TextKey key;
};

using EntryPtr = std::unique_ptr<Entry>;

bool Before(const EntryPtr& a, const EntryPtr& b) { return CompareKeys(a->key, b->key) < 0; }

// What a screen reader says of an entry (defined below).
QString SpokenEntry(const QByteArray& nick, int flags);

}  // namespace

// The entries live in `rows`, sorted by their collation key; the vector holds
// pointers so that inserting, removing and merging move 8 bytes per entry.
// During a batch, new entries wait in `pending` with the row before which
// they go, found by Add's binary search (rows do not change during a batch:
// every other change places the pending entries first), and a hash of their
// case-folded text refuses duplicates among them. Placing them then takes no
// comparison of keys but among entries that go before the same row.
struct UserListModel::Impl {
  struct Pending {
    EntryPtr entry;
    qsizetype at;
  };
  std::vector<EntryPtr> rows;
  std::vector<Pending> pending;
  QMultiHash<QString, qsizetype> pendingByFolded;
  int batchDepth = 0;

  // First row whose key is not less than key.
  qsizetype LowerBound(const TextKey& key) const {
    const auto it = std::lower_bound(rows.begin(), rows.end(), key,
                                     [](const EntryPtr& e, const TextKey& k) { return CompareKeys(e->key, k) < 0; });
    return it - rows.begin();
  }

  // Row of the entry equal to key (ignoring case), or -1.
  qsizetype Find(const TextKey& key) const {
    const qsizetype i = LowerBound(key);
    if (i < qsizetype(rows.size()) && CompareKeys(rows[i]->key, key) == 0) return i;
    return -1;
  }

  bool IsPending(const TextKey& key) const {
    for (auto it = pendingByFolded.constFind(key.folded); it != pendingByFolded.cend() && it.key() == key.folded;
         ++it) {
      if (CompareKeys(pending[it.value()].entry->key, key) == 0) return true;
    }
    return false;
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
  const Entry& e = *d->rows[index.row()];
  switch (role) {
    case Qt::DisplayRole: return ToDisplay(e.nick);
    case FlagsRole: return e.flags;
    case Qt::AccessibleTextRole: return SpokenEntry(e.nick, e.flags);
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
  return d->rows[row]->nick;
}

int UserListModel::Flags(qsizetype row) {
  Flush();
  if (row < 0 || row >= qsizetype(d->rows.size())) return 0;
  return d->rows[row]->flags;
}

qsizetype UserListModel::IndexOf(const QByteArray& nick) {
  const TextKey key(nick);
  if (!d->pending.empty() && d->IsPending(key)) Flush();
  return d->Find(key);
}

bool UserListModel::Add(const QByteArray& nick, int flags) {
  auto entry = std::make_unique<Entry>(nick, flags);
  const qsizetype at = d->LowerBound(entry->key);
  if (at < qsizetype(d->rows.size()) && CompareKeys(d->rows[at]->key, entry->key) == 0) return false;
  if (d->batchDepth > 0) {
    if (d->IsPending(entry->key)) return false;
    d->pendingByFolded.insert(entry->key.folded, qsizetype(d->pending.size()));
    d->pending.push_back({std::move(entry), at});
    return true;
  }
  beginInsertRows(QModelIndex(), int(at), int(at));
  d->rows.insert(d->rows.begin() + at, std::move(entry));
  endInsertRows();
  return true;
}

bool UserListModel::Remove(const QByteArray& nick) {
  Flush();
  const qsizetype row = d->Find(TextKey(nick));
  if (row < 0) return false;
  beginRemoveRows(QModelIndex(), int(row), int(row));
  d->rows.erase(d->rows.begin() + row);
  endRemoveRows();
  return true;
}

bool UserListModel::Rename(const QByteArray& oldNick, const QByteArray& newNick) {
  Flush();
  qsizetype from = d->Find(TextKey(oldNick));
  if (from < 0) return false;
  TextKey key(newNick);

  // Nicks are unique on the server, so another entry that already bears the
  // new name is out of date: it goes, and the renamed entry keeps its flags.
  const qsizetype other = d->Find(key);
  if (other >= 0 && other != from) {
    beginRemoveRows(QModelIndex(), int(other), int(other));
    d->rows.erase(d->rows.begin() + other);
    endRemoveRows();
    if (other < from) --from;
  }

  // The renamed entry's row once it has left its old place.
  qsizetype to = d->LowerBound(key);
  if (to > from) --to;
  Entry& e = *d->rows[from];
  if (to == from) {
    e.nick = newNick;
    e.key = std::move(key);
  } else {
    // A move rather than a removal and an insertion, so that a selection of
    // the entry follows it to its new place.
    beginMoveRows(QModelIndex(), int(from), int(from), QModelIndex(), int(to > from ? to + 1 : to));
    e.nick = newNick;
    e.key = std::move(key);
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
  if (d->rows[row]->flags == flags) return;
  d->rows[row]->flags = flags;
  const QModelIndex changed = index(int(row));
  emit dataChanged(changed, changed, {FlagsRole, Qt::AccessibleTextRole});
}

void UserListModel::Clear() {
  d->pending.clear();
  d->pendingByFolded.clear();
  if (d->rows.empty()) return;
  beginResetModel();
  d->rows.clear();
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
  std::vector<Impl::Pending> added = std::move(d->pending);
  d->pending.clear();
  d->pendingByFolded.clear();
  std::sort(added.begin(), added.end(), [](const Impl::Pending& a, const Impl::Pending& b) {
    return a.at != b.at ? a.at < b.at : Before(a.entry, b.entry);
  });

  std::vector<EntryPtr>& rows = d->rows;
  const qsizetype n = qsizetype(rows.size());
  const qsizetype m = qsizetype(added.size());
  const qsizetype first = added.front().at;
  rows.reserve(n + m);
  if (first == added.back().at) {
    beginInsertRows(QModelIndex(), int(first), int(first + m - 1));
    std::vector<EntryPtr> block;
    block.reserve(m);
    for (Impl::Pending& p : added) block.push_back(std::move(p.entry));
    rows.insert(rows.begin() + first, std::make_move_iterator(block.begin()), std::make_move_iterator(block.end()));
    endInsertRows();
    return;
  }

  beginInsertRows(QModelIndex(), int(n), int(n + m - 1));
  for (Impl::Pending& p : added) rows.push_back(std::move(p.entry));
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
                                    [](qsizetype row, const Impl::Pending& p) { return row < p.at; }) -
                   added.begin());
    } else {
      moved = added[r - n].at + (r - n);
    }
    after.append(index(int(moved)));
  }
  // Merge from the back: the added entries leave the tail for a moment.
  std::vector<EntryPtr> tail(std::make_move_iterator(rows.begin() + n), std::make_move_iterator(rows.end()));
  qsizetype r = n - 1;
  qsizetype j = m - 1;
  qsizetype w = n + m - 1;
  while (j >= 0) {
    if (r >= 0 && r >= added[j].at) {
      rows[w--] = std::move(rows[r--]);
    } else {
      rows[w--] = std::move(tail[j--]);
    }
  }
  changePersistentIndexList(before, after);
  emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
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
