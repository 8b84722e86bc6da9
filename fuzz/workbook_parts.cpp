// A workbook's XML parts packed into a well-formed zip, so that the fuzzing reaches the parts'
// contents instead of stopping at the package. The input is a list of parts separated by zero
// bytes, each its name in the package, a line feed, then its content.
#include "support.h"
#include "workbook_check.h"

#include <zip.h>

#include <string>
#include <vector>

namespace {

struct Part {
    std::string name;
    std::string_view content;
};

std::vector<Part> split_parts(std::string_view input)
{
    std::vector<Part> parts;
    while (!input.empty()) {
        const std::size_t end = std::min(input.find('\0'), input.size());
        const std::string_view piece = input.substr(0, end);
        input.remove_prefix(std::min(end + 1, input.size()));
        const std::size_t nl = piece.find('\n');
        if (nl == 0 || nl == std::string_view::npos)
            continue;
        parts.push_back(Part{std::string(piece.substr(0, nl)), piece.substr(nl + 1)});
    }
    return parts;
}

// The package, or false when libzip refuses a name (the zip format's problem, not ours).
bool write_package(const std::filesystem::path& path, const std::vector<Part>& parts)
{
    int code = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!z)
        fuzz::fail("cannot create " + path.string());
    for (const Part& part : parts) {
        zip_source_t* source = zip_source_buffer(z, part.content.data(), part.content.size(), 0);
        if (!source || zip_file_add(z, part.name.c_str(), source, ZIP_FL_OVERWRITE) < 0) {
            zip_source_free(source);
            zip_discard(z);
            return false;
        }
    }
    if (zip_close(z) != 0) {
        zip_discard(z);
        return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::vector<Part> parts = split_parts(fuzz::as_text(data, size));
    const std::filesystem::path path = fuzz::work_dir() / "parts.xlsx";
    std::filesystem::remove(path);
    if (write_package(path, parts))
        fuzz::check_round_trip(path);
    return 0;
}
