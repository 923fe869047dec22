/*
 * Searches the record book and shows what it finds as a table, a tally and the details of the
 * chosen record, with export to CSV or JSON and a PDF certificate. search and history build a
 * query for run, which reads the book in a worker thread. The result comes back to the window's
 * thread through a queued call to showRows, which replaces m_found. The table, tally, details and
 * export draw on m_found, and each table cell carries its record's index there, so sorting does
 * not break the link. The worker must be joined before another starts and before the window is
 * destroyed.
 */
#include "ui/workbench/RecordsWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QTableWidget>
#include <QTextBrowser>
#include <algorithm>

#include "records/book.h"
#include "records/summary.h"
#include "ui/common/Settings.h"
#include "ui/common/Teardown.h"
#include "ui/workbench/Certificate.h"
#include "ui/workbench/StatusLine.h"
#include "ui_RecordsWindow.h"

namespace tq {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

// The table's columns, as the form names them.
enum Col { kTime, kSerial, kId, kKind, kResult, kBench, kOperator, kRun };
// The columns from kTallyPass to kTallyTotal must stay consecutive and in the order of the counts
// array in showTally, which is indexed by their distance from kTallyPass.
enum TallyCol { kTallyKey, kTallyPass, kTallyFail, kTallyIncomplete, kTallyTotal };

// A result's text is cut at this width (its whole text is the cell's tooltip), so a long reason
// leaves the other columns on screen.
constexpr int kResultWidth = 260;
// Where a row's record is in m_found, whatever order the table is sorted in.
constexpr int kRecordRole = Qt::UserRole + 1;

}  // namespace

RecordsWindow::RecordsWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), ui(std::make_unique<Ui::RecordsWindow>()) {
    ui->setupUi(this);
    // Must come before the first query, because run reads the book's location from the form that
    // this fills.
    connectForm();
    retranslate();
    // The latest runs are what an operator opens the window for.
    run(RecordQuery{}, true);
}

RecordsWindow::~RecordsWindow() {
    // Destroying a std::thread that is still joinable ends the program, so the worker is waited
    // for first.
    joinThread();
    disconnectChildren(*this);
}

// What the form cannot hold (lists and values from data and settings, header modes) and the
// connections.
void RecordsWindow::connectForm() {
    const Settings settings;
    ui->location->setText(settings.recordsLocation());
    ui->location->setPlaceholderText(qs(defaultRecordsFile().string()));
    ui->bench->setText(settings.text("Records", "Bench"));
    ui->bench->setPlaceholderText(settings.benchName());
    ui->since->setDate(QDate::currentDate());
    ui->split->setStretchFactor(0, 3);
    ui->split->setStretchFactor(1, 2);
    ui->rows->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Sorting is switched on later, in showRows, and then follows this indicator, so the newest
    // records come first until the operator picks another column.
    ui->rows->horizontalHeader()->setSortIndicator(kTime, Qt::DescendingOrder);
    ui->tally->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(ui->tallyBy, &QComboBox::currentIndexChanged, this, &RecordsWindow::showTally);

    connect(ui->location, &QLineEdit::editingFinished, this, [this] {
        // editingFinished also fires when the field merely loses the focus, so the setting is
        // written only if the text differs from it.
        if (ui->location->text().trimmed() != Settings().recordsLocation())
            Settings().saveRecordsLocation(ui->location->text());
    });
    connect(ui->bench, &QLineEdit::editingFinished, this,
            [this] { Settings().setValue("Records", "Bench", ui->bench->text().trimmed()); });
    connect(ui->browse, &QPushButton::clicked, this, [this] {
        // A save dialog accepts a file that does not exist yet. It asks nothing about overwriting,
        // as choosing a file here writes nothing to it.
        const QString f = QFileDialog::getSaveFileName(this, tr("记录库"), ui->location->text(),
                                                       tr("SQLite 文件 (*.sqlite);;所有文件 (*)"),
                                                       nullptr, QFileDialog::DontConfirmOverwrite);
        if (f.isEmpty()) return;
        ui->location->setText(QDir::toNativeSeparators(f));
        // setText does not emit editingFinished, so the handler above does not save this path.
        Settings().saveRecordsLocation(ui->location->text());
    });
    connect(ui->useSince, &QCheckBox::toggled, ui->since, &QWidget::setEnabled);
    connect(ui->search, &QPushButton::clicked, this, [this] { search(); });
    for (QLineEdit* e : {ui->serial, ui->id})
        connect(e, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(ui->history, &QPushButton::clicked, this, [this] { history(); });
    connect(ui->rows, &QTableWidget::itemSelectionChanged, this, &RecordsWindow::showSelected);
    connect(ui->exportButton, &QPushButton::clicked, this, [this] {
        QString filter;
        const QString f = QFileDialog::getSaveFileName(
            this, tr("导出记录"), QString(), tr("CSV 文件 (*.csv);;JSON 文件 (*.json)"), &filter);
        if (f.isEmpty()) return;
        // The filter chosen decides when the name has no extension of its own.
        const bool json = f.endsWith(".json", Qt::CaseInsensitive) ||
                          (!f.contains('.') && filter.contains(QStringLiteral("json")));
        // exportTo takes the format from the extension, so a choice of JSON has to be in the name
        // by then.
        exportTo(json && !f.endsWith(".json", Qt::CaseInsensitive) ? f + ".json" : f);
    });
    connect(ui->certificate, &QPushButton::clicked, this, [this] {
        const Record* r = selected();
        if (!r) return;
        // Without a serial number the first 8 characters of the run name the file: run
        // 0123456789ab gives tq417-01234567.pdf. The record is not used after the dialog, since a
        // query that ends while it is open replaces m_found; certificate looks the selection up
        // again.
        const QString name = QStringLiteral("tq417-%1.pdf")
                                 .arg(r->serial ? qs(*r->serial) : qs(r->run.substr(0, 8)));
        const QString f =
            QFileDialog::getSaveFileName(this, tr("证书 PDF"), name, tr("PDF 文件 (*.pdf)"));
        if (!f.isEmpty()) certificate(f);
    });
}

void RecordsWindow::retranslate() {
    ui->retranslateUi(this);
    // The details and the tally, with its key heading, are built in code, so retranslateUi alone
    // would not bring them into the new language.
    showSelected();
    showTally();
}

void RecordsWindow::changeEvent(QEvent* event) {
    // A language change that arrives before setupUi has made the widgets finds no form to
    // translate.
    if (event->type() == QEvent::LanguageChange && ui->search) retranslate();
    QWidget::changeEvent(event);
}

void RecordsWindow::closeEvent(QCloseEvent* event) {
    // Closing waits for a query under way, which can take seconds when a server does not answer.
    joinThread();
    event->accept();
}

void RecordsWindow::joinThread() {
    // Joining a thread that was never started or is already joined would throw. The wait cannot
    // deadlock on the result, because the worker posts it without waiting for the window.
    if (m_thread.joinable()) m_thread.join();
}

void RecordsWindow::message(const QString& text) { showProblem(this, *ui->status, text); }

void RecordsWindow::setStatus(const QString& text, bool bad) { showStatus(*ui->status, text, bad); }

// Fields left empty add no condition to the query. Returns false, with no query started, while one
// is running or when the ID is wrong.
bool RecordsWindow::search() {
    if (busy()) return false;
    RecordQuery q;
    if (const QString s = ui->serial->text().trimmed(); !s.isEmpty()) q.serial = s.toStdString();
    if (const QString t = ui->id->text().trimmed(); !t.isEmpty()) {
        bool ok = false;
        const uint id = t.toUInt(&ok, 10);
        // Checked before the cast to 16 bits, which would turn 65537 into 1 and search for another
        // module.
        if (!ok || id > 0xFFFF) {
            message(tr("随机ID 须为 0 到 65535 的整数: \"%1\"").arg(t));
            return false;
        }
        q.id = static_cast<std::uint16_t>(id);
    }
    if (ui->useSince->isChecked()) q.since = ui->since->date().toString(Qt::ISODate).toStdString();
    // Entry 0 sets no condition, entry 1 asks for passed records and a later one for failed
    // records, so the form must keep that order.
    if (ui->result->currentIndex() > 0) q.pass = ui->result->currentIndex() == 1;
    run(q);
    return true;
}

bool RecordsWindow::history() {
    const Record* r = selected();
    if (!r || busy()) return false;
    RecordQuery q;
    // The serial number is the module's key; a random ID is shared by others now and then.
    if (r->serial) q.serial = r->serial;
    else if (r->id) q.id = r->id;
    else return false;
    // The form is set to match the query, which has no date or result condition, so pressing
    // search afterwards asks the same again. The ID is shown only when there is no serial number,
    // as it is not part of the query otherwise.
    ui->serial->setText(r->serial ? qs(*r->serial) : QString());
    ui->id->setText(r->serial || !r->id ? QString() : QString::number(*r->id));
    ui->useSince->setChecked(false);
    ui->result->setCurrentIndex(0);
    run(q);
    return true;
}

void RecordsWindow::run(const RecordQuery& q, bool quiet) {
    // Read here and copied into the worker, since widgets may be used only in the window's thread.
    const std::string location = ui->location->text().trimmed().toStdString();
    // A worker that has finished is still joinable until joined, and assigning a new thread over
    // it would end the program.
    joinThread();
    m_done = false;
    m_quiet = quiet;
    ui->search->setEnabled(false);
    ui->history->setEnabled(false);
    setStatus(tr("正在查询…"));
    QPointer<RecordsWindow> self(this);
    // A server that does not answer takes seconds to give up: not in the window's thread.
    m_thread = std::thread([self, q, location] {
        // The worker fills its own local variables and shares nothing with the window until it
        // hands them over at the end.
        QStringList notices;
        std::string error;
        std::vector<Record> found;
        QString where;
        auto book = RecordBook::open(
            location, defaultRecordsFile(),
            [&notices](const std::string& n) { notices << QString::fromStdString(n); },
            RecordBook::Use::Read);
        if (!book) {
            error = book.error();
        } else {
            where = QString::fromStdString((*book)->where());
            auto listed = (*book)->list(q);
            if (listed) found = std::move(*listed);
            else error = listed.error();
        }
        // Queued, so showRows runs in the window's thread once its event loop gets there. The
        // records are moved along instead of copied, which is why the inner lambda is mutable.
        QMetaObject::invokeMethod(
            self,
            [self, found = std::move(found), notices, error = QString::fromStdString(error),
             where]() mutable {
                if (self) self->showRows(std::move(found), notices, error, where);
            },
            Qt::QueuedConnection);
    });
}

void RecordsWindow::showRows(std::vector<Record> found, const QStringList& notices,
                             const QString& error, const QString& where) {
    m_done = true;
    // The worker posted this call as its last step, so there is only its cleanup to wait for.
    joinThread();
    ui->search->setEnabled(true);
    if (!error.isEmpty()) {
        const QString text = tr("无法读取记录: %1").arg(error);
        // The query made as the window opens is quiet and reports a failure in the status line
        // alone; one the operator asked for goes through message.
        if (m_quiet) setStatus(text, true);
        else message(text);
        // m_found and the table are both left as they were, so the rows still point at the right
        // records.
        return;
    }
    // Pointers got from selected() before this are no longer valid.
    m_found = std::move(found);
    std::reverse(m_found.begin(), m_found.end());  // the store lists oldest first
    // The old rows hold indices into the previous list, so none may stay selected while m_found is
    // already the new one.
    ui->rows->clearSelection();
    // Rows go in unsorted; the table then sorts them as its header says.
    ui->rows->setSortingEnabled(false);
    ui->rows->setRowCount(static_cast<int>(m_found.size()));
    const QFontMetrics fm(ui->rows->font());
    // With sorting on, setting a cell of the sort column could move the row before its other cells
    // are filled.
    for (int i = 0; i < static_cast<int>(m_found.size()); ++i) {
        const Record& r = m_found[static_cast<std::size_t>(i)];
        QList<QString> cells(ui->rows->columnCount());
        // The first 19 characters are the length of yyyy-MM-ddTHH:mm:ss, so fractions and a zone
        // after them are dropped. Text in that order sorts by time as plain text.
        cells[kTime] = qs(r.time.substr(0, 19)).replace('T', ' ');
        cells[kSerial] = r.serial ? qs(*r.serial) : QString();
        cells[kKind] = qs(r.kind);
        // An unreadable record is shown as such before its pass flag is looked at.
        cells[kResult] = r.unreadable ? tr("无法读取: %1").arg(qs(*r.unreadable))
                         : r.pass     ? tr("通过")
                                      : tr("未通过: %1").arg(qs(r.reason));
        cells[kBench] = qs(r.bench);
        cells[kOperator] = qs(r.operatorName);
        cells[kRun] = qs(r.run);
        for (int c = 0; c < cells.size(); ++c) {
            auto* item = new QTableWidgetItem;
            if (c == kId) {
                // A number, so the column sorts as numbers do.
                if (r.id) item->setData(Qt::DisplayRole, static_cast<int>(*r.id));
            } else if (c == kResult) {
                const QString whole = cells[c];
                item->setText(fm.elidedText(whole, Qt::ElideRight, kResultWidth));
                // The tooltip is set only when the text was cut.
                if (item->text() != whole) item->setToolTip(whole);
            } else {
                item->setText(cells[c]);
            }
            item->setData(kRecordRole, i);
            if (!r.pass) item->setForeground(QColor(192, 0, 0));
            ui->rows->setItem(i, c, item);
        }
    }
    // Switching sorting on sorts the rows at once, so a row's number no longer tells its place in
    // m_found; kRecordRole does.
    ui->rows->setSortingEnabled(true);
    ui->exportButton->setEnabled(!m_found.empty());
    showSelected();
    showTally();
    QString status = tr("%1 条记录, 在 %2").arg(m_found.size()).arg(where);
    if (!notices.isEmpty()) status += QStringLiteral("\n") + notices.join('\n');
    // Notices from opening the book mark the status as bad even though the records were read.
    setStatus(status, !notices.isEmpty());
}

// The pointer leads into m_found and holds until the next showRows. It is null when no row is
// selected.
const Record* RecordsWindow::selected() const {
    const auto rows = ui->rows->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const QTableWidgetItem* item = ui->rows->item(rows.first().row(), kTime);
    if (!item) return nullptr;
    // If sorting puts the record at index 5 of m_found in row 0, choosing row 0 reads 5 here and
    // returns that record.
    const auto i = static_cast<std::size_t>(item->data(kRecordRole).toInt());
    return i < m_found.size() ? &m_found[i] : nullptr;
}

void RecordsWindow::showTally() {
    // Entry 1 is the bench and entry 2 the operator; any other index, -1 included, tallies by day.
    // The form's list must keep this order.
    const TallyBy by = ui->tallyBy->currentIndex() == 1   ? TallyBy::Bench
                       : ui->tallyBy->currentIndex() == 2 ? TallyBy::Operator
                                                          : TallyBy::Day;
    ui->tally->horizontalHeaderItem(kTallyKey)->setText(by == TallyBy::Bench ? tr("工位")
                                                        : by == TallyBy::Operator
                                                            ? tr("操作员")
                                                            : tr("日期 (UTC)"));
    // Counts the records found by the last successful query, not the whole book.
    const std::vector<Tally> tallies = tallyRecords(m_found, by);
    ui->tally->setRowCount(static_cast<int>(tallies.size()));
    for (int i = 0; i < static_cast<int>(tallies.size()); ++i) {
        const Tally& t = tallies[static_cast<std::size_t>(i)];
        // In the order of the columns: the total is at index 3, which is kTallyTotal minus
        // kTallyPass.
        const int counts[] = {t.pass, t.fail, t.incomplete, t.total()};
        ui->tally->setItem(i, kTallyKey, new QTableWidgetItem(qs(t.key)));
        for (int c = kTallyPass; c <= kTallyTotal; ++c) {
            auto* item = new QTableWidgetItem(QString::number(counts[c - kTallyPass]));
            item->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
            ui->tally->setItem(i, c, item);
        }
    }
}

void RecordsWindow::showSelected() {
    const Record* r = selected();
    // A record with neither serial number nor ID gives history nothing to search for.
    ui->history->setEnabled(r && (r->serial || r->id) && !busy());
    ui->certificate->setEnabled(r != nullptr);
    if (r) ui->details->setHtml(certificateHtml(*r));
    else ui->details->clear();
}

bool RecordsWindow::exportTo(const QString& file) {
    const bool json = file.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    // Writes the whole of m_found in its own order, whatever the table's sorting or selection.
    const std::string text = json ? recordsJson(m_found) + "\n" : recordsCsv(m_found);
    // QSaveFile writes to a temporary file and puts it in place on commit, so a failed export
    // leaves an existing file as it was.
    QSaveFile out(file);
    if (!out.open(QIODevice::WriteOnly) ||
        out.write(text.data(), static_cast<qint64>(text.size())) < 0 || !out.commit()) {
        message(tr("无法导出到 %1: %2").arg(file, out.errorString()));
        return false;
    }
    setStatus(tr("%1 条记录已导出到 %2").arg(m_found.size()).arg(file));
    return true;
}

bool RecordsWindow::certificate(const QString& file) {
    const Record* r = selected();
    // With nothing selected it returns false without a message, unlike a failed write, which is
    // reported.
    if (!r) return false;
    QString error;
    if (!writeCertificate(*r, file, error)) {
        message(error);
        return false;
    }
    setStatus(tr("证书已写入 %1").arg(file));
    return true;
}

}  // namespace tq
