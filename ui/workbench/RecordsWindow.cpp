#include "ui/workbench/RecordsWindow.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateEdit>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSaveFile>
#include <QSplitter>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "records/book.h"
#include "ui/common/Settings.h"
#include "ui/main/frmMain.h"
#include "ui/workbench/Certificate.h"

namespace tq {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

enum Col { kTime, kSerial, kId, kKind, kResult, kBench, kOperator, kRun, kCols };

}  // namespace

RecordsWindow::RecordsWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
    setObjectName(QStringLiteral("frmRecords"));
    build();
    retranslate();
    resize(1000, 680);
}

RecordsWindow::~RecordsWindow() { joinThread(); }

void RecordsWindow::build() {
    auto* top = new QVBoxLayout(this);
    auto label = [this](const char* source) {
        auto* l = new QLabel(this);
        l->setProperty("source", QByteArray(source));
        m_labels << l;
        return l;
    };
    auto edit = [this](const QString& name, const QString& value = {}) {
        auto* e = new QLineEdit(value, this);
        e->setObjectName(name);
        return e;
    };
    auto button = [this](const QString& name) {
        auto* b = new QPushButton(this);
        b->setObjectName(name);
        return b;
    };
    const Settings settings;

    auto* where = new QHBoxLayout;
    where->addWidget(label(QT_TR_NOOP("记录库")));
    m_location = edit("location", settings.recordsLocation());
    m_location->setPlaceholderText(qs(DefaultRecordsFile().string()));
    where->addWidget(m_location, 1);
    m_browse = button("browse");
    where->addWidget(m_browse);
    where->addWidget(label(QT_TR_NOOP("工位")));
    m_bench = edit("bench", settings.text("Records", "Bench"));
    m_bench->setPlaceholderText(settings.benchName());
    where->addWidget(m_bench);
    top->addLayout(where);

    auto* find = new QHBoxLayout;
    find->addWidget(label(QT_TR_NOOP("序列号")));
    m_serial = edit("serial");
    find->addWidget(m_serial, 1);
    find->addWidget(label(QT_TR_NOOP("随机ID")));
    m_id = edit("id");
    m_id->setMaximumWidth(90);
    find->addWidget(m_id);
    m_useSince = new QCheckBox(this);
    m_useSince->setObjectName("useSince");
    find->addWidget(m_useSince);
    m_since = new QDateEdit(QDate::currentDate(), this);
    m_since->setObjectName("since");
    m_since->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    m_since->setCalendarPopup(true);
    m_since->setEnabled(false);
    find->addWidget(m_since);
    m_result = new QComboBox(this);
    m_result->setObjectName("result");
    m_result->addItems({QString(), QString(), QString()});
    find->addWidget(m_result);
    m_search = button("search");
    m_search->setDefault(true);
    find->addWidget(m_search);
    top->addLayout(find);

    auto* split = new QSplitter(Qt::Vertical, this);
    m_table = new QTableWidget(0, kCols, split);
    m_table->setObjectName("rows");
    m_table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_table->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_table->setSelectionMode(QAbstractItemView::SingleSelection);
    m_table->verticalHeader()->setVisible(false);
    m_table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_table->horizontalHeader()->setStretchLastSection(true);
    m_details = new QTextBrowser(split);
    m_details->setObjectName("details");
    split->setStretchFactor(0, 3);
    split->setStretchFactor(1, 2);
    top->addWidget(split, 1);

    auto* act = new QHBoxLayout;
    m_history = button("history");
    m_export = button("export");
    m_certificate = button("certificate");
    for (QPushButton* b : {m_history, m_export, m_certificate}) act->addWidget(b);
    act->addStretch();
    top->addLayout(act);
    m_status = new QLabel(this);
    m_status->setObjectName("status");
    m_status->setWordWrap(true);
    top->addWidget(m_status);
    m_history->setEnabled(false);
    m_certificate->setEnabled(false);
    m_export->setEnabled(false);

    connect(m_location, &QLineEdit::editingFinished, this, [this] {
        if (m_location->text().trimmed() != Settings().recordsLocation())
            Settings().saveRecordsLocation(m_location->text());
    });
    connect(m_bench, &QLineEdit::editingFinished, this,
            [this] { Settings().setValue("Records", "Bench", m_bench->text().trimmed()); });
    connect(m_browse, &QPushButton::clicked, this, [this] {
        const QString f = QFileDialog::getSaveFileName(this, tr("记录库"), m_location->text(),
                                                       tr("SQLite 文件 (*.sqlite);;所有文件 (*)"),
                                                       nullptr, QFileDialog::DontConfirmOverwrite);
        if (f.isEmpty()) return;
        m_location->setText(QDir::toNativeSeparators(f));
        Settings().saveRecordsLocation(m_location->text());
    });
    connect(m_useSince, &QCheckBox::toggled, m_since, &QWidget::setEnabled);
    connect(m_search, &QPushButton::clicked, this, [this] { search(); });
    for (QLineEdit* e : {m_serial, m_id})
        connect(e, &QLineEdit::returnPressed, this, [this] { search(); });
    connect(m_history, &QPushButton::clicked, this, [this] { history(); });
    connect(m_table, &QTableWidget::itemSelectionChanged, this, &RecordsWindow::showSelected);
    connect(m_export, &QPushButton::clicked, this, [this] {
        QString filter;
        const QString f = QFileDialog::getSaveFileName(
            this, tr("导出记录"), QString(), tr("CSV 文件 (*.csv);;JSON 文件 (*.json)"), &filter);
        if (f.isEmpty()) return;
        // The filter chosen decides when the name has no extension of its own.
        const bool json = f.endsWith(".json", Qt::CaseInsensitive) ||
                          (!f.contains('.') && filter.contains(QStringLiteral("json")));
        exportTo(json && !f.endsWith(".json", Qt::CaseInsensitive) ? f + ".json" : f);
    });
    connect(m_certificate, &QPushButton::clicked, this, [this] {
        const Record* r = selected();
        if (!r) return;
        const QString name = QStringLiteral("tq417-%1.pdf")
                                 .arg(r->serial ? qs(*r->serial) : qs(r->run.substr(0, 8)));
        const QString f =
            QFileDialog::getSaveFileName(this, tr("证书 PDF"), name, tr("PDF 文件 (*.pdf)"));
        if (!f.isEmpty()) certificate(f);
    });
}

void RecordsWindow::retranslate() {
    setWindowTitle(tr("调试记录"));
    for (QLabel* l : m_labels) l->setText(tr(l->property("source").toByteArray().constData()));
    m_browse->setText(tr("浏览…"));
    m_location->setToolTip(
        tr("SQLite 文件, 或多个工位共用的 postgresql:// 地址; 空白: 本工位自己的文件"));
    m_bench->setToolTip(tr("记录里的工位名; 空白: 计算机名"));
    m_useSince->setText(tr("自"));
    m_since->setToolTip(tr("此日期 (UTC) 以来的记录"));
    m_result->setItemText(0, tr("全部结果"));
    m_result->setItemText(1, tr("通过"));
    m_result->setItemText(2, tr("未通过"));
    m_search->setText(tr("查询"));
    m_history->setText(tr("此模块的历史"));
    m_export->setText(tr("导出…"));
    m_certificate->setText(tr("证书 PDF…"));
    m_table->setHorizontalHeaderLabels({tr("时间 (UTC)"), tr("序列号"), tr("随机ID"), tr("类型"),
                                        tr("结果"), tr("工位"), tr("操作员"), tr("运行")});
    showSelected();
}

void RecordsWindow::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange && m_search) retranslate();
    QWidget::changeEvent(event);
}

void RecordsWindow::closeEvent(QCloseEvent* event) {
    joinThread();
    event->accept();
}

void RecordsWindow::joinThread() {
    if (m_thread.joinable()) m_thread.join();
}

void RecordsWindow::message(const QString& text) {
    setStatus(text, true);
    frmMain::notify(this, text);
}

void RecordsWindow::setStatus(const QString& text, bool bad) {
    m_status->setText(text);
    m_status->setStyleSheet(bad ? QStringLiteral("color: rgb(192,0,0)") : QString());
}

bool RecordsWindow::search() {
    if (busy()) return false;
    RecordQuery q;
    if (const QString s = m_serial->text().trimmed(); !s.isEmpty()) q.serial = s.toStdString();
    if (const QString t = m_id->text().trimmed(); !t.isEmpty()) {
        bool ok = false;
        const uint id = t.toUInt(&ok, 10);
        if (!ok || id > 0xFFFF) {
            message(tr("随机ID 须为 0 到 65535 的整数: \"%1\"").arg(t));
            return false;
        }
        q.id = static_cast<std::uint16_t>(id);
    }
    if (m_useSince->isChecked()) q.since = m_since->date().toString(Qt::ISODate).toStdString();
    if (m_result->currentIndex() > 0) q.pass = m_result->currentIndex() == 1;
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
    m_serial->setText(r->serial ? qs(*r->serial) : QString());
    m_id->setText(r->serial || !r->id ? QString() : QString::number(*r->id));
    m_useSince->setChecked(false);
    m_result->setCurrentIndex(0);
    run(q);
    return true;
}

void RecordsWindow::run(const RecordQuery& q) {
    const std::string location = m_location->text().trimmed().toStdString();
    joinThread();
    m_done = false;
    m_search->setEnabled(false);
    m_history->setEnabled(false);
    setStatus(tr("正在查询…"));
    QPointer<RecordsWindow> self(this);
    // A server that does not answer takes seconds to give up: not in the window's thread.
    m_thread = std::thread([self, q, location] {
        QStringList notices;
        std::string error;
        std::vector<Record> found;
        QString where;
        auto book = RecordBook::open(
            location, DefaultRecordsFile(),
            [&notices](const std::string& n) { notices << QString::fromStdString(n); }, error);
        if (book) {
            where = QString::fromStdString(book->where());
            if (book->list(q, found, error) != StoreStatus::Ok) found.clear();
            else error.clear();
        }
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
    joinThread();
    m_search->setEnabled(true);
    if (!error.isEmpty()) {
        message(tr("无法读取记录: %1").arg(error));
        return;
    }
    m_found = std::move(found);
    m_table->clearSelection();
    m_table->setRowCount(static_cast<int>(m_found.size()));
    for (int i = 0; i < static_cast<int>(m_found.size()); ++i) {
        const Record& r = m_found[static_cast<std::size_t>(i)];
        QString cells[kCols];
        cells[kTime] = qs(r.time.substr(0, 19)).replace('T', ' ');
        cells[kSerial] = r.serial ? qs(*r.serial) : QString();
        cells[kId] = r.id ? QString::number(*r.id) : QString();
        cells[kKind] = qs(r.kind);
        cells[kResult] = r.pass ? tr("通过") : tr("未通过: %1").arg(qs(r.reason));
        cells[kBench] = qs(r.bench);
        cells[kOperator] = qs(r.operatorName);
        cells[kRun] = qs(r.run);
        for (int c = 0; c < kCols; ++c) {
            auto* item = new QTableWidgetItem(cells[c]);
            if (!r.pass) item->setForeground(QColor(192, 0, 0));
            m_table->setItem(i, c, item);
        }
    }
    m_export->setEnabled(!m_found.empty());
    showSelected();
    QString status = tr("%1 条记录, 在 %2").arg(m_found.size()).arg(where);
    if (!notices.isEmpty()) status += QStringLiteral("\n") + notices.join('\n');
    setStatus(status, !notices.isEmpty());
}

const Record* RecordsWindow::selected() const {
    const auto rows = m_table->selectionModel()->selectedRows();
    if (rows.isEmpty()) return nullptr;
    const auto i = static_cast<std::size_t>(rows.first().row());
    return i < m_found.size() ? &m_found[i] : nullptr;
}

void RecordsWindow::showSelected() {
    const Record* r = selected();
    m_history->setEnabled(r && (r->serial || r->id) && !busy());
    m_certificate->setEnabled(r != nullptr);
    if (r) m_details->setHtml(CertificateHtml(*r));
    else m_details->clear();
}

bool RecordsWindow::exportTo(const QString& file) {
    const bool json = file.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive);
    const std::string text = json ? RecordsJson(m_found) + "\n" : RecordsCsv(m_found);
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
    if (!r) return false;
    QString error;
    if (!WriteCertificate(*r, file, error)) {
        message(error);
        return false;
    }
    setStatus(tr("证书已写入 %1").arg(file));
    return true;
}

}  // namespace tq
