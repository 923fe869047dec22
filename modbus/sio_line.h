#pragma once
// The real line: a port of the sio_* layer (port map, exclusive open, its diagnostics), 8 data
// bits, no flow control, DTR and RTS raised.
#include <memory>
#include <string>
#include <utility>

#include "modbus/line.h"

namespace tq {

class SioLine final : public Line {
  public:
    enum class OpenError { None, NoSuchPort, Refused, BadSettings };
    // nullptr on failure, with `error` saying why in one line and `code` the kind.
    static std::unique_ptr<SioLine> open(int port, const LineConfig& config, std::string& error,
                                         OpenError* code = nullptr);
    ~SioLine() override;
    SioLine(const SioLine&) = delete;
    SioLine& operator=(const SioLine&) = delete;

    // New line settings on the open port (restart, rescue, scan).
    bool reconfigure(const LineConfig& config, std::string& error) override;
    int port() const { return m_port; }

    const LineConfig& config() const override { return m_config; }
    LineStatus write(const Bytes& frame) override;
    int read(std::uint8_t* buf, std::size_t cap, std::int64_t waitUs) override;
    void discardInput() override;
    std::int64_t nowUs() const override;
    void sleepUs(std::int64_t us) override;

  private:
    SioLine(int port, std::string label) : m_port(port), m_label(std::move(label)) {}
    int m_port;
    std::string m_label;  // the port as messages name it
    LineConfig m_config;
};

}  // namespace tq
