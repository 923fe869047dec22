#pragma once
// Keyboard habits of the platform the layout was drawn for, which Qt's widgets lack outside a
// dialog: Tab leaves a multi-line box, Enter presses a focused button as Space does, and a
// focused button wears a ring that can be seen.
class QWidget;

namespace tq {

void applyKeyboardHabits(QWidget& window);

}  // namespace tq
