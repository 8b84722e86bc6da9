#pragma once

// Wiping secrets (typed passwords, derived keys) from memory once they are used.

#include <QByteArray>

#include <cstddef>
#include <string>

namespace signin {

// Zeroes `size` bytes at `data` with a write the compiler may not drop as dead.
void wipe_bytes(void* data, std::size_t size);

// Zeroes the buffer's bytes, then empties it.
void wipe(std::string& text);
void wipe(QByteArray& bytes);

} // namespace signin
