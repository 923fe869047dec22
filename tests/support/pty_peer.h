#pragma once
// A scripted module on the master side of a pseudo-terminal: the window opens the slave side
// through the normal port map; the test reads the request bytes and writes the reply it wants.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <string>

#include "core/codec.h"
#include "tests/support/sim_process.h"

namespace tq::test {

class PtyPeer {
  public:
    PtyPeer() {
        ownPortStateDir();
        char name[256] = {};
        if (::openpty(&m_master, &m_slave, name, nullptr, nullptr) != 0) return;
        termios t{};
        ::tcgetattr(m_slave, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(m_slave, TCSANOW, &t);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        m_path = name;
    }
    ~PtyPeer() {
        closeMaster();
        if (m_slave >= 0) ::close(m_slave);
    }
    PtyPeer(const PtyPeer&) = delete;
    PtyPeer& operator=(const PtyPeer&) = delete;

    bool ok() const { return !m_path.empty(); }
    const std::string& path() const { return m_path; }

    // Bytes that reached the line so far, waiting until `atLeast` came (the event loop runs
    // meanwhile) and then for a short quiet spell, bounded by timeoutMs.
    Bytes take(std::size_t atLeast = 1, int timeoutMs = 3000) {
        Bytes got;
        QElapsedTimer clock;
        clock.start();
        qint64 lastByte = -1;
        while (clock.elapsed() < timeoutMs) {
            std::uint8_t buf[256];
            const ssize_t n = ::read(m_master, buf, sizeof buf);
            if (n > 0) {
                got.insert(got.end(), buf, buf + n);
                lastByte = clock.elapsed();
                continue;
            }
            if (got.size() >= atLeast && lastByte >= 0 && clock.elapsed() - lastByte > 30) break;
            if (atLeast == 0 && clock.elapsed() > 200) break;
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            pollfd p{m_master, POLLIN, 0};
            ::poll(&p, 1, 5);
        }
        return got;
    }

    // Writes a reply; withCrc appends the CRC of the given bytes.
    void reply(const std::string& hexText, bool withCrc = true) {
        Bytes frame = withCrc ? buildFrame(hexText).value_or(Bytes{})
                              : GetByteArrForHexString(hexText).value_or(Bytes{});
        ssize_t off = 0;
        while (off < static_cast<ssize_t>(frame.size())) {
            const ssize_t n =
                ::write(m_master, frame.data() + off, frame.size() - static_cast<std::size_t>(off));
            if (n <= 0) break;
            off += n;
        }
    }

    // The module's end of the cable goes away: the slave side sees a hang-up.
    void closeMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }
    void closeSlave() {
        if (m_slave >= 0) ::close(m_slave);
        m_slave = -1;
    }

  private:
    int m_master = -1;
    int m_slave = -1;
    std::string m_path;
};

inline std::string hex(const Bytes& b) { return GetHEXString(b); }
inline std::string frameHex(const std::string& requestText) {
    return GetHEXString(buildFrame(requestText).value_or(Bytes{}));
}

}  // namespace tq::test
