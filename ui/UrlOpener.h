#pragma once
// Opening web addresses in the desktop's browser. The client never fetches
// them itself: it hands http and https addresses to the desktop, and a box
// says so when no browser could be started.
#include <QString>
#include <QUrl>

namespace tertul {

class DialogQueue;

// What opens a URL in the browser. Tests put one in that records instead.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // False when nothing could be started for it.
  virtual bool Open(const QUrl& url) = 0;
};

// The desktop's own handler of web addresses (QDesktopServices).
class DesktopUrlOpener : public UrlOpener {
 public:
  bool Open(const QUrl& url) override;
};

// Opens an http or https address through opener; anything else is not
// opened. When it cannot be opened, an error box through dialogs names it.
void OpenWebAddress(UrlOpener& opener, DialogQueue& dialogs, const QString& address);

}  // namespace tertul
