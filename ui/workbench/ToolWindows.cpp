/*
 * Registers one factory with the main window that turns a tool's name into a newly built window,
 * with the main window passed to its constructor.
 */
#include "ui/workbench/ToolWindows.h"

#include "ui/main/frmMain.h"
#include "ui/workbench/BatchWindow.h"
#include "ui/workbench/LiveWindow.h"
#include "ui/workbench/RecordsWindow.h"
#include "ui/workbench/ScanWindow.h"

namespace tq {

void installToolWindows() {
    frmMain::setToolFactory([](const QString& tool, frmMain& main) -> QWidget* {
        if (tool == QLatin1String("live")) return new LiveWindow(main, &main);
        if (tool == QLatin1String("scan")) return new ScanWindow(&main, &main);
        if (tool == QLatin1String("batch")) return new BatchWindow(&main, &main);
        if (tool == QLatin1String("records")) return new RecordsWindow(&main);
        // An unknown name gives null, so the caller has to check the result.
        return nullptr;
    });
}

}  // namespace tq
