// The one splitter of received bytes into 0x00-ended frames.
#include <QtTest>

#include "FrameSplitter.h"

using namespace tertul;

using Frames = QList<QByteArray>;

// Feeds a byte stream to a FrameSplitter in two pieces and checks what comes out before and after
// the join. splitsAtEveryCut() runs once for each row of its _data() slot and, within a row, once
// per cut with a new splitter, so no state passes from one cut to the next. clearDropsEverything()
// covers Clear() alone, including that the splitter works again afterwards.
class TstFrameSplitter : public QObject {
  Q_OBJECT

 private slots:
  void splitsAtEveryCut_data();
  void splitsAtEveryCut();
  void clearDropsEverything();
};

void TstFrameSplitter::splitsAtEveryCut_data() {
  QTest::addColumn<QByteArray>("stream");
  QTest::addColumn<Frames>("frames");
  QTest::addColumn<QByteArray>("tail");      // the bytes of the frame that has not ended
  QTest::addColumn<bool>("compactBetween");  // Compact() after every frame, not only at the end

  // 0x00 is left out because it ends a frame; the other 255 values must come through unchanged.
  QByteArray everyByte;
  for (int c = 1; c < 256; ++c) everyByte.append(static_cast<char>(c));
  const QByteArray longFrame(100000, 'x');
  struct Row {
    const char* name;
    QByteArray stream;
    Frames frames;
    QByteArray tail;
  };
  // Streams with a 0x00 inside are given their length, because QByteArray(const char*) would stop
  // at the first one: "ab\0cde\0" would become just "ab".
  const Row rows[] = {
      {"nothing", QByteArray(), {}, QByteArray()},
      {"one frame", QByteArray("abc\0", 4), {"abc"}, QByteArray()},
      {"two frames", QByteArray("ab\0cde\0", 7), {"ab", "cde"}, QByteArray()},
      {"an empty frame", QByteArray(1, '\0'), {""}, QByteArray()},
      {"empty frames between", QByteArray("a\0\0b\0\0", 6), {"a", "", "b", ""}, QByteArray()},
      {"a run of 0x00", QByteArray(5, '\0'), {"", "", "", "", ""}, QByteArray()},
      {"a frame that never ends", QByteArray("no end"), {}, QByteArray("no end")},
      {"frames, then one that never ends", QByteArray("a\0\0bc\0def", 9), {"a", "", "bc"}, QByteArray("def")},
      {"every other byte value", everyByte + '\0' + everyByte, {everyByte}, everyByte},
      {"a long frame", longFrame + '\0' + "z" + '\0', {longFrame, "z"}, QByteArray()},
  };
  for (const Row& r : rows) {
    for (const bool compact : {false, true}) {
      QTest::addRow("%s%s", r.name, compact ? ", compacting between frames" : "")
          << r.stream << r.frames << r.tail << compact;
    }
  }
}

void TstFrameSplitter::splitsAtEveryCut() {
  QFETCH(QByteArray, stream);
  QFETCH(Frames, frames);
  QFETCH(QByteArray, tail);
  QFETCH(bool, compactBetween);

  // Every cut of a short stream; a long one at its edges and around its ends.
  QList<qsizetype> cuts;
  for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
    // cut < 3 stands before the at() calls so that cut - 1 and cut - 2 are never negative there.
    // The 100003-byte stream keeps 7 cuts: 0 to 2 and 100000 to 100003.
    if (stream.size() < 1000 || cut < 3 || stream.size() - cut < 3 || stream.at(cut - 1) == '\0' ||
        stream.at(cut - 2) == '\0' || (cut < stream.size() && stream.at(cut) == '\0'))
      cuts.append(cut);
  }
  for (const qsizetype cut : std::as_const(cuts)) {
    const QString where = QStringLiteral("cut at %1").arg(cut);
    FrameSplitter splitter;
    Frames taken;
    auto takeAll = [&] {
      while (const std::optional<QByteArray> body = splitter.Next()) {
        taken.append(*body);
        // Frames still waiting must survive this, and so must the bodies already taken, which are
        // compared later.
        if (compactBetween) splitter.Compact();
      }
    };
    splitter.Append(stream.left(cut));
    takeAll();
    // The frames that ended before the cut, each handed out once.
    const Frames first = frames.mid(0, stream.left(cut).count('\0'));
    QVERIFY2(taken == first, qPrintable(where));
    // With no 0x00 before the cut, lastIndexOf() gives -1 and the whole piece is pending. For
    // "ab\0cde\0" cut at 5 it is 5 - 2 - 1 = 2, the bytes "cd".
    QCOMPARE(splitter.PendingBytes(), cut - stream.left(cut).lastIndexOf('\0') - 1);
    QVERIFY2(!splitter.HasFrame(), qPrintable(where));
    splitter.Append(stream.mid(cut));
    takeAll();
    QVERIFY2(taken == frames, qPrintable(where));
    QVERIFY2(!splitter.Next(), qPrintable(where));
    QVERIFY2(splitter.Pending() == tail, qPrintable(where));
    QCOMPARE(splitter.PendingBytes(), tail.size());
    splitter.Compact();
    QVERIFY2(splitter.Pending() == tail, qPrintable(where));
    // What follows the tail completes it.
    splitter.Append(QByteArray("!\0", 2));
    QVERIFY2(splitter.Next() == tail + "!", qPrintable(where));
    QCOMPARE(splitter.PendingBytes(), 0);
  }
}

void TstFrameSplitter::clearDropsEverything() {
  FrameSplitter splitter;
  splitter.Append(QByteArray("a\0b\0cd", 6));
  // value_or() turns a missing frame into a failed comparison. At this point "b" waits complete
  // and "cd" incomplete; Clear() has to drop both.
  QCOMPARE(splitter.Next().value_or("<none>"), QByteArray("a"));
  splitter.Clear();
  QCOMPARE(splitter.PendingBytes(), 0);
  QVERIFY(!splitter.HasFrame());
  QVERIFY(!splitter.Next());
  // If "cd" had survived, this frame would come out as "cde".
  splitter.Append(QByteArray("e\0", 2));
  QCOMPARE(splitter.Next().value_or("<none>"), QByteArray("e"));
}

QTEST_GUILESS_MAIN(TstFrameSplitter)
#include "tst_framesplitter.moc"
