// Every request button against the virtual module over a pty: each read fills what it emptied,
// each write is answered, and the monitor logs both directions.
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "detect/cAutoComm.h"
#include "device/catalogue.h"
#include "tests/support/pty_peer.h"
#include "tests/ui/window_fixture.h"
#include "ui/common/Language.h"

namespace tq::test {
namespace {

class VirtualModule : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
#ifndef TQ417_SIM_PATH
        GTEST_SKIP() << "the virtual module tq417-sim is not built";
#else
        ASSERT_TRUE(dir.isValid());
        link = dir.filePath("link");
#endif
    }
    // Starts the module on a fresh pty behind `link`.
    void startSim(const QStringList& options = {}) {
#ifdef TQ417_SIM_PATH
        sim.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        sim.start(QStringLiteral(TQ417_SIM_PATH), QStringList{"--link", link} + options);
        ASSERT_TRUE(sim.waitForStarted(5000));
        ASSERT_TRUE(waitFor([&] { return QFileInfo::exists(link); }, 10000))
            << "no link from tq417-sim";
#else
        (void)options;
#endif
    }
    void TearDown() override {
        WindowTest::TearDown();
        if (sim.state() != QProcess::NotRunning) {
            sim.terminate();
            if (!sim.waitForFinished(5000)) sim.kill();
            sim.waitForFinished(2000);
        }
    }
    qsizetype received() const { return monitor().count(QString::fromUtf8("接收: ")); }

    QTemporaryDir dir;
    QString link;
    QProcess sim;
};

TEST_F(VirtualModule, EveryRequestButtonIsAnswered) {
    startSim();
    sio_setPortMap({{1, link.toStdString()}});
    load();
    openPort(0, 5);
    ASSERT_TRUE(portOpen());
    // Inputs the writes can send without moving the module off 9600 8N1 at station 1.
    click("Command24");
    click("Command56");
    box("fhGPRSaddr")->setText("1");
    list("bt")->setCurrentIndex(5);
    list("usart_PS")->setCurrentIndex(0);
    list("usart_stop")->setCurrentIndex(0);

    for (const std::string& name : requestButtons()) {
        SCOPED_TRACE(name);
        const RequestRow* row = findRequest(name);
        ASSERT_NE(row, nullptr);
        // Give the line-setting writes the selection that an earlier read took away.
        if (name == "Command6") {
            list("bt")->setCurrentIndex(5);
        } else if (name == "Command60") {
            list("usart_PS")->setCurrentIndex(0);
        } else if (name == "Command64") {
            list("usart_stop")->setCurrentIndex(0);
        }
        const qsizetype before = received();
        const qsizetype sent = monitor().count(QString::fromUtf8("发送: "));
        click(name.c_str());
        EXPECT_EQ(monitor().count(QString::fromUtf8("发送: ")), sent + 1);
        // The restart and the communication reset may be obeyed without an answer.
        const bool mayStaySilent = name == "Command59" || name == "Command61";
        const bool answered =
            waitFor([&] { return received() > before; }, mayStaySilent ? 1500 : 5000);
        if (!mayStaySilent) {
            ASSERT_TRUE(answered) << monitor().right(300).toStdString();
        }
        if (name == "Command59") QTest::qWait(500);  // let the module come back
        for (std::string_view b : row->emptied) {
            const QString n = QString::fromUtf8(b.data(), static_cast<qsizetype>(b.size()));
            if (row->clearing == Clearing::Selection) {
                EXPECT_GE(window->findChild<QComboBox*>(n)->currentIndex(), 0) << b;
            } else {
                EXPECT_FALSE(window->findChild<QLineEdit*>(n)->text().trimmed().isEmpty()) << b;
            }
        }
    }
    EXPECT_GE(list("bt")->currentIndex(), 0);
    EXPECT_FALSE(box("NtcTemp")->text().isEmpty());
    EXPECT_FALSE(box("random_ID")->text().isEmpty());
    EXPECT_EQ(box("Array_type_CH1")->text().toStdString(), "3950");
    EXPECT_TRUE(boxes.empty() ||
                (boxes.size() == 1 && boxes[0].text == QString::fromUtf8("复位成功")));
}

// The hidden auto-search button: COM1 stays silent, the module listens on COM2 at 19200 8N1.
TEST_F(VirtualModule, AutoSearchFindsTheModuleAndSelectsItsPortAndRate) {
    startSim({"--baud", "19200"});
    PtyPeer silent;
    sio_setPortMap({{1, silent.path()}, {2, link.toStdString()}});
    load();
    list("ComboPort")->setCurrentIndex(0);
    list("Combt")->setCurrentIndex(0);
    window->Command1_Click();
    EXPECT_FALSE(button("Command1")->isEnabled());
    EXPECT_EQ(window->PendingKind(), kKindDetecting);
    const QString done = QString::fromUtf8("完成检测: COM-2, 波特率 = 19200, 通讯正常\n");
    ASSERT_TRUE(
        waitFor([&] { return monitor().contains(done + QString::fromUtf8("检测完成!\n")); }, 60000))
        << monitor().right(400).toStdString();
    EXPECT_TRUE(monitor().contains(QString::fromUtf8("开始检测: COM-1, 波特率 = 300\n")));
    EXPECT_EQ(monitor().count(QString::fromUtf8("通讯正常")), 1);
    EXPECT_EQ(list("ComboPort")->currentText().toStdString(), "COM2");
    EXPECT_EQ(list("Combt")->currentText().toStdString(), "19200");
    EXPECT_TRUE(button("Command1")->isEnabled());
    EXPECT_EQ(window->detector(), nullptr);
    EXPECT_EQ(window->PendingKind(), kKindDetecting);
    EXPECT_FALSE(portOpen());

    // The operator then opens the found port and reads.
    click("cmdOpenPort");
    ASSERT_TRUE(portOpen());
    click("Command8");
    EXPECT_TRUE(waitFor([&] { return !box("CH1")->text().trimmed().isEmpty(); }));
    EXPECT_EQ(window->PendingKind(), 2);
}

// Request status: a request nobody answers gets one line with its station and function after
// the timeout; an answered one gets none; an exception reply is named after its frame.
TEST_F(VirtualModule, NoReplyAndExceptionLinesFollowTheirRequests) {
    startSim();  // 9600 8N1, station 1
    store("ReplyTimeout", "300");
    store("RestartKey", "1234");  // a key the module refuses
    sio_setPortMap({{1, link.toStdString()}});
    load();
    EXPECT_EQ(window->replyWatch()->timeout(), std::chrono::milliseconds(300));
    openPort(0, 5);
    ASSERT_TRUE(portOpen());

    click("Command8");  // station 00 is answered
    ASSERT_TRUE(waitFor([&] { return received() == 1; }));
    QTest::qWait(700);
    EXPECT_FALSE(monitor().contains(QString::fromUtf8("无应答"))) << monitor().toStdString();

    click("Command59");
    const QString named = QString::fromUtf8("异常应答: 03 非法数据值\n");
    ASSERT_TRUE(waitFor([&] { return monitor().contains(named); })) << monitor().toStdString();
    // Logged as today, then named.
    const QString tail = monitor().right(named.size() + 20);
    EXPECT_TRUE(tail.startsWith(QString::fromUtf8("接收: \n00 86 03 ")) && tail.endsWith(named))
        << monitor().right(200).toStdString();
    QTest::qWait(700);
    EXPECT_FALSE(monitor().contains(QString::fromUtf8("无应答")));

    box("Slaveaddr")->setText("9");  // nobody there
    click("Command25");
    const QString sent = monitor();
    ASSERT_TRUE(waitFor([&] { return monitor().contains(QString::fromUtf8("无应答")); }));
    EXPECT_EQ(monitor().mid(sent.size()).toStdString(), "无应答: 站号 09, 功能码 03\n");
    QTest::qWait(700);
    EXPECT_EQ(monitor().count(QString::fromUtf8("无应答")), 1);

    // Closing the port ends the wait.
    click("Command25");
    click("cmdClosePort");
    QTest::qWait(700);
    EXPECT_EQ(monitor().count(QString::fromUtf8("无应答")), 1);
}

// The English window words every line the link writes in English: detection, both directions,
// an exception reply, no reply, and the box of a request on a closed port.
TEST_F(VirtualModule, TheEnglishWindowWordsEveryLineInEnglish) {
    startSim({"--baud", "1200"});
    store("RestartKey", "1234");  // a key the module refuses
    sio_setPortMap({{2, link.toStdString()}});
    ASSERT_TRUE(setLanguage(tq::Language::English));
    struct Back {
        ~Back() { setLanguage(tq::Language::Chinese); }
    } back;
    load();
    click("Command8");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), "The port is not open!");

    list("Combt")->setCurrentIndex(0);
    window->Command1_Click();
    ASSERT_TRUE(waitFor([&] { return monitor().endsWith("Detection finished!\n"); }, 30000))
        << monitor().toStdString();
    EXPECT_TRUE(
        monitor().contains("Trying: COM-1, baud rate = 300\n"
                           "Tried: COM-1, baud rate = 300, timed out\n"
                           "Trying: COM-2, baud rate = 300\n"))
        << monitor().toStdString();
    EXPECT_TRUE(monitor().contains("Trying: COM-2, baud rate = 1200\nGot: \n    00 83 02 "))
        << monitor().toStdString();
    EXPECT_TRUE(
        monitor().endsWith("\nTried: COM-2, baud rate = 1200, answered\nDetection finished!\n"));

    click("cmdOpenPort");
    ASSERT_TRUE(portOpen());
    EXPECT_EQ(list("Combt")->currentText().toStdString(), "1200");
    click("Command8");
    ASSERT_TRUE(waitFor([&] { return monitor().contains("Received: \n00 03 02 "); }))
        << monitor().right(300).toStdString();
    EXPECT_TRUE(monitor().contains("Sent: \n00 03 00 28 00 01 "));
    click("Command59");
    ASSERT_TRUE(waitFor([&] { return monitor().endsWith("Exception 03: illegal data value\n"); }))
        << monitor().right(300).toStdString();
    EXPECT_TRUE(monitor().contains("Received: \n00 86 03 "));
    box("Slaveaddr")->setText("9");  // nobody there
    click("Command25");
    ASSERT_TRUE(waitFor([&] { return monitor().endsWith("No reply: station 09, function 03\n"); }))
        << monitor().right(300).toStdString();

    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    EXPECT_FALSE(monitor().contains(han)) << monitor().toStdString();
}

}  // namespace
}  // namespace tq::test
