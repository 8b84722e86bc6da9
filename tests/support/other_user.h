#pragma once

// Running part of a test in a process of its own, as another user where the test needs a second
// one (only root can become it).

#include <sys/types.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ka_test {

// The second user: nobody.
inline constexpr uid_t kOtherUser = 65534;
// The exit status of a child process whose user cannot reach its folder.
inline constexpr int kCannotReach = 2;

// In a child process: becomes `user`, whose own group has the same number, a member of `groups`
// besides (none unless given); false when it cannot.
bool become(uid_t user, const std::vector<gid_t>& groups = {});

// Runs `work` in a child process, as `user` when given, and waits for it. Returns 0 when `work`
// returned true, 1 when false, 3 when the user could not be taken, kCannotReach when that user
// may not search `folder` (nor write it, with `write`), -1 when the child did not exit.
int in_child_process(std::optional<uid_t> user, const std::filesystem::path& folder, bool write,
                     const std::function<bool()>& work, const std::vector<gid_t>& groups = {});

// Makes `folder` a team folder that keeps each member's files to their owner (mode 3775:
// group-writable, set-group-ID and sticky, its group the other user's), and `file` in it this
// user's, writable by that group (0664), as a save by another member leaves it. False when
// either cannot be changed.
bool share_in_sticky_group_folder(const std::filesystem::path& folder,
                                  const std::filesystem::path& file);

// What a member is told, after the text the failure already gives, when a save may not replace
// `file` in a folder shared_in_sticky_group_folder set up, `file` being `owner`'s.
std::string sticky_folder_advice(const std::filesystem::path& file, const std::string& owner);

// Starts a child process that takes something and keeps it until killed: `hold` takes it and
// calls `stay(taken)`, which tells this process whether it was taken and never returns. Returns
// the child's process number, or -1 when it could not start or did not take it.
pid_t start_holder(const std::function<void(const std::function<void(bool)>& stay)>& hold);

} // namespace ka_test
