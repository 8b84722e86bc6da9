#pragma once

// The redactor: writes the synthesis note, the reviewer's prefilled note of the report.

#include "brelvix/analyzer.h"

#include <string>
#include <vector>

// The synthesis note: the reviewer's prefilled note on the file, by audit
// cycle.
namespace brelvix {

// One row of the note: a line of a cycle, or a separator (both texts empty).
struct NoteLine {
    std::string cycle;
    std::string note;
    bool operator==(const NoteLine&) const = default;
};

// An amount as the note shows it: whole euros below 1000, then thousands
// ("1.2k €") and millions ("2.5m €") with one decimal, ".0" left out; the sign
// stays.
std::string format_solde(double solde);

// The note for the anomalies of a review. `names` is the entry table whose
// ids the anomaly rows carry; `full_data`, when given, is the entry table the
// computed blocks (loans, fixed assets, stocks, accruals, revenue, payroll)
// read; without it those blocks are left out.
std::vector<NoteLine> construire_note_synthese(const FlaggedTable& anomalies, const FecTable& names,
                                               const FecTable* full_data);

} // namespace brelvix
