#include "device/catalogue.h"

namespace tq {

namespace {

using IC = InputCheck;
using WE = WordEncoding;
using CL = Clearing;

std::vector<RequestRow> buildCatalogue() {
    std::vector<RequestRow> rows;
    auto read = [&](std::string_view button, std::string_view caption, CL clearing,
                    std::vector<std::string_view> emptied, std::int32_t kind,
                    std::string_view text) {
        RequestRow r;
        r.button = button;
        r.caption = caption;
        r.clearing = clearing;
        r.emptied = std::move(emptied);
        r.kind = kind;
        r.text = text;
        rows.push_back(std::move(r));
        return &rows.back();
    };
    auto ticked = [](RequestRow* r, std::string_view box, std::int32_t kind,
                     std::string_view text) {
        r->tickedBy = box;
        r->tickedKind = kind;
        r->tickedText = text;
    };
    auto write = [&](std::string_view button, std::string_view caption, IC check, bool kindFirst,
                     std::vector<std::string_view> inputs, WE encoding, std::string_view text) {
        RequestRow r;
        r.button = button;
        r.caption = caption;
        r.check = check;
        r.kindFirst = kindFirst;
        r.inputs = std::move(inputs);
        r.encoding = encoding;
        r.kind = 0;
        r.text = text;
        rows.push_back(std::move(r));
    };

    // Real-time temperature; temp_High picks the 0.01 degC block at the click.
    ticked(read("Command8", "读取CH1", CL::Blank, {"CH1"}, 2, "SS 03 00 28 00 01"), "temp_High", 2,
           "SS 03 00 3C 00 01");
    ticked(read("Command9", "读取CH2", CL::Blank, {"CH2"}, 3, "SS 03 00 29 00 01"), "temp_High", 3,
           "SS 03 00 3D 00 01");
    ticked(read("Command10", "读取CH3", CL::Blank, {"CH3"}, 4, "SS 03 00 2A 00 01"), "temp_High", 4,
           "SS 03 00 3E 00 01");
    ticked(read("Command11", "读取CH4", CL::Blank, {"CH4"}, 5, "SS 03 00 2B 00 01"), "temp_High", 5,
           "SS 03 00 3F 00 01");
    ticked(read("Command12", "读取所有", CL::Blank, {"CH1", "CH2", "CH3", "CH4"}, 6,
                "SS 03 00 28 00 08"),
           "temp_High", 6, "SS 03 00 3C 00 08");

    // NTC resistance; H_RES picks the 32-bit block, and the kind records it.
    ticked(read("Command70", "读取CH1", CL::Empty, {"RES0"}, 50, "SS 03 00 50 00 01"), "H_RES", 60,
           "SS 03 03 20 00 02");
    ticked(read("Command69", "读取CH2", CL::Empty, {"RES1"}, 51, "SS 03 00 51 00 01"), "H_RES", 61,
           "SS 03 03 22 00 02");
    ticked(read("Command68", "读取CH3", CL::Empty, {"RES2"}, 52, "SS 03 00 52 00 01"), "H_RES", 62,
           "SS 03 03 24 00 02");
    ticked(read("Command67", "读取CH4", CL::Empty, {"RES3"}, 53, "SS 03 00 53 00 01"), "H_RES", 63,
           "SS 03 03 26 00 02");
    ticked(read("Command66", "读取所有", CL::Empty, {"RES0", "RES1", "RES2", "RES3"}, 58,
                "SS 03 00 50 00 04"),
           "H_RES", 68, "SS 03 03 20 00 08");

    // B values.
    read("Command27", "读取CH1", CL::Empty, {"Array_type_CH1"}, 20, "SS 03 02 58 00 01");
    read("Command40", "读取CH2", CL::Empty, {"Array_type_CH2"}, 21, "SS 03 02 59 00 01");
    read("Command42", "读取CH3", CL::Empty, {"Array_type_CH3"}, 22, "SS 03 02 5A 00 01");
    read("Command44", "读取CH4", CL::Empty, {"Array_type_CH4"}, 23, "SS 03 02 5B 00 01");
    // This read-all always goes to station 00.
    read("Command54", "读取所有", CL::Empty,
         {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"}, 28,
         "00 03 02 58 00 04");
    write("Command26", "设置", IC::Numeric, true, {"Array_type_CH1"}, WE::BValue,
          "SS 06 02 58 HH LL");
    write("Command41", "设置", IC::Numeric, true, {"Array_type_CH2"}, WE::BValue,
          "SS 06 02 59 HH LL");
    write("Command43", "设置", IC::Numeric, true, {"Array_type_CH3"}, WE::BValue,
          "SS 06 02 5A HH LL");
    write("Command45", "设置", IC::Numeric, true, {"Array_type_CH4"}, WE::BValue,
          "SS 06 02 5B HH LL");
    write("Command55", "设置所有", IC::Numeric, false,
          {"Array_type_CH1", "Array_type_CH2", "Array_type_CH3", "Array_type_CH4"}, WE::BValue,
          "SS 10 02 58 00 04 08 H1 L1 H2 L2 H3 L3 H4 L4");

    // Offsets. Only the channel 1 write sets its kind before the check.
    read("Command2", "读取", CL::Blank, {"just1"}, 31, "SS 03 01 F4 00 01");
    read("Command14", "读取", CL::Blank, {"just2"}, 32, "SS 03 01 F5 00 01");
    read("Command16", "读取", CL::Blank, {"just3"}, 33, "SS 03 01 F6 00 01");
    read("Command18", "读取", CL::Blank, {"just4"}, 34, "SS 03 01 F7 00 01");
    // This read-all always goes to station 00.
    read("Command22", "读取所有", CL::Blank, {"just1", "just2", "just3", "just4"}, 39,
         "00 03 01 F4 00 08");
    write("Command3", "设置", IC::Numeric, true, {"just1"}, WE::Offset, "SS 06 01 F4 HH LL");
    write("Command13", "设置", IC::Numeric, false, {"just2"}, WE::Offset, "SS 06 01 F5 HH LL");
    write("Command15", "设置", IC::Numeric, false, {"just3"}, WE::Offset, "SS 06 01 F6 HH LL");
    write("Command17", "设置", IC::Numeric, false, {"just4"}, WE::Offset, "SS 06 01 F7 HH LL");
    write("Command19", "设置所有", IC::Numeric, false, {"just1", "just2", "just3", "just4"},
          WE::Offset, "SS 10 01 F4 00 04 08 H1 L1 H2 L2 H3 L3 H4 L4");

    // Line settings and station address.
    read("Command7", "读取", CL::None, {}, 10, "SS 03 00 1F 00 01");
    write("Command6", "设置", IC::Selection, false, {"bt"}, WE::Code, "SS 06 00 1F 00 CC");
    read("Command57", "读取", CL::Selection, {"usart_PS"}, 41, "SS 03 00 09 00 01");
    write("Command60", "设置", IC::Selection, false, {"usart_PS"}, WE::Code, "SS 06 00 09 00 CC");
    read("Command65", "读取", CL::Selection, {"usart_stop"}, 40, "SS 03 00 08 00 01");
    write("Command64", "设置", IC::Selection, false, {"usart_stop"}, WE::Code, "SS 06 00 08 00 CC");
    read("Command20", "读取", CL::Blank, {"fhGPRSaddr"}, 9, "SS 03 00 1E 00 01");
    write("Command21", "设置", IC::Numeric, false, {"fhGPRSaddr"}, WE::StationAddress,
          "SS 06 00 1E HH LL");

    // Module.
    read("Command25", "读取", CL::None, {}, 8, "SS 03 00 20 00 01");
    read("Command58", "读取", CL::None, {}, 11, "SS 03 00 21 00 01");
    write("Command59", "重启模块", IC::None, false, {}, WE::RestartKey, "SS 06 00 25 KH KL");
    write("Command61", "复位通信参数", IC::None, false, {}, WE::ResetKey, "SS 06 01 09 KH KL");
    rows.back().kind = 7;  // the reset is the one write whose echo is decoded

    return rows;
}

}  // namespace

const std::vector<RequestRow>& RequestCatalogue() {
    static const std::vector<RequestRow> rows = buildCatalogue();
    return rows;
}

const RequestRow* FindRequest(std::string_view button) {
    for (const auto& r : RequestCatalogue())
        if (r.button == button) return &r;
    return nullptr;
}

}  // namespace tq
