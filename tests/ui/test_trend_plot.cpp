// The live window's trend plot on its own, fed a trend store: what it draws of each channel, the
// gaps at faults, its axes' ranges and ticks, the read-out under the mouse, and pan, zoom and
// reset, checked on what it lays out and on the pixels it paints.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDateTime>
#include <QImage>
#include <QMouseEvent>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>
#include <cmath>
#include <functional>

#include "ui/common/Language.h"
#include "ui/workbench/TrendPlot.h"
#include "ui/workbench/trend.h"

namespace tq::test {
namespace {

constexpr std::int64_t kDay = 86400;  // seconds

using Values = std::array<std::optional<std::int32_t>, kTrendChannels>;

const QColor kColours[kTrendChannels] = {QColor(255, 0, 0), QColor(0, 170, 0), QColor(0, 0, 255),
                                         QColor(255, 0, 255)};
// 2026-03-02 10:00:00 UTC: the wall time of the run's tMs 0.
constexpr qint64 kWall0 = 1'772'445'600'000;

class Plot : public ::testing::Test {
  protected:
    void SetUp() override {
        plot.resize(900, 420);
        for (int c = 0; c < kTrendChannels; ++c)
            plot.setSeries(c, QStringLiteral("CH%1").arg(c + 1), kColours[c]);
        plot.setValueTitle(QStringLiteral("°C"));
        plot.setSpan(600'000);
    }
    void TearDown() override { setLanguage(Language::Chinese); }

    // seconds samples at 1 s, 0.1 °C words; value(c, i) unset is a fault.
    void feed(std::int64_t seconds,
              const std::function<std::optional<std::int32_t>(int, std::int64_t)>& value) {
        for (std::int64_t i = 0; i < seconds; ++i) {
            Values v;
            for (int c = 0; c < kTrendChannels; ++c) v[static_cast<std::size_t>(c)] = value(c, i);
            store.add(i * 1000, v);
        }
        plot.setStore(&store, 1, kWall0);
        plot.refresh();
    }
    QImage paint() {
        QImage img(plot.size(), QImage::Format_RGB32);
        plot.render(&img);
        return img;
    }
    // Pixels of a colour in the columns [x0, x1) of the plot area.
    int count(const QImage& img, const QColor& colour, int x0, int x1) const {
        const QRect area = plot.plotArea();
        int n = 0;
        for (int x = std::max(x0, area.left()); x < std::min(x1, area.right()); ++x)
            for (int y = area.top(); y <= area.bottom(); ++y)
                if (img.pixelColor(x, y) == colour) ++n;
        return n;
    }
    double xAt(std::int64_t tMs) const {
        const QRect a = plot.plotArea();
        return a.left() + static_cast<double>(kWall0 + tMs - plot.fromWallMs()) * a.width() /
                              static_cast<double>(plot.toWallMs() - plot.fromWallMs());
    }
    double yAt(double value) const {
        const QRect a = plot.plotArea();
        return a.bottom() -
               (value - plot.valueLo()) * a.height() / (plot.valueHi() - plot.valueLo());
    }
    void send(QEvent::Type type, QPointF at, Qt::MouseButton button = Qt::NoButton) {
        const Qt::MouseButtons held =
            type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
        QMouseEvent e(type, at, plot.mapToGlobal(at), button, held, Qt::NoModifier);
        QApplication::sendEvent(&plot, &e);
    }
    void wheel(QPointF at, int notches) {
        QWheelEvent e(at, plot.mapToGlobal(at), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&plot, &e);
    }

    TrendStore store;
    TrendPlot plot;
};

TEST_F(Plot, DrawsEveryChannelFromTheStoreWithAGapWhereItFaulted) {
    // CH1 steady, CH2 faulted from 40 s to 49 s, CH3 one reading between faults, CH4 all faults.
    feed(120, [](int c, std::int64_t i) -> std::optional<std::int32_t> {
        if (c == 0) return 250 + static_cast<std::int32_t>(i % 7);
        if (c == 1) return i >= 40 && i < 50 ? std::nullopt : std::optional(200);
        if (c == 2) return i == 60 ? std::optional(300) : std::nullopt;
        return std::nullopt;
    });
    EXPECT_EQ(plot.sliceLevel(), 0) << "two minutes are drawn sample by sample";
    EXPECT_EQ(plot.points(0), 120);
    EXPECT_EQ(plot.pieces(0), 1);
    EXPECT_EQ(plot.points(1), 110);
    EXPECT_EQ(plot.pieces(1), 2) << "the fault cuts the line instead of bridging it";
    EXPECT_EQ(plot.points(2), 1);
    EXPECT_EQ(plot.pieces(2), 1);
    EXPECT_EQ(plot.points(3), 0);

    const QImage img = paint();
    const QRect area = plot.plotArea();
    EXPECT_GT(count(img, kColours[0], area.left(), area.right()), 100);
    // CH2 drawn before and after its fault, nothing in between.
    const int gapFrom = static_cast<int>(xAt(41'000)) + 2, gapTo = static_cast<int>(xAt(48'000));
    ASSERT_GT(gapTo - gapFrom, 10);
    EXPECT_GT(count(img, kColours[1], area.left(), gapFrom - 4), 20);
    EXPECT_EQ(count(img, kColours[1], gapFrom, gapTo), 0);
    EXPECT_GT(count(img, kColours[1], gapTo + 4, area.right()), 20);
    // A single reading still shows, as a dot.
    EXPECT_GT(count(img, kColours[2], static_cast<int>(xAt(60'000)) - 3,
                    static_cast<int>(xAt(60'000)) + 4),
              4);
    EXPECT_EQ(count(img, kColours[3], area.left(), area.right()), 0);
}

TEST_F(Plot, TheFirstMinuteFillsThePlotAndTheValueAxisFitsTheData) {
    feed(35, [](int c, std::int64_t i) -> std::optional<std::int32_t> {
        return 241 + 2 * c + static_cast<std::int32_t>(i % 3);  // 24.1 .. 24.9 °C
    });
    // A ten-minute span, 35 s of data: a minute from the first sample, not the last ten minutes.
    EXPECT_EQ(plot.fromWallMs(), kWall0);
    EXPECT_EQ(plot.toWallMs(), kWall0 + 60'000);
    EXPECT_GT(xAt(34'000), plot.plotArea().center().x());
    // The value axis holds 24.1 .. 24.9 on round ticks, not 0 .. 50.
    EXPECT_LE(plot.valueLo(), 24.1);
    EXPECT_GE(plot.valueHi(), 24.9);
    EXPECT_GE(plot.valueLo(), 23.0);
    EXPECT_LE(plot.valueHi(), 26.0);
    const auto& ticks = plot.valueTicks();
    ASSERT_GE(ticks.size(), 3u);
    const double step = ticks[1].at - ticks[0].at;
    EXPECT_TRUE(std::abs(step - 0.1) < 1e-9 || std::abs(step - 0.2) < 1e-9 ||
                std::abs(step - 0.5) < 1e-9)
        << step;
    static const QRegularExpression tenth(QStringLiteral("^\\d\\d\\.\\d$"));
    for (std::size_t i = 0; i < ticks.size(); ++i) {
        EXPECT_NEAR(ticks[i].at, ticks[0].at + static_cast<double>(i) * step, 1e-9);
        EXPECT_NEAR(std::round(ticks[i].at / step) * step, ticks[i].at, 1e-9);
        EXPECT_TRUE(tenth.match(ticks[i].label).hasMatch()) << ticks[i].label.toStdString();
    }
    // Time ticks on whole 10 s of the clock, labelled as the clock reads.
    ASSERT_GE(plot.timeTicks().size(), 4u);
    for (const auto& t : plot.timeTicks()) {
        const QDateTime at = QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.at));
        EXPECT_EQ(at.time().second() % 10, 0) << t.label.toStdString();
        EXPECT_EQ(at.time().msec(), 0);
        EXPECT_EQ(t.label, at.toString(QStringLiteral("HH:mm:ss")));
    }
}

TEST_F(Plot, AWeekIsDrawnFromBucketsOnDayTicksWithDates) {
    feed(7 * kDay, [](int c, std::int64_t i) -> std::optional<std::int32_t> {
        if (c == 1 && i == 300'000) return 900;  // one spike in a week
        return static_cast<std::int32_t>(250 + 40 * std::sin(static_cast<double>(i) / 5000.0));
    });
    plot.setSpan(0);
    EXPECT_GE(plot.sliceLevel(), 1);
    EXPECT_LE(plot.points(0), static_cast<int>(2 * TrendPlot::kMaxDrawnBuckets));
    EXPECT_GT(plot.points(0), 200);
    EXPECT_GE(plot.valueHi(), 90.0) << "the spike survives the buckets";
    {  // and is drawn: CH2 reaches above 60 °C, where nothing else goes
        const QImage img = paint();
        const QRect area = plot.plotArea();
        int above = 0;
        for (int y = area.top(); y < static_cast<int>(yAt(60.0)); ++y)
            for (int x = area.left(); x < area.right(); ++x)
                if (img.pixelColor(x, y) == kColours[1]) ++above;
        EXPECT_GT(above, 20);
    }
    static const QRegularExpression dated(QStringLiteral("^\\d\\d-\\d\\d \\d\\d:\\d\\d$"));
    ASSERT_GE(plot.timeTicks().size(), 3u);
    const double step = plot.timeTicks()[1].at - plot.timeTicks()[0].at;
    EXPECT_EQ(std::fmod(step, 3'600'000.0), 0.0) << step;
    for (const auto& t : plot.timeTicks()) {
        EXPECT_TRUE(dated.match(t.label).hasMatch()) << t.label.toStdString();
        EXPECT_EQ(QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(t.at)).time().minute(), 0);
    }
    // The last hour of the same week: 5 s buckets, min and max each, and the clock's own format.
    static const QRegularExpression clock(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d$"));
    plot.setSpan(3'600'000);
    EXPECT_EQ(plot.sliceLevel(), 1);
    EXPECT_EQ(plot.points(0), 2 * (3600 / 5 + 1));
    EXPECT_EQ(plot.toWallMs(), kWall0 + (7 * kDay - 1) * 1000);
    for (const auto& t : plot.timeTicks()) EXPECT_TRUE(clock.match(t.label).hasMatch());
    // The last minute: the samples as they came.
    plot.setSpan(60'000);
    EXPECT_EQ(plot.sliceLevel(), 0);
    EXPECT_EQ(plot.points(0), 61);
    for (const auto& t : plot.timeTicks()) EXPECT_TRUE(clock.match(t.label).hasMatch());
}

TEST_F(Plot, TheReadOutNamesTimeAndValuesUnderTheMouse) {
    feed(120, [](int c, std::int64_t i) -> std::optional<std::int32_t> {
        if (c == 1 && i >= 40 && i < 50) return std::nullopt;
        return 200 + 10 * c + static_cast<std::int32_t>(i);
    });
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    const double y = plot.plotArea().center().y();
    send(QEvent::MouseMove, QPointF(xAt(30'000), y));
    const QString at30 = QDateTime::fromMSecsSinceEpoch(kWall0 + 30'000).toString("HH:mm:ss");
    EXPECT_EQ(plot.readout(),
              at30 + QString::fromUtf8("\nCH1: 23.0\nCH2: 24.0\nCH3: 25.0\nCH4: 26.0"));
    send(QEvent::MouseMove, QPointF(xAt(45'000), y));
    EXPECT_TRUE(plot.readout().contains(QString::fromUtf8("CH2: 错误")))
        << plot.readout().toStdString();
    ASSERT_TRUE(setLanguage(Language::English));
    EXPECT_TRUE(plot.readout().contains(QStringLiteral("CH2: Error")));
    // The read-out is painted: its box holds CH1's colour right of the cursor.
    const QImage img = paint();
    const int x = static_cast<int>(xAt(45'000));
    EXPECT_GT(count(img, kColours[0], x + 14, x + 120), 10);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&plot, &leave);
    EXPECT_TRUE(plot.readout().isEmpty());
}

TEST_F(Plot, WheelZoomsDragPansAndResetFollowsTheRunAgain) {
    feed(600, [](int, std::int64_t i) -> std::optional<std::int32_t> {
        return 250 + static_cast<std::int32_t>(i % 50);
    });
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    QSignalSpy changed(&plot, &TrendPlot::viewChanged);
    ASSERT_EQ(plot.toWallMs() - plot.fromWallMs(), 600'000);
    EXPECT_TRUE(plot.following());

    // Two notches in about 150 s: the window narrows, 150 s stays under the mouse.
    const double y = plot.plotArea().center().y();
    const double anchorX = xAt(150'000);
    wheel(QPointF(anchorX, y), 2);
    EXPECT_FALSE(plot.following());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_NEAR(static_cast<double>(plot.toWallMs() - plot.fromWallMs()), 600'000 * 0.64, 1000);
    EXPECT_NEAR(xAt(150'000), anchorX, 1.0);
    const qint64 span = plot.toWallMs() - plot.fromWallMs();
    const double msPerPixel = static_cast<double>(span) / plot.plotArea().width();

    // A drag of 100 px to the right shows what came 100 px earlier.
    const qint64 from = plot.fromWallMs();
    const QPointF grab(plot.plotArea().center().x(), y);
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPointF(100, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grab + QPointF(100, 0), Qt::LeftButton);
    EXPECT_NEAR(static_cast<double>(from - plot.fromWallMs()), 100 * msPerPixel, msPerPixel);
    EXPECT_EQ(plot.toWallMs() - plot.fromWallMs(), span);
    // Not past the first sample however far it is dragged.
    send(QEvent::MouseButtonPress, grab, Qt::LeftButton);
    send(QEvent::MouseMove, grab + QPointF(5000, 0), Qt::LeftButton);
    send(QEvent::MouseButtonRelease, grab + QPointF(5000, 0), Qt::LeftButton);
    EXPECT_EQ(plot.fromWallMs(), kWall0);

    // New samples leave a panned view where it is.
    const qint64 held = plot.fromWallMs();
    store.add(600'000, {300, 300, 300, 300});
    plot.refresh();
    EXPECT_EQ(plot.fromWallMs(), held);

    // Zooming far out stops at the whole run.
    wheel(QPointF(xAt(100'000), y), -30);
    EXPECT_EQ(plot.fromWallMs(), kWall0);
    EXPECT_EQ(plot.toWallMs(), kWall0 + 600'000);

    // A double click follows the run again: the last ten minutes.
    changed.clear();
    send(QEvent::MouseButtonDblClick, grab, Qt::LeftButton);
    EXPECT_TRUE(plot.following());
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(plot.toWallMs(), kWall0 + 600'000);
    EXPECT_EQ(plot.fromWallMs(), kWall0);
    // A new span choice ends a zoom too.
    wheel(QPointF(xAt(300'000), y), 1);
    EXPECT_FALSE(plot.following());
    plot.setSpan(60'000);
    EXPECT_TRUE(plot.following());
    EXPECT_EQ(plot.toWallMs() - plot.fromWallMs(), 60'000);
}

TEST_F(Plot, WithoutDataItSaysSoAndIgnoresTheMouse) {
    plot.setStore(&store, 1, 0);
    plot.refresh();
    EXPECT_FALSE(plot.hasData());
    EXPECT_TRUE(plot.timeTicks().empty());
    plot.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot));
    wheel(plot.plotArea().center(), 3);
    EXPECT_TRUE(plot.following());
    send(QEvent::MouseMove, plot.plotArea().center());
    EXPECT_TRUE(plot.readout().isEmpty());
    for (int c = 0; c < kTrendChannels; ++c) EXPECT_EQ(plot.points(c), 0);
    (void)paint();  // and paints without a store's data
}

}  // namespace
}  // namespace tq::test
