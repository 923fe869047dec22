#include "ui/main/Keyboard.h"

#include <QApplication>
#include <QEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QWidget>

namespace tq {
namespace {

// Some styles mark focus with a dotted line or a faint outline; this ring is solid, two pixels
// wide, in the highlight colour, on top of whatever the style drew.
class FocusRingStyle final : public QProxyStyle {
  public:
    // Over the style the rest of the window has (a bare QProxyStyle would take the desktop's).
    FocusRingStyle() : QProxyStyle(QApplication::style()->name()) {}
    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        if (element != CE_PushButton || !(option->state & State_HasFocus)) return;
        painter->save();
        painter->setPen(QPen(option->palette.color(QPalette::Highlight), 2));
        painter->setBrush(Qt::NoBrush);
        painter->drawRect(QRectF(option->rect).adjusted(2, 2, -2, -2));
        painter->restore();
    }
};

// Qt presses a button on Enter only when it is a dialog's default; this window is no dialog.
class EnterPresses final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if (key->modifiers() & ~Qt::KeypadModifier) return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->isEnabled()) return false;
        if (!key->isAutoRepeat()) button->click();
        return true;
    }
};

}  // namespace

void applyKeyboardHabits(QWidget& window) {
    for (auto* box : window.findChildren<QPlainTextEdit*>()) box->setTabChangesFocus(true);
    auto* style = new FocusRingStyle;
    style->setParent(&window);
    auto* enter = new EnterPresses(&window);
    for (auto* button : window.findChildren<QPushButton*>()) {
        button->setStyle(style);
        button->installEventFilter(enter);
    }
}

}  // namespace tq
