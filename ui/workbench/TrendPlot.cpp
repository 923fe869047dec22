/*
 * Draws stored trend samples as a chart in two stages: layOut() picks the time window, takes a
 * slice of the store, fits both axes and turns the slice into pixel points, and paintEvent() draws
 * from those results. A new span, size, font or view goes through layOut() again, while new
 * samples show only after the next layout, as refresh() makes one. Times inside count milliseconds
 * from the run's start, and the wall start is added for labels. A drag or the wheel fixes the
 * window through fixView(), and it stays fixed until setSpan() or resetView() lets it follow the
 * run again.
 */
#include "ui/workbench/TrendPlot.h"

#include <QDateTime>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>

#include "ui/common/Language.h"

namespace tq {

namespace {

constexpr std::int64_t kDayMs = 86'400'000;
// One notch of the wheel shows this much of the window (or 1/0.8 as much outward).
constexpr double kZoomPerNotch = 0.8;
constexpr int kInsetPx = 4;

QColor mixed(const QColor& a, const QColor& b, double share) {
    const auto mix = [&](int x, int y) {
        return static_cast<int>(std::lround(x + (y - x) * share));
    };
    return QColor(mix(a.red(), b.red()), mix(a.green(), b.green()), mix(a.blue(), b.blue()));
}

}  // namespace

TrendPlot::TrendPlot(QWidget* parent) : QWidget(parent) {
    // Without tracking, Qt sends move events only while a button is held, and the read-out would
    // not follow a hovering mouse.
    setMouseTracking(true);
    // paintEvent() fills the whole widget itself, so Qt need not clear it first. Any area the
    // painting left out would show stale pixels.
    setAttribute(Qt::WA_OpaquePaintEvent);
    for (int c = 0; c < kTrendChannels; ++c)
        m_lines[static_cast<std::size_t>(c)].name = QStringLiteral("CH%1").arg(c + 1);
    retranslate();
    // A first layout without a store gives the plot area, window and axes usable values before
    // anything paints or asks for them.
    layOut();
}

void TrendPlot::retranslate() {
    m_emptyText = tr("尚无数据");
    updateReadout();
    update();
}

// Keeps only the pointer, so the store has to stay alive while it is set here. Nothing is laid
// out: call refresh() or setSpan() afterwards, or the slice taken from the earlier store stays on
// the plot.
void TrendPlot::setStore(const TrendStore* store, int decimals, qint64 wallStartMs) {
    m_store = store;
    m_decimals = decimals;
    m_wallStartMs = wallStartMs;
}

// The channel counts from 0 and must be below kTrendChannels. Name and colour do not move any
// point, so a repaint is enough.
void TrendPlot::setSeries(int channel, const QString& name, const QColor& colour) {
    Line& l = m_lines[static_cast<std::size_t>(channel)];
    l.name = name;
    l.colour = colour;
    update();
}

void TrendPlot::setValueTitle(const QString& title) {
    m_valueTitle = title;
    update();
}

void TrendPlot::setSpan(std::int64_t spanMs) {
    m_spanMs = spanMs;
    const bool wasFixed = m_fixed;
    m_fixed = false;
    refresh();
    // Sent only when a fixed view was given up, and after the new layout, so a slot that asks for
    // the window gets the new one.
    if (wasFixed) Q_EMIT viewChanged();
}

void TrendPlot::refresh() {
    layOut();
    update();
}

void TrendPlot::resetView() {
    // Already following: no layout and no signal, so a double click on a plot that follows the run
    // changes nothing.
    if (!m_fixed) return;
    m_fixed = false;
    refresh();
    Q_EMIT viewChanged();
}

int TrendPlot::points(int channel) const {
    return static_cast<int>(m_lines[static_cast<std::size_t>(channel)].points.size());
}

int TrendPlot::pieces(int channel) const {
    return static_cast<int>(m_lines[static_cast<std::size_t>(channel)].starts.size());
}

// The order of steps matters: the window selects the slice, the slice's values fit the value axis,
// the width of that axis' labels sets the plot area, and only then can the time ticks be spaced
// and the points placed.
void TrendPlot::layOut() {
    const QFontMetrics fm(font());
    const int lh = fm.height();
    const auto first = m_store ? m_store->firstMs() : std::nullopt;
    const auto last = m_store ? m_store->lastMs() : std::nullopt;
    m_hasData = first && last;
    m_slice.buckets.clear();
    m_level = 0;
    if (m_hasData) {
        m_window = m_fixed ? m_view : followWindow(*first, *last, m_spanMs);
        m_slice = m_store->slice(m_window.fromMs, m_window.toMs, kMaxDrawnBuckets);
        m_level = m_slice.level;
    } else {
        // With the default span this gives 0 .. 10'000 ms, the first growth step, so an empty plot
        // still has a real span to scale by.
        m_window = followWindow(0, 0, m_spanMs);
    }
    m_longSpan = m_window.spanMs() > kDayMs;

    // The values in view decide the value axis; a window of nothing but faults keeps 0 .. 50.
    const double scale = std::pow(10.0, m_decimals);
    // The inverted start doubles as a flag: lo stays above hi if no bucket in view has a value.
    double lo = INFINITY, hi = -INFINITY;
    for (const TrendBucket& b : m_slice.buckets) {
        // A bucket that reaches into the window counts whole, but one entirely outside must not
        // stretch the value axis.
        if (b.tMs + b.widthMs < m_window.fromMs || b.tMs > m_window.toMs) continue;
        for (std::size_t c = 0; c < kTrendChannels; ++c) {
            if (!b.lo[c]) continue;
            lo = std::min(lo, *b.lo[c] / scale);
            hi = std::max(hi, *b.hi[c] / scale);
        }
    }
    if (lo > hi) {
        lo = 0;
        hi = 50;
    }

    // Half a text line stays free above the frame, because the top tick's label is centred on its
    // line.
    const int top = lh / 2 + 6;
    const int bottom = (lh + 6) + (lh + 12);  // the time labels, then the legend
    const int plotHeight = std::max(20, height() - top - bottom);
    // Allows one tick for every two text lines, within 3 to 11: 300 pixels with 15-pixel lines
    // give 10. The axis spans at least ten steps of the last decimal, 1 °C at one decimal, so a
    // flicker of one digit does not fill the plot.
    m_values = fitValueAxis(lo, hi, std::clamp(plotHeight / (2 * lh), 3, 11), 10 / scale);
    m_valueTicks.clear();
    int labelWidth = 0;
    for (double v : m_values.ticks) {
        const QString text = QString::number(v, 'f', m_values.decimals);
        labelWidth = std::max(labelWidth, fm.horizontalAdvance(text));
        m_valueTicks.push_back({v, text});
    }
    const QString format = m_longSpan ? QStringLiteral("MM-dd HH:mm") : QStringLiteral("HH:mm:ss");
    // Measured on zeros instead of the times shown, so the right margin holds still while the
    // window moves along.
    const int timeWidth = fm.horizontalAdvance(m_longSpan ? QStringLiteral("00-00 00:00")
                                                          : QStringLiteral("00:00:00"));
    const int left = 6 + lh + 6 + labelWidth + 6;
    const int right = timeWidth / 2 + 6;
    m_plot = QRect(left, top, std::max(20, width() - left - right), plotHeight);

    m_timeTicks.clear();
    if (m_hasData) {
        const qint64 from = fromWallMs(), to = toWallMs();
        // Each time label gets its own width plus two text heights of room: 900 pixels with
        // 60-pixel labels and 15-pixel lines allow 10 ticks.
        const int most = std::max(2, m_plot.width() / (timeWidth + 2 * lh));
        const std::int64_t step = timeStepMs(to - from, most);
        // The offset from UTC at the window's start serves for all ticks and makes round steps
        // fall on round local times.
        const std::int64_t offset =
            static_cast<std::int64_t>(QDateTime::fromMSecsSinceEpoch(from).offsetFromUtc()) * 1000;
        for (std::int64_t t : tq::timeTicks(from, to, step, offset))
            m_timeTicks.push_back(
                {static_cast<double>(t), QDateTime::fromMSecsSinceEpoch(t).toString(format)});
    }
    placeLines();
    // The slice was replaced above, so the hovered bucket's index must be found again before the
    // next paint uses it.
    updateReadout();
}

// A time outside the window gives an x outside the plot, which the clip in paintEvent() cuts off.
// The span counts as at least 1 ms to keep the division valid.
double TrendPlot::xOf(std::int64_t tMs) const {
    const double span = static_cast<double>(std::max<std::int64_t>(m_window.spanMs(), 1));
    return m_plot.left() + static_cast<double>(tMs - m_window.fromMs) * m_plot.width() / span;
}

// The axis' ends sit a few pixels inside the frame, so a line on the lowest or highest tick is
// not hidden under it.
double TrendPlot::yOf(double value) const {
    const double range = std::max(m_values.hi - m_values.lo, 1e-9);
    const int inner = std::max(1, m_plot.height() - 2 * kInsetPx);
    // Pixel rows grow downwards, so the height is subtracted. With 200 inner pixels and an axis of
    // 0 .. 50, the value 25 lies 100 pixels above the inset bottom.
    return m_plot.bottom() - kInsetPx - (value - m_values.lo) * inner / range;
}

// The inverse of xOf(), rounded to a millisecond. It does not clamp: an x beside the plot gives a
// time outside the window.
std::int64_t TrendPlot::timeAt(double x) const {
    const double share = (x - m_plot.left()) / std::max(1, m_plot.width());
    return m_window.fromMs +
           static_cast<std::int64_t>(std::llround(share * static_cast<double>(m_window.spanMs())));
}

// Samples are joined in a line. A bucket is a bar from its min to its max at its middle, entered
// at the end nearer where the line left the bar before it: a spike within a bucket stays on the
// plot, and each pixel of a dense week is stroked once, where a line up to each max and down to
// the next min strokes it twice. A bucket that was all faults ends a piece.
void TrendPlot::placeLines() {
    const double scale = std::pow(10.0, m_decimals);
    for (std::size_t c = 0; c < kTrendChannels; ++c) {
        Line& l = m_lines[c];
        l.points.clear();
        l.starts.clear();
        l.dots.clear();
        // Tells whether this channel's previous bucket had a value. A fault clears it, so the next
        // value starts a new piece instead of bridging the gap.
        bool open = false;
        for (const TrendBucket& b : m_slice.buckets) {
            if (!b.lo[c]) {
                open = false;
                continue;
            }
            // Taken before the point is added, so it is the index of the piece's first point. The
            // pieces lie end to end in one array.
            if (!open) l.starts.push_back(l.points.size());
            const bool joined = open;
            open = true;
            // A width of 0 marks a single sample, which needs one point rather than a bar.
            if (b.widthMs == 0) {
                l.points.emplace_back(xOf(b.tMs), yOf(*b.lo[c] / scale));
                continue;
            }
            const double x = xOf(b.tMs + b.widthMs / 2);
            QPointF lo(x, yOf(*b.lo[c] / scale)), hi(x, yOf(*b.hi[c] / scale));
            // If the line left off at y 40 and the bar runs from 90 at its min to 50 at its max,
            // the max is nearer and goes first: 40, 50, 90. Testing joined first keeps back() off
            // an empty array and off the piece before a fault.
            if (joined &&
                std::abs(hi.y() - l.points.back().y()) < std::abs(lo.y() - l.points.back().y()))
                std::swap(lo, hi);
            l.points.push_back(lo);
            l.points.push_back(hi);
        }
        // A piece of one reading would not show as a line: it is a dot.
        for (std::size_t i = 0; i < l.starts.size(); ++i) {
            const std::size_t a = l.starts[i];
            // A piece ends where the next one starts, and the last one at the end of the points.
            const std::size_t e = i + 1 < l.starts.size() ? l.starts[i + 1] : l.points.size();
            // Two points less than a pixel apart in height count as one reading too, as when a
            // lone bucket's min and max nearly agree.
            const bool single =
                e - a == 1 || (e - a == 2 && std::abs(l.points[a].y() - l.points[a + 1].y()) < 1);
            if (single) l.dots.push_back(l.points[a]);
        }
    }
}

QString TrendPlot::timeText(std::int64_t tMs) const {
    const QString format =
        m_longSpan ? QStringLiteral("MM-dd HH:mm:ss") : QStringLiteral("HH:mm:ss");
    return QDateTime::fromMSecsSinceEpoch(m_wallStartMs + tMs).toString(format);
}

void TrendPlot::updateReadout() {
    // An empty text means no read-out. paintEvent() checks it before using m_hoverBucket, so each
    // early return below leaves a consistent state.
    m_readout.clear();
    if (!m_hovering || !m_hasData || m_slice.buckets.empty()) return;
    const std::int64_t t = timeAt(m_mouse.x());
    const auto& bs = m_slice.buckets;
    const auto centre = [](const TrendBucket& b) { return b.tMs + b.widthMs / 2; };
    // Needs the buckets in time order. It finds the first centre at or after the mouse, and the
    // next step goes back one if the earlier neighbour is nearer: with centres 1000 and 2000 and
    // the mouse at 1400, 400 beats 600 and 1000 wins. Past the last centre it goes back to the
    // last bucket.
    auto it = std::lower_bound(bs.begin(), bs.end(), t,
                               [&](const TrendBucket& b, std::int64_t x) { return centre(b) < x; });
    if (it == bs.end() || (it != bs.begin() && t - centre(*(it - 1)) < centre(*it) - t)) --it;
    // Off the data's ends by more than a bucket or two: nothing to read.
    const std::int64_t reach = std::max<std::int64_t>(it->widthMs, 2000) +
                               m_window.spanMs() / std::max(1, m_plot.width()) * 8;
    if (std::abs(centre(*it) - t) > reach) return;
    m_hoverBucket = static_cast<std::size_t>(it - bs.begin());
    const TrendBucket& b = *it;
    QStringList lines;
    lines << (b.widthMs > 0
                  ? QStringLiteral("%1 – %2").arg(timeText(b.tMs), timeText(b.tMs + b.widthMs))
                  : timeText(b.tMs));
    const double scale = std::pow(10.0, m_decimals);
    for (std::size_t c = 0; c < kTrendChannels; ++c) {
        QString value;
        if (!b.lo[c]) value = trCore("错误");
        else if (*b.lo[c] == *b.hi[c]) value = QString::number(*b.lo[c] / scale, 'f', m_decimals);
        else
            value =
                QStringLiteral("%1 – %2").arg(QString::number(*b.lo[c] / scale, 'f', m_decimals),
                                              QString::number(*b.hi[c] / scale, 'f', m_decimals));
        // One line per channel, in channel order after the time line: paintEvent() colours line i
        // like channel i - 1.
        lines << QStringLiteral("%1: %2").arg(m_lines[c].name, value);
    }
    m_readout = lines.join(QLatin1Char('\n'));
}

std::pair<std::int64_t, std::int64_t> TrendPlot::bounds() const {
    std::int64_t lo = m_window.fromMs, hi = m_window.toMs;
    // A store that has a first time is taken to have a last one too.
    if (m_store && m_store->firstMs()) {
        lo = std::min(lo, *m_store->firstMs());
        hi = std::max(hi, *m_store->lastMs());
    }
    return {lo, hi};
}

void TrendPlot::fixView(TimeWindow w) {
    // Compared before m_view is overwritten. The signal goes out after the refresh, so listeners
    // hear only of real changes and find the new window in place.
    const bool changed = !m_fixed || !(w == m_view);
    m_fixed = true;
    m_view = w;
    refresh();
    if (changed) Q_EMIT viewChanged();
}

void TrendPlot::resizeEvent(QResizeEvent* event) {
    layOut();
    QWidget::resizeEvent(event);
}

void TrendPlot::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) retranslate();
    // New font metrics move the margins and ticks, so this needs a full layout, while a new
    // palette changes only colours and needs just a repaint.
    if (event->type() == QEvent::FontChange) refresh();
    if (event->type() == QEvent::PaletteChange) update();
    QWidget::changeEvent(event);
}

void TrendPlot::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && m_hasData &&
        m_plot.contains(event->position().toPoint())) {
        m_dragging = true;
        m_dragFromX = event->position().toPoint().x();
        // Every later move is measured from this window and the press position, not from the move
        // before.
        m_dragWindow = m_window;
        setCursor(Qt::ClosedHandCursor);
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void TrendPlot::mouseMoveEvent(QMouseEvent* event) {
    m_mouse = event->position().toPoint();
    m_hovering = m_plot.contains(m_mouse);
    if (m_dragging) {
        const double msPerPixel =
            static_cast<double>(m_dragWindow.spanMs()) / std::max(1, m_plot.width());
        // Dragging to the right gives a negative shift and brings earlier times into view: at 1000
        // ms a pixel, 30 pixels right is -30'000 ms. Taking the whole distance each time keeps
        // rounding errors from adding up.
        const auto delta =
            static_cast<std::int64_t>(std::llround((m_dragFromX - m_mouse.x()) * msPerPixel));
        const auto [lo, hi] = bounds();
        // The window at the press may reach past the data, and bounds() knows only the current
        // window. Including it lets a drag return to where it began.
        fixView(panWindow(m_dragWindow, delta, std::min(lo, m_dragWindow.fromMs),
                          std::max(hi, m_dragWindow.toMs)));
    } else {
        // The drag branch needs no such call, since fixView() lays out again and that rebuilds the
        // read-out.
        updateReadout();
        update();
    }
    QWidget::mouseMoveEvent(event);
}

void TrendPlot::mouseReleaseEvent(QMouseEvent* event) {
    if (m_dragging && event->button() == Qt::LeftButton) {
        m_dragging = false;
        unsetCursor();
    }
    QWidget::mouseReleaseEvent(event);
}

void TrendPlot::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) resetView();
    QWidget::mouseDoubleClickEvent(event);
}

void TrendPlot::wheelEvent(QWheelEvent* event) {
    // Qt reports 120 for one notch, and finer devices send fractions of it. Two notches up give
    // 0.8 * 0.8 = 0.64 of the window, one down gives 1.25 times as much.
    const double notches = event->angleDelta().y() / 120.0;
    if (!m_hasData || notches == 0) return QWidget::wheelEvent(event);
    const std::int64_t anchor = timeAt(event->position().x());
    const auto [lo, hi] = bounds();
    fixView(zoomWindow(m_window, anchor, std::pow(kZoomPerNotch, notches), lo, hi));
    event->accept();
}

void TrendPlot::leaveEvent(QEvent* event) {
    m_hovering = false;
    m_readout.clear();
    update();
    QWidget::leaveEvent(event);
}

// Paints from back to front: grid and tick labels, frame, caption, clipped lines, legend, and the
// read-out last so that it covers the rest.
void TrendPlot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QFontMetrics fm(font());
    const int lh = fm.height();
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.window());
    p.fillRect(m_plot, pal.base());

    // Grid and frame as opaque 1-pixel rectangles: the raster engine fills those directly, where a
    // translucent or stroked line goes row by row through its span blender.
    const QColor grid = mixed(pal.color(QPalette::Base), pal.color(QPalette::Text), 0.14);
    const QColor text = pal.color(QPalette::WindowText);

    p.setPen(text);
    for (const Tick& t : m_valueTicks) {
        const int y = static_cast<int>(std::lround(yOf(t.at)));
        p.fillRect(QRect(m_plot.left(), y, m_plot.width(), 1), grid);
        p.drawText(QRect(0, y - lh / 2, m_plot.left() - 6, lh), Qt::AlignRight | Qt::AlignVCenter,
                   t.label);
    }
    for (const Tick& t : m_timeTicks) {
        // Time ticks hold wall time while xOf() takes time since the run's start, so the start is
        // taken off again.
        const int x =
            static_cast<int>(std::lround(xOf(static_cast<std::int64_t>(t.at) - m_wallStartMs)));
        p.fillRect(QRect(x, m_plot.top(), 1, m_plot.height()), grid);
        const int w = fm.horizontalAdvance(t.label);
        p.drawText(QRect(x - w / 2 - 2, m_plot.bottom() + 4, w + 4, lh), Qt::AlignCenter, t.label);
    }
    const QColor frame = pal.color(QPalette::Mid);
    const QRect& f = m_plot;
    p.fillRect(QRect(f.left(), f.top(), f.width(), 1), frame);
    p.fillRect(QRect(f.left(), f.bottom(), f.width(), 1), frame);
    p.fillRect(QRect(f.left(), f.top(), 1, f.height()), frame);
    p.fillRect(QRect(f.right(), f.top(), 1, f.height()), frame);

    if (!m_valueTitle.isEmpty()) {
        p.save();
        p.setPen(text);
        p.translate(6, m_plot.center().y());
        // After this turn the text runs upwards, so the rectangle's width is the plot's height,
        // centred on the moved origin.
        p.rotate(-90);
        p.drawText(QRect(-m_plot.height() / 2, 0, m_plot.height(), lh), Qt::AlignCenter,
                   m_valueTitle);
        p.restore();
    }

    p.save();
    // Lines to buckets beyond the window end at the frame. The one-pixel margin keeps them from
    // painting over the frame itself, which is already drawn.
    p.setClipRect(m_plot.adjusted(1, 1, -1, -1));
    for (const Line& l : m_lines) {
        QPen pen(l.colour, 0);  // a cosmetic 1-pixel line: the raster engine's fast path
        pen.setCapStyle(Qt::FlatCap);
        p.setPen(pen);
        for (std::size_t i = 0; i < l.starts.size(); ++i) {
            const std::size_t a = l.starts[i];
            const std::size_t e = i + 1 < l.starts.size() ? l.starts[i + 1] : l.points.size();
            if (e - a > 1) p.drawPolyline(l.points.data() + a, static_cast<int>(e - a));
        }
        for (const QPointF& d : l.dots)
            p.fillRect(QRectF(d - QPointF(2, 2), QSizeF(4, 4)), l.colour);
    }
    p.restore();

    if (!m_hasData) {
        p.setPen(text);
        p.drawText(m_plot, Qt::AlignCenter, m_emptyText);
    }

    // The legend, centred under the time labels.
    const int swatch = 2 * lh;
    int legendWidth = 0;
    for (const Line& l : m_lines) legendWidth += swatch + 4 + fm.horizontalAdvance(l.name) + lh;
    // Each entry ends in a gap of lh. The last gap is not visible, so it is taken off before
    // centring.
    int x = (width() - legendWidth + lh) / 2;
    const int y = m_plot.bottom() + 4 + lh + 6;
    for (const Line& l : m_lines) {
        p.fillRect(QRect(x, y + lh / 2 - 1, swatch, 3), l.colour);
        x += swatch + 4;
        p.setPen(text);
        const int w = fm.horizontalAdvance(l.name);
        p.drawText(QRect(x, y, w + 2, lh), Qt::AlignLeft | Qt::AlignVCenter, l.name);
        x += w + lh;
    }

    if (!m_readout.isEmpty()) {
        const TrendBucket& b = m_slice.buckets[m_hoverBucket];
        // The cursor line snaps to the middle of the bucket that was read, not to the mouse.
        const int bx = static_cast<int>(std::lround(xOf(b.tMs + b.widthMs / 2)));
        QPen cursor(text, 1, Qt::DashLine);
        p.setPen(cursor);
        p.drawLine(bx, m_plot.top(), bx, m_plot.bottom());
        const double scale = std::pow(10.0, m_decimals);
        for (std::size_t c = 0; c < kTrendChannels; ++c) {
            if (!b.hi[c]) continue;
            // The dot sits halfway between min and max: 250 and 260 at one decimal give 25.5.
            const QPointF at(bx, yOf((*b.lo[c] + *b.hi[c]) / 2.0 / scale));
            p.setPen(Qt::NoPen);
            p.setBrush(m_lines[c].colour);
            p.drawEllipse(at, 3.0, 3.0);
        }
        const QStringList lines = m_readout.split(QLatin1Char('\n'));
        int w = 0;
        for (const QString& l : lines) w = std::max(w, fm.horizontalAdvance(l));
        QRect box(0, 0, w + 12, static_cast<int>(lines.size()) * lh + 8);
        box.moveTopLeft(QPoint(bx + 12, std::clamp(m_mouse.y() - box.height() / 2, m_plot.top() + 2,
                                                   m_plot.bottom() - box.height() - 2)));
        // Too close to the right edge, the box changes to the left side of the cursor line.
        if (box.right() > m_plot.right() - 2) box.moveRight(bx - 12);
        QColor back = pal.color(QPalette::ToolTipBase);
        back.setAlpha(235);
        p.setPen(pal.color(QPalette::Mid));
        p.setBrush(back);
        p.drawRect(box);
        for (qsizetype i = 0; i < lines.size(); ++i) {
            p.setPen(i == 0 ? pal.color(QPalette::ToolTipText)
                            : m_lines[static_cast<std::size_t>(i - 1)].colour);
            p.drawText(QRect(box.left() + 6, box.top() + 4 + static_cast<int>(i) * lh, w + 2, lh),
                       Qt::AlignLeft | Qt::AlignVCenter, lines[i]);
        }
    }
}

}  // namespace tq
