#pragma once
// The program's start: the splash first, the main window from the splash's timer.
#include <QPointer>
#include <QString>
#include <memory>

#include "core/timing.h"
#include "ui/main/frmSplash.h"

namespace tq {

// Set by Main before the splash shows; cleared when the main window is shown. Decides whether the
// splash's timer runs when the splash is activated.
extern bool SplashActive;
// Ticks of the splash timer so far; back to 0 at the 20th.
extern int SplashTicks;

// Shows the splash (non-modal, no owner, deleted when it closes) and returns. `showMain` loads and
// shows the main window; `timer` becomes the splash's 100 ms timer.
QPointer<frmSplash> Main(frmSplash::ShowMain showMain, const QString& makerUrl,
                         std::unique_ptr<Timer> timer);

}  // namespace tq
