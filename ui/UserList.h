#pragma once
// The user list of a channel window: a model over a sorted vector of
// entries (nick, UserFlags word, collation key), with lookups by binary
// search or hash and views told once per batch, and a delegate that draws
// each entry in the colour of its user type and in italics when ignored.
#include <QAbstractListModel>
#include <QByteArray>
#include <QStyledItemDelegate>
#include <memory>
#include <utility>

#include "Ports.h"

namespace tertul {

// The flag word of one entry.
namespace userflags {
constexpr int Ignored = 1;
constexpr int Administrator = 2;
constexpr int Operator = 4;
constexpr int Registered = 8;
constexpr int OtherType = 16;
}  // namespace userflags

class UserListModel : public QAbstractListModel {
  Q_OBJECT
 public:
  // The UserFlags word of an entry, as an int.
  static constexpr int FlagsRole = Qt::UserRole + 1;

  explicit UserListModel(QObject* parent = nullptr);
  ~UserListModel() override;

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override;
  // DisplayRole: the nick as text; FlagsRole: the flag word;
  // AccessibleTextRole: what a screen reader says, "Ramón, operador, ignorado".
  QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

  // These place what a running batch gathered first (see BeginBatch).
  qsizetype Count();
  QByteArray Nick(qsizetype row);
  int Flags(qsizetype row);
  // Row of the entry equal to nick (whole entry, letter case ignored), or -1.
  qsizetype IndexOf(const QByteArray& nick);

  // Adds an entry in its sorted place; false (and nothing changes) when the
  // nick is listed already.
  bool Add(const QByteArray& nick, int flags);
  bool Remove(const QByteArray& nick);
  // Replaces old's entry by newNick with the same flags, in newNick's sorted
  // place (a move, so a selection of the entry follows it); false when old is
  // not listed. Nicks are unique on the server, so when another entry already
  // equals newNick (ignoring case) it is out of date and is removed: the list
  // never holds two entries equal ignoring case. newNick equal to oldNick but
  // for letter case just changes the entry's text.
  bool Rename(const QByteArray& oldNick, const QByteArray& newNick);
  void SetFlags(qsizetype row, int flags);
  // Removes every entry, gathered ones too.
  void Clear();

  // Between BeginBatch and EndBatch, changes are gathered and the views are
  // told once, at EndBatch. Lookups and Add's answer stay exact meanwhile.
  // Only Add is gathered: any other call above (Count, Nick, Flags, a lookup
  // of a gathered nick, Remove, Rename, SetFlags) places the gathered entries
  // first and tells the views then. Batches nest; the outermost EndBatch
  // places them.
  void BeginBatch();
  void EndBatch();

 private:
  // Places the entries gathered by a batch and tells the views.
  void Flush();
  void GiveBackFreedMemory();

  struct Impl;
  std::unique_ptr<Impl> d;
};

class UserListDelegate : public QStyledItemDelegate {
  Q_OBJECT
 public:
  using QStyledItemDelegate::QStyledItemDelegate;
  // Italic when the Ignored bit is set; the colour of the highest set type
  // bit (red, green, blue, purple for administrator, operator, registered,
  // other), otherwise the list's own text colour. A selected entry is written
  // in the highlight's text colour on a highlight that is readable under it,
  // and its type colour fills a round marker at its right end.
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

  // The font style and colour paint uses for a flag word; an invalid colour
  // means the list's own colour. Exposed for tests.
  static bool ItalicFor(int flags);
  static QColor ColourFor(int flags);
  // The background and text colours of a selected entry, and where its
  // type marker goes.
  static std::pair<QColor, QColor> SelectionColours(const QPalette& palette, QPalette::ColorGroup group);
  static QRect MarkerRect(const QStyleOptionViewItem& option);
};

}  // namespace tertul
