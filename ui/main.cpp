// tq417: the entry point. Parses the command line, sets the port map, then starts with the splash
// (or straight with the main window).
#include <QApplication>
#include <QFileInfo>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "records/book.h"
#include "serial/sio.h"
#include "ui/common/Language.h"
#include "ui/common/Settings.h"
#include "ui/main/Module1.h"
#include "ui/main/frmMain.h"
#include "ui/main/options.h"
#include "ui/main/platform.h"
#include "ui/main/qt_timing.h"
#include "ui/workbench/Certificate.h"
#include "ui/workbench/ToolWindows.h"

namespace {

// Saves a picture of the window (the tool window when --tool opened one) after the delay and
// quits: for demos and CI.
void scheduleScreenshot(frmMain* window, const tq::Options& o) {
    const QString file = QString::fromStdString(o.screenshotFile);
    const QString tool = QString::fromStdString(o.tool);
    QTimer::singleShot(o.screenshotDelayMs, window, [window, file, tool] {
        QWidget* shown = tool.isEmpty() ? nullptr : window->tool(tool);
        const bool saved = (shown ? shown : window)->grab().save(file, "PNG");
        if (saved)
            std::printf("tq417: saved a screenshot of the %s window to %s\n",
                        shown ? tool.toUtf8().constData() : "main",
                        QFileInfo(file).absoluteFilePath().toUtf8().constData());
        else
            std::fprintf(stderr, "tq417: could not write the screenshot %s\n",
                         file.toUtf8().constData());
        std::fflush(stdout);
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

// tq417 --certificate RUN --output FILE.pdf: 0 written, 1 not (the reason on stderr).
int writeCertificate(const tq::Options& o) {
    const std::string location = tq::Settings().recordsLocation().toStdString();
    auto book = tq::RecordBook::open(
        location, tq::defaultRecordsFile(),
        [](const std::string& n) { std::fprintf(stderr, "tq417: %s\n", n.c_str()); },
        tq::RecordBook::Use::Read);
    const auto found =
        book ? (*book)->findRun(o.certificateRun) : tq::Expected<tq::Record>(book.failure());
    if (!found) {
        std::fprintf(stderr, "tq417: %s\n", found.error().c_str());
        return 1;
    }
    const tq::Record& r = *found;
    QString why;
    const QString file = QString::fromStdString(o.certificateFile);
    if (!tq::writeCertificate(r, file, why)) {
        std::fprintf(stderr, "tq417: %s\n", why.toUtf8().constData());
        return 1;
    }
    std::printf("tq417: the certificate of run %s is in %s\n", r.run.c_str(),
                QFileInfo(file).absoluteFilePath().toUtf8().constData());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    tq::attachParentConsole();
    const std::vector<std::string> args = tq::commandLineArguments(argc, argv);
    const tq::ParsedOptions parsed = tq::parseOptions(args, "tq417");
    if (!parsed.options) {
        std::fputs(parsed.message.c_str(), parsed.exitCode == 0 ? stdout : stderr);
        return parsed.exitCode;
    }
    const tq::Options opts = *parsed.options;
    if (opts.records) tq::Settings::setRecordsOverride(QString::fromStdString(*opts.records));
    // A certificate is drawn, never shown: it needs no display.
    if (!opts.certificateRun.empty()) qputenv("QT_QPA_PLATFORM", "offscreen");

    QApplication app(argc, argv);

    tq::Settings settings;
    const tq::Language lang = tq::parseLanguage(opts.lang).value_or(settings.language());
    if (!tq::setLanguage(lang))
        std::fprintf(stderr, "tq417: the English translation is missing; showing Chinese\n");
    if (!opts.certificateRun.empty()) return writeCertificate(opts);
    tq::sio_setPortMap(tq::sio_resolvePortMap(opts.portMap, settings.portMap()));

    tq::installToolWindows();
    std::unique_ptr<frmMain> window;
    auto showMain = [&window, &opts] {
        window = std::make_unique<frmMain>();  // loads: port probe, settings, no-port message
        window->setMonitorStdout(opts.monitorStdout);
        window->show();
        if (!opts.tool.empty()) window->openTool(QString::fromStdString(opts.tool));
        if (opts.autoSearch)
            QTimer::singleShot(0, window.get(), [w = window.get()] { w->Command1_Click(); });
        if (!opts.screenshotFile.empty()) scheduleScreenshot(window.get(), opts);
    };

    if (!opts.screenshotFile.empty()) {
        // Unattended: a modal box would wait forever for a click, so messages go to stderr.
        frmMain::setMessageHook([](const QString& text, const QString& title, QMessageBox::Icon) {
            std::fprintf(stderr, "tq417: [%s] %s\n", title.toUtf8().constData(),
                         text.toUtf8().constData());
        });
    }

    if (opts.noSplash || !opts.screenshotFile.empty()) showMain();
    else tq::Main(showMain, settings.makerUrl(), std::make_unique<tq::QtTimer>());

    const int rc = app.exec();
    window.reset();  // unload while the application still exists
    return rc;
}
