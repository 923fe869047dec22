#pragma once
// 调试记录: the records of every run, newest first from the moment it opens, searched by serial
// number, random ID, date and result; one module's history; a tally of the rows found by day,
// bench or operator; the rows exported as CSV or JSON; a run's certificate as a PDF. Also where
// this bench's records go (its own file or a shared server) and the bench's name.
#include <QWidget>
#include <memory>
#include <thread>
#include <vector>

#include "records/store.h"

namespace tq {

namespace Ui {
class RecordsWindow;
}

class RecordsWindow : public QWidget {
    Q_OBJECT
  public:
    explicit RecordsWindow(QWidget* parent = nullptr);
    ~RecordsWindow() override;

    // Runs the search the fields describe; the rows replace the table's when it is done. False
    // (with a message) for a field that does not read, or while a search runs.
    bool search();
    // The selected run's module, every run of it: by its serial number, else by its random ID.
    bool history();
    // The rows found, newest first; a .json file gets JSON, any other CSV.
    bool exportTo(const QString& file);
    // The selected run's certificate.
    bool certificate(const QString& file);
    bool busy() const { return m_thread.joinable() && !m_done; }
    const std::vector<Record>& shown() const { return m_found; }

  protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void connectForm();
    void retranslate();
    void message(const QString& text);
    void setStatus(const QString& text, bool bad = false);
    // `quiet`: a store that cannot be read is said in the status line only (the listing on
    // opening, before anyone asked).
    void run(const RecordQuery& q, bool quiet = false);
    void showTally();
    void showRows(std::vector<Record> found, const QStringList& notices, const QString& error,
                  const QString& where);
    void showSelected();
    const Record* selected() const;
    void joinThread();

    std::thread m_thread;
    bool m_done = true;
    bool m_quiet = false;
    std::vector<Record> m_found;  // newest first

    std::unique_ptr<Ui::RecordsWindow> ui;
};

}  // namespace tq
