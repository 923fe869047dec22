#pragma once
// 实时曲线: the four channels polled at an interval, their current value, min, max and mean,
// a trend chart of the last minutes to the whole run, CSV logging and an offset helper.
#include <QDateTime>
#include <QFile>
#include <QWidget>
#include <array>
#include <memory>
#include <optional>

#include "ui/LivePoller.h"
#include "ui/TrendStore.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;
class QChart;
class QChartView;
class QLineSeries;
class QDateTimeAxis;
class QValueAxis;
class frmMain;

namespace tq {

class LiveWindow : public QWidget {
    Q_OBJECT
  public:
    explicit LiveWindow(frmMain* main, QWidget* parent = nullptr);
    ~LiveWindow() override;

    // 开始: checks every field, opens the port and starts polling. False (with a message and
    // nothing sent) on bad input or a port that does not open.
    bool startPolling();
    void stopPolling();
    void setPaused(bool paused);
    bool polling() const { return m_poller != nullptr; }

    // A reading as the poller delivers it (also what the benchmark feeds).
    void addReading(const LivePoller::Reading& r);
    // Rebuilds the chart's series from the store for the chosen span.
    void redrawChart();
    const TrendStore& store() const { return m_store; }
    QString csvFile() const;

    // The offset helper: reads the module's offset, then shows what would make `channel` read
    // the reference; writeOffset() writes it and reads it back.
    void computeOffset();
    void writeOffset();

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void retranslate();
    void fillDefaults();
    void updateStats();
    void setStatus(const QString& text, bool bad = false);
    void message(const QString& text);
    bool openCsv();
    void writeCsvRow(const LivePoller::Reading& r);
    std::optional<int> parseStation() const;
    std::optional<std::chrono::milliseconds> parseInterval() const;
    std::optional<int> parseReferenceHundredths() const;
    int decimals() const { return m_decimals; }

    frmMain* m_main;
    TrendStore m_store;
    std::unique_ptr<LivePoller> m_poller;
    QFile m_csv;
    int m_decimals = 1;
    std::size_t m_failed = 0;
    std::optional<std::int16_t> m_heldOffset;  // hundredths, as the module holds it
    std::optional<std::int16_t> m_proposed;    // hundredths, what the helper would write
    int m_proposedChannel = 0;

    QLabel* m_portLabel;
    QComboBox* m_port;
    QComboBox* m_baud;
    QComboBox* m_parity;
    QComboBox* m_stop;
    QLabel* m_stationLabel;
    QLineEdit* m_station;
    QComboBox* m_fine;
    QLabel* m_intervalLabel;
    QLineEdit* m_interval;
    QPushButton* m_start;
    QPushButton* m_pause;
    QPushButton* m_stopButton;
    QCheckBox* m_logCsv;
    QLineEdit* m_csvPath;
    QPushButton* m_browse;
    QTableWidget* m_stats;
    QLabel* m_spanLabel;
    QComboBox* m_span;
    QChart* m_chart;
    QChartView* m_chartView;
    std::array<QLineSeries*, TrendStore::kChannels> m_series{};
    QDateTimeAxis* m_timeAxis;
    QValueAxis* m_valueAxis;
    QLabel* m_offsetLabel;
    QComboBox* m_offsetChannel;
    QLabel* m_referenceLabel;
    QLineEdit* m_reference;
    QPushButton* m_compute;
    QPushButton* m_write;
    QLabel* m_offsetResult;
    QLabel* m_status;
};

}  // namespace tq
