#pragma once
// The main window's 工具 menu windows: installs the factory that makes them.

namespace tq {
void installToolWindows();
}  // namespace tq
