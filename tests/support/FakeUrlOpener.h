#pragma once
// A URL opener that records what would have opened in the browser, and
// answers as told whether a browser could be started.
#include <QList>
#include <QUrl>

#include "UrlOpener.h"

namespace tertul::test {

class RecordingUrlOpener : public UrlOpener {
 public:
  QList<QUrl> opened;
  bool starts = true;  // what Open answers
  bool Open(const QUrl& url) override {
    opened.append(url);
    return starts;
  }
};

}  // namespace tertul::test
