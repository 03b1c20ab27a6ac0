#include "Descriptors.h"

#include <QTcpServer>
#include <QTimer>
#include <algorithm>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#endif

namespace tertul::server::descriptors {

namespace {

// How often the listeners look again while paused.
constexpr int kRetryMs = 200;

std::vector<QTcpServer*>& Listeners() {
  static std::vector<QTcpServer*> listeners;
  return listeners;
}
bool paused = false;
bool retryQueued = false;

#ifdef Q_OS_UNIX
// Descriptors left free for the process's own needs (a file, a name
// lookup, the runtime's own checks): the listeners pause while fewer than
// these are free, instead of taking the very last one.
constexpr int kSpare = 4;
#endif

// Whether kSpare more descriptors can be opened now. Elsewhere sockets are
// not counted against a table of descriptors, and there is nothing to check.
bool SpareIsFree() {
#ifdef Q_OS_UNIX
  int fds[kSpare];
  int opened = 0;
  for (; opened < kSpare; ++opened) {
    int fd = fcntl(0, F_DUPFD_CLOEXEC, 0);
    // No descriptor 0 to copy: ask for a fresh one instead.
    if (fd < 0 && errno == EBADF) fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd < 0) break;
    fds[opened] = fd;
  }
  for (int i = 0; i < opened; ++i) close(fds[i]);
  return opened == kSpare;
#else
  return true;
#endif
}

void QueueRetry() {
  if (retryQueued) return;
  retryQueued = true;
  QTimer::singleShot(kRetryMs, [] {
    retryQueued = false;
    Released();
  });
}

}  // namespace

void Watch(QTcpServer* listener) {
  Listeners().push_back(listener);
  if (paused) listener->pauseAccepting();
}

void Unwatch(QTcpServer* listener) {
  auto& all = Listeners();
  all.erase(std::remove(all.begin(), all.end(), listener), all.end());
  if (all.empty()) paused = false;
}

bool CheckAfterAccept() {
  if (paused) return true;
  if (SpareIsFree()) return false;
  paused = true;
  for (QTcpServer* l : Listeners()) l->pauseAccepting();
  QueueRetry();
  return true;
}

void Released() {
  if (!paused) return;
  if (!SpareIsFree()) {
    QueueRetry();
    return;
  }
  paused = false;
  for (QTcpServer* l : Listeners()) l->resumeAccepting();
}

bool Paused() { return paused; }

bool RaiseLimit() {
#ifdef Q_OS_UNIX
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_cur == limit.rlim_max) return true;
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
#else
  return false;
#endif
}

bool SetLimit(int count) {
#ifdef Q_OS_UNIX
  rlimit limit{};
  if (count < 0 || getrlimit(RLIMIT_NOFILE, &limit) != 0) return false;
  if (limit.rlim_max != RLIM_INFINITY && static_cast<rlim_t>(count) > limit.rlim_max) return false;
  limit.rlim_cur = static_cast<rlim_t>(count);
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
#else
  (void)count;
  return false;
#endif
}

}  // namespace tertul::server::descriptors
