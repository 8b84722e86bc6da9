#pragma once

#include "core/file_lock.h"

#include <filesystem>
#include <optional>
#include <string>

// One copy of the program per working folder: two copies writing the same to-do workbook and
// pending rows would lose each other's rows.
namespace app {

inline constexpr const char* kWorkingFolderLock = ".korvani-agent.lock";
inline constexpr const char* kAlreadyRunning =
    "Korvani Agent est déjà ouvert sur ce dossier de travail : ";
inline constexpr const char* kCloseTheOtherCopy =
    "Fermez l'autre fenêtre avant de relancer le programme.";

// This copy's claim on its working folder, held for as long as the object lives, through the
// lock file kWorkingFolderLock in the folder. The lock file of a copy that crashed or was killed
// is taken over.
class WorkingFolderClaim {
public:
    explicit WorkingFolderClaim(const std::filesystem::path& working_dir);

    // The error text for the user when another copy holds the folder; none when the claim is
    // ours, or when the lock file cannot be made (a read-only folder: logged, and the program
    // runs unguarded, since it cannot write there either).
    std::optional<std::string> refusal() const;

private:
    std::filesystem::path folder_;
    core::FileLock lock_;
};

} // namespace app
