#include "operations/planned_tasks.h"

#include "core/clock.h"
#include "core/deadline.h"
#include "core/file_lock.h"
#include "operations/operations.h"
#include "update_formula/todo_sheet.h"
#include "update_formula/update_formula.h"
#include "xlsx/workbook.h"

#include <algorithm>
#include <iostream>
#include <memory>
#include <optional>

namespace operations {

namespace fs = std::filesystem;

namespace {

void print(const std::string& line)
{
    std::cout << line << std::endl;
}

// The reply of an attempt, or a refusal for lack of permission that may be
// worth a second attempt.
struct LockedWorkbook {
    std::string message;
    std::string holder; // who kept the workbook's lock, for the reply; empty when none did
};

// A failure that is neither of those.
struct AttemptFailed {
    std::string message;
};

xlsx::Date today(const core::Clock& clock)
{
    const QDate date = clock.now().date();
    return xlsx::Date{std::chrono::year{date.year()},
                      std::chrono::month{static_cast<unsigned>(date.month())},
                      std::chrono::day{static_cast<unsigned>(date.day())}};
}

// Why the workbook's lock could not be had, naming its file.
std::string lock_trouble(const core::FileLock& lock)
{
    return "le verrou '" + lock.file().string() + "' du fichier ne peut pas être pris (" +
           lock.error() + ")";
}

// Another writer kept the workbook's lock for the whole wait: who, as far as the lock file says.
std::string being_saved(const core::FileLock& lock)
{
    return "en cours d'enregistrement par un autre programme" + lock.holder_note_fr();
}

// "N secondes", rounded up: the pause the user is told about.
std::string seconds(std::chrono::milliseconds pause)
{
    return std::to_string((pause.count() + 999) / 1000) + " secondes";
}

// The reply when the workbook's lock cannot be had at all: nothing is written without it.
std::string lock_refusal(const core::FileLock& lock)
{
    return "Erreur : " + lock_trouble(lock) + " ; la tâche n'a pas été ajoutée.";
}

} // namespace

std::optional<int> find_free_row(const xlsx::Worksheet& sheet, const update_formula::Config& config)
{
    std::vector<std::uint32_t> columns;
    for (const std::string& letter : config.columns_to_process) {
        if (auto index = config.col_index(letter)) {
            columns.push_back(static_cast<std::uint32_t>(*index));
        }
    }
    if (columns.empty()) {
        columns.push_back(static_cast<std::uint32_t>(config.col_index("A").value_or(1)));
    }
    for (int row = config.data_start_row; row < update_formula::TODO_SHEET.row_search_limit;
         ++row) {
        bool empty = true;
        for (std::uint32_t column : columns) {
            if (!xlsx::is_empty(sheet.value(static_cast<std::uint32_t>(row), column))) {
                empty = false;
                break;
            }
        }
        if (empty) {
            return row;
        }
    }
    return std::nullopt;
}

std::string Operations::new_planned_task(const std::string& task_name, Dialogs* parent_window)
{
    const char* const todo_workbook = update_formula::TODO_SHEET.workbook;
    const fs::path workbook_path = working_dir_ / todo_workbook;
    std::error_code ec;
    if (!fs::exists(workbook_path, ec)) {
        return std::string("Erreur : le fichier Excel '") + todo_workbook + "' n'a pas été trouvé.";
    }
    print("\nPréparation de l'ajout de la tâche : '" + task_name + "'");

    std::optional<int> priority;
    try {
        Dialogs* dialogs = parent_window != nullptr ? parent_window : dialogs_;
        if (dialogs == nullptr) {
            throw std::runtime_error("no window is available to ask for the priority");
        }
        priority = dialogs->ask_priority(PRIORITY_TITLE, PRIORITY_PROMPT, 1, 3, 1);
        if (priority && (*priority < 1 || *priority > 3)) {
            throw std::out_of_range("the priority " + std::to_string(*priority) +
                                    " is not between 1 and 3");
        }
    } catch (const std::exception& error) {
        print("\n--- ERREUR INATTENDUE (préparation) ---");
        print(error.what());
        return std::string("Une erreur inattendue est survenue lors de la préparation : ") +
               error.what();
    }
    if (!priority) {
        print("Ajout de tâche annulé par l'utilisateur.");
        return "Opération annulée.";
    }

    const update_formula::Config& config = update_formula::CONFIG;
    const std::string not_added = "Erreur : Impossible d'accéder au fichier Excel. Est-il ouvert ?";
    // One bound for every wait of this command for another writer, each taking what the others
    // left; the pauses keep the window drawn.
    const core::Deadline deadline(*clock_, core::kRewriteLockWait,
                                  [this](std::chrono::milliseconds pause) { wait_->wait(pause); });
    const auto attempt = [&]() -> std::string {
        try {
            // From the load to the save, no other writer may come in between.
            const core::FileLock writing = core::lock_for_rewrite(workbook_path, deadline);
            if (writing.state() == core::FileLock::State::Busy) {
                throw LockedWorkbook{"the workbook is being saved by another program" +
                                         writing.holder_note(),
                                     " Il est " + being_saved(writing) + "."};
            }
            if (!writing.held()) {
                return lock_refusal(writing);
            }
            print("Ouverture du fichier Excel...");
            // The file the lock was named from, whatever a link does meanwhile.
            xlsx::Workbook book = xlsx::Workbook::load(writing.guarded_file());
            xlsx::Worksheet* sheet = book.sheet(config.sheet_name);
            if (sheet == nullptr) {
                return "Erreur : la feuille '" + config.sheet_name +
                       "' n'existe pas dans le fichier Excel.";
            }
            const std::optional<int> row = find_free_row(*sheet, config);
            if (!row) {
                return "Erreur : Impossible de trouver une ligne vide (limite atteinte).";
            }
            print("Ajout de la tâche à la ligne " + std::to_string(*row) + "...");
            const auto r = static_cast<std::uint32_t>(*row);
            const auto column = [&](const char* letter) {
                return static_cast<std::uint32_t>(config.col_index(letter).value());
            };
            sheet->set_value(r, column("A"), today(*clock_));
            sheet->set_number_format(r, column("A"), config.formats.date);
            // Text is stored as text: a name beginning with "=" stays a name.
            sheet->set_value(r, column("F"), task_name);
            sheet->set_value(r, column("I"), static_cast<std::int64_t>(*priority));
            sheet->set_number_format(r, column("I"), config.formats.priority);
            sheet->set_value(r, column("L"),
                             config.default_values.L.empty() ? std::string("PLANNED")
                                                             : config.default_values.L);
            print("Sauvegarde des modifications...");
            book.save(writing.guarded_file());
            print("Fermeture du fichier...");
        } catch (const xlsx::Error& error) {
            if (!error.reason().empty()) {
                // No second try changes this: the reply says what to change instead.
                print("Erreur de Permission : " + std::string(error.what()));
                return not_added + "\n" + error.reason();
            }
            if (error.kind() == xlsx::ErrorKind::PermissionDenied) {
                throw LockedWorkbook{error.what(), {}};
            }
            throw AttemptFailed{error.what()};
        } catch (const std::exception& error) {
            throw AttemptFailed{error.what()};
        }
        return {};
    };

    const std::string added =
        "Tâche planifiée '" + task_name + "' (Priorité " + std::to_string(*priority) + ")";
    for (int attempt_number = 1;; ++attempt_number) {
        try {
            const std::string refusal = attempt();
            if (!refusal.empty()) {
                return refusal;
            }
            break;
        } catch (const LockedWorkbook& locked) {
            print("Erreur de Permission : Le fichier Excel est probablement ouvert ailleurs. " +
                  locked.message);
            if (attempt_number >= MAX_ATTEMPTS || deadline.passed()) {
                print("Échec de l'ajout après " + std::to_string(attempt_number) + " tentative" +
                      (attempt_number > 1 ? "s" : "") + " à cause du verrouillage du fichier.");
                return not_added + locked.holder;
            }
            const std::chrono::milliseconds pause =
                std::min(LOCKED_WORKBOOK_RETRY, deadline.remaining());
            print("Veuillez fermer le fichier Excel manuellement. Nouvelle tentative dans " +
                  seconds(pause) + "...");
            deadline.pause(pause);
        } catch (const AttemptFailed& failed) {
            print("\n--- ERREUR INATTENDUE (avant fin de boucle) ---");
            print(failed.message);
            return "Une erreur inattendue est survenue : " + failed.message;
        }
    }

    // The task is in the file from here on: whatever happens to the
    // processing, the reply must not invite the user to add it again.
    print("Traitement et formatage du fichier...");
    const std::string formatting_failed = added + " ajoutée, mais la mise en forme du fichier a "
                                                  "échoué : ";
    try {
        const core::FileLock writing = core::lock_for_rewrite(workbook_path, deadline);
        if (writing.state() == core::FileLock::State::Busy) {
            return formatting_failed + "le fichier est " + being_saved(writing) + ".";
        }
        if (!writing.held()) {
            return formatting_failed + lock_trouble(writing) + ".";
        }
        auto book = std::make_shared<xlsx::Workbook>(xlsx::Workbook::load(writing.guarded_file()));
        update_formula::ExcelProcessor processor(config, writing.guarded_file().string(), book,
                                                 *clock_);
        if (!processor.process_file()) {
            return formatting_failed + "le fichier a été laissé tel quel (voir le journal).";
        }
    } catch (const std::exception& error) {
        return formatting_failed + error.what();
    }
    return added + " ajoutée avec succès.";
}

} // namespace operations
