#pragma once
// The forms ask for 宋体 (SimSun). Windows has it; its Chinese name resolves only on a Chinese
// system, so it is also mapped to the English one. Linux has no such face: there it maps to
// Debian's CJK fonts. Installed once per process, before the first form is built: the splash comes
// up before the main window, and both must render 宋体 the same way.
#include <QFont>
#include <QString>
#include <QStringList>

namespace tq {

inline QStringList simSunFaces() {
#ifdef Q_OS_WIN
    return {QStringLiteral("SimSun")};
#else
    return {"Noto Serif CJK SC", "Noto Sans CJK SC", "Noto Sans Mono CJK SC"};
#endif
}

inline void installFontSubstitutes() {
    static const bool done = [] {
        const QStringList faces = simSunFaces();
        if (!faces.contains(QStringLiteral("SimSun")))
            QFont::insertSubstitutions(QStringLiteral("SimSun"), faces);
        QFont::insertSubstitutions(QString::fromUtf8("宋体"), faces);
        return true;
    }();
    (void)done;
}

}  // namespace tq
