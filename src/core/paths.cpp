/*
 * Finds the running program's directory from its /proc link, or else settles for the working
 * directory, then "."; file system errors choose the fallback instead of being thrown.
 */
#include "core/paths.h"

#include <system_error>

namespace core {

std::filesystem::path program_dir()
{
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (!error && exe.has_parent_path()) {
        const std::filesystem::path dir =
            std::filesystem::weakly_canonical(exe.parent_path(), error);
        if (!error) {
            return dir;
        }
        // Resolving failed, yet the link's text still names a directory: /opt/app/tool gives
        // /opt/app.
        return exe.parent_path();
    }
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return error ? std::filesystem::path(".") : cwd;
}

} // namespace core
