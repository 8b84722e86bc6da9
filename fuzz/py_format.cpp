// The field formatter: a template and its named values. The input is the template, then
// "name=value" pairs, each piece ended by a zero byte.
#include "support.h"

#include "core/py_format.h"
#include "core/utf8.h"

#include <vector>

// Splits the input, formats once and checks the outcome: a PyFormatError ends the run quietly
// unless it is a KeyError naming a passed field, and returned text must be well-formed UTF-8.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view input = fuzz::as_text(data, size);
    std::vector<std::string_view> pieces;
    for (;;) {
        const std::size_t end = input.find('\0');
        // Stored before the end test, so even empty input leaves one piece and front() below is
        // valid.
        pieces.push_back(input.substr(0, end));
        if (end == std::string_view::npos)
            break;
        input.remove_prefix(end + 1);
    }
    const std::string_view format = pieces.front();
    core::FormatArgs args;
    for (std::size_t k = 1; k < pieces.size(); ++k) {
        // "a=b=c" gives name "a" and value "b=c"; a piece without '=' is all name, with an empty
        // value.
        const std::size_t eq = pieces[k].find('=');
        args.emplace(std::string(pieces[k].substr(0, eq)),
                     eq == std::string_view::npos ? std::string()
                                                  : std::string(pieces[k].substr(eq + 1)));
    }

    std::string out;
    try {
        out = core::py_format(format, args);
    } catch (const core::PyFormatError& e) {
        if (e.kind() == core::PyFormatErrorKind::KeyError && args.count(e.field()))
            fuzz::fail("KeyError for a field that was passed: " + e.field());
        return 0;
    }
    if (core::utf8::find_invalid(out) != std::string_view::npos)
        fuzz::fail("the filled template is not well-formed UTF-8");
    const bool plain = format.find_first_of("{}") == std::string_view::npos;
    // An ill-formed template is exempt: the output has just passed the UTF-8 check, so the two
    // must differ.
    if (plain && core::utf8::find_invalid(format) == std::string_view::npos && out != format)
        fuzz::fail("a template without fields comes back changed");
    return 0;
}
