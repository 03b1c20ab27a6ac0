// A long mixed hostile soak: a scripted service on loopback sends a logged-in
// client a steady stream of frames (1,000 a second by default) drawn at
// random from what a hostile or broken server may send: channel and private
// messages with arbitrary bytes, joins, parts and renames of a pool of nicks,
// long topics, replies of the wrong shape, unknown replies, empty frames,
// stray bytes, 100 KB frames, server errors (the boxes are dismissed at
// once), unsolicited list and search replies, and PINGs. Once a minute it
// prints the client's resident memory and heap in use, what the windows
// hold, the PINGs answered and the longest event-loop stall; at the end,
// the memory before and after, and again once every window has been closed
// (what the windows held is gone then, so what remains above the start is
// what was leaked or kept elsewhere), with where the resident anonymous
// memory then lies.
//
//   build-release/bin/soak_hostile [--minutes N] [--rate FRAMES_PER_SECOND] [--seed N] [--screenshot FILE]
//
// With --screenshot the main window is saved as a picture at the end, before
// the windows are closed.
//
// The service runs in a child process (this same program started with
// --service), so the figures are the client's own: the service's frame
// buffers do not share its heap. The client tells it on stdin when to
// start, asks it for its counts and tells it when to stop; the service
// answers on stdout.
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QProcess>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "ChannelWindow.h"
#include "ClientState.h"
#include "Codec.h"
#include "DialogQueue.h"
#include "ChildService.h"
#include "Fakes.h"
#include "FreedMemory.h"
#include "MainWindow.h"
#include "Memory.h"
#include "NickEdit.h"
#include "Registries.h"
#include "ScriptedPeer.h"
#include "Transcript.h"
#include "UserList.h"
#include "Wait.h"

using namespace tertul;
using namespace tertul::test;
using tertul::bench::Say;

namespace {

double HeapMiB() { return double(mallinfo2().uordblks) / (1024 * 1024); }

// The resident memory split as /proc/self/status gives it: anonymous pages
// (the heap, thread stacks, pictures) and file-backed ones (the code and the
// data of the libraries and fonts mapped in), which no trim can give back.
QByteArray ResidentParts() {
  QFile f(QStringLiteral("/proc/self/status"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  double anon = 0, file = 0;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.size() < 2) continue;
    if (fields[0] == "RssAnon:") anon = fields[1].toDouble() / 1024;
    if (fields[0] == "RssFile:") file = fields[1].toDouble() / 1024;
  }
  return QByteArray("anon ") + QByteArray::number(anon, 'f', 1) + " + file " + QByteArray::number(file, 'f', 1);
}

const QList<QByteArray> kChannels{"/Amistad/#Madrid", "/Amistad/#Sevilla", "/Deportes/#Futbol"};
const QList<QByteArray> kReplies{"RPL_JOIN",  "RPL_PART",      "RPL_NAMES",        "RPL_NAMESEND", "RPL_NICK",
                                 "RPL_TOPIC", "RPL_LIST",      "RPL_LISTCATEGORY", "RPL_PASS",     "PRIVMSG",
                                 "PING",      "ERR_NOSUCHNICK"};

class Soak {
 public:
  Soak(ScriptedPeer& peer, quint32 seed) : peer_(peer), random_(seed) {}

  // The frames due by now, at rate frames a second since start.
  void Tick(qint64 elapsedMs, int rate) {
    const qint64 due = elapsedMs * rate / 1000;
    QByteArray batch;
    while (sent_ < due) {
      batch += EncodeServerFrame(Next(), TestConfig().ScrambleKey);
      ++sent_;
    }
    if (!batch.isEmpty()) peer_.SendRaw(batch);
  }

  qint64 Sent() const { return sent_; }
  int PingsSent() const { return pings_; }

 private:
  int Pick(int n) { return int(random_.bounded(quint32(n))); }
  QByteArray Nick(int pool) { return "u" + QByteArray::number(Pick(pool)); }
  QByteArray Channel() { return kChannels[Pick(int(kChannels.size()))]; }
  // Any bytes but 0x00, up to n of them.
  QByteArray Bytes(int n) {
    QByteArray b(Pick(n + 1), Qt::Uninitialized);
    for (char& c : b) c = char(1 + Pick(255));
    return b;
  }
  QByteArray Words(int n) {
    static const QList<QByteArray> words{"hola", "qu\xE9", "tal", "Ana", "<b>", "%s", "%1", "&amp;", "[*]", "\xA1" "ey!"};
    QByteArray b;
    const int count = Pick(n + 1);
    for (int i = 0; i < count; ++i) b += words[Pick(int(words.size()))] + ' ';
    return b;
  }

  QByteArray Next() {
    const int r = Pick(1000);
    if (r < 350) return Nick(200) + ":PRIVMSG " + Channel() + ":" + (Pick(2) ? Words(40) : Bytes(300));
    if (r < 450) return "servidor:RPL_JOIN " + Channel() + ":" + Nick(2000) + " " + Bytes(12);
    if (r < 550) return "servidor:RPL_PART " + Channel() + ":" + Nick(2000);
    if (r < 600) return Nick(2000) + ":RPL_NICK " + Nick(2000);
    if (r < 650) return Nick(30) + ":PRIVMSG /#PRIV_" + QByteArray::number(Pick(30)) + ":" + Words(20);
    if (r < 680) return "servidor:RPL_TOPIC " + Channel() + ":" + Bytes(2000);
    if (r < 740) {
      // A known reply with a random number of parameters of any shape.
      QByteArray line = Nick(100) + ":" + kReplies[Pick(int(kReplies.size()))];
      const int params = Pick(5);
      for (int i = 0; i < params; ++i) line += (Pick(2) ? " " : ":") + Bytes(20);
      return line;
    }
    if (r < 770) return "servidor:RPL_" + Bytes(10).toHex() + " " + Bytes(50);
    if (r < 800) return QByteArray();
    if (r < 830) return Bytes(200);  // no shape at all
    if (r < 840) return Nick(200) + ":PRIVMSG " + Channel() + ":" + QByteArray(100 * 1000, 'x');
    if (r < 860) return "servidor:PING s" + QByteArray::number(++pings_);
    if (r < 865) return "servidor:ERR_RARO " + Bytes(300);
    if (r < 880) return "servidor:RPL_NAMES " + Channel() + ":" + Nick(30) + " " + Bytes(20);  // a search answer
    if (r < 890) return "servidor:RPL_LISTEND";
    if (r < 895) return "servidor:RPL_LIST /Amistad/#" + Nick(500) + " " + QByteArray::number(Pick(100));
    if (r < 900) return "servidor:RPL_NAMESEND";
    return Nick(200) + ":PRIVMSG " + Channel() + ":" + Words(12);
  }

  ScriptedPeer& peer_;
  QRandomGenerator random_;
  qint64 sent_ = 0;
  int pings_ = 0;
};

struct Holdings {
  qsizetype lines = 0;
  qsizetype users = 0;
  qsizetype channels = 0;
  qsizetype queries = 0;
};

Holdings Count(MainWindow& form) {
  Holdings h;
  const ClientState& s = form.State();
  h.channels = s.Channels.Count();
  h.queries = s.Queries.Count();
  for (QWidget* w : form.findChildren<QWidget*>()) {
    if (auto* t = qobject_cast<Transcript*>(w)) h.lines += t->LineCount();
    if (auto* c = qobject_cast<ChannelWindow*>(w)) h.users += c->userModel->Count();
  }
  return h;
}

// Where the resident anonymous memory lies, from /proc/self/smaps: the
// main heap, the other anonymous mappings (thread arenas and stacks, memory
// mapped in whole blocks, big pictures) and the largest of those.
QByteArray AnonymousMappings() {
  QFile f(QStringLiteral("/proc/self/smaps"));
  if (!f.open(QIODevice::ReadOnly)) return {};
  double heap = 0;
  std::vector<double> others;
  bool anonymous = false, isHeap = false;
  for (const QByteArray& line : f.readAll().split('\n')) {
    const QList<QByteArray> fields = line.simplified().split(' ');
    if (fields.isEmpty() || fields[0].isEmpty()) continue;
    if (fields[0].contains('-') && fields.size() >= 5) {  // a mapping's first line
      const QByteArray name = fields.size() > 5 ? fields[5] : QByteArray();
      isHeap = name == "[heap]";
      anonymous = name.isEmpty() || isHeap;
    } else if (fields[0] == "Rss:" && anonymous && fields.size() > 1) {
      const double mib = fields[1].toDouble() / 1024;
      if (isHeap)
        heap += mib;
      else if (mib > 0)
        others.push_back(mib);
    }
  }
  std::sort(others.begin(), others.end(), std::greater<>());
  double sum = 0;
  for (double o : others) sum += o;
  QByteArray out = "heap " + QByteArray::number(heap, 'f', 1) + " MiB, " +
                   QByteArray::number(qsizetype(others.size())) + " other anonymous mappings " +
                   QByteArray::number(sum, 'f', 1) + " MiB (largest";
  for (std::size_t i = 0; i < std::min<std::size_t>(others.size(), 5); ++i)
    out += ' ' + QByteArray::number(others[i], 'f', 1);
  return out + ")";
}

struct Options {
  double minutes = 10;
  int rate = 1000;
  quint32 seed = 1;
  QString screenshot;
  bool service = false;
};

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i < argc; ++i) {
    const QByteArray a = argv[i];
    const bool more = i + 1 < argc;
    if (a == "--service")
      o.service = true;
    else if (a == "--minutes" && more)
      o.minutes = QByteArray(argv[++i]).toDouble();
    else if (a == "--rate" && more)
      o.rate = QByteArray(argv[++i]).toInt();
    else if (a == "--seed" && more)
      o.seed = QByteArray(argv[++i]).toUInt();
    else if (a == "--screenshot" && more)
      o.screenshot = QString::fromLocal8Bit(argv[++i]);
    else
      return false;
  }
  return o.minutes > 0 && o.rate > 0;
}

// The child: the scripted service. It tells its web host on stdout, then
// takes commands on stdin: "join" (the user's channels with their member
// lists), "go" (the stream of frames starts), "stats" (answers "stats
// <frames sent> <PINGs sent> <PINGs answered>"), "stop" (the stream stops
// and a last PING goes out; "fin" and the counts follow once it is
// answered) and "quit".
int RunService(int argc, char** argv, const Options& o) {
  QCoreApplication app(argc, argv);
  const Config config = TestConfig();
  ScriptedPeer peer(config.ScrambleKey, config.AccessToken);
  if (!peer.Start()) return 1;
  Soak soak(peer, o.seed);
  int pongs = 0;
  bool stopped = false;
  auto counts = [&] {
    return QByteArray::number(soak.Sent()) + ' ' + QByteArray::number(soak.PingsSent()) + ' ' +
           QByteArray::number(pongs);
  };
  QObject::connect(&peer, &ScriptedPeer::lineReceived, &app, [&](const QByteArray& line) {
    if (line.contains(":PONG servidor:s")) ++pongs;
    if (stopped && line.contains(":PONG servidor:fin ")) Say("fin " + counts());
    if (peer.lines.size() > 100000) peer.lines.clear();  // the service's record of what it heard
  });
  QElapsedTimer clock;
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, &app, [&] { soak.Tick(clock.elapsed(), o.rate); });
  auto command = [&](const std::string& c) {
    if (c == "join") {
      for (const QByteArray& room : kChannels) {
        peer.Send("servidor:RPL_JOIN " + room + ":Ana 0");
        peer.Send("servidor:RPL_NAMES " + room + ":Ana 0 Bea 0");
        peer.Send("servidor:RPL_NAMESEND");
      }
    } else if (c == "go") {
      clock.start();
      tick.start(10);
    } else if (c == "stats") {
      Say("stats " + counts());
    } else if (c == "stop") {
      tick.stop();
      stopped = true;
      peer.Send("servidor:PING fin");
    } else if (c == "quit") {
      app.quit();
    }
  };
  bench::ReadCommands(app, command);
  Say("web " + peer.WebHost());
  return app.exec();
}

int RunClient(int argc, char** argv, const Options& o) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("no_proxy", "127.0.0.1,localhost");
  QApplication app(argc, argv);

  QProcess service;
  service.setProcessChannelMode(QProcess::ForwardedErrorChannel);
  service.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--service"), QStringLiteral("--rate"), QString::number(o.rate),
                 QStringLiteral("--seed"), QString::number(o.seed)});
  QList<QByteArray> said;
  QObject::connect(&service, &QProcess::readyReadStandardOutput, &app, [&] {
    while (service.canReadLine()) said.append(service.readLine().trimmed());
  });
  // The service's last line that starts with prefix, without it.
  auto heard = [&](const QByteArray& prefix) -> std::optional<QByteArray> {
    for (auto it = said.crbegin(); it != said.crend(); ++it)
      if (it->startsWith(prefix)) return it->mid(prefix.size());
    return std::nullopt;
  };
  auto ask = [&](const QByteArray& command, const QByteArray& answer, int timeoutMs) -> QList<QByteArray> {
    said.removeIf([&](const QByteArray& l) { return l.startsWith(answer); });
    service.write(command + '\n');
    if (!WaitFor([&] { return heard(answer).has_value(); }, timeoutMs)) return {};
    return heard(answer)->split(' ');
  };
  auto fail = [&](const char* why) {
    std::fprintf(stderr, "%s\n", why);
    service.kill();
    service.waitForFinished();
    return 1;
  };
  if (!WaitFor([&] { return heard("web ").has_value(); }, 60000)) return fail("the service did not start");

  Config clientConfig = TestConfig();
  clientConfig.DefaultWebHost = *heard("web ");
  MainWindow form(clientConfig);
  int boxes = 0;
  form.Dialogs().SetPresenter([&](const DialogQueue::Request&) -> std::optional<QByteArray> {
    ++boxes;
    return std::nullopt;
  });
  form.resize(900, 700);
  form.show();
  form.nickEdit->setText(QStringLiteral("Ana"));
  form.connectButton->click();
  if (!WaitFor([&] { return form.categoryCombo->count() > 0; }, 10000)) return fail("no login");
  service.write("join\n");
  if (!WaitFor([&] { return form.State().Channels.Count() == kChannels.size() && form.State().NamesRequests.empty(); },
               10000))
    return fail("the channels were not joined");
  WaitFor([] { return false; }, 500);  // settle and paint

  const double rssBefore = ResidentMiB();
  const double heapBefore = HeapMiB();
  std::printf("soak: %.1f min at %d frames/s, seed %u; the service in a process of its own\n", o.minutes, o.rate,
              o.seed);
  std::printf("before: resident %.1f MiB (%s), heap in use %.1f MiB\n", rssBefore, ResidentParts().constData(),
              heapBefore);
  std::fflush(stdout);

  // The longest stall of the client's event loop: the longest a 10 ms timer
  // waited beyond its interval.
  qint64 worstStall = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] { worstStall = std::max(worstStall, sinceTick.restart() - 10); });
  QElapsedTimer clock;
  clock.start();
  tick.start(10);
  service.write("go\n");
  const qint64 totalMs = qint64(o.minutes * 60000);
  qint64 nextReport = 60000;
  while (clock.elapsed() < totalMs) {
    WaitFor([&] { return clock.elapsed() >= std::min(nextReport, totalMs); }, int(totalMs));
    if (clock.elapsed() >= nextReport || clock.elapsed() >= totalMs) {
      const QList<QByteArray> counts = ask("stats", "stats ", 10000);
      const Holdings h = Count(form);
      std::printf(
          "%5.1f min: %s frames sent, resident %.1f MiB, heap %.1f MiB, %lld transcript lines, %lld members, %lld "
          "channels, %lld private windows, %d boxes, %s of %s PINGs answered, longest stall %lld ms, connected %d\n",
          clock.elapsed() / 60000.0, counts.value(0, "?").constData(), ResidentMiB(), HeapMiB(),
          static_cast<long long>(h.lines), static_cast<long long>(h.users), static_cast<long long>(h.channels),
          static_cast<long long>(h.queries), boxes, counts.value(2, "?").constData(), counts.value(1, "?").constData(),
          static_cast<long long>(worstStall), int(form.chatSocket->state() == QAbstractSocket::ConnectedState));
      std::fflush(stdout);
      nextReport += 60000;
    }
  }
  tick.stop();
  // The last PING, then the count of the answered ones.
  const QList<QByteArray> counts = ask("stop", "fin ", 30000);
  const bool alive = !counts.isEmpty();
  WaitFor([] { return false; }, 500);
  const double rssAfter = ResidentMiB();
  const double heapAfter = HeapMiB();
  const Holdings h = Count(form);
  std::printf("after: resident %.1f MiB (%+.1f; %s), heap in use %.1f MiB (%+.1f)\n", rssAfter, rssAfter - rssBefore,
              ResidentParts().constData(), heapAfter, heapAfter - heapBefore);
  std::printf("held: %lld transcript lines, %lld members, %lld channels, %lld private windows; %d boxes shown\n",
              static_cast<long long>(h.lines), static_cast<long long>(h.users), static_cast<long long>(h.channels),
              static_cast<long long>(h.queries), boxes);
  std::printf("%s frames sent; %s of %s PINGs answered; longest event-loop stall %lld ms; final PING answered: %s\n",
              counts.value(0, "?").constData(), counts.value(2, "?").constData(), counts.value(1, "?").constData(),
              static_cast<long long>(worstStall), alive ? "yes" : "NO");
  if (!o.screenshot.isEmpty() && !form.grab().save(o.screenshot))
    std::fprintf(stderr, "could not save %s\n", qPrintable(o.screenshot));

  // Everything the windows held goes with them: what is left above the
  // starting heap is what the soak leaked or left behind elsewhere.
  // Channel windows go when the server confirms the part, which this
  // service never does: they are closed as that confirmation would.
  // The client gives the freed memory back itself once the windows are gone;
  // the soak only waits for that.
  int trims = 0;
  form.releaseFreedMemory = [&trims] {
    ReleaseFreedMemory();
    ++trims;
  };
  while (form.State().Channels.Count() > 0) CloseChannel(form.Logic(), form.State().Channels.Text(0));
  form.mdiArea->closeAllSubWindows();
  WaitFor([&] { return form.mdiArea->subWindowList().isEmpty(); }, 30000);
  WaitFor([&] { return trims > 0; }, 30000);
  WaitFor([] { return false; }, 2 * MainWindow::kTrimDelayMs);
  std::printf(
      "after closing every window: resident %.1f MiB (%+.1f; %s), heap in use %.1f MiB (%+.1f), %lld windows left, "
      "%d trims\n",
      ResidentMiB(), ResidentMiB() - rssBefore, ResidentParts().constData(), HeapMiB(), HeapMiB() - heapBefore,
      static_cast<long long>(form.mdiArea->subWindowList().size()), trims);
  // Where the rest lies: the allocator's own view of its arenas, and the
  // mappings that hold the anonymous pages.
  const struct mallinfo2 m = mallinfo2();
  std::printf("allocator: %.1f MiB in arenas of which %.1f MiB free, %.1f MiB in %zu mapped blocks\n",
              double(m.arena) / (1024 * 1024), double(m.fordblks) / (1024 * 1024), double(m.hblkhd) / (1024 * 1024),
              m.hblks);
  std::printf("anonymous: %s\n", AnonymousMappings().constData());
  service.write("quit\n");
  service.closeWriteChannel();
  service.waitForFinished(10000);
  return alive ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(stderr,
                 "usage: soak_hostile [--minutes N] [--rate FRAMES_PER_SECOND] [--seed N] [--screenshot FILE]\n");
    return 2;
  }
  return o.service ? RunService(argc, argv, o) : RunClient(argc, argv, o);
}
