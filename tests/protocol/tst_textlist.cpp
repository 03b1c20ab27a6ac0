// The sorted text list and its comparison: locale-aware, blind to letter
// case, without duplicate keys.
#include <QtTest>

#include <QCollator>
#include <QLocale>
#include <QRandomGenerator>

#include "Collation.h"
#include "Text.h"
#include "TextList.h"
#include "TextSet.h"

using namespace tertul;

namespace {

template <typename T>
QList<QByteArray> Texts(const TextList<T>& list) {
  QList<QByteArray> out;
  for (qsizetype i = 0; i < list.Count(); ++i) out.append(list.Text(i));
  return out;
}

// The comparison as a QCollator with the list's settings gives it: the locale
// (Spanish for "C"), blind to case, no numeric order, punctuation counted;
// texts it orders alike are ordered by their case-folded text.
int ReferenceOrder(const QByteArray& a, const QByteArray& b) {
  static const QCollator collator = [] {
    const QLocale system = QLocale::system();
    QCollator c(system.language() == QLocale::C ? QLocale(QLocale::Spanish, QLocale::Spain) : system);
    c.setCaseSensitivity(Qt::CaseInsensitive);
    c.setNumericMode(false);
    c.setIgnorePunctuation(false);
    return c;
  }();
  const QString shownA = ToDisplay(a);
  const QString shownB = ToDisplay(b);
  const int c = collator.compare(shownA, shownB);
  if (c != 0) return c;
  return shownA.toCaseFolded().compare(shownB.toCaseFolded());
}

int Sign(int c) { return (c > 0) - (c < 0); }

}  // namespace

class TstTextList : public QObject {
  Q_OBJECT

 private slots:
  void orderIsLocaleAwareAndCaseBlind();
  void nTildeSortsAfterN();
  void sameKeyIgnoringCase_data();
  void sameKeyIgnoringCase();
  void differentKeys_data();
  void differentKeys();
  void lookupAndRemoval();
  void textsSharingACollationKey_data();
  void textsSharingACollationKey();
  void manyKeysStaySortedAndFindable();
  void repeatedLookupsFollowChanges_data();
  void repeatedLookupsFollowChanges();
  void keysOrderAsTheCollator_data();
  void keysOrderAsTheCollator();
  void randomKeysOrderAsTheCollator();
  void compactSetMatchesTheList_data();
  void compactSetMatchesTheList();
};

void TstTextList::orderIsLocaleAwareAndCaseBlind() {
  TextList<> list;
  for (const char* t : {"zorro",
                        "\xC1"
                        "baco",
                        "Zeta", "beta", "bravo", "alfa",
                        "\xE9"
                        "xito",
                        "Eco"})
    list.Add(t);
  // A byte order would put the capitals first and the accented letters last.
  QCOMPARE(Texts(list), (QList<QByteArray>{"\xC1"
                                           "baco",
                                           "alfa", "beta", "bravo", "Eco",
                                           "\xE9"
                                           "xito",
                                           "Zeta", "zorro"}));
}

void TstTextList::nTildeSortsAfterN() {
  const QLocale::Language language = QLocale::system().language();
  if (language != QLocale::C && language != QLocale::Spanish)
    QSKIP("the place of \"ñ\" depends on the locale; it is a letter of its own in Spanish");
  TextList<> list;
  for (const char* t : {"oso", "\xF1u", "nube",
                        "\xD1"
                        "and\xFA"})
    list.Add(t);
  QCOMPARE(Texts(list), (QList<QByteArray>{"nube",
                                           "\xD1"
                                           "and\xFA",
                                           "\xF1u", "oso"}));
}

void TstTextList::sameKeyIgnoringCase_data() {
  QTest::addColumn<QByteArray>("first");
  QTest::addColumn<QByteArray>("second");
  QTest::newRow("ASCII") << QByteArray("Ana") << QByteArray("ANA");
  QTest::newRow("room names") << QByteArray("/Amistad/#Madrid") << QByteArray("/AMISTAD/#MADRID");
  QTest::newRow("accented capitals") << QByteArray("\xC9LITE") << QByteArray("\xE9lite");
  QTest::newRow("n tilde") << QByteArray(
                                  "\xD1"
                                  "and\xFA")
                           << QByteArray(
                                  "\xF1"
                                  "AND\xDA");
}

void TstTextList::sameKeyIgnoringCase() {
  QFETCH(QByteArray, first);
  QFETCH(QByteArray, second);
  QCOMPARE(CompareText(first, second), 0);
  QCOMPARE(CompareText(second, first), 0);

  TextList<int> list;
  list.Add("aaa", 1);
  const qsizetype added = list.Add(first, 2);
  QCOMPARE(list.Add(second, 3), added);
  QCOMPARE(list.Count(), 2);
  const qsizetype i = list.IndexOf(second);
  QVERIFY(i >= 0);
  QCOMPARE(list.IndexOf(first), i);
  QCOMPARE(list.Text(i), first);  // the entry keeps the text it was made with
  QCOMPARE(list.Object(i), 3);    // and takes the newer object
}

void TstTextList::differentKeys_data() {
  QTest::addColumn<QByteArray>("first");
  QTest::addColumn<QByteArray>("second");
  QTest::newRow("accent") << QByteArray("\xC1ngel") << QByteArray("Angel");
  QTest::newRow("n and n tilde") << QByteArray("pena")
                                 << QByteArray(
                                        "pe\xF1"
                                        "a");
  // The collation ignores control characters; the list still tells them apart.
  QTest::newRow("control character") << QByteArray("ana") << QByteArray("ana\x01");
  QTest::newRow("hyphen") << QByteArray("a-b") << QByteArray("ab");
  QTest::newRow("trailing space") << QByteArray("ana") << QByteArray("ana ");
}

void TstTextList::differentKeys() {
  QFETCH(QByteArray, first);
  QFETCH(QByteArray, second);
  const int c = CompareText(first, second);
  QVERIFY(c != 0);
  QCOMPARE(CompareText(second, first) < 0, c > 0);

  TextList<int> list;
  list.Add(first, 1);
  list.Add(second, 2);
  QCOMPARE(list.Count(), 2);
  QCOMPARE(list.Object(list.IndexOf(first)), 1);
  QCOMPARE(list.Object(list.IndexOf(second)), 2);
  QVERIFY(list.Remove(first));
  QCOMPARE(Texts(list), QList<QByteArray>{second});
  QVERIFY(!list.Contains(first));
}

void TstTextList::lookupAndRemoval() {
  TextList<> list;
  list.Add("Bea");
  list.Add("Ana");
  list.Add("Carlos");
  QCOMPARE(list.IndexOf("aNA"), 0);
  QCOMPARE(list.IndexOf("carlos"), 2);
  QCOMPARE(list.IndexOf("Ane"), -1);
  QCOMPARE(list.IndexOf(""), -1);
  QVERIFY(list.Contains("BEA"));
  QVERIFY(!list.Remove("Dora"));
  QCOMPARE(list.Count(), 3);
  QVERIFY(list.Remove("bea"));
  QCOMPARE(Texts(list), (QList<QByteArray>{"Ana", "Carlos"}));
  list.RemoveAt(0);
  QCOMPARE(Texts(list), QList<QByteArray>{"Carlos"});
  list.Clear();
  QVERIFY(list.IsEmpty());
  QCOMPARE(list.IndexOf("Carlos"), -1);
}

// Control characters are ignored by the collation, so these texts share one
// collation key and only their case-folded texts tell them apart: a lookup
// must find each one, in any case, whatever its place among them.
void TstTextList::textsSharingACollationKey_data() {
  QTest::addColumn<QByteArray>("lookup");
  QTest::addColumn<int>("expected");
  QTest::newRow("first, same bytes") << QByteArray("ana") << 1;
  QTest::newRow("first, other case") << QByteArray("ANA") << 1;
  QTest::newRow("middle, same bytes") << QByteArray("ana\x01") << 2;
  QTest::newRow("middle, other case") << QByteArray("AnA\x01") << 2;
  QTest::newRow("last, other case") << QByteArray("ANA\x02") << 3;
  QTest::newRow("same key, not in the list") << QByteArray("ana\x03") << -1;
  QTest::newRow("control character first") << QByteArray("\x01ana") << -1;
}

void TstTextList::textsSharingACollationKey() {
  QFETCH(QByteArray, lookup);
  QFETCH(int, expected);
  TextList<int> list;
  list.Add("ana\x02", 3);
  list.Add("ana", 1);
  list.Add("Ana\x01", 2);
  QCOMPARE(list.Count(), 3);
  const qsizetype i = list.IndexOf(lookup);
  QCOMPARE(i >= 0 ? list.Object(i) : -1, expected);
  // Found again from the remembered lookups, and after a change.
  const qsizetype again = list.IndexOf(lookup);
  QCOMPARE(again >= 0 ? list.Object(again) : -1, expected);
  list.Add("zorro", 4);
  const qsizetype after = list.IndexOf(lookup);
  QCOMPARE(after >= 0 ? list.Object(after) : -1, expected);
}

void TstTextList::manyKeysStaySortedAndFindable() {
  // Nicks of mixed case and accents, added in random order: the list stays
  // ordered by CompareText, and the binary search finds every nick under
  // any ASCII case.
  QRandomGenerator random(20240527);
  const QByteArray letters("abcdeABCDE\xE1\xC1\xF1\xD1\xE9_-1");
  QList<QByteArray> nicks;
  for (int i = 0; i < 400; ++i) {
    QByteArray nick;
    const int n = 1 + random.bounded(6);
    for (int j = 0; j < n; ++j) nick.append(letters.at(random.bounded(letters.size())));
    nicks.append(nick);
  }
  TextList<int> list;
  for (int i = 0; i < nicks.size(); ++i) list.Add(nicks.at(i), i);

  for (qsizetype i = 1; i < list.Count(); ++i) {
    QVERIFY2(CompareText(list.Text(i - 1), list.Text(i)) < 0,
             qPrintable(ToDisplay(list.Text(i - 1)) + QStringLiteral(" / ") + ToDisplay(list.Text(i))));
  }
  for (const QByteArray& nick : nicks) {
    const qsizetype i = list.IndexOf(nick);
    QVERIFY2(i >= 0, qPrintable(ToDisplay(nick)));
    QCOMPARE(CompareText(list.Text(i), nick), 0);
    QCOMPARE(list.IndexOf(UpperAscii(nick)), i);
  }
  // No two entries are equal ignoring case.
  QSet<QString> folded;
  for (qsizetype i = 0; i < list.Count(); ++i) folded.insert(ToDisplay(list.Text(i)).toCaseFolded());
  QCOMPARE(folded.size(), list.Count());
}

// Lookups are remembered by their exact bytes; every change to the list
// must make them agree with a fresh collated lookup again. Each row looks
// up one spelling again and again between changes that move it, remove it
// and bring back a differently spelt equal key.
void TstTextList::repeatedLookupsFollowChanges_data() {
  QTest::addColumn<QByteArray>("stored");
  QTest::addColumn<QByteArray>("probe");
  QTest::addColumn<bool>("equal");
  QTest::newRow("same bytes") << QByteArray("/Amistad/#Madrid") << QByteArray("/Amistad/#Madrid") << true;
  QTest::newRow("upper-cased") << QByteArray("/Amistad/#Madrid") << QByteArray("/AMISTAD/#MADRID") << true;
  QTest::newRow("accented capital") << QByteArray("\xC9lite") << QByteArray("\xE9LITE") << true;
  QTest::newRow("n tilde") << QByteArray(
                                  "Espa\xF1"
                                  "a")
                           << QByteArray(
                                  "ESPA\xD1"
                                  "A")
                           << true;
  QTest::newRow("accent differs") << QByteArray("\xC1ngel") << QByteArray("Angel") << false;
  QTest::newRow("n and n tilde") << QByteArray("pena")
                                 << QByteArray(
                                        "pe\xF1"
                                        "a")
                                 << false;
  QTest::newRow("control character") << QByteArray("ana") << QByteArray("ana\x01") << false;
}

void TstTextList::repeatedLookupsFollowChanges() {
  QFETCH(QByteArray, stored);
  QFETCH(QByteArray, probe);
  QFETCH(bool, equal);
  TextList<int> list;
  // More spellings than lookups remembered, looked up in turn.
  const QList<QByteArray> others{"Bea", "Carlos", "dora", "Eva", "fermin", "Gil"};
  for (const QByteArray& o : others) list.Add(o, 0);
  // The reference: a scan comparing every entry.
  auto scan = [&](const QByteArray& text) -> qsizetype {
    for (qsizetype i = 0; i < list.Count(); ++i)
      if (CompareText(list.Text(i), text) == 0) return i;
    return -1;
  };
  auto expect = [&](bool found) {
    QCOMPARE(scan(probe) >= 0, found);
    for (int round = 0; round < 3; ++round) {
      QCOMPARE(list.IndexOf(probe), scan(probe));
      for (const QByteArray& o : others) QCOMPARE(list.IndexOf(o), scan(o));
    }
  };
  expect(false);
  list.Add(stored, 1);
  expect(equal);
  list.Add("/", 2);  // before every entry: the others move one down
  expect(equal);
  list.Add("zzz", 2);
  expect(equal);
  if (equal) QCOMPARE(list.Object(list.IndexOf(probe)), 1);
  QVERIFY(list.Remove(stored));
  expect(false);
  list.Add(probe, 3);
  expect(true);
  QCOMPARE(list.Object(list.IndexOf(probe)), 3);
  QCOMPARE(list.IndexOf(stored), equal ? list.IndexOf(probe) : -1);
  // The same bytes added again (just looked up) take the object in place.
  const qsizetype count = list.Count();
  const qsizetype at = list.IndexOf(probe);
  QCOMPARE(list.Add(probe, 4), at);
  QCOMPARE(list.Count(), count);
  expect(true);
  list.RemoveAt(0);
  expect(true);
  QCOMPARE(list.Object(list.IndexOf(probe)), 4);
  list.Clear();
  QCOMPARE(list.IndexOf(probe), -1);
}

void TstTextList::keysOrderAsTheCollator_data() {
  QTest::addColumn<QByteArray>("first");
  QTest::addColumn<QByteArray>("second");
  // Case, digits against letters, the punctuation nicks use, prefixes,
  // texts equal when folded, accents, control characters, empty texts.
  const QList<std::pair<const char*, QByteArray>> pairs = {
      {"case", "ana"},
      {"folded equal", "ANA"},
      {"prefix", "an"},
      {"longer", "anab"},
      {"digit", "ana1"},
      {"digits", "ana10"},
      {"digit vs letter", "1ana"},
      {"underscore", "_ana"},
      {"underscore inside", "an_a"},
      {"hyphen", "an-a"},
      {"brackets", "[ana]"},
      {"caret", "^ana"},
      {"pipe", "an|a"},
      {"backquote", "`ana"},
      {"braces", "{ana}"},
      {"tilde", "~ana"},
      {"space", "an a"},
      {"at", "@ana"},
      {"accent", "\xE1na"},
      {"n tilde",
       "a\xF1"
       "a"},
      {"euro sign", "an\x80"},
      {"control",
       "an\x01"
       "a"},
      {"empty", ""},
      {"capital accent", "\xC1NA"},
      {"only punctuation", "[]^|"},
  };
  for (const auto& [nameA, a] : pairs) {
    for (const auto& [nameB, b] : pairs) {
      QTest::addRow("%s / %s", nameA, nameB) << a << b;
    }
  }
}

void TstTextList::keysOrderAsTheCollator() {
  QFETCH(QByteArray, first);
  QFETCH(QByteArray, second);
  const int expected = Sign(ReferenceOrder(first, second));
  QCOMPARE(Sign(CompareText(first, second)), expected);
  QCOMPARE(Sign(CompareCollated(CollationKey(first), first, CollationKey(second), second)), expected);
  char buffer[64];
  const qsizetype size = CollationKeyInto(first, buffer, sizeof buffer);
  QCOMPARE(QByteArray(buffer, size), CollationKey(first));
  QCOMPARE(CollationKeyInto(first, buffer, 0), size);
}

void TstTextList::randomKeysOrderAsTheCollator() {
  // Short texts of every byte value, and nicks of letters, digits and the
  // punctuation nicks use: the keys order every pair as the collator does.
  QRandomGenerator random(5150);
  const QByteArray nickBytes("abcxyzABCXYZ019_-[]^|{}`\xF1\xD1\xE1");
  QList<QByteArray> texts;
  for (int i = 0; i < 300; ++i) {
    QByteArray text;
    const int n = random.bounded(7);
    for (int j = 0; j < n; ++j) {
      text += i % 2 ? char(random.bounded(256)) : nickBytes.at(random.bounded(nickBytes.size()));
    }
    texts.append(text);
  }
  for (const QByteArray& a : texts) {
    const QByteArray keyA = CollationKey(a);
    for (const QByteArray& b : texts) {
      const int expected = Sign(ReferenceOrder(a, b));
      if (Sign(CompareCollated(keyA, a, CollationKey(b), b)) != expected)
        QFAIL(
            qPrintable(QStringLiteral("%1 / %2").arg(QString::fromLatin1(a.toHex()), QString::fromLatin1(b.toHex()))));
    }
  }
}

void TstTextList::compactSetMatchesTheList_data() {
  QTest::addColumn<quint32>("seed");
  QTest::addColumn<int>("longest");  // bytes of the longest text
  QTest::newRow("nicks") << 7u << 8;
  QTest::newRow("long texts, many removed") << 11u << 400;
  QTest::newRow("nicks again") << 2024u << 5;
}

// The compact set agrees with the text list it stands in for: the same
// entries in the same order, the same texts found equal (letter case, texts
// sharing a collation key), after any adds and removals, and after the
// removals have made it rewrite its buffer.
void TstTextList::compactSetMatchesTheList() {
  QFETCH(quint32, seed);
  QFETCH(int, longest);
  QRandomGenerator random(seed);
  const QByteArray nickBytes("abAB01_-[]^|\xF1\xD1\xE1\xC1 \x01\x81");
  auto randomText = [&] {
    QByteArray text;
    const int n = random.bounded(longest + 1);
    for (int j = 0; j < n; ++j) text += nickBytes.at(random.bounded(nickBytes.size()));
    return text;
  };
  TextList<> list;
  TextSet set;
  for (int step = 0; step < 3000; ++step) {
    const QByteArray text = randomText();
    switch (random.bounded(5)) {
      case 0:
      case 1: QCOMPARE(set.Add(text), list.Add(text)); break;
      case 2: QCOMPARE(set.Remove(text), list.Remove(text)); break;
      case 3:
        if (!list.IsEmpty()) {
          const qsizetype i = random.bounded(int(list.Count()));
          list.RemoveAt(i);
          set.RemoveAt(i);
        }
        break;
      default: QCOMPARE(set.IndexOf(text), list.IndexOf(text));
    }
    QCOMPARE(set.Count(), list.Count());
    QCOMPARE(set.IsEmpty(), list.IsEmpty());
    if (step % 100 == 99) {
      for (qsizetype i = 0; i < list.Count(); ++i) {
        QCOMPARE(set.Text(i), list.Text(i));
        QCOMPARE(set.IndexOf(list.Text(i).toLower()), list.IndexOf(list.Text(i).toLower()));
      }
    }
  }
  // Most entries go: the buffer is rewritten on the way.
  while (list.Count() > 3) {
    const qsizetype i = random.bounded(int(list.Count()));
    list.RemoveAt(i);
    set.RemoveAt(i);
  }
  QCOMPARE(set.Count(), list.Count());
  for (qsizetype i = 0; i < list.Count(); ++i) QCOMPARE(set.IndexOf(list.Text(i)), i);
  set.Clear();
  QVERIFY(set.IsEmpty());
  QCOMPARE(set.IndexOf("a"), -1);
  QCOMPARE(set.Add("a"), 0);
  QVERIFY(set.Contains("A"));
}

QTEST_GUILESS_MAIN(TstTextList)
#include "tst_textlist.moc"
