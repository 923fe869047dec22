/*
 * Looks up a child widget by object name and type on each call and reads or writes it, so no
 * widget pointer is cached. A name with no widget of that type reads as empty text, -1, 0 or
 * false, and a write to it is dropped without a message.
 */
#include "ui/main/WindowPanel.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include "device/catalogue.h"
#include "ui/common/Language.h"

namespace tq {

namespace {
QString qs(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}
}  // namespace

template <typename W>
W* WindowPanel::find(std::string_view name) const {
    return m_root.findChild<W*>(qs(name));
}

std::string WindowPanel::text(std::string_view box) const {
    if (auto* e = find<QLineEdit>(box)) return e->text().toStdString();
    return {};
}

void WindowPanel::setText(std::string_view box, std::string_view text) {
    // The decoders' fault text is the one word they write that is not a number.
    if (auto* e = find<QLineEdit>(box)) e->setText(text == kFaultText ? trCore(text) : qs(text));
}

// Without a colour the text goes back to the application's ButtonText colour. The Disabled group
// is not set, so a disabled box keeps its own text colour.
void WindowPanel::setTextColor(std::string_view box, TextColor color) {
    auto* e = find<QLineEdit>(box);
    if (!e) return;
    QPalette pal = e->palette();
    const QColor c = color ? QColor(color->r, color->g, color->b)
                           : QApplication::palette().color(QPalette::ButtonText);
    pal.setColor(QPalette::Active, QPalette::Text, c);
    pal.setColor(QPalette::Inactive, QPalette::Text, c);
    e->setPalette(pal);
}

int WindowPanel::selection(std::string_view list) const {
    if (auto* c = find<QComboBox>(list)) return c->currentIndex();
    return -1;
}

int WindowPanel::entryCount(std::string_view list) const {
    if (auto* c = find<QComboBox>(list)) return c->count();
    return 0;
}

// Position -1 clears the selection; a position outside -1 to count - 1 is ignored and onListClick
// does not run. The callback also runs when the position is unchanged.
void WindowPanel::selectEntry(std::string_view list, int pos) {
    auto* c = find<QComboBox>(list);
    if (!c || pos < -1 || pos >= c->count()) return;
    c->setCurrentIndex(pos);
    if (onListClick) onListClick(qs(list));
}

bool WindowPanel::isChecked(std::string_view box) const {
    if (auto* c = find<QCheckBox>(box)) return c->isChecked();
    return false;
}

void WindowPanel::message(std::string_view text) {
    if (m_message) m_message(trCore(text));
}

}  // namespace tq
