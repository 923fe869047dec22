#include "ui/ToolWindows.h"

#include "ui/LiveWindow.h"
#include "ui/frmMain.h"

namespace tq {

void installToolWindows() {
    frmMain::setToolFactory([](const QString& tool, frmMain& main) -> QWidget* {
        if (tool == QLatin1String("live")) return new LiveWindow(&main, &main);
        return nullptr;
    });
}

}  // namespace tq
