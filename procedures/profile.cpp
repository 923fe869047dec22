#include "procedures/profile.h"

#include <cmath>

#include "device/numbers.h"
#include "device/words.h"
#include "formats/json.h"
#include "procedures/procedure_common.h"

namespace tq {

namespace {

using json::Value;

std::string wantText(const char* key, const char* what, const Value& v) {
    return std::string("profile: \"") + key + "\" must be " + what + ", not " +
           json::typeName(v.type);
}

}  // namespace

std::variant<Profile, std::string> parseProfile(std::string_view text) {
    json::ParseError pe;
    const auto doc = json::parse(text, pe);
    if (!doc)
        return "profile: not JSON (" + pe.message + " at byte " + std::to_string(pe.offset) + ")";
    if (doc->type != Value::Type::Object) return std::string("profile: must be a JSON object");
    Profile p;
    auto four = [&](const char* key, const Value& v, auto encode, auto& out) -> std::string {
        if (v.type != Value::Type::Array || v.items.size() != 4)
            return std::string("profile: \"") + key + "\" must be an array of four numbers";
        for (std::size_t i = 0; i < 4; ++i) {
            if (v.items[i].type != Value::Type::Number)
                return std::string("profile: \"") + key + "\"[" + std::to_string(i) +
                       "] must be a number, not " + json::typeName(v.items[i].type);
            std::string err;
            if (!encode(v.items[i].number, out[i], err))
                return std::string("profile: \"") + key + "\"[" + std::to_string(i) + "] " + err;
        }
        return {};
    };
    for (std::size_t k = 0; k < doc->keys.size(); ++k) {
        const std::string& key = doc->keys[k];
        const Value& v = doc->items[k];
        std::string err;
        if (key == "b") {
            std::array<std::uint16_t, 4> b{};
            err = four(
                "b", v,
                [](double x, std::uint16_t& o, std::string& e) {
                    const auto w = bValueWord(x);
                    if (!w || roundHalfEven(x) < 0) {
                        e = "is out of range 0..65535";
                        return false;
                    }
                    o = *w;
                    return true;
                },
                b);
            p.b = b;
        } else if (key == "offset") {
            std::array<std::int16_t, 4> o4{};
            err = four(
                "offset", v,
                [](double x, std::int16_t& o, std::string& e) {
                    const auto w = offsetWord(x);
                    if (!w) {
                        e = "is out of range -327.68..327.67";
                        return false;
                    }
                    o = signedWord(*w);
                    return true;
                },
                o4);
            p.offset = o4;
        } else if (key == "station") {
            if (v.type != Value::Type::Number) return wantText("station", "a number", v);
            if (v.number != std::floor(v.number) || v.number < 1 || v.number > 247)
                return std::string("profile: \"station\" must be a whole number 1..247");
            p.station = static_cast<std::uint16_t>(v.number);
        } else if (key == "line") {
            if (v.type != Value::Type::Object) return wantText("line", "an object", v);
            for (std::size_t j = 0; j < v.keys.size(); ++j) {
                const std::string& lk = v.keys[j];
                const Value& lv = v.items[j];
                if (lk == "baud") {
                    if (lv.type != Value::Type::Number)
                        return wantText("line.baud", "a number", lv);
                    // Range first: a cast of 1e10 to int is undefined.
                    const bool known = lv.number == std::floor(lv.number) && lv.number >= 0 &&
                                       lv.number <= 1e7 &&
                                       isModuleBaudRate(static_cast<long>(lv.number));
                    if (!known)
                        return "profile: \"line.baud\" must be one of " + moduleBaudRatesText();
                    p.baudCode = codeOfBaud(static_cast<int>(lv.number));
                } else if (lk == "parity") {
                    LineParity par{};
                    if (lv.type != Value::Type::String || !parseParity(lv.text, par))
                        return std::string(
                            "profile: \"line.parity\" must be \"none\", \"odd\" or \"even\"");
                    p.parityCode = static_cast<std::uint16_t>(par);
                } else if (lk == "stop") {
                    if (lv.type != Value::Type::Number ||
                        (lv.number != 1 && lv.number != 1.5 && lv.number != 2))
                        return std::string("profile: \"line.stop\" must be 1, 1.5 or 2");
                    p.stopCode = lv.number == 1 ? 0 : lv.number == 1.5 ? 1 : 2;
                } else {
                    return "profile: unknown key " + json::quote("line." + lk);
                }
            }
        } else if (key == "check") {
            if (v.type != Value::Type::Object) return wantText("check", "an object", v);
            AccuracyCheck c;
            bool haveReference = false, haveTolerance = false;
            for (std::size_t j = 0; j < v.keys.size(); ++j) {
                const std::string& ck = v.keys[j];
                const Value& cv = v.items[j];
                if (ck == "reference") {
                    if (cv.type != Value::Type::Number)
                        return wantText("check.reference", "a number", cv);
                    if (std::abs(cv.number) > 327.67)
                        return std::string(
                            "profile: \"check.reference\" is out of range -327.67..327.67");
                    c.reference = cv.number;
                    haveReference = true;
                } else if (ck == "tolerance") {
                    if (cv.type != Value::Type::Number)
                        return wantText("check.tolerance", "a number", cv);
                    if (cv.number < 0 || cv.number > 327.67)
                        return std::string(
                            "profile: \"check.tolerance\" is out of range 0..327.67");
                    c.tolerance = cv.number;
                    haveTolerance = true;
                } else if (ck == "samples") {
                    if (cv.type != Value::Type::Number)
                        return wantText("check.samples", "a number", cv);
                    if (cv.number != std::floor(cv.number) || cv.number < 1 || cv.number > 1000)
                        return std::string(
                            "profile: \"check.samples\" must be a whole number 1..1000");
                    c.samples = static_cast<int>(cv.number);
                } else {
                    return "profile: unknown key " + json::quote("check." + ck);
                }
            }
            if (!haveReference) return std::string("profile: \"check\" needs \"reference\"");
            if (!haveTolerance) return std::string("profile: \"check\" needs \"tolerance\"");
            if (c.samples == 0) return std::string("profile: \"check\" needs \"samples\"");
            p.check = c;
        } else {
            return "profile: unknown key " + json::quote(key);
        }
        if (!err.empty()) return err;
    }
    return p;
}

}  // namespace tq
