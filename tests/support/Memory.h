#pragma once
// The process's resident memory, for the benchmarks that report it.
#include <QByteArray>
#include <QFile>
#include <QList>

namespace tertul::test {

// Resident set size in MiB, from /proc/self/statm; 0 where it cannot be read.
inline double ResidentMiB() {
  QFile f(QStringLiteral("/proc/self/statm"));
  if (!f.open(QIODevice::ReadOnly)) return 0;
  const QList<QByteArray> fields = f.readAll().split(' ');
  return fields.size() > 1 ? fields[1].toDouble() * 4096.0 / (1024 * 1024) : 0;
}

}  // namespace tertul::test
