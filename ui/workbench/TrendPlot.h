#pragma once
// The live window's trend plot, drawn with QPainter: the four channels from a TrendStore's
// buckets (each bucket's min and max, so a spike survives the thinning), a gap where a channel
// faulted, round ticks on both axes, a legend, a read-out of time and values under the mouse, and
// a time range that follows the run over a chosen span until the wheel zooms it or a drag pans
// it (a double click, or resetView(), hands it back to the run).
#include <QColor>
#include <QPointF>
#include <QString>
#include <QWidget>
#include <array>
#include <cstdint>
#include <vector>

#include "ui/workbench/plot_axes.h"
#include "ui/workbench/trend.h"

namespace tq {

class TrendPlot : public QWidget {
    Q_OBJECT
    // The value axis' caption, which a form sets and retranslates.
    Q_PROPERTY(QString valueTitle READ valueTitle WRITE setValueTitle)

  public:
    // A slice never holds more; about one bucket a pixel column on a wide window.
    static constexpr std::size_t kMaxDrawnBuckets = 800;

    struct Tick {
        double at;  // wall milliseconds on the time axis, °C on the value axis
        QString label;
    };

    explicit TrendPlot(QWidget* parent = nullptr);

    // What it draws: the store's values are in units of 10^-decimals, its tMs 0 is wallStartMs.
    void setStore(const TrendStore* store, int decimals, qint64 wallStartMs);
    void setSeries(int channel, const QString& name, const QColor& colour);
    void setValueTitle(const QString& title);
    QString valueTitle() const { return m_valueTitle; }
    // Follows the newest samples over spanMs (0: the whole run); a pan or zoom ends.
    void setSpan(std::int64_t spanMs);
    // Takes in what the store holds now and repaints.
    void refresh();
    // Back to following the run.
    void resetView();
    bool following() const { return !m_fixed; }

    // What the last refresh laid out.
    bool hasData() const { return m_hasData; }
    qint64 fromWallMs() const { return m_wallStartMs + m_window.fromMs; }
    qint64 toWallMs() const { return m_wallStartMs + m_window.toMs; }
    double valueLo() const { return m_values.lo; }
    double valueHi() const { return m_values.hi; }
    const std::vector<Tick>& timeTicks() const { return m_timeTicks; }
    const std::vector<Tick>& valueTicks() const { return m_valueTicks; }
    // Vertices of a channel's line, and the pieces faults cut it into.
    int points(int channel) const;
    int pieces(int channel) const;
    int sliceLevel() const { return m_level; }
    QRect plotArea() const { return m_plot; }
    // The read-out under the mouse, a line each for the time and the four channels; empty off
    // the data.
    QString readout() const { return m_readout; }

  Q_SIGNALS:
    // A pan, zoom or reset: following() or the window it shows changed.
    void viewChanged();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void leaveEvent(QEvent* event) override;

  private:
    struct Line {
        QString name;
        QColor colour;
        std::vector<QPointF> points;
        std::vector<std::size_t> starts;  // where each piece begins in points
        std::vector<QPointF> dots;        // readings alone between faults
    };

    void retranslate();
    void layOut();
    void placeLines();
    void updateReadout();
    double xOf(std::int64_t tMs) const;
    double yOf(double value) const;
    std::int64_t timeAt(double x) const;
    // Where the run's data and the window reach together: how far a pan or zoom may go.
    std::pair<std::int64_t, std::int64_t> bounds() const;
    void fixView(TimeWindow w);
    QString timeText(std::int64_t tMs) const;

    const TrendStore* m_store = nullptr;
    int m_decimals = 1;
    qint64 m_wallStartMs = 0;
    std::int64_t m_spanMs = 600'000;
    bool m_fixed = false;
    TimeWindow m_view;  // the window a pan or zoom chose

    bool m_hasData = false;
    TimeWindow m_window;
    int m_level = 0;
    TrendSlice m_slice;
    ValueAxis m_values;
    std::vector<Tick> m_timeTicks, m_valueTicks;
    bool m_longSpan = false;  // over a day: dates on the time axis
    std::array<Line, kTrendChannels> m_lines;
    QString m_valueTitle, m_emptyText;
    QRect m_plot;

    bool m_hovering = false;
    QPoint m_mouse;
    QString m_readout;
    std::size_t m_hoverBucket = 0;
    bool m_dragging = false;
    int m_dragFromX = 0;
    TimeWindow m_dragWindow;
};

}  // namespace tq
