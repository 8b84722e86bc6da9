#include "app/working_folder.h"

#include "core/logging.h"

namespace app {

WorkingFolderClaim::WorkingFolderClaim(const std::filesystem::path& working_dir)
    : folder_(working_dir), lock_(core::FileLock::take(working_dir / kWorkingFolderLock))
{
    if (lock_.state() == core::FileLock::State::Unavailable)
        core::logging::warning("Cannot claim the working folder " + folder_.string() + " (" +
                               lock_.error() + "); another copy of the program could use it too");
}

std::optional<std::string> WorkingFolderClaim::refusal() const
{
    if (lock_.state() != core::FileLock::State::Busy)
        return std::nullopt;
    return std::string(kAlreadyRunning) + folder_.string() + "\n" + kCloseTheOtherCopy;
}

} // namespace app
