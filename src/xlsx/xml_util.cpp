/*
 * Reads pugixml trees by element name without regard to the namespace prefix, and turns text and
 * trees back into XML. The lookups hand out pugixml's own null handles when nothing matches, so
 * callers can test the result like any node or attribute. Escaping and cleaning share one UTF-8
 * decoder and one test for permitted characters, so both drop the same input. The two serialisers
 * collect pugixml's output in a string through StringWriter.
 */
#include "xlsx/xml_util.h"

#include <cstring>

namespace xlsx::detail {

// The result is a view into the caller's characters, so it is valid only as long as they are. A
// name without a colon comes back whole.
std::string_view local_name(const char* name)
{
    std::string_view n(name);
    auto colon = n.find(':');
    return colon == std::string_view::npos ? n : n.substr(colon + 1);
}

std::string_view local_name(const pugi::xml_node& node)
{
    return local_name(node.name());
}

std::string prefix_of(const pugi::xml_node& node)
{
    std::string_view n(node.name());
    auto colon = n.find(':');
    // The colon is kept so that the result can be put straight before a local name: for "x:row"
    // the colon is at 1 and the first two characters, "x:", are returned.
    return colon == std::string_view::npos ? std::string{} : std::string(n.substr(0, colon + 1));
}

pugi::xml_node child(const pugi::xml_node& node, std::string_view name)
{
    // The type is checked first, so text, comments and processing instructions are passed over.
    // Only direct children are searched, and the first match in document order wins.
    for (auto c = node.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && local_name(c) == name)
            return c;
    return {};
}

pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view name)
{
    // The whole name is compared, prefix included: asking for "id" does not find "r:id".
    for (auto a = node.first_attribute(); a; a = a.next_attribute())
        if (name == a.name())
            return a;
    return {};
}

namespace {

// Length of a valid UTF-8 sequence at s (0 when broken), and its code point.
std::size_t utf8_sequence(std::string_view s, std::size_t i, char32_t& cp)
{
    auto b = static_cast<unsigned char>(s[i]);
    std::size_t len;
    if (b < 0x80) {
        cp = b;
        return 1;
    } else if ((b & 0xE0) == 0xC0) {
        len = 2;
        cp = b & 0x1F;
    } else if ((b & 0xF0) == 0xE0) {
        len = 3;
        cp = b & 0x0F;
    } else if ((b & 0xF8) == 0xF0) {
        len = 4;
        cp = b & 0x07;
    } else {
        return 0;
    }
    // A sequence cut off by the end of the text counts as broken; without this check the loop
    // below would read past the view.
    if (i + len > s.size())
        return 0;
    for (std::size_t k = 1; k < len; ++k) {
        auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80)
            return 0;
        cp = (cp << 6) | (c & 0x3F);
    }
    // Smallest code point that needs each length, indexed by that length. It rejects overlong
    // forms: C0 AF decodes to 0x2F, which is below 0x80, so it returns 0. Surrogates and values
    // above 0x10FFFF are refused too.
    static constexpr char32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
        return 0;
    return len;
}

bool xml_char(char32_t cp)
{
    if (cp < 0x20)
        return cp == 0x9 || cp == 0xA || cp == 0xD;
    return cp != 0xFFFE && cp != 0xFFFF;
}

} // namespace

void append_escaped(std::string& out, std::string_view text, bool attribute)
{
    std::size_t i = 0;
    while (i < text.size()) {
        char c = text[i];
        auto b = static_cast<unsigned char>(c);
        // Printable ASCII is handled without decoding. Control characters fall through to the
        // decoder, where xml_char decides whether they are kept.
        if (b >= 0x20 && b < 0x80) {
            switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                if (attribute)
                    out += "&quot;";
                else
                    out.push_back(c);
                break;
            default:
                out.push_back(c);
            }
            ++i;
            continue;
        }
        char32_t cp = 0;
        std::size_t len = utf8_sequence(text, i, cp);
        if (len == 0) { // broken byte: dropped
            // Only one byte is skipped, so the text after a broken lead byte survives: in E2 41 42
            // the E2 goes and "AB" is kept.
            ++i;
            continue;
        }
        if (xml_char(cp)) {
            // An XML reader turns a literal tab or line break in an attribute into a space; as
            // character references they come back unchanged.
            if (attribute && (cp == 0x9 || cp == 0xA || cp == 0xD)) {
                out += cp == 0x9 ? "&#9;" : cp == 0xA ? "&#10;" : "&#13;";
            } else if (cp == 0xD) {
                out += "&#13;"; // a bare CR in content would be read back as LF
            } else {
                out.append(text.substr(i, len));
            }
        }
        i += len;
    }
}

bool needs_cleaning(std::string_view text)
{
    for (char c : text) {
        // True does not mean that something will be removed: a tab or a valid "é" also gives true,
        // though xml_safe keeps both.
        auto b = static_cast<unsigned char>(c);
        if (b < 0x20 || b >= 0x80)
            return true;
    }
    return false;
}

std::string xml_safe(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        char32_t cp = 0;
        std::size_t len = utf8_sequence(text, i, cp);
        if (len == 0) {
            ++i;
            continue;
        }
        if (xml_char(cp))
            out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

std::string serialize(const pugi::xml_document& doc)
{
    StringWriter w;
    // The flag only stops pugixml from adding a default declaration; one that the tree holds as a
    // node is still written.
    doc.save(w, "", pugi::format_raw | pugi::format_no_declaration, pugi::encoding_utf8);
    return w.out;
}

std::string serialize_node(const pugi::xml_node& node)
{
    StringWriter w;
    node.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return w.out;
}

} // namespace xlsx::detail
