#pragma once

// The review report export/export_anomalies.xlsx: its sheets built in memory, written once, then
// opened.

#include "brelvix/analyzer.h"
#include "brelvix/report_sheet.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace core {
class Clock;
}
namespace platform {
class Platform;
}

// The review report: the sheet operations that shape each sheet, the sheets
// built from a review, and the workbook export/export_anomalies.xlsx written
// once and opened.
namespace brelvix {

class PoolTexts;

// The report's sheets in memory, in order of creation until they are sorted.
class ReportWorkbook {
public:
    Sheet& add_sheet(std::string name);
    Sheet* sheet(std::string_view name);
    const std::vector<std::unique_ptr<Sheet>>& sheets() const { return sheets_; }
    std::vector<std::unique_ptr<Sheet>>& sheets() { return sheets_; }

private:
    std::vector<std::unique_ptr<Sheet>> sheets_;
};

// Sheet operations. Positions handed to apply_number_format count from 0 at
// column A; every other column number counts from 1.

// Every cell of the column from start_row to the last row gets the alignment.
void apply_alignment(Sheet& worksheet, std::string_view col_letter, Alignment alignment,
                     int start_row = 1);
// Applique un format numérique spécifique à des colonnes.
void apply_number_format(Sheet& worksheet, const std::vector<int>& col_indices,
                         NumFormat num_format, int start_row = 3);
// Ajoute des bordures fines autour d'un tableau.
void apply_borders(Sheet& worksheet, int start_row = 1, int start_col = 1);
// Inserts a row 1 holding "Résultats de l'analyse du fichier " and the path.
void add_title_to_sheet(Sheet& worksheet, std::string_view input_file_path, Font font_style);
// Ajuste la largeur des colonnes en fonction du contenu, avec un facteur
// multiplicatif pour le formatage.
void adjust_column_width(Sheet& worksheet, int start_row = 2, double width_multiplier = 1.2);
// Alignment from row 1, number formats from row 3, then borders and widths
// from start_row.
void format_worksheet(Sheet& worksheet, const std::vector<std::string>& alignment_cols,
                      const std::vector<std::vector<int>>& number_format_cols,
                      const std::vector<NumFormat>& number_formats, int start_row,
                      double width_multiplier);
// Writes entries of the table as a titled, formatted ledger sheet. With
// columns_to_keep the entries are cut to those columns and sorted by account
// number then date; without, every column the table holds is kept in file
// order. The cells share the texts of `texts` (of df) when given, and borrow
// texts of df: df must outlive the sheet.
void process_grand_livre_sheet(const FecTable& df, const EntryList& details_df,
                               const std::string& sheet_name, ReportWorkbook& writer,
                               std::string_view input_file_path, Font font_style,
                               const std::vector<Col>& columns_to_keep, int date_col_index,
                               PoolTexts* texts = nullptr);
// Insère deux lignes à chaque changement dans la colonne col_index : a
// subtotal row (label in F, debit and credit sums in G and H, balance in I)
// after each third party, the last one included, and a heading with the next
// third party's name; then the name column and the one after it are removed.
// The cells move within the sheet's array, which grows only when the rows
// inserted outweigh the columns removed: a large ledger is never held twice.
void insert_blank_rows_on_change(Sheet& worksheet, int col_index, int comp_aux_col_index,
                                 int start_row = 3);

// The sheets of the report of a review, sorted in the report's order; nothing
// is written. Cells borrow texts of review.df_data: the review must outlive
// the workbook. Throws Error when a sheet would exceed kMaxSheetRows.
ReportWorkbook write_to_excel(const ReviewResult& review);

inline constexpr int kMaxSheetRows = 1048576;
inline constexpr double kMaxColumnWidth = 255;

// Writes the sheets as an .xlsx package through `fd`, an empty file open for
// writing at its start, which stays the caller's to flush and close; `file`
// names it in error messages. Throws Error (errno as the failing call left it).
void write_workbook(const ReportWorkbook& workbook, int fd, const std::filesystem::path& file);

// The same into a file of the caller's own at `file`, created or emptied (a
// link there is refused, not followed) and closed. The user's reports are
// saved through save_report_file instead. Throws Error.
void write_workbook(const ReportWorkbook& workbook, const std::filesystem::path& file);

// The disk calls of the report's last steps, replaceable in tests.
class ReportDisk {
public:
    virtual ~ReportDisk() = default;
    // Flushes the open file or folder to the disk: 0, or the errno.
    virtual int sync(int fd) const;
    // The bytes the folder's disk has free for us; the largest value when
    // unknown.
    virtual std::uint64_t free_bytes(const std::filesystem::path& folder) const;
};
const ReportDisk& system_disk();

// Below this room a failed write is put down to a full disk.
inline constexpr std::uint64_t kLowFreeBytes = std::uint64_t{1} << 20;

// Whether the report file was written, or access to it refused.
enum class SaveStatus { Saved, Refused };

// Writes the report of the review to `target` through a temporary file in the
// same folder, renamed over
// the target only once read back whole (every part present, non-empty, with
// its checksum right) and flushed to the disk; the folder is flushed after
// the rename. A target that is a symbolic link is written to the file it
// leads to (or would create, when it dangles), and stays a link. Our
// temporary files left in that folder by saves broken off over an hour ago
// are removed first. A target that is locked (another program's lock
// file beside it or beside the file it leads to), whose folder refuses the
// write or whose links cannot be followed (a loop, or a folder that is gone)
// is Refused and left untouched. A write that fails leaves the target byte for byte as it was and
// throws Error "Le rapport n'a pas pu être enregistré dans PATH : CAUSE.
// Aucun rapport existant n'a été modifié.", the cause in French ("disque
// plein" ...); other failures throw Error too.
SaveStatus save_report_file(const ReportWorkbook& workbook, const std::filesystem::path& target,
                            const ReportDisk& disk = system_disk());

// How many time-stamped names are tried after the target was refused.
inline constexpr int kFallbackAttempts = 3;

// Writes the report into `working_directory`/export/`base_file_name`, or,
// when that file is refused, under a time-stamped name (export_anomalies_
// then "%Y%m%d_%H%M%S"); returns the path written. Throws Error.
std::filesystem::path save_report(const ReviewResult& review,
                                  const std::filesystem::path& working_directory,
                                  const core::Clock& clock, const ReportDisk& disk = system_disk());

// What the last step of a review acts through.
struct ReportSeams {
    platform::Platform& platform;
    const core::Clock& clock;
    std::filesystem::path working_directory;
    const ReportDisk* disk = nullptr; // the system's when null
};

// Saves the report of the review and has the desktop open it, without waiting
// for the application. Returns the report's path. Throws Error.
std::filesystem::path save_excel_with_summary_and_open(const ReviewResult& review,
                                                       const ReportSeams& seams);

// The whole review of one FEC file, as the review command runs it: the
// analysis (analyser_fec(file_path) of the analyzer), the report saved, the
// report opened. Returns the report's path. Throws Error with the French text
// for the user.
std::filesystem::path analyser_fec(const std::string& file_path, const ReportSeams& seams);

} // namespace brelvix
