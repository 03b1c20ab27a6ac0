/*
 * Puts the arrival time before a line's bytes as a run of its own, leaving the existing runs
 * unchanged.
 */
#include "LineTimes.h"

namespace tertul {

// An empty clock falls back to the system time; 9:05 gives "[09:05] ", 8 bytes.
QByteArray LineTimes::Stamp() const {
  const QTime now = clock ? clock() : QTime::currentTime();
  return '[' + now.toString(QStringLiteral("HH:mm")).toLatin1() + "] ";
}

// With no runs, the stamp takes Run's default point size.
void LineTimes::Prefix(QByteArray& text, QList<TranscriptLines::Run>& runs) const {
  if (!enabled) return;
  const QByteArray stamp = Stamp();
  const int pointSize = runs.isEmpty() ? TranscriptLines::Run{}.pointSize : runs.first().pointSize;
  text.prepend(stamp);
  runs.prepend(TranscriptLines::Run{stamp.size(), kColour, pointSize, false});
}

}  // namespace tertul
