#pragma once
// 批量调试: one profile (B values, offsets, line settings, a station plan) applied to module after
// module. "下一个模块" waits for a module at the settings new modules have, applies the profile
// with the master's Apply (and its accuracy check), its report row written before the first write
// and kept up to date as the run goes, so a killed run still shows the module was touched; a module
// the report shows passed is flagged before anything is written, one that failed is tried again; a
// module lost after its restart can be rescued. Every module run and rescue is also a record, with
// the serial number typed or scanned from the module's label (a barcode reader's Enter starts the
// module).
#include <QWidget>
#include <array>
#include <memory>
#include <optional>
#include <set>

#include "procedures/procedures.h"
#include "records/book.h"
#include "runs/run.h"
#include "ui/workbench/BackgroundJob.h"

class QLineEdit;
class frmMain;

namespace tq {

namespace Ui {
class BatchWindow;
}

class BatchWindow : public QWidget {
    Q_OBJECT
  public:
    explicit BatchWindow(frmMain* main, QWidget* parent = nullptr);
    ~BatchWindow() override;

    // The profile the editor shows as the JSON text the command line's apply reads, or the
    // message naming the field and the problem.
    std::optional<std::string> profileJson(QString& error) const;
    // Loads a profile file into the editor; a file that is not a valid profile is refused with
    // the key named and the editor left as it was.
    bool loadProfile(const QString& file);
    bool saveProfile(const QString& file);

    // 下一个模块. False (with a message, nothing sent) on bad input.
    bool nextModule();
    void cancel();
    // Runs the command line's rescue: power-cycle the module, then this sends the comm reset.
    bool rescue();
    bool busy() const { return m_job.busy(); }
    // The station the plan gives the next module (0: the station field's value).
    int nextStation() const { return m_nextStation; }
    QString reportFile() const;

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    struct Outcome {
        bool opened = false, answered = false, duplicate = false, cancelled = false;
        std::uint16_t id = 0;
        int station = 0;  // the station the profile gave this module
        ApplyResult apply;
        std::string error;
        std::string run;          // the record's run; empty when none was made
        std::string recordError;  // why the record was not stored
        std::string reportError;  // why the report row was not written
    };
    // In the worker thread: stores the record in the book for `location`, opened on first use
    // (what it says goes to m_recordNotes); "" or why it was not stored.
    std::string keepRecord(const Record& r, const std::string& location);
    // The serial, operator and bench names a record can keep; false with `error` before any port
    // opens.
    bool namesFit(QString& error) const;
    // Who runs the next module and on which bench, for a run of `kind`.
    RunStart runStart(const char* kind) const;
    // The device a record names: the path behind COMn `port`; for `port` 0, a network port,
    // `portName` in full.
    static std::string deviceOf(const QString& portName, int port);
    void showRecordNotes(const Outcome& o);
    void connectForm();
    void refreshPorts();
    void retranslate();
    void message(const QString& text);
    void setStatus(const QString& text, bool bad = false);
    void setBusy(bool busy);
    void finish(const Outcome& o, std::chrono::system_clock::time_point when);
    void addRow(const Outcome& o, std::chrono::system_clock::time_point when);
    std::optional<LineConfig> newModuleLine(QString& error) const;
    // Says so when the main window has `port` open.
    bool refusedAsMainWindowPort(int port);

    frmMain* m_main;
    BackgroundJob m_job{*this};
    int m_nextStation = 0;  // 0: the plan starts at the station field

    std::unique_ptr<Ui::BatchWindow> ui;
    std::array<QLineEdit*, 4> m_b{};
    std::array<QLineEdit*, 4> m_offset{};
    // Used by the worker thread only, one run at a time; read here after it is joined.
    std::unique_ptr<RecordBook> m_book;
    std::string m_bookLocation;
    std::vector<std::string> m_recordNotes;
};

}  // namespace tq
