// Writing the report workbook to disk, replacing the earlier report only when
// the new one is complete, and opening it.

#include "brelvix/excel_exporter.h"

#include "brelvix/error.h"
#include "core/clock.h"
#include "core/logging.h"
#include "core/utf8.h"
#include "platform/platform.h"

#include <xlsxwriter.h>
#include <zip.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <regex>
#include <sys/statvfs.h>
#include <unistd.h>

namespace brelvix {

namespace {

// Longest text a cell holds, in characters.
constexpr size_t kMaxCellChars = 32767;

// The text without the characters an XML document cannot hold (control
// characters other than tab and line breaks, U+FFFE, U+FFFF), cut to what a
// cell holds. Bytes that are no UTF-8 (a path from the file system) read as
// U+FFFD.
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
    for (int r = 1; r <= sheet.row_count(); ++r) {
        const auto row = static_cast<lxw_row_t>(r - 1);
        const ConstRowCells cells = sheet.row(r);
        for (size_t c = 0; c < cells.size(); ++c) {
            const Cell& cell = cells[c];
            const auto col = static_cast<lxw_col_t>(c);
            lxw_format* f = formats.get(cell.style);
            lxw_error err = LXW_NO_ERROR;
            switch (cell.kind) {
            case Cell::Kind::Empty:
                if (f != nullptr)
                    err = worksheet_write_blank(ws, row, col, f);
                break;
            case Cell::Kind::Text:
                err = worksheet_write_string(ws, row, col, cell_text(cell.text()).c_str(), f);
                break;
            case Cell::Kind::Number:
            case Cell::Kind::Amount:
            case Cell::Kind::Integer:
                err = worksheet_write_number(ws, row, col, cell.value(), f);
                break;
            case Cell::Kind::DateTime:
                err = worksheet_write_number(ws, row, col, cell.number() + kSerialOf1970, f);
                break;
            case Cell::Kind::Bool:
                err = worksheet_write_boolean(ws, row, col, cell.number() != 0, f);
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

// The cause of a failed write as the user reads it.
std::string cause_text(int err)
{
    switch (err) {
    case ENOSPC:
        return "disque plein";
    case EDQUOT:
        return "quota de disque dépassé";
    case EFBIG:
        return "fichier trop volumineux pour le disque";
    case EIO:
        return "erreur de lecture ou d'écriture du disque";
    case EROFS:
        return "disque en lecture seule";
    default:
        return {};
    }
}

// Why writing into `folder` failed, from the error the system gave (errno
// after the write, 0 when none was kept) or else from the room left.
std::string failure_cause(int err, const std::filesystem::path& folder, const ReportDisk& disk)
{
    if (std::string text = cause_text(err); !text.empty())
        return text;
    if (disk.free_bytes(folder) < kLowFreeBytes)
        return cause_text(ENOSPC);
    return "le fichier écrit est incomplet";
}

[[noreturn]] void write_failure(const std::filesystem::path& target, const std::string& cause)
{
    throw Error("Le rapport n'a pas pu être enregistré dans " + target.string() + " : " + cause +
                ". Aucun rapport existant n'a été modifié.");
}

// The parts every report holds, and one sheet part per sheet.
std::vector<std::string> required_parts(size_t sheets)
{
    std::vector<std::string> parts = {"[Content_Types].xml", "_rels/.rels", "xl/workbook.xml",
                                      "xl/_rels/workbook.xml.rels", "xl/styles.xml"};
    for (size_t k = 1; k <= sheets; ++k)
        parts.push_back("xl/worksheets/sheet" + std::to_string(k) + ".xml");
    return parts;
}

// Whether the package at `file` opens and holds every part, none empty, each
// read whole with its checksum right.
bool package_is_complete(const std::filesystem::path& file, size_t sheets)
{
    int error = 0;
    zip_t* zip = zip_open(file.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
    if (zip == nullptr)
        return false;
    bool complete = true;
    for (const std::string& part : required_parts(sheets)) {
        zip_stat_t st;
        if (zip_stat(zip, part.c_str(), 0, &st) != 0 || st.size == 0)
            complete = false;
    }
    std::vector<char> block(size_t{1} << 16);
    const zip_int64_t entries = zip_get_num_entries(zip, 0);
    for (zip_int64_t k = 0; complete && k < entries; ++k) {
        zip_file_t* f = zip_fopen_index(zip, static_cast<zip_uint64_t>(k), 0);
        if (f == nullptr) {
            complete = false;
            break;
        }
        zip_int64_t got;
        while ((got = zip_fread(f, block.data(), block.size())) > 0) {
        }
        complete = got == 0 && zip_fclose(f) == 0;
    }
    zip_discard(zip);
    return complete;
}

// Our temporary reports: "." + the report's name + "." + digits + "." +
// digits + ".tmp".
bool our_temporary(const std::string& name)
{
    static const std::regex pattern(R"(^\..+\.xlsx\.[0-9]+\.[0-9]+\.tmp$)");
    return std::regex_match(name, pattern);
}

// Removes what saves broken off long ago left in the folder: our temporary
// reports older than an hour (a save still under way is younger).
void remove_stale_temporaries(const std::filesystem::path& folder)
{
    std::error_code ec;
    const auto limit = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::error_code item;
        if (!our_temporary(e.path().filename().string()) || !e.is_regular_file(item))
            continue;
        const auto written = e.last_write_time(item);
        if (!item && written < limit && std::filesystem::remove(e.path(), item))
            core::logging::warning("Fichier temporaire abandonné supprimé : " + e.path().string());
    }
}

// Flushes the folder's entry of a renamed file to the disk.
void sync_folder(const std::filesystem::path& folder, const ReportDisk& disk)
{
    const int fd =
        ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    if (const int err = disk.sync(fd); err != 0)
        core::logging::warning("Le dossier " + folder.string() +
                               " n'a pas pu être écrit sur le disque : " + std::strerror(err));
    ::close(fd);
}

} // namespace

int ReportDisk::sync(int fd) const
{
    return ::fsync(fd) == 0 ? 0 : errno;
}

std::uint64_t ReportDisk::free_bytes(const std::filesystem::path& folder) const
{
    struct statvfs st {};
    if (::statvfs(folder.c_str(), &st) != 0)
        return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(st.f_bavail) * st.f_frsize;
}

const ReportDisk& system_disk()
{
    static const ReportDisk disk;
    return disk;
}

void write_workbook(const ReportWorkbook& workbook, const std::filesystem::path& file)
{
    lxw_workbook_options options{};
    // Each sheet goes to disk row by row as it is written, into temporary
    // files beside the report: the report's own disk is the one that must
    // hold it, whatever room the system's temporary folder has.
    options.constant_memory = LXW_TRUE;
    std::string tmpdir = file.parent_path().empty() ? "." : file.parent_path().string();
    options.tmpdir = tmpdir.data();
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

SaveStatus save_report_file(const ReportWorkbook& workbook, const std::filesystem::path& target,
                            const ReportDisk& disk)
{
    if (locked(target))
        return SaveStatus::Refused;
    if (path_exists(target) && ::access(target.c_str(), W_OK) != 0 && refusal(errno))
        return SaveStatus::Refused;
    const std::filesystem::path folder = target.parent_path();
    remove_stale_temporaries(folder.empty() ? "." : folder);

    static std::atomic<unsigned> counter{0};
    const std::filesystem::path temp =
        folder / ("." + target.filename().string() + "." + std::to_string(::getpid()) + "." +
                  std::to_string(counter++) + ".tmp");
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        const int err = errno;
        if (refusal(err))
            return SaveStatus::Refused;
        write_failure(target, cause_text(err).empty() ? std::strerror(err) : cause_text(err));
    }
    ::close(fd);
    // Whatever fails from here on, the temporary file goes and the target
    // stays as it was.
    auto discard = [&] {
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    };

    // The library may lose a write error and still answer success: the
    // finished file is read back before it may replace anything.
    errno = 0;
    try {
        write_workbook(workbook, temp);
    } catch (const Error&) {
        // Named by its cause when the disk failed, as the library says it
        // otherwise (a sheet it refused).
        const int err = errno;
        discard();
        if (!cause_text(err).empty() || disk.free_bytes(folder) < kLowFreeBytes)
            write_failure(target, failure_cause(err, folder, disk));
        throw;
    } catch (...) {
        discard();
        throw;
    }
    const int write_errno = errno;
    if (!package_is_complete(temp, workbook.sheets().size())) {
        discard();
        write_failure(target, failure_cause(write_errno, folder, disk));
    }
    // On the disk before it takes the report's name, so that a power cut
    // leaves the old report or the new one, never an empty file.
    const int sync_fd = ::open(temp.c_str(), O_RDONLY | O_CLOEXEC);
    const int sync_err = sync_fd < 0 ? errno : disk.sync(sync_fd);
    if (sync_fd >= 0)
        ::close(sync_fd);
    if (sync_err != 0) {
        discard();
        write_failure(target, failure_cause(sync_err, folder, disk));
    }

    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        discard();
        if (refusal(err))
            return SaveStatus::Refused;
        throw Error("Erreur lors de l'enregistrement du rapport " + path_text(target) + " : " +
                    std::strerror(err));
    }
    sync_folder(folder, disk);
    return SaveStatus::Saved;
}

std::filesystem::path save_report(const ReviewResult& review,
                                  const std::filesystem::path& working_directory,
                                  const core::Clock& clock, const ReportDisk& disk)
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
    if (save_report_file(workbook, target, disk) == SaveStatus::Saved)
        return target;
    core::logging::warning("Accès refusé à " + path_text(target) +
                           " : le rapport est écrit sous un nom horodaté.");
    for (int attempt = 0; attempt < kFallbackAttempts; ++attempt) {
        const std::string stamp = clock.now().toString("yyyyMMdd_HHmmss").toStdString();
        const std::filesystem::path other =
            folder / (base.stem().string() + "_" + stamp + base.extension().string());
        if (save_report_file(workbook, other, disk) == SaveStatus::Saved)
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
    const std::filesystem::path report =
        save_report(review, seams.working_directory, seams.clock,
                    seams.disk != nullptr ? *seams.disk : system_disk());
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
