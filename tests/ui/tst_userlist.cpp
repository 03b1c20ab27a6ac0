// The user list of a channel window: the order and lookups of the model, its
// batches, and what the delegate paints for each flag word, offscreen.
#include <QAbstractItemModelTester>
#include <QApplication>
#include <QHash>
#include <QImage>
#include <QListView>
#include <QPersistentModelIndex>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStyleOptionViewItem>
#include <QTest>
#include <algorithm>
#include <cctype>

#include "Collation.h"
#include "Contrast.h"
#include "Text.h"
#include "UserList.h"
#include "Wine.h"

using namespace tertul;

namespace {

// The entries as "nick:flags", in row order.
QStringList Entries(UserListModel& model) {
  QStringList out;
  for (qsizetype i = 0; i < model.Count(); ++i) {
    out.append(ToDisplay(model.Nick(i)) + QLatin1Char(':') + QString::number(model.Flags(i)));
  }
  return out;
}

QStringList Nicks(UserListModel& model) {
  QStringList out;
  for (qsizetype i = 0; i < model.Count(); ++i) out.append(ToDisplay(model.Nick(i)));
  return out;
}

void Fill(UserListModel& model, const QStringList& entries) {
  for (const QString& e : entries) {
    const qsizetype colon = e.lastIndexOf(QLatin1Char(':'));
    if (colon < 0) {
      QVERIFY(model.Add(FromDisplay(e), 0));
    } else {
      QVERIFY(model.Add(FromDisplay(e.left(colon)), e.mid(colon + 1).toInt()));
    }
  }
}

// Every adjacent pair strictly ordered: sorted and no two entries equal.
bool StrictlySorted(UserListModel& model) {
  for (qsizetype i = 1; i < model.Count(); ++i) {
    if (CompareText(model.Nick(i - 1), model.Nick(i)) >= 0) return false;
  }
  return true;
}

int CountPixels(const QImage& image, const QRect& rect, QRgb colour) {
  int n = 0;
  for (int y = rect.top(); y <= rect.bottom(); ++y) {
    for (int x = rect.left(); x <= rect.right(); ++x) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) ++n;
    }
  }
  return n;
}

int LeftmostPixel(const QImage& image, const QRect& rect, QRgb colour) {
  for (int x = rect.left(); x <= rect.right(); ++x) {
    for (int y = rect.top(); y <= rect.bottom(); ++y) {
      if ((image.pixel(x, y) & 0xFFFFFF) == (colour & 0xFFFFFF)) return x;
    }
  }
  return -1;
}

const QColor kText(0x12, 0x34, 0x56);
const QColor kHighlightedText(0xFE, 0xDC, 0xBA);
const QColor kHighlight(0x20, 0x40, 0x60);
const QColor kBase(0xFF, 0xFF, 0xFF);

// A list view as the channel window sets it up, with known colours and a
// font without antialiasing, so that text pixels have exactly the pen colour.
struct ShownList {
  UserListModel model;
  UserListDelegate delegate;
  QListView view;

  ShownList() {
    view.setModel(&model);
    view.setItemDelegate(&delegate);
    view.setUniformItemSizes(true);
    view.setFocusPolicy(Qt::NoFocus);
    QPalette palette = view.palette();
    palette.setColor(QPalette::Text, kText);
    palette.setColor(QPalette::HighlightedText, kHighlightedText);
    palette.setColor(QPalette::Highlight, kHighlight);
    palette.setColor(QPalette::Base, kBase);
    view.setPalette(palette);
    QFont font = view.font();
    font.setPixelSize(16);
    font.setStyleStrategy(QFont::NoAntialias);
    view.setFont(font);
    view.resize(200, 120);
  }

  bool Show() {
    view.show();
    return QTest::qWaitForWindowExposed(&view);
  }

  QImage Image() { return view.viewport()->grab().toImage(); }
  QRect Rect(int row) { return view.visualRect(model.index(row)); }
};

}  // namespace

class TestUserList : public QObject {
  Q_OBJECT

 private slots:
  void order_data();
  void order();
  void lookups_data();
  void lookups();
  void duplicatesRefused();
  void rename_data();
  void rename();
  void remove();
  void setFlags();
  void batchNotifiesOnce_data();
  void batchNotifiesOnce();
  void callsDuringBatch();
  void largeBatch();
  void batchIntoLongList_data();
  void batchIntoLongList();
  void everyByte();
  void oddNicks();
  void flagStyle_data();
  void flagStyle();
  void paint_data();
  void paint();
  void italicPainted();
  void selectedTypeMarker_data();
  void selectedTypeMarker();
  void selectedContrast_data();
  void selectedContrast();
  void itemHeight();
};

// The tests run in the C locale, where the comparison is that of Spanish
// (Spain): "ñ" is a letter of its own after "n".
void TestUserList::order_data() {
  QTest::addColumn<QStringList>("added");
  QTest::addColumn<QStringList>("expected");
  QTest::newRow("mixed case") << QStringList{"bob", "Alice", "CARL", "alfred"}
                              << QStringList{"alfred", "Alice", "bob", "CARL"};
  QTest::newRow("accented letters sort with their letter")
      << QStringList{"Zoe", "Beto", QString::fromUtf8("Ángel"), "alberto", "angela"}
      << QStringList{"alberto", QString::fromUtf8("Ángel"), "angela", "Beto", "Zoe"};
  QTest::newRow("ñ after n") << QStringList{QString::fromUtf8("ñandú"), "Oscar", "nzz", "Nora"}
                             << QStringList{"Nora", "nzz", QString::fromUtf8("ñandú"), "Oscar"};
  QTest::newRow("accent tells entries apart")
      << QStringList{QString::fromUtf8("ángel"), "Angel"} << QStringList{"Angel", QString::fromUtf8("ángel")};
  QTest::newRow("prefix first") << QStringList{"anabel", "ANA", "an"} << QStringList{"an", "ANA", "anabel"};
  // Entries first compare by the start of their keys: past it, the rest decides.
  QTest::newRow("long shared start") << QStringList{"abcdefghijklmnopZ", "ABCDEFGHIJKLMNOP", "abcdefghijklmnopa",
                                                    "abcdefghijklmno"}
                                     << QStringList{"abcdefghijklmno", "ABCDEFGHIJKLMNOP", "abcdefghijklmnopa",
                                                    "abcdefghijklmnopZ"};
  // Punctuation before digits before letters, digit by digit.
  QTest::newRow("punctuation and digits") << QStringList{"ana_", "ana-1", "[ana]", "ana10", "ana9", "^ana", "ana|x"}
                                          << QStringList{"[ana]", "^ana", "ana_", "ana-1", "ana|x", "ana10", "ana9"};
}

// The same order whether the entries come one by one or in one batch.
void TestUserList::order() {
  QFETCH(QStringList, added);
  QFETCH(QStringList, expected);
  if (test::RunningUnderWine() && QByteArray(QTest::currentDataTag()) == "ñ after n")
    QSKIP("Wine's sort keys for Spanish put ñ with n; those of Windows put it after n");
#ifdef Q_OS_WIN
  // Windows' own sort keys place punctuation by rules of their own (a hyphen
  // counts for little): there the list must follow the system's comparison.
  if (QByteArray(QTest::currentDataTag()) == "punctuation and digits") {
    expected = added;
    std::stable_sort(expected.begin(), expected.end(),
                     [](const QString& a, const QString& b) { return CompareText(a.toLatin1(), b.toLatin1()) < 0; });
  }
#endif
  for (const bool batched : {false, true}) {
    UserListModel model;
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    if (batched) model.BeginBatch();
    Fill(model, added);
    if (batched) model.EndBatch();
    QCOMPARE(Nicks(model), expected);
    for (int row = 0; row < model.rowCount(); ++row) {
      QCOMPARE(model.data(model.index(row)).toString(), expected[row]);
    }
  }
}

void TestUserList::lookups_data() {
  QTest::addColumn<QString>("query");
  QTest::addColumn<QString>("found");  // empty: not found
  QTest::newRow("exact") << "Ana"
                         << "Ana";
  QTest::newRow("lower case") << "ana"
                              << "Ana";
  QTest::newRow("upper case") << "BETO"
                              << "Beto";
  QTest::newRow("accented upper case") << QString::fromUtf8("ÁNGEL") << QString::fromUtf8("Ángel");
  QTest::newRow("accent differs") << "angel" << QString();
  QTest::newRow("prefix") << "An" << QString();
  QTest::newRow("longer") << "Anabel" << QString();
  QTest::newRow("trailing space") << "Ana " << QString();
  QTest::newRow("empty") << QString() << QString();
}

void TestUserList::lookups() {
  QFETCH(QString, query);
  QFETCH(QString, found);
  UserListModel model;
  Fill(model, {"Beto", QString::fromUtf8("Ángel"), "Ana", "Anabela"});
  const qsizetype row = model.IndexOf(FromDisplay(query));
  if (found.isEmpty()) {
    QCOMPARE(row, -1);
  } else {
    QVERIFY(row >= 0);
    QCOMPARE(ToDisplay(model.Nick(row)), found);
  }
}

void TestUserList::duplicatesRefused() {
  UserListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QVERIFY(model.Add("Ana", 4));
  QVERIFY(!model.Add("ana", 1));
  QVERIFY(!model.Add("ANA", 0));
  QCOMPARE(Entries(model), QStringList{"Ana:4"});

  model.BeginBatch();
  QVERIFY(model.Add("Beto", 0));
  QVERIFY(!model.Add("BETO", 2));  // added earlier in the same batch
  QVERIFY(!model.Add("aNa", 2));   // listed before the batch
  QVERIFY(model.Add(Ui("Ángel"), 8));
  QVERIFY(!model.Add(Ui("ángel"), 0));
  model.EndBatch();
  QCOMPARE(Entries(model), (QStringList{"Ana:4", QString::fromUtf8("Ángel:8"), "Beto:0"}));
}

void TestUserList::rename_data() {
  QTest::addColumn<QString>("from");
  QTest::addColumn<QString>("to");
  QTest::addColumn<bool>("renamed");
  QTest::addColumn<QStringList>("expected");
  // The list starts as Ana:2, Beto:0, Carla:8.
  QTest::newRow("moves down") << "ana"
                              << "Zoe" << true << QStringList{"Beto:0", "Carla:8", "Zoe:2"};
  QTest::newRow("moves up") << "CARLA"
                            << "Aaron" << true << QStringList{"Aaron:8", "Ana:2", "Beto:0"};
  QTest::newRow("same place") << "Beto"
                              << "Bruno" << true << QStringList{"Ana:2", "Bruno:0", "Carla:8"};
  QTest::newRow("letter case only") << "beto"
                                    << "BETO" << true << QStringList{"Ana:2", "BETO:0", "Carla:8"};
  QTest::newRow("onto a later entry") << "Ana"
                                      << "carla" << true << QStringList{"Beto:0", "carla:2"};
  QTest::newRow("onto an earlier entry") << "Carla"
                                         << "aNA" << true << QStringList{"aNA:8", "Beto:0"};
  QTest::newRow("to the empty nick") << "Beto" << QString() << true << QStringList{":0", "Ana:2", "Carla:8"};
  QTest::newRow("not listed") << "Xavi"
                              << "Yago" << false << QStringList{"Ana:2", "Beto:0", "Carla:8"};
}

// The entry keeps its flags, takes its new sorted place, and a selection of
// it (a persistent index) follows it there.
void TestUserList::rename() {
  QFETCH(QString, from);
  QFETCH(QString, to);
  QFETCH(bool, renamed);
  QFETCH(QStringList, expected);
  UserListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  Fill(model, {"Carla:8", "Ana:2", "Beto:0"});
  const QPersistentModelIndex selected = model.index(int(model.IndexOf(FromDisplay(from))));
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);

  QCOMPARE(model.Rename(FromDisplay(from), FromDisplay(to)), renamed);
  QCOMPARE(Entries(model), expected);
  if (renamed) {
    QCOMPARE(selected.row(), model.IndexOf(FromDisplay(to)));
    QCOMPARE(model.Nick(selected.row()), FromDisplay(to));
    QCOMPARE(changed.count(), 1);
  } else {
    QCOMPARE(changed.count(), 0);
  }
}

void TestUserList::remove() {
  UserListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  Fill(model, {"Ana", "Beto", "Carla"});
  const QPersistentModelIndex carla = model.index(2);
  QVERIFY(model.Remove("beto"));
  QCOMPARE(Nicks(model), (QStringList{"Ana", "Carla"}));
  QCOMPARE(carla.row(), 1);
  QVERIFY(!model.Remove("Beto"));
  QVERIFY(!model.Remove("Car"));
  QVERIFY(!model.Remove(QByteArray()));
  QCOMPARE(model.Count(), 2);
  QVERIFY(model.Remove("ANA"));
  QVERIFY(model.Remove("carla"));
  QCOMPARE(model.Count(), 0);
  QVERIFY(!model.Remove("Ana"));
}

void TestUserList::setFlags() {
  UserListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  Fill(model, {"Ana:4", "Beto:0"});
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  model.SetFlags(model.IndexOf("ana"), 5);
  QCOMPARE(model.Flags(0), 5);
  QCOMPARE(model.data(model.index(0), UserListModel::FlagsRole).toInt(), 5);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(changed[0][0].value<QModelIndex>().row(), 0);

  model.SetFlags(0, 5);  // unchanged: nothing to repaint
  model.SetFlags(-1, 1);
  model.SetFlags(2, 1);
  QCOMPARE(changed.count(), 1);
  QCOMPARE(Entries(model), (QStringList{"Ana:5", "Beto:0"}));
}

void TestUserList::batchNotifiesOnce_data() {
  QTest::addColumn<QStringList>("before");
  QTest::addColumn<QStringList>("batch");
  QTest::newRow("into an empty list") << QStringList{} << QStringList{"c", "a", "b"};
  QTest::newRow("after every entry") << QStringList{"a", "b"} << QStringList{"y", "x", "z"};
  QTest::newRow("between two entries") << QStringList{"a", "z"} << QStringList{"m", "c", "x"};
  QTest::newRow("interleaved") << QStringList{"b", "d", "f"} << QStringList{"e", "a", "g", "c"};
}

// One batch, however its entries fall among the old ones, reaches the views
// as one insertion of all its rows (and at most one layout change), never as
// a reset, and the selection of an old entry survives it.
void TestUserList::batchNotifiesOnce() {
  QFETCH(QStringList, before);
  QFETCH(QStringList, batch);
  UserListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  Fill(model, before);
  const QPersistentModelIndex selected = before.isEmpty() ? QModelIndex() : model.index(int(before.size() - 1));
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy layout(&model, &QAbstractItemModel::layoutChanged);
  QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
  // A view may hold on to a row as soon as it is inserted; it must still
  // refer to the same entry once the batch is in place.
  QPersistentModelIndex lastInserted;
  connect(&model, &QAbstractItemModel::rowsInserted, this,
          [&](const QModelIndex&, int, int last) { lastInserted = model.index(last); });

  model.BeginBatch();
  for (const QString& nick : batch) QVERIFY(model.Add(FromDisplay(nick), 0));
  QCOMPARE(inserted.count() + layout.count() + reset.count() + changed.count(), 0);
  QCOMPARE(model.rowCount(), int(before.size()));
  model.EndBatch();

  QCOMPARE(reset.count(), 0);
  QCOMPARE(changed.count(), 0);
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(inserted[0][2].toInt() - inserted[0][1].toInt() + 1, int(batch.size()));
  QVERIFY(layout.count() <= 1);
  QStringList all = before + batch;
  all.sort();
  QCOMPARE(Nicks(model), all);
  if (!before.isEmpty()) QCOMPARE(model.data(selected).toString(), before.last());
  QCOMPARE(model.data(lastInserted).toString(), *std::max_element(batch.begin(), batch.end()));
}

// Calls other than Add during a batch see every entry added so far; batches
// nest, and only the outermost end tells the views.
void TestUserList::callsDuringBatch() {
  UserListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  Fill(model, {"Mario"});
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.BeginBatch();
  model.BeginBatch();
  QVERIFY(model.Add("Zoe", 4));
  QVERIFY(model.Add("Ana", 0));
  model.EndBatch();
  QCOMPARE(inserted.count(), 0);
  const qsizetype zoe = model.IndexOf("zoe");
  QCOMPARE(zoe, 2);
  QCOMPARE(model.Nick(zoe), QByteArray("Zoe"));
  QCOMPARE(model.Flags(zoe), 4);
  QVERIFY(model.Add("Beto", 0));
  QVERIFY(model.Remove("BETO"));
  QVERIFY(model.Add("Carla", 8));
  QVERIFY(model.Rename("carla", "Abel"));
  QVERIFY(!model.Add("abel", 0));
  model.EndBatch();
  model.EndBatch();  // unmatched: ignored
  QCOMPARE(Entries(model), (QStringList{"Abel:8", "Ana:0", "Mario:0", "Zoe:4"}));
}

void TestUserList::largeBatch() {
  UserListModel model;
  Fill(model, {"m0", "M5000"});
  QRandomGenerator random(5);
  QList<QByteArray> nicks;
  for (int i = 0; i < 10000; ++i) {
    QByteArray nick = QByteArray::number(random.bounded(1 << 30), 36) + '_' + QByteArray::number(i);
    if (random.bounded(2)) nick[0] = char(std::toupper(uchar(nick[0])));
    nicks.append(nick);
  }
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  model.BeginBatch();
  for (const QByteArray& nick : nicks) QVERIFY(model.Add(nick, 0));
  for (int i = 0; i < 10000; i += 97) QVERIFY(!model.Add(nicks[i].toUpper(), 0));
  model.EndBatch();
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(model.Count(), 10002);
  QVERIFY(StrictlySorted(model));
  for (const QByteArray& nick : nicks) {
    const qsizetype row = model.IndexOf(nick.toLower());
    QVERIFY(row >= 0);
    QCOMPARE(model.Nick(row), nick);
  }
}

void TestUserList::batchIntoLongList_data() {
  QTest::addColumn<int>("listed");
  QTest::addColumn<int>("batched");
  QTest::addColumn<QByteArray>("start");  // every nick begins with it
  // Few new entries: each finds its row as it is added.
  QTest::newRow("short batch") << 20000 << 600 << QByteArray();
  // A batch as long as the list: its entries find their rows when placed.
  QTest::newRow("as long as the list") << 5000 << 5000 << QByteArray();
  // Long enough only after a while: the first entries found their rows on
  // the way, the later ones find them when placed.
  QTest::newRow("long after a while") << 10000 << 2000 << QByteArray();
  // Keys that agree in their first bytes: the rest of the key decides.
  QTest::newRow("shared start") << 5000 << 5000 << QByteArray("abcdefghijkl");
  QTest::newRow("shared start, short batch") << 20000 << 600 << QByteArray("Abcdefghijkl");
}

// A batch into a list that is already long, as the later parts of a big
// channel's member list are: duplicates of listed entries and of earlier
// entries of the batch are refused in any letter case, nicks removed before
// the batch (and the empty nick) come back, and the list ends in the order
// of the comparison, told to the views as one insertion with a selected
// entry kept.
void TestUserList::batchIntoLongList() {
  QFETCH(int, listed);
  QFETCH(int, batched);
  QFETCH(QByteArray, start);
  QRandomGenerator random(11);
  auto makeNick = [&](int i) {
    QByteArray nick = start + QByteArray::number(random.bounded(1 << 20), 36) + '_' + QByteArray::number(i, 36);
    if (random.bounded(2)) nick[0] = char(std::toupper(uchar(nick[0])));
    return nick;
  };
  QList<QByteArray> first;
  for (int i = 0; i < listed; ++i) first.append(makeNick(i));
  UserListModel model;
  model.BeginBatch();
  for (const QByteArray& nick : first) QVERIFY(model.Add(nick, 0));
  model.EndBatch();
  QList<QByteArray> removed;
  for (int i = 0; i < listed; i += 3) {
    QVERIFY(model.Remove(first[i].toLower()));
    removed.append(first[i]);
  }
  QHash<QByteArray, QByteArray> kept;  // lower case -> as listed
  for (const QByteArray& nick : first) kept.insert(nick.toLower(), nick);
  for (const QByteArray& nick : removed) kept.remove(nick.toLower());

  QPersistentModelIndex selected = model.index(int(model.Count() / 2));
  const QString selectedNick = model.data(selected).toString();
  QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
  QSignalSpy reset(&model, &QAbstractItemModel::modelReset);
  model.BeginBatch();
  QList<QByteArray> batch;
  for (int i = 0; i < batched; ++i) {
    QByteArray nick;
    if (i % 50 == 7) {
      nick = first[(i * 37 + 1) % listed].toUpper();  // maybe listed, maybe removed
    } else if (i % 70 == 9 && !batch.isEmpty()) {
      nick = batch[i % batch.size()].toUpper();  // an earlier one of the batch
    } else if (i == batched - 1) {
      nick = QByteArray();
    } else if (i < removed.size() / 4) {
      nick = removed[i];  // some only: the rest of their slots stay free
    } else {
      nick = makeNick(listed + i);
    }
    const bool isNew = !kept.contains(nick.toLower());
    QCOMPARE(model.Add(nick, 8), isNew);
    if (isNew) {
      kept.insert(nick.toLower(), nick);
      batch.append(nick);
    }
  }
  // Lookups stay exact meanwhile: a listed entry's row is the one the views
  // see (data places nothing), a gathered entry is placed to be found.
  const QByteArray listedNick = kept.value(first[1].toLower());
  const qsizetype listedRow = model.IndexOf(listedNick.toUpper());
  QVERIFY(listedRow >= 0);
  QCOMPARE(model.data(model.index(int(listedRow))).toString(), ToDisplay(listedNick));
  QCOMPARE(model.Nick(model.IndexOf(batch.last().toUpper())), batch.last());
  model.EndBatch();
  QCOMPARE(reset.count(), 0);
  QCOMPARE(inserted.count(), 1);
  QCOMPARE(model.data(selected).toString(), selectedNick);
  QCOMPARE(model.rowCount(), int(kept.size()));

  std::vector<std::pair<TextKey, QByteArray>> expected;
  for (const QByteArray& nick : kept) expected.emplace_back(TextKey(nick), nick);
  std::sort(expected.begin(), expected.end(),
            [](const auto& a, const auto& b) { return CompareKeys(a.first, b.first) < 0; });
  QCOMPARE(model.Count(), qsizetype(expected.size()));
  for (qsizetype row = 0; row < model.Count(); ++row) QCOMPARE(model.Nick(row), expected[std::size_t(row)].second);
}

// A nick with each byte value after "n": the only refusals are the pairs
// that are equal ignoring case (26 ASCII letters and 34 Windows-1252 ones),
// and every nick comes back from the list byte for byte.
void TestUserList::everyByte() {
  UserListModel model;
  QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
  QList<QByteArray> accepted;
  int refused = 0;
  for (int b = 1; b <= 255; ++b) {
    const QByteArray nick = QByteArray("n") + char(b);
    bool equalToEarlier = false;
    for (const QByteArray& earlier : accepted) {
      if (ToDisplay(earlier).compare(ToDisplay(nick), Qt::CaseInsensitive) == 0) equalToEarlier = true;
    }
    QCOMPARE(model.Add(nick, b & 31), !equalToEarlier);
    if (equalToEarlier) {
      ++refused;
    } else {
      accepted.append(nick);
    }
  }
  QCOMPARE(refused, 60);
  QCOMPARE(model.Count(), 195);
  QVERIFY(StrictlySorted(model));
  for (const QByteArray& nick : accepted) {
    const qsizetype row = model.IndexOf(nick);
    QVERIFY(row >= 0);
    QCOMPARE(model.Nick(row), nick);
    QCOMPARE(FromDisplay(model.data(model.index(int(row))).toString()), nick);
    QCOMPARE(model.Flags(row), uchar(nick[1]) & 31);
  }
}

// Long, empty and markup-like nicks are kept and shown as they are, and the
// view paints them without trouble.
void TestUserList::oddNicks() {
  ShownList list;
  QByteArray allBytes;
  for (int b = 1; b <= 255; ++b) allBytes += char(b);
  const QByteArray longNick(1000, 'W');
  const QList<QByteArray> nicks = {longNick,
                                   longNick.left(999) + 'x',
                                   allBytes,
                                   QByteArray(),
                                   "<b>x</b><img src=\"file:///etc/passwd\">",
                                   "%s%n%1",
                                   "&Ana",
                                   "a\nb\tc"};
  list.model.BeginBatch();
  for (const QByteArray& nick : nicks) QVERIFY(list.model.Add(nick, 2));
  list.model.EndBatch();
  QVERIFY(!list.model.Add(longNick.toLower(), 0));
  QCOMPARE(list.model.Count(), nicks.size());
  for (const QByteArray& nick : nicks) {
    const qsizetype row = list.model.IndexOf(nick);
    QVERIFY(row >= 0);
    QCOMPARE(list.model.data(list.model.index(int(row))).toString(), ToDisplay(nick));
  }
  QVERIFY(list.Show());
  const QImage image = list.Image();
  QVERIFY(CountPixels(image, image.rect(), qRgb(0xFF, 0, 0)) > 0);

  QVERIFY(list.model.Rename(longNick, longNick.toLower()));
  QCOMPARE(list.model.Nick(list.model.IndexOf(longNick)), longNick.toLower());
  QVERIFY(list.model.Remove(QByteArray()));
  QVERIFY(list.model.Remove(allBytes));
  QCOMPARE(list.model.Count(), nicks.size() - 2);
}

void TestUserList::flagStyle_data() {
  QTest::addColumn<int>("flags");
  QTest::addColumn<bool>("italic");
  QTest::addColumn<QColor>("colour");  // invalid: the list's own colour
  QTest::newRow("unregistered") << 0 << false << QColor();
  QTest::newRow("ignored") << 1 << true << QColor();
  QTest::newRow("administrator") << 2 << false << QColor(0xFF, 0, 0);
  QTest::newRow("operator") << 4 << false << QColor(0, 0x80, 0);
  QTest::newRow("ignored operator") << 1 + 4 << true << QColor(0, 0x80, 0);
  QTest::newRow("registered") << 8 << false << QColor(0, 0, 0xFF);
  QTest::newRow("other type") << 16 << false << QColor(0x80, 0, 0x80);
  QTest::newRow("administrator and operator") << 2 + 4 << false << QColor(0, 0x80, 0);
  QTest::newRow("administrator and registered") << 2 + 8 << false << QColor(0, 0, 0xFF);
  QTest::newRow("operator and other") << 4 + 16 << false << QColor(0x80, 0, 0x80);
  QTest::newRow("every bit") << 31 << true << QColor(0x80, 0, 0x80);
  QTest::newRow("unknown bits only") << 64 << false << QColor();
}

void TestUserList::flagStyle() {
  QFETCH(int, flags);
  QFETCH(bool, italic);
  QFETCH(QColor, colour);
  QCOMPARE(UserListDelegate::ItalicFor(flags), italic);
  QCOMPARE(UserListDelegate::ColourFor(flags), colour);
}

void TestUserList::paint_data() {
  QTest::addColumn<int>("flags");
  QTest::addColumn<bool>("selected");
  QTest::addColumn<QColor>("text");
  QTest::addColumn<QColor>("background");
  QTest::newRow("unregistered") << 0 << false << kText << kBase;
  QTest::newRow("ignored unregistered") << 1 << false << kText << kBase;
  QTest::newRow("administrator") << 2 << false << QColor(0xFF, 0, 0) << kBase;
  QTest::newRow("ignored operator") << 5 << false << QColor(0, 0x80, 0) << kBase;
  QTest::newRow("registered") << 8 << false << QColor(0, 0, 0xFF) << kBase;
  QTest::newRow("other type") << 16 << false << QColor(0x80, 0, 0x80) << kBase;
  QTest::newRow("selected unregistered") << 0 << true << kHighlightedText << kHighlight;
  QTest::newRow("selected administrator") << 2 << true << kHighlightedText << kHighlight;
  QTest::newRow("selected ignored operator") << 5 << true << kHighlightedText << kHighlight;
}

// The view really paints the entry in its colour, from the item's left edge,
// on the background of its state.
void TestUserList::paint() {
  QFETCH(int, flags);
  QFETCH(bool, selected);
  QFETCH(QColor, text);
  QFETCH(QColor, background);
  ShownList list;
  QVERIFY(list.model.Add("WWW", flags));
  QVERIFY(list.model.Add("Zoe", 0));
  if (selected) list.view.selectionModel()->select(list.model.index(0), QItemSelectionModel::ClearAndSelect);
  QVERIFY(list.Show());
  const QImage image = list.Image();
  const QRect rect = list.Rect(0);
  QVERIFY(rect.height() >= 13);
  QVERIFY(CountPixels(image, rect, text.rgb()) >= 20);
  const int left = LeftmostPixel(image, rect, text.rgb());
  QVERIFY2(left >= rect.left() && left <= rect.left() + 3, qPrintable(QString::number(left - rect.left())));
  QCOMPARE(QColor(image.pixel(rect.center())), background);
  // The next entry, unselected and unregistered, keeps the list's colours.
  QVERIFY(CountPixels(image, list.Rect(1), kText.rgb()) > 0);
  QCOMPARE(QColor(image.pixel(list.Rect(1).right() - 4, list.Rect(1).center().y())), kBase);
}

// Setting the ignored bit changes the glyphs (italics), not the colour.
void TestUserList::italicPainted() {
  ShownList list;
  QVERIFY(list.model.Add("WWW", 4));
  QVERIFY(list.Show());
  const QRect rect = list.Rect(0);
  const QImage upright = list.Image().copy(rect);
  list.model.SetFlags(0, 5);
  const QImage italic = list.Image().copy(rect);
  QVERIFY(upright != italic);
  QVERIFY(CountPixels(italic, italic.rect(), qRgb(0, 0x80, 0)) >= 20);
}

void TestUserList::selectedTypeMarker_data() {
  QTest::addColumn<int>("flags");
  QTest::addColumn<QByteArray>("nick");
  QTest::addColumn<QColor>("marker");  // invalid: none
  QTest::newRow("administrator") << 2 << QByteArray("WWW") << QColor(0xFF, 0, 0);
  QTest::newRow("operator") << 4 << QByteArray("WWW") << QColor(0, 0x80, 0);
  QTest::newRow("registered") << 8 << QByteArray("WWW") << QColor(0, 0, 0xFF);
  QTest::newRow("other type") << 16 << QByteArray("WWW") << QColor(0x80, 0, 0x80);
  QTest::newRow("ignored other type") << 17 << QByteArray("WWW") << QColor(0x80, 0, 0x80);
  QTest::newRow("unregistered") << 0 << QByteArray("WWW") << QColor();
  QTest::newRow("nick wider than the list") << 8 << QByteArray(40, 'W') << QColor(0, 0, 0xFF);
}

// A selected entry shows its type by a marker in the type colour, inside the
// part of the entry the list shows, and nowhere else in that colour; the
// same entry unselected has no marker.
void TestUserList::selectedTypeMarker() {
  QFETCH(int, flags);
  QFETCH(QByteArray, nick);
  QFETCH(QColor, marker);
  ShownList list;
  QVERIFY(list.model.Add(nick, flags));
  QVERIFY(list.model.Add("Zoe", flags));
  list.view.selectionModel()->select(list.model.index(0), QItemSelectionModel::ClearAndSelect);
  QVERIFY(list.Show());
  const QImage image = list.Image();
  const QRect row = list.Rect(0).intersected(image.rect());
  QStyleOptionViewItem option;
  option.rect = list.Rect(0);
  option.widget = &list.view;
  const QRect spot = UserListDelegate::MarkerRect(option);
  QVERIFY(image.rect().contains(spot));
  QVERIFY(row.contains(spot));
  if (!marker.isValid()) {
    QCOMPARE(CountPixels(image, spot, kHighlightedText.rgb()), 0);
    return;
  }
  const int inMarker = CountPixels(image, spot, marker.rgb());
  QVERIFY2(inMarker >= 9, qPrintable(QString::number(inMarker)));
  QCOMPARE(CountPixels(image, row, marker.rgb()), inMarker);
  // The marker's ring is in the text colour, which stands out on the highlight.
  QVERIFY(CountPixels(image, spot, kHighlightedText.rgb()) > 0);
  // The text stops short of the marker.
  QRect beside = row;
  beside.setLeft(spot.left() - 2);
  beside.setRight(spot.left() - 1);
  QCOMPARE(CountPixels(image, beside, kHighlightedText.rgb()), 0);
  // Unselected, the second entry is drawn as ever: no marker.
  QCOMPARE(CountPixels(image, list.Rect(1), kHighlightedText.rgb()), 0);
  QVERIFY(CountPixels(image, list.Rect(1), marker.rgb()) >= 20);
}

void TestUserList::selectedContrast_data() {
  QTest::addColumn<int>("flags");
  QTest::addColumn<QColor>("highlight");  // invalid: the style's own palette
  QTest::addColumn<QColor>("highlightedText");
  const struct {
    const char* name;
    QColor highlight, text;
  } palettes[] = {
      {"style", QColor(), QColor()},
      {"selection blue", QColor(0x30, 0x8C, 0xC6), QColor(Qt::white)},
      {"blue just short", QColor(0x00, 0x78, 0xD7), QColor(Qt::white)},
      {"yellow under white", QColor(Qt::yellow), QColor(Qt::white)},
      {"dark under black", QColor(0x20, 0x20, 0x50), QColor(Qt::black)},
  };
  const struct {
    const char* name;
    int flags;
  } types[] = {{"unregistered", 0}, {"administrator", 2}, {"operator", 4},
               {"registered", 8},   {"other type", 16},   {"ignored administrator", 3}};
  for (const auto& p : palettes) {
    for (const auto& t : types) QTest::addRow("%s, %s", p.name, t.name) << t.flags << p.highlight << p.text;
  }
}

// The selected entry's text against the background it is really drawn on
// reaches 4.5:1 for every user type and palette.
void TestUserList::selectedContrast() {
  QFETCH(int, flags);
  QFETCH(QColor, highlight);
  QFETCH(QColor, highlightedText);
  ShownList list;
  QPalette palette = highlight.isValid() ? list.view.palette() : QApplication::palette(&list.view);
  if (highlight.isValid()) {
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
      palette.setColor(group, QPalette::Highlight, highlight);
      palette.setColor(group, QPalette::HighlightedText, highlightedText);
    }
  }
  list.view.setPalette(palette);
  QVERIFY(list.model.Add("WWWW", flags));
  list.view.selectionModel()->select(list.model.index(0), QItemSelectionModel::ClearAndSelect);
  QVERIFY(list.Show());
  const QImage image = list.Image();
  QRect text = list.Rect(0);
  text.setWidth(QFontMetrics(list.view.font()).horizontalAdvance(QStringLiteral("WWWW")));
  // The background beside the text, between it and the marker.
  const QColor background = image.pixelColor(text.right() + 6, text.center().y());
  // The text's colour: the commonest colour inside its box other than the background.
  QHash<QRgb, int> counts;
  for (int y = text.top(); y <= text.bottom(); ++y)
    for (int x = text.left(); x <= text.right(); ++x)
      if (image.pixel(x, y) != background.rgb()) ++counts[image.pixel(x, y)];
  QVERIFY(!counts.isEmpty());
  QRgb ink = counts.begin().key();
  for (auto it = counts.begin(); it != counts.end(); ++it)
    if (it.value() > counts.value(ink)) ink = it.key();
  QVERIFY(counts.value(ink) >= 20);
  const double ratio = ContrastRatio(QColor(ink), background);
  QVERIFY2(ratio >= 4.5,
           qPrintable(QStringLiteral("%1 on %2: %3").arg(QColor(ink).name(), background.name()).arg(ratio)));
}

void TestUserList::itemHeight() {
  UserListModel model;
  QVERIFY(model.Add("Ana", 0));
  UserListDelegate delegate;
  QStyleOptionViewItem option;
  option.font = QApplication::font();
  option.font.setPointSize(8);
  QCOMPARE(delegate.sizeHint(option, model.index(0)).height(), std::max(13, QFontMetrics(option.font).height()));
  option.font.setPixelSize(30);
  QCOMPARE(delegate.sizeHint(option, model.index(0)).height(), QFontMetrics(option.font).height());
}

QTEST_MAIN(TestUserList)
#include "tst_userlist.moc"
