#pragma once
// The windows against the virtual module: tq417-sim on a pty behind a link in a temporary
// folder, mapped as COM1 once started; for the tool windows also the 工具 menu installed in the
// main window.
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include "serial/sio.h"
#include "tests/ui/window_fixture.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/ToolWindows.h"

namespace tq::test {

class SimWindowTest : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        link = dir.filePath("link");
    }
    void TearDown() override {
        WindowTest::TearDown();
        stopSim();
    }
    void stopSim() {
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(5000)) sim.kill();
            sim.waitForFinished(2000);
        }
    }
    void startSim(const QStringList& options = {}) {
#ifdef TQ417_SIM_PATH
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(TQ417_SIM_PATH), QStringList{"--link", link} + options);
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(link); }, 10000));
        sio_setPortMap({{ 1, link.toStdString() }});
#else
        (void)options;
        GTEST_SKIP() << "the virtual module tq417-sim is not built";
#endif
    }

    QTemporaryDir dir;
    QString link;
    QProcess sim;
};

class SimToolTest : public SimWindowTest {
  protected:
    void SetUp() override {
        SimWindowTest::SetUp();
        installToolWindows();
    }
    void TearDown() override {
        WindowTest::TearDown();
        frmMain::setToolFactory({});
        stopSim();
    }
};

}  // namespace tq::test
