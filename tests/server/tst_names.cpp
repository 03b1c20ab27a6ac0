// Nick matching of the stand-in service: letter case of Windows-1252
// letters, the search wildcard, and which nicks are accepted.
#include <QtTest>

#include "Names.h"
#include "Text.h"

using namespace tertul;
using namespace tertul::server;

// Checks three free functions from tables: Qt Test calls each slot ending in _data to fill a
// table, then runs the slot of the same name once per row. A row reaches its test only through
// named columns, and the class has no fields, so no row depends on another or on their order. The
// wildcard rows go through two entry points, which must agree on every row.
class TestNames : public QObject {
  Q_OBJECT
 private slots:
  void fold_data();
  void fold();
  void wildcardMatch_data();
  void wildcardMatch();
  void nickProblem_data();
  void nickProblem();
};

void TestNames::fold_data() {
  // Name and type must match the QFETCH in the test body; Qt checks this at run time, not when
  // compiling.
  QTest::addColumn<QByteArray>("a");
  QTest::addColumn<QByteArray>("b");
  QTest::addColumn<bool>("same");
  QTest::newRow("ascii") << QByteArray("zoe") << QByteArray("ZOE") << true;
  QTest::newRow("acute and tilde") << Ui("íñigo") << Ui("ÍÑIGO") << true;
  QTest::newRow("diaeresis") << Ui("pingüino") << Ui("PINGÜINO") << true;
  // In Windows-1252 these pairs are not 32 apart like ñ (0xF1) and Ñ (0xD1): š is 0x9A and Š 0x8A,
  // ÿ is 0xFF and Ÿ 0x9F.
  QTest::newRow("caron, ligature, y diaeresis") << Ui("šœžÿ") << Ui("ŠŒŽŸ") << true;
  QTest::newRow("accent is not dropped") << Ui("ramón") << QByteArray("RAMON") << false;
  // 0xF7 and 0xD7 differ by 32, just as a letter pair does, so folding the whole range by that
  // distance would merge them.
  QTest::newRow("division sign is not a letter") << Ui("÷") << Ui("×") << false;
  QTest::newRow("digits and signs stay") << QByteArray("a_1-b") << QByteArray("A_1-B") << true;
}

void TestNames::fold() {
  QFETCH(QByteArray, a);
  QFETCH(QByteArray, b);
  QFETCH(bool, same);
  // Compares two folded values, so the rows do not fix which case is the folded form.
  QCOMPARE(Fold(a) == Fold(b), same);
}

void TestNames::wildcardMatch_data() {
  QTest::addColumn<QByteArray>("pattern");
  QTest::addColumn<QByteArray>("text");
  QTest::addColumn<bool>("match");
  QTest::newRow("exact") << QByteArray("Ana") << QByteArray("Ana") << true;
  QTest::newRow("case ignored") << Ui("ÁNA") << Ui("ána") << true;
  QTest::newRow("no star: whole text") << QByteArray("An") << QByteArray("Ana") << false;
  QTest::newRow("star alone") << QByteArray("*") << QByteArray("Ana") << true;
  QTest::newRow("star matches nothing") << QByteArray("*Ana*") << QByteArray("Ana") << true;
  QTest::newRow("inside") << QByteArray("*na*") << QByteArray("Ana_77") << true;
  QTest::newRow("prefix") << QByteArray("an*") << QByteArray("Ana_77") << true;
  QTest::newRow("suffix") << QByteArray("*77") << QByteArray("Ana_77") << true;
  QTest::newRow("suffix missing") << QByteArray("*78") << QByteArray("Ana_77") << false;
  QTest::newRow("needs backtracking") << QByteArray("a*b*c") << QByteArray("aXbYbZc") << true;
  QTest::newRow("backtracking, no match") << QByteArray("a*b*c") << QByteArray("aXbYbZ") << false;
  // The part fails at offsets 0 and 1 and fits at 2, so a failed try must resume one byte further,
  // not after the bytes already compared.
  QTest::newRow("repeated part") << QByteArray("*aab") << QByteArray("aaaab") << true;
  QTest::newRow("longer than text") << QByteArray("Ana*x") << QByteArray("Ana") << false;
  QTest::newRow("empty pattern") << QByteArray() << QByteArray("Ana") << false;
  QTest::newRow("accented letters") << Ui("*ÑA*") << Ui("peñalara") << true;
  QTest::newRow("divide sign is no letter") << Ui("a÷") << Ui("a×") << false;
  // Both ends present, but overlapping in the text: the ends alone match.
  QTest::newRow("ends overlap") << QByteArray("ab*ba") << QByteArray("aba") << false;
  // The two ends take all 4 bytes, leaving the star nothing.
  QTest::newRow("ends meet") << QByteArray("ab*ba") << QByteArray("abba") << true;
  QTest::newRow("ends overlap, stars between") << QByteArray("ab**ba") << QByteArray("aba") << false;
  QTest::newRow("ends right, middle missing") << QByteArray("a*x*c") << QByteArray("abc") << false;
  QTest::newRow("middle between the ends") << QByteArray("a*x*c") << QByteArray("axc") << true;
  // The first part takes "ab" and the last takes "c", so no byte is left for the middle "b".
  QTest::newRow("middle only inside an end") << QByteArray("ab*b*c") << QByteArray("abc") << false;
  QTest::newRow("stars only") << QByteArray("**") << QByteArray() << true;
  QTest::newRow("empty text, literal pattern") << QByteArray("a*") << QByteArray() << false;
}

void TestNames::wildcardMatch() {
  QFETCH(QByteArray, pattern);
  QFETCH(QByteArray, text);
  QFETCH(bool, match);
  QCOMPARE(WildcardMatch(pattern, text), match);
  // The search folds both sides first; the answer must not change.
  QCOMPARE(FoldedWildcardMatch(Fold(pattern), Fold(text)), match);
}

void TestNames::nickProblem_data() {
  QTest::addColumn<QByteArray>("nick");
  QTest::addColumn<bool>("accepted");
  QTest::newRow("plain") << QByteArray("Zoe") << true;
  QTest::newRow("accented") << Ui("Begoña") << true;
  QTest::newRow("signs") << QByteArray("Zoe_77-x") << true;
  // Built from the constant, so this row and the next stay on either side of the limit if it
  // changes.
  QTest::newRow("longest") << QByteArray(kMaxNickBytes, 'x') << true;
  QTest::newRow("too long") << QByteArray(kMaxNickBytes + 1, 'x') << false;
  QTest::newRow("empty") << QByteArray() << false;
  QTest::newRow("space") << QByteArray("Zoe Mar") << false;
  QTest::newRow("control byte") << QByteArray("Zoe\x01") << false;
  QTest::newRow("no-break space") << QByteArray("Zoe\xA0") << false;
  QTest::newRow("byte 255") << QByteArray("Zoe\xFF") << false;
  QTest::newRow("colon") << QByteArray("Zoe:x") << false;
  QTest::newRow("slash") << QByteArray("Zoe/x") << false;
  QTest::newRow("hash") << QByteArray("#Zoe") << false;
  QTest::newRow("wildcard") << QByteArray("Zo*") << false;
  // In capitals, while the server's own replies begin with "servidor": another letter case must
  // not get the name through.
  QTest::newRow("the server's name") << QByteArray("SERVIDOR") << false;
}

void TestNames::nickProblem() {
  QFETCH(QByteArray, nick);
  QFETCH(bool, accepted);
  // An empty result means accepted; the content of a refusal is not checked.
  QCOMPARE(NickProblem(nick).isEmpty(), accepted);
}

QTEST_GUILESS_MAIN(TestNames)
#include "tst_names.moc"
