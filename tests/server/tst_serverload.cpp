// The stand-in service under hostile load, on loopback: a connection that
// holds on without logging in or without a whole frame, connections that
// never log in, slow request heads and a connect/close flood on the web
// port, churn at the descriptor limit, clients that never read. During each
// attack fresh clients must still log in and read the three discovery
// pages, and the service's resident memory must stay within the bound each
// test states. The figures are printed for reading, not asserted on time.
#include <QProcess>
#include <QRegularExpression>
#include <QThread>
#include <QtTest>
#include <atomic>
#include <memory>

#ifdef __GLIBC__
#include <malloc.h>
#endif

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

// Resident memory of another process, in MiB; 0 where it cannot be read.
double ResidentMiBOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/statm").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024 * 1024) : 0;
}

// CPU seconds another process has used, user and system.
double CpuSecondsOf(qint64 pid) {
  QFile f(QStringLiteral("/proc/%1/stat").arg(pid));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QByteArray stat = f.readAll();
  const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
  return fields.size() > 12 ? (fields[11].toDouble() + fields[12].toDouble()) / 100.0 : 0;
}

}  // namespace

#if defined(__SANITIZE_ADDRESS__)
// Freed memory waits in the sanitizer's quarantine (256 MiB by default)
// before it is reused, which the memory figures would count as held by the
// service; a small quarantine keeps them close to what the service holds.
extern "C" const char* __asan_default_options() { return "quarantine_size_mb=16"; }
#endif

namespace {

// Resident memory bounds, in MiB: the sanitizer's shadow memory and
// quarantine add to what the service itself holds.
constexpr double MiB(double plain, double sanitized) { return kSanitized ? sanitized : plain; }

// A page the client reads to find the chat server, and what it reads there.
struct Page {
  QByteArray path;
  QByteArray shows;
};

// One page over its own connection, from the address from (any when null),
// with the event loop running: the service may live in this very thread.
// True when the whole page arrived, with status 200, and shows what
// discovery reads from it.
bool FetchPage(quint16 port, const Page& page, const QHostAddress& from) {
  QTcpSocket s;
  QByteArray data;
  QObject::connect(&s, &QTcpSocket::readyRead, [&] { data += s.readAll(); });
  if (!from.isNull() && !s.bind(from)) return false;
  s.connectToHost(QHostAddress::LocalHost, port);
  if (!WaitFor([&] { return s.state() == QAbstractSocket::ConnectedState; }, 10000)) return false;
  s.write("GET " + page.path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n");
  WaitFor([&] { return s.state() == QAbstractSocket::UnconnectedState; }, 15000);
  data += s.readAll();
  const qsizetype headEnd = data.indexOf("\r\n\r\n");
  if (!data.startsWith("HTTP/1.1 200 OK\r\n") || headEnd < 0) return false;
  const auto length =
      QRegularExpression(R"(\r\nContent-Length: (\d+)\r\n)").match(QString::fromLatin1(data.left(headEnd + 2)));
  const QByteArray body = data.mid(headEnd + 4);
  return length.hasMatch() && length.captured(1).toLongLong() == body.size() && body.contains(page.shows);
}

bool FreshLogin(quint16 chatPort, int n) {
  ChatTestClient c(kTestKey);
  if (!c.Connect(chatPort, 10000)) return false;
  return c.LogIn(kTestToken, "Nuevo" + QByteArray::number(n)).startsWith("servidor:RPL_NICK ");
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

// Waves of connections to port opened all at once, each wave closed as the
// next one opens. Of each wave a quarter close as soon as they connect, a
// quarter send half a request head and close, a quarter send half a head
// and wait, and a quarter wait without a word; those that have not
// connected yet are closed all the same. The waves come from a thread of
// their own, as from another machine: opening and closing them does not
// take the service's turns.
class ConnectCloseFlood {
 public:
  ConnectCloseFlood(quint16 port, int wave, int everyMs) {
    thread_.start();
    context_.moveToThread(&thread_);
    QMetaObject::invokeMethod(
        &context_, [=, this] { waves_ = std::make_unique<Waves>(port, wave, everyMs, opened_, connected_); },
        Qt::BlockingQueuedConnection);
  }
  ~ConnectCloseFlood() {
    QMetaObject::invokeMethod(
        &context_, [this] { waves_.reset(); }, Qt::BlockingQueuedConnection);
    thread_.quit();
    thread_.wait();
  }
  int Opened() const { return opened_; }
  int Connected() const { return connected_; }

 private:
  class Waves {
   public:
    Waves(quint16 port, int wave, int everyMs, std::atomic<int>& opened, std::atomic<int>& connected)
        : port_(port), wave_(wave), opened_(opened), connected_(connected) {
      QObject::connect(&tick_, &QTimer::timeout, [this] { Wave(); });
      Wave();
      tick_.start(everyMs);
    }
    ~Waves() { Close(); }

   private:
    void Close() {
      for (auto& s : sockets_) {
        QObject::disconnect(s.get(), nullptr, nullptr, nullptr);
        s->abort();
      }
      sockets_.clear();
    }
    void Wave() {
      Close();
      for (int i = 0; i < wave_; ++i) {
        auto s = std::make_unique<QTcpSocket>();
        QTcpSocket* raw = s.get();
        const int kind = i % 4;
        QObject::connect(raw, &QTcpSocket::connected, [this, raw, kind] {
          ++connected_;
          if (kind == 1 || kind == 2) raw->write("GET /chat/exedra.htm HTTP/1.1\r\nHost: 127.0");
          if (kind == 0) raw->abort();
          if (kind == 1) raw->disconnectFromHost();
        });
        QObject::connect(raw, &QTcpSocket::readyRead, [raw] { raw->readAll(); });
        raw->connectToHost(QHostAddress::LocalHost, port_);
        sockets_.push_back(std::move(s));
        ++opened_;
      }
    }

    quint16 port_;
    int wave_;
    std::atomic<int>& opened_;
    std::atomic<int>& connected_;
    std::vector<std::unique_ptr<QTcpSocket>> sockets_;
    QTimer tick_;
  };

  QThread thread_;
  QObject context_;
  std::unique_ptr<Waves> waves_;  // lives in thread_
  std::atomic<int> opened_ = 0;
  std::atomic<int> connected_ = 0;
};

// How the fresh clients of one attack fared, and the service's resident
// memory meanwhile.
struct Figures {
  QByteArray attack;
  int rounds = 0;  // each a fresh login and the three pages
  int logins = 0;
  int pages = 0;
  int retries = 0;  // further tries of logins and pages
  double baseMiB = 0;
  double peakMiB = 0;

  bool AllServed() const { return logins == rounds && pages == 3 * rounds; }
  double GrowthMiB() const { return peakMiB - baseMiB; }
  QByteArray Text() const {
    return attack + ": " + QByteArray::number(logins) + " of " + QByteArray::number(rounds) + " fresh logins served, " +
           QByteArray::number(pages) + " of " + QByteArray::number(3 * rounds) + " pages, " +
           QByteArray::number(retries) + " retries; resident memory " + QByteArray::number(baseMiB, 'f', 1) +
           " MiB at start, " + QByteArray::number(peakMiB, 'f', 1) + " MiB at peak";
  }
};

// Every fresh client got in and read every page, and the service's memory
// grew by less than boundMiB over what it held before the attack.
#define VERIFY_SERVED(fig, boundMiB)                                                                           \
  do {                                                                                                         \
    QVERIFY2((fig).AllServed(), (fig).Text().constData());                                                     \
    QVERIFY2((fig).GrowthMiB() < (boundMiB),                                                                   \
             ((fig).Text() + ", bound " + QByteArray::number(double(boundMiB), 'f', 0) + " MiB").constData()); \
  } while (false)

// Tries a fresh client may need while connections that have not proved
// themselves are pushed out for newcomers. The newest connection gives way
// last, yet when every slot (or descriptor) is taken and the attackers bring
// a newcomer every millisecond or more, a fresh connection whose first
// bytes are read late on a loaded machine can still be pushed out. What
// holds is that the attack cannot keep a client out: it gets in within a
// few tries.
constexpr int kTriesUnderEviction = 5;

// Fresh clients that log in and read the discovery pages, one after
// another, while an attack runs. The service's resident memory is read
// when they are made, before the attack, and between them.
class FreshClients {
 public:
  FreshClients(quint16 chatPort, quint16 httpPort, std::function<double()> memory = ResidentMiB)
      : chatPort_(chatPort),
        httpPort_(httpPort),
        memory_(std::move(memory)),
        baseMiB_(memory_()),
        pages_{{"/chat/azulframe.htm", "/chat/exedra.htm"},
               {"/chat/exedra.htm", "stl%3D%22azul%2Ctertul%22"},
               {"/chat/_js/tertul.js?t=1", "\"port\": \"" + QByteArray::number(chatPort) + "\""}} {}

  // The pages are read from this address; any when null.
  void ReadPagesFrom(const QHostAddress& from) { from_ = from; }
  double BaseMiB() const { return baseMiB_; }
  double NowMiB() const { return memory_(); }

  // Rounds of a fresh login and the three pages for kAttackMs, or until
  // over() holds, at least one. Each login and each page may take up to
  // attempts tries, a fresh connection each. The figures are printed.
  Figures During(const QByteArray& attack, int attempts = 1, const std::function<bool()>& over = {}) {
    Figures f;
    f.attack = attack;
    f.baseMiB = f.peakMiB = baseMiB_;
    QElapsedTimer t;
    t.start();
    do {
      ++f.rounds;
      f.logins += Try(attempts, &f.retries, [&] { return FreshLogin(chatPort_, f.rounds); });
      for (const Page& page : pages_)
        f.pages += Try(attempts, &f.retries, [&] { return FetchPage(httpPort_, page, from_); });
      f.peakMiB = std::max(f.peakMiB, memory_());
      QTest::qWait(50);
    } while (t.elapsed() < kAttackMs && !(over && over()));
    qInfo("%s", f.Text().constData());
    return f;
  }

 private:
  static bool Try(int attempts, int* retries, const std::function<bool()>& once) {
    for (int i = 0; i < attempts; ++i) {
      if (i > 0) ++*retries;
      if (once()) return true;
    }
    return false;
  }

  quint16 chatPort_;
  quint16 httpPort_;
  std::function<double()> memory_;
  double baseMiB_;
  std::vector<Page> pages_;
  QHostAddress from_;
};

}  // namespace

class TestServerLoad : public QObject {
  Q_OBJECT
 private slots:
  void cleanup() { f.Stop(); }

  void loginDeadlines_data();
  void loginDeadlines();
  void idleConnectionFlood();
  void slowRequestHeads();
  void connectCloseFlood_data();
  void connectCloseFlood();
  void churnAtTheDescriptorLimit();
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
  FreshClients fresh(f.ChatPort(), f.service->HttpPort());
  ChatTestClient* c = logIn ? f.LoggedIn("Zoe") : f.Connected();
  QTimer tick;
  QObject::connect(&tick, &QTimer::timeout, [&] { c->SendRaw(trickle); });
  if (!trickle.isEmpty()) tick.start(100);
  // Fresh clients come and go while the connection holds on, until it is dropped.
  const Figures fig =
      fresh.During(QByteArray("deadline, ") + QTest::currentDataTag(), 1, [&] { return !c->IsConnected(); });
  QVERIFY(c->WaitDisconnected(10000));
  bool logged = false;
  for (const QByteArray& l : f.log) logged |= l.startsWith("chat ") && l.contains(reason);
  QVERIFY2(logged, f.log.join('\n').constData());
  VERIFY_SERVED(fig, MiB(20, 100));
}

void TestServerLoad::idleConnectionFlood() {
  // Every slot taken by connections that never log in: half of them say
  // nothing, half send 1 MiB without a frame end.
  server::ServiceOptions options = f.Options();
  options.chat.maxClients = 100;
  options.chat.loginTimeoutMs = 1000;
  QVERIFY(f.Start(options));
  FreshClients fresh(f.ChatPort(), f.service->HttpPort());
  Attack silent(f.ChatPort(), 60, {}, {}, 1000);
  Attack heavy(f.ChatPort(), 60, QByteArray(1 << 20, 'x'), {}, 1000);
  WAIT_VERIFY_T(f.service->Chat().ConnectionCount() >= 90, 20000);
  const Figures fig = fresh.During("idle connection flood", kTriesUnderEviction);
  // 120 MiB were sent and never framed; none of it may stay.
  VERIFY_SERVED(fig, MiB(60, 200));
}

void TestServerLoad::slowRequestHeads() {
  // Many more connections than web slots, each sending one header byte now
  // and then and coming back when closed.
  server::ServiceOptions options = f.Options();
  options.web.maxConnections = 16;
  options.web.maxConnectionsPerPeer = 12;
  options.web.headTimeoutMs = 1000;
  QVERIFY(f.Start(options));
  FreshClients fresh(f.ChatPort(), f.service->HttpPort());
  Attack slow(f.service->HttpPort(), 60, "GET /chat/exedra.htm HTTP/1.1\r\n", "X", 300);
  QTest::qWait(300);
  const Figures fig = fresh.During("slow request heads", kTriesUnderEviction);
  qInfo("slow request heads: %d attacking reconnects", slow.Reconnects());
  VERIFY_SERVED(fig, MiB(60, 200));
}

void TestServerLoad::connectCloseFlood_data() {
  QTest::addColumn<QHostAddress>("pagesFrom");  // where the fresh clients read the pages from
  QTest::addColumn<int>("attempts");            // tries each page may take
  // The flood (from 127.0.0.1) takes its address's share of the slots; the
  // rest stays free for everyone else, who is never pushed out for it.
  QTest::newRow("pages from another address") << QHostAddress("127.0.0.2") << 1;
  // The flood's own newcomers push out the oldest connection of the address
  // whose request head has not arrived, a fresh client's among them.
  QTest::newRow("pages from the flood's address") << QHostAddress() << kTriesUnderEviction;
}

void TestServerLoad::connectCloseFlood() {
  // Thousands of connections to the web port opened and closed at once,
  // wave after wave. Once they are gone the service holds nothing of them:
  // no connection in its table, no timer or buffer in memory.
  QFETCH(QHostAddress, pagesFrom);
  QFETCH(int, attempts);
  server::ServiceOptions options = f.Options();
  // Longer than the wait below for the table to empty: only seeing the
  // close may end a connection in time, not its deadline.
  options.web.headTimeoutMs = 8000;
  options.web.timeoutMs = 10000;
  // A line per connection: counted, not kept, so that the memory figures
  // are the service's.
  int logLines = 0;
  options.log = [&](const QByteArray&) { ++logLines; };
  QVERIFY(f.Start(options));
  server::WebServer& web = f.service->Web();
  // Once every attacking socket is closed: the table empties from the
  // closes alone, well before any deadline, and the freed memory goes back
  // to the system, so that what is counted after is what is still held.
  auto allGone = [&] {
    const bool empty = WaitFor([&] { return web.ConnectionCount() == 0; }, 3000);
    QTest::qWait(200);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
#ifdef __GLIBC__
    malloc_trim(0);
#endif
    return empty;
  };
  // A first wave sets up what lasts as long as the process (the attacking
  // thread's allocator arena, the socket layer's own state): only what is
  // on top of that after the flood is left behind by it.
  {
    ConnectCloseFlood first(web.Port(), 1000, 1000);
    QTest::qWait(300);
  }
  QVERIFY(allGone());
  FreshClients fresh(f.ChatPort(), web.Port());
  fresh.ReadPagesFrom(pagesFrom);
  auto attack = std::make_unique<ConnectCloseFlood>(web.Port(), 1000, 250);
  const Figures fig = fresh.During("connect/close flood, " + QByteArray(QTest::currentDataTag()), attempts);
  qInfo("connect/close flood: %d connections opened, %d connected, %d log lines", attack->Opened(), attack->Connected(),
        logLines);
  attack.reset();
  VERIFY_SERVED(fig, MiB(60, 200));
  QVERIFY2(allGone(), QByteArray::number(web.ConnectionCount()) + " connections left");
  const double left = fresh.NowMiB() - fresh.BaseMiB();
  qInfo("connect/close flood: resident memory %.1f MiB before the flood, %+.1f MiB after", fresh.BaseMiB(), left);
  // Under AddressSanitizer freed blocks wait in its quarantine (256 MiB by
  // default) before they are reused, so what stays resident after a flood
  // says nothing about the server there; the empty table above does.
  if (!kSanitized) QVERIFY2(left < 3, QByteArray::number(left, 'f', 1) + " MiB left");
}

void TestServerLoad::churnAtTheDescriptorLimit() {
  // The program itself, in a child with 128 descriptors at most: more
  // connections than that stay open or come and go with a wrong token.
  QProcess server;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  env.insert("TERTUL_SCRAMBLE_KEY", QString::fromLatin1(kTestKey));
  env.insert("TERTUL_ACCESS_TOKEN", QString::fromLatin1(kTestToken));
  // The same small quarantine as this process's, for its memory figures.
  if (kSanitized) {
    const QString asan = env.value("ASAN_OPTIONS");
    env.insert("ASAN_OPTIONS", (asan.isEmpty() ? asan : asan + ":") + "quarantine_size_mb=16");
  }
  server.setProcessEnvironment(env);
  // Its log, and any sanitizer report, is read to look for the latter.
  server.setProcessChannelMode(QProcess::SeparateChannels);
  server.start(TERTUL_SERVER_BINARY, {"--quiet", "--http-port", "0", "--chat-port", "0", "--max-descriptors", "128"});
  QVERIFY(server.waitForStarted(5000));
  quint16 httpPort = 0;
  quint16 chatPort = 0;
  QByteArray out;
  WAIT_VERIFY_T(([&] {
                  out += server.readAllStandardOutput();
                  const auto w = QRegularExpression(R"(web pages at http://127\.0\.0\.1:(\d+)/)").match(out);
                  const auto c = QRegularExpression(R"(chat server at 127\.0\.0\.1:(\d+))").match(out);
                  if (!w.hasMatch() || !c.hasMatch()) return false;
                  httpPort = static_cast<quint16>(w.captured(1).toUInt());
                  chatPort = static_cast<quint16>(c.captured(1).toUInt());
                  return true;
                }()),
                10000);
  const qint64 pid = server.processId();
  {
    FreshClients fresh(chatPort, httpPort, [pid] { return ResidentMiBOf(pid); });
    Attack idle(chatPort, 150, {}, {}, 1000, 250);
    Attack churn(chatPort, 60, EncodeClientFrame(":PASS NOESESTEQUIENBUSCAS", kTestKey), {}, 1000);
    Attack web(httpPort, 20, {}, {}, 1000);
    QTest::qWait(500);
    const double cpuBefore = CpuSecondsOf(pid);
    // Out of descriptors, each newcomer pushes out the oldest connection
    // that has not passed the token.
    const Figures fig = fresh.During("churn at the descriptor limit", kTriesUnderEviction);
    qInfo("churn at the descriptor limit: server used %.2f CPU seconds in %d ms; %d attacking reconnects",
          CpuSecondsOf(pid) - cpuBefore, kAttackMs, churn.Reconnects() + idle.Reconnects());
    VERIFY_SERVED(fig, MiB(60, 300));
  }
  QCOMPARE(server.state(), QProcess::Running);
  server.terminate();
  QVERIFY(server.waitForFinished(10000));
  QCOMPARE(server.exitStatus(), QProcess::NormalExit);
  QCOMPARE(server.exitCode(), 0);
  // A sanitized build reports a fault of memory or types on stderr.
  for (const QByteArray& line : server.readAllStandardError().split('\n')) {
    QVERIFY2(!line.contains("runtime error") && !line.contains("AddressSanitizer"), line.constData());
  }
}

void TestServerLoad::clientsThatNeverRead() {
  // Logged-in clients that ask for a long member list again and again and
  // never read the answers.
  server::ServiceOptions options = f.Options();
  options.chat.maxTotalOutputBytes = 16 << 20;
  QVERIFY(f.Start(options));
  double held = 0;
  FreshClients fresh(f.ChatPort(), f.service->HttpPort(), [&] {
    held = std::max(held, f.service->Chat().OutputHeld() / (1024.0 * 1024.0));
    return ResidentMiB();
  });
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
  const Figures fig = fresh.During("clients that never read");
  flood.stop();
  qInfo("clients that never read: at most %.1f MiB unsent held for all clients", held);
  QVERIFY(held <= 16 + 1);
  VERIFY_SERVED(fig, MiB(80, 300));
}

QTEST_GUILESS_MAIN(TestServerLoad)
#include "tst_serverload.moc"
