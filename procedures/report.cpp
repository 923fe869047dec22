#include "procedures/report.h"

#include <cmath>
#include <filesystem>
#include <fstream>

#include "device/numbers.h"
#include "formats/iso_time.h"

namespace tq {

std::string reportHeader() {
    return "time,port,id," + reportValuesHeader() + ",result,version," + reportCheckHeader();
}

std::string reportRow(std::chrono::system_clock::time_point when, std::string_view port,
                      const ApplyResult& r, std::string_view version) {
    std::string row = isoTime(when) + "," + csvField(port) + ",";
    if (r.haveBefore) row += std::to_string(r.before.id);
    if (r.haveAfter || r.haveBefore) {
        // Before a read-back, the after side is what the module confirmed, column by column.
        const auto b = r.haveBefore ? reportValueColumns(r.before) : std::vector<std::string>(12);
        auto a = reportValueColumns(r.haveAfter ? r.after : r.taken);
        for (std::size_t i = 0; i < 12; ++i) {
            if (!r.haveAfter && !r.takenColumns[i]) a[i].clear();
            row += "," + b[i] + "," + a[i];
        }
    } else {
        row += "," + reportValueCells(nullptr, nullptr);
    }
    row += r.incomplete ? ",incomplete," : r.pass ? ",pass," : ",fail,";
    row += csvField(version) + "," + reportCheckCells(r.check ? &*r.check : nullptr);
    return row;
}

bool ReportEntry::put(const std::string& row, std::string& error) {
    std::error_code ec;
    if (m_at) {
        // Back to where this entry's row starts; the rest of the file is that row.
        std::filesystem::resize_file(m_path, *m_at, ec);
        if (ec) {
            error = "cannot write the report " + m_path + ": " + ec.message();
            return false;
        }
    } else {
        const bool fresh =
            !std::filesystem::exists(m_path, ec) || std::filesystem::file_size(m_path, ec) == 0;
        std::ofstream out(m_path, std::ios::app | std::ios::binary);
        if (!out) {
            error = "cannot open the report " + m_path + " for appending";
            return false;
        }
        if (fresh) out << reportHeader() << "\n";
        out.flush();
        if (!out) {
            error = "cannot write the report " + m_path;
            return false;
        }
        out.close();
        m_at = std::filesystem::file_size(m_path, ec);
        if (ec) m_at.reset();
    }
    std::ofstream out(m_path, std::ios::app | std::ios::binary);
    out << row << "\n";
    out.flush();
    if (!out) {
        error = "cannot write the report " + m_path;
        return false;
    }
    return true;
}

std::set<std::uint16_t> passedIdsInReport(const std::string& path) {
    // Columns: time, port, id, 12 values before and after, result.
    constexpr std::size_t kId = 2, kResult = 3 + 24;
    std::set<std::uint16_t> ids;
    std::ifstream in(path, std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        const auto cells = splitCsvLine(line);
        if (cells.size() <= kResult || cells[kResult] != "pass") continue;
        const auto id = parseNumber(cells[kId]);
        if (id && *id >= 0 && *id <= 0xFFFF && *id == std::floor(*id))
            ids.insert(static_cast<std::uint16_t>(*id));
    }
    return ids;
}

}  // namespace tq
