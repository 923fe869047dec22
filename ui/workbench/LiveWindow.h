#pragma once
// 实时曲线: the four channels polled at an interval, their current value, min, max and mean, a
// trend plot of the last minutes up to the whole run, optional CSV logging in the watch format,
// and an offset helper that makes a channel read what a reference thermometer reads.
#include <QFile>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "procedures/live_poller.h"
#include "ui/workbench/trend.h"

class frmMain;
class QTimer;
namespace tq {
class TrendPlot;
namespace Ui {
class LiveWindow;
}

class LiveWindow : public QWidget {
    Q_OBJECT

  public:
    explicit LiveWindow(frmMain& main, QWidget* parent = nullptr);
    ~LiveWindow() override;

    // The plot's spans the span combo offers, in its order; 0 is the whole run.
    static constexpr std::int64_t kSpansMs[] = {60'000, 600'000, 3'600'000, 86'400'000, 0};

    bool running() const { return static_cast<bool>(m_poller); }
    bool paused() const { return m_paused; }
    const tq::TrendStore& store() const { return m_store; }
    std::int64_t requests() const { return m_requests; }
    std::int64_t failures() const { return m_failures; }
    QString message() const;  // what the message line says now

    // A sample as the poller delivers it (public for the benchmark, which feeds a week at once).
    void addSample(const tq::LiveSample& s);
    // Puts the plot in line with the store now (the window does it a few times a second).
    void redraw();
    tq::TrendPlot* plot() const;

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void setUp();
    void retranslate();
    void takeMainSettings();
    void refreshPorts();
    void start();
    void togglePause();
    void stopPolling();
    void browseLog();
    void computeOffset();
    void writeOffset();
    void onFailure(const tq::Result& r);
    void onLost();
    void updateStats();
    void updateControls();
    void showError(const QString& text);
    void showInfo(const QString& text);
    bool openLog(QString& error);
    void closeLog();
    QString failureText(const tq::Result& r) const;
    QString valueText(std::optional<double> v, int decimals) const;

    std::unique_ptr<Ui::LiveWindow> ui;
    frmMain& m_main;
    tq::TrendStore m_store;
    std::unique_ptr<tq::LivePoller> m_poller;
    bool m_paused = false;
    int m_run = 0;  // counts starts
    bool m_dirty = false;
    int m_decimals = 1;
    std::int64_t m_requests = 0;
    std::int64_t m_failures = 0;
    QString m_lastFailure;
    // Wall time of the run's start (tMs 0), for the time axis.
    qint64 m_wallStartMs = 0;
    QFile m_log;
    // The offset the helper proposes: channel and hundredths, valid until an input changes.
    std::optional<std::pair<int, std::int16_t>> m_proposal;

    QTimer* m_redrawTimer = nullptr;
};

}  // namespace tq
