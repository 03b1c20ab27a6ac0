#pragma once
// Tertul's own icon, for the main window, every child window and the
// application itself.
#include <QIcon>

namespace tertul {

// The icon at every size it is drawn in (16 to 256 pixels), from the
// resources built into the program; its source is icons/tertul.svg.
QIcon AppIcon();

}  // namespace tertul
