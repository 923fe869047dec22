#include "ui/ToolWindows.h"

#include "ui/LiveWindow.h"
#include "ui/ScanWindow.h"
#include "ui/frmMain.h"

namespace tq {

void installToolWindows() {
    frmMain::setToolFactory([](const QString& tool, frmMain& main) -> QWidget* {
        if (tool == QLatin1String("live")) return new LiveWindow(&main, &main);
        if (tool == QLatin1String("scan")) return new ScanWindow(&main, &main);
        return nullptr;
    });
}

}  // namespace tq
