/*
 * Reads cell texts and numbers under one set of trimming, casing and parsing rules. The two
 * parsers strip their input, copy the characters they accept into a buffer without underscores or
 * a leading plus sign, and hand only that buffer to std::from_chars. cell_priority chooses among
 * these readers by the kind of value the cell holds. Malformed text comes back as an empty
 * optional, while infinity and NaN make cell_priority throw. No state is kept between calls.
 */
#include "update_formula/text_rules.h"

#include "core/text.h"

#include <algorithm>

#include <charconv>
#include <cmath>
#include <stdexcept>

namespace update_formula::detail {

namespace {

// Besides the usual blanks this takes the control characters 0x1C to 0x1F, which Python's
// str.isspace also counts as white space.
bool is_ascii_space(char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r') || (c >= 0x1C && c <= 0x1F);
}

// Byte length of the UTF-8 sequence a lead byte starts (1 for a stray byte).
std::size_t sequence_length(unsigned char lead)
{
    // The tests run from the highest lead byte down, so each needs only a lower bound: 0xE2 fails
    // the first and gives 3. Continuation bytes (0x80 to 0xBF) fall through to 1, so a scan still
    // moves on.
    if (lead >= 0xF0)
        return 4;
    if (lead >= 0xE0)
        return 3;
    if (lead >= 0xC0)
        return 2;
    return 1;
}

bool is_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Digits with single underscores between them, as Python's number literals allow.
bool digit_run(std::string_view s, std::size_t& i, std::string& out)
{
    // On failure neither i nor out has changed. On success i stands on the first character not
    // taken, so callers must check what follows: "1_0" gives "10", while "1_" and "1__0" stop at
    // the underscore.
    if (i >= s.size() || !is_digit(s[i]))
        return false;
    while (i < s.size()) {
        if (is_digit(s[i])) {
            out += s[i++];
        } else if (s[i] == '_' && i + 1 < s.size() && is_digit(s[i + 1])) {
            ++i;
        } else {
            break;
        }
    }
    return true;
}

// Where a decimal number's first significant digit stands: 0 for the units, 1 for the tens,
// -1 for the tenths... `clean` is what parse_decimal keeps (digits, one point, an exponent)
// and holds a digit other than 0. The exponent saturates, which keeps its sign.
long long leading_digit_position(std::string_view clean)
{
    const std::size_t e = clean.find_first_of("eE");
    const std::string_view mantissa = clean.substr(0, e);
    long long exponent = 0;
    if (e != std::string_view::npos) {
        std::size_t k = e + 1;
        const bool negative = k < clean.size() && clean[k] == '-';
        if (k < clean.size() && (clean[k] == '-' || clean[k] == '+'))
            ++k;
        // Capping at each step keeps the product far inside long long, however many exponent
        // digits were typed.
        for (; k < clean.size(); ++k)
            exponent = std::min(exponent * 10 + (clean[k] - '0'), 1'000'000'000'000LL);
        if (negative)
            exponent = -exponent;
    }
    // Without a point the units end where the mantissa does. "0.005" has point 1 and first 4,
    // giving -3; "123" has point 3 and first 0, and the step back by one gives 2. A leading minus
    // shifts both positions alike.
    const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
    const std::size_t first = mantissa.find_first_of("123456789");
    const auto place = static_cast<long long>(point) - static_cast<long long>(first);
    return exponent + (first < point ? place - 1 : place);
}

} // namespace

std::string strip(std::string_view text)
{
    return core::trim_unicode(text);
}

std::string first_word(std::string_view text)
{
    const std::string trimmed = strip(text);
    std::size_t i = 0;
    while (i < trimmed.size()) {
        const auto lead = static_cast<unsigned char>(trimmed[i]);
        // A sequence cut short by the end of the text is clipped, so i never passes the end.
        const std::size_t len = std::min(sequence_length(lead), trimmed.size() - i);
        const bool space = lead < 0x80 ? is_ascii_space(trimmed[i])
                                       : core::trim_unicode(trimmed.substr(i, len)).empty();
        if (space)
            return trimmed.substr(0, i);
        i += len;
    }
    return trimmed;
}

std::string upper(std::string_view text)
{
    return core::unicode_upper(text);
}

std::string normalised_text(const xlsx::CellValue& value)
{
    if (const std::string* s = std::get_if<std::string>(&value))
        return strip(upper(*s));
    return strip(upper(xlsx::to_text(value)));
}

std::optional<std::int64_t> parse_whole_number(std::string_view text)
{
    const std::string trimmed = strip(text);
    // From here text views the local copy, so trimmed has to outlive every use of text.
    text = trimmed;
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::string digits;
    // Anything left after the digits refuses the whole text, so "3.0" and "3 4" give nothing.
    if (!digit_run(text, i, digits) || i != text.size())
        return std::nullopt;
    std::int64_t n = 0;
    // The magnitude is parsed without its sign, so negating it cannot overflow. The lowest
    // std::int64_t is refused as well, because its magnitude does not fit.
    auto res = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    if (res.ec != std::errc())
        return std::nullopt; // beyond any priority or duration anyway
    return negative ? -n : n;
}

std::optional<double> parse_decimal(std::string_view text)
{
    const std::string trimmed = strip(text);
    text = trimmed;
    std::size_t i = 0;
    std::string clean;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
        if (text[i] == '-')
            clean += '-';
        ++i;
    }
    // Digits may be missing on one side of the point but not on both: ".5" and "5." pass, "." does
    // not.
    bool whole = digit_run(text, i, clean);
    bool fraction = false;
    if (i < text.size() && text[i] == '.') {
        clean += text[i++];
        fraction = digit_run(text, i, clean);
    }
    if (!whole && !fraction)
        return std::nullopt; // also "nan", "inf" and "infinity": no duration
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        clean += text[i++];
        if (i < text.size() && (text[i] == '+' || text[i] == '-'))
            clean += text[i++];
        // An exponent mark needs digits after it, so "1e" and "1e+" are refused.
        if (!digit_run(text, i, clean))
            return std::nullopt;
    }
    if (i != text.size())
        return std::nullopt;
    double d = 0.0;
    auto res = std::from_chars(clean.data(), clean.data() + clean.size(), d);
    // std::from_chars reports too large and too small with the same error, so the place of the
    // first significant digit tells them apart: "1e-400" gives -400 and becomes zero, "1e400"
    // gives 400 and is refused below.
    if (res.ec == std::errc::result_out_of_range && leading_digit_position(clean) < 0) {
        // Too small for a double: the number is zero, as a typed "0" is.
        return clean.front() == '-' ? -0.0 : 0.0;
    }
    if (res.ec != std::errc() || res.ptr != clean.data() + clean.size() || !std::isfinite(d))
        return std::nullopt;
    return d;
}

// The pointer leads into value itself, so it is valid only while that cell value lives unchanged.
const std::string* text_of(const xlsx::CellValue& value)
{
    if (auto* s = std::get_if<std::string>(&value))
        return s;
    if (auto* f = std::get_if<xlsx::Formula>(&value))
        return &f->text;
    if (auto* e = std::get_if<xlsx::ErrorValue>(&value))
        return &e->text;
    return nullptr;
}

// Truth values count as numbers here, and number_of reads them as 1 and 0.
bool is_number(const xlsx::CellValue& value)
{
    return std::holds_alternative<bool>(value) || std::holds_alternative<std::int64_t>(value) ||
           std::holds_alternative<double>(value);
}

double number_of(const xlsx::CellValue& value)
{
    if (auto* b = std::get_if<bool>(&value))
        return *b ? 1.0 : 0.0;
    if (auto* i = std::get_if<std::int64_t>(&value))
        return static_cast<double>(*i);
    // Any other kind makes std::get throw std::bad_variant_access, hence the need to ask is_number
    // first.
    return std::get<double>(value);
}

std::optional<int> cell_priority(const xlsx::CellValue& value)
{
    // Whole numbers are checked as they are, without a detour through double.
    if (auto* i = std::get_if<std::int64_t>(&value)) {
        if (*i >= 1 && *i <= 3)
            return static_cast<int>(*i);
        return std::nullopt;
    }
    // Only truth values and decimals get here, so a true cell yields priority 1 and a false one
    // yields none.
    if (is_number(value)) {
        const double d = number_of(value);
        // Infinity throws std::overflow_error and NaN std::invalid_argument, so a caller that
        // handles both must catch both types.
        if (std::isinf(d))
            throw std::overflow_error("cannot convert float infinity to integer");
        if (std::isnan(d))
            throw std::invalid_argument("cannot convert float NaN to integer");
        // The range is tested after the cut and before the cast: 3.9 becomes 3 and is valid, 0.9
        // becomes 0 and is not, and a huge value never reaches the conversion to int, which would
        // be undefined.
        const double whole = std::trunc(d);
        if (whole >= 1.0 && whole <= 3.0)
            return static_cast<int>(whole);
        return std::nullopt;
    }
    // Only a plain string is read, not the text of a formula or error. It must be a whole number,
    // so the text "2.0" gives nothing although the number 2.0 gives 2.
    if (auto* s = std::get_if<std::string>(&value)) {
        auto n = parse_whole_number(*s);
        if (n && *n >= 1 && *n <= 3)
            return static_cast<int>(*n);
    }
    return std::nullopt;
}

} // namespace update_formula::detail
