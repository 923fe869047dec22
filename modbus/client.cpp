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

std::optional<LineConfig> pcLine(const ModuleLine& line) {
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

Result Tq417Client::read(const ModuleField& field, std::vector<std::uint16_t>& words) {
    return readWords(field.first, field.count, words);
}

Result Tq417Client::read(std::span<const ModuleField* const> fields,
                         std::vector<std::vector<std::uint16_t>>& words) {
    std::vector<std::size_t> order(fields.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(),
              [&](std::size_t a, std::size_t b) { return fields[a]->first < fields[b]->first; });
    std::vector<std::vector<std::uint16_t>> got(fields.size());
    Result r;
    for (std::size_t i = 0; i < order.size();) {
        // The run of fields that follow each other without a gap.
        std::size_t end = i + 1;
        std::uint16_t count = fields[order[i]]->count;
        while (end < order.size() && fields[order[end]]->first == fields[order[i]]->first + count) {
            count = static_cast<std::uint16_t>(count + fields[order[end]]->count);
            ++end;
        }
        std::vector<std::uint16_t> w;
        r = readWords(fields[order[i]]->first, count, w);
        if (!r.ok()) return r;
        for (auto at = w.begin(); i < end; ++i) {
            got[order[i]].assign(at, at + fields[order[i]]->count);
            at += fields[order[i]]->count;
        }
    }
    words = std::move(got);
    return r;
}

Result Tq417Client::readChannel(const ModuleField& field, int channel,
                                std::vector<std::uint16_t>& words) {
    const std::uint16_t n = field.encoding->words;
    return readWords(static_cast<std::uint16_t>(field.first + channel * n), n, words);
}

Result Tq417Client::write(const ModuleField& field, std::span<const std::uint16_t> words) {
    if (field.movesStation) return writeStation(words[0]);
    if (field.count == 1) return m_master.writeSingle(m_station, field.first, words[0]);
    return m_master.writeMultiple(m_station, field.first, {words.begin(), words.end()});
}

Result Tq417Client::writeChannel(const ModuleField& field, int channel, std::uint16_t word) {
    const auto address = static_cast<std::uint16_t>(field.first + channel * field.encoding->words);
    return m_master.writeSingle(m_station, address, word);
}

Result Tq417Client::readTemperatures(bool fine, Temperatures& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fine ? fields::kTemperatureFine : fields::kTemperature, w);
    if (!r.ok()) return r;
    out = Temperatures{};
    out.decimals = fine ? 2 : 1;
    for (int i = 0; i < kChannelCount; ++i) {
        const auto word = w[static_cast<std::size_t>(i)];
        if (isTemperatureFault(word)) out.fault[static_cast<std::size_t>(i)] = true;
        else out.value[static_cast<std::size_t>(i)] = signedWord(word);
    }
    return r;
}

Result Tq417Client::readResistances(std::array<std::uint32_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fields::kResistance, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = w[i];
    return r;
}

Result Tq417Client::readResistances32(std::array<std::uint32_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fields::kResistance32, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint32_t>(w[2 * i]) << 16 | w[2 * i + 1];
    return r;
}

Result Tq417Client::readBValues(std::array<std::uint16_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fields::kBValue, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = w[i];
    return r;
}

Result Tq417Client::readOffsets(std::array<std::int16_t, kChannelCount>& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fields::kOffset, w);
    if (r.ok())
        for (std::size_t i = 0; i < out.size(); ++i) out[i] = signedWord(w[i]);
    return r;
}

Result Tq417Client::readStation(std::uint16_t& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fields::kStation, w);
    if (r.ok()) out = w[0];
    return r;
}

Result Tq417Client::readLine(ModuleLine& out) {
    static constexpr std::array<const ModuleField*, 3> kLine{&fields::kStop, &fields::kParity,
                                                             &fields::kBaud};
    std::vector<std::vector<std::uint16_t>> w;
    const Result r = read(kLine, w);
    if (r.ok()) out = ModuleLine{w[2][0], w[1][0], w[0][0]};
    return r;
}

Result Tq417Client::readModuleTemperature(std::int16_t& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fields::kModuleTemperature, w);
    if (r.ok()) out = signedWord(w[0]);
    return r;
}

Result Tq417Client::readRandomId(std::uint16_t& out) {
    std::vector<std::uint16_t> w;
    Result r = read(fields::kRandomId, w);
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
    return writeChannel(fields::kBValue, channel, word);
}

Result Tq417Client::writeBValues(const std::array<std::uint16_t, kChannelCount>& words) {
    return write(fields::kBValue, words);
}

Result Tq417Client::writeOffset(int channel, std::int16_t hundredths) {
    return writeChannel(fields::kOffset, channel, static_cast<std::uint16_t>(hundredths));
}

Result Tq417Client::writeOffsets(const std::array<std::int16_t, kChannelCount>& hundredths) {
    std::array<std::uint16_t, kChannelCount> w{};
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = static_cast<std::uint16_t>(hundredths[i]);
    return write(fields::kOffset, w);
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
        how.accepts = [echo = appendCrc(writeSingleRequest(static_cast<std::uint8_t>(station),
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
    return write(fields::kBaud, std::array{code});
}
Result Tq417Client::writeParityCode(std::uint16_t code) {
    return write(fields::kParity, std::array{code});
}
Result Tq417Client::writeStopCode(std::uint16_t code) {
    return write(fields::kStop, std::array{code});
}
Result Tq417Client::restart() { return write(fields::kRestart, std::array{m_keys.restartKey}); }
Result Tq417Client::commReset() { return write(fields::kCommReset, std::array{m_keys.resetKey}); }

}  // namespace tq
