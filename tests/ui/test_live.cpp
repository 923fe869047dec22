// 实时曲线 against the virtual module over a pty: polling, the CSV it logs, pause, failures, the
// offset helper, bad input and both languages' layout.
#include <QCheckBox>
#include <QFile>
#include <QFileInfo>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRegularExpression>
#include <QStyle>
#include <QTableWidget>
#include <QWheelEvent>

#include <set>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "device/numbers.h"
#include "modbus/sio_line.h"
#include "tests/support/adapter_lines.h"
#include "tests/support/pty_peer.h"
#include "tests/ui/sim_tool_fixture.h"
#include "ui/common/Language.h"
#include "ui/workbench/BatchWindow.h"
#include "ui/workbench/LiveWindow.h"
#include "ui/workbench/TrendPlot.h"

namespace tq::test {
namespace {

// Fixture the tests here share. A test sets up the far side first, either the virtual module or a
// bare pty peer, then calls openLive(), fills the window's fields by object name and clicks its
// buttons with press(). Results are read back from the message, the sample store, the statistics
// table, the plot and the CSV file, so one run is checked against several independent records of
// the same polls.
class Live : public SimToolTest {
  protected:
    // The language is set through a free function and outlives the window, and most expected texts
    // here are Chinese, so a test that switched to English must not leave it that way for the next
    // one.
    void TearDown() override {
        SimToolTest::TearDown();
        setLanguage(tq::Language::Chinese);
    }
    // The main window loaded on COM1 (not opened) and the live window opened from its menu.
    tq::LiveWindow& openLive() {
        load();
        list("Combt")->setCurrentIndex(5);  // 9600, the module's rate
        window->openTool(QStringLiteral("live"));
        auto* live = qobject_cast<tq::LiveWindow*>(window->tool(QStringLiteral("live")));
        EXPECT_NE(live, nullptr);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(live));
        return *live;
    }
    // Finds a child by type and object name. A miss is recorded with EXPECT because gtest's ASSERT
    // macros need a function returning void.
    template <typename W>
    static W* in(tq::LiveWindow& live, const char* name) {
        W* w = live.findChild<W*>(QLatin1String(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // Clicks as a user would. A disabled button swallows a click silently, so its state is checked
    // first. The ASSERT returns from press() alone; the calling test goes on.
    static void press(tq::LiveWindow& live, const char* name) {
        QPushButton* b = in<QPushButton>(live, name);
        ASSERT_TRUE(b->isEnabled()) << name;
        QTest::mouseClick(b, Qt::LeftButton);
    }
    static QString cell(tq::LiveWindow& live, int row, int col) {
        return in<QTableWidget>(live, "stats")->item(row, col)->text();
    }
    // An unreadable file gives an empty list, and the newline after the last row adds no entry.
    // The heading counts as row 0, which is why callers subtract one to get the number of samples.
    static QStringList csvRows(const QString& file) {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};

TEST_F(Live, PollsEveryFifthOfASecondLogsWatchRowsAndPauses) {
    // The open channel is CH2: the second value in a CSV row, row 1 of the statistics and index 1
    // in the plot.
    startSim({"--open-channel", "2"});
    tq::LiveWindow& live = openLive();
    EXPECT_EQ(in<QComboBox>(live, "port")->currentText(), QStringLiteral("COM1"));
    EXPECT_EQ(in<QComboBox>(live, "baud")->currentText(), QStringLiteral("9600"));
    in<QLineEdit>(live, "station")->setText(QStringLiteral("1"));
    in<QLineEdit>(live, "interval")->setText(QStringLiteral("0.2"));
    const QString csv = dir.filePath("live.csv");
    in<QCheckBox>(live, "logEnabled")->setChecked(true);
    in<QLineEdit>(live, "logFile")->setText(csv);
    press(live, "start");
    ASSERT_TRUE(live.running()) << live.message().toStdString();

    QTest::qWait(2000);
    press(live, "pause");
    QTest::qWait(300);  // what was on its way has landed
    // Counts the heading as well; only its being unchanged after a further second matters here,
    // and the lower bound further down subtracts one.
    const qsizetype atPause = csvRows(csv).size();
    QTest::qWait(1000);
    EXPECT_EQ(csvRows(csv).size(), atPause) << "nothing polled while paused";
    press(live, "pause");  // resume
    QTest::qWait(1000);
    press(live, "stop");
    EXPECT_FALSE(live.running());

    const QStringList rows = csvRows(csv);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows[0], QStringLiteral("time,ch1,ch2,ch3,ch4"));
    // 2 s and 1 s at 0.2 s: about 15 polls, each flushed at once (a loaded machine may lose some;
    // the grid never adds any).
    EXPECT_GE(rows.size() - 1, 8);
    EXPECT_LE(rows.size() - 1, 18);
    EXPECT_GE(atPause - 1, 5);
    // Group 1 is the local time without its zone offset, group 2 is CH1. The two commas in a row
    // are CH2, which must be empty rather than zero or a stale value. At this resolution a value
    // has at most one decimal.
    static const QRegularExpression row(
        QStringLiteral("^(\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3})[+-]\\d\\d:\\d\\d,"
                       "(-?\\d+(\\.\\d)?),,(-?\\d+(\\.\\d)?),(-?\\d+(\\.\\d)?)$"));
    QDateTime previous;
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const auto m = row.match(rows[i]);
        ASSERT_TRUE(m.hasMatch()) << rows[i].toStdString();
        const double ch1 = m.captured(2).toDouble();
        EXPECT_GT(ch1, 0.0);
        EXPECT_LT(ch1, 60.0);
        const QDateTime t =
            QDateTime::fromString(m.captured(1), QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
        // Polls are due 200 ms apart and 50 ms is allowed for jitter. There is no upper bound,
        // since the gap across the pause is over a second.
        if (previous.isValid()) {
            EXPECT_GE(previous.msecsTo(t), 150) << rows[i].toStdString();
        }
        previous = t;
    }
    // The open channel is a fault in every row, not a number.
    EXPECT_EQ(cell(live, 1, 0), QString::fromUtf8("错误"));
    // Column 4 counts the channel's faults, so it must equal the number of logged rows, just as
    // CH1's sample count does on the next line.
    EXPECT_EQ(cell(live, 1, 4).toLongLong(), rows.size() - 1);
    EXPECT_EQ(live.store().stats(0).count, rows.size() - 1);
    EXPECT_EQ(live.failures(), 0);
    EXPECT_EQ(cell(live, 0, 0).toDouble(), live.store().stats(0).last.value_or(-1) / 10.0);
    // The plot: a point a sample for CH1, none for the open channel, over the run's first
    // seconds on round ticks.
    live.redraw();
    const TrendPlot& plot = *live.plot();
    EXPECT_EQ(plot.points(0), rows.size() - 1);
    // One piece although the run was paused: the pause does not break the curve.
    EXPECT_EQ(plot.pieces(0), 1);
    EXPECT_EQ(plot.points(1), 0);
    EXPECT_EQ(plot.points(2), rows.size() - 1);
    const QDateTime firstRow = QDateTime::fromString(row.match(rows[1]).captured(1),
                                                     QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // The plot starts at the first sample's wall time, within 5 ms.
    EXPECT_NEAR(static_cast<double>(plot.fromWallMs() - firstRow.toMSecsSinceEpoch()), 0, 5);
    EXPECT_EQ(plot.toWallMs() - plot.fromWallMs(), 10'000) << "a few seconds fill the plot";
    const double ch1 = live.store().stats(0).last.value_or(0) / 10.0;
    EXPECT_LE(plot.valueLo(), ch1);
    EXPECT_GE(plot.valueHi(), ch1);
    EXPECT_LE(plot.valueHi() - plot.valueLo(), 60.0);
    EXPECT_GE(plot.timeTicks().size(), 2u);
    EXPECT_GE(plot.valueTicks().size(), 3u);
    // A zoom on the plot is undone by 复位视图, which is there only while there is a zoom.
    auto* reset = in<QPushButton>(live, "resetView");
    EXPECT_FALSE(reset->isEnabled());
    // The wheel event needs a position inside the plot area. An angle delta of 240 is two notches
    // of an ordinary wheel, and sendEvent() delivers it before returning, so following() can be
    // checked at once.
    const QPointF mid = plot.plotArea().center();
    QWheelEvent wheel(mid, live.plot()->mapToGlobal(mid), QPoint(), QPoint(0, 240), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(live.plot(), &wheel);
    EXPECT_FALSE(plot.following());
    press(live, "resetView");
    EXPECT_TRUE(plot.following());
    EXPECT_FALSE(reset->isEnabled());
}

TEST_F(Live, OffsetHelperMakesTheChannelReadTheReferenceAndChecksItBack) {
    // Without drift the simulated temperature stands still, so a change in the reading can be put
    // down to the offset alone.
    startSim({"--no-drift"});
    tq::LiveWindow& live = openLive();
    in<QLineEdit>(live, "station")->setText(QStringLiteral("1"));
    in<QLineEdit>(live, "interval")->setText(QStringLiteral("0.2"));
    // Index 1 selects hundredths of a degree, hence the division by 100 below. Offset channel
    // index 2 is CH3, whose statistics are stats(2).
    in<QComboBox>(live, "resolution")->setCurrentIndex(1);
    in<QComboBox>(live, "offsetChannel")->setCurrentIndex(2);
    press(live, "start");
    // The reference is built on a real reading, so one has to arrive before the helper can be
    // used.
    ASSERT_TRUE(waitFor([&] { return live.store().stats(2).last.has_value(); }));
    const std::int32_t before = *live.store().stats(2).last;

    // Bad reference readings are refused before anything is asked of the module.
    for (const char* bad : {"", "abc", "25,5", "500", "-101"}) {
        in<QLineEdit>(live, "reference")->setText(QString::fromLatin1(bad));
        press(live, "compute");
        EXPECT_TRUE(live.message().contains(QString::fromUtf8("参考温度"))) << bad;
        EXPECT_FALSE(in<QPushButton>(live, "writeOffset")->isEnabled()) << bad;
    }

    // Puts the reference 1.23 °C above the reading: a stored 2500 gives 26.23. The proposal must
    // then mention 1.23.
    const double reference = before / 100.0 + 1.23;
    in<QLineEdit>(live, "reference")->setText(QString::number(reference, 'f', 2));
    press(live, "compute");
    // The click on compute returns before the module has answered; the write button coming on is
    // the sign that a proposal is ready.
    ASSERT_TRUE(waitFor([&] { return in<QPushButton>(live, "writeOffset")->isEnabled(); }))
        << live.message().toStdString();
    EXPECT_TRUE(in<QLabel>(live, "proposal")->text().contains(QStringLiteral("1.23")))
        << in<QLabel>(live, "proposal")->text().toStdString();
    press(live, "writeOffset");
    ASSERT_TRUE(waitFor([&] { return live.message() == QString::fromUtf8("偏移已写入。"); }))
        << live.message().toStdString();
    EXPECT_TRUE(in<QLabel>(live, "proposal")->text().contains(QString::fromUtf8("读回核对")));
    // Waits for at least two more samples, because the first to land may have been asked for
    // before the offset took effect.
    const std::int64_t samples = live.store().samples();
    ASSERT_TRUE(waitFor([&] { return live.store().samples() > samples + 1; }));
    // The store holds hundredths, so a tolerance of 1.0 is 0.01 °C.
    EXPECT_NEAR(*live.store().stats(2).last, reference * 100, 1.0);
    // Untouched channels read as before.
    EXPECT_FALSE(in<QPushButton>(live, "writeOffset")->isEnabled());
}

// Samples for hours: repainting the statistics' header must not hold memory a sample (a colour
// set on its items once added a style pixmap under a new key at every paint).
TEST_F(Live, RepaintingTheStatisticsHoldsNoMoreMemoryPerSample) {
#ifndef __GLIBC__
    GTEST_SKIP() << "heap figures come from glibc's mallinfo2";
#else
    tq::LiveWindow& live = openLive();
    auto* stats = in<QTableWidget>(live, "stats");
    // Bytes in use in the allocator's arenas plus those in blocks it mapped separately. Large
    // blocks are mapped, so the arena figure alone would miss them.
    auto heap = [] {
        const struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    LiveSample s;
    s.values.decimals = 1;
    const auto wall0 = std::chrono::system_clock::now();
    // Feeds samples straight into the window, one second apart by their own clock, with no port or
    // module involved. The values cycle so that the statistics keep changing: sample 100 gives CH2
    // 250 + 10 + 3 = 263, or 26.3 °C.
    auto feed = [&](int from, int n) {
        for (int i = from; i < from + n; ++i) {
            s.tMs = std::int64_t{i} * 1000;
            s.wall = wall0 + std::chrono::milliseconds(s.tMs);
            for (std::size_t c = 0; c < 4; ++c)
                s.values.value[c] =
                    static_cast<std::int32_t>(250 + 10 * static_cast<int>(c) + i % 97);
            live.addSample(s);
            QCoreApplication::processEvents();
            // repaint() paints at once, where update() would merge several requests into one
            // paint. The figure per sample relies on both headers being painted for each sample.
            stats->verticalHeader()->viewport()->repaint();
            stats->horizontalHeader()->viewport()->repaint();
        }
    };
    feed(0, 200);  // caches and the store's first blocks settle
    const std::size_t before = heap();
    feed(200, 1500);
    // Converted to double before subtracting, because the heap may have shrunk and an unsigned
    // difference would wrap. At the limit of 100 B a sample, the 604800 seconds of a week come to
    // about 60 MB.
    const double perSample = (static_cast<double>(heap()) - static_cast<double>(before)) / 1500;
    // 1500 samples of four channels take well under 100 B each in the store.
    EXPECT_LT(perSample, 100.0) << "a week at 1 s would hold " << perSample * 604800 / 1e6
                                << " MB more";
#endif
}

TEST_F(Live, BadInputIsNamedAndSendsNothing) {
    // A bare peer in place of the module: it holds whatever the window sends, so an empty take()
    // shows that a refused start put nothing on the line.
    PtyPeer peer;
    ASSERT_TRUE(peer.ok());
    sio_setPortMap({{1, peer.path()}});
    tq::LiveWindow& live = openLive();
    // One refused start: the fields as typed, and a word the message must contain so that the user
    // can tell which field is meant.
    struct Case {
        const char* station;
        const char* interval;
        bool log;
        const char* logFile;
        const char* says;
    } cases[] = {
        {"-1", "1", false, "", "站号"},  {"248", "1", false, "", "站号"},
        {"1.5", "1", false, "", "站号"}, {"abc", "1", false, "", "站号"},
        {"", "1", false, "", "站号"},    {"1", "0.1", false, "", "间隔"},
        {"1", "61", false, "", "间隔"},  {"1", "1 s", false, "", "间隔"},
        {"1", "", false, "", "间隔"},    {"1", "1", true, "", "CSV"},
        {"1", "1", true, "DIR", "CSV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.station) + " / " + c.interval + " / " + c.logFile);
        in<QLineEdit>(live, "station")->setText(QString::fromLatin1(c.station));
        in<QLineEdit>(live, "interval")->setText(QString::fromLatin1(c.interval));
        in<QCheckBox>(live, "logEnabled")->setChecked(c.log);
        in<QLineEdit>(live, "logFile")
            ->setText(QString::fromLatin1(c.logFile) == QLatin1String("DIR") ? dir.path()
                                                                             : QString());
        press(live, "start");
        EXPECT_FALSE(live.running());
        EXPECT_TRUE(live.message().contains(QString::fromUtf8(c.says)))
            << live.message().toStdString();
        EXPECT_TRUE(peer.take(0, 100).empty());
    }
    // No port chosen. The other fields are made valid again, so that the port is all there is left
    // to refuse.
    in<QComboBox>(live, "port")->setCurrentIndex(-1);
    in<QLineEdit>(live, "station")->setText(QStringLiteral("1"));
    in<QLineEdit>(live, "interval")->setText(QStringLiteral("1"));
    in<QCheckBox>(live, "logEnabled")->setChecked(false);
    press(live, "start");
    EXPECT_FALSE(live.running());
    EXPECT_TRUE(live.message().contains(QString::fromUtf8("串口")));

    // The port the main window holds is not opened a second time.
    openPort(0, 5);
    ASSERT_TRUE(portOpen());
    in<QComboBox>(live, "port")->setCurrentIndex(0);
    press(live, "start");
    EXPECT_FALSE(live.running());
    EXPECT_TRUE(live.message().contains(QString::fromUtf8("主窗口")))
        << live.message().toStdString();
    EXPECT_TRUE(peer.take(0, 100).empty());
    // The offset helper needs a run's readings.
    EXPECT_FALSE(in<QPushButton>(live, "compute")->isEnabled());
}

TEST_F(Live, FailedRequestsAreCountedByNameAndStopIsPrompt) {
    startSim();
    tq::LiveWindow& live = openLive();
    in<QLineEdit>(live, "station")->setText(QStringLiteral("5"));  // nobody there
    in<QLineEdit>(live, "interval")->setText(QStringLiteral("0.2"));
    press(live, "start");
    ASSERT_TRUE(live.running());
    ASSERT_TRUE(waitFor([&] { return live.failures() >= 3; }));
    // A failed request adds to failures() and not to the store, so the statistics and the plot are
    // made from answered polls alone.
    EXPECT_EQ(live.store().samples(), 0);
    EXPECT_TRUE(in<QLabel>(live, "requests")->text().contains(QString::fromUtf8("无应答")))
        << in<QLabel>(live, "requests")->text().toStdString();
    // The click is handled inside press(), so the time around it is what the user would wait.
    QElapsedTimer t;
    t.start();
    press(live, "stop");
    EXPECT_LT(t.elapsed(), 200) << "a wait for a reply ends when stop is pressed";
    EXPECT_FALSE(live.running());
}

// Matches by Unicode script, so it finds ideographs; full-width punctuation belongs to no single
// script and does not count.
bool hasHan(const QString& s) {
    static const QRegularExpression han(QStringLiteral("\\p{Han}"));
    return s.contains(han);
}

// Every caption fits its control, in both languages; English leaves no Chinese behind.
TEST_F(Live, EveryCaptionFitsInBothLanguages) {
    for (const tq::Language lang : {tq::Language::Chinese, tq::Language::English}) {
        SCOPED_TRACE(languageCode(lang));
        // Set before the window is opened, so this checks the texts a new window is built with.
        // Switching under an open window has its own test.
        ASSERT_TRUE(setLanguage(lang));
        tq::LiveWindow& live = openLive();
        QTest::qWait(50);
        // Collects every text met, whether or not its width is checked, for the search for
        // leftover Chinese at the end.
        QStringList texts{live.windowTitle()};
        for (QWidget* w : live.findChildren<QWidget*>()) {
            if (!w->isVisible()) continue;
            const QFontMetrics fm(w->font());
            QString text;
            int room = w->width();
            if (auto* c = qobject_cast<QCheckBox*>(w)) {
                text = c->text();
                // The caption shares the box's width with the indicator and the gap after it, so
                // both come off the room.
                room -= c->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, c) +
                        c->style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, nullptr, c);
            } else if (auto* b = qobject_cast<QPushButton*>(w)) {
                text = b->text();
                room -= 2;
            } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
                text = g->title();
            } else if (auto* l = qobject_cast<QLabel*>(w); l && !l->wordWrap()) {
                text = l->text();
            } else if (auto* list = qobject_cast<QComboBox*>(w)) {
                // The entries are gathered for the language check only; text stays empty, so no
                // width is compared.
                for (int i = 0; i < list->count(); ++i) texts << list->itemText(i);
            }
            // Before the skip below, so that a tool tip on a widget without a caption is still
            // collected.
            if (!w->toolTip().isEmpty()) texts << w->toolTip();
            if (text.isEmpty()) continue;
            texts << text;
            EXPECT_LE(fm.horizontalAdvance(text), room) << text.toStdString();
        }
        // Column headings are items of the table and not widgets, so the loop above does not reach
        // them.
        auto* stats = in<QTableWidget>(live, "stats");
        for (int c = 0; c < stats->columnCount(); ++c) {
            const QString h = stats->horizontalHeaderItem(c)->text();
            texts << h;
            EXPECT_LE(stats->horizontalHeader()->fontMetrics().horizontalAdvance(h),
                      stats->horizontalHeader()->sectionSize(c))
                << h.toStdString();
        }
        if (lang == tq::Language::English) {
            for (const QString& t : texts) EXPECT_FALSE(hasHan(t)) << t.toStdString();
        }
        // The windows go before the language changes; openLive() loads a fresh main window on the
        // next turn. The reference to the live window must not be used past this point.
        window.reset();
    }
}

// The parity list is spelt as the other tool windows and the command line spell it, and starts
// from the main window's choice.
TEST_F(Live, TheParityListIsSpeltAsTheOtherToolWindowsSpellIt) {
    // openLive() is not used, because the main window's parity has to be chosen before the live
    // window is opened and takes it over.
    load();
    list("Parity")->setCurrentIndex(2);
    window->openTool(QStringLiteral("live"));
    auto* opened = qobject_cast<tq::LiveWindow*>(window->tool(QStringLiteral("live")));
    ASSERT_NE(opened, nullptr);
    tq::LiveWindow& live = *opened;
    const auto items = [](const QComboBox* c) {
        QStringList out;
        for (int i = 0; i < c->count(); ++i) out << c->itemText(i);
        return out;
    };
    // The order matters as well as the spelling: index 2, chosen in the main window above, has to
    // be even here too.
    const QStringList spelt{parityName(LineParity::None), parityName(LineParity::Odd),
                            parityName(LineParity::Even)};
    auto* parity = in<QComboBox>(live, "parity");
    EXPECT_EQ(items(parity), spelt);
    BatchWindow batch(window.get());
    EXPECT_EQ(items(batch.findChild<QComboBox*>("newParity")), spelt);
    EXPECT_EQ(parity->currentText(), QStringLiteral("even"));
}

TEST_F(Live, ALanguageSwitchRetranslatesAnOpenWindowAndKeepsItsFields) {
    tq::LiveWindow& live = openLive();
    in<QLineEdit>(live, "interval")->setText(QStringLiteral("2.5"));
    // Index 4 is the whole run. Its caption changes with the language while the selection has to
    // stay, which the English text checks below.
    in<QComboBox>(live, "span")->setCurrentIndex(4);
    ASSERT_TRUE(setLanguage(tq::Language::English));
    EXPECT_EQ(live.windowTitle(), QStringLiteral("Live trend"));
    EXPECT_EQ(in<QPushButton>(live, "start")->text(), QStringLiteral("Start"));
    EXPECT_EQ(in<QComboBox>(live, "span")->currentText(), QStringLiteral("Whole run"));
    EXPECT_EQ(in<QLineEdit>(live, "interval")->text(), QStringLiteral("2.5"));
    ASSERT_TRUE(setLanguage(tq::Language::Chinese));
    EXPECT_EQ(in<QPushButton>(live, "start")->text(), QString::fromUtf8("开始"));
}

// Runs the live window once for each adapter line, with the baud rate, latency and answer delay
// that the line describes.
class LiveOnLine : public Live, public ::testing::WithParamInterface<AdapterLine> {
  protected:
    // The module's readings at 0.1 and 0.01 °C, asked with time to spare for a late answer.
    void readings(Temperatures& coarse, Temperatures& fine) {
        const AdapterLine& l = GetParam();
        std::string err;
        auto line = SioLine::open(1, LineConfig{l.baud}, err);
        ASSERT_TRUE(line) << err;
        Master m(*line, l.patient());
        Tq417Client c(m, 1);
        ASSERT_TRUE(c.readTemperatures(false, coarse).ok());
        ASSERT_TRUE(c.readTemperatures(true, fine).ok());
    }
};

// Through an adapter's bursts and from a module that answers late, the live window plots, shows
// and logs only readings the module had, the offset helper's reads between polls included (their
// replies are shaped as a poll's: a 0.01 °C reading or an offset taken as a poll would be far
// off), and its proposal and check are the module's own; or it counts the failure by name.
TEST_P(LiveOnLine, PlotsLogsAndProposesOnlyTheModulesOwnReadingsOrSaysWhyNot) {
    const AdapterLine& l = GetParam();
    // Stored before openLive() loads the main window, so that the setting is in place when the
    // windows are made.
    if (l.latencyMs > 0) store("AdapterLatency", QString::number(l.latencyMs));
    // An offset of its own on each channel, so an offset read that takes a reading's reply, or
    // the other way round, shows.
    QStringList options{"--no-drift", "--offset", "-1.5,0.25,0.75,2"};
    for (const std::string& a : l.simArgs()) options << QString::fromStdString(a);
    startSim(options);
    Temperatures coarse, fine;
    ASSERT_NO_FATAL_FAILURE(readings(coarse, fine));
    tq::LiveWindow& live = openLive();
    in<QComboBox>(live, "baud")->setCurrentText(QString::number(l.baud));
    in<QLineEdit>(live, "station")->setText(QStringLiteral("1"));
    in<QLineEdit>(live, "interval")->setText(QStringLiteral("0.2"));
    // Polls run in tenths while the helper works in hundredths, so a reply taken for the wrong
    // request would be wrong by a large factor.
    in<QComboBox>(live, "resolution")->setCurrentIndex(0);
    in<QComboBox>(live, "offsetChannel")->setCurrentIndex(2);
    const QString csv = dir.filePath("live.csv");
    in<QCheckBox>(live, "logEnabled")->setChecked(true);
    in<QLineEdit>(live, "logFile")->setText(csv);
    press(live, "start");
    ASSERT_TRUE(live.running()) << live.message().toStdString();
    // Counts requests and not samples, since from a late module every poll may fail.
    ASSERT_TRUE(waitFor([&] { return live.requests() >= 3; }, 10000));

    const double reference = *fine.value[2] / 100.0 + 1.23;
    in<QLineEdit>(live, "reference")->setText(QString::number(reference, 'f', 2));
    press(live, "compute");
    auto* write = in<QPushButton>(live, "writeOffset");
    const QString readFailed = QString::fromUtf8("读取失败");
    // Either outcome ends the wait: a proposal, or a message that the read failed. Which of them
    // is acceptable depends on the line and is decided below.
    ASSERT_TRUE(
        waitFor([&] { return write->isEnabled() || live.message().contains(readFailed); }, 10000));
    const bool proposed = write->isEnabled();
    bool written = false;
    if (proposed) {
        const QString proposal = in<QLabel>(live, "proposal")->text();
        // CH3 was started with an offset of 0.75, and the reference lies 1.23 above its reading,
        // so the offset to write is 0.75 + 1.23 = 1.98. The full text is compared, so a wrong
        // reading or a wrong present offset would show.
        EXPECT_EQ(proposal, QString::fromUtf8("CH3 读数 %1 °C，当前偏移 0.75 °C。\n"
                                              "写入偏移 1.98 °C 后读数应为 %2 °C。")
                                .arg(QString::fromStdString(fixedText(*fine.value[2], 2)))
                                .arg(reference, 0, 'f', 2));
        press(live, "writeOffset");
        const QString done = QString::fromUtf8("偏移已写入。");
        ASSERT_TRUE(waitFor(
            [&] {
                // A failure or a mismatch on reading back also ends the wait, so the test reports
                // the message at once rather than after the full time.
                return live.message() == done || live.message().contains(u"失败") ||
                       live.message().contains(u"不符");
            },
            10000));
        written = live.message() == done;
        EXPECT_TRUE(written) << live.message().toStdString();
    } else {
        // Doing without a proposal is accepted only where the module answers late.
        EXPECT_GT(l.delayMs, 0) << "through bursts the module is read: "
                                << live.message().toStdString();
    }
    // Two more requests after the helper is done, so that the log also covers polling that follows
    // the write.
    const std::int64_t polled = live.requests();
    ASSERT_TRUE(waitFor([&] { return live.requests() >= polled + 2; }, 10000));
    press(live, "stop");
    Temperatures coarseNow, fineNow;
    ASSERT_NO_FATAL_FAILURE(readings(coarseNow, fineNow));
    if (written) {
        EXPECT_NEAR(*fineNow.value[2], reference * 100, 1.0) << "the offset the module took";
    }

    const std::int64_t samples = live.store().samples();
    if (l.delayMs == 0) {
        EXPECT_GE(samples, 4);
        EXPECT_EQ(live.failures(), 0)
            << "a burst never costs a poll: " << in<QLabel>(live, "requests")->text().toStdString();
    } else if (samples == 0) {
        // Not one answer came in time, so every request must be counted as a failure, and as no
        // answer rather than some other kind.
        EXPECT_EQ(live.failures(), live.requests());
        EXPECT_TRUE(in<QLabel>(live, "requests")->text().contains(QString::fromUtf8("无应答")))
            << in<QLabel>(live, "requests")->text().toStdString();
    }
    // Every reading plotted, in the table and in the log, the module had before or after the
    // offset write.
    std::array<std::set<std::int32_t>, 4> had;
    // At most two values a channel: tenths before and after the write. Without drift nothing else
    // is possible, so a set can stand in for a tolerance. Only CH3 should differ between the two
    // reads.
    for (std::size_t c = 0; c < 4; ++c) had[c] = {*coarse.value[c], *coarseNow.value[c]};
    for (int c = 0; c < 4; ++c) {
        SCOPED_TRACE(c);
        const auto& st = live.store().stats(c);
        EXPECT_EQ(st.count, samples);
        if (samples == 0) continue;
        // The table is checked by its extremes; a wrong value between them would show in the log,
        // where every row is compared.
        EXPECT_TRUE(had[static_cast<std::size_t>(c)].contains(*st.min)) << *st.min;
        EXPECT_TRUE(had[static_cast<std::size_t>(c)].contains(*st.max)) << *st.max;
    }
    const QStringList rows = csvRows(csv);
    ASSERT_FALSE(rows.isEmpty());
    EXPECT_EQ(rows.size() - 1, samples);
    for (qsizetype i = 1; i < rows.size(); ++i) {
        const QStringList cells = rows[i].split(QLatin1Char(','));
        // The time and four channels. No channel is open in this run, so an empty cell would read
        // as 0 and has to be in the set like any other value.
        ASSERT_EQ(cells.size(), 5) << rows[i].toStdString();
        for (std::size_t c = 0; c < 4; ++c) {
            // Rounded and not truncated, because a decimal fraction times ten can fall just short
            // of the whole number: 26.2 has to become 262.
            const auto tenths = static_cast<std::int32_t>(
                std::lround(cells[static_cast<qsizetype>(c) + 1].toDouble() * 10));
            EXPECT_TRUE(had[c].contains(tenths)) << rows[i].toStdString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Lines, LiveOnLine, ::testing::ValuesIn(adapterLines()), adapterLineName);

}  // namespace
}  // namespace tq::test
