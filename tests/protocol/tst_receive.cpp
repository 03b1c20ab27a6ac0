// Reassembly of received bytes into frames, and the start of a connection.
#include <QtTest>
#include <functional>

#include "Codec.h"
#include "Fakes.h"
#include "Receive.h"
#include "Send.h"
#include "Text.h"

using namespace tertul;
using tertul::test::TestClient;

namespace {

// What the dispatcher handed on, as "sender|parameters" of PRIVMSG lines.
QList<QByteArray> g_seen;
// Runs when a PRIVMSG whose parameters begin with "nest" is handled, in the
// middle of ProcessFrame: the place where a modal box would run the event
// loop and a further read event could arrive.
std::function<void(const QByteArray& parameters)> g_nested;

ReplyHandlers Recording() {
  ReplyHandlers h;
  h.HandlePrivMsg = [](Client&, const QByteArray& sender, const QByteArray& parameters) {
    g_seen.append(sender + "|" + parameters);
    if (parameters.startsWith("nest") && g_nested) g_nested(parameters);
  };
  return h;
}

// The sender and parameters of the short PRIVMSG lines, kept as a handler
// that stores them (a nick, a topic) keeps them: as copies that share their
// data. Long lines are only counted.
QList<std::pair<QByteArray, QByteArray>> g_kept;
int g_long = 0;

ReplyHandlers Keeping() {
  ReplyHandlers h;
  h.HandlePrivMsg = [](Client&, const QByteArray& sender, const QByteArray& parameters) {
    if (sender.size() + parameters.size() > 1000)
      ++g_long;
    else
      g_kept.append({sender, parameters});
  };
  return h;
}

QByteArray Msg(const QByteArray& tag) { return "srv:PRIVMSG " + tag; }

}  // namespace

class TstReceive : public QObject {
  Q_OBJECT

 private:
  QByteArray F(const TestClient& t, const QByteArray& tag) const { return t.ServerFrame(Msg(tag)); }

 private slots:
  void init() {
    g_seen.clear();
    g_nested = nullptr;
    g_kept.clear();
    g_long = 0;
  }

  void twoFramesInOneRead();
  void splitAtEveryPoint();
  void byteByByte();
  void emptyFrames();
  void incompleteTailWaits();
  void largeFrame_data();
  void largeFrame();
  void manyFramesInOneRead();
  void keptPartsHoldOnlyTheirOwnRoom();
  void endlessFrameClosesTheConnection_data();
  void endlessFrameClosesTheConnection();
  void frameEndedInTheReadThatPassesTheLimit();
  void frameJustUnderTheLimitWorks();
  void stalledOutputClosesTheConnection();

  void nestedReadTakesWaitingAndNewFrames();
  void nestedEmptyReadProcessesWaitingFrames();
  void nestedTwoLevels();

  void connectionEstablished();
  void connectionEstablishedWithoutToken();
};

void TstReceive::twoFramesInOneRead() {
  TestClient t(Recording());
  ReceiveBytes(t.client, F(t, "a") + F(t, "b"));
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|a", "srv|b"}));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
}

void TstReceive::splitAtEveryPoint() {
  TestClient probe;
  const QByteArray f1 = F(probe, "uno"), f2 = F(probe, "dos"), f3 = F(probe, "tres");
  const QByteArray stream = f1 + f2 + f3;
  const QList<QByteArray> all{"srv|uno", "srv|dos", "srv|tres"};

  for (qsizetype cut = 0; cut <= stream.size(); ++cut) {
    g_seen.clear();
    TestClient t(Recording());
    ReceiveBytes(t.client, stream.left(cut));
    const qsizetype complete = stream.left(cut).count('\0');
    QVERIFY2(g_seen == all.mid(0, complete), qPrintable(QStringLiteral("cut at %1").arg(cut)));
    ReceiveBytes(t.client, stream.mid(cut));
    QVERIFY2(g_seen == all, qPrintable(QStringLiteral("cut at %1").arg(cut)));
    QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
  }
}

void TstReceive::byteByByte() {
  TestClient t(Recording());
  const QByteArray stream = F(t, "uno") + F(t, "dos:con dos puntos") + F(t, "tres");
  qsizetype delimiters = 0;
  for (char byte : stream) {
    ReceiveBytes(t.client, QByteArray(1, byte));
    if (byte == '\0') ++delimiters;
    QCOMPARE(g_seen.size(), delimiters);
  }
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|uno", "srv|dos:con dos puntos", "srv|tres"}));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
}

void TstReceive::emptyFrames() {
  // An empty frame is a frame of its own: the 0x00 must not end up at the
  // start of the next body, which would shift every byte of it off its key
  // position.
  TestClient t(Recording());
  ReceiveBytes(t.client, QByteArray(1, '\0') + F(t, "a") + QByteArray(2, '\0') + F(t, "b") + QByteArray(1, '\0'));
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|a", "srv|b"}));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
}

void TstReceive::incompleteTailWaits() {
  TestClient t(Recording());
  const QByteArray second = F(t, "b");
  const QByteArray tail = second.left(5);
  ReceiveBytes(t.client, F(t, "a") + tail);
  QCOMPARE(g_seen, QList<QByteArray>{"srv|a"});
  QCOMPARE(t.state.ReceiveBuffer.Pending(), tail);
  ReceiveBytes(t.client, second.mid(5));
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|a", "srv|b"}));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
}

void TstReceive::largeFrame_data() {
  QTest::addColumn<int>("chunk");
  QTest::newRow("one read") << 0;
  QTest::newRow("64 KiB reads") << 65536;
  QTest::newRow("odd-sized reads") << 4093;
}

void TstReceive::largeFrame() {
  QFETCH(int, chunk);
  TestClient t(Recording());
  QByteArray text(1 << 20, Qt::Uninitialized);
  for (qsizetype i = 0; i < text.size(); ++i) text[i] = static_cast<char>('a' + i % 26);
  const QByteArray stream = F(t, "x:" + text) + F(t, "after");
  if (chunk == 0) {
    ReceiveBytes(t.client, stream);
  } else {
    for (qsizetype i = 0; i < stream.size(); i += chunk) ReceiveBytes(t.client, stream.mid(i, chunk));
  }
  QCOMPARE(g_seen.size(), 2);
  QCOMPARE(g_seen.at(0).size(), qsizetype(4 + 2 + text.size()));
  QVERIFY(g_seen.at(0) == "srv|x:" + text);
  QCOMPARE(g_seen.at(1), QByteArray("srv|after"));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
}

void TstReceive::keptPartsHoldOnlyTheirOwnRoom() {
  // A long line, then short ones, in one read and in reads of their own: a
  // short sender or text that a handler keeps must not hold the room the
  // long line needed.
  TestClient t(Keeping());
  const QByteArray longSender(40000, 'n');
  const QByteArray longText(40000, 't');
  const QByteArray longFrame = t.ServerFrame(longSender + ":PRIVMSG " + longText);
  ReceiveBytes(t.client, longFrame + F(t, "hola"));
  ReceiveBytes(t.client, longFrame);
  ReceiveBytes(t.client, F(t, "adios"));
  QCOMPARE(g_long, 2);
  QCOMPARE(g_kept.size(), 2);
  QCOMPARE(g_kept.at(0), std::make_pair(QByteArray("srv"), QByteArray("hola")));
  QCOMPARE(g_kept.at(1), std::make_pair(QByteArray("srv"), QByteArray("adios")));
  for (int i : {0, 1}) {
    QVERIFY2(g_kept.at(i).first.capacity() < 1024, QByteArray::number(g_kept.at(i).first.capacity()));
    QVERIFY2(g_kept.at(i).second.capacity() < 1024, QByteArray::number(g_kept.at(i).second.capacity()));
  }
}

void TstReceive::manyFramesInOneRead() {
  // The cost of a large read is measured by bench_codec (BM_ReceivePath);
  // here only what it delivers is checked.
  constexpr int kFrames = 100000;
  g_seen.clear();
  g_seen.reserve(kFrames);
  TestClient t(Recording());
  QByteArray bytes;
  for (int i = 0; i < kFrames; ++i) bytes += F(t, "m" + QByteArray::number(i));
  ReceiveBytes(t.client, bytes);
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
  QCOMPARE(g_seen.size(), kFrames);
  for (int i = 0; i < kFrames; ++i) {
    if (g_seen.at(i) != "srv|m" + QByteArray::number(i))
      QFAIL(qPrintable(QStringLiteral("frame %1 out of order").arg(i)));
  }
}

void TstReceive::endlessFrameClosesTheConnection_data() {
  QTest::addColumn<int>("chunk");  // bytes per read of the endless part
  QTest::newRow("one read") << 0;
  QTest::newRow("64 KiB reads") << 65536;
  QTest::newRow("one read of its own") << -1;
}

void TstReceive::endlessFrameClosesTheConnection() {
  QFETCH(int, chunk);
  TestClient t(Recording());
  // Complete frames first, then bytes that never end a frame.
  ReceiveBytes(t.client, F(t, "antes") + F(t, "y"));
  const QByteArray endless(kMaxIncompleteFrame + 1, 'z');
  if (chunk == 0) {
    ReceiveBytes(t.client, F(t, "justo antes") + endless);
  } else if (chunk < 0) {
    ReceiveBytes(t.client, F(t, "justo antes"));
    ReceiveBytes(t.client, endless);
  } else {
    ReceiveBytes(t.client, F(t, "justo antes"));
    for (qsizetype i = 0; i < endless.size(); i += chunk) ReceiveBytes(t.client, endless.mid(i, chunk));
  }
  // Nothing that was complete is lost, the connection is closed and reported.
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|antes", "srv|y", "srv|justo antes"}));
  QCOMPARE(t.socket.aborted, 1);
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
  QCOMPARE(t.dialogs.Texts(), QList<QByteArray>{Ui("Error en la conexión con el servidor.")});
  QVERIFY(!t.main.floodTimerRunning);
}

// The read that takes the waiting frame past the limit also ends it: the
// frame is processed whole, and only what follows it counts for the limit.
void TstReceive::frameEndedInTheReadThatPassesTheLimit() {
  TestClient t(Recording());
  const QByteArray text(kMaxIncompleteFrame - 8, 'w');
  const QByteArray frame = F(t, text) + F(t, "luego");
  ReceiveBytes(t.client, frame.left(kMaxIncompleteFrame - 2));
  QCOMPARE(t.state.ReceiveBuffer.PendingBytes(), kMaxIncompleteFrame - 2);
  ReceiveBytes(t.client, frame.mid(kMaxIncompleteFrame - 2));
  QCOMPARE(g_seen.size(), 2);
  QCOMPARE(g_seen[0].size(), text.size() + 4);
  QCOMPARE(g_seen[1], QByteArray("srv|luego"));
  QCOMPARE(t.socket.aborted, 0);
  QCOMPARE(t.state.ReceiveBuffer.PendingBytes(), 0);
}

void TstReceive::frameJustUnderTheLimitWorks() {
  TestClient t(Recording());
  const QByteArray text(kMaxIncompleteFrame - 64, 'w');
  const QByteArray frame = F(t, text);
  for (qsizetype i = 0; i < frame.size(); i += 1 << 20) ReceiveBytes(t.client, frame.mid(i, 1 << 20));
  QCOMPARE(g_seen.size(), 1);
  QCOMPARE(g_seen[0].size(), text.size() + 4);
  QCOMPARE(t.socket.aborted, 0);
}

void TstReceive::stalledOutputClosesTheConnection() {
  TestClient t(Recording());
  // Under the limit a PING is answered.
  t.socket.pending = kMaxPendingOutput - 1000;
  ReceiveBytes(t.client, t.ServerFrame("servidor:PING a"));
  QCOMPARE(t.socket.Lines(), QList<QByteArray>{":PONG servidor:a servidor"});

  // The server stopped reading: the PONG would pass the limit. Nothing is
  // sent, what follows in the same read is not processed, and the
  // connection is closed as an error.
  t.socket.Clear();
  t.socket.pending = kMaxPendingOutput - 10;
  ReceiveBytes(t.client, F(t, "antes") + t.ServerFrame("servidor:PING b") + F(t, "despues") + F(t, "mas").left(5));
  QCOMPARE(g_seen, QList<QByteArray>{"srv|antes"});
  QVERIFY(t.socket.frames.isEmpty());
  QCOMPARE(t.socket.aborted, 1);
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
  QCOMPARE(t.dialogs.Texts(), QList<QByteArray>{Ui("Error en la conexión con el servidor.")});
  QVERIFY(!t.main.floodTimerRunning);
  QVERIFY(!t.state.OutputStalled);

  // Outside the receive loop (the user sends) the connection closes at once.
  t.socket.open = t.socket.connected = true;
  SendLine(t.client, ":LIST /Amistad");
  QCOMPARE(t.socket.aborted, 2);
  QVERIFY(t.socket.frames.isEmpty());
  QCOMPARE(t.dialogs.boxes.size(), std::size_t(2));
}

void TstReceive::nestedReadTakesWaitingAndNewFrames() {
  TestClient t(Recording());
  const QByteArray c = F(t, "c"), e = F(t, "e");
  int nested = 0;
  g_nested = [&](const QByteArray&) {
    if (nested++ > 0) return;  // a frame processed twice must fail, not recurse
    // Arrives while the first frame's handler is interrupted: completes c,
    // brings d whole and the start of e.
    ReceiveBytes(t.client, c.mid(3) + F(t, "d") + e.left(4));
    QCOMPARE(g_seen, (QList<QByteArray>{"srv|nest", "srv|b", "srv|c", "srv|d"}));
  };
  ReceiveBytes(t.client, F(t, "nest") + F(t, "b") + c.left(3));
  QCOMPARE(nested, 1);
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|nest", "srv|b", "srv|c", "srv|d"}));
  QCOMPARE(t.state.ReceiveBuffer.Pending(), e.left(4));

  ReceiveBytes(t.client, e.mid(4) + F(t, "f"));
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|nest", "srv|b", "srv|c", "srv|d", "srv|e", "srv|f"}));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
}

void TstReceive::nestedEmptyReadProcessesWaitingFrames() {
  // A read event with no new bytes still processes the frames waiting in
  // the buffer, before the interrupted handler goes on.
  TestClient t(Recording());
  qsizetype seenWhenResumed = -1;
  g_nested = [&](const QByteArray&) {
    if (seenWhenResumed >= 0) return;
    ReceiveBytes(t.client, QByteArray());
    seenWhenResumed = g_seen.size();
  };
  ReceiveBytes(t.client, F(t, "nest") + F(t, "b") + F(t, "c"));
  QCOMPARE(seenWhenResumed, 3);
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|nest", "srv|b", "srv|c"}));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
}

void TstReceive::nestedTwoLevels() {
  TestClient t(Recording());
  QSet<QByteArray> done;
  g_nested = [&](const QByteArray& p) {
    if (done.contains(p)) return;
    done.insert(p);
    if (p == "nest1") ReceiveBytes(t.client, F(t, "d"));
    if (p == "nest2") ReceiveBytes(t.client, F(t, "e") + F(t, "nest3"));
    if (p == "nest3") ReceiveBytes(t.client, F(t, "g"));
  };
  ReceiveBytes(t.client, F(t, "nest1") + F(t, "nest2") + F(t, "c"));
  QCOMPARE(g_seen, (QList<QByteArray>{"srv|nest1", "srv|nest2", "srv|c", "srv|d", "srv|e", "srv|nest3", "srv|g"}));
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
  ReceiveBytes(t.client, F(t, "h"));
  QCOMPARE(g_seen.size(), 8);
  QCOMPARE(g_seen.last(), QByteArray("srv|h"));
}

void TstReceive::connectionEstablished() {
  TestClient t(Recording());
  t.main.checked[Option::FloodGuard] = false;  // the timer starts whatever the option says
  t.state.PassToken = "MORNINGSTARDUSTPELICANJOY";
  t.state.OwnNick = "Viejo";                    // left from an earlier connection; the login line has no sender
  ReceiveBytes(t.client, F(t, "old").left(6));  // a frame cut off by the old connection
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() > 0);

  ConnectionEstablished(t.client);
  QVERIFY(t.main.floodTimerRunning);
  QCOMPARE(t.main.floodTimerStarts, 1);
  QVERIFY(t.state.ReceiveBuffer.PendingBytes() == 0);
  QCOMPARE(t.socket.frames,
           QList<QByteArray>{EncodeClientFrame(":PASS MORNINGSTARDUSTPELICANJOY", t.config.ScrambleKey)});

  // The first frame of the new connection is not glued to the old bytes.
  ReceiveBytes(t.client, F(t, "new"));
  QCOMPARE(g_seen, QList<QByteArray>{"srv|new"});
}

void TstReceive::connectionEstablishedWithoutToken() {
  TestClient t;
  ConnectionEstablished(t.client);
  QCOMPARE(t.socket.Lines(), QList<QByteArray>{":PASS "});
}

QTEST_GUILESS_MAIN(TstReceive)
#include "tst_receive.moc"
