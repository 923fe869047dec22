#pragma once
// The last step of a window's destructor, once its own work has stopped.
#include <QObject>

namespace tq {

// A focused field says editingFinished while the children are destroyed, after the window's form
// is gone: nothing of theirs may reach `window` from here on.
inline void disconnectChildren(QObject& window) {
    for (QObject* child : window.findChildren<QObject*>()) child->disconnect(&window);
}

}  // namespace tq
