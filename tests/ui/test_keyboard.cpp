// The window under the keyboard: Tab leaves the monitor box, Enter and Space press a focused
// button, and a focused button shows a ring.
#include <QApplication>
#include <QImage>

#include "tests/ui/window_fixture.h"

namespace tq::test {
namespace {

class Keyboard : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
        load();
        window->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }
    void focus(QWidget* w) {
        w->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitFor([&] { return QApplication::focusWidget() == w; }, 2000));
    }
};

TEST_F(Keyboard, TabAndShiftTabLeaveTheMonitorBox) {
    auto* m = get<QPlainTextEdit>("txtMonitor");
    const QString before = monitor();
    for (const auto mods : {Qt::NoModifier, Qt::ShiftModifier}) {
        SCOPED_TRACE(static_cast<int>(mods));
        focus(m);
        QTest::keyClick(m, mods == Qt::ShiftModifier ? Qt::Key_Backtab : Qt::Key_Tab, mods);
        EXPECT_NE(QApplication::focusWidget(), m);
        EXPECT_EQ(monitor(), before);
    }
}

TEST_F(Keyboard, EnterReturnAndSpacePressAFocusedButton) {
    const struct {
        Qt::Key key;
        Qt::KeyboardModifiers mods;
    } keys[] = {{Qt::Key_Return, Qt::NoModifier},
                {Qt::Key_Enter, Qt::KeypadModifier},
                {Qt::Key_Space, Qt::NoModifier}};
    for (const auto& k : keys) {
        SCOPED_TRACE(static_cast<int>(k.key));
        box("just1")->setText("5");
        focus(button("Command24"));
        QTest::keyClick(button("Command24"), k.key, k.mods);
        EXPECT_EQ(box("just1")->text().toStdString(), "0");
    }
    // A request button says the port is not open; disabled, it says nothing.
    const std::size_t before = boxes.size();
    focus(button("Command8"));
    QTest::keyClick(button("Command8"), Qt::Key_Return);
    EXPECT_EQ(boxes.size(), before + 1);
    button("Command8")->setEnabled(false);
    QTest::keyClick(button("Command8"), Qt::Key_Return);
    EXPECT_EQ(boxes.size(), before + 1);
}

// On each of its four sides the focused button shows the highlight colour where the unfocused
// one does not.
TEST_F(Keyboard, FocusedButtonWearsARingInTheHighlightColour) {
    QPushButton* b = button("Command24");
    focus(button("Command56"));
    const QImage plain = b->grab().toImage();
    focus(b);
    const QImage ring = b->grab().toImage();
    ASSERT_EQ(plain.size(), ring.size());
    const QRgb highlight = b->palette().color(QPalette::Highlight).rgb();
    const int w = ring.width(), h = ring.height();
    const auto ringAt = [&](int x, int y) {
        for (int i = 0; i <= 3; ++i) {
            const int px = x < 0 ? i : x > w ? w - 1 - i : x;
            const int py = y < 0 ? i : y > h ? h - 1 - i : y;
            if (ring.pixel(px, py) == highlight && plain.pixel(px, py) != highlight) return true;
        }
        return false;
    };
    EXPECT_TRUE(ringAt(w / 2, -1)) << "top";
    EXPECT_TRUE(ringAt(w / 2, h + 1)) << "bottom";
    EXPECT_TRUE(ringAt(-1, h / 2)) << "left";
    EXPECT_TRUE(ringAt(w + 1, h / 2)) << "right";
}

}  // namespace
}  // namespace tq::test
