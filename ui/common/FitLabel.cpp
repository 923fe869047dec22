/*
 * Fits a label's text by growing the label about its form centre, and by shrinking the font when
 * the neighbours leave too little room. The first call saves the geometry as a property on the
 * label, and later calls measure from that, so repeated growth does not add up.
 */
#include "ui/common/FitLabel.h"

#include <QFontMetrics>
#include <QVariant>
#include <algorithm>

namespace tq {

namespace {

constexpr const char* kFormGeometry = "formGeometry";
constexpr const char* kFormPointSize = "pointSizeF";
constexpr double kStepPt = 0.25;

QSize lineSize(const QFont& font, const QString& text, int width) {
    return QFontMetrics(font).boundingRect(QRect(0, 0, width, 0), Qt::AlignCenter, text).size();
}

}  // namespace

void fitLabelToText(QLabel& label) {
    if (!label.property(kFormGeometry).isValid())
        label.setProperty(kFormGeometry, label.geometry());
    const QRect form = label.property(kFormGeometry).toRect();
    QFont font = label.font();
    if (const QVariant pt = label.property(kFormPointSize); pt.isValid())
        font.setPointSizeF(pt.toDouble());

    // The free band: from the lowest neighbour above to the highest one below, counting only
    // those beside it horizontally.
    int top = 0;
    int bottom = label.parentWidget() ? label.parentWidget()->height() : form.bottom() + 1;
    if (QWidget* parent = label.parentWidget()) {
        for (QWidget* w : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (w == &label || w->isWindow()) continue;
            const QRect g = w->geometry();
            if (g.right() < form.left() || g.left() > form.right()) continue;
            if (g.top() >= form.bottom()) bottom = std::min(bottom, g.top());
            else if (g.bottom() <= form.top()) top = std::max(top, g.bottom() + 1);
        }
    }
    // With top 10 and height 20 this is 40. A band from 2 to 34 then gives room min(36, 28) = 28,
    // the tallest height that stays centred without leaving the band.
    const int centre2 = 2 * form.top() + form.height();  // twice the centre: no rounding
    const int room = std::min(centre2 - 2 * top, 2 * bottom - centre2);

    QSize need = lineSize(font, label.text(), form.width());
    // Stepping stops at half a point, so text that can't fit still ends the loop. A font sized in
    // pixels reports -1 and is never stepped.
    while ((need.height() > room || need.width() > form.width()) &&
           font.pointSizeF() > 2 * kStepPt) {
        font.setPointSizeF(font.pointSizeF() - kStepPt);
        need = lineSize(font, label.text(), form.width());
    }
    const int height = std::max(form.height(), need.height());
    label.setFont(font);
    // A needed height of 26 about the doubled centre 40 puts the top at 7.
    label.setGeometry(form.left(), (centre2 - height) / 2, form.width(), height);
}

}  // namespace tq
