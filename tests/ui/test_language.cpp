// The window in English and back, the texts of the Qt-free layers, and the menu bar.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "tests/ui/window_fixture.h"
#include "tq417_version.h"
#include "ui/common/Language.h"

namespace tq::test {

// Runs the window and the text layers in Chinese and English and checks what changes and what must
// stay. The chosen language belongs to the process and not to a window, so tests set it through
// setLanguage, before or after load(), and the fixture puts Chinese back when a test ends.
// shownTexts flattens the window into one list, which the tests scan for Han characters or compare
// before and after a switch. The caption check declared here is defined in test_layout.cpp, so
// both files must be linked into the same test program.
void expectCaptionsFit(QWidget* root);

namespace {

// Every text the window shows: captions, titles, tooltips, list entries, menus, monitor.
QStringList shownTexts(frmMain& w) {
    // The title goes in first and the monitor text last; the round-trip test relies on the last
    // place. What line edits hold is not collected.
    QStringList out{w.windowTitle()};
    for (QWidget* c : w.findChildren<QWidget*>()) {
        if (!c->toolTip().isEmpty()) out << c->toolTip();
        if (auto* b = qobject_cast<QAbstractButton*>(c)) out << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c)) out << g->title();
        if (auto* l = qobject_cast<QLabel*>(c)) out << l->text();
        if (auto* l = qobject_cast<QComboBox*>(c))
            for (int i = 0; i < l->count(); ++i) out << l->itemText(i);
    }
    // Actions are not widgets, so findChildren above misses them; menus are walked from the bar,
    // down to the entries of a submenu.
    for (QAction* a : w.menuBar()->actions()) {
        out << a->text();
        if (a->menu())
            for (QAction* b : a->menu()->actions()) {
                out << b->text();
                if (b->menu())
                    for (QAction* c : b->menu()->actions()) out << c->text();
            }
    }
    out << w.findChild<QPlainTextEdit*>("txtMonitor")->toPlainText();
    return out;
}

bool hasHan(const QString& s) {
    // Matches ideographs only. A sign such as ℃ is not in the Han script, so "Temp. (℃)" counts as
    // free of Chinese.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return s.contains(han);
}

QAction* menuAction(frmMain& w, int menu, int item) {
    // The item index counts separators too, because actions() returns them along with the entries.
    return w.menuBar()->actions().at(menu)->menu()->actions().at(item);
}

// Inside this namespace the fixture's name hides the enum, which is why the tests spell out
// tq::Language.
class Language : public WindowTest {
  protected:
    void TearDown() override {
        WindowTest::TearDown();
        // Without this a test that ends in English, or stops at a failed ASSERT, would hand
        // English captions to the tests after it.
        setLanguage(tq::Language::Chinese);
    }
};

TEST_F(Language, EnglishHasNoChineseLeftAndEveryCaptionFits) {
    // Set before load(), so the window is built in English here; the next test covers a window
    // that is already up.
    ASSERT_TRUE(setLanguage(tq::Language::English));
    load();
    EXPECT_EQ(window->windowTitle().toStdString(),
              "TQ417 Thermistor Transmitter Commissioning WWW.HALVORNE.EXAMPLE V1.0");
    EXPECT_EQ(button("Command12")->text().toStdString(), "Read all");
    EXPECT_EQ(get<QGroupBox>("Frame3")->title().toStdString(), "Temp. (℃)");
    // The language menu names Chinese in its own script in either language, so that one text is
    // exempt.
    for (const QString& t : shownTexts(*window))
        if (t != QString::fromUtf8("中文")) {
            EXPECT_FALSE(hasHan(t)) << t.toStdString();
        }
    expectCaptionsFit(window->clientArea());
    // The numbers the port panel reads back stay numbers.
    EXPECT_EQ(list("Combt")->itemText(5).toStdString(), "9600");
    EXPECT_EQ(list("bt")->itemText(0).toStdString(), "n/a");
}

TEST_F(Language, SwitchingAtRunTimeKeepsWhatTheBoxesHoldAndIsStored) {
    load();
    const QStringList chinese = shownTexts(*window);
    box("CH1")->setText("23.5");
    box("Slaveaddr")->setText("7");
    // Index 6 is 19200. The row must still be selected after the switch, even though the list's
    // first entries change their text.
    list("bt")->setCurrentIndex(6);
    window->AppendMonitor("发送: \r\n00 03 00 28 00 01 04 1A");
    const QString log = monitor();

    menuAction(*window, 1, 0)->menu()->actions().at(1)->trigger();  // 设置 > 语言 > English
    EXPECT_EQ(currentLanguage(), tq::Language::English);
    // A fresh Settings object reads the value back, which shows that it was stored and not just
    // applied.
    EXPECT_EQ(Settings().language(), tq::Language::English);
    EXPECT_EQ(button("Command8")->text().toStdString(), "Get CH1");
    EXPECT_EQ(window->menuBar()->actions().at(0)->text().toStdString(), "&Tools");
    EXPECT_EQ(box("CH1")->text().toStdString(), "23.5");
    EXPECT_EQ(box("Slaveaddr")->text().toStdString(), "7");
    EXPECT_EQ(list("bt")->currentIndex(), 6);
    EXPECT_EQ(monitor(), log);

    menuAction(*window, 1, 0)->menu()->actions().at(0)->trigger();  // back to 中文
    EXPECT_EQ(Settings().language(), tq::Language::Chinese);
    box("CH1")->setText("");
    box("Slaveaddr")->setText("0");
    QStringList again = shownTexts(*window);
    // The log has gained a message since the first snapshot, so the monitor entry, last in both
    // lists, is left out of the comparison.
    again.removeLast();
    QStringList before = chinese;
    before.removeLast();
    EXPECT_EQ(again, before);
}

TEST_F(Language, ChineseIsTheDefaultWhateverTheLocale) {
    // A default-constructed QLocale copies the current default, which is process-wide and has to
    // be put back at the end.
    const QLocale keep;
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(Settings().language(), tq::Language::Chinese);
    store("Language", "fr");
    EXPECT_EQ(Settings().language(), tq::Language::Chinese);
    store("Language", "en");
    EXPECT_EQ(Settings().language(), tq::Language::English);
    QLocale::setDefault(keep);
}

// Every text of the Qt-free layers has its English with all its fields, and its Chinese is the
// layers' own, byte for byte.
TEST_F(Language, EveryTextOfTheLinkLayersHasItsEnglish) {
    for (const MessageSource& source : kMessageSources) {
        SCOPED_TRACE(std::string(source.text));
        // The markers show where each field lands: a text with only %1 must contain <1> in English
        // and must not contain <2>.
        const Message m{source.id, {"<1>", "<2>"}};
        EXPECT_EQ(messageText(m).toStdString(), chineseText(m));
        ASSERT_TRUE(setLanguage(tq::Language::English));
        const QString english = messageText(m);
        setLanguage(tq::Language::Chinese);
        EXPECT_FALSE(hasHan(english)) << english.toStdString();
        // A percent sign left over would be a placeholder that was not filled.
        EXPECT_FALSE(english.contains('%')) << english.toStdString();
        for (const char* field : {"1", "2"})
            EXPECT_EQ(english.contains(QStringLiteral("<%1>").arg(QLatin1String(field))),
                      source.text.find(std::string("%") + field) != std::string_view::npos)
                << english.toStdString();
    }
}

// The boxes and box texts the layers hand over as Chinese text: their own fixed texts only.
TEST_F(Language, FixedTextsOfTheLinkLayersInEnglish) {
    // The last two rows map to themselves: a text with placeholders and an unknown text both come
    // back unchanged.
    const struct {
        const char* chinese;
        const char* english;
    } cases[] = {
        {"串口未打开!", "The port is not open!"},
        {"请先输入正确的数据值\r\n", "Enter a valid value first\r\n"},
        {"错误", "Error"},
        {"检测完成!", "Detection finished!"},
        {"开始检测: COM-%1, 波特率 = %2", "开始检测: COM-%1, 波特率 = %2"},
        {"something else", "something else"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(trCore(c.chinese).toStdString(), c.chinese) << "Chinese is left as it is";
        ASSERT_TRUE(setLanguage(tq::Language::English));
        EXPECT_EQ(trCore(c.chinese).toStdString(), c.english);
        setLanguage(tq::Language::Chinese);
    }
}

TEST_F(Language, MenuBarHoldsToolsSettingsAndHelp) {
    // Stored before load(), so that the window finds the address when it is built.
    store("MakerUrl", "javascript:alert(1)");
    load();
    QStringList titles;
    for (QAction* a : window->menuBar()->actions()) titles << a->text();
    EXPECT_EQ(titles, QStringList({"工具", "设置", "帮助"}));
    QStringList tools;
    for (QAction* a : window->menuBar()->actions().at(0)->menu()->actions())
        if (!a->isSeparator()) tools << a->text();
    EXPECT_EQ(tools,
              QStringList({"总线扫描…", "批量调试…", "实时曲线…", "调试记录…", "保存监视记录…"}));
    EXPECT_EQ(menuAction(*window, 1, 0)->text(), QString::fromUtf8("语言"));
    EXPECT_EQ(menuAction(*window, 2, 0)->text(), QString::fromUtf8("关于…"));
    // The maker's address follows the link rule: anything but http(s) is not offered.
    EXPECT_FALSE(menuAction(*window, 2, 1)->isEnabled());

    const QString about = window->aboutText();
    EXPECT_TRUE(about.startsWith(QStringLiteral("TQ417 调试软件 " TQ417_VERSION "\n")))
        << about.toStdString();
    // qVersion() gives the Qt version running, which can differ from the one compiled against.
    EXPECT_TRUE(about.contains(QString::fromLatin1(qVersion()))) << about.toStdString();
    for (const char* dep : {"MIT", "Qt 6 (Core, Gui, Widgets): LGPL-3.0", "libstdc++"})
        EXPECT_TRUE(about.contains(QLatin1String(dep))) << dep;
#ifdef _WIN32
    for (const char* dep : {"mingw-w64", "winpthreads", "LICENSE.txt"})
#else
    for (const char* dep : {"glibc", "SIL Open Font License", "/usr/share/doc/tq417/copyright",
                            "/usr/share/common-licenses"})
#endif
        EXPECT_TRUE(about.contains(QLatin1String(dep))) << dep;
}

TEST_F(Language, SaveMonitorWritesUtf8WithCrLfOrSaysWhyNot) {
    load();
    boxes.clear();  // the start's no-port warning: no port is mapped here
    window->AppendMonitor("发送: \r\n00 03 00 28 00 01 04 1A");
    QTemporaryDir dir;
    const QString file = dir.filePath("monitor.txt");
    ASSERT_TRUE(window->saveMonitor(file));
    QFile f(file);
    // Opened without the Text flag, so that Qt leaves the line ends as they are in the file.
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    EXPECT_EQ(QString::fromUtf8(bytes), monitor().replace("\n", "\r\n"));
    // The escaped bytes are 发送 in UTF-8. The CR LF inside the message must come out as one line
    // end, not with a doubled CR.
    EXPECT_TRUE(bytes.contains("\xE5\x8F\x91\xE9\x80\x81: \r\n00 03 00 28 00 01 04 1A\r\n"));
    EXPECT_TRUE(boxes.empty());

    EXPECT_FALSE(window->saveMonitor(dir.filePath("no/such/folder/monitor.txt")));
    // ASSERT, because the next line indexes the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("monitor.txt")) << boxes[0].text.toStdString();
}

}  // namespace
}  // namespace tq::test
