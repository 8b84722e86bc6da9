#pragma once

// Splitting one FEC line into its fields (internal to brelvix).

#include <cstring>
#include <string>
#include <string_view>

// Splitting one FEC line into its tab-separated fields (internal to brelvix).
namespace brelvix::detail {

struct FieldRead {
    std::string_view text; // into the line, or into the scratch text
    const char* sep;       // the tab after the field, or the line's end
    // The field opens a quote that the line's end leaves open: a line break
    // inside quotes, which the line-by-line reading cannot carry.
    bool open = false;
};

FieldRead read_quoted_field(const char* f, const char* end, std::string& scratch);

// A field that begins with a double quote and whose closing quote stands just
// before a tab or the line's end is read without its quotes, "" inside standing
// for one quote; any other field is taken as written, quotes included.
inline FieldRead read_field(const char* f, const char* end, std::string& scratch)
{
    if (f < end && *f == '"')
        return read_quoted_field(f, end, scratch);
    const auto* t = static_cast<const char*>(std::memchr(f, '\t', static_cast<size_t>(end - f)));
    if (!t)
        t = end;
    return {std::string_view(f, static_cast<size_t>(t - f)), t};
}

// The end of the line that starts at p (before its terminator and, for
// line-feed files, a carriage return before it); `next` gets the start of the
// following line.
inline const char* line_end_of(const char* p, const char* end, char terminator, const char*& next)
{
    const auto* e =
        static_cast<const char*>(std::memchr(p, terminator, static_cast<size_t>(end - p)));
    if (!e) {
        e = end;
        next = end;
    } else {
        next = e + 1;
    }
    if (terminator == '\n' && e > p && e[-1] == '\r')
        --e;
    return e;
}

} // namespace brelvix::detail
