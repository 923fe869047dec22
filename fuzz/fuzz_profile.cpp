// The profile reader and the JSON reader under it: any text gives a profile or one error line,
// and a profile's values lie within the registers' ranges.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "formats/json.h"
#include "procedures/profile.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    tq::json::ParseError e;
    (void)tq::json::parse(text, e);
    const auto p = tq::parseProfile(text);
    if (const auto* prof = std::get_if<tq::Profile>(&p)) {
        if (prof->station && (*prof->station < 1 || *prof->station > 247)) std::abort();
        if (prof->parityCode && *prof->parityCode > 2) std::abort();
        if (prof->stopCode && *prof->stopCode > 2) std::abort();
        if (prof->baudCode && *prof->baudCode > 11) std::abort();
    } else if (std::get<std::string>(p).empty()) {
        std::abort();
    }
    return 0;
}
