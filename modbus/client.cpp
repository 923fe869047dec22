#include "modbus/client.h"

#include "core/request_frames.h"
#include "device/registers.h"
#include "device/words.h"
#include "serial/Global.h"

namespace tq {

namespace {
std::uint16_t wordAt(const Bytes& b, std::size_t i) {
    return static_cast<std::uint16_t>(b[i] << 8 | b[i + 1]);
}
}  // namespace

std::optional<LineConfig> PcLine(const ModuleLine& line) {
    const auto p = line.parity();
    const int baud = line.baud();
    if (baud == 0 || !p || line.stopTenths() == 0 || Global::BaudCode(baud) < 0)
        return std::nullopt;
    return LineConfig{baud, *p, line.stopTenths() == 10 ? 1 : 2};
}

Result Tq417Client::readWords(std::uint16_t address, std::uint16_t count,
                              std::vector<std::uint16_t>& w) {
    return m_master.readHolding(m_station, address, count, w);
}

Result Tq417Client::readTemperatures(bool fine, Temperatures& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(fine ? reg::kTemperatureHigh : reg::kTemperature, kChannelCount, w);
    if (!r.ok()) return r;
    out = Temperatures{};
    out.decimals = fine ? 2 : 1;
    for (int i = 0; i < kChannelCount; ++i) {
        const auto word = w[static_cast<std::size_t>(i)];
        if (IsTemperatureFault(word)) out.fault[static_cast<std::size_t>(i)] = true;
        else out.value[static_cast<std::size_t>(i)] = SignedWord(word);
    }
    return r;
}

Result Tq417Client::readResistances(std::array<std::uint32_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(reg::kResistance, kChannelCount, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = w[i];
    return r;
}

Result Tq417Client::readResistances32(std::array<std::uint32_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(reg::kResistance32, 2 * kChannelCount, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint32_t>(w[2 * i]) << 16 | w[2 * i + 1];
    return r;
}

Result Tq417Client::readBValues(std::array<std::uint16_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(reg::kBValue, kChannelCount, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = w[i];
    return r;
}

Result Tq417Client::readOffsets(std::array<std::int16_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(reg::kOffset, kChannelCount, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = SignedWord(w[i]);
    return r;
}

Result Tq417Client::readStation(std::uint16_t& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(reg::kStationAddress, 1, w);
    if (r.ok()) out = w[0];
    return r;
}

Result Tq417Client::readLine(ModuleLine& out) {
    std::vector<std::uint16_t> w;
    // Stop bits and parity are neighbours; the baud rate sits apart.
    Result r = readWords(reg::kStopBits, 2, w);
    if (!r.ok()) return r;
    ModuleLine l;
    l.stopCode = w[0];
    l.parityCode = w[1];
    r = readWords(reg::kBaudRate, 1, w);
    if (!r.ok()) return r;
    l.baudCode = w[0];
    out = l;
    return r;
}

Result Tq417Client::readModuleTemperature(std::int16_t& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(reg::kModuleTemperature, 1, w);
    if (r.ok()) out = SignedWord(w[0]);
    return r;
}

Result Tq417Client::readRandomId(std::uint16_t& out) {
    std::vector<std::uint16_t> w;
    Result r = readWords(reg::kRandomId, 1, w);
    if (r.ok()) out = w[0];
    return r;
}

Result Tq417Client::readValues(ModuleValues& out, std::optional<std::uint16_t> station) {
    ModuleValues v;
    Result r = readBValues(v.b);
    if (r.ok()) r = readOffsets(v.offset);
    if (r.ok() && station) v.station = *station;
    else if (r.ok()) r = readStation(v.station);
    if (r.ok()) r = readLine(v.line);
    if (r.ok()) r = readRandomId(v.id);
    if (r.ok()) out = v;
    return r;
}

Result Tq417Client::writeBValue(int channel, std::uint16_t word) {
    return m_master.writeSingle(m_station, static_cast<std::uint16_t>(reg::kBValue + channel),
                                word);
}

Result Tq417Client::writeBValues(const std::array<std::uint16_t, kChannelCount>& words) {
    return m_master.writeMultiple(m_station, reg::kBValue, {words.begin(), words.end()});
}

Result Tq417Client::writeOffset(int channel, std::int16_t hundredths) {
    return m_master.writeSingle(m_station, static_cast<std::uint16_t>(reg::kOffset + channel),
                                static_cast<std::uint16_t>(hundredths));
}

Result Tq417Client::writeOffsets(const std::array<std::int16_t, kChannelCount>& hundredths) {
    std::vector<std::uint16_t> w;
    for (auto h : hundredths) w.push_back(static_cast<std::uint16_t>(h));
    return m_master.writeMultiple(m_station, reg::kOffset, w);
}

Result Tq417Client::writeStation(std::uint16_t station) {
    const std::uint8_t old = m_station;
    // Asks one station once what address it holds.
    auto holds = [&](std::uint8_t at, std::uint16_t value) {
        const Result r = m_master.attempt(readHoldingRequest(at, reg::kStationAddress, 1));
        return r.ok() && wordAt(r.frame, 3) == value;
    };
    const bool movable = station >= 1 && station <= 247 && station != old && old != 0;
    Retrying how;
    // A module that takes its new address at once may answer from it already: the write's echo.
    if (station <= 0xFF)
        how.accepts = [echo = AppendCRC(writeSingleRequest(static_cast<std::uint8_t>(station),
                                                           reg::kStationAddress, station))](
                          const Bytes& frame) { return frame == echo; };
    how.afterFailure = [&](Result& failed) {
        if (!movable) return true;
        // The reply may have been lost after the module took its new address, where a retry to
        // the old one goes unanswered: ask the new address, then the old, before writing again.
        if (holds(static_cast<std::uint8_t>(station), station)) {
            failed = Result{
                Outcome::Reply,
                {},
                0,
                failed.attempts,
                {},
                "the reply was lost; the module answers at station " + std::to_string(station)};
            return false;
        }
        if (m_master.cancelled()) return false;
        const std::string where =
            holds(old, old) ? "the module still answers at station " + std::to_string(old)
                            : "the module answers neither at station " + std::to_string(old) +
                                  " nor at " + std::to_string(station);
        failed.note = failed.note.empty() ? where : where + "; " + failed.note;
        return true;
    };
    Result r = m_master.transact(writeSingleRequest(old, reg::kStationAddress, station), how);
    if (r.ok() && station >= 1 && station <= 247) m_station = static_cast<std::uint8_t>(station);
    return r;
}

Result Tq417Client::writeBaudCode(std::uint16_t code) {
    return m_master.writeSingle(m_station, reg::kBaudRate, code);
}
Result Tq417Client::writeParityCode(std::uint16_t code) {
    return m_master.writeSingle(m_station, reg::kParity, code);
}
Result Tq417Client::writeStopCode(std::uint16_t code) {
    return m_master.writeSingle(m_station, reg::kStopBits, code);
}
Result Tq417Client::restart() {
    return m_master.writeSingle(m_station, reg::kRestart, m_keys.restartKey);
}
Result Tq417Client::commReset() {
    return m_master.writeSingle(m_station, reg::kCommReset, m_keys.resetKey);
}

}  // namespace tq
