/*
 * Models a four-channel temperature module as a Modbus RTU slave: a frame goes in, and a reply or
 * silence comes out. handleFrame checks CRC and station, then picks a handler by function code;
 * reads compute register values from the clock at that moment, and writes pass checkWrite before
 * applyWrite changes anything. Line settings exist twice, as the stored codes that registers show
 * and as the active settings; powerUp copies the first to the second. Temperatures are a base
 * value plus a slow sine, and resistances are derived from them.
 */
#include "sim/module.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>

namespace tq::sim {

namespace {

constexpr std::uint8_t kIllegalFunction = 0x01;
constexpr std::uint8_t kIllegalAddress = 0x02;
constexpr std::uint8_t kIllegalValue = 0x03;

// Reference point of the B equation in resistance(): at 298.15 K the exponent is zero, so the
// result is 10000 Ω whatever the channel's B value.
constexpr double kR25 = 10000.0;
constexpr double kT25Kelvin = 298.15;

// Where each sensor sits when nothing moves; spread a little so the four channels differ.
constexpr std::array<double, kChannels> kBaseTemperature{25.00, 25.03, 24.87, 23.62};
constexpr double kBaseModuleTemperature = 31.5;
constexpr double kDriftAmplitude = 0.5;  // °C either side of the base
constexpr double kModuleDriftAmplitude = 0.3;

// Indexed by baud code, so the order is part of the register protocol: code 5 gives 9600. A zero
// marks a code without a rate, which checkWrite refuses.
constexpr int kBaudTable[] = {0,     0,     1200,  2400,  4800,  9600,
                              19200, 38400, 43000, 56000, 57600, 115200};

// Reads a big-endian word. There is no bounds check, so callers verify the frame length first.
std::uint16_t word(const Bytes& f, std::size_t at) {
    return static_cast<std::uint16_t>((f[at] << 8) | f[at + 1]);
}

void putWord(Bytes& out, std::uint16_t w) {
    out.push_back(static_cast<std::uint8_t>(w >> 8));
    out.push_back(static_cast<std::uint8_t>(w & 0xFF));
}

// The sum is done in int, so a block near 0xFFFF would not wrap round to low addresses.
bool inBlock(std::uint16_t address, std::uint16_t first, int count) {
    return address >= first && address < first + count;
}

std::int16_t clamp16(long v) {
    return static_cast<std::int16_t>(std::clamp<long>(v, -32768, 32767));
}

}  // namespace

int baudOfCode(std::uint16_t code) { return code < std::size(kBaudTable) ? kBaudTable[code] : 0; }

std::optional<std::uint16_t> codeOfBaud(int baud) {
    // Testing for baud 0 keeps it from matching the zero entries, which would return code 0 as if
    // it were a real rate.
    for (std::size_t c = 0; c < std::size(kBaudTable); ++c)
        if (baud != 0 && kBaudTable[c] == baud) return static_cast<std::uint16_t>(c);
    return std::nullopt;
}

LineSettings settingsOf(const LineCodes& codes) {
    LineSettings s;
    s.baud = baudOfCode(codes.baudCode);
    s.parity = static_cast<Parity>(codes.parityCode);
    s.twoStopBits = codes.stopCode != 0;
    s.station = codes.station;
    return s;
}

// The top bit of the function code marks the reply as an exception: a refused 0x03 comes back as
// 0x83.
Bytes exceptionReply(std::uint8_t station, std::uint8_t function, std::uint8_t code) {
    return appendCrc({station, static_cast<std::uint8_t>(function | 0x80), code});
}

VirtualModule::VirtualModule(const Clock& clock, ModuleConfig config)
    : m_clock(clock),
      m_config(config),
      m_stored(config.line),
      m_startMs(clock.nowMs()),
      m_offset(config.offset),
      m_bValue(config.bValue) {
    // The same seed gives the same phases and periods. The fifth entry of both arrays belongs to
    // the module's own temperature, and periods fall between 180000 and 480000 ms.
    std::mt19937 rng(config.seed);
    std::uniform_real_distribution<double> phase(0.0, 2 * std::numbers::pi);
    std::uniform_real_distribution<double> minutes(3.0, 8.0);
    for (std::size_t i = 0; i < m_phase.size(); ++i) {
        m_phase[i] = phase(rng);
        m_periodMs[i] = minutes(rng) * 60000.0;
    }
    powerUp();
}

// Shared by construction, power cycle, restart and communication reset. It also reopens the reset
// window, but leaves offsets, B values and the drift's start time alone.
void VirtualModule::powerUp() {
    m_active = settingsOf(m_stored);
    m_powerUpMs = m_clock.nowMs();
}

void VirtualModule::powerCycle() {
    powerUp();
    ++m_powerCycles;
}

std::uint32_t VirtualModule::msSincePowerUp() const {
    return elapsedMs(m_clock.nowMs(), m_powerUpMs);
}

// Gives -1 to 1, to be scaled by the caller; index kChannels selects the module's own sensor. Time
// runs from construction, so a restart causes no jump in temperature.
double VirtualModule::driftAt(int index) const {
    if (!m_config.drift) return 0.0;
    const double t = elapsedMs(m_clock.nowMs(), m_startMs);
    const auto i = static_cast<std::size_t>(index);
    return std::sin(2 * std::numbers::pi * t / m_periodMs[i] + m_phase[i]);
}

double VirtualModule::channelTemperature(int channel) const {
    return kBaseTemperature[static_cast<std::size_t>(channel)] + kDriftAmplitude * driftAt(channel);
}

double VirtualModule::moduleTemperature() const {
    return kBaseModuleTemperature + kModuleDriftAmplitude * driftAt(kChannels);
}

std::uint32_t VirtualModule::resistance(int channel) const {
    const auto i = static_cast<std::size_t>(channel);
    if (m_config.openChannel[i]) return 0xFFFFFFFFu;  // nothing connected: no current flows
    const double kelvin = channelTemperature(channel) + 273.15;
    // At 23.62 °C with B 3950 the exponent is about 0.0616, giving some 10635 Ω. The written
    // offset plays no part here; it shifts only the temperature registers.
    const double r = kR25 * std::exp(m_bValue[i] * (1.0 / kelvin - 1.0 / kT25Kelvin));
    // The clamp must come before the cast, since converting a double outside the 32-bit range is
    // undefined.
    return static_cast<std::uint32_t>(std::clamp(std::round(r), 0.0, 4294967295.0));
}

double VirtualModule::temperature100(int channel) const {
    return channelTemperature(channel) * 100.0 + m_offset[static_cast<std::size_t>(channel)];
}

std::optional<std::uint16_t> VirtualModule::readRegister(std::uint16_t a) const {
    switch (a) {
        case reg::kStopBits:
            return m_stored.stopCode;
        case reg::kParity:
            return m_stored.parityCode;
        case reg::kStation:
            return m_stored.station;
        case reg::kBaud:
            return m_stored.baudCode;
        case reg::kModuleTemp:
            return static_cast<std::uint16_t>(clamp16(std::lround(moduleTemperature() * 10.0)));
        case reg::kRandomId:
            return m_config.randomId;
        case reg::kRestart:
        case reg::kCommReset:
            return 0;  // command registers hold nothing
        default:
            break;
    }
    for (std::uint16_t first : {reg::kTemp10, reg::kTemp100}) {
        if (inBlock(a, first, kChannels)) {
            const int ch = a - first;
            // For example, 2484.6 reads as 2485 in hundredths and 248 in tenths; rounding 2485
            // again would give 249.
            if (m_config.openChannel[static_cast<std::size_t>(ch)]) return kOpenChannelMarker;
            // Each block rounds the measured value itself, so tenths are never a rounded rounding.
            const double t100 = temperature100(ch);
            // Negative values travel as two's complement: -5.00 °C is -500, read as 0xFE0C.
            return static_cast<std::uint16_t>(
                clamp16(std::lround(first == reg::kTemp100 ? t100 : t100 / 10.0)));
        }
        if (inBlock(a, first + kChannels, kChannels)) return kNoChannelMarker;
    }
    // Larger resistances saturate at 0xFFFF, which is also what an open channel reads here.
    if (inBlock(a, reg::kRes16, kChannels))
        return static_cast<std::uint16_t>(
            std::min<std::uint32_t>(resistance(a - reg::kRes16), 0xFFFF));
    // Even distances from the block start give the high word: 10635 Ω reads as 0x0000, then
    // 0x298B.
    if (inBlock(a, reg::kRes32, 2 * kChannels)) {
        const std::uint32_t r = resistance((a - reg::kRes32) / 2);
        return static_cast<std::uint16_t>((a - reg::kRes32) % 2 == 0 ? r >> 16 : r & 0xFFFF);
    }
    if (inBlock(a, reg::kOffset, kChannels))
        return static_cast<std::uint16_t>(m_offset[a - reg::kOffset]);
    // The offsets of the channels not fitted can be read as zero, but isWritable refuses them.
    if (inBlock(a, reg::kOffset + kChannels, kChannels)) return 0;
    if (inBlock(a, reg::kBValue, kChannels)) return m_bValue[a - reg::kBValue];
    return std::nullopt;
}

std::optional<Bytes> VirtualModule::handleFrame(const Bytes& f) {
    if (f.size() < 4 || !CheckCRC(f, static_cast<int>(f.size()))) return std::nullopt;
    // Station 0 is accepted beside the module's own. Replies copy the station byte from the
    // request, so the reply to a station change still carries the address the tool used.
    if (f[0] != 0 && f[0] != m_active.station) return std::nullopt;
    switch (f[1]) {
        case 0x03:
            return readHolding(f);
        case 0x06:
            return writeSingle(f);
        case 0x10:
            return writeMultiple(f);
        default:
            return exceptionReply(f[0], f[1], kIllegalFunction);
    }
}

std::optional<Bytes> VirtualModule::readHolding(const Bytes& f) {
    if (f.size() != 8) return std::nullopt;
    const std::uint16_t first = word(f, 2);
    const std::uint16_t count = word(f, 4);
    if (count < 1 || count > 125) return exceptionReply(f[0], f[1], kIllegalValue);
    Bytes out{f[0], f[1], static_cast<std::uint8_t>(2 * count)};
    // The 32-bit counter keeps a range that passes 0xFFFF from wrapping to address 0. One unmapped
    // register refuses the whole read: three registers from 0x0020 fail at 0x0022.
    for (std::uint32_t a = first; a < std::uint32_t{first} + count; ++a) {
        const auto v = a <= 0xFFFF ? readRegister(static_cast<std::uint16_t>(a)) : std::nullopt;
        if (!v) return exceptionReply(f[0], f[1], kIllegalAddress);
        putWord(out, *v);
    }
    return appendCrc(std::move(out));
}

bool VirtualModule::isWritable(std::uint16_t a) const {
    switch (a) {
        case reg::kStopBits:
        case reg::kParity:
        case reg::kStation:
        case reg::kBaud:
        case reg::kRestart:
        case reg::kCommReset:
            return true;
        default:
            return inBlock(a, reg::kOffset, kChannels) || inBlock(a, reg::kBValue, kChannels);
    }
}

// The address is judged before the value, so an unknown register gives exception 2 whatever was
// sent. Offsets and B values accept any word.
std::uint8_t VirtualModule::checkWrite(std::uint16_t a, std::uint16_t value) const {
    if (!isWritable(a)) return kIllegalAddress;
    switch (a) {
        case reg::kStopBits:
        case reg::kParity:
            return value <= 2 ? 0 : kIllegalValue;
        case reg::kStation:
            return value >= 1 && value <= 247 ? 0 : kIllegalValue;
        case reg::kBaud:
            return baudOfCode(value) != 0 ? 0 : kIllegalValue;
        case reg::kRestart:
            return value == m_config.restartKey ? 0 : kIllegalValue;
        // A refused reset must not be echoed: the tool takes the echo as the confirmation.
        case reg::kCommReset:
            return value == m_config.resetKey && msSincePowerUp() <= kResetWindowMs ? 0
                                                                                    : kIllegalValue;
        default:
            return 0;
    }
}

// Does no checking of its own: call it only after checkWrite has returned 0 for the same address
// and value.
void VirtualModule::applyWrite(std::uint16_t a, std::uint16_t value) {
    switch (a) {
        case reg::kStopBits:
            m_stored.stopCode = value;
            return;
        case reg::kParity:
            m_stored.parityCode = value;
            return;
        // The station answers at once, so a tool can follow it to its new address; the line
        // settings wait for a restart, since changing them under a reply would strand the tool.
        case reg::kStation:
            m_stored.station = value;
            m_active.station = value;
            return;
        case reg::kBaud:
            m_stored.baudCode = value;
            return;
        // Restart and reset act once the echo is on its way, so the echo still goes out on the old
        // line.
        case reg::kRestart:
            powerUp();
            ++m_restarts;
            return;
        case reg::kCommReset:
            // Returns to 9600, no parity, one stop bit and station 1, all in force at once through
            // powerUp. Offsets and B values survive.
            m_stored = LineCodes{};
            powerUp();
            ++m_commResets;
            return;
        default:
            break;
    }
    if (inBlock(a, reg::kOffset, kChannels))
        m_offset[a - reg::kOffset] = static_cast<std::int16_t>(value);
    if (inBlock(a, reg::kBValue, kChannels)) m_bValue[a - reg::kBValue] = value;
}

std::optional<Bytes> VirtualModule::writeSingle(const Bytes& f) {
    if (f.size() != 8) return std::nullopt;
    const std::uint16_t address = word(f, 2);
    const std::uint16_t value = word(f, 4);
    if (const std::uint8_t e = checkWrite(address, value)) return exceptionReply(f[0], f[1], e);
    applyWrite(address, value);
    // The echo is the request itself, whose CRC is therefore still right.
    return Bytes(f.begin(), f.end());
}

std::optional<Bytes> VirtualModule::writeMultiple(const Bytes& f) {
    // Nine bytes surround the data: seven of header and two of CRC, so two registers make a
    // 13-byte frame. The first test must precede the use of f[6].
    if (f.size() < 9 || f.size() != 9u + f[6]) return std::nullopt;
    const std::uint16_t first = word(f, 2);
    const std::uint16_t count = word(f, 4);
    if (count < 1 || count > 123 || f[6] != 2 * count)
        return exceptionReply(f[0], f[1], kIllegalValue);
    // All or nothing: a block with one bad register changes none.
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint32_t a = first + i;
        // The commands act one write at a time; a block write cannot carry them.
        if (a > 0xFFFF || a == reg::kRestart || a == reg::kCommReset ||
            !isWritable(static_cast<std::uint16_t>(a)))
            return exceptionReply(f[0], f[1], kIllegalAddress);
        if (const std::uint8_t e = checkWrite(static_cast<std::uint16_t>(a), word(f, 7 + 2 * i)))
            return exceptionReply(f[0], f[1], e);
    }
    // The first pass has shown that the range stays within 0xFFFF and that each value is
    // acceptable, so nothing can fail halfway.
    for (std::uint16_t i = 0; i < count; ++i)
        applyWrite(static_cast<std::uint16_t>(first + i), word(f, 7 + 2 * std::size_t{i}));
    // The reply repeats station, function, first address and count, without the data, so it needs
    // a CRC of its own.
    return appendCrc(Bytes(f.begin(), f.begin() + 6));
}

}  // namespace tq::sim
