/*
 * Orders the task rows in memory and writes them back to the sheet. _preprocess_data_before_sort
 * fills in missing statuses and priorities so that the keys come from complete data. _sort_order
 * then works out the order as a list of row indexes without touching the rows, which lets
 * _sort_rows apply one order to the comments and links first and to the rows afterwards.
 * _write_sorted_data has to follow, since until then the new order of values and styles exists in
 * memory alone. When working out the order or moving the attachments fails, the rows keep the
 * order they came in.
 */
#include "update_formula/excel_processor.h"

#include "core/logging.h"
#include "update_formula/text_rules.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace update_formula {

namespace log = core::logging;

namespace {

// A sort key pointing outside the row, told apart from other configuration faults.
class IndexError : public std::out_of_range {
public:
    IndexError() : std::out_of_range("list index out of range") {}
};

// position counts from the first processed column, not from column A: with C as the first column,
// E has position 2. It is negative for a column left of the first one, so it must be checked
// before use.
struct SortColumn {
    long position;
    std::string type;
    bool reverse;
};

// Text made of blanks counts as empty too, so such a cell gets the default status. Values of other
// kinds are judged by their text form.
bool status_is_empty(const xlsx::CellValue& v)
{
    if (xlsx::is_empty(v))
        return true;
    if (const std::string* s = std::get_if<std::string>(&v))
        return detail::strip(*s).empty();
    return detail::strip(xlsx::to_text(v)).empty();
}

// Puts the rows in the order given (order[k]: the index of the row that goes to place k).
std::vector<RowData>& put_in_order(std::vector<RowData>& data,
                                   const std::vector<std::size_t>& order)
{
    // The rows are moved, not copied, so order must name each index exactly once; a repeated index
    // would take a row that has already been emptied. With order {2, 0, 1} the third row comes
    // first.
    std::vector<RowData> sorted;
    sorted.reserve(data.size());
    for (std::size_t index : order)
        sorted.push_back(std::move(data[index]));
    data = std::move(sorted);
    return data;
}

} // namespace

// Changes the rows in place. If an exception breaks off the loop it is logged, and the rows
// handled before it keep their new values.
void ExcelProcessor::_preprocess_data_before_sort(std::vector<RowData>& data_list) const
{
    if (data_list.empty())
        return;
    try {
        const int first_col = _get_col_index(config_.columns_to_process.front());
        const long status_pos = _get_col_index("L") - first_col;
        const long priority_pos = _get_col_index("I") - first_col;
        const std::string& default_status = config_.default_values.L;
        const std::string planned = detail::upper(default_status);
        const int default_priority = config_.default_values.I_priority;

        for (std::size_t idx = 0; idx < data_list.size(); ++idx) {
            RowData& row = data_list[idx];
            // The number is for the log and holds as long as data_list starts at data_start_row
            // and has no gaps: index 3 with a start row of 5 is row 8.
            const std::string row_num =
                std::to_string(static_cast<long>(idx) + config_.data_start_row);
            const auto length = static_cast<long>(row.size());
            // A row too short to hold both cells is passed over whole, as indexing it would read
            // beyond its end.
            if (status_pos < 0 || priority_pos < 0 || status_pos >= length ||
                priority_pos >= length) {
                log::warning(
                    "Skipping row " + row_num +
                    " due to index out of bounds. Row data length: " + std::to_string(length));
                continue;
            }
            CellInfo& status = row[static_cast<std::size_t>(status_pos)];
            std::string compared;
            if (status_is_empty(status.value)) {
                // The cell gets the default as configured, while the comparison uses the
                // upper-case form. The row then counts as planned and goes on to the priority
                // step.
                status.value = default_status;
                compared = planned;
                log::debug("Assigned default status '" + default_status + "' to row " + row_num +
                           " Col L before sorting.");
            } else {
                compared = detail::normalised_text(status.value);
            }
            // Rows with another status keep whatever priority they have.
            if (compared != planned)
                continue;
            CellInfo& priority = row[static_cast<std::size_t>(priority_pos)];
            if (auto valid = detail::cell_priority(priority.value)) {
                priority.value = static_cast<std::int64_t>(*valid);
            } else {
                priority.value = static_cast<std::int64_t>(default_priority);
                log::debug("Assigned default priority " + std::to_string(default_priority) +
                           " to PLANNED task in row " + row_num + " before sorting.");
            }
        }
    } catch (const std::exception& e) {
        log::error(std::string("Error during pre-sort processing (status/priority assignment): ") +
                   e.what());
    }
}

// Turns a descending sort into an ascending one by negating numbers, so one comparison serves both
// directions. For a bool, true becomes -1 and false 0, which puts true first.
SortableValue ExcelProcessor::_adjust_for_reverse_sort(const SortableValue& value, bool reverse)
{
    if (!reverse)
        return value;
    if (auto* b = std::get_if<bool>(&value))
        return static_cast<std::int64_t>(*b ? -1 : 0);
    if (auto* i = std::get_if<std::int64_t>(&value))
        return -*i;
    // Infinity marks an invalid priority and keeps its sign, so such rows stay last in both
    // directions: 1, 3 and infinity become -1, -3 and infinity, which sorts as 3, 1, invalid.
    if (auto* d = std::get_if<double>(&value))
        return std::isinf(*d) ? *d : -*d;
    return value;
}

// Entry k of the result is the index of the row that belongs at place k. The data is not changed,
// and on failure the result is the identity order 0, 1, 2 and so on.
std::vector<std::size_t> ExcelProcessor::_sort_order(const std::vector<RowData>& data) const
{
    std::vector<std::size_t> order(data.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    if (data.empty())
        return order;
    try {
        const int first_col = _get_col_index(config_.columns_to_process.front());
        std::vector<SortColumn> plan;
        for (const auto& key : config_.sort_config)
            plan.push_back({_get_col_index(key.col_letter) - first_col, key.type,
                            key.reverse.value_or(false)});

        // The keys are computed once per row before sorting, so cells are not parsed again at each
        // comparison and a bad column shows up before sorting begins.
        std::vector<std::vector<SortableValue>> keys;
        keys.reserve(data.size());
        for (const RowData& row : data) {
            std::vector<SortableValue> key;
            key.reserve(plan.size());
            for (const auto& column : plan) {
                if (column.position < 0 || column.position >= static_cast<long>(row.size()))
                    throw IndexError();
                const auto& cell = row[static_cast<std::size_t>(column.position)];
                key.push_back(_adjust_for_reverse_sort(get_sortable_value(cell.value, column.type),
                                                       column.reverse));
            }
            keys.push_back(std::move(key));
        }

        // The first key that differs decides. Rows equal in all keys keep their relative order
        // because the sort is stable. sortable_less throws when two keys are of kinds it cannot
        // compare, which leads to the handlers below.
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            const auto& ka = keys[a];
            const auto& kb = keys[b];
            for (std::size_t k = 0; k < ka.size(); ++k)
                if (!sortable_equal(ka[k], kb[k]))
                    return sortable_less(ka[k], kb[k]);
            return false;
        });
    } catch (const IndexError& e) {
        log::error(std::string("Error during sorting preparation (IndexError): ") + e.what() +
                   ". Check column configuration and data structure.");
        std::iota(order.begin(), order.end(), std::size_t{0});
    } catch (const std::exception& e) {
        log::error(std::string("Error during sorting: ") + e.what());
        // The exception may come from the middle of the sort with order partly rearranged, so it
        // is filled afresh.
        std::iota(order.begin(), order.end(), std::size_t{0});
    }
    return order;
}

std::vector<RowData>& ExcelProcessor::_sort_data(std::vector<RowData>& data) const
{
    return put_in_order(data, _sort_order(data));
}

// Has the sheet move what is attached to the rows, using the same order as the rows themselves.
// Items left in place are just logged and still count as success; false means an exception, and
// the caller must then not reorder the rows.
bool ExcelProcessor::_move_row_attachments(const std::vector<std::size_t>& order)
{
    xlsx::RowPermutation permutation;
    permutation.first_row = static_cast<std::uint32_t>(config_.data_start_row);
    permutation.first_column =
        static_cast<std::uint32_t>(_get_col_index(config_.columns_to_process.front()));
    permutation.last_column =
        static_cast<std::uint32_t>(_get_col_index(config_.columns_to_process.back()));
    permutation.from.assign(order.begin(), order.end());
    try {
        const std::vector<std::string> stuck = ws_->move_row_attachments(permutation);
        if (!stuck.empty()) {
            std::string names;
            for (const auto& name : stuck)
                names += (names.empty() ? "" : ", ") + name;
            log::warning("Left where they were while sorting the task rows, as they cover several "
                         "rows or reach past the task columns: " +
                         names);
        }
        return true;
    } catch (const std::exception& e) {
        log::error(std::string("The comments and links of the task rows cannot follow them (") +
                   e.what() + "): the rows keep their order.");
        return false;
    }
}

// The attachments go first because that step can fail. If it does, the identity order is used, so
// comments and links stay beside the rows they belong to.
std::vector<RowData>& ExcelProcessor::_sort_rows(std::vector<RowData>& data)
{
    std::vector<std::size_t> order = _sort_order(data);
    if (!_move_row_attachments(order))
        std::iota(order.begin(), order.end(), std::size_t{0});
    return put_in_order(data, order);
}

void ExcelProcessor::_write_sorted_data(const std::vector<RowData>& sorted_data)
{
    if (sorted_data.empty())
        return;
    const int start = config_.data_start_row;
    const int first_col = _get_col_index(config_.columns_to_process.front());
    for (std::size_t k = 0; k < sorted_data.size(); ++k) {
        // Rows are written without gaps from the first data row: with a start of 5, the entry at
        // index 2 goes to row 7.
        const auto row = static_cast<std::uint32_t>(start + static_cast<int>(k));
        const RowData& cells = sorted_data[k];
        for (std::size_t j = 0; j < cells.size(); ++j) {
            const auto col = static_cast<std::uint32_t>(first_col + static_cast<int>(j));
            ws_->set_value(row, col, cells[j].value);
            // The style index travels with the value, so the formatting of a cell follows its task
            // to the new row.
            ws_->set_style_index(row, col, cells[j].style);
        }
    }
}

} // namespace update_formula
