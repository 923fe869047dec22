#pragma once
// The TQ417 as typed values over a Master: the register map of device/registers.h and the
// encodings of device/words.h, nothing of its own.
#include <array>
#include <cstdint>
#include <optional>

#include "device/device.h"
#include "master/line.h"
#include "master/master.h"

namespace tq {

// The device map's channel count, as an int for array sizes and loops.
inline constexpr int kChannelCount = kChannels;

struct Temperatures {
    std::array<std::optional<std::int32_t>, kChannelCount> value;  // in units of 0.1 or 0.01 degC
    std::array<bool, kChannelCount> fault{};                       // the channel showed a marker
    int decimals = 1;
};

// The codes the module holds for its line, and what they mean.
struct ModuleLine {
    std::uint16_t baudCode = 5;
    std::uint16_t parityCode = 0;
    std::uint16_t stopCode = 0;
    int baud() const;  // 0 for a code the module marks unsupported
    std::optional<LineParity> parity() const;
    int stopTenths() const;  // 10, 15, 20; 0 for an unknown code
    // The PC side that talks to a module at these settings (1.5 stop bits need 2 here); nullopt
    // when a code is unknown or the rate is one no port can be set to.
    std::optional<LineConfig> pcLine() const;
    bool operator==(const ModuleLine&) const = default;
};

// Everything `read all` shows.
struct ModuleValues {
    std::array<std::uint16_t, kChannelCount> b{};
    std::array<std::int16_t, kChannelCount> offset{};  // hundredths of a degC
    std::uint16_t station = 0;
    ModuleLine line;
    std::uint16_t id = 0;
};

class Tq417Client {
  public:
    Tq417Client(Master& master, std::uint8_t station, DeviceKeys keys = {})
        : m_master(master), m_station(station), m_keys(keys) {}

    std::uint8_t station() const { return m_station; }
    void setStation(std::uint8_t s) { m_station = s; }
    Master& master() { return m_master; }
    const DeviceKeys& keys() const { return m_keys; }

    Result readTemperatures(bool fine, Temperatures& out);
    Result readResistances(std::array<std::uint32_t, kChannelCount>& out);    // 16-bit block
    Result readResistances32(std::array<std::uint32_t, kChannelCount>& out);  // 32-bit block
    Result readBValues(std::array<std::uint16_t, kChannelCount>& out);
    Result readOffsets(std::array<std::int16_t, kChannelCount>& out);
    Result readStation(std::uint16_t& out);
    Result readLine(ModuleLine& out);
    // 0.1 degC units.
    Result readModuleTemperature(std::int16_t& out);
    Result readRandomId(std::uint16_t& out);
    // B values, offsets, station, line and ID in five requests.
    Result readValues(ModuleValues& out);

    Result writeBValue(int channel, std::uint16_t word);  // channel 0..3
    Result writeBValues(const std::array<std::uint16_t, kChannelCount>& words);
    Result writeOffset(int channel, std::int16_t hundredths);
    Result writeOffsets(const std::array<std::int16_t, kChannelCount>& hundredths);
    // The module answers at its new address at once; the client follows it on success.
    Result writeStation(std::uint16_t station);
    Result writeBaudCode(std::uint16_t code);
    Result writeParityCode(std::uint16_t code);
    Result writeStopCode(std::uint16_t code);
    Result restart();
    Result commReset();

  private:
    Result readWords(std::uint16_t address, std::uint16_t count, std::vector<std::uint16_t>& w);
    Master& m_master;
    std::uint8_t m_station;
    DeviceKeys m_keys;
};

}  // namespace tq
