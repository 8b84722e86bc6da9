#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace brelvix_report_test {

// The workbook as Debian's openpyxl reads it (see dump_workbook.py): sheet
// names, and per sheet its extent, custom widths and styled or valued cells.
inline nlohmann::json read_workbook(const std::filesystem::path& xlsx)
{
    const char* python = std::getenv("KA_SYSTEM_PYTHON");
    QProcess p;
    p.start(QString::fromUtf8(python != nullptr ? python : "/usr/bin/python3"),
            QStringList{QString::fromUtf8(KA_TEST_SOURCE_DIR "/dump_workbook.py"),
                        QString::fromStdString(xlsx.string())});
    if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        ADD_FAILURE() << "openpyxl could not read " << xlsx << ": "
                      << p.readAllStandardError().toStdString();
        return nlohmann::json::object();
    }
    return nlohmann::json::parse(p.readAllStandardOutput().toStdString());
}

// The width a column set to `w` characters carries in the file: the writer
// stores it with the cell padding in 1/256 of a character, as the
// spreadsheet application does.
inline double stored_width(double w)
{
    const double pixels = std::floor(w * 7 + 0.5) + 5;
    return std::floor(pixels / 7 * 256) / 256;
}

// The first difference between two reports, as "sheet cell: expected / got".
inline std::string first_difference(const nlohmann::json& expected, const nlohmann::json& got)
{
    if (expected["sheets"] != got["sheets"])
        return "sheets: " + expected["sheets"].dump() + " / " + got["sheets"].dump();
    for (const auto& [sheet, detail] : expected["detail"].items()) {
        const nlohmann::json& other = got["detail"][sheet];
        for (const char* key : {"max_row", "max_column", "widths"})
            if (detail[key] != other[key])
                return sheet + " " + key + ": " + detail[key].dump() + " / " + other[key].dump();
        for (const auto& [ref, cell] : detail["cells"].items())
            if (!other["cells"].contains(ref) || other["cells"][ref] != cell)
                return sheet + " " + ref + ": " + cell.dump() + " / " +
                       (other["cells"].contains(ref) ? other["cells"][ref].dump() : "none");
        for (const auto& [ref, cell] : other["cells"].items())
            if (!detail["cells"].contains(ref))
                return sheet + " " + ref + ": none / " + cell.dump();
    }
    return expected == got ? "" : "elsewhere";
}

} // namespace brelvix_report_test
