#include "ui/LiveWindow.h"
#include "ui/ToolWindows.h"
#include "ui/frmMain.h"

namespace tq {

QWidget* newLiveWindow(frmMain& main) { return new LiveWindow(&main, &main); }

}  // namespace tq
