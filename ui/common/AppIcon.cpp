/*
 * Draws the icon once for each of four pixel sizes, on a grid of 16 units scaled to fit, so
 * strokes and shapes keep their proportions.
 */
#include "ui/common/AppIcon.h"

#include <QPainter>
#include <QPixmap>

namespace tq {

QIcon programIcon() {
    QIcon icon;
    for (int size : {16, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal u = size / 16.0;
        p.setPen(QPen(QColor(40, 40, 40), u * 0.8));
        p.setBrush(Qt::white);
        p.drawRoundedRect(QRectF(6 * u, 1 * u, 4 * u, 10 * u), 2 * u, 2 * u);
        p.setBrush(QColor(220, 30, 30));
        p.drawEllipse(QRectF(4.5 * u, 9 * u, 7 * u, 6.5 * u));
        // Without an outline, the red column runs unbroken into the bulb it overlaps.
        p.setPen(Qt::NoPen);
        p.drawRect(QRectF(7 * u, 4 * u, 2 * u, 6 * u));
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

}  // namespace tq
