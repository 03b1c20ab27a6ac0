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
// what was leaked or kept elsewhere).
//
//   build-release/bin/soak_hostile [--minutes N] [--rate FRAMES_PER_SECOND] [--seed N] [--screenshot FILE]
//
// With --screenshot the main window is saved as a picture at the end, before
// the windows are closed.
//
// The service runs in the client's process, so both share one event loop
// and the figures include the service's own (small, steady) memory.
#include <malloc.h>

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QMdiArea>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "ChannelWindow.h"
#include "ClientState.h"
#include "Codec.h"
#include "DialogQueue.h"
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
  Soak(ScriptedPeer& peer, MainWindow& form, quint32 seed) : peer_(peer), form_(form), random_(seed) {}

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
  MainWindow& form_;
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

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  qputenv("no_proxy", "127.0.0.1,localhost");
  QApplication app(argc, argv);
  double minutes = 10;
  int rate = 1000;
  quint32 seed = 1;
  QString screenshot;
  for (int i = 1; i + 1 < argc; i += 2) {
    const QByteArray a = argv[i];
    if (a == "--minutes") minutes = QByteArray(argv[i + 1]).toDouble();
    else if (a == "--rate") rate = QByteArray(argv[i + 1]).toInt();
    else if (a == "--seed") seed = QByteArray(argv[i + 1]).toUInt();
    else if (a == "--screenshot") screenshot = QString::fromLocal8Bit(argv[i + 1]);
  }
  if (minutes <= 0 || rate <= 0) {
    std::fprintf(stderr, "usage: soak_hostile [--minutes N] [--rate FRAMES_PER_SECOND] [--seed N] [--screenshot FILE]\n");
    return 2;
  }

  const Config config = TestConfig();
  ScriptedPeer peer(config.ScrambleKey, config.AccessToken);
  if (!peer.Start()) return 1;
  Config clientConfig = config;
  clientConfig.DefaultWebHost = peer.WebHost();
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
  if (!WaitFor([&] { return form.categoryCombo->count() > 0; }, 10000)) return 1;
  for (const QByteArray& room : kChannels) {
    peer.Send("servidor:RPL_JOIN " + room + ":Ana 0");
    peer.Send("servidor:RPL_NAMES " + room + ":Ana 0 Bea 0");
    peer.Send("servidor:RPL_NAMESEND");
  }
  if (!WaitFor([&] { return form.State().Channels.Count() == kChannels.size() && form.State().NamesRequests.empty(); },
               10000))
    return 1;
  WaitFor([] { return false; }, 500);  // settle and paint

  const double rssBefore = ResidentMiB();
  const double heapBefore = HeapMiB();
  std::printf("soak: %.1f min at %d frames/s, seed %u\n", minutes, rate, seed);
  std::printf("before: resident %.1f MiB (%s), heap in use %.1f MiB\n", rssBefore, ResidentParts().constData(),
              heapBefore);
  std::fflush(stdout);

  Soak soak(peer, form, seed);
  int pongs = 0;
  QObject::connect(&peer, &ScriptedPeer::lineReceived, [&](const QByteArray& line) {
    if (line.contains(":PONG servidor:s")) ++pongs;
  });
  QElapsedTimer clock;
  clock.start();
  qint64 worstStall = 0;
  QElapsedTimer sinceTick;
  sinceTick.start();
  QTimer tick;
  tick.setTimerType(Qt::PreciseTimer);
  QObject::connect(&tick, &QTimer::timeout, [&] {
    worstStall = std::max(worstStall, sinceTick.restart() - 10);
    soak.Tick(clock.elapsed(), rate);
    if (peer.lines.size() > 100000) peer.lines.clear();  // the service's record of what it heard
  });
  tick.start(10);
  const qint64 totalMs = qint64(minutes * 60000);
  qint64 nextReport = 60000;
  while (clock.elapsed() < totalMs) {
    WaitFor([&] { return clock.elapsed() >= std::min(nextReport, totalMs); }, int(totalMs));
    if (clock.elapsed() >= nextReport || clock.elapsed() >= totalMs) {
      const Holdings h = Count(form);
      std::printf(
          "%5.1f min: %lld frames sent, resident %.1f MiB, heap %.1f MiB, %lld transcript lines, %lld members, %lld "
          "channels, %lld private windows, %d boxes, %d of %d PINGs answered, longest stall %lld ms, connected %d\n",
          clock.elapsed() / 60000.0, static_cast<long long>(soak.Sent()), ResidentMiB(), HeapMiB(),
          static_cast<long long>(h.lines), static_cast<long long>(h.users), static_cast<long long>(h.channels),
          static_cast<long long>(h.queries), boxes, pongs, soak.PingsSent(), static_cast<long long>(worstStall),
          int(form.chatSocket->state() == QAbstractSocket::ConnectedState));
      std::fflush(stdout);
      nextReport += 60000;
    }
  }
  tick.stop();
  // The last PING, then the count of the answered ones.
  peer.lines.clear();
  peer.Send("servidor:PING fin");
  const bool alive = WaitFor([&] { return peer.lines.contains(form.State().OwnNick + ":PONG servidor:fin servidor"); }, 30000);
  WaitFor([] { return false; }, 500);
  const double rssAfter = ResidentMiB();
  const double heapAfter = HeapMiB();
  const Holdings h = Count(form);
  std::printf("after: resident %.1f MiB (%+.1f; %s), heap in use %.1f MiB (%+.1f)\n", rssAfter, rssAfter - rssBefore,
              ResidentParts().constData(), heapAfter, heapAfter - heapBefore);
  std::printf("held: %lld transcript lines, %lld members, %lld channels, %lld private windows; %d boxes shown\n",
              static_cast<long long>(h.lines), static_cast<long long>(h.users), static_cast<long long>(h.channels),
              static_cast<long long>(h.queries), boxes);
  std::printf("%lld frames sent; %d of %d PINGs answered; longest event-loop stall %lld ms; final PING answered: %s\n",
              static_cast<long long>(soak.Sent()), pongs, soak.PingsSent(), static_cast<long long>(worstStall),
              alive ? "yes" : "NO");
  if (!screenshot.isEmpty() && !form.grab().save(screenshot))
    std::fprintf(stderr, "could not save %s\n", qPrintable(screenshot));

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
  // Where the rest lies: the allocator's own view of its arenas.
  const struct mallinfo2 m = mallinfo2();
  std::printf("allocator: %.1f MiB in arenas of which %.1f MiB free, %.1f MiB in %zu mapped blocks\n",
              double(m.arena) / (1024 * 1024), double(m.fordblks) / (1024 * 1024), double(m.hblkhd) / (1024 * 1024),
              m.hblks);
  return alive ? 0 : 1;
}
