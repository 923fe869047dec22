#include "ui/main/Module1.h"

namespace tq {

bool SplashActive = false;
int SplashTicks = 0;

QPointer<frmSplash> Main(frmSplash::ShowMain showMain, const QString& makerUrl,
                         std::unique_ptr<Timer> timer) {
    SplashActive = true;
    SplashTicks = 0;
    auto* splash = new frmSplash(makerUrl, std::move(timer), std::move(showMain));
    splash->setAttribute(Qt::WA_DeleteOnClose);
    splash->show();
    // Ask for the activation ourselves: without a window manager (a bare X server) nobody else
    // would give it, and the splash timer starts only on activation.
    splash->raise();
    splash->activateWindow();
    return splash;
}

}  // namespace tq
