// Writing the report workbook to disk, replacing the earlier report only when
// the new one is complete, and opening it.

#include "brelvix/excel_exporter.h"

#include "brelvix/error.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/utf8.h"
#include "platform/platform.h"

#include <xlsxwriter.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <unistd.h>

namespace brelvix {

namespace {

// Longest text a cell holds, in characters.
constexpr size_t kMaxCellChars = 32767;

// The text without the characters an XML document cannot hold (control
// characters other than tab and line breaks, U+FFFE, U+FFFF), cut to what a
// cell holds. Bytes that are no UTF-8 (a path from the file system) read as
// U+FFFD.
// Whether the text can be written as it stands: well-formed, short enough,
// without a character XML cannot hold.
bool clean_text(std::string_view s)
{
    if (s.size() > kMaxCellChars)
        return false;
    bool ascii = true;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            return false;
        if (c == 0xEF) // may begin U+FFFE or U+FFFF
            return false;
        ascii = ascii && c < 0x80;
    }
    return ascii || core::utf8::find_invalid(s) == std::string_view::npos;
}

std::string cell_text(std::string_view text)
{
    std::string repaired;
    if (core::utf8::find_invalid(text) != std::string_view::npos) {
        repaired = core::utf8::encode(core::utf8::decode(text));
        text = repaired;
    }
    const std::string_view s = text;
    std::string out;
    out.reserve(s.size());
    size_t chars = 0;
    for (size_t i = 0; i < s.size() && chars < kMaxCellChars;) {
        const auto c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        const std::string_view ch = s.substr(i, len);
        i += len;
        if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
            continue;
        if (ch == "\xEF\xBF\xBE" || ch == "\xEF\xBF\xBF")
            continue;
        out += ch;
        ++chars;
    }
    return out;
}

class XlsxFormats {
public:
    explicit XlsxFormats(lxw_workbook* wb) : wb_(wb) {}

    lxw_format* get(const CellStyle& style)
    {
        if (style == CellStyle{})
            return nullptr;
        auto [it, fresh] = formats_.try_emplace(style.key(), nullptr);
        if (fresh)
            it->second = make(style);
        return it->second;
    }

private:
    lxw_format* make(const CellStyle& s)
    {
        lxw_format* f = workbook_add_format(wb_);
        switch (s.font) {
        case Font::Default:
            break;
        case Font::Header:
            format_set_bold(f);
            break;
        case Font::SectionTitle:
            format_set_bold(f);
            format_set_font_size(f, 14);
            break;
        case Font::LedgerTitle:
            format_set_bold(f);
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
            format_set_font_color(f, 0x264468);
            format_set_font_size(f, 13);
            break;
        case Font::GroupHeading:
            format_set_bold(f);
            format_set_font_size(f, 12);
            format_set_font_color(f, 0x0B53C7);
            format_set_underline(f, LXW_UNDERLINE_SINGLE);
            break;
        case Font::Subtotal:
            format_set_bold(f);
            format_set_font_size(f, 12);
            break;
        }
        if (s.alignment.horizontal == HAlign::Left)
            format_set_align(f, LXW_ALIGN_LEFT);
        else if (s.alignment.horizontal == HAlign::Center)
            format_set_align(f, LXW_ALIGN_CENTER);
        if (s.alignment.vertical == VAlign::Top)
            format_set_align(f, LXW_ALIGN_VERTICAL_TOP);
        else if (s.alignment.vertical == VAlign::Center)
            format_set_align(f, LXW_ALIGN_VERTICAL_CENTER);
        if (s.border)
            format_set_border(f, LXW_BORDER_THIN);
        if (s.format != NumFormat::General)
            format_set_num_format(f, std::string(num_format_text(s.format)).c_str());
        return f;
    }

    lxw_workbook* wb_;
    std::map<std::uint32_t, lxw_format*> formats_;
};

void check(lxw_error err, const std::string& sheet)
{
    if (err != LXW_NO_ERROR)
        throw Error("Erreur lors de l'écriture du rapport (feuille \"" + sheet +
                    "\") : " + lxw_strerror(err));
}

// Days since 1970-01-01 as a spreadsheet date serial.
constexpr double kSerialOf1970 = 25569;

void write_sheet(lxw_workbook* wb, XlsxFormats& formats, const Sheet& sheet)
{
    lxw_worksheet* ws = workbook_add_worksheet(wb, sheet.name().c_str());
    if (ws == nullptr)
        throw Error("Erreur lors de l'écriture du rapport : feuille \"" + sheet.name() +
                    "\" refusée.");
    for (const auto& [column, width] : sheet.widths())
        check(worksheet_set_column(ws, static_cast<lxw_col_t>(column - 1),
                                   static_cast<lxw_col_t>(column - 1),
                                   std::min(width, kMaxColumnWidth), nullptr),
              sheet.name());
    const auto& rows = sheet.rows();
    for (size_t r = 0; r < rows.size(); ++r) {
        const auto row = static_cast<lxw_row_t>(r);
        for (size_t c = 0; c < rows[r].size(); ++c) {
            const Cell& cell = rows[r][c];
            const auto col = static_cast<lxw_col_t>(c);
            lxw_format* f = formats.get(cell.style);
            lxw_error err = LXW_NO_ERROR;
            switch (cell.kind) {
            case Cell::Kind::Empty:
                if (f != nullptr)
                    err = worksheet_write_blank(ws, row, col, f);
                break;
            case Cell::Kind::Text:
                err = worksheet_write_string(
                    ws, row, col,
                    clean_text(cell.text) ? cell.text.c_str() : cell_text(cell.text).c_str(), f);
                break;
            case Cell::Kind::Number:
            case Cell::Kind::Amount:
            case Cell::Kind::Integer:
                err = worksheet_write_number(ws, row, col, cell.number, f);
                break;
            case Cell::Kind::DateTime:
                err = worksheet_write_number(ws, row, col, cell.number + kSerialOf1970, f);
                break;
            case Cell::Kind::Bool:
                err = worksheet_write_boolean(ws, row, col, cell.number != 0, f);
                break;
            }
            check(err, sheet.name());
        }
    }
}

bool path_exists(const std::filesystem::path& p)
{
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(p, ec));
}

// Another program holds the workbook open.
bool locked(const std::filesystem::path& target)
{
    const std::filesystem::path folder = target.parent_path();
    const std::string name = target.filename().string();
    return path_exists(folder / ("~$" + name)) || path_exists(folder / (".~lock." + name + "#"));
}

bool refusal(int err)
{
    return err == EACCES || err == EPERM || err == EROFS || err == EISDIR || err == EBUSY ||
           err == ETXTBSY || err == ENOTEMPTY || err == EEXIST;
}

std::string path_text(const std::filesystem::path& p)
{
    return p.string();
}

} // namespace

void write_workbook(const ReportWorkbook& workbook, const std::filesystem::path& file)
{
    lxw_workbook_options options{};
    // Each sheet goes to disk row by row as it is written.
    options.constant_memory = LXW_TRUE;
    lxw_workbook* wb = workbook_new_opt(file.c_str(), &options);
    if (wb == nullptr)
        throw Error("Erreur lors de l'écriture du rapport " + path_text(file) + ".");
    try {
        XlsxFormats formats(wb);
        for (const auto& sheet : workbook.sheets())
            write_sheet(wb, formats, *sheet);
    } catch (...) {
        workbook_close(wb);
        throw;
    }
    const lxw_error err = workbook_close(wb);
    if (err != LXW_NO_ERROR)
        throw Error("Erreur lors de l'écriture du rapport " + path_text(file) + " : " +
                    lxw_strerror(err));
}

SaveStatus save_report_file(const ReportWorkbook& workbook, const std::filesystem::path& target)
{
    if (locked(target))
        return SaveStatus::Refused;
    if (path_exists(target) && ::access(target.c_str(), W_OK) != 0 && refusal(errno))
        return SaveStatus::Refused;

    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temp =
        target.parent_path() /
        ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
         std::to_string(counter++) + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        if (refusal(err))
            return SaveStatus::Refused;
        throw Error("Erreur lors de l'écriture du rapport " + path_text(temp) + " : " +
                    std::strerror(err));
    }
    ::close(fd);

    try {
        write_workbook(workbook, temp);
    } catch (...) {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        throw;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        std::error_code ec;
        std::filesystem::remove(temp, ec);
        if (refusal(err))
            return SaveStatus::Refused;
        throw Error("Erreur lors de l'enregistrement du rapport " + path_text(target) + " : " +
                    std::strerror(err));
    }
    return SaveStatus::Saved;
}

std::filesystem::path save_report(const ReviewResult& review,
                                  const std::filesystem::path& working_directory,
                                  const core::Clock& clock)
{
    const std::filesystem::path folder = working_directory / "export";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec)
        throw Error("Impossible de créer le dossier " + path_text(folder) + " : " + ec.message());

    const ReportWorkbook workbook = write_to_excel(review);
    const std::filesystem::path base(review.base_file_name.empty() ? std::string(kReportFileName)
                                                                   : review.base_file_name);
    const std::filesystem::path target = folder / base;
    if (save_report_file(workbook, target) == SaveStatus::Saved)
        return target;
    core::logging::warning("Accès refusé à " + path_text(target) +
                           " : le rapport est écrit sous un nom horodaté.");
    for (int attempt = 0; attempt < kFallbackAttempts; ++attempt) {
        const std::string stamp = clock.now().toString("yyyyMMdd_HHmmss").toStdString();
        const std::filesystem::path other =
            folder / (base.stem().string() + "_" + stamp + base.extension().string());
        if (save_report_file(workbook, other) == SaveStatus::Saved)
            return other;
    }
    throw Error("Le rapport n'a pas pu être enregistré : l'accès à " + path_text(target) +
                " et aux noms horodatés a été refusé. Fermez le classeur ouvert ou vérifiez les "
                "droits du dossier " +
                path_text(folder) + ".");
}

std::filesystem::path save_excel_with_summary_and_open(const ReviewResult& review,
                                                       const ReportSeams& seams)
{
    const std::filesystem::path report = save_report(review, seams.working_directory, seams.clock);
    const platform::ActionResult opened = seams.platform.open_path(report);
    if (!opened.ok)
        throw Error("Le rapport a été enregistré dans " + path_text(report) +
                    " mais n'a pas pu être ouvert : " + opened.error);
    return report;
}

std::filesystem::path analyser_fec(const std::string& file_path, const ReportSeams& seams)
{
    return save_excel_with_summary_and_open(analyser_fec(file_path), seams);
}

} // namespace brelvix
