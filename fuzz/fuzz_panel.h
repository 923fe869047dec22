/*
 * Stands in for the window when the fuzz targets run request and decoding code. A target fills the
 * public maps first, then hands the panel to that code, which reads through the const getters and
 * writes through the setters into the same maps. Afterwards the target can inspect the maps
 * directly, as the decoder target does with the list positions. The two sinks take the log and
 * message output of a whole link, so a run needs no screen.
 */
#pragma once
// A panel of plain maps for the fuzz targets: what the decoders and request actions write, kept
// by name; lists of the window's sizes.
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>

#include "core/exchange.h"
#include "device/device.h"
#include "device/panel.h"

namespace tq::fuzz {

// Every pending kind a decoder is keyed by, plus "none" and "detecting", which decode nothing.
constexpr std::array<std::int32_t, 26> kKinds{kKindDetecting,
                                              kind::kNone,
                                              kind::kTemperatureCh1,
                                              kind::kTemperatureCh1 + 1,
                                              kind::kTemperatureCh1 + 2,
                                              kind::kTemperatureCh1 + 3,
                                              kind::kTemperatureAll,
                                              kind::kCommReset,
                                              kind::kModuleTemperature,
                                              kind::kStationAddress,
                                              kind::kBaudRate,
                                              kind::kRandomId,
                                              kind::kBValueCh1,
                                              kind::kBValueCh1 + 3,
                                              kind::kBValueAll,
                                              kind::kOffsetCh1,
                                              kind::kOffsetCh1 + 3,
                                              kind::kOffsetAll,
                                              kind::kStopBits,
                                              kind::kParity,
                                              kind::kResistanceCh1,
                                              kind::kResistanceCh1 + 3,
                                              kind::kResistanceAll,
                                              kind::kResistance32Ch1,
                                              kind::kResistance32Ch1 + 3,
                                              kind::kResistance32All};

class MapPanel final : public Panel {
  public:
    std::string text(std::string_view box) const override {
        // The map has no transparent comparator, so the view must become a std::string before
        // find; operator[] would insert and cannot be used in a const method.
        const auto it = texts.find(std::string(box));
        return it == texts.end() ? std::string() : it->second;
    }
    void setText(std::string_view box, std::string_view t) override { texts[std::string(box)] = t; }
    void setTextColor(std::string_view, TextColor) override {}
    int selection(std::string_view list) const override {
        const auto it = selections.find(std::string(list));
        // A list nobody has set reports -1, the value the decoder target accepts as no position.
        return it == selections.end() ? -1 : it->second;
    }
    // Bounds the decoder target's check: for "bt" position 11 passes and 12 aborts, for another
    // list 2 passes and 3 aborts.
    int entryCount(std::string_view list) const override { return list == "bt" ? 12 : 3; }
    bool isChecked(std::string_view box) const override {
        const auto it = checked.find(std::string(box));
        return it != checked.end() && it->second;
    }
    void message(std::string_view) override {}
    std::map<std::string, std::string> texts;
    // Selecting in a list that was not preset adds it here, so the decoder target's loop checks it
    // too.
    std::map<std::string, int> selections;
    std::map<std::string, bool> checked;

  protected:
    // Stores the position unclamped, since clamping would hide an out-of-range one from the
    // decoder target's check.
    void selectEntry(std::string_view list, int pos) override {
        selections[std::string(list)] = pos;
    }
};

struct NullMonitor final : MonitorSink {
    // Keeps only a running length, so memory does not grow with the log.
    void appendText(std::string_view t) override { bytes += t.size(); }
    std::size_t bytes = 0;
};

struct NullMessages final : MessageSink {
    void showMessage(std::string_view, MsgIcon, std::string_view) override {}
};

}  // namespace tq::fuzz
