/*
 * Gives tool windows a port list that mixes COM ports with network ports. fillToolPortList
 * rebuilds a combo box from toolPorts, which joins the main window's list, or the port map, with
 * the names kept in the settings, and then adds the entry for a new port. Choosing that entry
 * leads through askNetworkPort and rememberNetworkPort back into the same list. toolSessionPort
 * later turns the chosen name into an endpoint or a COM number for the session. Names are stored
 * as the parsed endpoint writes them, because duplicates are found by comparing strings.
 */
#include "ui/workbench/NetworkPorts.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QStandardItemModel>
#include <optional>

#include "net/endpoint.h"
#include "serial/sio.h"
#include "ui/common/PortComboBox.h"
#include "ui/common/Settings.h"
#include "ui/main/frmMain.h"

namespace tq {

namespace {

constexpr const char* kSection = "Config";
// One string holds the names with commas between them, so a name with a comma in it would come
// back as two.
constexpr const char* kKey = "NetworkPorts";
// Item data of the entry that adds a port, so it is told from a port whatever the language.
constexpr int kAddRole = Qt::UserRole + 7;

// lupdate files the texts under the class that declares tr, as the program looks them up.
class Text {
    Q_DECLARE_TR_FUNCTIONS(NetworkPorts)
};

// Trims first, so spaces around a typed or stored name do not matter. The result is empty when the
// name does not parse.
std::optional<net::Endpoint> parse(const QString& name, std::string& error) {
    return net::parseEndpoint(name.trimmed().toStdString(), error);
}

// Ordinary entries have no value under kAddRole, which reads as false; index -1, nothing chosen,
// is not the add entry either.
bool isAddEntry(const QComboBox* combo, int index) {
    return index >= 0 && combo->itemData(index, kAddRole).toBool();
}

QString networkPortTip() { return Text::tr("网络端口"); }

// The entry that adds a network port, last in the list.
void addNetworkPortEntry(QComboBox* combo) {
    // In an otherwise empty list Qt may make this entry current at once, which is why the current
    // index is checked before it is taken as the previous choice.
    combo->addItem(addNetworkPortText());
    combo->setItemData(combo->count() - 1, true, kAddRole);
    // Connected once per list, however often it is filled.
    if (combo->property("tq417NetworkEntries").toBool()) return;
    combo->setProperty("tq417NetworkEntries", true);
    // Set by hand here, since the connection below has not seen the changes made while the list
    // was first filled.
    combo->setProperty("tq417Previous",
                       isAddEntry(combo, combo->currentIndex()) ? -1 : combo->currentIndex());
    // When activated fires, the current index is already the add entry, so the choice before it
    // has to be noted as it is made. A change to -1 is noted too.
    QObject::connect(combo, &QComboBox::currentIndexChanged, combo, [combo](int index) {
        if (!isAddEntry(combo, index)) combo->setProperty("tq417Previous", index);
    });
    // activated comes from the operator's choice and not from setCurrentIndex, so filling the list
    // does not open the dialog.
    QObject::connect(combo, &QComboBox::activated, combo, [combo](int index) {
        if (!isAddEntry(combo, index)) return;
        const QString name = askNetworkPort(combo->window());
        // Empty stands for cancelled or wrong alike. A previous index of -1 leaves nothing chosen.
        if (name.isEmpty()) {
            combo->setCurrentIndex(combo->property("tq417Previous").toInt());
            return;
        }
        rememberNetworkPort(name);
        int at = combo->findText(name);
        // A name already listed is just selected. With COM1, COM3 and the add entry at index 2, a
        // new name goes in at 2 and the add entry moves to 3.
        if (at < 0) {
            at = index;  // before the entry that adds one
            combo->insertItem(at, name, name);
            combo->setItemData(at, networkPortTip(), Qt::ToolTipRole);
        }
        combo->setCurrentIndex(at);
    });
}

}  // namespace

QString askNetworkPort(QWidget* parent) {
    bool ok = false;
    const QString text = QInputDialog::getText(
        parent, Text::tr("添加网络端口"),
        Text::tr("Modbus TCP 网关: tcp://主机[:端口] (默认 502)\n串口服务器: rtu+tcp://主机:端口"),
        QLineEdit::Normal, QStringLiteral("tcp://"), &ok);
    if (!ok) return {};
    std::string error;
    const auto e = parse(text, error);
    if (!e) {
        frmMain::notify(parent, QString::fromStdString(error));
        return {};
    }
    // The parsed endpoint is written back as text instead of returning what was typed, so the
    // caller stores and compares one form.
    return QString::fromStdString(e->text());
}

bool isNetworkPortName(const QString& name) {
    return net::isNetworkPort(name.trimmed().toStdString());
}

QStringList rememberedNetworkPorts() {
    QStringList out;
    const QString stored = Settings().text(kSection, kKey);
    // Skipping empty parts makes an unset setting give an empty list. Names that become equal once
    // parsed are listed once.
    for (const QString& n : stored.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        std::string error;
        if (const auto e = parse(n, error)) {
            const QString name = QString::fromStdString(e->text());
            if (!out.contains(name)) out.push_back(name);
        }
    }
    return out;
}

// Expects a name as askNetworkPort returns it, since the comparison is exact. The list is written
// back from the parsed names, so an addition also drops stored ones that do not parse.
void rememberNetworkPort(const QString& name) {
    QStringList all = rememberedNetworkPorts();
    if (all.contains(name)) return;
    all.push_back(name);
    Settings().setValue(kSection, kKey, all.join(QLatin1Char(',')));
}

QString addNetworkPortText() { return Text::tr("添加网络端口…"); }

std::vector<ToolPort> toolPorts(frmMain* main) {
    std::vector<ToolPort> out;
    // Found by object name, so the main window's combo box must go on being called ComboPort;
    // otherwise the port map is used.
    if (auto* list = main ? main->findChild<QComboBox*>(QStringLiteral("ComboPort")) : nullptr) {
        main->refreshPortList();
        for (int i = 0; i < list->count(); ++i) {
            // The main window's list marks a port as taken by disabling its item, and that flag is
            // read back here as busy.
            const QModelIndex at = list->model()->index(i, 0);
            ToolPort p{list->itemText(i), list->itemData(i, Qt::ToolTipRole).toString(),
                       !list->model()->flags(at).testFlag(Qt::ItemIsEnabled)};
            // The main window's list shows its own open port as it was before it was opened.
            p.heldByMain = main->holdsPort(comPortNumber(p.name));
            if (p.heldByMain)
                p.tip = p.tip.isEmpty() ? heldByMainText()
                                        : p.tip + QLatin1Char('\n') + heldByMainText();
            out.push_back(p);
        }
    } else {
        for (const auto& [n, device] : sio_portMap())
            out.push_back(
                {QStringLiteral("COM%1").arg(n), QString::fromStdString(device), sio_isOpen(n)});
    }
    for (const QString& name : rememberedNetworkPorts())
        out.push_back({name, networkPortTip(), false});
    return out;
}

QString heldByMainText() { return Text::tr("主窗口正在使用此端口"); }

void fillToolPortList(QComboBox* combo, frmMain* main, const QString& wanted) {
    combo->clear();
    // With another kind of model the rows cannot be greyed, but the loop below still passes over
    // taken ports when it picks one.
    auto* model = qobject_cast<QStandardItemModel*>(combo->model());
    int firstFree = -1, kept = -1;
    for (const ToolPort& p : toolPorts(main)) {
        combo->addItem(p.name, p.name);
        const int at = combo->count() - 1;
        combo->setItemData(at, p.tip, Qt::ToolTipRole);
        if (p.busy || p.heldByMain) {
            if (QStandardItem* item = model ? model->item(at) : nullptr) item->setEnabled(false);
            // Keeps taken ports out of both candidates. If COM1 at 0 is busy, COM3 at 1 is free
            // and COM1 is wanted, kept stays -1 and COM3 is chosen.
            continue;
        }
        if (firstFree < 0) firstFree = at;
        if (p.name == wanted) kept = at;
    }
    addNetworkPortEntry(combo);
    // With no free port this is -1, which also undoes a choice Qt made while items were added, so
    // the add entry is not left current.
    combo->setCurrentIndex(kept >= 0 ? kept : firstFree);
}

bool toolSessionPort(const QString& name, SessionConfig& config, std::string& error) {
    if (isNetworkPortName(name)) {
        config.endpoint = parse(name, error);
        return config.endpoint.has_value();
    }
    config.port = comPortNumber(name);
    // A number of 0 or below means the name gave no COM port.
    if (config.port <= 0) {
        error = Text::tr("没有这个端口: ").toStdString() + name.toStdString();
        return false;
    }
    return true;
}

}  // namespace tq
