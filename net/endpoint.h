#pragma once
// Network ports as the user names them: tcp://HOST[:PORT] (Modbus TCP, port 502 unless given)
// and rtu+tcp://HOST:PORT (RTU frames over a socket, as serial device servers carry them); and
// the [ADDR:]PORT a server listens on.
#include <optional>
#include <string>
#include <string_view>

namespace tq::net {

enum class Transport { ModbusTcp, RtuOverTcp };

inline constexpr int kModbusTcpPort = 502;

struct Endpoint {
    Transport transport = Transport::ModbusTcp;
    std::string host;  // as given, without the brackets of an IPv6 address
    int port = kModbusTcpPort;
    // "tcp://127.0.0.1:502", with the port always written out.
    std::string text() const;
    bool operator==(const Endpoint&) const = default;
};

// Whether the name is meant as a network port (it starts with tcp:// or rtu+tcp://), before it
// is checked: such a name is never a serial device.
bool isNetworkPort(std::string_view name);
// nullopt with `error` saying what is wrong with the name, in one line.
std::optional<Endpoint> parseEndpoint(std::string_view name, std::string& error);

struct ListenAddress {
    std::string address = "127.0.0.1";
    int port = 0;  // 0: any free port
};
// "PORT", "ADDR:PORT" or "[IPv6]:PORT", the address numeric.
std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error);

}  // namespace tq::net
