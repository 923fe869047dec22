#pragma once
// The window's link on simulated time, with recorded monitor and message boxes and a fake panel.
// Over a scripted line by default, or over any serial backend (the real sio layer on a pty):
//
//   tq::test::SimLink s;                  // s.sio is the scripted line, s.clock the time
//   s.sio.addPort(1);
//   s.link.comm().OpenComm(1, 9600, 0, 0);
//   s.link.runRequest("Command8");
//   s.clock.advance(500);                 // poll, silence gap and settle: the reply is decoded
#include <cstdint>

#include "core/timing.h"
#include "link/Link.h"
#include "tests/support/fake_panel.h"
#include "tests/support/recording_sinks.h"
#include "tests/support/scripted_sio.h"
#include "tests/support/sim_timing.h"

namespace tq::test {

class SimLink {
  public:
    explicit SimLink(std::uint32_t startMs = 0) : SimLink(nullptr, startMs) {}
    explicit SimLink(SioBackend& backend, std::uint32_t startMs = 0) : SimLink(&backend, startMs) {}

    SimClock clock;
    SimTimer pollTimer{clock};
    SimTimer timer1{clock};
    SimTimer replyTimer{clock};
    SimEventPump pump{clock};
    ScriptedSio sio;
    RecordingMonitor monitor;
    RecordingMessages messages;
    FakePanel panel;
    Link link;

  private:
    SimLink(SioBackend* backend, std::uint32_t startMs)
        : clock(startMs),
          link(LinkParts{clock, pollTimer, timer1, replyTimer, pump, backend ? *backend : sio,
                         monitor, messages, panel, DeviceKeys{}}) {
        sio.setClock(clock);
    }
};

// The same time for a window that owns it: keep the clock's address before handing it over.
inline LinkTiming simLinkTiming(SimClock*& clock, std::uint32_t startMs = 0) {
    auto c = std::make_unique<SimClock>(startMs);
    clock = c.get();
    LinkTiming t;
    t.pollTimer = std::make_unique<SimTimer>(*c);
    t.timer1 = std::make_unique<SimTimer>(*c);
    t.replyTimer = std::make_unique<SimTimer>(*c);
    t.pump = std::make_unique<SimEventPump>(*c);
    t.clock = std::move(c);
    return t;
}

}  // namespace tq::test
