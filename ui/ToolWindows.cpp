/*
 * Maps each tool's text key to a newly built window, or to nullptr for an unknown key. Installing
 * the factory builds no window; that happens on each later call, with the main window passed in.
 */
#include "ui/ToolWindows.h"

#include "ui/BatchWindow.h"
#include "ui/RecordsWindow.h"
#include "ui/ScanWindow.h"
#include "ui/frmLive.h"
#include "ui/frmMain.h"

namespace tq {

void installToolWindows() {
    frmMain::setToolFactory([](const QString& tool, frmMain& main) -> QWidget* {
        if (tool == QLatin1String("live")) return new frmLive(main, &main);
        if (tool == QLatin1String("scan")) return new ScanWindow(&main, &main);
        if (tool == QLatin1String("batch")) return new BatchWindow(&main, &main);
        if (tool == QLatin1String("records")) return new RecordsWindow(&main);
        return nullptr;
    });
}

}  // namespace tq
