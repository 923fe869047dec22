#pragma once
// A list of checkable entries under an "all" entry that checks or clears them all and shows
// whether all, some or none are checked. An entry that is not enabled (a port another window
// holds) is shown greyed and never checked.
#include <QListWidget>
#include <QString>
#include <QVariant>
#include <vector>

namespace tq {

class CheckList : public QListWidget {
    Q_OBJECT
  public:
    struct Entry {
        QString text;
        QVariant value;
        QString tip;
        bool enabled = true;
    };

    explicit CheckList(QWidget* parent = nullptr);

    void setAllText(const QString& text);
    // Replaces the entries; one that was there before keeps its check (matched by value), a new
    // one is checked when "all" is.
    void setEntries(const std::vector<Entry>& entries);
    bool allChecked() const;
    // The checked entries' values, in list order.
    QVariantList checkedValues() const;
    // Checks exactly the entries whose value is in `values`; `all` checks every entry.
    void setChecked(const QVariantList& values, bool all = false);

  Q_SIGNALS:
    // The operator changed the choice (not emitted for setEntries or setChecked).
    void choiceChanged();

  private:
    QListWidgetItem* allItem() const { return item(0); }
    bool usable(const QListWidgetItem* entry) const;
    void showAllState();

    bool m_updating = false;
};

}  // namespace tq
