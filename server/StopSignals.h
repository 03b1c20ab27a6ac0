#pragma once
// A request to stop the service as an event of the Qt event loop. On POSIX
// systems these are SIGINT and SIGTERM: the two signals are blocked and read
// from a descriptor, so no handler runs in signal context. On Windows they
// are the console's control events (Ctrl+C, Ctrl+Break, the console window
// closing), which the system delivers on a thread of its own.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace tertul::server {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it
// starts afterwards; call it first thing in main. Nothing to block on
// Windows.
void BlockStopSignals();

class StopSignals : public QObject {
  Q_OBJECT
 public:
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;
  bool IsValid() const { return valid_; }

 signals:
  // signalName: "SIGINT" or "SIGTERM" (on Windows, Ctrl+C is SIGINT and the
  // other console events SIGTERM).
  void stopRequested(const QByteArray& signalName);

 private:
#ifndef Q_OS_WIN
  void OnReadable();

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
#endif
  bool valid_ = false;
};

}  // namespace tertul::server
