#pragma once
// 总线扫描: finds every module on the chosen ports, rates, parities and stop bits with the master's
// scan (off the window's thread), shows each with its settings and random ID, marks two modules
// sharing a station on one bus, and hands a found module to the main window.
#include <QWidget>
#include <memory>
#include <optional>
#include <set>
#include <utility>

#include "procedures/procedures.h"
#include "ui/workbench/BackgroundJob.h"

class frmMain;

namespace tq {
namespace Ui {
class ScanWindow;
}

class ScanWindow : public QWidget {
    Q_OBJECT
  public:
    explicit ScanWindow(frmMain* main, QWidget* parent = nullptr);
    ~ScanWindow() override;

    // Starts the scan of the chosen combinations; false (with a message, nothing sent) when a
    // list has nothing chosen.
    bool startScan();
    void cancelScan();
    bool scanning() const { return m_job.busy(); }
    // Gives the module of table row `row` to the main window and opens its port there.
    bool useRow(int row);

    // The plan the pickers describe, or the message that names the list with nothing chosen.
    std::optional<ScanPlan> planFromFields(QString& error) const;
    // The port list looked for again (also at each start); what was chosen stays chosen.
    void refreshPorts();
    // Shows a finished scan (also what the tests feed to check the marking).
    void showReport(const ScanReport& report, const std::vector<std::pair<int, QString>>& leftOut);

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void retranslate();
    void restoreChoice();
    void storeChoice() const;
    void onProgress(const ScanProgress& p);
    void onFinished(const ScanReport& report);
    void addModuleRow(const FoundModule& m);
    void addNoteRow(int port, const QString& note);
    void setRunning(bool running);

    std::unique_ptr<Ui::ScanWindow> ui;
    frmMain* m_main;
    BackgroundJob m_job{*this};
    std::vector<std::pair<int, QString>> m_leftOut;
    std::vector<FoundModule> m_rows;  // the module behind each table row (port 0: a note row)
    ScanPlan m_plan;  // the scan's: its network ports are port -1, -2, ..., its order the rows'
    QString portName(int port) const;
    std::set<std::pair<int, std::string>> m_triedSettings;
    int m_totalSettings = 1;
};

}  // namespace tq
