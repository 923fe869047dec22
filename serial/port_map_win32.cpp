// The system's serial ports on Windows: the COM names the registry lists (every driver that
// makes a COM port enters it there), described by SetupAPI.
#include <windows.h>
// After windows.h, which they need.
#include <devguid.h>
#include <setupapi.h>

#include <algorithm>
#include <cwctype>
#include <optional>

#include "serial/sio.h"

namespace tq {

namespace {

std::string narrow(const wchar_t* w, std::size_t len) {
    if (len == 0) return {};
    const int n =
        WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), nullptr, 0, nullptr, nullptr);
    if (n <= 0) return {};
    std::string out(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, w, static_cast<int>(len), out.data(), n, nullptr, nullptr);
    return out;
}

// "COM7" -> 7; anything else (other names a driver may enter) -> 0.
int comNumber(const std::wstring& name) {
    if (name.size() < 4 || name.size() > 6) return 0;
    if (std::towupper(name[0]) != L'C' || std::towupper(name[1]) != L'O' ||
        std::towupper(name[2]) != L'M')
        return 0;
    int n = 0;
    for (std::size_t i = 3; i < name.size(); ++i) {
        if (name[i] < L'0' || name[i] > L'9') return 0;
        n = n * 10 + (name[i] - L'0');
    }
    return n;
}

std::wstring registryString(HKEY key, const wchar_t* value) {
    wchar_t buf[256] = {};
    DWORD size = sizeof buf - sizeof(wchar_t);
    DWORD type = 0;
    if (RegQueryValueExW(key, value, nullptr, &type, reinterpret_cast<BYTE*>(buf), &size) !=
            ERROR_SUCCESS ||
        type != REG_SZ)
        return {};
    return std::wstring(buf, wcsnlen(buf, size / sizeof(wchar_t)));
}

std::wstring deviceProperty(HDEVINFO set, SP_DEVINFO_DATA& info, DWORD property) {
    wchar_t buf[512] = {};
    DWORD type = 0;
    if (!SetupDiGetDeviceRegistryPropertyW(set, &info, property, &type,
                                           reinterpret_cast<BYTE*>(buf),
                                           sizeof buf - sizeof(wchar_t), nullptr))
        return {};
    return std::wstring(buf);
}

}  // namespace

// The roots are where the Linux build looks; here the registry is the list.
std::map<int, std::string> sio_systemPortMap(const std::string& /*devRoot*/,
                                             const std::string& /*sysRoot*/) {
    std::map<int, std::string> map;
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DEVICEMAP\\SERIALCOMM", 0, KEY_READ, &key) !=
        ERROR_SUCCESS)
        return map;
    for (DWORD i = 0;; ++i) {
        wchar_t name[256];
        DWORD nameLen = 256;
        wchar_t data[64] = {};
        DWORD dataSize = sizeof data - sizeof(wchar_t);
        DWORD type = 0;
        const LONG r = RegEnumValueW(key, i, name, &nameLen, nullptr, &type,
                                     reinterpret_cast<BYTE*>(data), &dataSize);
        if (r == ERROR_NO_MORE_ITEMS) break;
        if (r != ERROR_SUCCESS || type != REG_SZ) continue;
        const std::wstring com(data, wcsnlen(data, dataSize / sizeof(wchar_t)));
        const int n = comNumber(com);
        if (n >= 1 && n <= kMaxPort) map[n] = "\\\\.\\COM" + std::to_string(n);
    }
    RegCloseKey(key);
    return map;
}

namespace {

struct Adapter {
    std::string friendly, instance;
};

// The Ports-class device whose PortName is the COM name of device, if any.
std::optional<Adapter> adapterOf(const std::string& device) {
    // Only the system's own names have an adapter on record; a mapped path has none.
    std::string name = device;
    if (name.rfind("\\\\.\\", 0) == 0) name.erase(0, 4);
    const int wanted = comNumber(std::wstring(name.begin(), name.end()));
    if (wanted == 0) return std::nullopt;

    const HDEVINFO set =
        SetupDiGetClassDevsW(&GUID_DEVCLASS_PORTS, nullptr, nullptr, DIGCF_PRESENT);
    if (set == INVALID_HANDLE_VALUE) return std::nullopt;
    std::optional<Adapter> found;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; !found && SetupDiEnumDeviceInfo(set, i, &info); ++i) {
        const HKEY key = SetupDiOpenDevRegKey(set, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
        if (key == INVALID_HANDLE_VALUE) continue;
        const std::wstring portName = registryString(key, L"PortName");
        RegCloseKey(key);
        if (comNumber(portName) != wanted) continue;
        std::wstring friendly = deviceProperty(set, info, SPDRP_FRIENDLYNAME);
        if (friendly.empty()) friendly = deviceProperty(set, info, SPDRP_DEVICEDESC);
        wchar_t id[512] = {};
        std::wstring instance;
        if (SetupDiGetDeviceInstanceIdW(set, &info, id, 511, nullptr)) instance = id;
        found = Adapter{narrow(friendly.data(), friendly.size()),
                        narrow(instance.data(), instance.size())};
    }
    SetupDiDestroyDeviceInfoList(set);
    return found;
}

}  // namespace

std::string sio_describeDevice(const std::string& device, const std::string& /*sysRoot*/) {
    const auto a = adapterOf(device);
    return a ? sio_describeWindowsDevice(a->friendly, a->instance) : std::string();
}

std::string sio_deviceSerialNumberOf(const std::string& device, const std::string& /*sysRoot*/) {
    const auto a = adapterOf(device);
    return a ? sio_windowsSerialNumber(a->instance) : std::string();
}

}  // namespace tq
