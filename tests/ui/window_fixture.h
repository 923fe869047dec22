#pragma once
// Shared set-up of the window tests: a clean settings store, recorded message boxes, the real
// window shown on the offscreen platform, and helpers to find, click and wait.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "serial/cComm.h"
#include "serial/sio.h"
#include "tests/support/sim_link.h"
#include "ui/common/Settings.h"
#include "ui/main/frmMain.h"

namespace tq::test {

struct Box {
    QString text, title;
    QMessageBox::Icon icon;
};

// Waits, with the event loop running, until pred() holds or timeoutMs passed.
template <typename Pred>
bool waitFor(Pred pred, int timeoutMs = 5000) {
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > timeoutMs) return false;
        QTest::qWait(10);
    }
    return true;
}

class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Settings::openStore(Settings::defaultAppName())->clear();
        // What the tool windows leave on a port for its next session (modbus/port_state.h) stays
        // in this test program's own folder: pty numbers are reused from test to test.
        static const QTemporaryDir state;
        qputenv("TQ417_STATE_DIR", state.path().toLocal8Bit());
        // The machine's own ports (busy, absent or free) must not change what a window test sees:
        // a test that wants ports maps them.
        sio_setPortMap({});
        frmMain::setMessageHook([this](const QString& t, const QString& ti, QMessageBox::Icon i) {
            boxes.push_back({t, ti, i});
        });
    }
    void TearDown() override {
        window.reset();
        simClock = nullptr;
        frmMain::setMessageHook({});
        sio_resetPortMap();
    }

    static void store(const char* key, const QString& value, const char* section = "Config") {
        Settings().setValue(section, key, value);
    }

    // On the simulated clock when the suite asks for it (onSimulatedClock), else on Qt's.
    frmMain& load() {
        window = onSimulatedClock ? std::make_unique<frmMain>(simLinkTiming(simClock))
                                  : std::make_unique<frmMain>();
        window->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(window.get()));
        return *window;
    }

    // A name the form lacks (or a control of another kind) fails the test that asked, by its name,
    // instead of handing back a null pointer that crashes the test program.
    struct MissingControl : std::runtime_error {
        explicit MissingControl(const char* name)
            : std::runtime_error(std::string("the window has no control ") + name +
                                 " of the kind asked for") {}
    };
    template <typename W = QWidget>
    W* get(const char* name) const {
        W* w = window ? window->findChild<W*>(QString::fromLatin1(name)) : nullptr;
        if (!w) throw MissingControl(name);
        return w;
    }
    QPushButton* button(const char* name) const { return get<QPushButton>(name); }
    QComboBox* list(const char* name) const { return get<QComboBox>(name); }
    QLineEdit* box(const char* name) const { return get<QLineEdit>(name); }
    QString monitor() const { return get<QPlainTextEdit>("txtMonitor")->toPlainText(); }

    void click(const char* name) { QTest::mouseClick(button(name), Qt::LeftButton); }

    // Opens COM<port position> at the PC rate of list position ratePos (5: 9600).
    void openPort(int portPos = 0, int ratePos = 5) {
        list("ComboPort")->setCurrentIndex(portPos);
        list("Combt")->setCurrentIndex(ratePos);
        click("cmdOpenPort");
    }

    bool portOpen() const { return window->comm() && window->comm()->PortOpen(); }

    // Runs the window's time until pred() holds or timeoutMs passed. On the simulated clock in
    // 10 ms steps, each with a short real pause, since bytes from a pty still take real time to
    // cross; otherwise with the real event loop.
    template <typename Pred>
    bool runUntil(Pred pred, int timeoutMs = 5000) {
        if (!simClock) return waitFor(pred, timeoutMs);
        QElapsedTimer real;
        real.start();
        for (int t = 0; !pred(); t += 10) {
            if (t >= timeoutMs || real.elapsed() > 4LL * timeoutMs) return false;
            QTest::qWait(1);
            simClock->advance(10);
        }
        return true;
    }
    void runFor(int ms) {
        runUntil([] { return false; }, ms);
    }

    bool onSimulatedClock = false;
    SimClock* simClock = nullptr;  // the window's, while it runs on the simulated clock
    std::unique_ptr<frmMain> window;
    std::vector<Box> boxes;
};

}  // namespace tq::test
