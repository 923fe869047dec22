/*
 * Centres a window on its screen in two passes, one at once and one from an event filter that runs
 * at the first Show event.
 */
#include "ui/common/Placement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>

namespace tq {
namespace {

void place(QWidget& window) {
    const QScreen* screen = window.screen() ? window.screen() : QGuiApplication::primaryScreen();
    if (!screen) return;
    window.move(centredFramePosition(window.frameGeometry().size(), screen->availableGeometry()));
}

class PlaceOnFirstShow final : public QObject {
  public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show && watched == parent()) {
            place(*static_cast<QWidget*>(watched));
            // Deferred, because the filter is still running its own member function here.
            deleteLater();
        }
        return false;
    }
};

}  // namespace

QPoint centredFramePosition(QSize frameSize, const QRect& available) {
    const int x = available.left() + (available.width() - frameSize.width()) / 2;
    const int y = available.top() + (available.height() - frameSize.height()) / 2;
    // A 666 x 800 frame on a 1280 x 720 area at the origin gives (307, -40), moved to (307, 0).
    return {std::max(x, available.left()), std::max(y, available.top())};
}

void centreOnScreen(QWidget& window) {
    place(window);
    window.installEventFilter(new PlaceOnFirstShow(&window));
}

}  // namespace tq
