// End to end, with the service in a process of its own: a logged-in client
// (the real main window, offscreen, one visible channel window) in this
// process, and a scripted service in a child process (this same program
// started with --service), talking over loopback. Two cases:
//
//   flood [N]    the channel is joined first; then N channel messages of 60
//                characters from 10 senders in one write, then a PING
//                (default 100,000);
//   members [N]  the user's own RPL_JOIN, then RPL_NAMES lines of 40 members
//                with their type words, then RPL_NAMESEND and a PING, all in
//                one write (default 50,000 members besides the user).
//
//   build-release/bin/bench_flood [flood|members] [N] [--antiflood]
//                                 [--cpu-client C] [--cpu-service S]
//
// The environment variables TERTUL_BENCH_CPU_CLIENT and
// TERTUL_BENCH_CPU_SERVICE give the cores too. Each process pins itself to
// its core where the platform lets it.
//
// Reported: the time from the first byte written until the client's PONG is
// read, both taken in the service; the time until the channel window's
// transcript (flood) or member list (members) has finished its first paint
// with everything in it, taken in the client; both on the monotonic clock
// the two processes share. Then the client's resident memory before and
// after, per line or per member, and whether every line or member is there.
//
// The flood guard is switched off by default: ten senders writing thousands
// of lines would otherwise be ignored after their fourth line each, and the
// figure would measure dropping messages rather than showing them.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QListView>
#include <QProcess>
#include <QPushButton>
#include <QSet>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <string>

#ifdef __linux__
#include <sched.h>
#endif

#include "ChannelWindow.h"
#include "Codec.h"
#include "ChildService.h"
#include "Fakes.h"
#include "MainWindow.h"
#include "Memory.h"
#include "NickEdit.h"
#include "ScriptedPeer.h"
#include "Transcript.h"
#include "UserList.h"
#include "Wait.h"

using namespace tertul;
using namespace tertul::test;
using tertul::bench::Say;

namespace {

const QByteArray kRoom = "/Amistad/#Madrid";
const QByteArray kOwnNick = "Luis";
const QByteArray kText = QByteArray("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed").left(60);
const QByteArray kPong = kOwnNick + ":PONG servidor:fin servidor";
constexpr int kMembersPerLine = 40;

enum class Case { Flood, Members };

struct Options {
  Case what = Case::Flood;
  int count = 0;  // 0: the case's default
  bool antiflood = false;
  int cpuClient = -1;
  int cpuService = -1;
  bool service = false;
};

Options Parse(int argc, char** argv) {
  Options o;
  o.cpuClient = qEnvironmentVariableIsSet("TERTUL_BENCH_CPU_CLIENT")
                    ? qEnvironmentVariableIntValue("TERTUL_BENCH_CPU_CLIENT")
                    : -1;
  o.cpuService = qEnvironmentVariableIsSet("TERTUL_BENCH_CPU_SERVICE")
                     ? qEnvironmentVariableIntValue("TERTUL_BENCH_CPU_SERVICE")
                     : -1;
  for (int i = 1; i < argc; ++i) {
    const QByteArray a = argv[i];
    if (a == "--antiflood")
      o.antiflood = true;
    else if (a == "--service")
      o.service = true;
    else if (a == "flood")
      o.what = Case::Flood;
    else if (a == "members")
      o.what = Case::Members;
    else if (a == "--cpu-client" && i + 1 < argc)
      o.cpuClient = QByteArray(argv[++i]).toInt();
    else if (a == "--cpu-service" && i + 1 < argc)
      o.cpuService = QByteArray(argv[++i]).toInt();
    else if (a.toInt() > 0)
      o.count = a.toInt();
  }
  if (o.count == 0) o.count = o.what == Case::Flood ? 100000 : 50000;
  return o;
}

// Pins the calling process to one core; says so where it cannot.
void Pin(int cpu, const char* who) {
  if (cpu < 0) return;
#ifdef __linux__
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) std::fprintf(stderr, "%s: cannot pin to core %d\n", who, cpu);
#else
  std::fprintf(stderr, "%s: pinning to a core is not supported here\n", who);
#endif
}

// The i-th member's nick: letters of both cases, now and then a Spanish
// letter, and the index in base 36, so that all are distinct ignoring case.
QByteArray MemberNick(int i) {
  static const char kLetters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ_\xF1\xE1\xE9\xD1";
  quint32 h = quint32(i) * 2654435761u;
  QByteArray nick;
  const int letters = 2 + int(h % 7);
  for (int k = 0; k < letters; ++k) {
    h = h * 1103515245u + 12345u;
    nick += kLetters[(h >> 16) % (sizeof kLetters - 1)];
  }
  return nick + QByteArray::number(i, 36);
}

const char* MemberType(int i) {
  if (i % 97 == 0) return "OPERADOR";
  if (i % 5 == 0) return "USUARIOREGISTRADO";
  return "USUARIONOREGISTRADO";
}

// What the service writes in one go once the client is ready.
QByteArray Payload(const Options& o, const QByteArray& key) {
  QByteArray out;
  if (o.what == Case::Flood) {
    out.reserve(qsizetype(o.count) * 100);
    for (int i = 0; i < o.count; ++i)
      out += EncodeServerFrame("Nick" + QByteArray::number(i % 10) + ":PRIVMSG " + kRoom + ":" + kText, key);
  } else {
    out += EncodeServerFrame("servidor:RPL_JOIN " + kRoom + ":" + kOwnNick + " USUARIONOREGISTRADO", key);
    for (int first = 0; first < o.count; first += kMembersPerLine) {
      QByteArray line = "servidor:RPL_NAMES " + kRoom + ":";
      for (int i = first; i < std::min(o.count, first + kMembersPerLine); ++i) {
        if (i > first) line += ' ';
        line += MemberNick(i) + ' ' + MemberType(i);
      }
      out += EncodeServerFrame(line, key);
    }
    out += EncodeServerFrame("servidor:RPL_NAMESEND " + kRoom, key);
  }
  out += EncodeServerFrame("servidor:PING fin", key);
  return out;
}

// Milliseconds on the monotonic clock, the same in both processes.
qint64 Now() {
  QElapsedTimer t;
  t.start();
  return t.msecsSinceReference();
}

// The child: the scripted service. It tells its web port on stdout, then
// takes commands on stdin ("join", "go", "quit") and reports the times of
// the first byte written and of the PONG read.
int RunService(int argc, char** argv, const Options& o) {
  QCoreApplication app(argc, argv);
  Pin(o.cpuService, "service");
  const Config config = TestConfig();
  ScriptedPeer peer(config.ScrambleKey, config.AccessToken);
  if (!peer.Start()) return 1;
  const QByteArray payload = Payload(o, config.ScrambleKey);
  qint64 sentAt = -1;
  QObject::connect(&peer, &ScriptedPeer::lineReceived, &app, [&](const QByteArray& line) {
    if (line == kPong && sentAt >= 0) {
      const qint64 pongAt = Now();
      Say("pong " + QByteArray::number(sentAt) + ' ' + QByteArray::number(pongAt) + ' ' +
          QByteArray::number(payload.size()));
    }
  });
  auto command = [&](const std::string& c) {
    if (c == "join") {
      peer.Send("servidor:RPL_JOIN " + kRoom + ":" + kOwnNick + " USUARIONOREGISTRADO");
    } else if (c == "go") {
      sentAt = Now();
      peer.SendRaw(payload);
    } else if (c == "quit") {
      app.quit();
    }
  };
  bench::ReadCommands(app, command);
  Say("web " + peer.WebHost());
  return app.exec();
}

// Notes when the watched view has finished its first paint once the data is
// complete: the paint event is handed on from inside the filter, so the
// time is taken after the view has drawn.
class PaintWatch : public QObject {
 public:
  std::function<QWidget*()> target;
  std::function<bool()> complete;
  qint64 paintedAt = -1;
  std::clock_t cpuAt = 0;  // the client's processor time then

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::Paint || inside_ || paintedAt >= 0) return false;
    QWidget* view = target();
    if (watched != view || !complete()) return false;
    inside_ = true;
    QCoreApplication::sendEvent(watched, event);
    inside_ = false;
    paintedAt = Now();
    cpuAt = std::clock();
    return true;
  }

 private:
  bool inside_ = false;
};

int RunClient(int argc, char** argv, const Options& o) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("no_proxy", "127.0.0.1,localhost");
  QApplication app(argc, argv);
  Pin(o.cpuClient, "client");

  QProcess service;
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  QStringList args{QStringLiteral("--service"),
                   o.what == Case::Flood ? QStringLiteral("flood") : QStringLiteral("members"),
                   QString::number(o.count)};
  if (o.cpuService >= 0) args << QStringLiteral("--cpu-service") << QString::number(o.cpuService);
  service.start(QCoreApplication::applicationFilePath(), args);
  QList<QByteArray> said;
  QObject::connect(&service, &QProcess::readyReadStandardOutput, &app, [&] {
    while (service.canReadLine()) said.append(service.readLine().trimmed());
  });
  auto heard = [&](const QByteArray& prefix) -> QByteArray {
    for (const QByteArray& l : said)
      if (l.startsWith(prefix)) return l.mid(prefix.size());
    return QByteArray();
  };
  auto fail = [&](const char* why) {
    std::printf("%s\n", why);
    service.kill();
    service.waitForFinished();
    return 1;
  };
  if (!WaitFor([&] { return !heard("web ").isEmpty(); }, 60000)) return fail("the service did not start");

  Config config = TestConfig();
  config.DefaultWebHost = heard("web ");
  MainWindow form(config);
  form.resize(800, 600);
  form.show();
  form.nickEdit->setText(QString::fromLatin1(kOwnNick));
  form.connectButton->click();
  if (!QTest::qWaitFor([&] { return form.categoryCombo->count() > 0; }, 10000)) return fail("no login");
  if (!o.antiflood) form.floodGuardAction->trigger();

  auto window = [&]() -> ChannelWindow* {
    const QList<ChannelWindow*> all = form.findChildren<ChannelWindow*>();
    return all.isEmpty() ? nullptr : all.first();
  };
  qsizetype linesBefore = 0;
  if (o.what == Case::Flood) {
    service.write("join\n");
    if (!QTest::qWaitFor([&] { return window() != nullptr; }, 5000)) return fail("no channel window");
    QTest::qWait(200);
    linesBefore = window()->transcript->LineCount();
  }

  PaintWatch watch;
  ChannelWindow* shown = nullptr;
  watch.target = [&]() -> QWidget* {
    if (!shown) shown = window();
    if (!shown) return nullptr;
    return o.what == Case::Flood ? shown->transcript->viewport() : shown->userList->viewport();
  };
  watch.complete = [&] {
    return o.what == Case::Flood ? shown->transcript->LineCount() >= linesBefore + o.count
                                 : shown->userModel->rowCount() >= o.count + 1;
  };
  app.installEventFilter(&watch);

  const double before = ResidentMiB();
  const std::clock_t cpuBefore = std::clock();
  service.write("go\n");
  if (!WaitFor([&] { return !heard("pong ").isEmpty() && watch.paintedAt >= 0; }, 300000))
    return fail("no PONG or no paint within 300 s");
  app.removeEventFilter(&watch);
  // Let what is queued settle before reading memory.
  QTest::qWait(100);
  const double after = ResidentMiB();

  const QList<QByteArray> times = heard("pong ").split(' ');
  const qint64 sentAt = times.value(0).toLongLong();
  const qint64 pongMs = times.value(1).toLongLong() - sentAt;
  const qint64 paintMs = watch.paintedAt - sentAt;
  const double cpuMs = double(watch.cpuAt - cpuBefore) * 1000.0 / CLOCKS_PER_SEC;
  const double growth = (after - before) * 1024 * 1024;

  // Every line or member is there, as sent.
  qsizetype found = 0;
  if (o.what == Case::Flood) {
    // Read in place, so that a profile of the run shows little of the check.
    const TranscriptLines& lines = shown->transcript->Lines();
    QList<QByteArray> senders;
    for (int s = 0; s < 10; ++s) senders.append("Nick" + QByteArray::number(s) + ": ");
    for (qsizetype i = 0; i < o.count && linesBefore + i < lines.Count(); ++i) {
      const QByteArrayView line = lines.Bytes(linesBefore + i);
      if (line.contains(senders[i % 10]) && line.endsWith(kText)) ++found;
    }
  } else {
    QSet<QByteArray> listed;
    for (qsizetype r = 0; r < shown->userModel->Count(); ++r) listed.insert(shown->userModel->Nick(r));
    for (int i = 0; i < o.count; ++i) found += listed.contains(MemberNick(i)) ? 1 : 0;
  }

  service.write("quit\n");
  service.closeWriteChannel();
  service.waitForFinished(10000);

  const char* unit = o.what == Case::Flood ? "line" : "member";
  std::printf(
      "%s %d (%s bytes, antiflood %s): PONG %lld ms after the first byte, painted at %lld ms, client CPU %.0f ms\n",
      o.what == Case::Flood ? "flood" : "members", o.count, times.value(2).constData(), o.antiflood ? "on" : "off",
      static_cast<long long>(pongMs), static_cast<long long>(paintMs), cpuMs);
  std::printf("resident memory: %.1f MiB before, %.1f MiB after, %.0f bytes per %s\n", before, after, growth / o.count,
              unit);
  std::printf("%s: %lld of %d there\n", o.what == Case::Flood ? "lines" : "members", static_cast<long long>(found),
              o.count);
  return found == o.count ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const Options o = Parse(argc, argv);
  return o.service ? RunService(argc, argv, o) : RunClient(argc, argv, o);
}
