/*
 * Parses and prints the names of network ports and listening addresses. parseEndpoint() takes the
 * scheme off first, since it decides the transport and whether a port may be left out, then shares
 * splitHostPort() and parsePort() with parseListenAddress(). Failures come back as nullopt with a
 * one-line error that quotes the user's text.
 */
#include "net/endpoint.h"

#include <algorithm>
#include <cctype>

#include "net/socket.h"

namespace tq::net {

namespace {

constexpr std::string_view kTcp = "tcp://";
constexpr std::string_view kRtuTcp = "rtu+tcp://";

bool startsWithNoCase(std::string_view s, std::string_view prefix) {
    return s.size() >= prefix.size() &&
           std::equal(prefix.begin(), prefix.end(), s.begin(), [](char want, char c) {
               // The cast matters: tolower is undefined for negative values, which a plain char
               // above 127 can have.
               return std::tolower(static_cast<unsigned char>(c)) == want;
           });
}

// The caller sets the lowest port: 1 to connect, 0 to listen.
std::optional<int> parsePort(std::string_view t, int lo) {
    // Five digits at most keep stoi within range (99999 at worst), and the digit test shuts out
    // signs and spaces.
    if (t.empty() || t.size() > 5 ||
        !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    const int v = std::stoi(std::string(t));
    if (v < lo || v > 65535) return std::nullopt;
    return v;
}

// Splits "host[:port]" or "[v6][:port]". False with `error` when the host part is malformed.
bool splitHostPort(std::string_view rest, std::string& host, std::optional<std::string_view>& port,
                   std::string& error) {
    if (!rest.empty() && rest.front() == '[') {
        const auto close = rest.find(']');
        if (close == std::string_view::npos) {
            error = "an IPv6 address needs its closing ']'";
            return false;
        }
        host = std::string(rest.substr(1, close - 1));
        const std::string_view after = rest.substr(close + 1);
        if (!after.empty() && after.front() != ':') {
            error = "'" + std::string(after) + "' after the address";
            return false;
        }
        // "[::1]:" yields an empty port rather than none, and parsePort refuses it.
        if (!after.empty()) port = after.substr(1);
    } else {
        const auto colon = rest.rfind(':');
        // Two different colons mean an IPv6 address without brackets: in "::1" the first is at 0
        // and the last at 1, while "host:502" has one, at 4.
        if (colon != std::string_view::npos && rest.find(':') != colon) {
            error = "an IPv6 address goes in brackets, as [::1]";
            return false;
        }
        // Without a colon the count is npos, which takes the whole text as the host.
        host = std::string(rest.substr(0, colon));
        if (colon != std::string_view::npos) port = rest.substr(colon + 1);
    }
    if (host.empty()) {
        error = "no host";
        return false;
    }
    // A colon can get this far only from inside brackets; '%' lets an IPv6 zone through, as in
    // fe80::1%eth0. A '/' is refused, so a path after the host is an error.
    const auto bad = std::find_if(host.begin(), host.end(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return !(std::isalnum(u) || c == '.' || c == '-' || c == '_' || c == ':' || c == '%');
    });
    if (bad != host.end()) {
        error = std::string("'") + *bad + "' in the host name";
        return false;
    }
    return true;
}

}  // namespace

std::string Endpoint::text() const {
    return std::string(transport == Transport::ModbusTcp ? kTcp : kRtuTcp) + hostPort(host, port);
}

bool isNetworkPort(std::string_view name) {
    return startsWithNoCase(name, kTcp) || startsWithNoCase(name, kRtuTcp);
}

std::optional<Endpoint> parseEndpoint(std::string_view name, std::string& error) {
    Endpoint e;
    std::string_view rest;
    if (startsWithNoCase(name, kTcp)) {
        rest = name.substr(kTcp.size());
    } else if (startsWithNoCase(name, kRtuTcp)) {
        e.transport = Transport::RtuOverTcp;
        rest = name.substr(kRtuTcp.size());
    } else {
        error = "'" + std::string(name) + "' is not tcp://HOST[:PORT] or rtu+tcp://HOST:PORT";
        return std::nullopt;
    }
    const std::string usage =
        e.transport == Transport::ModbusTcp ? "tcp://HOST[:PORT]" : "rtu+tcp://HOST:PORT";
    // Reads e.transport's usage text, so the transport must be settled before this point.
    auto fail = [&](const std::string& why) {
        error = "'" + std::string(name) + "': " + why + " (" + usage + ")";
        return std::nullopt;
    };
    std::optional<std::string_view> port;
    std::string why;
    if (!splitHostPort(rest, e.host, port, why)) return fail(why);
    if (port) {
        const auto p = parsePort(*port, 1);
        if (!p) return fail("the port must be a number 1..65535");
        e.port = *p;
    } else if (e.transport == Transport::RtuOverTcp) {
        return fail("a serial device server has no standard port: give it");
    }
    return e;
}

std::optional<ListenAddress> parseListenAddress(std::string_view text, std::string& error) {
    ListenAddress a;
    std::optional<std::string_view> port;
    // Without a colon the whole text is the port, and the address keeps its default of 127.0.0.1.
    if (text.find(':') == std::string_view::npos) {
        port = text;
    } else {
        std::string why;
        if (!splitHostPort(text, a.address, port, why)) {
            error = "'" + std::string(text) + "': " + why;
            return std::nullopt;
        }
    }
    // port is still empty for a bracketed address alone, such as "[::1]"; that gets the same error
    // as a bad number.
    const auto p = port ? parsePort(*port, 0) : std::nullopt;
    if (!p) {
        error = "'" + std::string(text) + "': the port must be a number 0..65535 ([ADDR:]PORT)";
        return std::nullopt;
    }
    a.port = *p;
    return a;
}

}  // namespace tq::net
