/*
 * Sets a status label's text, red for a problem, and can also pass the problem on to the main
 * window's notifier.
 */
#include "ui/workbench/StatusLine.h"

#include <QLabel>

#include "ui/main/frmMain.h"

namespace tq {

void showStatus(QLabel& line, const QString& text, bool bad) {
    line.setText(text);
    // The empty sheet takes back the red an earlier problem left.
    line.setStyleSheet(bad ? QStringLiteral("color: rgb(192,0,0)") : QString());
}

void showProblem(QWidget* window, QLabel& line, const QString& text) {
    showStatus(line, text, true);
    frmMain::notify(window, text);
}

}  // namespace tq
