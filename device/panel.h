#pragma once
// The window as the request actions and reply decoders see it: controls found by layout name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tq {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A text colour: a fixed colour, or the system's button-text colour (nullopt).
using TextColor = std::optional<Rgb>;

class Panel {
  public:
    virtual ~Panel() = default;
    // Text boxes (CH1, just1, Slaveaddr, ...), UTF-8.
    virtual std::string text(std::string_view box) const = 0;
    virtual void setText(std::string_view box, std::string_view text) = 0;
    virtual void setTextColor(std::string_view box, TextColor color) = 0;
    // Drop-down lists (bt, usart_PS, usart_stop, ...): -1 is no selection.
    virtual int selection(std::string_view list) const = 0;
    virtual int entryCount(std::string_view list) const = 0;
    // Selects as an operator's choice would: the implementation must raise the list's click
    // afterwards, so the window's own handlers run. In particular the guard of bt moves a
    // selection of position 8 ("43000") to position 5 ("9600"), also when a decoded baud code
    // selects it. pos -1 clears the selection.
    virtual void select(std::string_view list, int pos) = 0;
    // Check boxes (temp_High, H_RES).
    virtual bool isChecked(std::string_view box) const = 0;
    // Modal message box, OK button, no icon, the application's title.
    virtual void message(std::string_view text) = 0;
};

}  // namespace tq
