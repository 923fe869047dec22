// The receive path end to end on simulated time: bytes arrive in bursts on the port object,
// the exchange settles, checks and logs them, and the decoder of a pending kind writes a panel.
// Input: byte 0 picks the kind; then records of [gap ms][length][bytes...]; a length with its
// top bit set gets a valid CRC appended, so the decoders see well-formed frames too.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

#include "core/exchange.h"
#include "core/sim_timing.h"
#include "device/device.h"
#include "serial/cComm.h"
#include "tests/support/scripted_sio.h"

namespace {

class MapPanel final : public tq::Panel {
  public:
    std::string text(std::string_view box) const override {
        const auto it = texts.find(std::string(box));
        return it == texts.end() ? std::string() : it->second;
    }
    void setText(std::string_view box, std::string_view t) override { texts[std::string(box)] = t; }
    void setTextColor(std::string_view, tq::TextColor) override {}
    int selection(std::string_view list) const override {
        const auto it = selections.find(std::string(list));
        return it == selections.end() ? -1 : it->second;
    }
    int entryCount(std::string_view list) const override { return list == "bt" ? 12 : 3; }
    bool isChecked(std::string_view) const override { return false; }
    void message(std::string_view) override {}
    std::map<std::string, std::string> texts;
    std::map<std::string, int> selections;

  protected:
    void selectEntry(std::string_view list, int pos) override {
        selections[std::string(list)] = pos;
    }
};

struct NullMonitor final : tq::MonitorSink {
    void appendText(std::string_view t) override { bytes += t.size(); }
    std::size_t bytes = 0;
};
struct NullMessages final : tq::MessageSink {
    void showMessage(std::string_view, tq::MsgIcon, std::string_view) override {}
};

namespace kind = tq::kind;
// Every decoder; of each per-channel run the first and last channel (all four for temperatures).
constexpr std::array<std::int32_t, 26> kKinds{tq::kKindDetecting,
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    tq::SimClock clock;
    tq::SimTimer pollTimer(clock), timer1(clock);
    tq::testing::ScriptedSio sio;
    sio.setClock(clock);
    sio.addPort(1);
    tq::cComm comm(clock, sio);
    comm.InitObject(pollTimer);
    if (comm.OpenComm(1, 9600, 0, 0) != 0) __builtin_trap();

    NullMonitor monitor;
    NullMessages messages;
    MapPanel panel;
    float nums = 0;
    tq::Exchange ex(comm, timer1, monitor, messages);
    ex.AllowMonitor = true;
    ex.PendingKind = kKinds[data[0] % kKinds.size()];
    ex.setDecoder([&](std::int32_t kind, const tq::Bytes& rx) {
        tq::DecodeReply(kind, rx, panel, nums, {});
    });
    comm.OnComm.connect([&] { ex.oComm_OnComm(); });

    std::uint32_t due = 0;
    std::size_t i = 1;
    while (i + 2 <= size) {
        due += data[i];
        const bool withCrc = data[i + 1] & 0x80;
        std::size_t len = data[i + 1] & 0x7F;
        i += 2;
        if (len > size - i) len = size - i;
        tq::Bytes chunk(data + i, data + i + len);
        if (withCrc) {
            chunk.resize(len + 2);
            tq::GetCRC(chunk, static_cast<std::int16_t>(len), chunk[len], chunk[len + 1]);
        }
        sio.queueReadAt(1, std::move(chunk), due);
        i += len;
    }
    clock.advance(due + 500);  // past the silence gap and the settle interval
    if (comm.DataLen() > tq::cComm::kRecvBufSize) __builtin_trap();
    return 0;
}
