// The Win32 side of the sio_* calls: one comm handle per port number; the port map says which
// device a number names (\\.\COMn for the system's ports, any path the user mapped).
#include <windows.h>

#include <chrono>
#include <cstdio>
#include <thread>
#include <type_traits>

#include "serial/sio.h"
#include "serial/sio_device.h"

namespace tq {

static_assert(std::is_same_v<HANDLE, detail::PortHandle>);

namespace {

using detail::OpenPort;

// What a comm call fails with once the adapter is unplugged or its driver gave up on it.
bool isGone(DWORD err) {
    switch (err) {
        case ERROR_ACCESS_DENIED:
        case ERROR_BAD_COMMAND:
        case ERROR_GEN_FAILURE:
        case ERROR_NOT_READY:
        case ERROR_FILE_NOT_FOUND:
        case ERROR_DEVICE_NOT_CONNECTED:
        case ERROR_DEVICE_REMOVED:
        case ERROR_IO_DEVICE:
        case ERROR_OPERATION_ABORTED:
        case ERROR_BROKEN_PIPE:
            return true;
        default:
            return false;
    }
}

int failure(DWORD err) { return isGone(err) ? SIO_HANGUP : SIO_SYSERR; }

std::wstring widen(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(),
                                      static_cast<int>(utf8.size()), nullptr, 0);
    if (n <= 0) return {};
    std::wstring out(static_cast<std::size_t>(n), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), static_cast<int>(utf8.size()),
                        out.data(), n);
    return out;
}

// "COM12" names the device \\.\COM12: the bare name works only up to COM9.
std::wstring deviceName(const std::string& device) {
    std::wstring w = widen(device);
    const bool bareCom = w.size() > 3 && w.size() <= 6 && (w[0] == L'C' || w[0] == L'c') &&
                         (w[1] == L'O' || w[1] == L'o') && (w[2] == L'M' || w[2] == L'm') &&
                         w.find_first_not_of(L"0123456789", 3) == std::wstring::npos;
    return bareCom ? L"\\\\.\\" + w : w;
}

void reportRefusal(int port, const std::string& device, DWORD err) {
    sio_report(port, device, sio_openFailureText(port, device, static_cast<int>(err), ""));
}

// Reads return at once with what has come in; the port object polls.
bool setTimeouts(HANDLE h, std::int32_t writeTimeoutMs) {
    COMMTIMEOUTS t{};
    t.ReadIntervalTimeout = MAXDWORD;
    t.ReadTotalTimeoutMultiplier = 0;
    t.ReadTotalTimeoutConstant = 0;
    t.WriteTotalTimeoutMultiplier = 0;
    // Zero here would mean no limit at all; the smallest real bound is 1 ms.
    t.WriteTotalTimeoutConstant = static_cast<DWORD>(writeTimeoutMs > 0 ? writeTimeoutMs : 1);
    return SetCommTimeouts(h, &t) != 0;
}

// No flow control, no character handling: the line carries binary frames.
void makeRaw(DCB& dcb) {
    dcb.fBinary = TRUE;
    dcb.fOutxCtsFlow = FALSE;
    dcb.fOutxDsrFlow = FALSE;
    dcb.fDtrControl = DTR_CONTROL_ENABLE;
    dcb.fDsrSensitivity = FALSE;
    dcb.fTXContinueOnXoff = TRUE;
    dcb.fOutX = FALSE;
    dcb.fInX = FALSE;
    dcb.fErrorChar = FALSE;
    dcb.fNull = FALSE;
    dcb.fRtsControl = RTS_CONTROL_ENABLE;
    // A framing or parity error must not stall every later read until someone clears it.
    dcb.fAbortOnError = FALSE;
}

}  // namespace

std::string sio_openFailureText(int port, const std::string& device, int err,
                                const std::string& /*group*/) {
    std::string text = "tq417: cannot open " + sio_portLabel(port, device) + ": ";
    switch (static_cast<DWORD>(err)) {
        case ERROR_ACCESS_DENIED:
        case ERROR_SHARING_VIOLATION:
            return text + "in use by another program";
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
            return text + "no such device";
        case ERROR_INVALID_NAME:
            return text + "not a valid device name";
        case ERROR_INVALID_FUNCTION:
        case ERROR_NOT_SUPPORTED:
            return text + "not a serial port";
        default:
            break;
    }
    wchar_t* msg = nullptr;
    const DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, static_cast<DWORD>(err), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
        reinterpret_cast<wchar_t*>(&msg), 0, nullptr);
    std::string words;
    if (n > 0 && msg) {
        const int len =
            WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
        words.resize(static_cast<std::size_t>(len > 0 ? len : 0));
        if (len > 0)
            WideCharToMultiByte(CP_UTF8, 0, msg, static_cast<int>(n), words.data(), len, nullptr,
                                nullptr);
        while (!words.empty() && (words.back() == '\n' || words.back() == '\r' ||
                                  words.back() == ' ' || words.back() == '.'))
            words.pop_back();
    }
    if (msg) LocalFree(msg);
    if (words.empty()) words = "system error";
    return text + words + " (error " + std::to_string(err) + ")";
}

namespace detail {

std::optional<OpenedDevice> openDevice(int port, const std::string& device,
                                       const std::map<int, OpenPort>& open) {
    const std::wstring name = deviceName(device);
    // The driver refuses a second opener; a device reached through a path (wine, a mapped name)
    // may not, and two port numbers on one line would steal each other's replies.
    for (const auto& [n, op] : open) {
        if (lstrcmpiW(deviceName(op.device).c_str(), name.c_str()) == 0) {
            reportRefusal(port, device, ERROR_SHARING_VIOLATION);
            return std::nullopt;
        }
    }
    if (name.empty()) {
        reportRefusal(port, device, ERROR_INVALID_NAME);
        return std::nullopt;
    }
    // No sharing: a comm device is exclusive, and a second opener gets access denied.
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                 OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        reportRefusal(port, device, GetLastError());
        return std::nullopt;
    }
    const auto refuse = [&](DWORD err) -> std::optional<OpenedDevice> {
        CloseHandle(h);
        reportRefusal(port, device, err);
        return std::nullopt;
    };
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    // A file or a printer opens too; only a comm device has a state.
    if (!GetCommState(h, &dcb)) return refuse(ERROR_NOT_SUPPORTED);
    makeRaw(dcb);
    if (!SetCommState(h, &dcb)) return refuse(GetLastError());
    if (!setTimeouts(h, kDefaultWriteTimeoutMs)) return refuse(GetLastError());
    // Bytes that came in while nobody listened answer no request of ours.
    PurgeComm(h, PURGE_RXABORT | PURGE_RXCLEAR | PURGE_TXABORT | PURGE_TXCLEAR);
    return OpenedDevice{h, static_cast<int>(dcb.BaudRate)};
}

void closeDevice(HANDLE handle) { CloseHandle(handle); }

// Parity counts as the DCB does, so it goes in as it is.
static_assert(static_cast<BYTE>(Parity::None) == NOPARITY &&
              static_cast<BYTE>(Parity::Odd) == ODDPARITY &&
              static_cast<BYTE>(Parity::Even) == EVENPARITY &&
              static_cast<BYTE>(Parity::Mark) == MARKPARITY &&
              static_cast<BYTE>(Parity::Space) == SPACEPARITY);

int setLine(int port, const OpenPort& op, const LineSettings& line) {
    const auto parity = static_cast<BYTE>(line.parity);
    DCB old{};
    old.DCBlength = sizeof old;
    if (!GetCommState(op.handle, &old)) return failure(GetLastError());
    DCB dcb = old;
    dcb.BaudRate = static_cast<DWORD>(line.rate);
    dcb.ByteSize = static_cast<BYTE>(line.dataBits);
    dcb.Parity = parity;
    dcb.fParity = parity != NOPARITY;
    dcb.StopBits = line.twoStopBits ? TWOSTOPBITS : ONESTOPBIT;
    if (!SetCommState(op.handle, &dcb)) {
        const DWORD err = GetLastError();
        sio_report(
            port, op.device,
            sio_lineRefusalText(port, op.device, line.rate, line.mode,
                                "the driver refused it (error " + std::to_string(err) + ")"));
        return isGone(err) ? SIO_HANGUP : SIO_BADPARM;
    }
    // Some drivers take any rate and quietly run another; the module would never answer.
    DCB now{};
    now.DCBlength = sizeof now;
    if (!GetCommState(op.handle, &now)) return failure(GetLastError());
    if (now.BaudRate != dcb.BaudRate) {
        SetCommState(op.handle, &old);
        sio_report(port, op.device,
                   sio_lineRefusalText(
                       port, op.device, line.rate, line.mode,
                       "the device runs at " + std::to_string(now.BaudRate) + " bit/s instead"));
        return SIO_BADPARM;
    }
    return SIO_OK;
}

int setFlowControl(const OpenPort& op, const FlowControl& flow) {
    DCB dcb{};
    dcb.DCBlength = sizeof dcb;
    if (!GetCommState(op.handle, &dcb)) return failure(GetLastError());
    dcb.fOutxCtsFlow = flow.hardware;
    dcb.fRtsControl = flow.hardware ? RTS_CONTROL_HANDSHAKE : RTS_CONTROL_ENABLE;
    dcb.fOutX = flow.xonOutput;
    dcb.fInX = flow.xonInput;
    if (!SetCommState(op.handle, &dcb)) return failure(GetLastError());
    return SIO_OK;
}

int setModemLine(const OpenPort& op, ModemLine line, bool on) {
    const DWORD raise = line == ModemLine::Dtr ? SETDTR : SETRTS;
    const DWORD drop = line == ModemLine::Dtr ? CLRDTR : CLRRTS;
    if (EscapeCommFunction(op.handle, on ? raise : drop)) return SIO_OK;
    const DWORD err = GetLastError();
    // A line without modem lines (a virtual port) has nothing to raise; that is not a failure.
    if (err == ERROR_NOT_SUPPORTED) return SIO_OK;
    return failure(err);
}

int setWriteTimeout(const OpenPort& op, std::int32_t totalTimeoutMs) {
    return setTimeouts(op.handle, totalTimeoutMs) ? SIO_OK : failure(GetLastError());
}

int writeDevice(const OpenPort& op, const std::uint8_t* buf, int len) {
    DWORD written = 0;
    if (!WriteFile(op.handle, buf, static_cast<DWORD>(len), &written, nullptr)) {
        const DWORD err = GetLastError();
        if (err == ERROR_TIMEOUT || err == ERROR_SEM_TIMEOUT) return SIO_WRITETIMEOUT;
        return failure(err);
    }
    // The write timeout ran out with part of the frame still unsent.
    return written == static_cast<DWORD>(len) ? SIO_OK : SIO_WRITETIMEOUT;
}

int readDevice(OpenPort& op, std::uint8_t* buf, int len) {
    if (op.inputSeen) {
        op.inputSeen = false;
        DWORD got = 0;
        if (!ReadFile(op.handle, buf, static_cast<DWORD>(len), &got, nullptr))
            return failure(GetLastError());
        if (got > 0) return static_cast<int>(got);
    }
    // A read on an unplugged adapter keeps returning nothing; the status query fails instead.
    DWORD errors = 0;
    COMSTAT stat{};
    if (!ClearCommError(op.handle, &errors, &stat)) return failure(GetLastError());
    DWORD got = 0;
    if (!ReadFile(op.handle, buf, static_cast<DWORD>(len), &got, nullptr))
        return failure(GetLastError());
    return static_cast<int>(got);
}

}  // namespace detail

int sio_waitInput(int port, std::int64_t timeoutUs) {
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::microseconds(timeoutUs > 0 ? timeoutUs : 0);
    for (;;) {
        const int queued = detail::withOpenPort(port, [](OpenPort& op) {
            DWORD errors = 0;
            COMSTAT stat{};
            if (!ClearCommError(op.handle, &errors, &stat)) return failure(GetLastError());
            op.inputSeen = stat.cbInQue > 0;
            return op.inputSeen ? 1 : 0;
        });
        if (queued != 0) return queued;
        if (Clock::now() >= end) return 0;
        // The comm handle is not overlapped, so the queue is polled; short naps keep t3.5 close.
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

}  // namespace tq
