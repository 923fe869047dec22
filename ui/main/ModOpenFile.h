#pragma once
#include <QString>

namespace tq {

// Show mode that opens the document's window without taking the activation from ours.
inline constexpr int kShowNoActivate = 4;

// Hands a web address to the desktop's default handler. The address comes from a setting, so
// only an absolute http or https URL with a host is opened; anything else (file:, javascript:,
// a program path ...) is refused with one diagnostic line. The working directory and show mode are
// kept for the callers' sake; the desktop decides how the browser window appears.
void ShellOpen(const QString& document, const QString& directory, int showMode);

// Whether ShellOpen would hand `document` to the desktop.
bool isOpenableWebAddress(const QString& document);

}  // namespace tq
