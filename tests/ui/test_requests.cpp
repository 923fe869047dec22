// Request buttons end to end over a pty: the frame on the wire, the decoded reply in the boxes,
// the monitor log; CLR, the Reset buttons and the guard of the module baud list.
#include <ostream>
#include <string>

#include "tests/support/pty_peer.h"
#include "tests/ui/window_fixture.h"

namespace tq::test {
namespace {

using Settings_ = std::vector<std::pair<const char*, const char*>>;

// Fixture that pairs the main window with a pty peer standing in for the module on port 1. A test
// normally calls openWindow(), fills fields with set(), runs one or more exchange() calls and
// reads the boxes back with shown().
class Requests : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        onSimulatedClock = true;
        // Fatal, because peer.path() on the next line needs a working pty; a failure here also
        // keeps the test body from running.
        ASSERT_TRUE(peer.ok());
        sio_setPortMap({{1, peer.path()}});
    }
    void openWindow() {
        load();
        openPort();
        ASSERT_TRUE(portOpen());
    }
    // Boxes get text, lists a position, check boxes "1"/"0".
    void set(const Settings_& inputs) {
        // The widget's type decides how a value is read: "1" is text in an edit, position 1 in a
        // list and a tick in a check box. For a list, toInt() turns text that is no number into 0,
        // which would pick the first entry. Inputs are applied in the order of the row.
        for (const auto& [name, value] : inputs) {
            QWidget* w = get(name);
            if (auto* e = qobject_cast<QLineEdit*>(w)) e->setText(QString::fromUtf8(value));
            else if (auto* l = qobject_cast<QComboBox*>(w))
                l->setCurrentIndex(QString(value).toInt());
            else if (auto* c = qobject_cast<QCheckBox*>(w))
                c->setChecked(std::string_view(value) == "1");
        }
    }
    // A list answers with its visible text, while set() takes its position, so a row may set bt
    // with "0" but expects it as "115200". Any other kind of widget gives an empty string.
    std::string shown(const char* name) const {
        QWidget* w = get(name);
        if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text().toStdString();
        if (auto* l = qobject_cast<QComboBox*>(w)) return l->currentText().toStdString();
        return {};
    }
    // Clicks, checks the frame on the wire, answers, and waits for the reply to be logged.
    void exchange(const char* buttonName, const std::string& request, const std::string& reply) {
        click(buttonName);
        // Rows list frames without the two checksum bytes, hence 8 for a read of six listed bytes.
        // A mismatch is not fatal, so the reply is still sent and the rest is checked too.
        EXPECT_EQ(hex(peer.take(8)), frameHex(request));
        // Unanswered, it is owed until its time is up; the next click's frame waits for that.
        if (reply.empty()) {
            // The settings-key test depends on this wait: its Command59 goes unanswered and
            // Command61 is clicked straight afterwards.
            EXPECT_TRUE(runUntil([&] { return !window->replyWatch()->owed(); }, 5000));
            return;
        }
        peer.reply(reply);
        // The log has to end with the reply, not just contain it: an equal reply from an earlier
        // exchange would otherwise end the wait before the new one arrived.
        const QString logged = QString::fromStdString("接收: \n" + frameHex(reply) + "\n");
        EXPECT_TRUE(runUntil([&] { return monitor().endsWith(logged); }))
            << monitor().right(200).toStdString();
    }
    PtyPeer peer;
};

// One request button: its inputs, the frame it sends, the module's reply and what the boxes then
// show. Each row runs on a fresh window.
struct RequestRow {
    // Also the first part of the test's name, so letters, digits and underscores only.
    const char* button;
    Settings_ inputs;
    const char* request;
    // An empty string would mean no answer and make exchange() wait until the request is no longer
    // owed.
    const char* reply;
    // Left empty for the writes, where the logged echo is the whole result.
    Settings_ want;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// RequestRow; without it a failing row would be printed as raw bytes.
void PrintTo(const RequestRow& r, std::ostream* os) { *os << r.button << ": " << r.request; }

// Scaling differs by button. Command8 reads signed tenths: 00 FD is 253, shown as 25.3, and FF FB
// is -5, shown as -0.5. Command12 reads hundredths: 09 BF is 2495, shown as 24.95, while F8 00
// becomes 错误. Command66 joins two registers, high word first: 00 01 00 00 is 65536. FF FF is 65535
// in the Array_type boxes, which are unsigned, but FF CE is -50 in the just boxes, shown as -0.5.
const RequestRow kRequestRows[] = {
    {"Command8", {}, "00 03 00 28 00 01", "00 03 02 00 FD", {{"CH1", "25.3"}}},
    {"Command8", {{"Slaveaddr", "17"}}, "11 03 00 28 00 01", "11 03 02 FF FB", {{"CH1", "-0.5"}}},
    {"Command11",
     {{"Slaveaddr", "0"}, {"temp_High", "1"}},
     "00 03 00 3F 00 01",
     "00 03 02 09 C4",
     {{"CH4", "25"}}},
    {"Command12",
     {{"temp_High", "1"}},
     "00 03 00 3C 00 08",
     "00 03 10 09 C4 0A 28 F8 00 09 BF 00 00 00 00 00 00 00 00",
     {{"CH1", "25"}, {"CH2", "26"}, {"CH3", "错误"}, {"CH4", "24.95"}}},
    {"Command70", {{"temp_High", "0"}}, "00 03 00 50 00 01", "00 03 02 27 10", {{"RES0", "10000"}}},
    {"Command66",
     {{"H_RES", "1"}},
     "00 03 03 20 00 08",
     "00 03 10 00 01 00 00 00 00 27 10 00 00 00 00 00 0F 42 40",
     {{"RES0", "65536"}, {"RES1", "10000"}, {"RES2", "0"}, {"RES3", "1000000"}}},
    {"Command27", {}, "00 03 02 58 00 01", "00 03 02 0F 6E", {{"Array_type_CH1", "3950"}}},
    {"Command54",
     {{"Slaveaddr", "5"}},
     "00 03 02 58 00 04",
     "00 03 08 0F 6E 0F A0 FF FF 00 00",
     {{"Array_type_CH1", "3950"},
      {"Array_type_CH2", "4000"},
      {"Array_type_CH3", "65535"},
      {"Array_type_CH4", "0"}}},
    {"Command2", {{"Slaveaddr", "0"}}, "00 03 01 F4 00 01", "00 03 02 FF CE", {{"just1", "-0.5"}}},
    {"Command22",
     {},
     "00 03 01 F4 00 08",
     "00 03 10 00 00 00 32 FF CE 03 E8 00 00 00 00 00 00 00 00",
     {{"just1", "0"}, {"just2", "0.5"}, {"just3", "-0.5"}, {"just4", "10"}}},
    {"Command7", {}, "00 03 00 1F 00 01", "00 03 02 00 0B", {{"bt", "115200"}}},
    {"Command57", {}, "00 03 00 09 00 01", "00 03 02 00 01", {{"usart_PS", "ODD"}}},
    {"Command65", {}, "00 03 00 08 00 01", "00 03 02 00 02", {{"usart_stop", "2.0"}}},
    {"Command20", {}, "00 03 00 1E 00 01", "00 03 02 00 11", {{"fhGPRSaddr", "17"}}},
    {"Command25", {}, "00 03 00 20 00 01", "00 03 02 01 0E", {{"NtcTemp", "27"}}},
    {"Command58", {}, "00 03 00 21 00 01", "00 03 02 01 2C", {{"random_ID", "300"}}},
    {"Command26", {{"Array_type_CH1", "3950"}}, "00 06 02 58 0F 6E", "00 06 02 58 0F 6E", {}},
    {"Command19",
     {{"just1", "0"}, {"just2", "0.5"}, {"just3", "-0.5"}, {"just4", "10"}},
     "00 10 01 F4 00 04 08 00 00 00 32 FF CE 03 E8",
     "00 10 01 F4 00 04",
     {}},
    {"Command21", {{"fhGPRSaddr", "300"}}, "00 06 00 1E 01 2C", "00 06 00 1E 01 2C", {}},
    {"Command6", {{"bt", "0"}}, "00 06 00 1F 00 00", "00 06 00 1F 00 00", {}},
    {"Command59", {}, "00 06 00 25 5A 5A", "00 06 00 25 5A 5A", {}},
};

class RequestButton : public Requests, public ::testing::WithParamInterface<RequestRow> {};

TEST_P(RequestButton, SendsItsFrameAndShowsTheDecodedReply) {
    const RequestRow& r = GetParam();
    openWindow();
    set(r.inputs);
    // For the Command19 row the same scaling runs backwards: 0.5 goes out as 50, 00 32, and 10 as
    // 1000, 03 E8.
    exchange(r.button, r.request, r.reply);
    for (const auto& [name, text] : r.want) EXPECT_EQ(shown(name), text) << name;
    EXPECT_TRUE(boxes.empty());
}

INSTANTIATE_TEST_SUITE_P(Catalogue, RequestButton, ::testing::ValuesIn(kRequestRows),
                         [](const ::testing::TestParamInfo<RequestRow>& i) {
                             // The index keeps names unique, as GoogleTest demands: Command8 has
                             // two rows and becomes Command8_0 and Command8_1.
                             return std::string(i.param.button) + "_" + std::to_string(i.index);
                         });

// Hundredths outside 24.95..25.05 are red; inside, the button-text colour.
TEST_F(Requests, HundredthsOutsideTheBandAreRed) {
    openWindow();
    set({{"temp_High", "1"}});
    exchange("Command12", "00 03 00 3C 00 08",
             "00 03 10 09 C4 0A 28 F8 00 09 BF 00 00 00 00 00 00 00 00");
    // CH2 holds 0A 28, 2600 hundredths or 26, well above the band.
    EXPECT_EQ(box("CH2")->palette().color(QPalette::Text), QColor(255, 0, 0));
    // CH4 holds 24.95, the lower edge itself, so this pins the edge as inside. The colour is
    // compared with the running palette because it depends on the desktop's theme.
    EXPECT_EQ(box("CH4")->palette().color(QPalette::Text),
              QApplication::palette().color(QPalette::ButtonText));
}

TEST_F(Requests, KeysComeFromTheSettingsAndTheResetEchoIsConfirmed) {
    // The two keys are the same number in both accepted notations: 0x1234 is 4660, so each goes
    // out as 12 34. With nothing stored, the Command59 row of the table expects 5A 5A instead.
    store("RestartKey", "0x1234");
    store("ResetKey", "4660");
    openWindow();
    exchange("Command59", "00 06 00 25 12 34", "");
    exchange("Command61", "00 06 01 09 12 34", "00 06 01 09 12 34");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), "复位成功");
    EXPECT_EQ(boxes[0].title, frmMain::applicationTitle());
    EXPECT_EQ(boxes[0].icon, QMessageBox::NoIcon);
    EXPECT_EQ(window->PendingKind(), 7);
}

TEST_F(Requests, DamagedReplyIsDroppedAndTheBoxStaysEmpty) {
    openWindow();
    click("Command8");
    peer.take(8);
    // Taken after the request has reached the peer, so the request's own log lines are already in
    // it and only a logged reply could change the text.
    const QString before = monitor();
    // The last two bytes, 00 00, stand where the checksum belongs.
    peer.reply("00 03 02 00 FD 00 00", false);
    // A dropped reply gives no sign to wait for, so a fixed time is run before looking.
    runFor(700);
    EXPECT_EQ(box("CH1")->text().toStdString(), " ");
    EXPECT_EQ(monitor(), before);
}

TEST_F(Requests, ClosedPortShowsItsMessageAndLogsNothing) {
    load();
    const QString before = monitor();
    click("Command8");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text.toStdString(), "串口未打开!");
    EXPECT_EQ(boxes[0].title, frmMain::applicationTitle());
    EXPECT_EQ(boxes[0].icon, QMessageBox::Information);
    EXPECT_EQ(monitor(), before);
    EXPECT_EQ(box("CH1")->text().toStdString(), " ");
    // The kind is set by the click even though no frame goes out.
    EXPECT_EQ(window->PendingKind(), 2);
    EXPECT_TRUE(peer.take(0).empty());
}

TEST_F(Requests, ClearLeavesOneBlankBeforeTheNextLines) {
    openWindow();
    click("Command23");
    // Clearing leaves a single blank, not an empty text, and later lines are appended to it; the
    // expected log below therefore starts with " 发送".
    EXPECT_EQ(monitor().toStdString(), " ");
    exchange("Command8", "00 03 00 28 00 01", "00 03 02 00 FD");
    EXPECT_EQ(monitor().toStdString(), " 发送: \n" + frameHex("00 03 00 28 00 01") + "\n接收: \n" +
                                           frameHex("00 03 02 00 FD") + "\n");
}

TEST_F(Requests, ResetButtonsFillDefaultsAndSendNothing) {
    openWindow();
    const QString before = monitor();
    click("Command24");
    click("Command56");
    for (const char* b : {"just1", "just2", "just3", "just4"}) EXPECT_EQ(shown(b), "0") << b;
    // 3950 is 0F 6E, so the Command55 frame at the end repeats it four times after the byte count
    // 08, two bytes for each of four registers.
    for (const char* b : {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"})
        EXPECT_EQ(shown(b), "3950") << b;
    EXPECT_TRUE(peer.take(0).empty());
    EXPECT_EQ(monitor(), before);
    // The filled values are what the set buttons then send.
    exchange("Command55", "00 10 02 58 00 04 08 0F 6E 0F 6E 0F 6E 0F 6E", "");
}

TEST_F(Requests, ModuleBaudListNeverRestsOn43000) {
    openWindow();
    QComboBox* bt = list("bt");
    // Position 8 is 43000 and position 5 is 9600. The guard is tried in turn by a direct index
    // change, by the keyboard, through the panel and by a decoded reply, since each could leave
    // the list on 8.
    bt->setCurrentIndex(8);
    EXPECT_EQ(bt->currentIndex(), 5);
    // An operator's pick with the keyboard: from 38400 one step down is 43000.
    bt->setCurrentIndex(7);
    bt->setFocus();
    QTest::keyClick(bt, Qt::Key_Down);
    EXPECT_EQ(bt->currentIndex(), 5);
    window->panel().select("bt", 8);
    EXPECT_EQ(bt->currentIndex(), 5);
    // A reply carrying code 8, and the two unguarded "不支持" codes.
    exchange("Command7", "00 03 00 1F 00 01", "00 03 02 00 08");
    EXPECT_EQ(bt->currentText().toStdString(), "9600");
    // Code 1 is also the list position, and the guard leaves it alone.
    exchange("Command7", "00 03 00 1F 00 01", "00 03 02 00 01");
    EXPECT_EQ(bt->currentIndex(), 1);
    // The PC rate list has no guard.
    list("Combt")->setCurrentIndex(8);
    EXPECT_EQ(list("Combt")->currentIndex(), 8);
}

}  // namespace
}  // namespace tq::test
