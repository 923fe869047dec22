#pragma once
// The window as the request actions and reply decoders see it: controls found by layout name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "device/registers.h"

namespace tq {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// A text colour: a fixed colour, or the system's button-text colour (nullopt).
using TextColor = std::optional<Rgb>;

// The position a list ends on when pos is picked: the tool does not support 43000, so bt never
// rests there and moves to 9600 instead. Every way into bt (operator or program) comes here.
constexpr int guardedSelection(std::string_view list, int pos) {
    return list == "bt" && pos == kBaudCode43000 ? kBaudCode9600 : pos;
}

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
    // Selects as an operator's choice would, after guardedSelection, so a decoded baud code of
    // 43000 also ends on 9600 whichever panel the decoder writes. pos -1 clears the selection.
    void select(std::string_view list, int pos) { selectEntry(list, guardedSelection(list, pos)); }
    // Check boxes (temp_High, H_RES).
    virtual bool isChecked(std::string_view box) const = 0;
    // Modal message box, OK button, no icon, the application's title.
    virtual void message(std::string_view text) = 0;

  protected:
    // What select() does with the guarded position: the implementation must raise the list's
    // click afterwards, so the window's own handlers run.
    virtual void selectEntry(std::string_view list, int pos) = 0;
};

}  // namespace tq
