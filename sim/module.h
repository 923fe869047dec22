#pragma once
// The virtual TQ417: its holding registers, live values and the Modbus RTU slave logic that answers
// one frame at a time. No I/O here: the executable (or a test) hands in whole frames and sends the
// reply it gets back, so the register model runs on any Clock, the simulated one included.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "core/codec.h"
#include "core/timing.h"

namespace tq::sim {

// Same defaults as the tool's built-in keys (device/device.h), copied because sim/ depends on
// core/ only.
inline constexpr std::uint16_t kDefaultRestartKey = 0x5A5A;
inline constexpr std::uint16_t kDefaultResetKey = 0xA5A5;
inline constexpr std::uint16_t kDefaultBValue = 3950;

// The communication reset is obeyed only this long after power-up (start or restart).
inline constexpr std::uint32_t kResetWindowMs = 2000;

inline constexpr int kChannels = 4;

// The module's own register table, kept apart from the tool's (device/registers.h) on purpose:
// the module is an independent peer, so a wrong address in one cannot pass because the other
// shares it. tests/sim/test_device_map.cpp checks the two agree.
namespace reg {
inline constexpr std::uint16_t kStopBits = 0x0008;
inline constexpr std::uint16_t kParity = 0x0009;
inline constexpr std::uint16_t kStation = 0x001E;
inline constexpr std::uint16_t kBaud = 0x001F;
inline constexpr std::uint16_t kModuleTemp = 0x0020;
inline constexpr std::uint16_t kRandomId = 0x0021;
inline constexpr std::uint16_t kRestart = 0x0025;
inline constexpr std::uint16_t kTemp10 = 0x0028;   // 4 channels, 0.1 °C, then 4 more not fitted
inline constexpr std::uint16_t kTemp100 = 0x003C;  // 4 channels, 0.01 °C, then 4 more not fitted
inline constexpr std::uint16_t kRes16 = 0x0050;    // 4 channels, Ω
inline constexpr std::uint16_t kCommReset = 0x0109;
inline constexpr std::uint16_t kOffset = 0x01F4;  // 4 channels, 0.01 °C, then 4 more not fitted
inline constexpr std::uint16_t kBValue = 0x0258;  // 4 channels
inline constexpr std::uint16_t kRes32 = 0x0320;   // 4 channels × 2 registers, high word first
}  // namespace reg

// Word read in the temperature registers of a faulty (open) channel, and in those of the four
// channels this four-channel module does not have.
inline constexpr std::uint16_t kOpenChannelMarker = 0xF800;  // -2048
inline constexpr std::uint16_t kNoChannelMarker = 0xB000;    // -20480

enum class Parity { None = 0, Odd = 1, Even = 2 };

// The codes the module keeps in its registers.
struct LineCodes {
    std::uint16_t stopCode = 0;    // 0 "1.0", 1 "1.5", 2 "2.0"
    std::uint16_t parityCode = 0;  // 0 none, 1 odd, 2 even
    std::uint16_t baudCode = 5;    // 5 = 9600
    std::uint16_t station = 1;
};

// Baud rate of a code, 0 for the unsupported codes 0 and 1 and anything past 11.
int baudOfCode(std::uint16_t code);
// Code of a baud rate, nullopt when the module has none for it.
std::optional<std::uint16_t> codeOfBaud(int baud);

// The line settings in force, as a receiver on the wire sees them.
struct LineSettings {
    int baud = 9600;
    Parity parity = Parity::None;
    bool twoStopBits = false;  // codes 1 (1.5) and 2 (2.0) both need more than one stop bit
    std::uint16_t station = 1;
    bool operator==(const LineSettings&) const = default;
};
LineSettings settingsOf(const LineCodes& codes);

struct ModuleConfig {
    LineCodes line;  // as stored at power-up
    std::uint16_t restartKey = kDefaultRestartKey;
    std::uint16_t resetKey = kDefaultResetKey;
    std::array<bool, kChannels> openChannel{};
    // What the module holds from the factory (or from an earlier commissioning).
    std::array<std::uint16_t, kChannels> bValue{kDefaultBValue, kDefaultBValue, kDefaultBValue,
                                                kDefaultBValue};
    std::array<std::int16_t, kChannels> offset{};  // 0.01 °C
    std::uint16_t randomId = 0x1234;
    std::uint32_t seed = 1;  // phases and periods of the drift
    bool drift = true;       // false: every temperature holds its base value
};

class VirtualModule {
  public:
    VirtualModule(const Clock& clock, ModuleConfig config);

    // One complete frame as delimited by line silence, CRC included. Returns the reply frame
    // (CRC appended), or nullopt when the module stays silent: bad CRC, too short, another
    // station, or a frame whose length does not fit its function code.
    std::optional<Bytes> handleFrame(const Bytes& frame);

    // Power off and on again: everything stored is kept, the stored line settings take effect and
    // the communication reset is obeyed again for kResetWindowMs.
    void powerCycle();

    // What the module answers to now. The station changes as soon as it is written; the line
    // settings only at power-up, restart and communication reset.
    const LineSettings& active() const { return m_active; }
    const LineCodes& stored() const { return m_stored; }
    std::uint32_t msSincePowerUp() const;

    // Register content as a 03 read would return it now; nullopt for an address not in the map.
    std::optional<std::uint16_t> readRegister(std::uint16_t address) const;

    // Live values behind the registers (exposed so tests can check consistency).
    double channelTemperature(int channel) const;  // °C before the offset, channel 0..3
    double moduleTemperature() const;              // °C
    std::uint32_t resistance(int channel) const;   // Ω at the channel's B value and temperature

    // Counts for the restart and reset commands the module has obeyed.
    int restarts() const { return m_restarts; }
    int commResets() const { return m_commResets; }
    int powerCycles() const { return m_powerCycles; }

  private:
    std::optional<Bytes> readHolding(const Bytes& f);
    std::optional<Bytes> writeSingle(const Bytes& f);
    std::optional<Bytes> writeMultiple(const Bytes& f);
    bool isWritable(std::uint16_t address) const;
    // 0 when the write would be obeyed, else the Modbus exception code.
    std::uint8_t checkWrite(std::uint16_t address, std::uint16_t value) const;
    void applyWrite(std::uint16_t address, std::uint16_t value);
    void powerUp();
    double driftAt(int index) const;
    double temperature100(int channel) const;  // offset applied, unrounded

    const Clock& m_clock;
    ModuleConfig m_config;
    LineCodes m_stored;
    LineSettings m_active;
    std::uint32_t m_startMs;
    std::uint32_t m_powerUpMs;
    std::array<std::int16_t, kChannels> m_offset{};
    std::array<std::uint16_t, kChannels> m_bValue{};
    std::array<double, kChannels + 1> m_phase{};
    std::array<double, kChannels + 1> m_periodMs{};
    int m_restarts = 0;
    int m_commResets = 0;
    int m_powerCycles = 0;
};

Bytes exceptionReply(std::uint8_t station, std::uint8_t function, std::uint8_t code);

}  // namespace tq::sim
