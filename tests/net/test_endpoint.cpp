// Network port names as users type them, and what the virtual module listens on.
#include <gtest/gtest.h>

#include "net/endpoint.h"

namespace tq::net {
namespace {

// One row of the name table: text decides which half of the test runs. When it is set, the name
// must parse and error stays nullptr; when it is nullptr, the name must be refused and error must
// be set, since it is then searched for in the message.
struct EndpointRow {
    const char* name;
    const char* text;   // Endpoint::text(), or nullptr when the name is refused
    const char* error;  // a part of the error when refused
};

class ParseEndpointTable : public ::testing::TestWithParam<EndpointRow> {};

TEST_P(ParseEndpointTable, Row) {
    const EndpointRow& row = GetParam();
    std::string error;
    const auto e = parseEndpoint(row.name, error);
    EXPECT_TRUE(isNetworkPort(row.name)) << row.name;
    if (row.text) {
        ASSERT_TRUE(e) << error;
        EXPECT_EQ(e->text(), row.text);
        EXPECT_EQ(*parseEndpoint(e->text(), error), *e) << "its own text parses back";
    } else {
        EXPECT_FALSE(e) << e->text();
        EXPECT_NE(error.find(row.error), std::string::npos) << error;
    }
}

// Tests are named by row index because gtest allows only letters, digits and underscores in a
// parameter's name, which these addresses break.
INSTANTIATE_TEST_SUITE_P(
    Names, ParseEndpointTable,
    ::testing::Values(
        EndpointRow{"tcp://10.0.0.5", "tcp://10.0.0.5:502", nullptr},
        EndpointRow{"TCP://gw-3.plant:1502", "tcp://gw-3.plant:1502", nullptr},
        EndpointRow{"tcp://[::1]:5020", "tcp://[::1]:5020", nullptr},
        EndpointRow{"tcp://[fe80::1%eth0]", "tcp://[fe80::1%eth0]:502", nullptr},
        EndpointRow{"rtu+tcp://10.0.0.7:4001", "rtu+tcp://10.0.0.7:4001", nullptr},
        EndpointRow{"rtu+tcp://10.0.0.7", nullptr, "give it"},
        EndpointRow{"tcp://", nullptr, "no host"}, EndpointRow{"tcp://:502", nullptr, "no host"},
        EndpointRow{"tcp://host:0", nullptr, "1..65535"},
        EndpointRow{"tcp://host:65536", nullptr, "1..65535"},
        EndpointRow{"tcp://host:50x", nullptr, "1..65535"},
        EndpointRow{"tcp://host:", nullptr, "1..65535"},
        EndpointRow{"tcp://::1", nullptr, "brackets"}, EndpointRow{"tcp://[::1", nullptr, "']'"},
        EndpointRow{"tcp://[::1]x", nullptr, "after the address"},
        EndpointRow{"tcp://host/path", nullptr, "'/'"}, EndpointRow{"tcp://a b", nullptr, "' '"}),
    [](const auto& row) { return "Row" + std::to_string(row.index); });

TEST(ParseEndpoint, SerialNamesAreNotNetworkPorts) {
    for (const char* name : {"COM3", "/dev/ttyUSB0", "tcp:/x", "udp://h:1", "rtu://h:1"}) {
        EXPECT_FALSE(isNetworkPort(name)) << name;
        // Declared afresh for each name, so a message left by the previous one cannot satisfy the
        // check below.
        std::string error;
        EXPECT_FALSE(parseEndpoint(name, error)) << name;
        EXPECT_FALSE(error.empty());
    }
}

TEST(ParseListenAddress, PortAloneListensOnLoopback) {
    std::string error;
    struct Row {
        const char* text;
        const char* address;
        int port;
    };
    for (const Row& r : {Row{"5020", "127.0.0.1", 5020}, Row{"0", "127.0.0.1", 0},
                         Row{"0.0.0.0:502", "0.0.0.0", 502}, Row{"[::1]:1502", "::1", 1502}}) {
        const auto a = parseListenAddress(r.text, error);
        ASSERT_TRUE(a) << r.text << ": " << error;
        EXPECT_EQ(a->address, r.address);
        EXPECT_EQ(a->port, r.port);
    }
    for (const char* bad : {"", "x", "70000", "127.0.0.1:", ":502", "::1:502", "-1"})
        EXPECT_FALSE(parseListenAddress(bad, error)) << bad;
}

}  // namespace
}  // namespace tq::net
