#pragma once
// Where a fixed-size window goes on its screen.
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tq {

// Top-left of a window frame of frameSize centred in the available area, moved down and right as
// far as needed to keep its top (the title bar) and left edge inside: a frame taller than a small
// screen hangs off the bottom, where nothing is lost that cannot be moved back.
QPoint centredFramePosition(QSize frameSize, const QRect& available);

// Places the window so on its screen now, and once more when it is first shown, when the window
// system knows its frame.
void centreOnScreen(QWidget& window);

}  // namespace tq
