#include <windows.h>

#include <cstdio>

#include "ui/main/platform.h"

namespace tq {

namespace {

bool usable(DWORD which) {
    const HANDLE h = GetStdHandle(which);
    return h != nullptr && h != INVALID_HANDLE_VALUE && GetFileType(h) != FILE_TYPE_UNKNOWN;
}

}  // namespace

void attachParentConsole() {
    // Output sent to a file or a pipe already has a place to go.
    const bool out = usable(STD_OUTPUT_HANDLE), err = usable(STD_ERROR_HANDLE);
    if (out && err) return;
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;  // started by a double click
    if (!out) std::freopen("CONOUT$", "w", stdout);
    if (!err) std::freopen("CONOUT$", "w", stderr);
    // Our texts are UTF-8, Chinese included.
    SetConsoleOutputCP(CP_UTF8);
}

}  // namespace tq
