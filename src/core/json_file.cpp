/*
 * Loads JSON into documents that keep key order, and reports failures to read or parse as
 * JsonFileError. The bytes are read whole, checked for a byte-order mark and bad UTF-8, and
 * scanned once to swap numbers the library cannot read for zeros; Builder then puts the real
 * values back while the library parses. That works only while the scan and the parser count
 * numbers alike, since a value is matched by its place among the numbers.
 */
#include "core/json_file.h"

#include "core/descriptor_io.h"
#include "core/utf8.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace core {

namespace {

// Values the library cannot read but Python's json module accepts: the
// constants NaN, Infinity and -Infinity, and numbers too large for a double
// (read as infinities). Each is replaced by a 0 padded with blanks to the
// same length, so positions in parse messages stay right, and the parser's
// number callback puts the real value back by counting numbers.
struct SpecialNumbers {
    std::string text;
    // Kept in rising order of ordinal, which lets Builder walk the list once with a single index.
    std::vector<std::pair<std::size_t, double>> values; // (ordinal among numbers, value)
};

// Wider than a number needs, so that a malformed word such as "NaNx" or "1.2.3" is taken whole and
// no part of it is replaced.
bool is_token_char(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' ||
           c == '+' || c == '-' || c == '_';
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// -?(0|[1-9][0-9]*)(\.[0-9]+)?([eE][+-]?[0-9]+)?
bool is_json_number(std::string_view word)
{
    std::size_t i = 0;
    // Moves i past a run of digits and tells whether there was at least one.
    const auto digits = [&] {
        const std::size_t start = i;
        while (i < word.size() && is_digit(word[i])) {
            ++i;
        }
        return i > start;
    };
    if (i < word.size() && word[i] == '-') {
        ++i;
    }
    if (i < word.size() && word[i] == '0') {
        ++i;
    } else if (!digits()) {
        return false;
    }
    if (i < word.size() && word[i] == '.') {
        ++i;
        if (!digits()) {
            return false;
        }
    }
    if (i < word.size() && (word[i] == 'e' || word[i] == 'E')) {
        ++i;
        if (i < word.size() && (word[i] == '+' || word[i] == '-')) {
            ++i;
        }
        if (!digits()) {
            return false;
        }
    }
    // The whole word must be used up: "01" stops after its 0 and is refused here.
    return i == word.size();
}

// The value a word outside strings stands for when the library cannot read
// it, or nullopt.
std::optional<double> special_value(const std::string& word)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    if (word == "NaN") {
        return std::numeric_limits<double>::quiet_NaN();
    }
    if (word == "Infinity") {
        return inf;
    }
    if (word == "-Infinity") {
        return -inf;
    }
    // The grammar is checked first because strtod also accepts forms JSON does not have, such as
    // hexadecimal. "1e999" overflows to infinity and is recorded; "1e-999" does not, and is left
    // to the library.
    if (is_json_number(word)) {
        const double value = std::strtod(word.c_str(), nullptr);
        if (std::isinf(value)) {
            return value;
        }
    }
    return std::nullopt;
}

// Strings are skipped, so a "NaN" inside one stays text. For "[1, NaN, 1e999]" the values recorded
// are (1, NaN) and (2, infinity), the plain 1 having taken ordinal 0.
SpecialNumbers replace_special_numbers(std::string_view text)
{
    SpecialNumbers out;
    out.text.assign(text);
    std::string& s = out.text;
    std::size_t ordinal = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < s.size(); ++i) {
        const char c = s[i];
        if (in_string) {
            if (c == '\\') {
                // Steps over the escaped character, so that an escaped quote does not end the
                // string.
                ++i;
            } else if (c == '"') {
                in_string = false;
            }
            continue;
        }
        if (c == '"') {
            in_string = true;
            continue;
        }
        if (!is_token_char(c)) {
            continue;
        }
        std::size_t end = i;
        while (end < s.size() && is_token_char(s[end])) {
            ++end;
        }
        const std::string word = s.substr(i, end - i);
        if (const auto value = special_value(word)) {
            s.replace(i, word.size(), "0" + std::string(word.size() - 1, ' '));
            out.values.emplace_back(ordinal++, *value);
        } else if (c == '-' || is_digit(c)) {
            // Ordinary numbers must be counted too, while true, false and null must not. A
            // malformed number may be counted wrongly without harm, as the parser stops there with
            // an error.
            ++ordinal;
        }
        // The replacement has the word's length, so end still holds; the loop's own step then
        // moves on to it.
        i = end - 1;
    }
    return out;
}

// Builds the document like the library's own DOM builder, but substitutes
// the special numbers recorded by replace_special_numbers.
class Builder {
public:
    using Dom = nlohmann::detail::json_sax_dom_parser<Json>;

    // Keeps references to both arguments, so the root and the list must outlive the builder.
    Builder(Json& root, const std::vector<std::pair<std::size_t, double>>& specials)
        : dom_(root), specials_(specials)
    {
    }

    bool null() { return dom_.null(); }
    bool boolean(bool v) { return dom_.boolean(v); }
    // All three number callbacks must call special(), exactly once each, or later ordinals would
    // shift. It runs before value_ is read, and a recorded value is stored as a float whatever
    // type the placeholder had.
    bool number_integer(Json::number_integer_t v)
    {
        return special() ? dom_.number_float(value_, {}) : dom_.number_integer(v);
    }
    bool number_unsigned(Json::number_unsigned_t v)
    {
        return special() ? dom_.number_float(value_, {}) : dom_.number_unsigned(v);
    }
    bool number_float(Json::number_float_t v, const Json::string_t& s)
    {
        return special() ? dom_.number_float(value_, s) : dom_.number_float(v, s);
    }
    bool string(Json::string_t& v) { return dom_.string(v); }
    bool binary(Json::binary_t& v) { return dom_.binary(v); }
    bool start_object(std::size_t n) { return dom_.start_object(n); }
    bool key(Json::string_t& v) { return dom_.key(v); }
    bool end_object() { return dom_.end_object(); }
    bool start_array(std::size_t n) { return dom_.start_array(n); }
    bool end_array() { return dom_.end_array(); }
    // The library's builder throws the exception it is given here; parse_json_text catches it.
    bool parse_error(std::size_t position, const std::string& token,
                     const nlohmann::detail::exception& e)
    {
        return dom_.parse_error(position, token, e);
    }

private:
    bool special()
    {
        // The count advances for every number, special or not. With ordinals 1 and 2 recorded, the
        // first number passes unchanged and the next two take their stored values.
        const std::size_t ordinal = count_++;
        if (next_ < specials_.size() && specials_[next_].first == ordinal) {
            value_ = specials_[next_++].second;
            return true;
        }
        return false;
    }

    Dom dom_;
    const std::vector<std::pair<std::size_t, double>>& specials_;
    std::size_t count_ = 0;
    std::size_t next_ = 0;
    // Meaningful only right after special() has returned true.
    double value_ = 0;
};

std::string describe_position(std::string_view text, std::size_t offset)
{
    std::size_t line = 1;
    std::size_t line_start = 0;
    for (std::size_t i = 0; i < offset; ++i) {
        if (text[i] == '\n') {
            ++line;
            line_start = i + 1;
        }
    }
    return "line " + std::to_string(line) + ", column " + std::to_string(offset - line_start + 1) +
           " (byte " + std::to_string(offset) + ")";
}

std::string library_message(const std::exception& e)
{
    // Drop the library's "[json.exception.parse_error.101] " tag.
    std::string message = e.what();
    // A message without such a tag is kept whole.
    if (!message.empty() && message.front() == '[') {
        const auto close = message.find("] ");
        if (close != std::string::npos) {
            message.erase(0, close + 2);
        }
    }
    return message;
}

} // namespace

Json parse_json_text(std::string_view text)
{
    // The mark is valid UTF-8 and the library would skip it silently, so it has to be refused
    // here.
    if (text.starts_with("\xEF\xBB\xBF")) {
        throw JsonFileError(JsonFileErrorKind::Parse,
                            "not valid JSON: the text starts with a UTF-8 byte-order mark");
    }
    // Done on the untouched text, before the scan, so the position reported is that of the
    // caller's bytes.
    if (const auto bad = utf8::find_invalid(text); bad != std::string_view::npos) {
        throw JsonFileError(JsonFileErrorKind::InvalidUtf8,
                            "not valid UTF-8: bad byte at " + describe_position(text, bad));
    }
    const SpecialNumbers prepared = replace_special_numbers(text);
    Json result;
    Builder builder(result, prepared.values);
    try {
        // The result needs no check, since a parse error arrives as an exception.
        Json::sax_parse(prepared.text, &builder);
    } catch (const nlohmann::json::exception& e) {
        throw JsonFileError(JsonFileErrorKind::Parse, "not valid JSON: " + library_message(e));
    }
    return result;
}

std::string read_file_bytes(const std::filesystem::path& path)
{
    const std::string name = path.string();
    // A FIFO at the name must not keep the read waiting for a writer that never comes.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        // Saved at once, because building the message may change errno.
        const int error = errno;
        if (error == ENOENT) {
            throw JsonFileError(JsonFileErrorKind::NotFound, "file not found: " + name);
        }
        throw JsonFileError(JsonFileErrorKind::Unreadable,
                            "cannot open " + name + ": " + std::strerror(error));
    }
    struct stat info {};
    // Asked of the open descriptor, so the answer concerns the very file that will be read. A
    // directory can be opened for reading, and is caught here.
    if (::fstat(fd, &info) == 0 && !S_ISREG(info.st_mode)) {
        ::close(fd);
        throw JsonFileError(
            JsonFileErrorKind::Unreadable,
            "cannot read " + name +
                (S_ISDIR(info.st_mode) ? ": it is a directory" : ": it is not a regular file"));
    }
    std::string bytes;
    const int error = read_whole(fd, bytes);
    ::close(fd);
    // The error came back as a value, so closing the descriptor first cannot disturb it, and no
    // path leaves it open after a failed read.
    if (error != 0) {
        throw JsonFileError(JsonFileErrorKind::Unreadable,
                            "cannot read " + name + ": " + std::strerror(error));
    }
    return bytes;
}

Json load_json_file(const std::filesystem::path& path)
{
    // Outside the try block, because these errors already name the file; only parse errors get the
    // path put in front, with their kind kept.
    const std::string bytes = read_file_bytes(path);
    try {
        return parse_json_text(bytes);
    } catch (const JsonFileError& e) {
        throw JsonFileError(e.kind(), path.string() + ": " + e.what());
    }
}

std::optional<std::string> text_member(const Json& object, const std::string& key,
                                       NullMember null_reads)
{
    // On a value that is not an object, find gives end(), so it reads like an absent key.
    const auto it = object.find(key);
    if (it == object.end() || (it->is_null() && null_reads == NullMember::Empty)) {
        return std::string();
    }
    // Null under NullMember::Wrong ends up here along with numbers, lists and objects.
    if (!it->is_string()) {
        return std::nullopt;
    }
    return it->get<std::string>();
}

} // namespace core
