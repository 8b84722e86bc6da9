#pragma once

// What every fuzz target shares: a folder of its own for the files the code under test reads,
// a log that stays quiet, and a way to stop on a broken promise.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

namespace fuzz {

// A folder private to this process under the system's temporary folder, made on first use and
// removed when the process ends normally.
const std::filesystem::path& work_dir();

// Writes the bytes to `name` in work_dir(), replacing what the file held; returns its path.
// Stops the run when the file cannot be written (the target would test nothing).
std::filesystem::path write_file(std::string_view name, std::string_view bytes);

inline std::string_view as_text(const std::uint8_t* data, std::size_t size)
{
    return {reinterpret_cast<const char*>(data), size};
}

// Drops every log record: the targets feed the parsers broken input on purpose, and a line on
// standard error per input would slow the run down to the terminal's pace. Every target runs it
// before its first input (LLVMFuzzerInitialize in support.cpp).
void silence_log();

// Reports a promise the code under test broke and aborts, so that libFuzzer keeps the input.
[[noreturn]] void fail(const std::string& what);

} // namespace fuzz
