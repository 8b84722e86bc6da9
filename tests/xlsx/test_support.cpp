/*
 * Builds the JSON views of a workbook that the tests compare. One view comes from a Python script
 * run as a separate process, the other from our_dump, which loads the file with the layer under
 * test and walks the sheets cell by cell. For each cell kept, describe_value gives a type name and
 * a value, while the colour and side helpers turn style parts into plain JSON. Both views only
 * compare equal if type names, text forms and array positions here agree with what the script
 * prints.
 */
#include "test_support.h"

#include <zip.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

namespace xlsx::test {

namespace fs = std::filesystem;

fs::path fixture(const std::string& name)
{
    return fs::path(KA_TEST_SOURCE_DIR) / "fixtures" / name;
}

std::optional<std::string> run_openpyxl_tool(const std::vector<std::string>& args)
{
    // The script path goes first because it is what Python runs; the caller's arguments follow in
    // their order, such as dump and then the workbook path.
    std::vector<std::string> arguments{std::string(KA_PROJECT_SOURCE_DIR) +
                                       "/tests/support/openpyxl_tool.py"};
    arguments.insert(arguments.end(), args.begin(), args.end());
    return ka_test::run_system_python(arguments);
}

nlohmann::json openpyxl_dump(const fs::path& workbook)
{
    auto out = run_openpyxl_tool({"dump", workbook.string()});
    // A failed run gives JSON null. Looking up keys in a non-const null yields further nulls, so
    // the failure tends to show as mismatched values, not as an exception. Output that is not JSON
    // makes parse throw.
    if (!out)
        return nullptr;
    return nlohmann::json::parse(*out);
}

namespace {

using nlohmann::json;

json describe_color(const std::optional<Color>& c)
{
    if (!c)
        return nullptr;
    // The order decides which form wins when several are set: rgb, then theme, then indexed, then
    // automatic.
    if (!c->rgb.empty())
        return c->rgb;
    if (c->theme) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%.6g", c->tint);
        std::string tint = buf;
        // A whole tint prints without a point, so ".0" is added to match how Python writes a
        // float: theme 4 with tint 0 gives "theme:4:0.0", and tint -0.25 gives "theme:4:-0.25".
        if (tint.find_first_of(".e") == std::string::npos)
            tint += ".0";
        return "theme:" + std::to_string(*c->theme) + ":" + tint;
    }
    if (c->indexed)
        return "indexed:" + std::to_string(*c->indexed);
    if (c->automatic)
        return "auto:True";
    return nullptr;
}

// Colours openpyxl reports for a fill that has none.
json fill_color(const std::optional<Color>& c)
{
    return c ? describe_color(c) : json("00000000");
}

json side(const Side& s)
{
    return json::array({s.style.empty() ? json(nullptr) : json(s.style), describe_color(s.color)});
}

std::string iso_time(long long us)
{
    char buf[64];
    // Hours are not wrapped at 24, and the fraction appears only when it is not zero: 52200000000
    // gives "14:30:00" and 1500000 gives "00:00:01.500000".
    long long secs = us / 1000000;
    std::snprintf(buf, sizeof buf, "%02lld:%02lld:%02lld", secs / 3600, secs / 60 % 60, secs % 60);
    std::string out = buf;
    if (us % 1000000) {
        std::snprintf(buf, sizeof buf, ".%06lld", us % 1000000);
        out += buf;
    }
    return out;
}

std::pair<json, json> describe_value(const CellValue& v)
{
    using namespace std::chrono;
    if (is_empty(v))
        return {nullptr, nullptr};
    if (auto* f = std::get_if<Formula>(&v))
        return {"formula", f->text};
    if (auto* e = std::get_if<ErrorValue>(&v))
        return {"error", e->text};
    if (auto* b = std::get_if<bool>(&v))
        return {"bool", *b};
    if (auto* i = std::get_if<std::int64_t>(&v))
        return {"int", *i};
    // Decimals are compared as text, so 25.0 stays distinct from the integer 25, which JSON
    // numbers would treat as equal.
    if (auto* d = std::get_if<double>(&v))
        return {"float", to_text(*d)};
    if (auto* s = std::get_if<std::string>(&v))
        return {"str", *s};
    if (auto* dt = std::get_if<DateTime>(&v)) {
        // floor rounds towards the past, so the time left over is never negative, even for dates
        // before 1970 whose count is below zero.
        auto day = floor<days>(*dt);
        std::string text = to_text(Date{year_month_day{day}}) + "T" + iso_time((*dt - day).count());
        return {"datetime", text};
    }
    if (auto* d = std::get_if<Date>(&v))
        return {"date", to_text(*d)};
    if (auto* t = std::get_if<TimeOfDay>(&v))
        return {"time", iso_time(t->since_midnight.count())};
    // The count is in microseconds and the dump holds seconds: 45 minutes is 2700000000, which
    // gives 2700.0.
    if (auto* du = std::get_if<Duration>(&v))
        return {"timedelta", static_cast<double>(du->length.count()) / 1e6};
    return {nullptr, nullptr};
}

} // namespace

json our_dump(const fs::path& path)
{
    Workbook wb = Workbook::load(path);
    json out;
    out["sheetnames"] = wb.sheet_names();
    out["sheets"] = json::object();
    for (const auto& name : wb.sheet_names()) {
        Worksheet* ws = wb.sheet(name);
        // A name with no worksheet behind it stays in sheetnames but gets no entry under sheets.
        if (!ws)
            continue;
        json cells = json::object();
        for (std::uint32_t r = 1; r <= ws->max_row(); ++r)
            for (std::uint32_t c = 1; c <= ws->max_column(); ++c) {
                if (!ws->has_cell(r, c))
                    continue;
                auto [t, v] = describe_value(ws->value(r, c));
                // An empty cell is kept when it has a style of its own, so that formatting on
                // blank cells is compared too.
                if (t.is_null() && ws->style_index(r, c) == 0)
                    continue;
                CellStyle s = ws->style(r, c);
                const Font& f = s.font;
                json fill =
                    s.fill.is_gradient()
                        ? json::array({"gradient"})
                        : json::array({s.fill.pattern_type.empty() ? json(nullptr)
                                                                   : json(s.fill.pattern_type),
                                       fill_color(s.fill.fg_color), fill_color(s.fill.bg_color)});
                const Alignment& a = s.alignment;
                // Font, border, align and protect are positional: the font colour is entry 6 and
                // horizontal alignment is entry 0. Moving an entry breaks comparisons with the
                // script's output.
                cells[cell_ref_text(r, c)] = {
                    {"t", t},
                    {"v", v},
                    {"fmt", s.number_format},
                    {"font",
                     {f.name ? json(*f.name) : json(nullptr),
                      f.size ? json(*f.size) : json(nullptr), f.bold, f.italic,
                      f.underline ? json(*f.underline) : json(nullptr), f.strike,
                      describe_color(f.color)}},
                    {"fill", fill},
                    {"border",
                     {side(s.border.left), side(s.border.right), side(s.border.top),
                      side(s.border.bottom), side(s.border.diagonal)}},
                    {"align",
                     {a.horizontal ? json(*a.horizontal) : json(nullptr),
                      a.vertical ? json(*a.vertical) : json(nullptr), a.wrap_text,
                      static_cast<double>(a.indent.value_or(0)), a.text_rotation.value_or(0),
                      a.shrink_to_fit}},
                    {"protect", {s.protection.locked, s.protection.hidden}},
                };
            }
        json merged = json::array();
        std::vector<std::string> ranges;
        for (const auto& m : ws->merged_ranges())
            ranges.push_back(range_text(m));
        // Sorting the texts makes the comparison independent of the order in which the file lists
        // its merged ranges.
        std::sort(ranges.begin(), ranges.end());
        out["sheets"][name] = {{"cells", cells}, {"merged", ranges}};
    }
    return out;
}

} // namespace xlsx::test
