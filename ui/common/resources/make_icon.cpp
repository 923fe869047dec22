// Writes the program's icon, as the window draws it, to PNG files for the desktop entry:
//   tq417-make-icon OUTDIR   ->  OUTDIR/<size>x<size>/apps/tq417.png
// Built and run at build time, so the installed icon cannot drift from the window's.
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QPixmap>
#include <cstdio>

#include "ui/common/AppIcon.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTDIR\n", argv[0]);
        return 2;
    }
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const QIcon icon = tq::programIcon();
    for (int size : {16, 32, 48, 64}) {
        const QString dir =
            QStringLiteral("%1/%2x%2/apps").arg(QString::fromLocal8Bit(argv[1])).arg(size);
        const QString file = dir + QStringLiteral("/tq417.png");
        if (!QDir().mkpath(dir) || !icon.pixmap(size, size).save(file, "PNG")) {
            std::fprintf(stderr, "tq417-make-icon: cannot write %s\n",
                         file.toLocal8Bit().constData());
            return 1;
        }
    }
    return 0;
}
