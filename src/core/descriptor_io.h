#pragma once

// Whole reads and writes through a descriptor, as the files this program keeps need them.

#include <string>
#include <string_view>

namespace core {

// Writes all of `data` at the descriptor's position, going on after a partial write or a signal:
// 0, or the errno of the write that failed (EIO when the system wrote nothing).
int write_whole(int fd, std::string_view data);

// Reads the descriptor to its end into `bytes`, going on after a signal: 0, or the errno of the
// read that failed.
int read_whole(int fd, std::string& bytes);

} // namespace core
