/*
 * Runs test work in forked children and sets up the shared folder that tests with a second user
 * need. A child's result comes back as its exit status when the parent waits for it, or as one
 * byte through a pipe when the child has to stay alive holding something.
 */
#include "support/other_user.h"

#include <csignal>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ka_test {

bool become(uid_t user, const std::vector<gid_t>& groups)
{
    // Groups and group id change first: after setuid() the process no longer has the right to
    // change them.
    return ::setgroups(groups.size(), groups.data()) == 0 && ::setgid(user) == 0 &&
           ::setuid(user) == 0;
}

int in_child_process(std::optional<uid_t> user, const std::filesystem::path& folder, bool write,
                     const std::function<bool()>& work, const std::vector<gid_t>& groups)
{
    const pid_t child = ::fork();
    if (child < 0)
        return -1;
    if (child == 0) {
        if (user && !become(*user, groups))
            ::_exit(3);
        // access() checks the real user id, which setuid() called by root has changed too.
        if (::access(folder.c_str(), write ? W_OK | X_OK : X_OK) != 0)
            ::_exit(kCannotReach);
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

bool share_in_sticky_group_folder(const std::filesystem::path& folder,
                                  const std::filesystem::path& file)
{
    const gid_t team = kOtherUser;
    // An owner of -1 leaves the owner as it is, so only the group changes.
    return ::chown(folder.c_str(), static_cast<uid_t>(-1), team) == 0 &&
           ::chmod(folder.c_str(), 03775) == 0 &&
           ::chown(file.c_str(), static_cast<uid_t>(-1), team) == 0 &&
           ::chmod(file.c_str(), 0664) == 0;
}

std::string sticky_folder_advice(const std::filesystem::path& file, const std::string& owner)
{
    const std::string folder = file.parent_path().string();
    return "The folder '" + folder +
           "' keeps each member's files to their owner (its sticky bit), and '" +
           file.filename().string() + "' belongs to " + owner +
           ": remove the folder's sticky bit (chmod -t '" + folder +
           "') or let one member own the files.";
}

pid_t start_holder(const std::function<void(const std::function<void(bool)>& stay)>& hold)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        // The callback never returns, so whatever `hold` keeps in local variables stays held until
        // the kill.
        hold([&](bool taken) {
            const char state = taken ? 'y' : 'n';
            (void)!::write(ready[1], &state, 1);
            for (;;)
                ::pause();
        });
        ::_exit(1);
    }
    ::close(ready[1]);
    char state = 0;
    // With this process's write end closed, a child that dies unreported gives end-of-file instead
    // of blocking the read.
    const bool told = child > 0 && ::read(ready[0], &state, 1) == 1;
    ::close(ready[0]);
    if (told && state == 'y')
        return child;
    // A child that answered 'n' is still paused, so it is killed before the wait. The check also
    // keeps a failed fork's -1 from reaching kill(), where it would mean every process.
    if (child > 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
    }
    return -1;
}

} // namespace ka_test
