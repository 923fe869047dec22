#pragma once
// 总线扫描: finds every module on the chosen ports, rates, parities and stop bits with the master's
// scan (off the window's thread), shows each with its settings and random ID, marks two modules
// sharing a station on one bus, and hands a found module to the main window.
#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "master/procedures.h"
#include "ui/workbench/BackgroundJob.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QTableWidget;
class frmMain;

namespace tq {

class ScanWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ScanWindow(frmMain* main, QWidget* parent = nullptr);
    ~ScanWindow() override;

    // Checks every field and starts the scan; false (with a message, nothing sent) on bad input.
    bool startScan();
    void cancelScan();
    bool scanning() const { return m_job.busy(); }
    // Gives the module of table row `row` to the main window and opens its port there.
    bool useRow(int row);

    // The plan the fields describe, or the message that names the field and the problem.
    std::optional<ScanPlan> planFromFields(QString& error) const;
    // Shows a finished scan (also what the tests feed to check the marking).
    void showReport(const ScanReport& report, const std::vector<std::pair<int, QString>>& leftOut);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void build();
    void retranslate();
    void onProgress(const ScanProgress& p);
    void onFinished(const ScanReport& report);
    void addModuleRow(const FoundModule& m);
    void addNoteRow(int port, const QString& note);
    void setRunning(bool running);

    frmMain* m_main;
    BackgroundJob m_job{*this};
    std::vector<std::pair<int, QString>> m_leftOut;
    std::vector<FoundModule> m_rows;  // the module behind each table row (port 0: a note row)
    std::vector<std::string> m_networkPorts;  // the scan's network ports: port -1, -2, ...
    QString portName(int port) const;
    std::set<std::pair<int, std::string>> m_triedSettings;
    int m_totalSettings = 1;

    QLabel* m_portsLabel;
    QLineEdit* m_ports;
    QLabel* m_baudsLabel;
    QLineEdit* m_bauds;
    QLabel* m_paritiesLabel;
    QLineEdit* m_parities;
    QLabel* m_stopsLabel;
    QLineEdit* m_stops;
    QLabel* m_stationsLabel;
    QLineEdit* m_stations;
    QPushButton* m_start;
    QPushButton* m_addNetwork;
    QPushButton* m_cancelButton;
    QProgressBar* m_progress;
    QLabel* m_now;
    QTableWidget* m_table;
};

}  // namespace tq
