// A build whose Qt has no Charts has no live-values window; its menu entry opens nothing.
#include "ui/ToolWindows.h"

namespace tq {

QWidget* newLiveWindow(frmMain&) { return nullptr; }

}  // namespace tq
