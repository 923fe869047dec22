/*
 * Drives the splash window through its life on simulated time, and checks which addresses
 * ShellOpen passes to the desktop. The fixture gives the splash a simulated timer and, in place of
 * the main window, a callback that records when it was asked to open. Tests then move the clock,
 * send mouse events and look at the callback record and at the tick count and active flag. Those
 * two are globals shared by the whole process, so they are reset after a test. Ticks start with an
 * activation event, so a test that wants them must send one before moving the clock.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QDesktopServices>
#include <QFontDatabase>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QScreen>
#include <QTest>
#include <QUrl>

#include "tests/support/diagnostics_capture.h"
#include "tests/support/sim_timing.h"
#include "ui/common/Fonts.h"
#include "ui/main/ModOpenFile.h"
#include "ui/main/Module1.h"

namespace tq {

// Stands in for the desktop: records every address handed to it.
class UrlCatcher : public QObject {
    Q_OBJECT
  public:
    // Holds refused schemes as well as http and https, so an address that slips through is
    // recorded here and starts no real program.
    static constexpr const char* kSchemes[] = {"http",   "https",      "file", "ftp",
                                               "mailto", "javascript", "data"};
    UrlCatcher() {
        for (const char* s : kSchemes)
            QDesktopServices::setUrlHandler(QString::fromLatin1(s), this, "open");
    }
    // Handlers are registered for the whole process, so they are taken out again here and later
    // tests start without this object in the way.
    ~UrlCatcher() override {
        for (const char* s : kSchemes) QDesktopServices::unsetUrlHandler(QString::fromLatin1(s));
    }
    // Kept in order of arrival; a test reusing one catcher for several addresses has to clear it
    // between them.
    QList<QUrl> opened;
  public Q_SLOTS:
    void open(const QUrl& url) { opened.append(url); }
};

namespace {

const QString kUrl = QStringLiteral("http://www.halvorne.example/");

// sendEvent delivers synchronously, so the splash has handled the activation by the time this
// returns, whatever the window system does about focus.
void activate(QWidget* w) {
    QEvent e(QEvent::WindowActivate);
    QApplication::sendEvent(w, &e);
}

class Splash : public ::testing::Test {
  protected:
    // The raw timer pointer is taken before the unique_ptr is moved away. t0 is read just before
    // activation, so expected times count from the moment ticking starts: the 15th tick falls at
    // t0 + 1500.
    void SetUp() override {
        auto timer = std::make_unique<SimTimer>(clock);
        timer1 = timer.get();
        splash = Main([this] { mainShownAtMs.push_back(clock.nowMs()); }, kUrl, std::move(timer));
        ASSERT_TRUE(splash);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(splash));
        t0 = clock.nowMs();
        activate(splash);
    }
    // The window deletes itself on close, but through a posted event that has to be delivered
    // here. Some tests also call this in their body to drop the fixture's splash and build their
    // own; the second run at the end then acts on the new one, or skips the close if the pointer
    // is already null.
    void TearDown() override {
        if (splash) splash->close();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SplashActive = false;
        SplashTicks = 0;
    }
    void clickAt(QWidget* w, QPoint pos) { QTest::mouseClick(w, Qt::LeftButton, {}, pos); }
    // Delivers pending deletions first, because the QPointer turns null when the window is
    // destroyed, not when it is closed. After a true result splash must not be dereferenced.
    bool closed() {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return splash.isNull();
    }
    QGroupBox* frame() { return splash->findChild<QGroupBox*>("Frame1"); }
    QLabel* label(const char* name) { return splash->findChild<QLabel*>(name); }

    SimClock clock;
    // Not owned: the unique_ptr goes to the splash's side when it is created.
    SimTimer* timer1 = nullptr;
    QPointer<frmSplash> splash;
    std::vector<std::uint32_t> mainShownAtMs;
    std::uint32_t t0 = 0;
};

// At 100 ms a tick, 1499 ms gives 14 ticks and the next millisecond the 15th. Another 499 ms
// reaches 1999, still 19 ticks, and the last one brings the 20th. The final 5 s show that the main
// window is not opened a second time.
TEST_F(Splash, UntouchedStartShowsMainAtFifteenthTickAndClosesAtTwentieth) {
    EXPECT_TRUE(SplashActive);
    EXPECT_EQ(timer1->interval(), std::chrono::milliseconds(100));
    clock.advance(1499);
    EXPECT_TRUE(mainShownAtMs.empty());
    EXPECT_EQ(SplashTicks, 14);
    clock.advance(1);
    EXPECT_EQ(mainShownAtMs, std::vector<std::uint32_t>{t0 + 1500});
    EXPECT_FALSE(SplashActive);
    clock.advance(499);
    ASSERT_FALSE(closed());
    EXPECT_TRUE(splash->isVisible());
    clock.advance(1);
    EXPECT_TRUE(closed());
    EXPECT_EQ(SplashTicks, 0);
    EXPECT_FALSE(timer1 == nullptr);
    clock.advance(5000);
    EXPECT_EQ(mainShownAtMs.size(), 1u);
}

TEST_F(Splash, TimerRunsOnlyFromActivationWhileSplashActive) {
    // Activated again before the 15th tick: the count goes on, it does not restart.
    clock.advance(1000);
    // Ten ticks are counted by now. If this restarted the count, the next 500 ms would reach 5
    // instead of 15 and the main window would not open.
    activate(splash);
    clock.advance(500);
    EXPECT_EQ(mainShownAtMs.size(), 1u);

    // Returning to the splash after the main window opened stops its timer: it waits for a click.
    clock.advance(200);
    // 1700 ms have passed, hence the 17 ticks expected below even after ten more seconds.
    activate(splash);
    EXPECT_FALSE(timer1->isRunning());
    clock.advance(10000);
    EXPECT_EQ(SplashTicks, 17);
    ASSERT_FALSE(closed());
    EXPECT_TRUE(splash->isVisible());
    clickAt(splash, {400, 300});
    EXPECT_TRUE(closed());
    EXPECT_EQ(mainShownAtMs.size(), 1u);
}

TEST_F(Splash, TicksDueWhileMainWindowLoadsAreNotCounted) {
    // A load that pumps events for a second (a modal "no port" box): the splash must not count to
    // 20 and close itself underneath the load.
    TearDown();
    auto timer = std::make_unique<SimTimer>(clock);
    timer1 = timer.get();
    int loads = 0;
    splash = Main(
        [&] {
            // Runs inside the 15th tick and moves the same clock on by 1000 ms, so ten ticks fall
            // due before the callback returns.
            ++loads;
            clock.advance(1000);
        },
        kUrl, std::move(timer));
    activate(splash);
    t0 = clock.nowMs();
    clock.advance(1500);
    EXPECT_EQ(loads, 1);
    EXPECT_EQ(SplashTicks, 15);
    ASSERT_FALSE(closed());
    clock.advance(499);
    EXPECT_FALSE(closed());
    clock.advance(1);
    EXPECT_TRUE(closed());
    // 1500 ms to the 15th tick, 1000 ms of uncounted loading, then five more ticks: 1500 + 1000 +
    // 500 = 3000.
    EXPECT_EQ(clock.nowMs() - t0, 3000u);
}

TEST_F(Splash, NotActivatedNeverCounts) {
    TearDown();
    auto timer = std::make_unique<SimTimer>(clock);
    timer1 = timer.get();
    // Built directly instead of through Main, and no activation is sent.
    splash =
        new frmSplash(kUrl, std::move(timer), [this] { mainShownAtMs.push_back(clock.nowMs()); });
    // Set by hand so that the zero count comes from the missing activation and not from a cleared
    // flag.
    SplashActive = true;
    clock.advance(5000);
    EXPECT_EQ(SplashTicks, 0);
    EXPECT_TRUE(mainShownAtMs.empty());
    // Deleting at once turns the QPointer null, so the fixture's TearDown has no window left to
    // close.
    delete splash;
}

TEST_F(Splash, EarlyClickOnPictureOpensMainWindowAtOnce) {
    clock.advance(700);
    clickAt(splash, {400, 300});
    EXPECT_EQ(mainShownAtMs, std::vector<std::uint32_t>{t0 + 700});
    EXPECT_FALSE(SplashActive);
    EXPECT_TRUE(closed());
    clock.advance(5000);
    EXPECT_EQ(mainShownAtMs.size(), 1u);
}

TEST_F(Splash, ClickOnPictureAfterMainWindowOnlyClosesSplash) {
    // Between the 15th tick at 1500 ms and the 20th at 2000 ms: the main window is open and the
    // splash still up.
    clock.advance(1700);
    ASSERT_EQ(mainShownAtMs.size(), 1u);
    clickAt(splash, {10, 10});
    EXPECT_TRUE(closed());
    clock.advance(5000);
    EXPECT_EQ(mainShownAtMs.size(), 1u);
}

// Qt passes a mouse event that a child ignores on to its parent, so a click on the strip could
// reach the splash and close it. The 1500 ms afterwards show that the count was not disturbed
// either.
TEST_F(Splash, ClicksOnStripAndLabelsDoNotClose) {
    clickAt(frame(), {700, 50});
    clickAt(label("Label1"), {5, 5});
    clickAt(frame(), {3, 3});
    EXPECT_FALSE(closed());
    clock.advance(1500);
    EXPECT_EQ(mainShownAtMs.size(), 1u);
}

TEST_F(Splash, WindowAndStripLayout) {
    EXPECT_EQ(splash->size(), QSize(801, 712));
    EXPECT_EQ(splash->minimumSize(), splash->maximumSize());
    EXPECT_TRUE(splash->windowFlags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(splash->windowType(), Qt::Tool);  // no task-bar entry
    // The program lives on while the splash alone is open (Qt would drop this from tool windows).
    EXPECT_TRUE(splash->testAttribute(Qt::WA_QuitOnClose));
    EXPECT_TRUE(splash->testAttribute(Qt::WA_DeleteOnClose));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Two pixels of slack cover the rounding of centres when sizes are odd or even.
    EXPECT_LE((splash->frameGeometry().center() - screen.center()).manhattanLength(), 2);

    EXPECT_EQ(frame()->geometry(), QRect(0, 642, 802, 67));
    EXPECT_EQ(frame()->title(), QStringLiteral("版权信息"));
    EXPECT_EQ(label("Label1")->geometry(), QRect(9, 18, 484, 19));
    EXPECT_EQ(label("Label1")->text(), QStringLiteral("TQ417 温度变送模块调试软件 Halvorne V1.0"));
    EXPECT_EQ(label("Label1")->font().pointSize(), 9);
    // QRect::right() is left + width - 1, so a box at 346 that is 144 wide ends at 489, the edge
    // expected below.
    QLabel* link = label("labURL");
    EXPECT_EQ(link->text(), kUrl);
    EXPECT_EQ(link->font().pointSize(), 9);
    EXPECT_TRUE(link->alignment().testFlag(Qt::AlignRight));
    // Fitted to its text, right edge kept.
    EXPECT_EQ(link->geometry().right(), 346 + 144 - 1);
    EXPECT_GE(link->width(), link->fontMetrics().horizontalAdvance(kUrl));
    EXPECT_EQ(link->geometry().top(), 36);
    EXPECT_LE(link->geometry().bottom(), frame()->height());

    // The picture is drawn unscaled from the top-left corner.
    const QImage shot = splash->grab().toImage();
    // Comparing the first, a middle and the last pixel (799, 640) of the 800 x 641 picture would
    // reveal a shift or a scaling.
    const QImage picture(QStringLiteral(":/tq417/splash.jpg"));
    ASSERT_EQ(picture.size(), QSize(800, 641));
    for (QPoint p : {QPoint(0, 0), QPoint(399, 320), QPoint(799, 640)})
        EXPECT_EQ(shot.pixel(p), picture.pixel(p)) << p.x() << "," << p.y();
}

// The splash comes up before the main window, and its 宋体 must already mean the CJK face the
// main window uses, not whatever the system picks for an unknown family.
TEST_F(Splash, LabelsRenderSimSunAsTheMappedCjkFace) {
    ASSERT_FALSE(QFontDatabase::families(QFontDatabase::SimplifiedChinese).isEmpty())
        << "no CJK font installed";
    const QStringList mapped = simSunFaces();
    // Checked before the skip below, so the mapping is tested even where none of its faces is
    // installed. Both sides are lowercased because the case of family names does not matter.
    EXPECT_EQ(QFont::substitutes(QString::fromUtf8("宋体")).join(',').toLower().toStdString(),
              mapped.join(',').toLower().toStdString());
    // Windows has SimSun itself; a wine prefix has only the CJK faces the tests bring.
    if (std::none_of(mapped.begin(), mapped.end(),
                     [](const QString& f) { return QFontDatabase::hasFamily(f); }))
        GTEST_SKIP() << mapped.join(", ").toStdString() << " not installed";
    for (const char* name : {"Label1", "labURL"}) {
        EXPECT_EQ(label(name)->font().family(), QStringLiteral("SimSun")) << name;
        // font().family() gives the name asked for, while QFontInfo gives the face Qt really found
        // for it.
        const QString face = QFontInfo(label(name)->font()).family();
        EXPECT_TRUE(mapped.contains(face, Qt::CaseInsensitive))
            << name << ": " << face.toStdString();
    }
}

// Entering the link turns it blue and moving over the bare strip turns it black; Label1 and the
// picture leave the colour as it was.
TEST_F(Splash, LinkColourFollowsThePointer) {
    QLabel* link = label("labURL");
    const QColor initial = link->palette().color(QPalette::WindowText);
    EXPECT_NE(initial, QColor(0, 0, 255));
    const QPoint linkCentre = link->rect().center();

    QTest::mouseMove(label("Label1"), {5, 5});
    EXPECT_EQ(link->palette().color(QPalette::WindowText), initial);
    QTest::mouseMove(link, linkCentre);
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QTest::mouseMove(label("Label1"), {6, 6});
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    QTest::mouseMove(frame(), {700, 50});
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    QTest::mouseMove(link, linkCentre);
    QTest::mouseMove(splash, {400, 200});  // straight onto the picture: stays blue
    EXPECT_EQ(link->palette().color(QPalette::WindowText), QColor(0, 0, 255));
}

TEST_F(Splash, LinkClickOpensTheAddressAndTheSplashCountsOn) {
    UrlCatcher desktop;
    clock.advance(300);
    clickAt(label("labURL"), label("labURL")->rect().center());
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened.front(), QUrl(kUrl));
    EXPECT_FALSE(closed());
    // 300 + 1200 ms makes the 15th tick, so the click neither stopped nor restarted the count.
    clock.advance(1200);
    EXPECT_EQ(mainShownAtMs.size(), 1u);
}

TEST(ShellOpen, OpensOnlyHttpAndHttpsAddresses) {
    UrlCatcher desktop;
    struct Case {
        const char* address;
        bool opened;
    };
    const Case cases[] = {
        {"http://www.halvorne.example/", true},
        {"https://www.halvorne.example/support?x=1", true},
        {"  HTTP://WWW.HALVORNE.EXAMPLE/  ", true},
        {"", false},
        {"www.halvorne.example", false},
        {"http://", false},
        {"http:///etc/passwd", false},
        {"file:///etc/passwd", false},
        {"/usr/bin/xterm", false},
        {"ftp://ftp.halvorne.example/", false},
        {"mailto:info@halvorne.example", false},
        {"javascript:alert(1)", false},
        {"data:text/html,<b>x</b>", false},
        {"http://exa mple.com/", false},
        {"http://bad\x1b[2J.example/", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        desktop.opened.clear();
        // Created anew for each case, so the text holds nothing from the case before.
        tq::test::DiagnosticsCapture said;
        ShellOpen(QString::fromUtf8(c.address), QString(), kShowNoActivate);
        const std::string err = said.text();
        EXPECT_EQ(desktop.opened.size(), c.opened ? 1 : 0);
        if (c.opened) {
            EXPECT_EQ(desktop.opened.front(), QUrl(QString::fromUtf8(c.address).trimmed()));
            EXPECT_EQ(err, "");
        } else {
            EXPECT_NE(err.find("only http and https"), std::string::npos) << err;
            // The refused address may contain an escape character, which must not reach the
            // message raw, where a terminal would act on it. The message is also held to a single
            // line.
            EXPECT_EQ(err.find('\x1b'), std::string::npos);
            EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
        }
    }
}

}  // namespace
}  // namespace tq

int main(int argc, char** argv) {
    // Has to come before QApplication, which picks its platform plugin while being constructed. A
    // value already set in the environment wins.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "test_splash.moc"
