#pragma once
// A tool window's status line: what the window is doing, or in red what went wrong.
class QLabel;
class QString;
class QWidget;

namespace tq {

void showStatus(QLabel& line, const QString& text, bool bad = false);
// In red in the status line, and in a message box over `window`.
void showProblem(QWidget* window, QLabel& line, const QString& text);

}  // namespace tq
