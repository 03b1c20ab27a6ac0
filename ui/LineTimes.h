#pragma once
// The "Mostrar la hora" option: while it is on, every line a transcript
// receives begins with the time it arrived, "[HH:MM] ", in grey. Lines
// already in a transcript keep their text. The time is part of the line: it
// is selected, copied and read out with it.
#include <QByteArray>
#include <QList>
#include <QTime>
#include <functional>

#include "TranscriptLines.h"

namespace tertul {

struct LineTimes {
  // Grey that keeps the least text contrast on the transcript's white.
  static constexpr Rgb kColour = 0x6E6E6E;

  bool enabled = false;
  // The clock the times are read from; tests set a fixed one.
  std::function<QTime()> clock = [] { return QTime::currentTime(); };

  // "[HH:MM] " at the clock's time.
  QByteArray Stamp() const;
  // text and runs with Stamp() before them, in kColour at the point size of
  // the line's first run; unchanged while the option is off.
  void Prefix(QByteArray& text, QList<TranscriptLines::Run>& runs) const;
};

}  // namespace tertul
