// 实时曲线 against the virtual module over a pty: polling at 0.2 s with the CSV checked, pause and
// resume, the offset helper with read-back, bad input refused before anything is sent.
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>

#include "master/client.h"
#include "master/sio_line.h"
#include "tests/sim/sim_process.h"
#include "tests/ui/window_fixture.h"
#include "ui/LiveWindow.h"

namespace tq::test {
namespace {

class Live : public WindowTest {
  protected:
    void SetUp() override {
        WindowTest::SetUp();
#ifndef TQ417_SIM_PATH
        GTEST_SKIP() << "the virtual module tq417-sim is not built";
#endif
    }
    void TearDown() override {
        live.reset();
        WindowTest::TearDown();
    }
    void startSim(const std::vector<std::string>& args) {
#ifdef TQ417_SIM_PATH
        sim = std::make_unique<tq::testing::SimProcess>(TQ417_SIM_PATH, args);
        sio_setPortMap({{1, sim->link()}});
#endif
    }
    void openLive() {
        load();
        live = std::make_unique<LiveWindow>(window.get());
        live->show();
    }
    template <typename W>
    W* field(const char* name) {
        W* w = live->findChild<W*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QString status() { return field<QLabel>("status")->text(); }

    std::unique_ptr<tq::testing::SimProcess> sim;
    std::unique_ptr<LiveWindow> live;
    QTemporaryDir dir;
};

TEST_F(Live, PollsAtAFifthOfASecondAndLogsEveryRowToTheCsv) {
    startSim({"--station", "5", "--open-channel", "3"});
    openLive();
    field<QLineEdit>("station")->setText("5");
    field<QLineEdit>("interval")->setText("0.2");
    field<QCheckBox>("logCsv")->setChecked(true);
    const QString csv = dir.filePath("watch.csv");
    field<QLineEdit>("csvPath")->setText(csv);
    ASSERT_TRUE(live->startPolling()) << status().toStdString();
    QTest::qWait(2100);
    live->stopPolling();
    EXPECT_TRUE(boxes.empty());

    QFile f(csv);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_GE(lines.size(), 1 + 9) << "header and about ten rows in 2 s";
    EXPECT_LE(lines.size(), 1 + 12);
    EXPECT_EQ(lines[0].toStdString(), "time,ch1,ch2,ch3,ch4");
    static const QRegularExpression row(
        "^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}(Z|[+-]\\d\\d:\\d\\d),(-?\\d+(\\.\\d)?)"
        ","
        "(-?\\d+(\\.\\d)?),,(-?\\d+(\\.\\d)?)$");
    for (qsizetype i = 1; i < lines.size(); ++i)
        EXPECT_TRUE(row.match(lines[i]).hasMatch()) << lines[i].toStdString();
    EXPECT_EQ(static_cast<qsizetype>(live->store().size()), lines.size() - 1);

    // The table shows the last row's values; the open channel is a fault.
    const QStringList last = lines.last().split(',');
    auto* stats = field<QTableWidget>("stats");
    EXPECT_EQ(stats->item(0, 0)->text(), last[1]);
    EXPECT_EQ(stats->item(3, 0)->text(), last[4]);
    EXPECT_FALSE(stats->item(2, 0)->text().isEmpty());
    EXPECT_TRUE(stats->item(2, 1)->text().isEmpty());
    double lo = 1e9, hi = -1e9;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        lo = std::min(lo, lines[i].split(',')[1].toDouble());
        hi = std::max(hi, lines[i].split(',')[1].toDouble());
    }
    EXPECT_DOUBLE_EQ(stats->item(0, 1)->text().toDouble(), lo);
    EXPECT_DOUBLE_EQ(stats->item(0, 2)->text().toDouble(), hi);

    // A second run appends to the same file without a second header.
    ASSERT_TRUE(live->startPolling());
    QTest::qWait(500);
    live->stopPolling();
    f.seek(0);
    const QStringList again = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    EXPECT_GT(again.size(), lines.size());
    EXPECT_EQ(again.filter("time,").size(), 1);
}

TEST_F(Live, PauseStopsThePollsAndResumeGoesOn) {
    startSim({});
    openLive();
    field<QLineEdit>("interval")->setText("0.2");
    ASSERT_TRUE(live->startPolling());
    ASSERT_TRUE(waitFor([&] { return live->store().size() >= 2; }));
    live->setPaused(true);
    QTest::qWait(300);
    const std::size_t held = live->store().size();
    QTest::qWait(800);
    EXPECT_EQ(live->store().size(), held);
    EXPECT_EQ(field<QPushButton>("pause")->text().toStdString(), "继续");
    live->setPaused(false);
    EXPECT_TRUE(waitFor([&] { return live->store().size() >= held + 2; }));
}

// Reference one degree above what CH2 reads: the helper proposes the module's offset plus one
// degree, writes it, reads it back; the module then holds it.
TEST_F(Live, OffsetHelperWritesWhatMakesTheChannelReadTheReference) {
    startSim({"--no-drift"});
    openLive();
    field<QComboBox>("fine")->setCurrentIndex(1);
    field<QLineEdit>("interval")->setText("0.2");
    ASSERT_TRUE(live->startPolling());
    ASSERT_TRUE(waitFor([&] { return live->store().stats(1).current.has_value(); }));
    const std::int32_t reading = *live->store().stats(1).current;  // hundredths
    field<QComboBox>("offsetChannel")->setCurrentIndex(1);
    field<QLineEdit>("reference")->setText(QString::number((reading + 100) / 100.0, 'f', 2));
    field<QPushButton>("offsetCompute")->click();
    auto* write = field<QPushButton>("offsetWrite");
    ASSERT_TRUE(waitFor([&] { return write->isEnabled(); }))
        << field<QLabel>("offsetResult")->text().toStdString();
    write->click();
    auto* result = field<QLabel>("offsetResult");
    ASSERT_TRUE(waitFor([&] { return result->text().contains(QString::fromUtf8("已写入并回读")); }))
        << result->text().toStdString();
    live->stopPolling();

    std::string err;
    auto line = SioLine::open(1, LineConfig{}, err);
    ASSERT_TRUE(line) << err;
    Master m(*line);
    Tq417Client c(m, 1);
    std::array<std::int16_t, 4> offsets{};
    ASSERT_TRUE(c.readOffsets(offsets).ok());
    EXPECT_EQ(offsets[1], 100) << "the module's offset was 0, now one degree";
    Temperatures t;
    ASSERT_TRUE(c.readTemperatures(true, t).ok());
    EXPECT_EQ(t.value[1], reading + 100);
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Live, BadInputIsRefusedWithAMessageAndNothingIsSent) {
    startSim({"--verbose"});
    openLive();
    const struct {
        const char* field;
        const char* text;
    } cases[] = {
        {"station", ""},     {"station", "abc"},  {"station", "248"},    {"station", "-1"},
        {"station", "1.5"},  {"station", "0x10"}, {"station", "１"},     {"interval", "0.1"},
        {"interval", "61"},  {"interval", "nan"}, {"interval", "1e400"}, {"interval", " "},
        {"interval", "1,5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.field) + "=" + c.text);
        field<QLineEdit>("station")->setText("1");
        field<QLineEdit>("interval")->setText("1");
        field<QLineEdit>(c.field)->setText(QString::fromUtf8(c.text));
        boxes.clear();
        EXPECT_FALSE(live->startPolling());
        EXPECT_FALSE(live->polling());
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_TRUE(boxes[0].text.contains(QString::fromUtf8(c.text)))
            << boxes[0].text.toStdString();
    }
    // CSV logging without a path, or to a folder that does not exist.
    field<QLineEdit>("station")->setText("1");
    field<QLineEdit>("interval")->setText("1");
    field<QCheckBox>("logCsv")->setChecked(true);
    for (const QString& path : {QString(), dir.filePath("no/such/dir/x.csv")}) {
        field<QLineEdit>("csvPath")->setText(path);
        boxes.clear();
        EXPECT_FALSE(live->startPolling());
        EXPECT_EQ(boxes.size(), 1u);
    }
    // The offset helper with a bad reference, or before any reading.
    field<QLineEdit>("reference")->setText("warm");
    boxes.clear();
    live->computeOffset();
    EXPECT_EQ(boxes.size(), 1u);
    field<QLineEdit>("reference")->setText("25");
    boxes.clear();
    live->computeOffset();
    EXPECT_EQ(boxes.size(), 1u);
    QTest::qWait(200);
    EXPECT_EQ(sim->stderrText().find("rx"), std::string::npos) << sim->stderrText();
}

TEST_F(Live, APortTheMainWindowHoldsIsLeftToIt) {
    startSim({});
    openLive();
    openPort(0, 5);
    ASSERT_TRUE(portOpen());
    EXPECT_FALSE(live->startPolling());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_TRUE(boxes[0].text.contains("COM1")) << boxes[0].text.toStdString();
}

}  // namespace
}  // namespace tq::test
