// Where the window goes on its screen: centred in the available area, its title bar never above it.
#include <QScreen>

#include "tests/ui/window_fixture.h"
#include "ui/common/Placement.h"

namespace tq::test {
namespace {

TEST(Placement, CentredInTheAvailableAreaButNeverAboveOrLeftOfIt) {
    const struct {
        const char* what;
        QSize frame;
        QRect available;
        QPoint expected;
    } rows[] = {
        {"fits", {666, 655}, {0, 0, 1920, 1040}, {627, 192}},
        {"taller than a 1024x600 screen", {666, 655}, {0, 0, 1024, 600}, {179, 0}},
        {"with a real frame", {672, 686}, {0, 0, 1024, 600}, {176, 0}},
        {"task bar at the top", {666, 655}, {0, 40, 1024, 560}, {179, 40}},
        {"second screen on the right", {666, 655}, {1920, 0, 1280, 984}, {2227, 164}},
        {"screen left of the primary", {666, 655}, {-1024, 0, 1024, 600}, {-845, 0}},
        {"wider and taller than the area", {666, 655}, {0, 0, 640, 480}, {0, 0}},
    };
    for (const auto& r : rows)
        EXPECT_EQ(centredFramePosition(r.frame, r.available), r.expected) << r.what;
}

// The real window on the screen of this run. TQ417_EXPECT_SCREEN names the screen size a run
// was set up for (a 1024x600 offscreen screen with window frames), so a lost setting fails.
class WindowPlacement : public WindowTest {};

TEST_F(WindowPlacement, TitleBarOnTheScreen) {
    load();
    const QRect available = window->screen()->availableGeometry();
    if (const QByteArray want = qgetenv("TQ417_EXPECT_SCREEN"); !want.isEmpty()) {
        const QSize size = window->screen()->geometry().size();
        EXPECT_EQ(std::to_string(size.width()) + "x" + std::to_string(size.height()),
                  want.toStdString());
        // That run's windows have frames, so the title bar above the client area is real.
        EXPECT_LT(window->frameGeometry().top(), window->geometry().top());
    }
    const QRect frame = window->frameGeometry();
    EXPECT_GE(frame.top(), available.top());
    EXPECT_GE(frame.left(), available.left());
    EXPECT_EQ(frame.topLeft(), centredFramePosition(frame.size(), available));
}

}  // namespace
}  // namespace tq::test
