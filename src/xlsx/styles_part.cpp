/*
 * Loads a workbook's style table into vectors of fonts, fills, borders and style entries, answers
 * lookups by style index, and adds new combinations to the vectors and the XML tree together. A
 * with_ call turns the wanted font, fill, border, alignment or format code into an id, then
 * derives and interns a style entry that differs in that respect. Fonts, fills, borders and
 * entries are matched by their unprefixed XML text, so the writers below also define what counts
 * as a duplicate. An entry's place in its vector must equal its place in the document, so new ones
 * go at the end of both.
 */
#include "xlsx/styles_part.h"

#include "xlsx/xml_util.h"

#include <charconv>
#include <cstring>
#include <stdexcept>
#include <unordered_set>

namespace xlsx {

// Six digits get a "00" alpha pair in front, so "FF0000" is stored as "00FF0000". Text of another
// length is kept as given, with no check that it is hexadecimal.
Color Color::from_rgb(std::string_view rgb)
{
    Color c;
    c.rgb = rgb.size() == 6 ? "00" + std::string(rgb) : std::string(rgb);
    return c;
}

namespace detail {

namespace {

// pugixml gives an empty string for an absent attribute, so the fallback covers both absent and
// empty ones. Text other than the three accepted spellings is false, whatever the fallback: "0",
// "false" and also "TRUE".
bool parse_bool(const char* text, bool fallback)
{
    if (!text || !*text)
        return fallback;
    return std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0 ||
           std::strcmp(text, "on") == 0;
}

// Keeps "absent" apart from "false", so that writing the entry back does not invent an attribute.
// One that is present but empty becomes false and is written as "0".
std::optional<bool> opt_bool(const pugi::xml_node& n, const char* name)
{
    auto a = attr(n, name);
    if (!a)
        return std::nullopt;
    return parse_bool(a.value(), false);
}

std::optional<int> opt_int(const pugi::xml_node& n, const char* name)
{
    auto a = attr(n, name);
    // An attribute that is present but not numeric comes out of as_int() as 0, not as nullopt.
    if (!a)
        return std::nullopt;
    return a.as_int();
}

std::optional<std::string> opt_text(const pugi::xml_node& n, const char* name)
{
    auto a = attr(n, name);
    if (!a)
        return std::nullopt;
    return std::string(a.value());
}

// <b/> is true, <b val="0"/> false.
bool flag(const pugi::xml_node& n)
{
    return n && parse_bool(attr(n, "val").value(), true);
}

std::optional<Color> parse_color(const pugi::xml_node& n)
{
    // No element means no color, which differs from an element without attributes: that one gives
    // a Color with default fields and is written back as an empty tag.
    if (!n)
        return std::nullopt;
    Color c;
    c.rgb = attr(n, "rgb").value();
    c.theme = opt_int(n, "theme");
    c.indexed = opt_int(n, "indexed");
    c.automatic = parse_bool(attr(n, "auto").value(), false);
    c.tint = attr(n, "tint").as_double(0.0);
    return c;
}

// Shortest text that reads back as the same double, independent of the locale: 11.0 gives "11" and
// 10.5 gives "10.5". Sizes and tints therefore produce the same key each time.
std::string number_text(double d)
{
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, d);
    return std::string(buf, res.ptr);
}

// Adds the leading space and the quotes itself, so callers pass a bare value and can chain calls
// straight after the tag name.
void put_attr(std::string& out, const char* name, std::string_view value)
{
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value, true);
    out += '"';
}

// The prefix p is joined directly to the tag, so it has to bring its own colon when it is not
// empty. The same holds for the other writers here.
void put_color(std::string& out, const std::string& p, const char* tag,
               const std::optional<Color>& c)
{
    if (!c)
        return;
    out += '<' + p + tag;
    if (c->automatic)
        put_attr(out, "auto", "1");
    if (c->indexed)
        put_attr(out, "indexed", std::to_string(*c->indexed));
    if (!c->rgb.empty())
        put_attr(out, "rgb", c->rgb);
    if (c->theme)
        put_attr(out, "theme", std::to_string(*c->theme));
    // A zero tint is what parse_color assumes when the attribute is absent, so leaving it out
    // loses nothing.
    if (c->tint != 0.0)
        put_attr(out, "tint", number_text(c->tint));
    out += "/>";
}

Font parse_font(const pugi::xml_node& n)
{
    Font f;
    if (auto c = child(n, "name"))
        f.name = attr(c, "val").value();
    if (auto c = child(n, "sz"))
        f.size = attr(c, "val").as_double();
    f.bold = flag(child(n, "b"));
    f.italic = flag(child(n, "i"));
    f.strike = flag(child(n, "strike"));
    f.outline = flag(child(n, "outline"));
    f.shadow = flag(child(n, "shadow"));
    f.condense = flag(child(n, "condense"));
    f.extend = flag(child(n, "extend"));
    if (auto c = child(n, "u")) {
        auto v = attr(c, "val");
        // An underline element without a val means a single underline. "none" is turned into no
        // value, so that a font saying so outright and a font without the element get the same
        // key.
        f.underline = v ? std::string(v.value()) : std::string("single");
        if (*f.underline == "none")
            f.underline.reset();
    }
    if (auto c = child(n, "vertAlign"))
        f.vert_align = attr(c, "val").value();
    if (auto c = child(n, "family"))
        f.family = attr(c, "val").as_int();
    if (auto c = child(n, "charset"))
        f.charset = attr(c, "val").as_int();
    if (auto c = child(n, "scheme"))
        f.scheme = attr(c, "val").value();
    f.color = parse_color(child(n, "color"));
    return f;
}

// Serves two purposes: with the document's prefix it makes the element to insert, with an empty
// prefix it makes the lookup key. A field left out here would make fonts that differ only in that
// field share one index. The order of the elements is fixed, so equal fonts give equal text.
std::string font_xml(const std::string& p, const Font& f)
{
    std::string out = '<' + p + "font>";
    auto on = [&](bool v, const char* tag) {
        if (v)
            out += '<' + p + tag + "/>";
    };
    on(f.bold, "b");
    on(f.italic, "i");
    on(f.strike, "strike");
    on(f.condense, "condense");
    on(f.extend, "extend");
    on(f.outline, "outline");
    on(f.shadow, "shadow");
    auto val = [&](const char* tag, const std::string& v) {
        out += '<' + p + tag;
        put_attr(out, "val", v);
        out += "/>";
    };
    if (f.underline)
        val("u", *f.underline);
    if (f.vert_align)
        val("vertAlign", *f.vert_align);
    if (f.size)
        val("sz", number_text(*f.size));
    put_color(out, p, "color", f.color);
    if (f.name)
        val("name", *f.name);
    if (f.family)
        val("family", std::to_string(*f.family));
    if (f.charset)
        val("charset", std::to_string(*f.charset));
    if (f.scheme)
        val("scheme", *f.scheme);
    out += "</" + p + "font>";
    return out;
}

Fill parse_fill(const pugi::xml_node& n)
{
    Fill f;
    if (auto g = child(n, "gradientFill")) {
        // A gradient is carried as raw XML instead of being taken apart, and the pattern fields
        // stay at their defaults.
        f.gradient_xml = serialize_node(g);
        return f;
    }
    if (auto pf = child(n, "patternFill")) {
        f.pattern_type = attr(pf, "patternType").value();
        // "none" and a missing patternType become the same empty string, so that both match a
        // default Fill when compared or looked up.
        if (f.pattern_type == "none")
            f.pattern_type.clear();
        f.fg_color = parse_color(child(pf, "fgColor"));
        f.bg_color = parse_color(child(pf, "bgColor"));
    }
    return f;
}

std::string fill_xml(const std::string& p, const Fill& f)
{
    std::string out = '<' + p + "fill>";
    if (f.is_gradient()) {
        out += f.gradient_xml;
    } else {
        out += '<' + p + "patternFill";
        if (!f.pattern_type.empty())
            put_attr(out, "patternType", f.pattern_type);
        // The foreground color has to precede the background color inside patternFill. With
        // neither set, the element is closed at once.
        if (f.fg_color || f.bg_color) {
            out += '>';
            put_color(out, p, "fgColor", f.fg_color);
            put_color(out, p, "bgColor", f.bg_color);
            out += "</" + p + "patternFill>";
        } else {
            out += "/>";
        }
    }
    out += "</" + p + "fill>";
    return out;
}

Side parse_side(const pugi::xml_node& n)
{
    Side s;
    if (!n)
        return s;
    s.style = attr(n, "style").value();
    // As with fills, "none" is stored as an empty style so that it equals an absent side.
    if (s.style == "none")
        s.style.clear();
    s.color = parse_color(child(n, "color"));
    return s;
}

Border parse_border(const pugi::xml_node& n)
{
    Border b;
    // Some writers name the sides start and end instead of left and right. They are accepted only
    // when left or right is missing, and border_xml writes them back under the names left and
    // right.
    b.left = parse_side(child(n, "left") ? child(n, "left") : child(n, "start"));
    b.right = parse_side(child(n, "right") ? child(n, "right") : child(n, "end"));
    b.top = parse_side(child(n, "top"));
    b.bottom = parse_side(child(n, "bottom"));
    b.diagonal = parse_side(child(n, "diagonal"));
    b.vertical = parse_side(child(n, "vertical"));
    b.horizontal = parse_side(child(n, "horizontal"));
    b.diagonal_up = parse_bool(attr(n, "diagonalUp").value(), false);
    b.diagonal_down = parse_bool(attr(n, "diagonalDown").value(), false);
    b.outline = opt_bool(n, "outline");
    return b;
}

std::string border_xml(const std::string& p, const Border& b)
{
    std::string out = '<' + p + "border";
    if (b.diagonal_up)
        put_attr(out, "diagonalUp", "1");
    if (b.diagonal_down)
        put_attr(out, "diagonalDown", "1");
    if (b.outline)
        put_attr(out, "outline", *b.outline ? "1" : "0");
    out += '>';
    // The five sides passed with true appear even when empty, as in the default part. The vertical
    // and horizontal ones appear only when they have a style or a color.
    auto side = [&](const char* tag, const Side& s, bool always) {
        if (s.style.empty() && !s.color && !always)
            return;
        out += '<' + p + tag;
        if (!s.style.empty())
            put_attr(out, "style", s.style);
        if (s.color) {
            out += '>';
            put_color(out, p, "color", s.color);
            out += "</" + p + tag + ">";
        } else {
            out += "/>";
        }
    };
    side("left", b.left, true);
    side("right", b.right, true);
    side("top", b.top, true);
    side("bottom", b.bottom, true);
    side("diagonal", b.diagonal, true);
    side("vertical", b.vertical, false);
    side("horizontal", b.horizontal, false);
    out += "</" + p + "border>";
    return out;
}

// Yes/no settings fold absent into false, while numbers and names stay optional. An indent of 0
// that was written out therefore differs from no indent, and is written again.
Alignment parse_alignment(const pugi::xml_node& n)
{
    Alignment a;
    a.horizontal = opt_text(n, "horizontal");
    a.vertical = opt_text(n, "vertical");
    a.text_rotation = opt_int(n, "textRotation");
    a.wrap_text = parse_bool(attr(n, "wrapText").value(), false);
    a.shrink_to_fit = parse_bool(attr(n, "shrinkToFit").value(), false);
    a.indent = opt_int(n, "indent");
    a.relative_indent = opt_int(n, "relativeIndent");
    a.justify_last_line = parse_bool(attr(n, "justifyLastLine").value(), false);
    a.reading_order = opt_int(n, "readingOrder");
    return a;
}

std::string alignment_xml(const std::string& p, const Alignment& a)
{
    std::string out = '<' + p + "alignment";
    if (a.horizontal)
        put_attr(out, "horizontal", *a.horizontal);
    if (a.vertical)
        put_attr(out, "vertical", *a.vertical);
    if (a.text_rotation)
        put_attr(out, "textRotation", std::to_string(*a.text_rotation));
    if (a.wrap_text)
        put_attr(out, "wrapText", "1");
    if (a.shrink_to_fit)
        put_attr(out, "shrinkToFit", "1");
    if (a.indent)
        put_attr(out, "indent", std::to_string(*a.indent));
    if (a.relative_indent)
        put_attr(out, "relativeIndent", std::to_string(*a.relative_indent));
    if (a.justify_last_line)
        put_attr(out, "justifyLastLine", "1");
    if (a.reading_order)
        put_attr(out, "readingOrder", std::to_string(*a.reading_order));
    out += "/>";
    return out;
}

// The ids are taken as they stand, with 0 for a missing one. Font, fill and border ids are checked
// against their lists later, in name_listed_parts_only, once those lists are complete.
Xf parse_xf(const pugi::xml_node& n)
{
    Xf x;
    x.num_fmt = attr(n, "numFmtId").as_int();
    x.font = attr(n, "fontId").as_int();
    x.fill = attr(n, "fillId").as_int();
    x.border = attr(n, "borderId").as_int();
    x.xf_id = opt_int(n, "xfId");
    x.apply_number_format = opt_bool(n, "applyNumberFormat");
    x.apply_font = opt_bool(n, "applyFont");
    x.apply_fill = opt_bool(n, "applyFill");
    x.apply_border = opt_bool(n, "applyBorder");
    x.apply_alignment = opt_bool(n, "applyAlignment");
    x.apply_protection = opt_bool(n, "applyProtection");
    x.quote_prefix = opt_bool(n, "quotePrefix");
    x.pivot_button = opt_bool(n, "pivotButton");
    if (auto a = child(n, "alignment"))
        x.alignment = parse_alignment(a);
    if (auto pr = child(n, "protection")) {
        Protection p;
        // A protection element that does not mention locked means locked, hence the fallback of
        // true. xf_xml relies on the same default and writes the attribute only for an unlocked
        // cell.
        p.locked = parse_bool(attr(pr, "locked").value(), true);
        p.hidden = parse_bool(attr(pr, "hidden").value(), false);
        x.protection = p;
    }
    // The extension list is kept as text and put back unchanged after alignment and protection. It
    // is also part of the key, so entries with different extensions are not merged.
    if (auto e = child(n, "extLst"))
        x.ext_xml = serialize_node(e);
    return x;
}

// Like font_xml, this makes both the inserted element and the key. The ids go into the key as
// numbers, so two entries match only if their fonts, fills and borders were given the same indexes
// beforehand.
std::string xf_xml(const std::string& p, const Xf& x)
{
    std::string out = '<' + p + "xf";
    put_attr(out, "numFmtId", std::to_string(x.num_fmt));
    put_attr(out, "fontId", std::to_string(x.font));
    put_attr(out, "fillId", std::to_string(x.fill));
    put_attr(out, "borderId", std::to_string(x.border));
    if (x.xf_id)
        put_attr(out, "xfId", std::to_string(*x.xf_id));
    auto b = [&](const char* name, const std::optional<bool>& v) {
        if (v)
            put_attr(out, name, *v ? "1" : "0");
    };
    b("quotePrefix", x.quote_prefix);
    b("pivotButton", x.pivot_button);
    b("applyNumberFormat", x.apply_number_format);
    b("applyFont", x.apply_font);
    b("applyFill", x.apply_fill);
    b("applyBorder", x.apply_border);
    b("applyAlignment", x.apply_alignment);
    b("applyProtection", x.apply_protection);
    if (!x.alignment && !x.protection && x.ext_xml.empty())
        return out + "/>";
    out += '>';
    if (x.alignment)
        out += alignment_xml(p, *x.alignment);
    if (x.protection) {
        out += '<' + p + "protection";
        if (!x.protection->locked)
            put_attr(out, "locked", "0");
        if (x.protection->hidden)
            put_attr(out, "hidden", "1");
        out += "/>";
    }
    out += x.ext_xml;
    out += "</" + p + "xf>";
    return out;
}

// Recounts from the tree instead of adding one, which also corrects a wrong count in the loaded
// document. Whitespace and comment nodes between the entries are not counted.
void update_count(pugi::xml_node section)
{
    std::size_t n = 0;
    for (auto c = section.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            ++n;
    auto a = section.attribute("count");
    if (!a)
        a = section.append_attribute("count");
    a.set_value(static_cast<unsigned long long>(n));
}

// Each list names the sections that must follow the one being created, nearest first and ending in
// a null pointer, which is what stops the loop in section(). The order matters because the first
// name found in the document decides the place: with extLst at the front, new fonts could land
// behind cellXfs.
const char* kAfterNumFmts[] = {"fonts",   "fills",      "borders", "cellStyleXfs",
                               "cellXfs", "cellStyles", "dxfs",    "tableStyles",
                               "colors",  "extLst",     nullptr};
const char* kAfterFonts[] = {"fills", "borders",     "cellStyleXfs", "cellXfs", "cellStyles",
                             "dxfs",  "tableStyles", "colors",       "extLst",  nullptr};
const char* kAfterFills[] = {"borders",     "cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                             "tableStyles", "colors",       "extLst",  nullptr};
const char* kAfterBorders[] = {"cellStyleXfs", "cellXfs", "cellStyles", "dxfs",
                               "tableStyles",  "colors",  "extLst",     nullptr};
const char* kAfterCellXfs[] = {"cellStyles", "dxfs", "tableStyles", "colors", "extLst", nullptr};

} // namespace

StylesPart::StylesPart(const std::string& xml)
{
    // The tree is kept for the life of the object, because later additions are inserted into it
    // and xml() writes it out. What the vectors do not model, such as named styles or table
    // styles, survives that way.
    auto result = doc_.load_buffer(xml.data(), xml.size(), kParseFlags);
    if (!result)
        throw std::runtime_error(std::string("styles part: ") + result.description());
    auto root = doc_.document_element();
    if (local_name(root) != "styleSheet")
        throw std::runtime_error("styles part: no styleSheet");
    prefix_ = prefix_of(root);
    // If an id is defined twice, the later formatCode replaces the earlier one.
    if (auto s = child(root, "numFmts"))
        for (auto n = s.first_child(); n; n = n.next_sibling())
            if (local_name(n) == "numFmt")
                custom_formats_[attr(n, "numFmtId").as_int()] = attr(n, "formatCode").value();
    if (auto s = child(root, "fonts"))
        for (auto n = s.first_child(); n; n = n.next_sibling())
            if (local_name(n) == "font")
                fonts_.push_back(parse_font(n));
    if (auto s = child(root, "fills"))
        for (auto n = s.first_child(); n; n = n.next_sibling())
            if (local_name(n) == "fill")
                fills_.push_back(parse_fill(n));
    if (auto s = child(root, "borders"))
        for (auto n = s.first_child(); n; n = n.next_sibling())
            if (local_name(n) == "border")
                borders_.push_back(parse_border(n));
    if (auto s = child(root, "cellXfs"))
        for (auto n = s.first_child(); n; n = n.next_sibling())
            if (local_name(n) == "xf")
                xfs_.push_back(parse_xf(n));
    // A part without some list stands for the defaults; they are put in the document too, so
    // that entries added later get the indexes they have here.
    auto seed = [&](const char* name, const char** after, const std::string& fragment) {
        // Inserting directly instead of through append() leaves modified_ false, so a part that is
        // merely read does not count as changed because defaults were filled in.
        section(name, after).append_buffer(fragment.data(), fragment.size(), kParseFlags);
        update_count(child(root, name));
    };
    if (fonts_.empty()) {
        Font f;
        f.name = "Calibri";
        f.size = 11;
        f.family = 2;
        f.scheme = "minor";
        f.color = Color{};
        f.color->theme = 1;
        fonts_.push_back(f);
        seed("fonts", kAfterFonts, font_xml(prefix_, f));
    }
    if (fills_.empty()) {
        Fill gray;
        gray.pattern_type = "gray125";
        // Spreadsheet programs reserve the first two fills for none and gray125. With both in
        // place, the first fill added later gets index 2.
        fills_ = {Fill{}, gray};
        seed("fills", kAfterFills, fill_xml(prefix_, fills_[0]) + fill_xml(prefix_, gray));
    }
    if (borders_.empty()) {
        borders_.push_back(Border{});
        seed("borders", kAfterBorders, border_xml(prefix_, borders_[0]));
    }
    if (xfs_.empty()) {
        xfs_.push_back(Xf{});
        seed("cellXfs", kAfterCellXfs, xf_xml(prefix_, xfs_[0]));
    }
    // This has to run after the seeding, when the lists have their starting sizes and are not
    // empty, and before the keys are built, because a corrected id changes the key of its entry.
    name_listed_parts_only(root);
    stored_xf_count_ = xfs_.size();
    // try_emplace keeps the first index of a repeated value: if fonts 0 and 3 are equal, lookups
    // give 0. Font 3 still keeps its slot, since stored entries may point to it.
    for (std::size_t i = 0; i < fonts_.size(); ++i)
        font_ids_.try_emplace(font_xml("", fonts_[i]), static_cast<int>(i));
    for (std::size_t i = 0; i < fills_.size(); ++i)
        fill_ids_.try_emplace(fill_xml("", fills_[i]), static_cast<int>(i));
    for (std::size_t i = 0; i < borders_.size(); ++i)
        border_ids_.try_emplace(border_xml("", borders_[i]), static_cast<int>(i));
    for (std::size_t i = 0; i < xfs_.size(); ++i) {
        xf_ids_.try_emplace(xf_xml("", xfs_[i]), static_cast<std::uint32_t>(i));
        // kinds_ runs parallel to xfs_ and saves number_kind() from working the format out again.
        // It needs custom_formats_, which was filled above.
        kinds_.push_back(xlsx::number_kind(number_format(static_cast<std::uint32_t>(i))));
    }
}

// A style that names a font, fill or border past its list reads as the first one, and is
// written so: kept as it was, it would name the next one added.
void StylesPart::name_listed_parts_only(pugi::xml_node root)
{
    std::size_t i = 0;
    for (auto n = child(root, "cellXfs").first_child(); n && i < xfs_.size();
         n = n.next_sibling()) {
        // Skips the same nodes as the constructor did, so that i keeps naming the entry read from
        // this node. Counting another kind of node would correct the wrong entry.
        if (local_name(n) != "xf")
            continue;
        Xf& x = xfs_[i++];
        auto keep_listed = [&](int& id, std::size_t listed, const char* name) {
            if (id >= 0 && static_cast<std::size_t>(id) < listed)
                return;
            id = 0;
            // The attribute exists whenever this is reached: a missing one was read as 0, and 0 is
            // within a list that is not empty.
            attr(n, name).set_value(0);
        };
        keep_listed(x.font, fonts_.size(), "fontId");
        keep_listed(x.fill, fills_.size(), "fillId");
        keep_listed(x.border, borders_.size(), "borderId");
    }
}

// A complete part for a new workbook. Its fonts, fills and borders match the defaults the
// constructor would seed, so style index 0 looks the same either way. In addition it has the named
// style "Normal", to which its one cell style points through xfId. The count attributes are
// written by hand and must be changed along with the entries.
std::string StylesPart::default_xml()
{
    return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
           "\n"
           R"(<styleSheet xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main">)"
           R"(<fonts count="1"><font><sz val="11"/><color theme="1"/><name val="Calibri"/>)"
           R"(<family val="2"/><scheme val="minor"/></font></fonts>)"
           R"(<fills count="2"><fill><patternFill patternType="none"/></fill>)"
           R"(<fill><patternFill patternType="gray125"/></fill></fills>)"
           R"(<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>)"
           R"(<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>)"
           R"(<cellXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/></cellXfs>)"
           R"(<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>)"
           R"(<dxfs count="0"/><tableStyles count="0" defaultTableStyle="TableStyleMedium9" defaultPivotStyle="PivotStyleLight16"/>)"
           "</styleSheet>";
}

// An index past the end reads as the first style. The constructor guarantees that there is one.
// The reference points into xfs_ and can dangle once a new style is interned.
const Xf& StylesPart::xf_at(std::uint32_t xf) const
{
    return xf < xfs_.size() ? xfs_[xf] : xfs_[0];
}

NumberKind StylesPart::number_kind(std::uint32_t xf) const
{
    return xf < kinds_.size() ? kinds_[xf] : kinds_[0];
}

const Font& StylesPart::font(std::uint32_t xf) const
{
    // A negative id becomes a huge unsigned number in this cast, so one comparison covers both
    // ends of the range. fill() and border() do the same.
    auto id = static_cast<std::size_t>(xf_at(xf).font);
    return id < fonts_.size() ? fonts_[id] : fonts_[0];
}

const Fill& StylesPart::fill(std::uint32_t xf) const
{
    auto id = static_cast<std::size_t>(xf_at(xf).fill);
    return id < fills_.size() ? fills_[id] : fills_[0];
}

const Border& StylesPart::border(std::uint32_t xf) const
{
    auto id = static_cast<std::size_t>(xf_at(xf).border);
    return id < borders_.size() ? borders_[id] : borders_[0];
}

Alignment StylesPart::alignment(std::uint32_t xf) const
{
    // An entry without an alignment and one with a default alignment give the same answer here, so
    // with_alignment adds nothing when asked for the default on either.
    return xf_at(xf).alignment.value_or(Alignment{});
}

Protection StylesPart::protection(std::uint32_t xf) const
{
    return xf_at(xf).protection.value_or(Protection{});
}

// The part's own codes are searched first, because a workbook can redefine a built-in id. An id
// known to neither source reads as "General".
std::string StylesPart::number_format(std::uint32_t xf) const
{
    int id = xf_at(xf).num_fmt;
    if (auto it = custom_formats_.find(id); it != custom_formats_.end())
        return it->second;
    return builtin_format(id).value_or("General");
}

CellStyle StylesPart::style(std::uint32_t xf) const
{
    return CellStyle{font(xf),      fill(xf),       border(xf),
                     alignment(xf), protection(xf), number_format(xf)};
}

// The common way to add an entry after loading: it parses the fragment into the section, corrects
// the count and marks the part as changed.
void StylesPart::append(pugi::xml_node parent, const std::string& fragment)
{
    parent.append_buffer(fragment.data(), fragment.size(), kParseFlags);
    update_count(parent);
    modified_ = true;
}

// Finds a section or creates it in its proper place. In a part with fonts and cellXfs but no
// fills, the search for fills passes over the missing borders and cellStyleXfs and inserts in
// front of cellXfs. If no later section exists, the new one goes last.
pugi::xml_node StylesPart::section(const char* name, const char* before_any[])
{
    auto root = doc_.document_element();
    if (auto s = child(root, name))
        return s;
    std::string full = prefix_ + name;
    for (const char** b = before_any; *b; ++b)
        if (auto next = child(root, *b))
            return root.insert_child_before(full.c_str(), next);
    return root.append_child(full.c_str());
}

// Returns the index of an equal font or adds it. The key is built without a prefix so that it
// matches those from the constructor, while the inserted element needs the document's prefix. The
// tree and the vector grow together, which makes the last vector position the fontId in the
// document. Fills and borders follow the same steps.
int StylesPart::intern_font(const Font& f)
{
    auto key = font_xml("", f);
    if (auto it = font_ids_.find(key); it != font_ids_.end())
        return it->second;
    append(section("fonts", kAfterFonts), font_xml(prefix_, f));
    fonts_.push_back(f);
    int id = static_cast<int>(fonts_.size() - 1);
    font_ids_.emplace(std::move(key), id);
    return id;
}

int StylesPart::intern_fill(const Fill& f)
{
    auto key = fill_xml("", f);
    if (auto it = fill_ids_.find(key); it != fill_ids_.end())
        return it->second;
    append(section("fills", kAfterFills), fill_xml(prefix_, f));
    fills_.push_back(f);
    int id = static_cast<int>(fills_.size() - 1);
    fill_ids_.emplace(std::move(key), id);
    return id;
}

int StylesPart::intern_border(const Border& b)
{
    auto key = border_xml("", b);
    if (auto it = border_ids_.find(key); it != border_ids_.end())
        return it->second;
    append(section("borders", kAfterBorders), border_xml(prefix_, b));
    borders_.push_back(b);
    int id = static_cast<int>(borders_.size() - 1);
    border_ids_.emplace(std::move(key), id);
    return id;
}

int StylesPart::intern_num_fmt(std::string_view code)
{
    // The map is ordered by id, so if several ids carry this code, the lowest is reused.
    for (const auto& [id, text] : custom_formats_)
        if (text == code)
            return id;
    // A workbook may give a built-in format's id a code of its own: that id no longer means
    // the built-in code.
    if (auto id = builtin_format_id(code); id && !custom_formats_.count(*id))
        return *id;
    // The first id from 164 that nothing uses: no code of the part, and no style that names an
    // id the part never defines (such a style reads as General, and must not come to show the
    // new code).
    std::unordered_set<int> named;
    for (const Xf& x : xfs_)
        named.insert(x.num_fmt);
    int id = 164;
    // For example, with 164 defined and a style naming an undefined 165, the new code gets 166.
    while (custom_formats_.count(id) || named.count(id))
        ++id;
    std::string xml = '<' + prefix_ + "numFmt";
    put_attr(xml, "numFmtId", std::to_string(id));
    put_attr(xml, "formatCode", code);
    xml += "/>";
    append(section("numFmts", kAfterNumFmts), xml);
    custom_formats_[id] = std::string(code);
    return id;
}

std::uint32_t StylesPart::intern_xf(const Xf& xf)
{
    auto key = xf_xml("", xf);
    if (auto it = xf_ids_.find(key); it != xf_ids_.end())
        return it->second;
    // The ids inside xf must already refer to listed parts, so callers intern the font, fill or
    // border first.
    append(section("cellXfs", kAfterCellXfs), xf_xml(prefix_, xf));
    xfs_.push_back(xf);
    auto id = static_cast<std::uint32_t>(xfs_.size() - 1);
    // The entry must be in xfs_ before this line, since number_format(id) looks it up there.
    // Otherwise the index would fall back to style 0 and the wrong kind would be stored.
    kinds_.push_back(xlsx::number_kind(number_format(id)));
    xf_ids_.emplace(std::move(key), id);
    return id;
}

template <class Apply>
std::uint32_t StylesPart::derive(int kind, int part, std::uint32_t xf, Apply apply)
{
    // Packs the three numbers into one key: xf in the low 32 bits, part in the next 29 and kind in
    // the top 3. Kind 1, part 5 and xf 3 give 0x2000000500000003. Kinds must stay below 8 and
    // parts between 0 and 2^29 - 1, or keys of different requests could coincide.
    std::uint64_t key =
        (static_cast<std::uint64_t>(kind) << 61) | (static_cast<std::uint64_t>(part) << 32) | xf;
    if (auto it = derived_.find(key); it != derived_.end())
        return it->second;
    // Works on a copy, because the original entry may be in use by other cells and because
    // intern_xf can move the contents of xfs_ while adding to it.
    Xf x = xf_at(xf);
    apply(x);
    std::uint32_t id = intern_xf(x);
    derived_.emplace(key, id);
    return id;
}

template <class T, class Intern>
int StylesPart::recent_id(Recent<T>& recent, const T& value, Intern intern)
{
    if (!recent.value || !(*recent.value == value)) {
        // The id is obtained before anything is stored, so an exception from intern leaves the
        // remembered pair consistent.
        int id = intern();
        recent.value = value;
        recent.id = id;
    }
    return recent.id;
}

std::uint32_t StylesPart::with_font(std::uint32_t xf, const Font& f)
{
    // Compares what the style shows, so an equal font returns the same index without adding an
    // entry, even if applyFont is not set on it. The other with_ methods start with the same test.
    if (font(xf) == f)
        return xf;
    int id = recent_id(recent_font_, f, [&] { return intern_font(f); });
    return derive(0, id, xf, [&](Xf& x) {
        x.font = id;
        x.apply_font = true;
    });
}

std::uint32_t StylesPart::with_fill(std::uint32_t xf, const Fill& f)
{
    if (fill(xf) == f)
        return xf;
    int id = recent_id(recent_fill_, f, [&] { return intern_fill(f); });
    return derive(1, id, xf, [&](Xf& x) {
        x.fill = id;
        x.apply_fill = true;
    });
}

std::uint32_t StylesPart::with_border(std::uint32_t xf, const Border& b)
{
    if (border(xf) == b)
        return xf;
    int id = recent_id(recent_border_, b, [&] { return intern_border(b); });
    return derive(2, id, xf, [&](Xf& x) {
        x.border = id;
        x.apply_border = true;
    });
}

std::uint32_t StylesPart::with_alignment(std::uint32_t xf, const Alignment& a)
{
    if (alignment(xf) == a)
        return xf;
    // Alignments live inside the style entries; each new one seen gets a number of its own.
    int id = recent_id(recent_alignment_, a, [&] { return next_alignment_id_++; });
    return derive(3, id, xf, [&](Xf& x) {
        x.alignment = a;
        x.apply_alignment = true;
    });
}

std::uint32_t StylesPart::with_number_format(std::uint32_t xf, std::string_view code)
{
    if (number_format(xf) == code)
        return xf;
    // The remembered value must own its text, since code is only a view of the caller's
    // characters.
    std::string text(code);
    int id = recent_id(recent_format_, text, [&] { return intern_num_fmt(code); });
    return derive(4, id, xf, [&](Xf& x) {
        x.num_fmt = id;
        x.apply_number_format = true;
    });
}

// Each step starts from the index the previous one returned, so the changes add up. The
// combinations in between are interned too: a new font and a new fill on one cell can add two
// entries, of which the cell uses the second.
std::uint32_t StylesPart::with_style(std::uint32_t xf, const CellStyle& s)
{
    xf = with_font(xf, s.font);
    xf = with_fill(xf, s.fill);
    xf = with_border(xf, s.border);
    xf = with_alignment(xf, s.alignment);
    xf = with_number_format(xf, s.number_format);
    // Protection has no kind of its own in derive(), so this goes straight to intern_xf, which
    // still prevents duplicates.
    if (protection(xf) != s.protection) {
        Xf x = xf_at(xf);
        x.protection = s.protection;
        x.apply_protection = true;
        xf = intern_xf(x);
    }
    return xf;
}

std::string StylesPart::xml() const
{
    return serialize(doc_);
}

} // namespace detail
} // namespace xlsx
