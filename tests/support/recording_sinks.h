#pragma once
// The link's monitor box and message box, recorded for tests.
#include <string>
#include <string_view>
#include <vector>

#include "core/exchange.h"

namespace tq::test {

class RecordingMonitor final : public MonitorSink {
  public:
    void appendText(std::string_view t) override { text.append(t); }

    // The finished lines so far, without their CR LF.
    std::vector<std::string> lines() const {
        std::vector<std::string> out;
        std::size_t from = 0;
        for (auto at = text.find(kCrLf); at != std::string::npos; at = text.find(kCrLf, from)) {
            out.push_back(text.substr(from, at - from));
            from = at + kCrLf.size();
        }
        return out;
    }
    // How many replies the exchange has logged.
    int received() const {
        int n = 0;
        for (auto at = text.find(kReceived); at != std::string::npos;
             at = text.find(kReceived, at + 1))
            ++n;
        return n;
    }

    std::string text;

  private:
    static constexpr std::string_view kReceived = "接收: \r\n";
};

class RecordingMessages final : public MessageSink {
  public:
    void showMessage(std::string_view t, MsgIcon icon, std::string_view title) override {
        shown.emplace_back(t);
        icons.push_back(icon);
        titles.emplace_back(title);
    }
    std::vector<std::string> shown;
    std::vector<MsgIcon> icons;
    std::vector<std::string> titles;
};

}  // namespace tq::test
