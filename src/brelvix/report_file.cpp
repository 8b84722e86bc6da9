// Writing the report workbook to disk, replacing the earlier report only when
// the new one is complete, and opening it.

#include "brelvix/excel_exporter.h"

#include "brelvix/error.h"
#include "brelvix/package_check.h"
#include "core/clock.h"
#include "core/file_save.h"
#include "core/logging.h"
#include "platform/platform.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <map>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace brelvix {

namespace {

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

// Removes what saves broken off long ago left in the folder: the temporary
// files of reports (any name: a time-stamped report is never written again)
// older than an hour, a save still under way being younger.
void remove_stale_temporaries(const std::filesystem::path& folder)
{
    const auto of_report = [](std::string_view name) {
        return name.size() > 5 && name.substr(name.size() - 5) == ".xlsx";
    };
    for (const auto& removed : core::remove_stale_temporaries(folder, of_report))
        core::logging::warning("Fichier temporaire abandonné supprimé : " + removed.string());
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

SaveStatus save_report_file(const ReportWorkbook& workbook, const std::filesystem::path& target,
                            const ReportDisk& disk)
{
    if (locked(target))
        return SaveStatus::Refused;
    // A linked report is written where it lives, and the link stays a link;
    // a link that leads nowhere (a loop) is left as it is, like a locked one.
    std::error_code link_error;
    const std::filesystem::path file = core::resolve_links(target, link_error);
    if (link_error)
        return SaveStatus::Refused;
    if (file != target && locked(file))
        return SaveStatus::Refused;
    if (path_exists(file) && ::access(file.c_str(), W_OK) != 0 && refusal(errno))
        return SaveStatus::Refused;
    const std::filesystem::path folder = core::folder_of(file);
    // A link into a folder that is gone (a drive not plugged in) is left as
    // it is too; nothing creates folders where it points.
    std::error_code folder_error;
    if (file != target && !std::filesystem::is_directory(folder, folder_error))
        return SaveStatus::Refused;
    remove_stale_temporaries(folder);

    // Created new: a name that exists (a link or a file planted there, a
    // leftover) is passed over, so the report is never written through it.
    const core::NewTemporary created = core::create_temporary(file, 0644);
    if (created.fd < 0) {
        const int err = errno;
        if (refusal(err))
            return SaveStatus::Refused;
        write_failure(target, cause_text(err).empty() ? std::strerror(err) : cause_text(err));
    }
    const std::filesystem::path& temp = created.path;
    int fd = created.fd;
    // Whatever fails from here on, the temporary file goes and the target
    // stays as it was.
    auto discard = [&] {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
        std::error_code ec;
        std::filesystem::remove(temp, ec);
    };

    // The finished file is read back before it may replace anything: a
    // write the system accepted can still leave a part that does not inflate.
    errno = 0;
    try {
        write_workbook(workbook, fd, temp);
    } catch (const Error&) {
        // Named by its cause when the disk failed; any other failure (a sheet
        // name refused) says it itself.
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
    // A report replaced in a shared folder keeps its group and its mode.
    core::keep_group_and_mode(fd, file, true);
    // On the disk before it takes the report's name, so that a power cut
    // leaves the old report or the new one, never an empty file.
    int sync_err = disk.sync(fd);
    if (::close(std::exchange(fd, -1)) != 0 && sync_err == 0)
        sync_err = errno;
    if (sync_err != 0) {
        discard();
        write_failure(target, failure_cause(sync_err, folder, disk));
    }

    if (::rename(temp.c_str(), file.c_str()) != 0) {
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
