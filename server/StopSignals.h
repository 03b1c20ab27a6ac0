#pragma once
// SIGINT and SIGTERM as events of the Qt event loop. The two signals are
// blocked and read from a signalfd, so no handler runs in signal context.
#include <QObject>
#include <QSocketNotifier>
#include <memory>

namespace tertul::server {

// Blocks SIGINT and SIGTERM for the calling thread and every thread it
// starts afterwards; call it first thing in main.
void BlockStopSignals();

class StopSignals : public QObject {
  Q_OBJECT
 public:
  explicit StopSignals(QObject* parent = nullptr);
  ~StopSignals() override;
  bool IsValid() const { return fd_ >= 0; }

 signals:
  // signalName: "SIGINT" or "SIGTERM".
  void stopRequested(const QByteArray& signalName);

 private:
  void OnReadable();

  int fd_ = -1;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace tertul::server
