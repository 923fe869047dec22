#include <gtest/gtest.h>

#include "core/sim_timing.h"
#include "serial/cComm.h"
#include "tests/support/scripted_sio.h"

namespace tq {
namespace {

using testing::ScriptedSio;

TEST(cComm, OpensScriptedPort) {
    SimClock clock;
    SimTimer timer(clock);
    ScriptedSio sio;
    sio.addPort(3);
    cComm comm(clock, sio);
    comm.InitObject(timer);
    EXPECT_EQ(comm.OpenComm(3, 9600, 0, 0), 0);
    EXPECT_TRUE(comm.PortOpen());
}

}  // namespace
}  // namespace tq
