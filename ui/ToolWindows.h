#pragma once
// The main window's 工具 menu windows: installs the factory that makes them.
class QWidget;
class frmMain;

namespace tq {
void installToolWindows();
// The live-values window, or nullptr in a build without Qt Charts.
QWidget* newLiveWindow(frmMain& main);
}  // namespace tq
