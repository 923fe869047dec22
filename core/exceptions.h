#pragma once
// The Modbus exception codes with their names: Chinese as the monitor has always shown them,
// English for the command line and the English window. The one list of them.
#include <array>
#include <cstdint>
#include <string_view>

namespace tq {

struct ExceptionText {
    std::uint8_t code;
    std::string_view chinese;
    std::string_view english;
};

inline constexpr std::array<ExceptionText, 9> kExceptionTexts{{
    {0x01, "非法功能", "illegal function"},
    {0x02, "非法数据地址", "illegal data address"},
    {0x03, "非法数据值", "illegal data value"},
    {0x04, "从站设备故障", "server device failure"},
    {0x05, "确认", "acknowledge"},
    {0x06, "从站设备忙", "server device busy"},
    {0x08, "存储奇偶性差错", "memory parity error"},
    {0x0A, "不可用网关路径", "gateway path unavailable"},
    {0x0B, "网关目标设备响应失败", "gateway target device failed to respond"},
}};
// What the monitor names a code the list does not have.
inline constexpr ExceptionText kUnknownException{0, "未知异常", "unknown exception"};

// The code's names; nullptr for a code the list does not have.
constexpr const ExceptionText* findException(std::uint8_t code) {
    for (const ExceptionText& e : kExceptionTexts)
        if (e.code == code) return &e;
    return nullptr;
}

}  // namespace tq
