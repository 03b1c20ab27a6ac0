// The line scrambler, the frame format and the three send paths.
#include <QtTest>
#include <cstring>

#include "Codec.h"
#include "Fakes.h"
#include "Send.h"

using namespace tertul;
using tertul::test::TestClient;

namespace {

unsigned char At(const QByteArray& bytes, qsizetype i) { return static_cast<unsigned char>(bytes.at(i)); }

// Every byte value at every one of the 8 key positions: value c fills
// positions 8c to 8c+7.
QByteArray EveryByteAtEveryPosition() {
  QByteArray plain(256 * 8, Qt::Uninitialized);
  for (int i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i / 8);
  return plain;
}

void KeyRows() {
  QTest::addColumn<QByteArray>("key");
  QTest::newRow("configured") << test::TestConfig().ScrambleKey;
  // The properties hold for any key byte from 1 to 255; these sit at the edges.
  QTest::newRow("extreme bytes") << QByteArray("\x01\xFF\x80\x7F\x02\xFE\x41\x61");
}

}  // namespace

class TstCodec : public QObject {
  Q_OBJECT

 private slots:
  void scrambleProperties_data() { KeyRows(); }
  void scrambleProperties();
  void unscrambleInvertsEveryNonZeroByte_data() { KeyRows(); }
  void unscrambleInvertsEveryNonZeroByte();
  void everyKeyByteValue();
  void knownValues_data();
  void knownValues();
  void keyWrapsWithinALine();
  void anyLengthWithAnyKeyLength_data();
  void anyLengthWithAnyKeyLength();
  void vectorMatchesScalar_data();
  void vectorMatchesScalar();

  void clientFrameShape_data();
  void clientFrameShape();
  void decodeClientFrame_data() { clientFrameShape_data(); }
  void decodeClientFrame();
  void serverFrameShape();

  void sendLinePrefixesOwnNick();
  void sendLineRestartsKeyEveryFrame();
  void loginLineHasNoSender();
  void emptyNickSendLineEqualsLoginLine_data();
  void emptyNickSendLineEqualsLoginLine();
  void sendQueryLine_data();
  void sendQueryLine();
  void namesRequestsAreKeptAsSent_data();
  void namesRequestsAreKeptAsSent();
  void namesRequestsAreBounded();
};

void TstCodec::scrambleProperties() {
  QFETCH(QByteArray, key);
  QCOMPARE(key.size(), 8);
  const QByteArray plain = EveryByteAtEveryPosition();
  const QByteArray scrambled = Scramble(plain, key);
  const QByteArray back = Unscramble(scrambled, key);
  QCOMPARE(scrambled.size(), plain.size());
  QCOMPARE(back.size(), plain.size());

  for (qsizetype i = 0; i < plain.size(); ++i) {
    const unsigned char c = At(plain, i);
    const unsigned char k = At(key, i % 8);
    const unsigned char s = At(scrambled, i);
    QVERIFY2(s != 0, qPrintable(QStringLiteral("byte %1 at position %2 scrambles to 0x00").arg(c).arg(i)));
    if (c == 0 || c == 255) {
      QVERIFY2(s == k,
               qPrintable(
                   QStringLiteral("byte %1 at position %2 gave %3, not the key byte %4").arg(c).arg(i).arg(s).arg(k)));
    }
    const unsigned char expectedBack = c == 0 ? 255 : c;
    QVERIFY2(At(back, i) == expectedBack,
             qPrintable(QStringLiteral("byte %1 at position %2 came back as %3").arg(c).arg(i).arg(At(back, i))));
  }
}

void TstCodec::unscrambleInvertsEveryNonZeroByte() {
  // Unscramble is a bijection of 1-255 at every key position, so every
  // non-zero wire byte stands for exactly one plain byte.
  QFETCH(QByteArray, key);
  const QByteArray wire = EveryByteAtEveryPosition().mid(8);  // values 1-255
  const QByteArray plain = Unscramble(wire, key);
  QCOMPARE(Scramble(plain, key), wire);
  for (qsizetype i = 0; i < wire.size(); ++i) {
    if (At(wire, i) == At(key, i % 8)) QCOMPARE(At(plain, i), 255);
  }
}

void TstCodec::everyKeyByteValue() {
  QByteArray plain(256, Qt::Uninitialized);
  for (int c = 0; c < 256; ++c) plain[c] = static_cast<char>(c);
  for (int k = 1; k <= 255; ++k) {
    const QByteArray key(8, static_cast<char>(k));
    const QByteArray scrambled = Scramble(plain, key);
    QVERIFY2(!scrambled.contains('\0'), qPrintable(QStringLiteral("key byte %1 lets 0x00 through").arg(k)));
    QCOMPARE(At(scrambled, 0), k);
    QCOMPARE(At(scrambled, 255), k);
    QCOMPARE(Unscramble(scrambled, key).mid(1), plain.mid(1));
  }
}

void TstCodec::knownValues_data() {
  // Worked by hand from v = 255 - c + k, less 255 when above 255. The rows
  // where v exceeds 255 differ by one from arithmetic modulo 256.
  QTest::addColumn<int>("plain");
  QTest::addColumn<int>("key");
  QTest::addColumn<int>("wire");

  QTest::newRow("0 with T") << 0x00 << 0x54 << 0x54;
  QTest::newRow("255 with T") << 0xFF << 0x54 << 0x54;
  QTest::newRow("1 with 1") << 0x01 << 0x01 << 0xFF;
  QTest::newRow("c equals k") << 0x54 << 0x54 << 0xFF;
  QTest::newRow("c one above k") << 0x55 << 0x54 << 0xFE;
  QTest::newRow("c one below k") << 0x53 << 0x54 << 0x01;
  QTest::newRow("A with T") << 0x41 << 0x54 << 0x13;
  QTest::newRow("1 with 255") << 0x01 << 0xFF << 0xFE;
  QTest::newRow("254 with 255") << 0xFE << 0xFF << 0x01;
  QTest::newRow("100 with 200") << 100 << 200 << 100;
  QTest::newRow("200 with 100") << 200 << 100 << 155;
}

void TstCodec::knownValues() {
  QFETCH(int, plain);
  QFETCH(int, key);
  QFETCH(int, wire);
  const QByteArray k(8, static_cast<char>(key));
  QCOMPARE(At(Scramble(QByteArray(1, static_cast<char>(plain)), k), 0), wire);
  QCOMPARE(At(Unscramble(QByteArray(1, static_cast<char>(wire)), k), 0), plain == 0 ? 255 : plain);
}

void TstCodec::keyWrapsWithinALine() {
  const QByteArray key("ABCDEFGH");
  // Nine zero bytes scramble to the key bytes themselves, the ninth to the first again.
  QCOMPARE(Scramble(QByteArray(9, '\0'), key), QByteArray("ABCDEFGHA"));
  QCOMPARE(Scramble(QByteArray(17, '\xFF'), key), QByteArray("ABCDEFGHABCDEFGHA"));
}

void TstCodec::anyLengthWithAnyKeyLength_data() {
  // Keys that repeat a whole number of times in the scrambler's 64-byte
  // block, ones that leave a remainder, and ones too long for it.
  QTest::addColumn<int>("keyLength");
  for (int n : {1, 3, 7, 8, 33, 63, 64, 65, 127, 128, 129, 300}) QTest::addRow("key of %d", n) << n;
}

void TstCodec::anyLengthWithAnyKeyLength() {
  QFETCH(int, keyLength);
  QByteArray key(keyLength, Qt::Uninitialized);
  for (int i = 0; i < keyLength; ++i) key[i] = static_cast<char>(1 + (i * 37) % 255);
  // Lengths on both sides of a block and of several, each byte worked out
  // on its own from v = 255 - c + k, less 255 when above 255. No 0x00, which
  // unscrambles to 255.
  QByteArray plain(3 * std::max(64, keyLength) + 2, Qt::Uninitialized);
  for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(1 + (i * 7) % 255);
  for (qsizetype n = 0; n <= plain.size(); ++n) {
    const QByteArray scrambled = Scramble(plain.left(n), key);
    QCOMPARE(scrambled.size(), n);
    for (qsizetype i = 0; i < n; ++i) {
      int v = 255 - At(plain, i) + At(key, i % keyLength);
      if (v > 255) v -= 255;
      if (At(scrambled, i) != v)
        QFAIL(qPrintable(QStringLiteral("length %1, byte %2: %3, not %4").arg(n).arg(i).arg(At(scrambled, i)).arg(v)));
    }
    QCOMPARE(Unscramble(scrambled, key), plain.left(n));
  }
}

void TstCodec::vectorMatchesScalar_data() {
  QTest::addColumn<bool>("unscramble");
  QTest::addColumn<bool>("inPlace");
  QTest::addColumn<int>("offset");  // of both buffers from where the allocation starts
  for (const bool unscramble : {false, true}) {
    for (const bool inPlace : {false, true}) {
      for (const int offset : {0, 1}) {
        QTest::addRow("%s, %s, offset %d", unscramble ? "unscramble" : "scramble", inPlace ? "in place" : "apart",
                      offset)
            << unscramble << inPlace << offset;
      }
    }
  }
}

void TstCodec::vectorMatchesScalar() {
  // The vector path against the byte-at-a-time rule: every byte value at
  // every key position, for key lengths that divide the vector width, that
  // do not, and ones longer than the repeated key kept on the stack; the
  // key of 255 bytes holds every key byte value, so there every pair of
  // plain and key byte meets. The lengths cover both sides of the 16- and
  // 64-byte steps and of the smallest buffer the vectors take.
  QFETCH(bool, unscramble);
  QFETCH(bool, inPlace);
  QFETCH(int, offset);
  using Bytes = void (*)(const char*, char*, qsizetype, const QByteArray&);
  const Bytes fast = unscramble ? UnscrambleBytes : ScrambleBytes;
  const Bytes reference = unscramble ? detail::UnscrambleBytesScalar : detail::ScrambleBytesScalar;
  QList<int> keyLengths;
  for (int k = 1; k <= 72; ++k) keyLengths.append(k);
  keyLengths << 127 << 193 << 255 << 256 << 300;
  constexpr qsizetype kGuard = 32;  // bytes after the end that must stay as they were
  for (const int keyLength : keyLengths) {
    QByteArray key(keyLength, Qt::Uninitialized);
    for (int i = 0; i < keyLength; ++i)
      key[i] = static_cast<char>(keyLength == 255 ? 1 + i : 1 + (i * 37 + keyLength * 11) % 255);
    // Value v fills positions v * keyLength to v * keyLength + keyLength - 1,
    // then a few more bytes leave a tail shorter than a vector.
    QByteArray plain(256 * keyLength + 13, Qt::Uninitialized);
    for (qsizetype i = 0; i < plain.size(); ++i) plain[i] = static_cast<char>(i / keyLength);
    QList<qsizetype> lengths;
    for (qsizetype n = 0; n <= 200; ++n) lengths.append(n);
    for (qsizetype n = plain.size() - 20; n <= plain.size(); ++n) lengths.append(n);
    for (const qsizetype n : lengths) {
      QByteArray expected(n, Qt::Uninitialized);
      reference(plain.constData(), expected.data(), n, key);
      QByteArray source(offset + n, '\x5A');
      std::memcpy(source.data() + offset, plain.constData(), n);
      QByteArray target = inPlace ? source : QByteArray(offset + n, '\x5A');
      target.append(QByteArray(kGuard, '\xA5'));
      char* out = target.data() + offset;
      fast(inPlace ? out : source.constData() + offset, out, n, key);
      const QByteArray got = target.mid(offset, n);
      if (got != expected) {
        qsizetype i = 0;
        while (got.at(i) == expected.at(i)) ++i;
        QFAIL(qPrintable(QStringLiteral("key of %1, length %2: byte %3 (%4 at key position %5) gave %6, not %7")
                             .arg(keyLength)
                             .arg(n)
                             .arg(i)
                             .arg(At(plain, i))
                             .arg(i % keyLength)
                             .arg(At(got, i))
                             .arg(At(expected, i))));
      }
      if (target.right(kGuard) != QByteArray(kGuard, '\xA5'))
        QFAIL(qPrintable(QStringLiteral("key of %1, length %2: written past the end").arg(keyLength).arg(n)));
    }
  }
}

void TstCodec::clientFrameShape_data() {
  QTest::addColumn<QByteArray>("plain");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("1 byte") << QByteArray(":");
  QTest::newRow("7 bytes") << QByteArray(":LIST /");
  QTest::newRow("8 bytes") << QByteArray("Yo:QUIT!");
  QTest::newRow("9 bytes") << QByteArray("Ana:LIST ");
  QTest::newRow("16 bytes") << QByteArray("Ana:PRIVMSG x:yz");
  QByteArray high;
  for (int c = 1; c < 256; ++c) high.append(static_cast<char>(c));
  QTest::newRow("bytes 1-255") << high;
}

void TstCodec::clientFrameShape() {
  QFETCH(QByteArray, plain);
  const QByteArray key = test::TestConfig().ScrambleKey;
  const qsizetype n = plain.size();
  const QByteArray frame = EncodeClientFrame(plain, key);

  QCOMPARE(frame.size(), n + 2);
  QCOMPARE(frame.at(n + 1), '\0');
  QVERIFY(!frame.left(n + 1).contains('\0'));
  QCOMPARE(frame.at(n), key.at(n % 8));  // the scrambled terminator
  const QByteArray back = Unscramble(frame.left(n + 1), key);
  QCOMPARE(back.left(n), plain);
  QCOMPARE(At(back, n), 255);
  // Made of two parts, the frame is the frame of the whole line.
  for (qsizetype cut = 0; cut <= n; ++cut)
    QCOMPARE(EncodeClientFrame(QByteArrayView(plain).first(cut), QByteArrayView(plain).sliced(cut), key), frame);
  // Written into a buffer that holds a longer frame and is shared, then into
  // the same buffer again: the frame is the same, and the other holder keeps
  // its bytes.
  const QByteArray longer = EncodeClientFrame(plain + "y algo mas", key);
  QByteArray reused = longer;
  const QByteArray kept = reused;
  EncodeClientFrameInto(reused, QByteArrayView(), plain, key);
  QCOMPARE(reused, frame);
  QCOMPARE(kept, longer);
  EncodeClientFrameInto(reused, plain, QByteArrayView(), key);
  QCOMPARE(reused, frame);
}

void TstCodec::decodeClientFrame() {
  QFETCH(QByteArray, plain);
  const QByteArray key = test::TestConfig().ScrambleKey;
  bool terminated = false;
  QCOMPARE(DecodeClientFrame(EncodeClientFrame(plain, key).chopped(1), key, &terminated), plain);
  QVERIFY(terminated);
  // A body without the scrambled terminator is the line as a whole (unless
  // its last byte is 255, which reads as the terminator).
  if (plain.endsWith('\xFF')) return;
  QCOMPARE(DecodeClientFrame(Scramble(plain, key), key, &terminated), plain);
  QVERIFY(!terminated);
  QCOMPARE(DecodeClientFrame(Scramble(plain, key), key), plain);
}

void TstCodec::serverFrameShape() {
  const QByteArray key = test::TestConfig().ScrambleKey;
  QByteArray plain(
      "servidor:RPL_LIST /Pa\xEDses/#Espa\xF1"
      "a 7");
  for (int c = 1; c < 256; ++c) plain.append(static_cast<char>(c));
  const QByteArray frame = EncodeServerFrame(plain, key);
  QCOMPARE(frame.size(), plain.size() + 1);
  QCOMPARE(frame.back(), '\0');
  QVERIFY(!frame.chopped(1).contains('\0'));
  QCOMPARE(Unscramble(frame.chopped(1), key), plain);
  QCOMPARE(EncodeServerFrame(QByteArray(), key), QByteArray(1, '\0'));
}

void TstCodec::sendLinePrefixesOwnNick() {
  TestClient t;
  t.state.OwnNick = "Yo";
  SendLine(t.client, ":QUIT");
  const QByteArray plain("Yo:QUIT");
  QCOMPARE(t.socket.frames, QList<QByteArray>{EncodeClientFrame(plain, t.config.ScrambleKey)});
  const QByteArray& frame = t.socket.frames.at(0);
  QCOMPARE(frame.size(), plain.size() + 2);
  QCOMPARE(frame.at(plain.size()), t.config.ScrambleKey.at(plain.size() % 8));
  QCOMPARE(t.socket.Lines(), QList<QByteArray>{plain});
}

void TstCodec::sendLineRestartsKeyEveryFrame() {
  // Two frames of one line are the same bytes: the second does not go on
  // from the key position where the first ended.
  TestClient t;
  t.state.OwnNick = "Yo";
  SendLine(t.client, ":LIST /Amistad");
  SendLine(t.client, ":LIST /Amistad");
  QCOMPARE(t.socket.frames.size(), 2);
  QCOMPARE(t.socket.frames.at(1), t.socket.frames.at(0));
  QCOMPARE(t.socket.Lines(), (QList<QByteArray>{"Yo:LIST /Amistad", "Yo:LIST /Amistad"}));
}

void TstCodec::loginLineHasNoSender() {
  TestClient t;
  t.state.OwnNick = "Yo";
  SendLoginLine(t.client, ":NICK Ana:clave");
  QCOMPARE(t.socket.frames, QList<QByteArray>{EncodeClientFrame(":NICK Ana:clave", t.config.ScrambleKey)});
}

void TstCodec::emptyNickSendLineEqualsLoginLine_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::newRow("pass") << QByteArray(":PASS MORNINGSTARDUSTPELICANJOY");
  QTest::newRow("empty") << QByteArray();
  QTest::newRow("high bytes") << QByteArray(
      ":PRIVMSG /Pa\xEDses/#Espa\xF1"
      "a \xFF\x80\x01");
  QTest::newRow("long") << QByteArray(":PRIVMSG Ana ") + QByteArray(5000, 'x');
}

void TstCodec::emptyNickSendLineEqualsLoginLine() {
  QFETCH(QByteArray, line);
  TestClient t;
  QVERIFY(t.state.OwnNick.isEmpty());
  SendLine(t.client, line);
  SendLoginLine(t.client, line);
  QCOMPARE(t.socket.frames.size(), 2);
  QCOMPARE(t.socket.frames.at(0), t.socket.frames.at(1));
  QCOMPARE(t.socket.frames.at(0).size(), line.size() + 2);
}

void TstCodec::sendQueryLine_data() {
  QTest::addColumn<QByteArray>("line");
  QTest::addColumn<QByteArray>("partner");  // PendingPartner afterwards; it was "Viejo"

  const QByteArray t98(98, 'n');
  const QByteArray t99(99, 'n');
  QTest::newRow("to a private room") << QByteArray(":PRIVMSG /#PRIV_x hola") << QByteArray("Viejo");
  QTest::newRow("to a channel") << QByteArray(":PRIVMSG /Amistad/#Madrid hola") << QByteArray("Viejo");
  QTest::newRow("to a nick") << QByteArray(":PRIVMSG Ana hola") << QByteArray("Ana");
  QTest::newRow("to a nick, several words") << QByteArray(":PRIVMSG Ana hola que tal") << QByteArray("Ana");
  QTest::newRow("nick with high bytes") << QByteArray(
                                               ":PRIVMSG Mar\xED"
                                               "a hola")
                                        << QByteArray(
                                               "Mar\xED"
                                               "a");
  QTest::newRow("nick without text") << QByteArray(":PRIVMSG Ana") << QByteArray();
  QTest::newRow("two spaces before the target") << QByteArray(":PRIVMSG  Ana hola") << QByteArray();
  QTest::newRow("98-byte nick") << QByteArray(":PRIVMSG " + t98 + " hola") << t98;
  // The space after a 99-byte nick is the 100th byte of the window: outside it.
  QTest::newRow("99-byte nick") << QByteArray(":PRIVMSG " + t99 + " hola") << QByteArray();
  QTest::newRow("longer nick") << QByteArray(":PRIVMSG " + t99 + "nn hola") << QByteArray();
  QTest::newRow("other command") << QByteArray(":PART Ana") << QByteArray("Viejo");
  QTest::newRow("lower-case command") << QByteArray(":privmsg Ana hola") << QByteArray("Viejo");
  QTest::newRow("no leading colon") << QByteArray("PRIVMSG Ana hola") << QByteArray("Viejo");
}

void TstCodec::sendQueryLine() {
  QFETCH(QByteArray, line);
  QFETCH(QByteArray, partner);
  TestClient t;
  t.state.OwnNick = "Yo";
  t.state.PendingPartner = "Viejo";
  SendQueryLine(t.client, line);
  QCOMPARE(t.state.PendingPartner, partner);
  // Whatever the target, the line goes out exactly as SendLine sends it.
  QCOMPARE(t.socket.frames, QList<QByteArray>{EncodeClientFrame("Yo" + line, t.config.ScrambleKey)});
}

void TstCodec::namesRequestsAreKeptAsSent_data() {
  QTest::addColumn<QList<QByteArray>>("lines");
  QTest::addColumn<bool>("connected");
  QTest::addColumn<QList<QByteArray>>("kept");  // "search" or the room, oldest first
  using L = QList<QByteArray>;
  QTest::newRow("member lists and searches in order")
      << L{":NAMES /A/#a", ":NAMES * q *ana*", ":NAMES * q bea", ":NAMES /A/#b"} << true
      << L{"/A/#a", "search", "search", "/A/#b"};
  QTest::newRow("a room with more words") << L{":NAMES /A/#a x"} << true << L{"/A/#a"};
  QTest::newRow("a search without a pattern") << L{":NAMES * q"} << true << L{"search"};
  QTest::newRow("other lines") << L{":JOIN /A/#a", ":PRIVMSG /A/#a :NAMES /A/#b", ":NAMESX /A/#a"} << true << L{};
  QTest::newRow("not connected: never answered") << L{":NAMES /A/#a", ":NAMES * q x"} << false << L{};
}

void TstCodec::namesRequestsAreKeptAsSent() {
  QFETCH(QList<QByteArray>, lines);
  QFETCH(bool, connected);
  QFETCH(QList<QByteArray>, kept);
  TestClient t;
  t.state.OwnNick = "Yo";
  t.socket.connected = connected;
  for (const QByteArray& line : lines) SendLine(t.client, line);
  QList<QByteArray> got;
  for (const NamesRequest& r : t.state.NamesRequests) got.append(r.search ? QByteArray("search") : r.room);
  QCOMPARE(got, kept);
}

void TstCodec::namesRequestsAreBounded() {
  TestClient t;
  for (std::size_t i = 0; i < kMaxNamesRequests + 5; ++i) SendLine(t.client, ":NAMES /A/#" + QByteArray::number(i));
  QCOMPARE(t.state.NamesRequests.size(), kMaxNamesRequests);
  QCOMPARE(t.state.NamesRequests.front().room, QByteArray("/A/#0"));  // the oldest are kept, in order
  QCOMPARE(t.state.NamesRequests.back().room, "/A/#" + QByteArray::number(kMaxNamesRequests - 1));
  QCOMPARE(t.socket.frames.size(), qsizetype(kMaxNamesRequests + 5));  // every line is still sent
}

QTEST_GUILESS_MAIN(TstCodec)
#include "tst_codec.moc"
