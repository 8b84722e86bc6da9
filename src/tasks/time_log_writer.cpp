#include "tasks/time_log_writer.h"

#include "core/file_lock.h"
#include "core/file_save.h"
#include "core/logging.h"
#include "tasks/excel_processor.h"
#include "tasks/logged_row.h"
#include "xlsx/workbook.h"

#include <charconv>
#include <cmath>
#include <iostream>
#include <optional>
#include <utility>
#include <vector>

namespace tasks {

namespace fs = std::filesystem;
namespace logging = core::logging;

namespace {

// Rows may carry broken UTF-8 from the input line; the key must still be computable.
std::string row_key(const TimeLogRow& row)
{
    return row.dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

// Everything one call has to say, held back until the call knows whether it is a repeat of
// the previous pass's report (then only the log at INFO keeps it).
class Notes {
public:
    void send(std::string text, std::string tag)
    {
        items_.push_back({Kind::Send, std::move(text), std::move(tag), logging::Level::Info});
    }
    // A failure's pane text: sent in red, and what makes up the cause of the failure.
    void fail(std::string text)
    {
        cause_ += text;
        send(std::move(text), "alert_down");
    }
    void print(std::string line) { items_.push_back({Kind::Print, std::move(line), {}, {}}); }
    void log(logging::Level level, std::string message)
    {
        items_.push_back({Kind::Log, std::move(message), {}, level});
    }
    // Something happened that is worth saying even when the failure repeats.
    void mark_news() { news_ = true; }

    const std::string& cause() const { return cause_; }
    bool news() const { return news_; }

    void flush(const Output& output) const
    {
        for (const auto& item : items_) {
            switch (item.kind) {
            case Kind::Send:
                send_safely(output, item.text, item.tag);
                break;
            case Kind::Print:
                std::cout << item.text << std::endl;
                break;
            case Kind::Log:
                logging::log(item.level, item.text);
                break;
            }
        }
    }

    void flush_quietly() const
    {
        for (const auto& item : items_)
            if (item.kind == Kind::Log)
                logging::info(item.text);
    }

private:
    // A failing pane must not change the outcome: the row's fate is already decided.
    static void send_safely(const Output& output, const std::string& text, const std::string& tag)
    {
        if (!output)
            return;
        try {
            output(text, tag);
        } catch (const std::exception& e) {
            logging::error(std::string("Could not show a time-log message: ") + e.what());
        } catch (...) {
            logging::error("Could not show a time-log message");
        }
    }

    enum class Kind { Send, Print, Log };
    struct Item {
        Kind kind;
        std::string text;
        std::string tag;
        logging::Level level;
    };
    std::vector<Item> items_;
    std::string cause_;
    bool news_ = false;
};

class MissingField : public std::runtime_error {
public:
    explicit MissingField(const std::string& key)
        : std::runtime_error("missing field '" + key + "'")
    {
    }
};

std::string required(const TimeLogRow& row, const char* key)
{
    auto value = field_text(row, key);
    if (!value)
        throw MissingField(key);
    return *value;
}

void create_workbook(const fs::path& path)
{
    xlsx::Workbook book = xlsx::Workbook::create(CONFIG.sheet_name);
    xlsx::Worksheet* ws = book.sheet(CONFIG.sheet_name);
    const std::uint32_t header = CONFIG.data_start_row - 1;
    const auto& c = CONFIG.col_indices;
    ws->set_value(header, c.A, std::string("DATE"));
    ws->set_value(header, c.B, std::string("DÉBUT"));
    ws->set_value(header, c.F, std::string("TACHES"));
    ws->set_value(header, c.G, std::string("DUREE (en minutes)"));
    ws->set_value(header, c.L, std::string("TYPE"));
    book.save(path);
}

// Whether none of the cells the writer fills holds anything: a row the user began to type (a
// date, a duration, a status without a name yet) is not free.
bool row_is_free(const xlsx::Worksheet& ws, std::uint32_t r)
{
    const auto& c = CONFIG.col_indices;
    for (std::uint32_t column : {c.A, c.B, c.F, c.G, c.L})
        if (!xlsx::is_empty(ws.value(r, column)))
            return false;
    return true;
}

// The first free row from the data start; the limit itself when every row before it is taken.
std::uint32_t first_free_row(const xlsx::Worksheet& ws)
{
    std::uint32_t r = CONFIG.data_start_row;
    while (!row_is_free(ws, r) && r < kRowSearchLimit)
        ++r;
    return r;
}

xlsx::CellValue to_cell(const DurationCell& d)
{
    if (auto* n = std::get_if<double>(&d))
        return *n;
    if (auto* s = std::get_if<std::string>(&d))
        return *s;
    return {};
}

void close_in_handler(std::optional<xlsx::Workbook>& book, const std::string& file_name,
                      const std::string& handler, Notes& notes)
{
    if (!book)
        return;
    notes.print("Attempting to close workbook '" + file_name + "' in " + handler + " handler...");
    book.reset();
    notes.print("Workbook closed successfully in error handler.");
}

void say_kept(const std::string& name, Notes& notes)
{
    notes.send("⚠️ Task '" + name + "' is kept and will be saved at the next pass.\n",
               "alert_down");
}

// Creates the workbook's folder when missing; false, with the pane told, when it cannot be made.
bool make_folder(const fs::path& path, Notes& notes)
{
    const fs::path folder = path.parent_path();
    std::error_code ec;
    if (folder.empty() || fs::is_directory(folder, ec))
        return true;
    if (fs::create_directories(folder, ec); ec || !fs::is_directory(folder, ec)) {
        notes.log(logging::Level::Error, "Failed to create the folder " + folder.string() + ": " +
                                             (ec ? ec.message() : "not a folder"));
        notes.fail("❌ Excel Error: File not found and failed to create - " + path.string() + "\n");
        return false;
    }
    notes.log(logging::Level::Info, "Created directory: " + folder.string());
    return true;
}

// A failure of the system while opening or saving; `reason`, when known, says what to change.
void io_failure(const std::exception& e, const std::string& reason, const std::string& name,
                Notes& notes)
{
    notes.print(std::string("❌ IOError during Excel processing (likely save failed): ") + e.what());
    notes.fail("❌ Excel Error processing task '" + name + "': Save failed. Check logs.\n" +
               (reason.empty() ? std::string() : reason + "\n"));
}

// A workbook that cannot be read, or a record that cannot be written.
void unexpected_failure(const std::exception& e, const std::string& name, Notes& notes)
{
    notes.print("❌ Unexpected error during Excel operation for task '" + name + "': " + e.what());
    notes.fail("❌ Unexpected Error processing task '" + name + "': " + e.what() + "\n");
}

WriteOutcome write_row(const TimeLogRow& row, const fs::path& path, int attempt, Notes& notes)
{
    const std::string name = field_text(row, "TACHES").value_or("Unknown Task");
    const std::string path_text = path.string();
    const std::string file_name = path.filename().string();

    // The lock file lies beside the workbook: its folder must be there before the lock.
    if (!make_folder(path, notes)) {
        say_kept(name, notes);
        return WriteOutcome::Kept;
    }
    // Held until the call returns: no other writer may load the workbook between our load and
    // our save, or one of the two rows would be lost. Without it, nothing is written.
    const core::FileLock writing = core::lock_for_rewrite(path);
    if (writing.state() == core::FileLock::State::Busy) {
        notes.log(logging::Level::Warning, "The workbook " + path_text +
                                               " stayed locked by another writer; task '" + name +
                                               "' waits for the next pass.");
        notes.fail("❌ Excel Error: '" + file_name + "' is being saved by another program" +
                   writing.holder_note() + ".\n");
        say_kept(name, notes);
        return WriteOutcome::Kept;
    }
    if (!writing.held()) {
        const std::string lock_path = writing.file().string();
        notes.log(logging::Level::Warning, "Cannot take the lock " + lock_path + " of " +
                                               path_text + " (" + writing.error() + "); task '" +
                                               name + "' waits for the next pass.");
        notes.fail("❌ Excel Error: the lock file '" + lock_path + "' of '" + file_name +
                   "' cannot be taken (" + writing.error() + ").\n");
        say_kept(name, notes);
        return WriteOutcome::Kept;
    }

    // The file the lock was named from: a link retargeted from now on changes nothing here.
    const fs::path& book_file = writing.guarded_file();
    std::error_code ec;
    const bool missing = core::nothing_at(book_file, ec);
    if (ec) {
        // A workbook that cannot be looked at (an I/O error) may be there: never replaced.
        notes.log(logging::Level::Warning, "Cannot look at the workbook " + path_text + " (" +
                                               ec.message() + "); task '" + name +
                                               "' waits for the next pass.");
        notes.fail("❌ Excel Error: '" + file_name + "' cannot be read (" + ec.message() + ").\n");
        say_kept(name, notes);
        return WriteOutcome::Kept;
    }
    if (missing) {
        notes.log(logging::Level::Warning,
                  "File not found: " + path_text + ". Attempting to create dummy file.");
        try {
            create_workbook(book_file);
            notes.log(logging::Level::Info, "Created dummy file: " + path_text);
            notes.send("Created missing Excel file: " + file_name + "\n", "system");
            notes.mark_news();
        } catch (const std::exception& e) {
            notes.log(logging::Level::Error,
                      "Failed to create dummy file " + path_text + ": " + e.what());
            if (auto lock = xlsx::find_lock_file(path))
                notes.fail("❌ Excel Error: File not found - " + path_text + ". The lock file '" +
                           lock->filename().string() + "' beside it blocks creating it.\n");
            else
                notes.fail("❌ Excel Error: File not found and failed to create - " + path_text +
                           "\n");
            say_kept(name, notes);
            return WriteOutcome::Kept;
        }
    }

    notes.send("Processing task '" + name + "' (Attempt " + std::to_string(attempt) + ")... ",
               "system");
    std::optional<xlsx::Workbook> book;
    try {
        book = xlsx::Workbook::load(book_file);
        xlsx::Worksheet* ws = book->sheet(CONFIG.sheet_name);
        if (!ws) {
            const std::string sheet(CONFIG.sheet_name);
            notes.log(logging::Level::Error,
                      "Sheet '" + sheet + "' not found in " + path_text + ".");
            notes.fail("❌ Excel Error: Sheet '" + sheet + "' not found.\n");
            book.reset();
            say_kept(name, notes);
            return WriteOutcome::Kept;
        }
        // A row saved just before a crash is still pending: it must not be written twice.
        if (const auto saved = find_logged_row(*ws, row)) {
            notes.log(logging::Level::Info, "Task '" + name + "' is already in row " +
                                                std::to_string(*saved) + " of " + path_text);
            notes.send("✅ Task '" + name + "' was already saved (Row " + std::to_string(*saved) +
                           ").\n",
                       "success");
            return WriteOutcome::Saved;
        }
        const std::uint32_t r = first_free_row(*ws);
        if (r >= kRowSearchLimit) {
            const std::string at = std::to_string(r);
            notes.log(logging::Level::Error, "No empty row found before row " + at +
                                                 " based on columns A, B, F, G and L.");
            notes.fail("❌ Excel Error: No empty row found before " + at + ".\n");
            book.reset();
            say_kept(name, notes);
            return WriteOutcome::Kept;
        }
        // Read every field first, so that a bad record leaves the sheet untouched.
        const std::string task = required(row, "TACHES");
        const std::string date = required(row, "DATE");
        const std::string start = required(row, "DÉBUT");
        const DurationCell duration =
            duration_cell(field_text(row, "DUREE (en minutes)").value_or(""));
        const auto& c = CONFIG.col_indices;
        ws->set_value(r, c.F, task);
        ws->set_value(r, c.A, date);
        ws->set_value(r, c.B, start);
        ws->set_value(r, c.L, std::string("DONE"));
        ws->set_value(r, c.G, to_cell(duration));

        ExcelProcessor processor(CONFIG, std::move(*book), book_file);
        book.reset();
        processor.process_file();
        notes.send("✅ Task '" + name + "' processed and saved (Row " + std::to_string(r) + ").\n",
                   "success");
        notes.print("💾 Task processed and file saved by ExcelProcessor.");
        return WriteOutcome::Saved;
    } catch (const xlsx::Error& e) {
        if (e.kind() == xlsx::ErrorKind::PermissionDenied) {
            notes.print(std::string("PermissionError encountered: ") + e.what());
            close_in_handler(book, file_name, "PermissionError", notes);
            if (auto lock = xlsx::find_lock_file(path))
                notes.fail("❌ Excel Error: '" + file_name + "' is open in another program (" +
                           lock->filename().string() + ").\n");
            else
                notes.fail("❌ Excel Error: Access to '" + file_name +
                           "' was refused by the system.\n");
        } else if (e.kind() == xlsx::ErrorKind::Other) {
            io_failure(e, e.reason(), name, notes);
            close_in_handler(book, file_name, "IOError", notes);
        } else {
            unexpected_failure(e, name, notes);
            close_in_handler(book, file_name, "generic Exception", notes);
        }
    } catch (const SaveError& e) {
        io_failure(e, e.reason(), name, notes);
        close_in_handler(book, file_name, "IOError", notes);
    } catch (const std::exception& e) {
        unexpected_failure(e, name, notes);
        close_in_handler(book, file_name, "generic Exception", notes);
    }
    std::string cause = notes.cause();
    while (!cause.empty() && cause.back() == '\n')
        cause.pop_back();
    notes.log(logging::Level::Warning,
              "Time-log row of task '" + name + "' kept for the next pass: " + cause);
    say_kept(name, notes);
    return WriteOutcome::Kept;
}

// Reads a number the way a decimal field is typed: surrounding blanks allowed, a leading "+"
// allowed, nothing else around the digits.
std::optional<double> read_number(std::string_view text)
{
    const auto blank = [](char ch) {
        return ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r' || ch == '\f' || ch == '\v';
    };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty() || text.front() == '+')
        return std::nullopt;
    double value = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

int WriteHistory::failures(const TimeLogRow& row) const
{
    auto it = entries_.find(row_key(row));
    return it == entries_.end() ? 0 : it->second.failures;
}

DurationCell duration_cell(std::string_view text)
{
    std::string dotted(text);
    for (char& ch : dotted)
        if (ch == ',')
            ch = '.';
    if (dotted.empty())
        return std::monostate{};
    if (auto number = read_number(dotted))
        return *number;
    return dotted;
}

WriteOutcome save_and_process_excel(const TimeLogRow& task_data, const fs::path& file_path,
                                    const Output& output, WriteHistory& history)
{
    auto& entries = history.entries_;
    const std::string key = row_key(task_data);
    auto it = entries.find(key);
    const int attempt = (it == entries.end() ? 0 : it->second.failures) + 1;

    Notes notes;
    WriteOutcome outcome = WriteOutcome::Kept;
    try {
        outcome = write_row(task_data, file_path, attempt, notes);
    } catch (...) {
        // Only a failure to allocate gets here; the row stays safe for later, and the pane
        // line already begun is ended.
        const std::string name = field_text(task_data, "TACHES").value_or("Unknown Task");
        notes.fail("❌ Unexpected Error processing task '" + name + "'.\n");
        say_kept(name, notes);
        outcome = WriteOutcome::Kept;
    }

    if (outcome == WriteOutcome::Saved) {
        if (it != entries.end())
            entries.erase(it);
        notes.flush(output);
        return outcome;
    }
    const bool repeat = it != entries.end() && it->second.cause == notes.cause() && !notes.news();
    auto& entry = entries[key];
    ++entry.failures;
    entry.cause = notes.cause();
    if (repeat)
        notes.flush_quietly();
    else
        notes.flush(output);
    return outcome;
}

WriteOutcome save_and_process_excel(const TimeLogRow& task_data, const fs::path& file_path,
                                    const Output& output)
{
    WriteHistory history;
    return save_and_process_excel(task_data, file_path, output, history);
}

bool force_close_excel(const Output& output)
{
    std::cout << "Not on Windows, cannot automatically close Excel." << std::endl;
    if (output) {
        try {
            output("Cannot automatically close Excel on this OS.\n", "system");
        } catch (const std::exception& e) {
            logging::error(std::string("Could not show a time-log message: ") + e.what());
        }
    }
    return false;
}

} // namespace tasks
