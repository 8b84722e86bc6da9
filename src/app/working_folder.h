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
inline constexpr const char* kCannotClaim =
    "Korvani Agent ne peut pas réserver ce dossier de travail : ";
inline constexpr const char* kOpenedBy = "Il y est ouvert par ";
inline constexpr const char* kTheLockFile = "Son verrou ";
inline constexpr const char* kCannotBeTaken = " ne peut pas être pris (";
inline constexpr const char* kRemoveIt =
    ") ; retirez ce qui se trouve à sa place avant de relancer le programme.";

// This copy's claim on its working folder, held for as long as the object lives, through the
// lock file kWorkingFolderLock in the folder. The lock file of a copy that crashed or was killed
// is taken over.
class WorkingFolderClaim {
public:
    explicit WorkingFolderClaim(const std::filesystem::path& working_dir);

    // The error text for the user when another copy holds the folder (naming it when its lock
    // file does: another user's copy, a copy on another computer), or when this user may write
    // the folder but something at its lock file's name cannot serve as the lock (a link, a
    // folder, a FIFO, a lock file this user may not open). None when the claim is ours, or when
    // the lock file cannot be made in a folder this user cannot write either (the program runs
    // unguarded, since it writes nothing there), or for another failure of the system with
    // nothing at that name (a full disk: logged, and the program runs unguarded).
    std::optional<std::string> refusal() const;

private:
    std::filesystem::path folder_;
    core::FileLock lock_;
    bool unclaimable_ = false;
};

} // namespace app
