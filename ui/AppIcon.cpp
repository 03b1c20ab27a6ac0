#include "AppIcon.h"

#include <QString>

// The resources live in this static library: nothing else refers to them,
// so they are registered here, where they are used.
static void RegisterIconResources() { Q_INIT_RESOURCE(tertul); }

namespace tertul {

QIcon AppIcon() {
  static const QIcon icon = [] {
    RegisterIconResources();
    QIcon i;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
      i.addFile(QStringLiteral(":/tertul/icons/tertul-%1.png").arg(size), QSize(size, size));
    return i;
  }();
  return icon;
}

}  // namespace tertul
