#pragma once

// What the benchmark programs take on their command line: whole numbers written out in digits,
// file names that do not read as options, files to read that exist, and --help. A program checks
// all of its arguments before it reads or writes any file; one it cannot take (a file to read
// that does not exist too) ends the run with its usage and status 2, and --help (or -h) with its
// usage on standard output and status 0.

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace bench {

// The number `text` spells in decimal digits alone (no sign, no blanks, nothing after them),
// when it lies within [low, high]; none for anything else ("lots", "5x", "-3", "", "1e6").
template <typename Int> std::optional<Int> whole_number(std::string_view text, Int low, Int high)
{
    if (text.empty() || text.front() < '0' || text.front() > '9')
        return std::nullopt;
    Int value{};
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < low || value > high)
        return std::nullopt;
    return value;
}

// One program's arguments, checked in turn; the first refusal ends the checks. Argument 1 is
// the first after the program's name.
class Arguments {
public:
    // `forms`: the usage, one form a line, each starting with the program's name, then what the
    // arguments mean.
    Arguments(int argc, char** argv, const char* forms) : argc_(argc), argv_(argv), forms_(forms)
    {
        for (int i = 1; i < argc; ++i) {
            const std::string_view arg = argv[i];
            if (arg == "--help" || arg == "-h") {
                std::printf("usage: %s", forms_);
                status_ = 0;
                return;
            }
        }
    }

    // Whether every check so far passed; otherwise main returns status().
    bool ok() const { return !status_; }
    int status() const { return status_.value_or(0); }
    int given() const { return argc_ - 1; }
    const char* operator[](int i) const { return argv_[i]; }

    // Refuses, naming `missing`, fewer than `least` arguments, and more than `most`.
    void count(int least, int most, const char* missing)
    {
        if (given() < least)
            refuse(std::string("no ") + missing + " given");
        else if (given() > most)
            refuse("too many arguments");
    }

    // Argument i must be able to name a file: not empty, and not read as an option ("-o").
    void file(int i)
    {
        if (ok() && (argv_[i][0] == '\0' || argv_[i][0] == '-'))
            refuse(std::string("not a file name: \"") + argv_[i] + "\"");
    }

    // Argument i, a file to read, must be there (a link, where it leads): checked after the
    // form of every argument, so that a line wrong in its form is refused for that. Anything
    // else at the name (a folder, a file this user may not read) is for the work to report.
    void existing(int i)
    {
        std::error_code ec;
        if (ok() && i <= given() &&
            std::filesystem::status(argv_[i], ec).type() == std::filesystem::file_type::not_found)
            refuse(std::string("no such file: \"") + argv_[i] + "\"");
    }

    // Argument i, a whole number within [low, high], or `fallback` when not given.
    template <typename Int> Int number(int i, const char* name, Int low, Int high, Int fallback)
    {
        if (!ok() || i > given())
            return fallback;
        if (const auto value = whole_number(argv_[i], low, high))
            return *value;
        const std::string range =
            high == std::numeric_limits<Int>::max()
                ? "of at least " + std::to_string(low)
                : "from " + std::to_string(low) + " to " + std::to_string(high);
        refuse(std::string(name) + " is not a whole number " + range + ": \"" + argv_[i] + "\"");
        return fallback;
    }

    // Ends the checks: prints why, then the usage, to standard error.
    void refuse(const std::string& why)
    {
        if (!ok())
            return;
        std::fprintf(stderr, "%s\nusage: %s", why.c_str(), forms_);
        status_ = 2;
    }

private:
    int argc_;
    char** argv_;
    const char* forms_;
    std::optional<int> status_;
};

} // namespace bench
