#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "device/device.h"
#include "device/numbers.h"
#include "device/words.h"

namespace tq {

namespace {
constexpr std::string_view kStationBox = "Slaveaddr";
}  // namespace

std::optional<std::uint16_t> encodeWord(WordEncoding encoding, std::string_view text) {
    const auto value = parseNumber(text);
    if (!value) return std::nullopt;
    switch (encoding) {
        case WordEncoding::BValue:
            return bValueWord(*value);
        case WordEncoding::Offset:
            return offsetWord(*value);
        case WordEncoding::StationAddress: {
            const auto n = toInt32(roundHalfEven(*value));
            if (!n) return std::nullopt;
            // Quotient and remainder truncate toward zero, so -1 gives 00 FF.
            const auto hi = static_cast<std::uint8_t>((*n / 256) & 0xFF);
            const auto lo = static_cast<std::uint8_t>((*n % 256) & 0xFF);
            return static_cast<std::uint16_t>(hi << 8 | lo);
        }
        default:
            return std::nullopt;
    }
}

std::optional<std::string> stationPrefix(std::string_view slaveaddrText) {
    const auto n = parseRoundedInt32(slaveaddrText);
    if (!n) return std::nullopt;
    return hex2(static_cast<std::uint8_t>(*n & 0xFF));
}

std::optional<std::uint8_t> addressedStation(const Panel& panel) {
    const auto n = parseRoundedInt32(panel.text(kStationBox));
    if (!n) return std::nullopt;
    return static_cast<std::uint8_t>(*n & 0xFF);
}

namespace {

struct Fill {
    std::string station;
    std::array<std::uint16_t, 4> words{};
    std::uint8_t code = 0;
    std::uint16_t key = 0;
};

std::string buildText(std::string_view tmpl, const Fill& fill) {
    std::string out;
    std::size_t pos = 0;
    while (pos <= tmpl.size()) {
        const auto end = std::min(tmpl.find(' ', pos), tmpl.size());
        const auto tok = tmpl.substr(pos, end - pos);
        if (!out.empty()) out.push_back(' ');
        auto wordByte = [&](std::size_t i, bool high) {
            return hex2(
                static_cast<std::uint8_t>(high ? fill.words[i] >> 8 : fill.words[i] & 0xFF));
        };
        if (tok == "SS") out += fill.station;
        else if (tok == "HH") out += wordByte(0, true);
        else if (tok == "LL") out += wordByte(0, false);
        else if (tok.size() == 2 && (tok[0] == 'H' || tok[0] == 'L') && tok[1] >= '1' &&
                 tok[1] <= '4')
            out += wordByte(static_cast<std::size_t>(tok[1] - '1'), tok[0] == 'H');
        else if (tok == "CC") out += hex2(fill.code);
        else if (tok == "KH") out += hex2(static_cast<std::uint8_t>(fill.key >> 8));
        else if (tok == "KL") out += hex2(static_cast<std::uint8_t>(fill.key & 0xFF));
        else out += tok;
        pos = end + 1;
    }
    return out;
}

}  // namespace

bool isRequestButton(std::string_view button) { return findRequest(button) != nullptr; }

const std::vector<std::string>& requestButtons() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& r : requestCatalogue()) v.emplace_back(r.button);
        return v;
    }();
    return names;
}

namespace {

struct Prepared {
    std::string text;
    std::int32_t kind = 0;
};

// Check and request text of a row, with the block chosen by its check box at the click. On a
// failed check, the message the operator gets.
std::variant<Prepared, std::string_view> prepare(const RequestRow& row, const Panel& panel,
                                                 const DeviceKeys& keys) {
    Fill fill;
    switch (row.check) {
        case InputCheck::Numeric:
            for (std::size_t i = 0; i < row.inputs.size(); ++i) {
                const auto word = encodeWord(row.encoding, panel.text(row.inputs[i]));
                if (!word) return kMsgEnterValidValue;
                fill.words[i] = *word;
            }
            break;
        case InputCheck::Selection: {
            const int sel = panel.selection(row.inputs[0]);
            if (sel < 0) return kMsgSelectFirst;
            fill.code = static_cast<std::uint8_t>(sel & 0xFF);
            break;
        }
        case InputCheck::None:
            break;
    }
    // The station box is an input too: a text that gives no station sends nothing.
    if (row.text.find("SS") != std::string_view::npos) {
        auto prefix = stationPrefix(panel.text(kStationBox));
        if (!prefix) return kMsgEnterValidValue;
        fill.station = std::move(*prefix);
    }
    if (row.encoding == WordEncoding::RestartKey) fill.key = keys.restartKey;
    if (row.encoding == WordEncoding::ResetKey) fill.key = keys.resetKey;

    const bool ticked = !row.tickedBy.empty() && panel.isChecked(row.tickedBy);
    return Prepared{buildText(ticked ? row.tickedText : row.text, fill),
                    ticked ? row.tickedKind : row.kind};
}

}  // namespace

std::optional<std::string> requestTextFor(std::string_view button, const Panel& panel,
                                          const DeviceKeys& keys) {
    const RequestRow* row = findRequest(button);
    if (!row) return std::nullopt;
    auto p = prepare(*row, panel, keys);
    if (auto* ok = std::get_if<Prepared>(&p)) return std::move(ok->text);
    return std::nullopt;
}

bool runRequest(std::string_view button, Panel& panel, RequestContext& ctx) {
    const RequestRow* row = findRequest(button);
    if (!row) return false;

    // These rows set their kind before the check, so a failed check still leaves it set.
    if (row->kindFirst) ctx.PendingKind = row->kind;

    auto p = prepare(*row, panel, ctx.keys);
    if (const auto* msg = std::get_if<std::string_view>(&p)) {
        // A failed check ends the action before anything is emptied or set.
        panel.message(*msg);
        return true;
    }
    auto& req = std::get<Prepared>(p);

    for (const auto& name : row->emptied) {
        switch (row->clearing) {
            case Clearing::Blank:
                panel.setText(name, " ");
                break;
            case Clearing::Empty:
                panel.setText(name, "");
                break;
            case Clearing::Selection:
                panel.select(name, -1);
                break;
            case Clearing::None:
                break;
        }
    }
    ctx.PendingKind = req.kind;
    if (ctx.SendRequest) ctx.SendRequest(req.text);
    return true;
}

std::optional<std::uint16_t> parseKeySetting(std::string_view text) {
    const auto b = text.find_first_not_of(' ');
    if (b == std::string_view::npos) return std::nullopt;
    text = text.substr(b, text.find_last_not_of(' ') - b + 1);
    unsigned base = 10;
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    }
    std::uint32_t value = 0;
    for (char c : text) {
        unsigned d;
        if (c >= '0' && c <= '9') d = static_cast<unsigned>(c - '0');
        else if (base == 16 && c >= 'a' && c <= 'f') d = static_cast<unsigned>(c - 'a' + 10);
        else if (base == 16 && c >= 'A' && c <= 'F') d = static_cast<unsigned>(c - 'A' + 10);
        else return std::nullopt;
        value = value * base + d;
        if (value > 0xFFFF) return std::nullopt;
    }
    return static_cast<std::uint16_t>(value);
}

}  // namespace tq
