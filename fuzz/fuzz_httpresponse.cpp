// Fuzz target: what the page reader does with an HTTP reply (ReadReply): the
// wait in its event loop, the size cap, the redirect check, the whole-request
// timer and the verdict. A scripted QNetworkReply plays what the input says,
// from inside the reader's event loop; the timer fires only when the script
// says so, or when the script ends before the reply does (as time would run
// out), so nothing waits for real time. The event loop runs on a dispatcher
// of the harness's own (StillDispatcher): there are no sockets here, so a
// pass of the loop only sends the posted events and fires the timers that
// are due, without a system call.
//
// Input layout:
//   byte 0  bits 0-2: the page's address (kOrigins below); bit 3: an abort
//           finishes the reply on the next pass of the event loop rather than
//           at once; bits 4-7: how many steps play before the reader starts
//           (nothing listens to them yet).
//   then steps, each an op byte (taken modulo 9) and its fields; a step cut
//   short by the end of the input is dropped:
//     0 status    c (2 bytes, little endian): the status code becomes
//                 c % 1000 (0: none), with a reason phrase.
//     1 header    n, n bytes, m, m bytes: a raw header and its value.
//     2 data      n, n bytes, r: the bytes arrive, r % 16 + 1 times over.
//     3 fill      b, d (signed), t: bytes b arrive until kMaxPageBody + d have
//                 arrived in all: all but the last 2^(t % 8) at once, those
//                 t / 8 % 16 + 1 at a time.
//     4 redirect  k, n, n bytes: a redirect to a target of kind k % 12, a
//                 variant k / 12 of it, made with the n bytes (MakeTarget
//                 below). Most kinds say by how they are made whether they
//                 stay within the page's origin; for the rest the harness
//                 resolves the target and compares scheme, host and port.
//     5 error     e: the network error kErrors[e % 8], and the reply ends.
//     6 finish    the reply ends.
//     7 expire    the whole-request timer fires.
//     8 yield     the event loop runs once before the next step.
// The reply plays nothing more once it has ended; after a redirect nobody
// answered (before the reader listens) it waits, as a real one does.
//
// Checked: every redirect the reader hears is either allowed or refused
// (aborting the reply), and allowed exactly when the harness finds the
// target within the page's scheme, host and port; the reader reads at most
// kMaxPageBody bytes, and all that arrived unless it aborted the reply; the
// body is what it read, cut at the first 0x00; it aborts only at the cap,
// for a refused redirect or when the timer fired; the page is ok exactly
// when no redirect was refused, the timer did not fire, the status is 2xx
// and the reply either ended without an error or gave the cap's worth.
// ReadReply returns only once the reply has ended, with the event loop level
// as before, and nothing it connected answers a signal afterwards. A closed
// reply is never read. The reader never waits in its loop once nothing is
// left that could end the reply (no event posted, no timer started).
#include <QAbstractEventDispatcher>
#include <QByteArray>
#include <QByteArrayView>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>
#include <QUrl>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "FuzzSupport.h"
#include "ReplyReader.h"

using namespace tertul;

using tertul::fuzz::Check;
using tertul::fuzz::Fail;
using tertul::fuzz::Filler;

namespace {

// The page's address, and its parts as the targets below spell them.
struct Origin {
  const char* url;
  const char* scheme;
  const char* host;  // as written in an address
  int port;          // the port in effect
  bool defaultPort;  // the scheme's own
};
constexpr Origin kOrigins[] = {
    {"http://127.0.0.1:8080/chat/azulframe.htm", "http", "127.0.0.1", 8080, false},
    {"http://Chat.Example/chat/exedra.htm", "http", "chat.example", 80, true},
    {"https://web.example/x", "https", "web.example", 443, true},
    {"http://[::1]:8080/a", "http", "[::1]", 8080, false},
    {"http://web.example:80/a", "http", "web.example", 80, true},
    {"https://web.example:443/", "https", "web.example", 443, true},
    {"http://ana:clave@web.example:8080/p", "http", "web.example", 8080, false},
    {"http://127.0.0.1:8888/?q=1#arriba", "http", "127.0.0.1", 8888, false},
};

constexpr QNetworkReply::NetworkError kErrors[] = {
    QNetworkReply::ConnectionRefusedError,   QNetworkReply::RemoteHostClosedError,
    QNetworkReply::HostNotFoundError,        QNetworkReply::TimeoutError,
    QNetworkReply::ContentNotFoundError,     QNetworkReply::TooManyRedirectsError,
    QNetworkReply::ProtocolFailure,          QNetworkReply::InternalServerError,
};

// The origins as addresses, made once.
const QUrl& OriginUrl(const Origin& o) {
  static const QList<QUrl> urls = [] {
    QList<QUrl> list;
    for (const Origin& origin : kOrigins) list.append(QUrl(QString::fromLatin1(origin.url)));
    return list;
  }();
  return urls[&o - kOrigins];
}

// The harness's own test of an origin, written apart from the reader's: the
// scheme, host and port of the resolved address, compared as case-folded
// text, with the scheme's own port where none is given.
struct OriginKey {
  QString scheme;
  QString host;
  int port;
  bool operator==(const OriginKey&) const = default;
};

OriginKey KeyOf(const QUrl& url) {
  OriginKey key{url.scheme().toCaseFolded(), url.host().toCaseFolded(), url.port()};
  if (key.port < 0) {
    key.port = key.scheme == QLatin1String("http") ? 80 : key.scheme == QLatin1String("https") ? 443 : -1;
  }
  return key;
}

// An origin's parts as the targets below spell them, and its key, made once.
struct OriginParts {
  QByteArray scheme;
  QByteArray schemeUpper;
  QByteArray host;
  QByteArray hostUpper;
  QByteArray port;  // ":8080"
  OriginKey key;
};

const OriginParts& PartsOf(const Origin& o) {
  static const QList<OriginParts> parts = [] {
    QList<OriginParts> list;
    for (const Origin& origin : kOrigins) {
      const QByteArray scheme = origin.scheme;
      const QByteArray host = origin.host;
      list.append({scheme, scheme.toUpper(), host, host.toUpper(), ":" + QByteArray::number(origin.port),
                   KeyOf(OriginUrl(origin))});
    }
    return list;
  }();
  return parts[&o - kOrigins];
}

bool SameOriginByKey(const Origin& o, const QUrl& target) {
  return PartsOf(o).key == KeyOf(OriginUrl(o).resolved(target));
}

// Appends the n bytes at p as letters, digits and "-._~", for the parts of a
// target that must not change what kind of address it is.
void AppendSafe(QByteArray& out, const char* p, qsizetype n) {
  static const char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789-._~";
  const qsizetype at = out.size();
  out.resize(at + n);
  char* const to = out.data() + at;
  for (qsizetype i = 0; i < n; ++i) to[i] = kAlphabet[static_cast<unsigned char>(p[i]) % 40];
}

// Writes a redirect target into l (from its start) and tells whether it
// stays within the page's origin; s stands for the n bytes at p made safe.
// Where the harness has to parse the target to tell, *parsed is set to it,
// so that it is not parsed twice.
bool MakeTarget(const Origin& o, int kind, int variant, const char* p, qsizetype n, QByteArray& l, QUrl* parsed) {
  const OriginParts& op = PartsOf(o);
  const bool v1 = variant & 1;
  const bool stays = !v1;
  l.resize(0);
  switch (kind) {
    case 0:  // an absolute path: "/" s
      l.append('/');
      AppendSafe(l, p, n);
      return true;
    case 1:  // a relative path (or none: the page itself): s
      AppendSafe(l, p, n);
      return true;
    case 2:  // a query or a fragment: "?" s, "#" s
      l.append(v1 ? '#' : '?');
      AppendSafe(l, p, n);
      return true;
    case 3:  // the same origin, spelled otherwise: scheme "://" host [port] "/" s
      l.append((variant & 2) ? op.schemeUpper : op.scheme).append("://").append((variant & 4) ? op.hostUpper : op.host);
      if (!o.defaultPort || (variant & 8)) l.append(op.port);
      l.append('/');
      AppendSafe(l, p, n);
      return true;
    case 4: {  // another scheme: other "://" host port "/" s
      static const char* const kOthers[] = {"https", "http", "ftp", "file", "ws"};
      const char* other = kOthers[variant % 5];
      if (op.scheme == other) other = "gopher";
      l.append(other).append("://").append(op.host).append(op.port).append('/');
      AppendSafe(l, p, n);
      return false;
    }
    case 5:  // another host: scheme "://" other port "/" s
      l.append(op.scheme).append("://");
      if (op.host.startsWith('[')) {
        l.append("[::3]");
      } else if (v1) {
        l.append("otro.").append(op.host);
      } else {
        l.append("otro.example");
      }
      l.append(op.port).append('/');
      AppendSafe(l, p, n);
      return false;
    case 6:  // another port: scheme "://" host ":" other "/" s
      l.append(op.scheme).append("://").append(op.host).append(':').append(QByteArray::number(o.port + 1 + variant));
      l.append('/');
      AppendSafe(l, p, n);
      return false;
    case 7:  // a network-path reference: "//" host port "/" s, or elsewhere
      l.append("//");
      if (stays) {
        l.append(op.host).append(op.port).append('/');
      } else {
        l.append("otro.example/");
      }
      AppendSafe(l, p, n);
      return stays;
    case 8:  // user information before the host
      if (stays) {
        l.append(op.scheme).append("://u");
        AppendSafe(l, p, n);
        l.append(":clave@").append(op.host).append(op.port).append('/');
      } else {
        l.append(op.scheme).append("://web.example").append(op.port).append("@otro.example/");
      }
      return stays;
    case 9:  // an IPv6 host: scheme "://" v6 port "/" s
      l.append(op.scheme).append("://").append(v1 ? "[::2]" : (variant & 2) ? "[0:0:0:0:0:0:0:1]" : "[::1]");
      l.append(op.port).append('/');
      AppendSafe(l, p, n);
      return !v1 && op.host == "[::1]";
    case 10:  // percent escapes, in the path or in the host
      if (!v1) {
        l.append("/%2E%2E/%41%2f");
        AppendSafe(l, p, n);
        return true;
      }
      l.append(op.scheme).append("://%77eb.example").append(op.port).append('/');
      break;
    default:  // anything
      l.append(p, n);
      break;
  }
  *parsed = QUrl::fromEncoded(l, QUrl::TolerantMode);
  return SameOriginByKey(o, *parsed);
}

// A reply that plays what it is told and records what the reader does. One
// serves every input: Begin opens it for the page, and Clear, at the end of
// the input, drops what the input gave it (status, headers, error, a new
// address), so that no input keeps memory of its own beyond its end.
class ScriptedReply final : public QNetworkReply {
 public:
  ScriptedReply() {
    setOperation(QNetworkAccessManager::GetOperation);
    connect(this, &QNetworkReply::redirectAllowed, this, [this] {
      Check(!returned, "a redirect was allowed after ReadReply returned");
      ++allowed;
    });
  }

  void Begin(const QUrl& url, bool queuedAbort) {
    arrived.resize(0);  // the buffer keeps its room from input to input
    read = 0;
    allowed = 0;
    aborts = 0;
    aborted = false;
    scriptError = NoError;
    returned = false;
    queuedAbort_ = queuedAbort;
    setFinished(false);
    setUrl(url);
    open(QIODevice::ReadOnly | QIODevice::Unbuffered);
  }

  void Clear() {
    setError(NoError, QString());
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, QVariant());
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, QVariant());
    const QList<QByteArray> names = rawHeaderList();
    for (const QByteArray& name : names) setRawHeader(name, QByteArray());  // a null value removes it
    setUrl(QUrl());
    if (isOpen()) close();
  }

  void abort() override {
    Check(!returned, "the reply was aborted after ReadReply returned");
    ++aborts;
    if (aborted || isFinished()) return;  // as a real reply: once is enough
    aborted = true;
    close();
    setError(OperationCanceledError, QStringLiteral("Operation canceled"));
    emit errorOccurred(OperationCanceledError);
    if (queuedAbort_) {
      QMetaObject::invokeMethod(this, [this] { End(); }, Qt::QueuedConnection);
    } else {
      End();
    }
  }
  qint64 bytesAvailable() const override { return arrived.size() - read + QIODevice::bytesAvailable(); }

  bool Ended() const { return aborted || isFinished(); }
  void End() {
    if (isFinished()) return;
    setFinished(true);
    emit readChannelFinished();
    emit finished();
  }
  void Status(int code) {
    setAttribute(QNetworkRequest::HttpStatusCodeAttribute, code ? QVariant(code) : QVariant());
    static const QVariant kReason(QByteArray("Razón"));
    setAttribute(QNetworkRequest::HttpReasonPhraseAttribute, code ? kReason : QVariant());
    emit metaDataChanged();
  }
  void Header(const QByteArray& name, const QByteArray& value) {
    setRawHeader(name, value);
    emit metaDataChanged();
  }
  void Arrive(const char* p, qsizetype n) {
    arrived.append(p, n);
    emit readyRead();
  }
  void Error(NetworkError e) {
    setError(e, QStringLiteral("scripted"));
    scriptError = e;
    emit errorOccurred(e);
    End();
  }
  // Reports a redirect; true when the reader answered it, by allowing it or
  // by aborting the reply. The reader follows the signal alone, so the reply
  // plays no more than the signal: a Location header (a parse of Qt's own)
  // is the input's to send, as a header step, and the reply's address stays
  // the page's (the reader judges every target against the page's origin).
  bool Redirect(const QUrl& target) {
    const int allowedBefore = allowed;
    emit redirected(target);
    return allowed > allowedBefore || aborted;
  }

  QByteArray arrived;  // every byte the script delivered
  qsizetype read = 0;  // the reader has read arrived[0, read)
  int allowed = 0;
  int aborts = 0;
  bool aborted = false;
  NetworkError scriptError = NoError;
  bool returned = false;  // ReadReply has returned

 protected:
  qint64 readData(char* out, qint64 max) override {
    Check(!returned, "the reply was read after ReadReply returned");
    const qint64 n = std::min<qint64>(max, arrived.size() - read);
    std::memcpy(out, arrived.constData() + read, static_cast<size_t>(n));
    read += n;
    return n;
  }

 private:
  bool queuedAbort_ = false;
};

// Reads the steps of data[0, size).
class Steps {
 public:
  Steps(const uint8_t* data, size_t size) : p_(data), end_(data + size) {}
  bool Has(size_t n) const { return static_cast<size_t>(end_ - p_) >= n; }
  uint8_t Byte() { return *p_++; }
  const char* Take(size_t n) {
    const char* at = reinterpret_cast<const char*>(p_);
    p_ += n;
    return at;
  }

 private:
  const uint8_t* p_;
  const uint8_t* end_;
};

// Plays the steps into the reply; what the reader does is checked as it
// happens.
class Player {
 public:
  Player(ScriptedReply& reply, QTimer& timer, const Origin& origin, Steps steps)
      : reply_(reply), timer_(timer), origin_(origin), steps_(steps) {}

  // Plays `count` steps at once, before the reader starts.
  void Prelude(int count) {
    for (int i = 0; i < count && !reply_.Ended() && !waiting_; ++i) {
      if (!PlayOne()) return;
    }
  }

  // Plays until a step needs the event loop, the reply ends or the steps do;
  // when they end first, the time is up.
  void Play() {
    if (reply_.Ended()) return;
    while (!waiting_) {
      const int next = PlayOne();
      if (next < 0 || reply_.Ended()) return;  // waits for the loop, or done
      if (next == 0) break;                    // no steps left
    }
    timer_.start(0);
  }

  void PlayLater() {
    QMetaObject::invokeMethod(
        &reply_, [this] { Play(); }, Qt::QueuedConnection);
  }

  bool listening = false;  // the reader is reading
  bool offOrigin = false;  // the reader heard a redirect elsewhere
  bool expired = false;    // the timer fired while the reader listened

 private:
  // One step: 1 when played, 0 when no step is left, -1 when the rest plays
  // after the event loop's next pass.
  int PlayOne() {
    if (!steps_.Has(1)) return 0;
    switch (steps_.Byte() % 9) {
      case 0:  // status
        if (!steps_.Has(2)) return 0;
        reply_.Status((steps_.Byte() | steps_.Byte() << 8) % 1000);
        return 1;
      case 1: {  // header
        if (!steps_.Has(1)) return 0;
        const size_t n = steps_.Byte();
        if (!steps_.Has(n + 1)) return 0;
        const QByteArray name(steps_.Take(n), static_cast<qsizetype>(n));
        const size_t m = steps_.Byte();
        if (!steps_.Has(m)) return 0;
        reply_.Header(name, QByteArray(steps_.Take(m), static_cast<qsizetype>(m)));
        return 1;
      }
      case 2: {  // data
        if (!steps_.Has(1)) return 0;
        const size_t n = steps_.Byte();
        if (!steps_.Has(n + 1)) return 0;
        const char* bytes = steps_.Take(n);
        const int times = steps_.Byte() % 16 + 1;
        for (int i = 0; i < times && !reply_.Ended(); ++i) reply_.Arrive(bytes, static_cast<qsizetype>(n));
        return 1;
      }
      case 3: {  // fill
        if (!steps_.Has(3)) return 0;
        const char b = static_cast<char>(steps_.Byte());
        const qsizetype total = kMaxPageBody + static_cast<int8_t>(steps_.Byte());
        const uint8_t t = steps_.Byte();
        const qsizetype tail = qsizetype(1) << (t % 8);
        const qsizetype piece = t / 8 % 16 + 1;
        const qsizetype bulk = total - tail - reply_.arrived.size();
        if (bulk > 0) reply_.Arrive(Filler(b, bulk), bulk);
        while (!reply_.Ended() && reply_.arrived.size() < total) {
          const qsizetype n = std::min(piece, total - reply_.arrived.size());
          reply_.Arrive(Filler(b, n), n);
        }
        return 1;
      }
      case 4: {  // redirect
        if (!steps_.Has(2)) return 0;
        const uint8_t k = steps_.Byte();
        const size_t n = steps_.Byte();
        if (!steps_.Has(n)) return 0;
        static QByteArray location;  // keeps its room from step to step
        QUrl target;
        const bool same =
            MakeTarget(origin_, k % 12, k / 12, steps_.Take(n), static_cast<qsizetype>(n), location, &target);
        if (target.isEmpty()) target = QUrl::fromEncoded(location, QUrl::TolerantMode);
        const int allowed = reply_.allowed;
        const int aborts = reply_.aborts;
        const bool answered = reply_.Redirect(target);
        if (!listening) {
          // Nobody heard it: the reply waits for an answer.
          waiting_ = !answered;
          return 1;
        }
        const bool wasAllowed = reply_.allowed == allowed + 1 && reply_.aborts == aborts;
        const bool wasRefused = reply_.aborts == aborts + 1 && reply_.allowed == allowed;
        Check(wasAllowed || wasRefused, "a redirect was neither allowed nor refused, or both");
        Check(wasAllowed == same,
              same ? "a redirect within the page's origin was refused" : "a redirect to another origin was allowed");
        if (!same) offOrigin = true;
        return 1;
      }
      case 5:  // error
        if (!steps_.Has(1)) return 0;
        reply_.Error(kErrors[steps_.Byte() % 8]);
        return 1;
      case 6:  // finish
        reply_.End();
        return 1;
      case 7:  // expire: the harness's timeout slot plays on
        timer_.start(0);
        return listening ? -1 : 1;
      case 8:  // yield
        if (!listening) return 1;
        PlayLater();
        return -1;
    }
    return 1;
  }

  ScriptedReply& reply_;
  QTimer& timer_;
  const Origin& origin_;
  Steps steps_;
  bool waiting_ = false;  // for an answer to a redirect nobody heard
};

// The main thread's event dispatcher: no sockets, no system calls. A pass
// sends the events posted so far and then fires the timers that are due; a
// pass that is told to wait while nothing was posted and no timer is due
// sleeps until the next timer, and finds a reader stuck for good when there
// is none.
class StillDispatcher final : public QAbstractEventDispatcher {
 public:
  bool processEvents(QEventLoop::ProcessEventsFlags flags) override {
    interrupted_ = false;
    for (;;) {
      const bool posted = std::exchange(posted_, false);
      emit awake();
      QCoreApplication::sendPostedEvents();
      const bool fired = !interrupted_ && FireDue();
      if (posted || fired || interrupted_ || !(flags & QEventLoop::WaitForMoreEvents)) return posted || fired;
      if (posted_) continue;
      if (timers_.empty()) Fail("the reader waits for a reply that nothing is left to end");
      QDeadlineTimer next = timers_.front().due;
      for (const Timer& t : timers_) next = std::min(next, t.due);
      std::this_thread::sleep_for(std::chrono::milliseconds(next.remainingTime()));
    }
  }
  void registerSocketNotifier(QSocketNotifier*) override { Fail("a socket was watched in a target without any"); }
  void unregisterSocketNotifier(QSocketNotifier*) override {}
  void registerTimer(int id, qint64 interval, Qt::TimerType type, QObject* object) override {
    timers_.push_back({id, interval, type, object, QDeadlineTimer(interval)});
  }
  bool unregisterTimer(int id) override {
    const auto it = Find(id);
    if (it == timers_.end()) return false;
    timers_.erase(it);
    return true;
  }
  bool unregisterTimers(QObject* object) override {
    return std::erase_if(timers_, [object](const Timer& t) { return t.object == object; }) > 0;
  }
  QList<TimerInfo> registeredTimers(QObject* object) const override {
    QList<TimerInfo> list;
    for (const Timer& t : timers_) {
      if (t.object == object) list.append(TimerInfo(t.id, static_cast<int>(t.interval), t.type));
    }
    return list;
  }
  int remainingTime(int id) override {
    const auto it = Find(id);
    return it == timers_.end() ? -1 : static_cast<int>(it->due.remainingTime());
  }
  void wakeUp() override { posted_ = true; }
  void interrupt() override { interrupted_ = true; }

 private:
  struct Timer {
    int id;
    qint64 interval;
    Qt::TimerType type;
    QObject* object;
    QDeadlineTimer due;
  };

  std::vector<Timer>::iterator Find(int id) {
    return std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
  }
  std::vector<Timer>::const_iterator Find(int id) const {
    return std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; });
  }

  // Fires each timer that is due once; a timer event may stop or start
  // timers, so each is looked up again by its id.
  bool FireDue() {
    due_.clear();
    for (const Timer& t : timers_) {
      if (t.due.hasExpired()) due_.push_back(t.id);
    }
    for (const int id : due_) {
      const auto it = Find(id);
      if (it == timers_.end()) continue;
      it->due = QDeadlineTimer(it->interval);
      QObject* const object = it->object;
      QTimerEvent event(id);
      QCoreApplication::sendEvent(object, &event);
      if (interrupted_) break;
    }
    return !due_.empty();
  }

  std::vector<Timer> timers_;
  std::vector<int> due_;  // kept from pass to pass for its room
  bool posted_ = false;
  bool interrupted_ = false;
};

// A read of a closed device shows as a QIODevice warning.
void OnMessage(QtMsgType type, const QMessageLogContext&, const QString& text) {
  if (type != QtDebugMsg && type != QtInfoMsg && text.startsWith(QLatin1String("QIODevice::")))
    Fail("a closed reply was read or written");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  QCoreApplication::setEventDispatcher(new StillDispatcher);
  static QCoreApplication* app = new QCoreApplication(*argc, *argv);
  (void)app;
  qInstallMessageHandler(OnMessage);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const Origin& origin = kOrigins[data[0] & 7];
  const QUrl& originUrl = OriginUrl(origin);
  static ScriptedReply* const reply = new ScriptedReply;
  reply->Begin(originUrl, data[0] & 8);
  // One timer serves every input too; its own slot, connected before any
  // reader's, runs first and plays on after an expiry.
  static Player* current = nullptr;
  static QTimer& timer = *[] {
    auto* t = new QTimer;
    t->setSingleShot(true);
    QObject::connect(t, &QTimer::timeout, t, [] {
      if (current->listening) current->expired = true;
      current->PlayLater();
    });
    return t;
  }();
  Player player(*reply, timer, origin, Steps(data + 1, size - 1));
  current = &player;

  player.Prelude(data[0] >> 4);
  player.PlayLater();
  const int level = QThread::currentThread()->loopLevel();
  player.listening = true;
  const FetchResult result = ReadReply(reply, originUrl, timer);
  player.listening = false;
  reply->returned = true;

  Check(QThread::currentThread()->loopLevel() == level, "an event loop was left running");
  Check(reply->isFinished(), "ReadReply returned before the reply ended");
  const qsizetype read = reply->read;
  Check(read <= kMaxPageBody, "more than kMaxPageBody bytes were read");
  QByteArrayView expected = QByteArrayView(reply->arrived).first(read);
  const qsizetype zero = expected.indexOf('\0');
  if (zero >= 0) expected = expected.first(zero);
  Check(QByteArrayView(result.body) == expected, "the body is not what was read, cut at its first 0x00");
  const bool capped = read == kMaxPageBody;
  if (reply->aborts == 0) {
    Check(read == reply->arrived.size(), "bytes that arrived were left unread");
  } else {
    Check(capped || player.offOrigin || player.expired, "the reply was aborted without a cause");
  }
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  const bool completed = !reply->aborted && reply->scriptError == QNetworkReply::NoError;
  const bool ok = !player.offOrigin && !player.expired && status >= 200 && status < 300 && (capped || completed);
  Check(result.ok == ok, ok ? "a page that arrived was not ok" : "a page that failed was ok");

  // Nothing of the reader answers any more.
  const int allowed = reply->allowed;
  emit reply->readyRead();
  emit reply->redirected(QUrl("http://otro.example/"));
  emit reply->finished();
  timer.start(0);
  QCoreApplication::processEvents();
  Check(reply->allowed == allowed, "a redirect was answered after ReadReply returned");
  // What the script left queued (a late end, a pass of the player) goes
  // with this input, as it would with a deleted reply.
  QCoreApplication::removePostedEvents(reply);
  reply->Clear();
  timer.stop();
  current = nullptr;
  return 0;
}
