#pragma once
// The Panel of the request actions and decoders over the window's real widgets, found by name.
#include <QString>
#include <functional>

#include "device/panel.h"

class QWidget;

namespace tq {

class WindowPanel final : public Panel {
  public:
    using MessageFn = std::function<void(const QString& text)>;
    WindowPanel(QWidget& root, MessageFn message) : m_root(root), m_message(std::move(message)) {}

    std::string text(std::string_view box) const override;
    void setText(std::string_view box, std::string_view text) override;
    void setTextColor(std::string_view box, TextColor color) override;
    int selection(std::string_view list) const override;
    int entryCount(std::string_view list) const override;
    bool isChecked(std::string_view box) const override;
    void message(std::string_view text) override;

    // Runs after a selection made through select(), as a click on the list would.
    std::function<void(const QString& list)> onListClick;

  protected:
    void selectEntry(std::string_view list, int pos) override;

  private:
    template <typename W>
    W* find(std::string_view name) const;
    QWidget& m_root;
    MessageFn m_message;
};

}  // namespace tq
