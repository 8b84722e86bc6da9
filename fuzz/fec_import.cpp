// An FEC file: imported, its entries counted against the file's lines, then reviewed, and the
// review's synthesis note written (its totals run over many accounts, near the 64-bit limits).
#include "support.h"

#include "brelvix/analyzer.h"
#include "brelvix/error.h"
#include "brelvix/redactor.h"

#include <algorithm>
#include <cstring>

namespace {

// The lines that hold an entry, counted apart from the parser: after an optional byte-order mark,
// lines end with a line feed (a carriage return before it belongs to the line end) unless the
// first line ends with a lone carriage return; blank lines are skipped; the first line that is
// not blank is the header.
std::size_t entry_lines(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        bytes.remove_prefix(3);
    const std::size_t nl = bytes.find('\n');
    const std::size_t cr = bytes.substr(0, nl).find('\r');
    const char terminator = cr != std::string_view::npos && cr + 1 != nl ? '\r' : '\n';
    std::size_t lines = 0;
    while (!bytes.empty()) {
        const std::size_t end = std::min(bytes.find(terminator), bytes.size());
        std::string_view line = bytes.substr(0, end);
        bytes.remove_prefix(std::min(end + 1, bytes.size()));
        if (terminator == '\n' && !line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (!line.empty())
            ++lines;
    }
    return lines == 0 ? 0 : lines - 1;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string_view bytes = fuzz::as_text(data, size);
    const std::string path = fuzz::write_file("fec.txt", bytes).string();
    brelvix::FecTable table;
    try {
        table = brelvix::import_fec(path);
    } catch (const brelvix::Error&) {
        return 0; // refused with a text for the user: what the import promises
    }
    if (table.size() != entry_lines(bytes))
        fuzz::fail("the import holds " + std::to_string(table.size()) + " entries for " +
                   std::to_string(entry_lines(bytes)) + " entry lines");
    try {
        const brelvix::ReviewResult review = brelvix::analyser_table(std::move(table), path);
        for (const brelvix::DetailRow& row : review.df_transactions)
            if (row.entry >= review.df_data.size())
                fuzz::fail("a detail row points past the entries");
        const std::vector<brelvix::NoteLine> note =
            brelvix::construire_note_synthese(review.df_details, review.df_data, &review.df_data);
        for (const brelvix::NoteLine& line : note)
            if (line.cycle.empty() != line.note.empty())
                fuzz::fail("a note line is neither a cycle's line nor a separator: '" + line.cycle +
                           "' '" + line.note + "'");
    } catch (const brelvix::Error&) {
        return 0;
    }
    return 0;
}
