/*
 * Scans XML in place, without building a tree: names, attributes and inner text are views into the
 * caller's text, which must outlive them. XmlCursor walks sibling elements and gives the inner
 * text of each, ready for another cursor; TagCursor gives start and end tags one by one with their
 * offsets; AttributeCursor splits the attribute text that either of them yields. All step over
 * comments and the like with skip_special and find the end of a tag with tag_end. Values stay
 * escaped until decode_text or attribute_value turns them into strings. Malformed markup that is
 * noticed throws std::runtime_error.
 */
#include "xlsx/xml_scan.h"

#include "core/utf8.h"

#include <cstring>
#include <stdexcept>

namespace xlsx::detail {

namespace {

bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

[[noreturn]] void malformed(const char* what)
{
    throw std::runtime_error(std::string("malformed XML: ") + what);
}

// Position just after the declaration (a document type) that starts at text[pos] == '<!'. It
// ends at the first '>' outside its quoted literals and its bracketed internal subset, whose
// own declarations, comments and processing instructions may hold '>' and look like elements.
std::size_t declaration_end(std::string_view text, std::size_t pos)
{
    char quote = 0;
    int depth = 0;
    for (std::size_t i = pos + 2; i < text.size(); ++i) {
        const char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
            continue;
        }
        // Comments and processing instructions are stepped over whole, since an apostrophe or
        // bracket in one would otherwise upset the quote and depth state.
        if (depth > 0 && (text.compare(i, 4, "<!--") == 0 || text.compare(i, 2, "<?") == 0)) {
            const bool comment = text[i + 1] == '!';
            const auto end = text.find(comment ? "-->" : "?>", i + 2);
            if (end == std::string_view::npos)
                break;
            // Stops on the last character of the end mark, because the loop's ++i then moves past
            // it.
            i = end + (comment ? 2 : 1);
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '[') {
            ++depth;
        } else if (c == ']' && depth > 0) {
            --depth;
        } else if (c == '>' && depth == 0) {
            // In <!DOCTYPE a [<!ENTITY b "c">]> the first '>' is met at depth 1 and passed over;
            // the second comes after ']' has brought the depth back to 0 and ends the declaration.
            return i + 1;
        }
    }
    malformed("unterminated markup");
}

// Position just after the markup that starts at text[pos] == '<' when it is a comment,
// processing instruction, CDATA section or declaration; npos when it is an element tag.
std::size_t skip_special(std::string_view text, std::size_t pos)
{
    auto rest = text.substr(pos);
    const char* end_mark = nullptr;
    // The order matters: comments and CDATA sections also begin with "<!", so they must be tested
    // before the general declaration case.
    if (rest.substr(0, 4) == "<!--")
        end_mark = "-->";
    else if (rest.substr(0, 2) == "<?")
        end_mark = "?>";
    else if (rest.substr(0, 9) == "<![CDATA[")
        end_mark = "]]>";
    else if (rest.substr(0, 2) == "<!")
        return declaration_end(text, pos);
    if (!end_mark)
        return std::string_view::npos;
    auto end = text.find(end_mark, pos + 2);
    if (end == std::string_view::npos)
        malformed("unterminated markup");
    return end + std::strlen(end_mark);
}

// End of a start or end tag beginning at pos ('<'), quotes respected: the position of its '>'.
std::size_t tag_end(std::string_view text, std::size_t pos)
{
    // Remembers which quote opened the value, so in <a b="x>y"> the first '>' is passed over, and
    // an apostrophe inside double quotes closes nothing.
    char quote = 0;
    for (std::size_t i = pos + 1; i < text.size(); ++i) {
        char c = text[i];
        if (quote) {
            if (c == quote)
                quote = 0;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '>') {
            return i;
        }
    }
    malformed("unterminated tag");
}

} // namespace

// Cuts the prefix only, so "x:row" gives "row" and "row" stays as it is; which namespace the
// prefix stands for is not looked up.
std::string_view local_part(std::string_view name)
{
    auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// Writes the value as it was scanned, still escaped and in its original quotes, so copying an
// attribute needs no escaping. A caller that puts in its own value must escape it first, including
// that quote character.
void append_attribute(std::string& out, const Attribute& attribute)
{
    out += ' ';
    out += attribute.name;
    out += '=';
    out += attribute.quote;
    out += attribute.value;
    out += attribute.quote;
}

// Gives the offset of the root's '<', past the XML declaration, comments and document type, and
// throws when no tag follows them.
std::size_t root_element_start(std::string_view text)
{
    std::size_t pos = 0;
    for (;;) {
        pos = text.find('<', pos);
        if (pos == std::string_view::npos || pos + 1 >= text.size())
            malformed("no root element");
        std::size_t after = skip_special(text, pos);
        if (after == std::string_view::npos)
            return pos;
        pos = after;
    }
}

// Gives the next element at the current level and moves past its end tag, so its children are
// reached only by scanning element.inner with another cursor. Text between elements is skipped.
// False means that no element is left.
bool XmlCursor::next(Element& element)
{
    for (;;) {
        std::size_t lt = text_.find('<', pos_);
        if (lt == std::string_view::npos) {
            pos_ = text_.size();
            return false;
        }
        if (std::size_t after = skip_special(text_, lt); after != std::string_view::npos) {
            pos_ = after;
            continue;
        }
        // The inner text of an element excludes its own end tag, so an end tag met between
        // siblings has no start.
        if (lt + 1 < text_.size() && text_[lt + 1] == '/')
            malformed("unexpected end tag");
        std::size_t gt = tag_end(text_, lt);
        std::size_t name_end = lt + 1;
        while (name_end < gt && !is_space(text_[name_end]) && text_[name_end] != '/')
            ++name_end;
        element.name = text_.substr(lt + 1, name_end - lt - 1);
        // A slash that ends a quoted value is not mistaken for this one, as the closing quote then
        // stands before the '>'.
        element.self_closing = text_[gt - 1] == '/';
        std::size_t attr_end = element.self_closing ? gt - 1 : gt;
        element.attributes = text_.substr(name_end, attr_end - name_end);
        if (element.self_closing) {
            element.inner = {};
            pos_ = gt + 1;
            return true;
        }
        // Find the matching end tag, counting nested elements of the same name.
        std::size_t depth = 1;
        // In <a><a/><a></a></a> the depth goes from 1 to 2 at the inner <a>, back to 1 at its end
        // tag and to 0 at the last one; <a/> opens nothing and is not counted.
        std::size_t scan = gt + 1;
        std::size_t inner_start = gt + 1;
        while (true) {
            std::size_t next_lt = text_.find('<', scan);
            if (next_lt == std::string_view::npos)
                malformed("unclosed element");
            // Must come before the name comparison: a comment or CDATA section may hold text that
            // looks like the end tag sought.
            if (std::size_t after = skip_special(text_, next_lt); after != std::string_view::npos) {
                scan = after;
                continue;
            }
            std::size_t next_gt = tag_end(text_, next_lt);
            bool closing = text_[next_lt + 1] == '/';
            std::size_t n0 = next_lt + (closing ? 2 : 1);
            std::size_t n1 = n0;
            while (n1 < next_gt && !is_space(text_[n1]) && text_[n1] != '/')
                ++n1;
            // Compares full names, prefix included. Tags of other names are only stepped over.
            if (text_.substr(n0, n1 - n0) == element.name) {
                if (closing) {
                    if (--depth == 0) {
                        element.inner = text_.substr(inner_start, next_lt - inner_start);
                        pos_ = next_gt + 1;
                        return true;
                    }
                } else if (text_[next_gt - 1] != '/') {
                    ++depth;
                }
            }
            scan = next_gt + 1;
        }
    }
}

// Unlike XmlCursor, goes into elements and reports their end tags too, leaving nesting to the
// caller. The text from tag.begin up to but not including tag.end is the whole tag, so a caller
// can copy or replace exactly that stretch.
bool TagCursor::next(Tag& tag)
{
    for (;;) {
        std::size_t lt = text_.find('<', pos_);
        // The second test keeps the read of the character after '<' within the text.
        if (lt == std::string_view::npos || lt + 1 >= text_.size()) {
            pos_ = text_.size();
            return false;
        }
        if (std::size_t after = skip_special(text_, lt); after != std::string_view::npos) {
            pos_ = after;
            continue;
        }
        std::size_t gt = tag_end(text_, lt);
        tag.begin = lt;
        tag.end = gt + 1;
        tag.closing = text_[lt + 1] == '/';
        tag.self_closing = !tag.closing && text_[gt - 1] == '/';
        std::size_t name_start = lt + (tag.closing ? 2 : 1);
        std::size_t name_end = name_start;
        while (name_end < gt && !is_space(text_[name_end]) && text_[name_end] != '/')
            ++name_end;
        tag.name = text_.substr(name_start, name_end - name_start);
        std::size_t attr_end = tag.self_closing ? gt - 1 : gt;
        tag.attributes = text_.substr(name_end, attr_end - name_end);
        pos_ = gt + 1;
        return true;
    }
}

// Expects the text between a tag's name and its end. Spaces around '=' are allowed: r = "5" gives
// the name r and the value 5. The value is left escaped.
bool AttributeCursor::next(Attribute& attribute)
{
    while (pos_ < text_.size() && is_space(text_[pos_]))
        ++pos_;
    if (pos_ >= text_.size())
        return false;
    std::size_t eq = text_.find('=', pos_);
    if (eq == std::string_view::npos)
        malformed("attribute without value");
    std::size_t name_end = eq;
    while (name_end > pos_ && is_space(text_[name_end - 1]))
        --name_end;
    attribute.name = text_.substr(pos_, name_end - pos_);
    std::size_t q = eq + 1;
    while (q < text_.size() && is_space(text_[q]))
        ++q;
    if (q >= text_.size() || (text_[q] != '"' && text_[q] != '\''))
        malformed("unquoted attribute");
    attribute.quote = text_[q];
    // Searches for the same quote that opened the value, so the other kind may stand inside it.
    std::size_t close = text_.find(attribute.quote, q + 1);
    if (close == std::string_view::npos)
        malformed("unterminated attribute");
    attribute.value = text_.substr(q + 1, close - q - 1);
    pos_ = close + 1;
    return true;
}

// Turns raw element text or an attribute value into plain text in one pass. Output is not read
// again, so &amp;lt; becomes the four characters &lt; and not '<'.
std::string decode_text(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size();) {
        char c = raw[i];
        if (c == '<') {
            if (raw.substr(i, 9) == "<![CDATA[") {
                auto end = raw.find("]]>", i + 9);
                if (end == std::string_view::npos)
                    malformed("unterminated CDATA");
                // CDATA content is copied as it stands, so an '&' in it starts no entity.
                out.append(raw.substr(i + 9, end - i - 9));
                i = end + 3;
                continue;
            }
            // Comments and processing instructions add nothing to the text; a real tag is an
            // error, so callers must pass text without child elements.
            std::size_t after = skip_special(raw, i);
            if (after == std::string_view::npos)
                malformed("element inside text");
            i = after;
            continue;
        }
        if (c == '&') {
            auto semi = raw.find(';', i);
            if (semi == std::string_view::npos)
                malformed("unterminated entity");
            auto name = raw.substr(i + 1, semi - i - 1);
            if (name == "amp")
                out.push_back('&');
            else if (name == "lt")
                out.push_back('<');
            else if (name == "gt")
                out.push_back('>');
            else if (name == "quot")
                out.push_back('"');
            else if (name == "apos")
                out.push_back('\'');
            else if (!name.empty() && name[0] == '#') {
                unsigned long cp = 0;
                bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
                for (std::size_t k = hex ? 2 : 1; k < name.size(); ++k) {
                    char d = name[k];
                    int v = d >= '0' && d <= '9'          ? d - '0'
                            : hex && d >= 'a' && d <= 'f' ? d - 'a' + 10
                            : hex && d >= 'A' && d <= 'F' ? d - 'A' + 10
                                                          : -1;
                    if (v < 0)
                        malformed("bad character reference");
                    // For &#x41; the digits 4 and 1 give 4, then 4 * 16 + 1 = 65, the letter A.
                    // Checking the limit after each digit also keeps a long run of digits from
                    // overflowing cp.
                    cp = cp * (hex ? 16 : 10) + static_cast<unsigned long>(v);
                    if (cp > 0x10FFFF)
                        malformed("bad character reference");
                }
                core::utf8::append(out, static_cast<char32_t>(cp));
            } else {
                malformed("unknown entity");
            }
            i = semi + 1;
            continue;
        }
        // A carriage return written as &#13; does not come through here, so it is not turned into
        // a line feed.
        if (c == '\r') { // line ends read as a single line feed
            out.push_back('\n');
            i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
            continue;
        }
        out.push_back(c);
        ++i;
    }
    return out;
}

// Matches the full name, prefix included, and stops at the first match. A missing attribute and an
// empty one both give an empty string; pass found to tell them apart.
std::string attribute_value(std::string_view attributes, std::string_view name, bool* found)
{
    AttributeCursor cursor(attributes);
    Attribute a;
    while (cursor.next(a))
        if (a.name == name) {
            if (found)
                *found = true;
            // Decoding is needed only for entities and carriage returns; other values are copied
            // directly.
            return a.value.find_first_of("&\r") == std::string_view::npos ? std::string(a.value)
                                                                          : decode_text(a.value);
        }
    if (found)
        *found = false;
    return {};
}

} // namespace xlsx::detail
