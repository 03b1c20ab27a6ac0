// The Windows-1252 converter pair and the byte helpers.
#include <QtTest>

#include "Text.h"

using namespace tertul;

// Checks the byte helpers against fixed tables, and two of them against a rule as well: the
// converters must undo each other for all 256 bytes, and ContainsUpperAscii must agree with
// upper-casing both sides and searching. QtTest runs a slot once for each row its _data partner
// adds, reading the row through QFETCH by column name, so a new case is a new row and a renamed
// column must change in both places.
class TstText : public QObject {
  Q_OBJECT

 private slots:
  void everyByteSurvivesRoundTrip();
  void toDisplay_data();
  void toDisplay();
  void fromDisplayUnrepresentable_data();
  void fromDisplayUnrepresentable();
  void uiTextsAreCodePageBytes();
  void trim_data();
  void trim();
  void upperAscii_data();
  void upperAscii();
  void containsUpperAscii_data();
  void containsUpperAscii();
  void containsUpperAsciiMatchesUpperCasing();
};

void TstText::everyByteSurvivesRoundTrip() {
  // The array starts with indeterminate contents; the loop below writes all 256 positions before
  // anything reads them.
  QByteArray all(256, Qt::Uninitialized);
  for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);

  const QString shown = ToDisplay(all);
  QCOMPARE(shown.size(), 256);  // one character per byte, no surrogates
  QCOMPARE(FromDisplay(shown), all);

  // Every byte maps to a different character, or the pair could not be lossless.
  QSet<QChar> distinct(shown.begin(), shown.end());
  QCOMPARE(distinct.size(), 256);
}

void TstText::toDisplay_data() {
  QTest::addColumn<int>("byte");
  QTest::addColumn<int>("codePoint");

  QTest::newRow("NUL") << 0x00 << 0x0000;
  QTest::newRow("space") << 0x20 << 0x0020;
  QTest::newRow("DEL") << 0x7F << 0x007F;
  QTest::newRow("euro") << 0x80 << 0x20AC;
  QTest::newRow("ellipsis") << 0x85 << 0x2026;
  QTest::newRow("S caron") << 0x8A << 0x0160;
  QTest::newRow("left quote") << 0x91 << 0x2018;
  QTest::newRow("trade mark") << 0x99 << 0x2122;
  QTest::newRow("Y diaeresis") << 0x9F << 0x0178;
  // The five bytes the code page leaves undefined keep their value.
  QTest::newRow("undefined 81") << 0x81 << 0x0081;
  QTest::newRow("undefined 8D") << 0x8D << 0x008D;
  QTest::newRow("undefined 8F") << 0x8F << 0x008F;
  QTest::newRow("undefined 90") << 0x90 << 0x0090;
  QTest::newRow("undefined 9D") << 0x9D << 0x009D;
  QTest::newRow("no-break space") << 0xA0 << 0x00A0;
  QTest::newRow("n tilde") << 0xF1 << 0x00F1;
  QTest::newRow("y diaeresis") << 0xFF << 0x00FF;
}

void TstText::toDisplay() {
  QFETCH(int, byte);
  QFETCH(int, codePoint);
  // The count-and-fill constructor makes a one-byte array even for 0x00, which a C string would
  // turn into an empty one.
  const QByteArray one(1, static_cast<char>(byte));
  const QString shown = ToDisplay(one);
  QCOMPARE(shown.size(), 1);
  QCOMPARE(int(shown.at(0).unicode()), codePoint);
  // The same row also checks the way back: 0x80 must give U+20AC, and U+20AC must give 0x80 again.
  QCOMPARE(FromDisplay(QString(QChar(char16_t(codePoint)))), one);
}

void TstText::fromDisplayUnrepresentable_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<QByteArray>("bytes");

  QTest::newRow("A macron") << QString(QChar(0x0100)) << QByteArray("?");
  // Byte 0x80 stands for the euro sign, so U+0080 has no byte of its own. Passing it through as
  // 0x80 would turn it into a euro when shown again.
  QTest::newRow("C1 control 80, not one of the five") << QString(QChar(0x0080)) << QByteArray("?");
  QTest::newRow("C1 control 9F") << QString(QChar(0x009F)) << QByteArray("?");
  // U+2122 is byte 0x99, so its direct neighbour catches a lookup that accepts a close value
  // instead of an exact one.
  QTest::newRow("just above the trade mark sign") << QString(QChar(0x2123)) << QByteArray("?");
  QTest::newRow("Cyrillic among ASCII") << QStringLiteral("a\u0436b") << QByteArray("a?b");
  // A character outside the BMP is one '?', not one per UTF-16 unit.
  QTest::newRow("surrogate pair") << (QStringLiteral("x") + QString::fromUcs4(U"\U0001F600") + QStringLiteral("y"))
                                  << QByteArray("x?y");
  QTest::newRow("lone high surrogate") << QString(QChar(0xD83D)) << QByteArray("?");
  // An unpaired surrogate uses up one unit only: the 'z' after it must not be swallowed as if it
  // were the other half of a pair.
  QTest::newRow("lone low surrogate then text") << (QString(QChar(0xDE00)) + QStringLiteral("z")) << QByteArray("?z");
  QTest::newRow("mixed representable") << QStringLiteral("\u20AC \u00E9\u0152") << QByteArray("\x80 \xE9\x8C");
}

void TstText::fromDisplayUnrepresentable() {
  QFETCH(QString, text);
  QFETCH(QByteArray, bytes);
  QCOMPARE(FromDisplay(text), bytes);
}

void TstText::uiTextsAreCodePageBytes() {
  // The literal is split because a hex escape takes every hex digit that follows: the 'a' would
  // otherwise be read as part of \xED. "Tama\xF1o" needs no split, since 'o' is not a hex digit.
  QCOMPARE(Ui("categoría"), QByteArray("categor\xED"
                                       "a"));
  QCOMPARE(Ui("Tamaño"), QByteArray("Tama\xF1o"));
  QCOMPARE(Ui("¿Qué? ¡Sí!"), QByteArray("\xBFQu\xE9? \xA1S\xED!"));
  QCOMPARE(Ui("€"), QByteArray("\x80"));
  // QByteArray compares by content, so this holds for a null result and for an empty one.
  QCOMPARE(Ui(""), QByteArray());
}

void TstText::trim_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("trimmed");

  QTest::newRow("empty") << QByteArray() << QByteArray();
  QTest::newRow("only blanks") << QByteArray(" \t\r\n ") << QByteArray();
  QTest::newRow("nothing to trim") << QByteArray("a b") << QByteArray("a b");
  QTest::newRow("inner blanks stay") << QByteArray("  a  b  ") << QByteArray("a  b");
  // The length is passed because the text begins with a NUL, where a plain C string would end. The
  // 8 bytes are 00 01 1F 20 61 20 20 00, and only 61, the 'a', is left.
  QTest::newRow("control bytes 0-32") << QByteArray("\x00\x01\x1F a \x20\x00", 8) << QByteArray("a");
  QTest::newRow("33 stays") << QByteArray("!x!") << QByteArray("!x!");
  QTest::newRow("127 stays") << QByteArray("\x7Fx\x7F") << QByteArray("\x7Fx\x7F");
  // As a signed char 0xFF is -1, which is below 32; the limit has to be tested on unsigned values
  // or these bytes would be trimmed. The same goes for 0xA0 in the next row.
  QTest::newRow("255 stays") << QByteArray(" \xFFx\xFF ") << QByteArray("\xFFx\xFF");
  QTest::newRow("no-break space stays") << QByteArray("\xA0x\xA0") << QByteArray("\xA0x\xA0");
}

void TstText::trim() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, trimmed);
  QCOMPARE(Trim(text), trimmed);
}

void TstText::upperAscii_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("upper");

  QTest::newRow("letters") << QByteArray("abcxyz") << QByteArray("ABCXYZ");
  QTest::newRow("mixed") << QByteArray("/Amistad/#madrid_1") << QByteArray("/AMISTAD/#MADRID_1");
  // These are the bytes just outside both ranges: 0x60 and 0x7B around a-z, 0x40 and 0x5B around
  // A-Z. An off-by-one limit would change one of the first two.
  QTest::newRow("neighbours of a-z") << QByteArray("`{@[") << QByteArray("`{@[");
  // In the code page 0xF1 has a capital, 0xD1, but only a-z are changed here.
  QTest::newRow("accented letters unchanged") << QByteArray("\xF1\xE1\xE9") << QByteArray("\xF1\xE1\xE9");
  QTest::newRow("high bytes unchanged") << QByteArray("\xE1\xFF\x9A") << QByteArray("\xE1\xFF\x9A");
  QTest::newRow("embedded NUL") << QByteArray("a\0b", 3) << QByteArray("A\0B", 3);
  QTest::newRow("empty") << QByteArray() << QByteArray();
  QTest::newRow("already upper") << QByteArray("/AMISTAD/#MADRID_1") << QByteArray("/AMISTAD/#MADRID_1");
  // The only byte to change is the last one and follows a high byte, so a scan that ends early or
  // stops at 0xF1 leaves it in lower case.
  QTest::newRow("first lower letter last") << QByteArray("ANA\xF1z") << QByteArray("ANA\xF1Z");
  QTest::newRow("first lower letter after a NUL") << QByteArray("A\0Bc", 4) << QByteArray("A\0BC", 4);
}

void TstText::upperAscii() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, upper);
  QCOMPARE(UpperAscii(text), upper);
}

void TstText::containsUpperAscii_data() {
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<QByteArray>("word");
  QTest::addColumn<bool>("contains");

  QTest::newRow("other case") << QByteArray("hola luis, que tal") << QByteArray("Luis") << true;
  QTest::newRow("at the start") << QByteArray("LUIS: hola") << QByteArray("luis") << true;
  QTest::newRow("at the very end") << QByteArray("hola Luis") << QByteArray("LUIS") << true;
  // "Lui " fails at its fourth byte, and the search must go on to find "lUIs" at offset 4.
  QTest::newRow("after a near miss") << QByteArray("Lui lUIs") << QByteArray("luis") << true;
  // Three bytes match from offset 5 and then the text ends; the search must not read on past its 8
  // bytes.
  QTest::newRow("cut off at the end") << QByteArray("hola Lui") << QByteArray("Luis") << false;
  QTest::newRow("accents keep their case") << QByteArray("Ángel") << QByteArray("ángel") << false;
  QTest::newRow("accents alike") << QByteArray("hola ángel") << QByteArray("áNGEL") << true;
  QTest::newRow("first byte not a letter") << QByteArray("a _x1 b") << QByteArray("_X1") << true;
  // '`' and '@', like '{' and '[', differ only in bit 0x20, just as a letter's two cases do.
  // Ignoring that bit without checking for a letter would report a match here.
  QTest::newRow("neighbours of a-z") << QByteArray("`{") << QByteArray("@[") << false;
  QTest::newRow("word longer than text") << QByteArray("Lu") << QByteArray("Luis") << false;
  // An empty word is found in any text, as QByteArray::contains has it, which the second
  // comparison in the test relies on.
  QTest::newRow("empty word") << QByteArray("x") << QByteArray() << true;
  QTest::newRow("empty text") << QByteArray() << QByteArray("a") << false;
  QTest::newRow("embedded NUL") << QByteArray("a\0luis", 6) << QByteArray("LUIS") << true;
}

void TstText::containsUpperAscii() {
  QFETCH(QByteArray, text);
  QFETCH(QByteArray, word);
  QFETCH(bool, contains);
  QCOMPARE(ContainsUpperAscii(text, word), contains);
  // Checks the expected column itself against the definition, so a wrong row cannot pass
  // unnoticed.
  QCOMPARE(UpperAscii(text).contains(UpperAscii(word)), contains);
}

// Random texts over a small alphabet of both cases, so that near misses
// are frequent: the search agrees with upper-casing both and searching.
void TstText::containsUpperAsciiMatchesUpperCasing() {
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  QRandomGenerator random(4242);
  const QByteArray letters("aAbB\xE1\xC1 ");
  auto make = [&](int maxLength) {
    QByteArray b;
    // bounded() excludes its limit, hence the + 1: lengths run from 0 to maxLength, and empty
    // texts and words occur too.
    const int n = random.bounded(maxLength + 1);
    for (int i = 0; i < n; ++i) b.append(letters.at(random.bounded(letters.size())));
    return b;
  };
  for (int i = 0; i < 5000; ++i) {
    const QByteArray text = make(12);
    const QByteArray word = make(3);
    // On failure both inputs are printed in hex, because they may hold blanks and bytes above 127.
    QVERIFY2(ContainsUpperAscii(text, word) == UpperAscii(text).contains(UpperAscii(word)),
             qPrintable(QString::fromLatin1(text.toHex()) + QLatin1Char('/') + QString::fromLatin1(word.toHex())));
  }
}

QTEST_GUILESS_MAIN(TstText)
#include "tst_text.moc"
