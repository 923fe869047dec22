// Screenshots of 实时曲线 for the docs: the real window on a virtual module's link, sampling at
// 0.2 s for a while, then grabbed in the language given. Run by scripts/live-screenshots.sh.
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "serial/sio.h"
#include "ui/common/Language.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/LiveWindow.h"
#include "ui/workbench/ToolWindows.h"

// Prepares the port map, language and windows first, then starts sampling through the window's own
// widgets and leaves the rest to two timers in the event loop. The exit code is 2 for bad
// arguments or a refused language, 1 when the live window is missing or the image cannot be saved,
// and 0 once it is saved.
int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s LINK zh|en SECONDS OUT.png\n", argv[0]);
        return 2;
    }
    QApplication app(argc, argv);
    const auto lang = tq::parseLanguage(argv[2]);
    if (!lang || !tq::setLanguage(*lang)) return 2;
    tq::sio_setPortMap({{1, argv[1]}});
    frmMain::setMessageHook([](const QString& t, const QString&, QMessageBox::Icon) {
        std::fprintf(stderr, "box: %s\n", t.toUtf8().constData());
    });
    tq::installToolWindows();
    frmMain main;
    main.findChild<QComboBox*>(QStringLiteral("Combt"))->setCurrentIndex(5);
    main.findChild<QLineEdit*>(QStringLiteral("Slaveaddr"))->setText(QStringLiteral("1"));
    main.openTool(QStringLiteral("live"));
    auto* live = qobject_cast<tq::LiveWindow*>(main.tool(QStringLiteral("live")));
    // The cast gives null for a missing tool or one of another type; leaving here keeps the
    // lookups below off a null pointer.
    if (!live) return 1;
    live->findChild<QLineEdit*>(QStringLiteral("interval"))->setText(QStringLiteral("0.2"));
    live->findChild<QComboBox*>(QStringLiteral("span"))->setCurrentIndex(0);
    live->findChild<QPushButton*>(QStringLiteral("start"))->click();
    const QString out = QString::fromLocal8Bit(argv[4]);
    const int ms = std::atoi(argv[3]) * 1000;
    // With SECONDS 10, ms is 10000: the reference is computed at 8500 ms, 1.5 s before the grab.
    QTimer::singleShot(ms - 1500, live, [live] {
        live->findChild<QLineEdit*>(QStringLiteral("reference"))->setText(QStringLiteral("25.00"));
        live->findChild<QPushButton*>(QStringLiteral("compute"))->click();
    });
    // Path captured by value; exit() ends app.exec() with the save's outcome.
    QTimer::singleShot(ms, live, [live, out] {
        live->redraw();
        const bool ok = live->grab().save(out, "PNG");
        std::printf("%s %s\n", ok ? "saved" : "could not save", out.toUtf8().constData());
        QCoreApplication::exit(ok ? 0 : 1);
    });
    return app.exec();
}
