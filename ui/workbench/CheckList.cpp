/*
 * Keeps a list of checkable entries and the "all" entry in row 0 in step with each other. A click
 * arrives through itemChanged; the handler spreads a change of "all" to the usable entries, works
 * out the state of "all" again and then emits choiceChanged. Changes made by the code itself raise
 * the same Qt signal, so they run with m_updating set, which makes the handler ignore them.
 */
#include "ui/workbench/CheckList.h"

#include <QScopedValueRollback>

namespace tq {

CheckList::CheckList(QWidget* parent) : QListWidget(parent) {
    // Row 0 must exist before anything else is called, since allItem() takes it without checking;
    // the entry loops therefore start at 1.
    auto* all = new QListWidgetItem(this);
    all->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable);
    all->setCheckState(Qt::Unchecked);
    connect(this, &QListWidget::itemChanged, this, [this](QListWidgetItem* changed) {
        if (m_updating) return;
        {
            const QScopedValueRollback guard(m_updating, true);
            // A click on a partly checked "all" checks it, so anything but unchecked means all.
            if (changed == allItem()) {
                const Qt::CheckState to =
                    changed->checkState() == Qt::Unchecked ? Qt::Unchecked : Qt::Checked;
                for (int i = 1; i < count(); ++i)
                    if (usable(item(i))) item(i)->setCheckState(to);
            }
            showAllState();
        }
        // Sent once for a click, even when "all" has changed many entries, and after the guard is
        // released.
        Q_EMIT choiceChanged();
    });
}

void CheckList::setAllText(const QString& text) {
    const QScopedValueRollback guard(m_updating, true);
    allItem()->setText(text);
}

bool CheckList::usable(const QListWidgetItem* entry) const {
    return entry->flags().testFlag(Qt::ItemIsEnabled);
}

void CheckList::setEntries(const std::vector<Entry>& entries) {
    const QScopedValueRollback guard(m_updating, true);
    // Both states are read before the old rows are deleted, because they are kept nowhere but in
    // the items.
    const bool all = allChecked();
    const QVariantList had = checkedValues();
    while (count() > 1) delete takeItem(count() - 1);
    for (const Entry& e : entries) {
        auto* it = new QListWidgetItem(e.text, this);
        it->setData(Qt::UserRole, e.value);
        it->setToolTip(e.tip);
        it->setFlags(e.enabled ? Qt::ItemIsEnabled | Qt::ItemIsUserCheckable | Qt::ItemIsSelectable
                               : Qt::ItemIsUserCheckable);
        // A disabled entry is left unchecked even if its value was checked before, so its check is
        // not remembered when it becomes usable again.
        it->setCheckState(e.enabled && (all || had.contains(e.value)) ? Qt::Checked
                                                                      : Qt::Unchecked);
    }
    showAllState();
}

bool CheckList::allChecked() const { return allItem()->checkState() == Qt::Checked; }

QVariantList CheckList::checkedValues() const {
    QVariantList out;
    // Row 0 is skipped: its state is a summary and it carries no value of its own.
    for (int i = 1; i < count(); ++i)
        if (usable(item(i)) && item(i)->checkState() == Qt::Checked)
            out << item(i)->data(Qt::UserRole);
    return out;
}

void CheckList::setChecked(const QVariantList& values, bool all) {
    const QScopedValueRollback guard(m_updating, true);
    for (int i = 1; i < count(); ++i)
        if (usable(item(i)))
            item(i)->setCheckState(
                all || values.contains(item(i)->data(Qt::UserRole)) ? Qt::Checked : Qt::Unchecked);
    // This matters when no entry is usable: showAllState() then leaves "all" alone, and the choice
    // made here stands until entries arrive.
    allItem()->setCheckState(all ? Qt::Checked : Qt::Unchecked);
    showAllState();
}

// "all" follows the entries; with no usable entry (no port plugged in) it keeps what it was, so
// a choice of every port outlives an empty list.
void CheckList::showAllState() {
    int usableCount = 0, checked = 0;
    for (int i = 1; i < count(); ++i) {
        if (!usable(item(i))) continue;
        ++usableCount;
        if (item(i)->checkState() == Qt::Checked) ++checked;
    }
    if (usableCount == 0) return;
    // With three usable entries, none checked gives unchecked, one or two give partly checked, and
    // three give checked.
    allItem()->setCheckState(checked == 0             ? Qt::Unchecked
                             : checked == usableCount ? Qt::Checked
                                                      : Qt::PartiallyChecked);
}

}  // namespace tq
