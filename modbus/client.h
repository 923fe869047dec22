#pragma once
// The TQ417 over a Master: its fields (device/fields.h) read and written by field, and as typed
// values for the procedures; nothing of the module's own.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "device/device.h"
#include "device/fields.h"
#include "device/values.h"
#include "modbus/line.h"
#include "modbus/master.h"

namespace tq {

// The PC side that talks to a module at these settings (1.5 stop bits need 2 here); nullopt
// when a code is unknown or the rate is one no port can be set to.
std::optional<LineConfig> pcLine(const ModuleLine& line);

class Tq417Client {
  public:
    Tq417Client(Master& master, std::uint8_t station, DeviceKeys keys = {})
        : m_master(master), m_station(station), m_keys(keys) {}

    std::uint8_t station() const { return m_station; }
    void setStation(std::uint8_t s) { m_station = s; }
    Master& master() { return m_master; }
    const DeviceKeys& keys() const { return m_keys; }

    // Every register of a field.
    Result read(const ModuleField& field, std::vector<std::uint16_t>& words);
    // Several fields, each run of neighbours in one request, lowest address first; `words` by
    // field, in the order given.
    Result read(std::span<const ModuleField* const> fields,
                std::vector<std::vector<std::uint16_t>>& words);
    // The words of one channel (0..3).
    Result readChannel(const ModuleField& field, int channel, std::vector<std::uint16_t>& words);
    // The whole field: one register by 06, a block by 10. A field that moves the station is
    // written as writeStation writes it.
    Result write(const ModuleField& field, std::span<const std::uint16_t> words);
    Result writeChannel(const ModuleField& field, int channel, std::uint16_t word);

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
    // B values, offsets, station, line and ID in five requests; four where the caller has just
    // heard the module say its station (`station`).
    Result readValues(ModuleValues& out, std::optional<std::uint16_t> station = std::nullopt);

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
