#include "StopSignals.h"

#ifdef Q_OS_WIN
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <QMutex>
#else
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>
#endif

namespace tertul::server {

#ifdef Q_OS_WIN

// Windows has no SIGTERM to send to a console program, and its SIGINT
// handler would run on a thread the system starts, where nothing of Qt may
// be touched directly. The console control handler runs on such a thread as
// well: it queues the stop request to the StopSignals object's own thread,
// and the event loop ends the service as it does on a signal elsewhere. On
// Ctrl+C and Ctrl+Break it returns at once. When the console window closes,
// or the user logs off or the system shuts down, the system ends the
// process as soon as the handler returns, so the handler waits until the
// service has stopped and said goodbye to its clients (the StopSignals
// object is gone), for a little less than the five seconds the system
// allows.

namespace {

constexpr DWORD kStopWaitMs = 4500;

QMutex handlerLock;
StopSignals* handlerTarget = nullptr;  // guarded by handlerLock

// Set once the StopSignals object is gone. Never closed: a handler thread
// may still be waiting on it while the process ends.
HANDLE StoppedEvent() {
  static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  return event;
}

BOOL WINAPI OnConsoleControl(DWORD event) {
  QByteArray name;
  bool endsProcess = false;
  switch (event) {
    case CTRL_C_EVENT: name = "SIGINT"; break;
    case CTRL_BREAK_EVENT: name = "SIGTERM"; break;
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      name = "SIGTERM";
      endsProcess = true;
      break;
    default: return FALSE;
  }
  {
    QMutexLocker lock(&handlerLock);
    if (!handlerTarget) return FALSE;
    // Queued to the object's thread; dropped if the object is gone by then.
    StopSignals* target = handlerTarget;
    QMetaObject::invokeMethod(
        target, [target, name] { emit target->stopRequested(name); }, Qt::QueuedConnection);
  }
  if (endsProcess && StoppedEvent()) WaitForSingleObject(StoppedEvent(), kStopWaitMs);
  return TRUE;
}

}  // namespace

void BlockStopSignals() {}

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  QMutexLocker lock(&handlerLock);
  if (handlerTarget) return;  // one at a time
  if (StoppedEvent()) ResetEvent(StoppedEvent());
  if (!SetConsoleCtrlHandler(OnConsoleControl, TRUE)) return;
  handlerTarget = this;
  valid_ = true;
}

StopSignals::~StopSignals() {
  if (!valid_) return;
  SetConsoleCtrlHandler(OnConsoleControl, FALSE);
  QMutexLocker lock(&handlerLock);
  handlerTarget = nullptr;
  if (StoppedEvent()) SetEvent(StoppedEvent());
}

#else

namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(QObject* parent) : QObject(parent) {
  const sigset_t set = StopSet();
  fd_ = signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) return;
  valid_ = true;
  notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignals::OnReadable);
}

StopSignals::~StopSignals() {
  notifier_.reset();
  if (fd_ >= 0) close(fd_);
}

void StopSignals::OnReadable() {
  signalfd_siginfo info;
  while (read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    emit stopRequested(info.ssi_signo == SIGINT ? QByteArray("SIGINT") : QByteArray("SIGTERM"));
  }
}

#endif

}  // namespace tertul::server
