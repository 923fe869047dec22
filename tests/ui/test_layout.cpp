// The window as laid out: every named control's place, caption and tooltip from one table,
// the window itself, list entries, fonts and colours.
#include <QCheckBox>
#include <QFontDatabase>
#include <QFontMetrics>
#include <QGroupBox>
#include <QImage>
#include <QLabel>
#include <QMenuBar>
#include <QStyle>
#include <set>
#include <string>

#include "device/device.h"
#include "tests/ui/window_fixture.h"
#include "ui/common/Language.h"
#include "ui/common/Placement.h"

namespace tq::test {

// Holds the built window against a table of expected places, captions and tooltips, then checks
// lists, fonts, colours and button wiring. The fixture loads the window in SetUp, so a test body
// starts with a finished form in Chinese. A recording Panel stands in for the window to collect
// the control names that requests and decoders use, and those names are then looked up in the real
// form. The caption check is defined at the end, outside the unnamed namespace, so that
// test_language.cpp can link to it.
void expectCaptionsFit(QWidget* root);

namespace {

// One expected control. The name and parent are Qt object names, and the name is also the key that
// the lookups use.
struct Control {
    const char* name;
    const char* parent;
    // Pixels relative to the parent, not to the window: CH1 at (8, 21) in Frame3, itself at (15,
    // 135), lies at (23, 156) in the form.
    int x, y, w, h;
    const char* text;  // caption, group title or initial box text
    // Empty means that the control must have no tooltip.
    const char* tip;
};

// Captions are the Chinese ones. Lists and the monitor have an empty text here because captionOf
// returns nothing for them; their contents have tests of their own.
const Control kControls[] = {
    {"Label5", "frmMain", 15, 8, 640, 41, "TQ417 调试软件", ""},
    {"Frame1", "frmMain", 16, 56, 262, 73, "通迅口", ""},
    {"ComboPort", "Frame1", 8, 16, 65, 20, "", ""},
    {"Combt", "Frame1", 80, 16, 81, 22, "", "不支持43000"},
    {"StopBit", "Frame1", 168, 16, 81, 22, "", "不支持1.5位"},
    {"Parity", "Frame1", 168, 40, 81, 22, "", "不支持43000"},
    {"cmdClosePort", "Frame1", 32, 40, 37, 23, "关闭", ""},
    {"cmdOpenPort", "Frame1", 96, 39, 39, 23, "打开", ""},
    {"Command1", "Frame1", 296, 16, 89, 49, "自动查找", "请先关闭串口"},
    {"Frame15", "frmMain", 288, 72, 65, 54, "地址", ""},
    {"Slaveaddr", "Frame15", 7, 21, 49, 25, "0", "需要配置的设备的站地址"},
    {"Command61", "frmMain", 360, 88, 89, 33, "复位通信参数",
     "在模块上电2秒内发送指令可进行波特率，校验，停止位，站地址复位成9600，8 N 1 1"},
    {"Command59", "frmMain", 456, 80, 89, 41, "重启模块", ""},
    {"Frame3", "frmMain", 15, 135, 193, 188, "实时温度(℃)", ""},
    {"temp_High", "Frame3", 112, 0, 65, 19, "0.01度", ""},
    {"CH1", "Frame3", 8, 21, 81, 25, "", ""},
    {"Command8", "Frame3", 97, 21, 89, 25, "读取CH1", ""},
    {"CH2", "Frame3", 7, 51, 81, 25, "", ""},
    {"Command9", "Frame3", 97, 51, 89, 25, "读取CH2", ""},
    {"CH3", "Frame3", 7, 81, 81, 25, "", ""},
    {"Command10", "Frame3", 97, 81, 89, 25, "读取CH3", ""},
    {"CH4", "Frame3", 7, 111, 81, 25, "", ""},
    {"Command11", "Frame3", 97, 112, 89, 25, "读取CH4", ""},
    {"Command12", "Frame3", 24, 152, 111, 25, "读取所有", ""},
    {"Frame2", "frmMain", 216, 135, 209, 188, "偏移值设置", "(-12.8-12.7)"},
    {"Command24", "Frame2", 156, 0, 52, 22, "Reset", ""},
    {"Command3", "Frame2", 8, 24, 57, 25, "设置", ""},
    {"just1", "Frame2", 75, 21, 57, 25, "", "设置范围为(-10.00~+10.00)"},
    {"Command2", "Frame2", 144, 24, 57, 25, "读取", ""},
    {"Command13", "Frame2", 9, 54, 57, 25, "设置", ""},
    {"just2", "Frame2", 76, 51, 57, 25, "", "设置范围为(-10.00~+10.00)"},
    {"Command14", "Frame2", 145, 54, 57, 25, "读取", ""},
    {"Command15", "Frame2", 9, 84, 57, 25, "设置", ""},
    {"just3", "Frame2", 76, 81, 57, 25, "", "设置范围为(-10.00~+10.00)"},
    {"Command16", "Frame2", 145, 84, 57, 25, "读取", ""},
    {"Command17", "Frame2", 9, 114, 57, 25, "设置", ""},
    {"just4", "Frame2", 76, 111, 57, 25, "", "设置范围为(-10.00~+10.00)"},
    {"Command18", "Frame2", 145, 114, 57, 25, "读取", ""},
    {"Command19", "Frame2", 9, 152, 90, 25, "设置所有", ""},
    {"Command22", "Frame2", 108, 152, 93, 25, "读取所有", ""},
    {"Frame4", "frmMain", 432, 136, 225, 189, "传感器B值设置", ""},
    {"Command56", "Frame4", 168, 0, 52, 22, "Reset", ""},
    {"Command26", "Frame4", 9, 24, 49, 25, "设置", ""},
    {"Array_type_CH1", "Frame4", 62, 24, 65, 25, "", "设置范围为0~65535"},
    {"Command27", "Frame4", 137, 24, 82, 25, "读取CH1", ""},
    {"Command41", "Frame4", 9, 57, 49, 25, "设置", ""},
    {"Array_type_CH2", "Frame4", 63, 54, 65, 25, "", "设置范围为0~65535"},
    {"Command40", "Frame4", 137, 57, 82, 25, "读取CH2", ""},
    {"Command43", "Frame4", 9, 87, 49, 25, "设置", ""},
    {"Array_type_CH3", "Frame4", 63, 84, 65, 25, "", "设置范围为0~65535"},
    {"Command42", "Frame4", 137, 87, 82, 25, "读取CH3", ""},
    {"Command45", "Frame4", 9, 117, 49, 25, "设置", ""},
    {"Array_type_CH4", "Frame4", 63, 114, 65, 25, "", "设置范围为0~65535"},
    {"Command44", "Frame4", 137, 117, 82, 25, "读取CH4", ""},
    {"Command55", "Frame4", 24, 150, 90, 25, "设置所有", ""},
    {"Command54", "Frame4", 123, 150, 93, 25, "读取所有", ""},
    {"Frame8", "frmMain", 16, 336, 193, 188, "NTC阻值(Ω)", ""},
    {"H_RES", "Frame8", 120, 0, 65, 19, "高阻值", "65K以上"},
    {"RES0", "Frame8", 8, 21, 81, 25, "", ""},
    {"Command70", "Frame8", 97, 21, 89, 25, "读取CH1", ""},
    {"RES1", "Frame8", 7, 51, 81, 25, "", ""},
    {"Command69", "Frame8", 97, 51, 89, 25, "读取CH2", ""},
    {"RES2", "Frame8", 7, 81, 81, 25, "", ""},
    {"Command68", "Frame8", 97, 81, 89, 25, "读取CH3", ""},
    {"RES3", "Frame8", 7, 111, 81, 25, "", ""},
    {"Command67", "Frame8", 97, 112, 89, 25, "读取CH4", ""},
    {"Command66", "Frame8", 40, 152, 111, 25, "读取所有", ""},
    {"Frame7", "frmMain", 216, 337, 207, 57, "波特率", ""},
    {"Command6", "Frame7", 6, 21, 49, 25, "设置", ""},
    {"bt", "Frame7", 63, 24, 81, 22, "", "不支持43000"},
    {"Command7", "Frame7", 152, 21, 49, 25, "读取", ""},
    {"Frame23", "frmMain", 216, 400, 209, 59, "校验", ""},
    {"Command60", "Frame23", 8, 24, 49, 25, "设置", ""},
    {"usart_PS", "Frame23", 64, 24, 73, 22, "", "可设置为物理量或AD值显示"},
    {"Command57", "Frame23", 144, 24, 57, 25, "读取", ""},
    {"Frame24", "frmMain", 216, 464, 209, 57, "停止位", ""},
    {"Command64", "Frame24", 8, 24, 49, 25, "设置", ""},
    {"usart_stop", "Frame24", 64, 24, 81, 22, "", "PC端不支持1.5，可使用2.0停止位测试"},
    {"Command65", "Frame24", 152, 24, 49, 25, "读取", ""},
    {"Frame5", "frmMain", 432, 336, 209, 57, "站地址设置", ""},
    {"Command21", "Frame5", 5, 24, 57, 25, "设置", ""},
    {"fhGPRSaddr", "Frame5", 69, 24, 65, 25, "", ""},
    {"Command20", "Frame5", 144, 24, 57, 25, "读取", ""},
    {"Frame6", "frmMain", 432, 401, 209, 57, "模块温度", ""},
    {"NtcTemp", "Frame6", 16, 24, 113, 25, "", ""},
    {"Command25", "Frame6", 144, 24, 57, 25, "读取", ""},
    {"Frame11", "frmMain", 432, 464, 209, 54, "ID", ""},
    {"random_ID", "Frame11", 16, 16, 113, 25, "", "硬件随机编号"},
    {"Command58", "Frame11", 135, 21, 57, 25, "读取", ""},
    {"Command23", "frmMain", 552, 528, 55, 22, "CLR", ""},
    {"txtMonitor", "frmMain", 12, 536, 629, 107, "", ""},
};

// Tries the widget kinds in turn. QAbstractButton covers push buttons and check boxes alike, and a
// kind not handled here gives an empty string.
QString captionOf(QWidget* w) {
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w)) return g->title();
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* e = qobject_cast<QLineEdit*>(w)) return e->text();
    return {};
}

class Layout : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        // Loading here leaves the tests free to look controls up at once; the language must still
        // be Chinese at this point for the table to match.
        load();
    }
};

TEST_F(Layout, EveryNamedControlHasItsPlaceCaptionAndTooltip) {
    for (const Control& c : kControls) {
        SCOPED_TRACE(c.name);
        QWidget* w = get(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->parentWidget()->objectName().toStdString(), c.parent);
        if (std::string_view(c.name) == "Label5") {
            // The title grows about its centre where its face's line is taller than the form's.
            EXPECT_EQ(w->x(), c.x);
            EXPECT_EQ(w->width(), c.w);
            EXPECT_GE(w->height(), c.h);
            // Compares twice the centre to stay in whole numbers: the form's title gives 2 * 8 +
            // 41 = 57. The tolerance of 1 allows for an odd growth, such as height 44 at y 6,
            // which gives 56.
            EXPECT_NEAR(2 * w->y() + w->height(), 2 * c.y + c.h, 1);
        } else {
            EXPECT_EQ(w->geometry(), QRect(c.x, c.y, c.w, c.h));
        }
        EXPECT_EQ(captionOf(w).toStdString(), c.text);
        EXPECT_EQ(w->toolTip().toStdString(), c.tip);
        // Command1 is in the form but hidden; the next test checks that. isVisible() also needs
        // each parent to be shown, so this covers the frames too.
        if (std::string_view(c.name) != "Command1") {
            EXPECT_TRUE(w->isVisible());
        }
    }
}

TEST_F(Layout, WindowIsFixedCentredAndCaptioned) {
    EXPECT_EQ(window->windowTitle().toStdString(),
              "TQ417 热敏电阻变送器 调试软件 WWW.HALVORNE.EXAMPLE V1.0");
    // The form's area keeps its size below the menu bar; the window grows by the menu's height.
    QWidget* client = window->clientArea();
    EXPECT_EQ(client->size(), QSize(666, 655));
    // The client area starts right under the menu bar, so the coordinates in the table do not
    // depend on the menu's height.
    EXPECT_EQ(client->pos(), QPoint(0, window->menuBar()->height()));
    EXPECT_GT(window->menuBar()->height(), 0);
    // With a menu bar of 22 pixels, for example, the window is 677 high.
    EXPECT_EQ(window->size(), QSize(666, 655 + window->menuBar()->height()));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), window->maximumSize());
    const Qt::WindowFlags f = window->windowFlags();
    EXPECT_TRUE(f & Qt::WindowCloseButtonHint);
    EXPECT_FALSE(f & Qt::WindowMinimizeButtonHint);
    EXPECT_FALSE(f & Qt::WindowMaximizeButtonHint);
    EXPECT_FALSE(window->windowIcon().isNull());
    const QRect screen = window->screen()->availableGeometry();
    // Both pos() and frameGeometry() include the window manager's frame, so it is the framed
    // window that must be centred, within the area left free by panels.
    EXPECT_EQ(window->pos(), centredFramePosition(window->frameGeometry().size(), screen));
    // CLR overlaps the monitor box and must stay on top of it to be clickable.
    EXPECT_EQ(client->childAt(button("Command23")->geometry().center()), button("Command23"));
    // Hidden but enabled, with its caption kept: hiding must not be done by disabling the button
    // or dropping it.
    auto* c1 = button("Command1");
    EXPECT_FALSE(c1->isVisible());
    EXPECT_TRUE(c1->isEnabled());
    EXPECT_EQ(c1->text().toStdString(), "自动查找");
}

// Order counts as well as content, since selections are made by index. Combt and bt both have
// twelve entries and agree from index 2 (1200) on; in bt the first two are marked as unsupported.
TEST_F(Layout, ListsHoldTheirEntries) {
    const struct {
        const char* list;
        std::vector<std::string> entries;
    } cases[] = {
        {"Combt",
         {"300", "600", "1200", "2400", "4800", "9600", "19200", "38400", "43000", "56000", "57600",
          "115200"}},
        {"StopBit", {"1", "2"}},
        {"Parity", {"None", "Odd", "Even"}},
        {"bt",
         {"不支持", "不支持", "1200", "2400", "4800", "9600", "19200", "38400", "43000", "56000",
          "57600", "115200"}},
        {"usart_PS", {"NONE", "ODD", "EVEN"}},
        {"usart_stop", {"1.0", "1.5", "2.0"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.list);
        QComboBox* l = list(c.list);
        // A list that could be typed into could hold a value that matches no index.
        EXPECT_FALSE(l->isEditable());
        std::vector<std::string> got;
        for (int i = 0; i < l->count(); ++i) got.push_back(l->itemText(i).toStdString());
        EXPECT_EQ(got, c.entries);
    }
}

TEST_F(Layout, FontsAndColours) {
    // A sample of controls that covers each size in use here, among them a frame and children with
    // a different size from it.
    const struct {
        const char* name;
        double pt;
        bool bold;
    } cases[] = {
        {"frmMain", 14.25, false}, {"Label5", 27.75, true},    {"Frame1", 9, false},
        {"ComboPort", 9, false},   {"Combt", 10.5, false},     {"cmdOpenPort", 9, false},
        {"Frame3", 10.5, false},   {"temp_High", 9, true},     {"H_RES", 9, true},
        {"CH1", 14.25, false},     {"Command8", 14.25, false}, {"Command12", 10.5, false},
        {"Command24", 9, false},   {"Command61", 9, false},    {"Command59", 14.25, false},
        {"bt", 10.5, false},       {"txtMonitor", 9, false},   {"Slaveaddr", 14.25, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The row named frmMain is checked on the client area, which carries the form's font, and
        // not through a lookup by name.
        QWidget* w = std::string_view(c.name) == "frmMain" ? window->clientArea() : get(c.name);
        // family() returns the family asked for and not the one the system matched, so this passes
        // even where SimSun is not installed.
        EXPECT_EQ(w->font().family(), "SimSun");
        // The sizes are fractions such as 14.25, which the integer pointSize() would lose.
        EXPECT_DOUBLE_EQ(w->font().pointSizeF(), c.pt);
        EXPECT_EQ(w->font().bold(), c.bold);
    }
    EXPECT_EQ(get("Label5")->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    EXPECT_EQ(get("temp_High")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(get("H_RES")->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    // Masked to the horizontal bit, so the vertical alignment is left open.
    EXPECT_EQ(box("CH1")->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
}

// Chinese captions only; test_language.cpp runs the same check on the English ones.
TEST_F(Layout, EveryCaptionFitsItsControl) { expectCaptionsFit(window->clientArea()); }

// The title's line, descenders included, in both languages, and clear of the controls below it.
TEST_F(Layout, TheTitleShowsItsWholeLineInEitherLanguage) {
    // Chinese comes last on purpose: this fixture does not reset the language, so the loop itself
    // must end on the one that other tests expect. The window is already loaded, so each pass also
    // tests a switch at run time.
    for (const auto lang : {tq::Language::English, tq::Language::Chinese}) {
        EXPECT_TRUE(setLanguage(lang));
        auto* title = get<QLabel>("Label5");
        SCOPED_TRACE(title->text().toStdString());
        const QFontMetrics fm(title->font());
        // height() is the font's ascent plus descent, so a label at least this tall has room for
        // letters such as g and p.
        EXPECT_GE(title->height(), fm.height());
        EXPECT_GE(title->y(), 0);
        // Only the title's siblings are compared, because their geometry is in the same
        // coordinates; controls inside a frame use the frame's.
        for (QWidget* w : window->clientArea()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (w != title && w->isVisible()) {
                EXPECT_FALSE(w->geometry().intersects(title->geometry()))
                    << w->objectName().toStdString();
            }
        // Ink on the first or last row is a glyph cut off there.
        const QImage shot = title->grab().toImage();
        int inkOnEdges = 0;
        for (int y : {0, shot.height() - 1})
            for (int x = 0; x < shot.width(); ++x) {
                const QColor p = shot.pixelColor(x, y);
                // Counts the title's blue and its softened edges: (0, 0, 255) and a blend such as
                // (120, 120, 247) count. A grey has equal red and blue, so it can never be above
                // 128 in one and below it in the other.
                inkOnEdges += p.blue() > 128 && p.red() < 128;
            }
        EXPECT_EQ(inkOnEdges, 0);
    }
}

TEST_F(Layout, MonitorStartsWithThreeLines) {
    // The text ends with a line break, so the next message starts on a line of its own.
    EXPECT_EQ(monitor().toStdString(),
              "本软件不支持43000波特率\n传感器B值可随便设置,正负温测量，\n温度精确到一位小数点\n");
    auto* m = get<QPlainTextEdit>("txtMonitor");
    // The user may type into the monitor box, so its text is not a pure log.
    EXPECT_FALSE(m->isReadOnly());
    EXPECT_EQ(m->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
}

// Every visible button either runs its catalogue row or is one the window handles itself.
TEST_F(Layout, EveryVisibleButtonIsWired) {
    // These five have no catalogue row. A new button handled by the window itself must be added
    // here, or the check below fails for it.
    const QStringList own{"cmdOpenPort", "cmdClosePort", "Command23", "Command24", "Command56"};
    int requestButtons = 0;
    for (QPushButton* b : window->findChildren<QPushButton*>()) {
        // isVisibleTo asks whether the button would show if the window did, so the result does not
        // hang on the window being on screen. It leaves out Command1, which is hidden.
        if (!b->isVisibleTo(window.get()) || own.contains(b->objectName())) continue;
        EXPECT_TRUE(isRequestButton(b->objectName().toStdString()))
            << b->objectName().toStdString();
        ++requestButtons;
    }
    // The other direction: a catalogue row whose button is not in the form fails here.
    for (const std::string& name : tq::requestButtons())
        EXPECT_NE(window->findChild<QPushButton*>(QString::fromStdString(name)), nullptr) << name;
    // With both directions checked, equal counts mean that no catalogue button is hidden.
    EXPECT_EQ(requestButtons, static_cast<int>(tq::requestButtons().size()));
}

// Every control a catalogue row or a decoder reaches by name, by the kind of use: boxes are read
// and written as text, lists by selection, check boxes by their tick. Unknown boxes read "1" and
// the check boxes are tried both ways, so every row passes its checks and every branch is taken.
class NameRecorder final : public Panel {
  public:
    // The reading methods are const in Panel but still have to record the name, which is why the
    // sets are mutable.
    std::string text(std::string_view box) const override {
        boxes.emplace(box);
        return "1";
    }
    void setText(std::string_view box, std::string_view) override { boxes.emplace(box); }
    void setTextColor(std::string_view box, TextColor) override { boxes.emplace(box); }
    // The first entry is a valid selection in any list that is not empty, and entryCount below
    // says that none is.
    int selection(std::string_view list) const override {
        lists.emplace(list);
        return 0;
    }
    int entryCount(std::string_view list) const override {
        lists.emplace(list);
        // Twelve is the length of bt, the longest list used here; usart_PS and usart_stop have
        // three entries in the form.
        return 12;
    }
    bool isChecked(std::string_view box) const override {
        checks.emplace(box);
        return ticked;
    }
    // Messages carry no control name, so there is nothing to record.
    void message(std::string_view) override {}
    // One set for each kind of use, so that a name can later be looked up with the widget type
    // that the use needs. A name used twice is kept once.
    mutable std::set<std::string, std::less<>> boxes, lists, checks;
    // Set from outside before each pass, so that code depending on a tick runs both ways.
    bool ticked = false;

  protected:
    void selectEntry(std::string_view list, int) override { lists.emplace(list); }
};

TEST_F(Layout, EveryNameTheCatalogueAndDecodersUseIsInTheForm) {
    NameRecorder panel;
    // Filled by the requests and then used to make up replies. It is kept across both passes, and
    // being a set it decodes a kind shared by several buttons once in each pass.
    std::set<std::int32_t> kinds;
    for (bool ticked : {false, true}) {
        panel.ticked = ticked;
        for (const std::string& button : requestButtons()) {
            std::int32_t kind = 0;
            // runRequest reports the request's kind through the first member, which refers to the
            // local variable. The callback answers true to whatever it is given, so requests
            // succeed without a port.
            RequestContext ctx{kind, [](std::string_view) { return true; }, DeviceKeys{}};
            EXPECT_TRUE(runRequest(button, panel, ctx)) << button;
            kinds.insert(kind);
        }
        // A reply of every kind, long enough for the widest read (eight registers).
        for (std::int32_t kind : kinds) {
            const auto fc = expectedFunctionCode(kind);
            // Kinds with no expected function code have no reply to build and are skipped.
            if (!fc) continue;
            // In the read reply, 10 is the byte count in hex: 16 bytes, or eight registers holding
            // 1 to 8. The other form has the length of a single-register write reply: address,
            // function, two bytes of register and two of value.
            const std::string text =
                *fc == 0x03 ? "01 03 10 00 01 00 02 00 03 00 04 00 05 00 06 00 07 00 08"
                            : "01 06 01 09 A5 A5";
            float nums = 0;
            // Run for the names that the decoders touch; the decoded values are not checked here.
            decodeReply(kind, *buildFrame(text), panel, nums, DeviceKeys{});
        }
    }
    load();
    // CH, just, Array_type_CH and RES for four channels, Slaveaddr, fhGPRSaddr, NtcTemp, random_ID.
    EXPECT_EQ(panel.boxes.size(), 20u);
    // Exact sets, so a list that the catalogue starts to use must be added here. The port panel's
    // Combt, StopBit and Parity do not belong.
    EXPECT_EQ(panel.lists, (std::set<std::string, std::less<>>{"bt", "usart_PS", "usart_stop"}));
    // Looked up by type as well as name: a control that exists under the name but is not a line
    // edit gives null and fails.
    for (const std::string& name : panel.boxes)
        EXPECT_NE(window->findChild<QLineEdit*>(QString::fromStdString(name)), nullptr) << name;
    for (const std::string& name : panel.lists)
        EXPECT_NE(window->findChild<QComboBox*>(QString::fromStdString(name)), nullptr) << name;
    for (const std::string& name : panel.checks)
        EXPECT_NE(window->findChild<QCheckBox*>(QString::fromStdString(name)), nullptr) << name;
    // Both check boxes must be reached; a decoder that stopped asking for one would shrink the
    // set.
    EXPECT_EQ(panel.checks, (std::set<std::string, std::less<>>{"H_RES", "temp_High"}));
}

TEST_F(Layout, AWrongControlNameFailsOnlyTheTestThatAsked) {
    load();
    // The lookup throws instead of returning null, so GoogleTest catches the exception and reports
    // this one test; a null pointer used by the caller would end the whole run.
    EXPECT_THROW(get("NoSuchControl"), MissingControl);
    EXPECT_THROW(get<QPushButton>("CH1"), MissingControl);  // there, but a box
    EXPECT_NO_THROW(get<QLineEdit>("CH1"));
}

}  // namespace

// Every caption fits its control at the font the form asks for (a CJK font must be there).
void expectCaptionsFit(QWidget* root) {
    // Without such a font, the widths would be measured on substitute glyphs and mean nothing.
    // ASSERT returns from this helper only: the calling test is marked as failed but goes on.
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no CJK font installed";
    // Covers children at any depth, hidden ones included, but not the root itself.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        const QString name = w->objectName();
        const QFontMetrics fm(w->font());
        int room = w->width();
        QString text;
        if (auto* c = qobject_cast<QCheckBox*>(w)) {
            text = c->text();
            // The tick box and its gap take room from the text: with 13 and 4 pixels, for
            // instance, the 65 of temp_High leave 48.
            room -= c->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                    c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
        } else if (auto* b = qobject_cast<QPushButton*>(w)) {
            text = b->text();
            // A 57-pixel button such as Command3 has 55 left for its caption.
            room -= 2;  // the bevel
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            text = g->title();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            text = l->text();
        } else {
            // Boxes, lists and plain containers have no caption to measure.
            continue;
        }
        SCOPED_TRACE(name.toStdString());
        EXPECT_LE(fm.horizontalAdvance(text), room) << text.toStdString();
        // Measures the ink and not the font's full line, so a control lower than the line passes
        // as long as its glyphs fit.
        EXPECT_LE(fm.tightBoundingRect(text).height(), w->height()) << text.toStdString();
        // A label centres its line box, not its ink: a taller line loses its ascenders and
        // descenders.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            EXPECT_LE(fm.boundingRect(l->rect(), int(l->alignment()), text).height(), w->height())
                << text.toStdString();
        }
        // A group's title stays clear of the controls that sit on its title line.
        if (auto* g = qobject_cast<QGroupBox*>(w)) {
            for (QWidget* c : g->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                // Skips controls that start below half a line. With a line of 14 pixels, temp_High
                // at y 0 is checked and CH1 at y 21 is not.
                if (c->y() > fm.height() / 2) continue;
                // For temp_High at x 112 the title may be at most 103 pixels wide, since 8 + 103 =
                // 111 is the last value below 112.
                EXPECT_LT(8 + fm.horizontalAdvance(text), c->x())
                    << text.toStdString() << " runs into " << c->objectName().toStdString();
            }
        }
    }
}

}  // namespace tq::test
