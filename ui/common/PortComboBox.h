#pragma once
// The port list: asks for a fresh list each time it opens, so an adapter plugged in after start
// appears.
#include <QComboBox>
#include <functional>

namespace tq {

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
