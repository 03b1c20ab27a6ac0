// The stand-in service under hostile load, on loopback: connections that
// never log in, a slow request head on the web port, clients that never
// read. During each attack a fresh
// client must still log in and read the three discovery pages, and memory
// must stay bounded. The figures are printed for reading, not asserted on
// time.
#include <QtTest>
#include <memory>

#include "Codec.h"
#include "Memory.h"
#include "ServerFixture.h"
#include "Wait.h"

using namespace tertul;
using namespace tertul::test;

namespace {

// How long each attack runs while fresh clients try their luck.
constexpr int kAttackMs = 3000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// One page over its own connection, with the event loop running: the
// service may live in this very thread.
bool FetchPage(quint16 port, const QByteArray& path) {
  QTcpSocket s;
  QByteArray data;
  QObject::connect(&s, &QTcpSocket::readyRead, [&] { data += s.readAll(); });
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!WaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 10000)) return false;
  s.write("GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  WaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 15000);
  data += s.readAll();
  return data.startsWith("HTTP/1.1 200 OK");
}

bool Discover(quint16 httpPort) {
  return FetchPage(httpPort, "/chat/azulframe.htm") && FetchPage(httpPort, "/chat/exedra.htm") &&
         FetchPage(httpPort, "/chat/_js/tertul.js?t=1");
}

bool FreshLogin(quint16 chatPort, int n) {
  ChatTestClient c(kTestKey);
  if (!c.Connect(chatPort, 10000)) return false;
  const QByteArray reply = c.LogIn(kTestToken, "Nuevo" + QByteArray::number(n));
  if (!reply.startsWith("servidor:RPL_NICK "))
    qWarning("fresh login %d: \"%s\" %d", n, reply.constData(), int(c.received.size()));
  return reply.startsWith("servidor:RPL_NICK ");
}

// Sockets that connect, send onConnect, then trickle a few bytes on every
// tick, and come back reconnectMs after the server closes them.
class Attack {
 public:
  Attack(quint16 port, int count, QByteArray onConnect, QByteArray trickle, int tickMs, int reconnectMs = 50)
      : port_(port), reconnectMs_(reconnectMs), onConnect_(std::move(onConnect)), trickle_(std::move(trickle)) {
    for (int i = 0; i < count; ++i) {
      auto s = std::make_unique<QTcpSocket>();
      QTcpSocket* raw = s.get();
      QObject::connect(raw, &QTcpSocket::connected, [this, raw] {
        if (!onConnect_.isEmpty()) raw->write(onConnect_);
      });
      QObject::connect(raw, &QTcpSocket::readyRead, [raw] { raw->readAll(); });
      QObject::connect(raw, &QTcpSocket::disconnected, [this, raw] { Again(raw); });
      QObject::connect(raw, &QTcpSocket::errorOccurred, [this, raw] { Again(raw); });
      raw->connectToHost(QHostAddress::LocalHost, port_);
      sockets_.push_back(std::move(s));
    }
    QObject::connect(&tick_, &QTimer::timeout, [this] {
      for (auto& s : sockets_) {
        if (!trickle_.isEmpty() && s->state() == QAbstractSocket::ConnectedState) s->write(trickle_);
      }
    });
    tick_.start(tickMs);
  }
  ~Attack() {
    running_ = false;
    for (auto& s : sockets_) {
      QObject::disconnect(s.get(), nullptr, nullptr, nullptr);
      s->abort();
    }
  }
  int Reconnects() const { return reconnects_; }

 private:
  void Again(QTcpSocket* s) {
    if (!running_ || s->state() == QAbstractSocket::ConnectingState) return;
    ++reconnects_;
    QTimer::singleShot(reconnectMs_, s, [this, s] {
      if (!running_ || s->state() != QAbstractSocket::UnconnectedState) return;
      s->connectToHost(QHostAddress::LocalHost, port_);
    });
  }

  quint16 port_;
  int reconnectMs_;
  QByteArray onConnect_;
  QByteArray trickle_;
  std::vector<std::unique_ptr<QTcpSocket>> sockets_;
  QTimer tick_;
  bool running_ = true;
  int reconnects_ = 0;
};

struct Figures {
  int tries = 0;
  int logins = 0;
  int discoveries = 0;
  double peakMiB = 0;
};

// Fresh clients log in and read the pages, one after another, while an
// attack runs; memory() is sampled between them.
Figures DuringAttack(quint16 chatPort, quint16 httpPort, const std::function<double()>& memory) {
  Figures f;
  QElapsedTimer t;
  t.start();
  while (t.elapsed() < kAttackMs) {
    ++f.tries;
    f.logins += FreshLogin(chatPort, f.tries);
    f.discoveries += Discover(httpPort);
    f.peakMiB = std::max(f.peakMiB, memory());
    QTest::qWait(50);
  }
  return f;
}

void Report(const char* attack, const Figures& f, double baseMiB) {
  qInfo(
      "%s: %d of %d fresh logins served, %d of %d discoveries; resident memory %.1f MiB at start, %.1f MiB at "
      "peak",
      attack, f.logins, f.tries, f.discoveries, f.tries, baseMiB, f.peakMiB);
}

}  // namespace

class TestServerLoad : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { f.Stop(); }

  void loginDeadlines_data();
  void loginDeadlines();
  void idleConnectionFlood();
  void slowRequestHeads();
  void clientsThatNeverRead();

 private:
  ServerFixture f;
};

void TestServerLoad::loginDeadlines_data() {
  QTest::addColumn<bool>("logIn");
  QTest::addColumn<QByteArray>("trickle");  // sent every 100 ms, never a whole frame
  QTest::addColumn<QByteArray>("reason");   // in the log line of the drop
  QTest::newRow("silent, not logged in") << false << QByteArray() << QByteArray("not logged in after");
  QTest::newRow("trickling, not logged in") << false << QByteArray("x") << QByteArray("not logged in after");
  QTest::newRow("trickling, logged in") << true << QByteArray("x") << QByteArray("silent for");
  QTest::newRow("login frame too long") << false << QByteArray(600, 'x') << QByteArray("without a frame delimiter");
}

void TestServerLoad::loginDeadlines() {
  QFETCH(bool, logIn);
  QFETCH(QByteArray, trickle);
  QFETCH(QByteArray, reason);
  server::ServiceOptions options = f.Options();
  options.chat.loginTimeoutMs = 1000;
  options.chat.idleTimeoutMs = 1500;
  options.chat.pingIntervalMs = 100000;
  QVERIFY(f.Start(options));
  ChatTestClient* c = logIn ? f.LoggedIn("Zoe") : f.Connected();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { c->SendRaw(trickle); });
  if (!trickle.isEmpty()) tick.start(100);
  QVERIFY(c->WaitDisconnected(10000));
  bool logged = false;
  for (const QByteArray& l : f.log) logged |= l.startsWith("chat ") && l.contains(reason);
  QVERIFY2(logged, f.log.join('\n').constData());
}

void TestServerLoad::idleConnectionFlood() {
  // Every slot taken by connections that never log in: half of them say
  // nothing, half send 1 MiB without a frame end.
  server::ServiceOptions options = f.Options();
  options.chat.maxClients = 100;
  options.chat.loginTimeoutMs = 1000;
  QVERIFY(f.Start(options));
  const double base = ResidentMiB();
  Attack silent(f.ChatPort(), 60, {}, {}, 1000);
  Attack heavy(f.ChatPort(), 60, QByteArray(1 << 20, 'x'), {}, 1000);
  WAIT_VERIFY_T(f.service->Chat().ConnectionCount() >= 90, 20000);
  const Figures fig = DuringAttack(f.ChatPort(), f.service->HttpPort(), ResidentMiB);
  Report("idle connection flood", fig, base);
  QCOMPARE(fig.logins, fig.tries);
  QCOMPARE(fig.discoveries, fig.tries);
  // 120 MiB were sent and never framed; none of it may stay.
  QVERIFY2(fig.peakMiB - base < (kSanitized ? 200 : 60), qPrintable(QString::number(fig.peakMiB - base)));
}

void TestServerLoad::slowRequestHeads() {
  // Many more connections than web slots, each sending one header byte now
  // and then and coming back when closed.
  server::ServiceOptions options = f.Options();
  options.web.maxConnections = 16;
  options.web.maxConnectionsPerPeer = 12;
  options.web.headTimeoutMs = 1000;
  QVERIFY(f.Start(options));
  const double base = ResidentMiB();
  Attack slow(f.service->HttpPort(), 60, "GET /chat/exedra.htm HTTP/1.1\r\n", "X", 300);
  QTest::qWait(300);
  const Figures fig = DuringAttack(f.ChatPort(), f.service->HttpPort(), ResidentMiB);
  Report("slow request heads", fig, base);
  qInfo("slow request heads: %d attacking reconnects", slow.Reconnects());
  QCOMPARE(fig.logins, fig.tries);
  QCOMPARE(fig.discoveries, fig.tries);
  QVERIFY2(fig.peakMiB - base < (kSanitized ? 200 : 60), qPrintable(QString::number(fig.peakMiB - base)));
}

void TestServerLoad::clientsThatNeverRead() {
  // Logged-in clients that ask for a long member list again and again and
  // never read the answers.
  server::ServiceOptions options = f.Options();
  options.chat.maxTotalOutputBytes = 16 << 20;
  QVERIFY(f.Start(options));
  const double base = ResidentMiB();
  std::vector<ChatTestClient*> hoarders;
  for (int i = 0; i < 40; ++i) {
    ChatTestClient* c = f.InRoom("H" + QByteArray::number(i), "/Ciudades/#Madrid");
    c->StopReading();
    hoarders.push_back(c);
  }
  QTimer flood;
  QObject::connect(&flood, &QTimer::timeout, [&] {
    for (ChatTestClient* c : hoarders) {
      if (!c->IsConnected()) continue;
      QByteArray burst;
      for (int i = 0; i < 50; ++i) burst += EncodeClientFrame(c->nick + ":NAMES /Ciudades/#Madrid", kTestKey);
      c->SendRaw(burst);
    }
  });
  flood.start(20);
  double held = 0;
  const Figures fig = DuringAttack(f.ChatPort(), f.service->HttpPort(), [&] {
    held = std::max(held, f.service->Chat().OutputHeld() / (1024.0 * 1024.0));
    return ResidentMiB();
  });
  flood.stop();
  Report("clients that never read", fig, base);
  qInfo("clients that never read: at most %.1f MiB unsent held for all clients", held);
  QCOMPARE(fig.logins, fig.tries);
  QCOMPARE(fig.discoveries, fig.tries);
  QVERIFY(held <= 16 + 1);
  QVERIFY2(fig.peakMiB - base < (kSanitized ? 300 : 80), qPrintable(QString::number(fig.peakMiB - base)));
}

QTEST_GUILESS_MAIN(TestServerLoad)
#include "tst_serverload.moc"
