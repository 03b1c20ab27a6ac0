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

// Whether one more descriptor can be opened now.
bool OneIsFree() {
#ifdef Q_OS_UNIX
  const int probe = fcntl(0, F_DUPFD_CLOEXEC, 0);
  if (probe < 0) {
    if (errno == EBADF) {
      // No descriptor 0 to copy: ask for a fresh one instead.
      const int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
      if (fd < 0) return false;
      close(fd);
      return true;
    }
    return false;
  }
  close(probe);
#endif
  return true;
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
  if (OneIsFree()) return false;
  paused = true;
  for (QTcpServer* l : Listeners()) l->pauseAccepting();
  QueueRetry();
  return true;
}

void Released() {
  if (!paused) return;
  if (!OneIsFree()) {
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

}  // namespace tertul::server::descriptors
