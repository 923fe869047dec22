#pragma once
// The port list: asks for a fresh list each time it opens, so an adapter plugged in after start
// appears.
#include <QComboBox>
#include <QString>
#include <functional>

#include "serial/sio.h"

namespace tq {

// A listed name's port number: COMn's n, 0 for any other name (a network port, nothing chosen).
inline int comPortNumber(const QString& name) {
    const PortName n = sio_parsePortName(name.toStdString());
    return n.named && n.error.empty() ? n.port : 0;
}

class PortComboBox : public QComboBox {
    Q_OBJECT
  public:
    using QComboBox::QComboBox;
    std::function<void()> beforePopup;

    void showPopup() override {
        if (beforePopup) beforePopup();
        QComboBox::showPopup();
    }
};

}  // namespace tq
