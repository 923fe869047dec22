/*
 * Makes a new live-values window tied to the main window.
 */
#include "ui/ToolWindows.h"
#include "ui/frmLive.h"
#include "ui/frmMain.h"

namespace tq {

QWidget* newLiveWindow(frmMain& main) { return new frmLive(main, &main); }

}  // namespace tq
