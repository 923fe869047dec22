// The 工具 menu opens each tool window once; in English none of them shows a Chinese text.
#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>
#include <QTableWidget>

#include "tests/ui/window_fixture.h"
#include "ui/common/Language.h"
#include "ui/workbench/ToolWindows.h"

namespace tq::test {
namespace {

// Gathers the window title and the texts of all nested children, hidden ones included, since
// findChildren searches recursively. Of a table only the column headers are read, not its cells.
QStringList textsOf(QWidget* w) {
    QStringList out{w->windowTitle()};
    for (QWidget* c : w->findChildren<QWidget*>()) {
        if (!c->toolTip().isEmpty()) out << c->toolTip();
        if (auto* b = qobject_cast<QAbstractButton*>(c)) out << b->text();
        if (auto* g = qobject_cast<QGroupBox*>(c)) out << g->title();
        if (auto* l = qobject_cast<QLabel*>(c)) out << l->text();
        if (auto* l = qobject_cast<QComboBox*>(c))
            for (int i = 0; i < l->count(); ++i) out << l->itemText(i);
        // A column without a header item of its own returns null, hence the check before reading
        // the text.
        if (auto* t = qobject_cast<QTableWidget*>(c))
            for (int i = 0; i < t->columnCount(); ++i)
                if (t->horizontalHeaderItem(i)) out << t->horizontalHeaderItem(i)->text();
    }
    return out;
}

class ToolMenu : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        installToolWindows();
    }
    // The factory is static in frmMain and the language is global, so both would carry over into
    // the next test. They are put back after the base class has done its own teardown.
    void TearDown() override {
        WindowTest::TearDown();
        frmMain::setToolFactory({});
        setLanguage(tq::Language::Chinese);
    }
};

// English is chosen before load(), so the windows are opened under it; the later switch to Chinese
// tests that windows already open are retitled in place.
TEST_F(ToolMenu, EachEntryOpensItsWindowOnceAndEnglishLeavesNoChinese) {
    ASSERT_TRUE(setLanguage(tq::Language::English));
    load();
    boxes.clear();
    const QList<QAction*> tools = window->menuBar()->actions().at(0)->menu()->actions();
    // The number is the entry's position in the first menu, so reordering that menu means changing
    // this table.
    const struct {
        int action;
        const char* name;
        const char* title;
    } cases[] = {{0, "scan", "Bus scan"},
                 {1, "batch", "Batch commissioning"},
                 {2, "live", "Live trend"},
                 {3, "records", "Commissioning records"}};
    // Matches any character of the Han script, so one leftover character in a mixed text is enough
    // to fail.
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(tools.at(c.action)->isEnabled());
        tools.at(c.action)->trigger();
        QWidget* w = window->tool(c.name);
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->isVisible());
        EXPECT_EQ(w->windowTitle().toStdString(), c.title);
        for (const QString& t : textsOf(w)) EXPECT_FALSE(t.contains(han)) << t.toStdString();
        // Triggering again must give the same pointer back, which shows the open window was reused
        // and not replaced.
        tools.at(c.action)->trigger();
        EXPECT_EQ(window->tool(c.name), w) << "one window of each";
    }
    // Back to Chinese: the open windows follow.
    ASSERT_TRUE(setLanguage(tq::Language::Chinese));
    EXPECT_EQ(window->tool("scan")->windowTitle().toStdString(), "总线扫描");
    EXPECT_EQ(window->tool("batch")->windowTitle().toStdString(), "批量调试");
    window->tool("scan")->close();
    // Deletion after close is only posted, so it is delivered here before the lookup is expected
    // to find nothing.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(window->tool("scan"), nullptr) << "deleted when closed";
}

}  // namespace
}  // namespace tq::test
