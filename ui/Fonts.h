#pragma once
// The forms ask for 宋体 (SimSun); Linux has no such face, so it maps to Debian's CJK fonts.
// Installed once per process, before the first form is built: the splash comes up before the
// main window, and both must render 宋体 the same way.
#include <QFont>
#include <QString>
#include <QStringList>

namespace tq {

inline void InstallFontSubstitutes() {
    static const bool done = [] {
        const QStringList cjk{"Noto Serif CJK SC", "Noto Sans CJK SC", "Noto Sans Mono CJK SC"};
        QFont::insertSubstitutions(QStringLiteral("SimSun"), cjk);
        QFont::insertSubstitutions(QString::fromUtf8("宋体"), cjk);
        return true;
    }();
    (void)done;
}

}  // namespace tq
