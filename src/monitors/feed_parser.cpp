/*
 * Reads RSS and Atom bodies, well formed or broken, into a list of entries. The body is first
 * brought to an encoding that can be rewritten byte by byte, then references are made numeric and
 * the doctype is dropped, and only then does libxml2 build a tree in recovery mode. A walk over
 * the tree finds the entries and reads their children, choosing elements by local name and
 * namespace. The tree must outlive the walk, because names and namespaces are views into it.
 */
#include "monitors/feed_parser.h"

#include "monitors/feed_dates.h"
#include "monitors/strip_html.h"

#include "core/text.h"
#include "core/utf8.h"

#include <QByteArray>
#include <QStringDecoder>
#include <QUrl>

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <array>
#include <cstring>
#include <memory>

namespace monitors {

namespace {

constexpr std::string_view kAtom10 = "http://www.w3.org/2005/Atom";
constexpr std::string_view kAtom03 = "http://purl.org/atom/ns#";
constexpr std::string_view kDc = "http://purl.org/dc/elements/1.1/";
constexpr std::string_view kDcTerms = "http://purl.org/dc/terms/";
constexpr std::string_view kContentModule = "http://purl.org/rss/1.0/modules/content/";

// Namespaces in which the plain RSS and Atom element names count.
constexpr std::array<std::string_view, 8> kFeedNamespaces = {
    "",
    "http://purl.org/rss/1.0/",
    "http://my.netscape.com/rdf/simple/0.9/",
    kAtom10,
    kAtom03,
    "http://backend.userland.com/rss2",
    "http://backend.userland.com/rss",
    "http://blogs.law.harvard.edu/tech/rss"};

// Windows-1252's characters at 128-159 (0 where the code page defines none),
// for feeds in that code page and for broken feeds that write references to
// those numbers.
constexpr std::array<char32_t, 32> kCp1252 = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// The characters XML 1.0 allows. Surrogates and most control characters are out, and even a
// numeric reference to one of them is an error in XML.
bool is_xml_char(unsigned long c)
{
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) ||
           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
}

// Unlike std::isalpha(), this does not depend on the locale and takes negative char values, which
// UTF-8 bytes can be.
bool is_ascii_alpha(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool is_ascii_digit(char c)
{
    return c >= '0' && c <= '9';
}

// Only the text is folded to upper case, so the prefix must be given in capitals. pos must not
// exceed the text's size, or the subtraction wraps round.
bool starts_with_ci(std::string_view text, std::size_t pos, std::string_view prefix)
{
    if (text.size() - pos < prefix.size()) {
        return false;
    }
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        char a = text[pos + k];
        if (a >= 'a' && a <= 'z') {
            a = static_cast<char>(a - 'a' + 'A');
        }
        if (a != prefix[k]) {
            return false;
        }
    }
    return true;
}

// Copies text up to and including `terminator` (or to the end).
std::size_t copy_through(std::string_view in, std::size_t pos, std::size_t skip,
                         std::string_view terminator, std::string& out)
{
    // The search starts after the opening mark, so the dashes that open a comment cannot also
    // close it. Without a terminator the rest of the input is copied.
    const auto end = in.find(terminator, pos + skip);
    const std::size_t stop = end == std::string_view::npos ? in.size() : end + terminator.size();
    out.append(in.substr(pos, stop - pos));
    return stop;
}

// Returns the position after the doctype, starting 9 characters in, past the keyword. A > inside
// quotes or square brackets, as in an entity declaration, does not end it. An unclosed doctype
// takes the rest of the input with it.
std::size_t skip_doctype(std::string_view in, std::size_t pos)
{
    char quote = 0;
    int depth = 0;
    for (std::size_t j = pos + 9; j < in.size(); ++j) {
        const char ch = in[j];
        if (quote != 0) {
            if (ch == quote) {
                quote = 0;
            }
        } else if (ch == '"' || ch == '\'') {
            quote = ch;
        } else if (ch == '[') {
            ++depth;
        } else if (ch == ']') {
            --depth;
        } else if (ch == '>' && depth <= 0) {
            return j + 1;
        }
    }
    return in.size();
}

// Handles the reference at `pos` (an ampersand); returns where to go on.
std::size_t rewrite_reference(std::string_view in, std::size_t pos, std::string& out)
{
    std::size_t j = pos + 1;
    if (j < in.size() && in[j] == '#') {
        ++j;
        const bool hex = j < in.size() && (in[j] == 'x' || in[j] == 'X');
        if (hex) {
            ++j;
        }
        // At most 8 digits are read, so the value fits even a 32-bit unsigned long: the largest
        // are 99999999 and 0xFFFFFFFF.
        unsigned long value = 0;
        const std::size_t digits_start = j;
        while (j < in.size() && j - digits_start < 8 &&
               (is_ascii_digit(in[j]) ||
                (hex && ((in[j] >= 'a' && in[j] <= 'f') || (in[j] >= 'A' && in[j] <= 'F'))))) {
            const char c = in[j];
            const unsigned long d = is_ascii_digit(c) ? static_cast<unsigned long>(c - '0')
                                    : (c >= 'a')      ? static_cast<unsigned long>(c - 'a' + 10)
                                                      : static_cast<unsigned long>(c - 'A' + 10);
            value = value * (hex ? 16 : 10) + d;
            ++j;
        }
        // Not a full reference: the ampersand is written as a literal one and reading goes on
        // right after it, so "&#x;" still shows as "&#x;".
        if (j == digits_start || j >= in.size() || in[j] != ';') {
            out += "&#38;";
            return pos + 1;
        }
        // "&#146;" is 0x92, entry 18 of the table, 0x2019, so it leaves as "&#8217;".
        if (value >= 0x80 && value <= 0x9F && kCp1252[value - 0x80] != 0) {
            value = kCp1252[value - 0x80];
        }
        // A character XML forbids, as in "&#0;", vanishes with its whole reference.
        if (is_xml_char(value)) {
            out += "&#" + std::to_string(value) + ";";
        }
        return j + 1;
    }
    if (j < in.size() && is_ascii_alpha(in[j])) {
        while (j < in.size() && j - pos < 40 && (is_ascii_alpha(in[j]) || is_ascii_digit(in[j]))) {
            ++j;
        }
        if (j < in.size() && in[j] == ';') {
            const std::string name(in.substr(pos + 1, j - pos - 1));
            static const std::array<std::pair<const char*, int>, 5> xml_names = {
                {{"amp", 38}, {"lt", 60}, {"gt", 62}, {"quot", 34}, {"apos", 39}}};
            // These stay references, in numeric form, because the bare character could become
            // markup: "&lt;" turns into "&#60;", not into the start of a tag.
            for (const auto& [xml_name, code] : xml_names) {
                if (name == xml_name) {
                    out += "&#" + std::to_string(code) + ";";
                    return j + 1;
                }
            }
            // XML itself defines only the five names above; HTML ones such as "&nbsp;" become a
            // number ("&#160;") that needs no declaration.
            if (const htmlEntityDesc* entity =
                    htmlEntityLookup(reinterpret_cast<const xmlChar*>(name.c_str()))) {
                out += "&#" + std::to_string(entity->value) + ";";
                return j + 1;
            }
        }
    }
    // A stray ampersand or an unknown name: "Q&A" becomes "Q&#38;A".
    out += "&#38;";
    return pos + 1;
}

// The encoding named by the XML declaration at the start of a byte body,
// ASCII lower-cased; empty when there is none.
std::string declared_encoding(std::string_view body)
{
    if (body.substr(0, 3) == "\xEF\xBB\xBF") {
        body.remove_prefix(3);
    }
    if (body.substr(0, 5) != "<?xml") {
        return {};
    }
    // Cut at the end of the declaration, so that the word in later markup is not taken for it.
    const std::string_view declaration = body.substr(0, body.find("?>"));
    std::size_t i = declaration.find("encoding");
    if (i == std::string_view::npos) {
        return {};
    }
    i += std::strlen("encoding");
    auto skip_blanks = [&] {
        while (i < declaration.size() && std::strchr(" \t\r\n", declaration[i]) != nullptr) {
            ++i;
        }
    };
    skip_blanks();
    if (i >= declaration.size() || declaration[i] != '=') {
        return {};
    }
    ++i;
    skip_blanks();
    if (i >= declaration.size() || (declaration[i] != '"' && declaration[i] != '\'')) {
        return {};
    }
    const std::size_t end = declaration.find(declaration[i], i + 1);
    if (end == std::string_view::npos) {
        return {};
    }
    return core::ascii_lower(declaration.substr(i + 1, end - i - 1));
}

// Windows-1252 to UTF-8. The converter libxml2 uses stops at the five bytes
// the code page leaves undefined and drops the rest of the feed; here each
// of them becomes U+FFFD and the reading goes on.
std::string windows_1252_to_utf8(std::string_view body)
{
    std::string out;
    out.reserve(body.size() + body.size() / 8);
    for (const char c : body) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out += c;
        } else if (byte < 0xA0) {
            const char32_t mapped = kCp1252[byte - 0x80];
            core::utf8::append(out, mapped != 0 ? mapped : U'\uFFFD');
        } else {
            // From 0xA0 up the code page agrees with Latin-1, so the byte is its own code point:
            // 0xE9 becomes U+00E9.
            core::utf8::append(out, byte);
        }
    }
    return out;
}

// UTF-16 and UTF-32 bodies, and Windows-1252 ones, are turned into UTF-8
// first, since the rewriting works on bytes; the bool tells that the declared
// encoding must be ignored.
std::pair<std::string, bool> as_byte_encoding(std::string_view body)
{
    auto bytes_are = [&](std::initializer_list<unsigned char> prefix) {
        if (body.size() < prefix.size()) {
            return false;
        }
        std::size_t k = 0;
        for (unsigned char b : prefix) {
            if (static_cast<unsigned char>(body[k++]) != b) {
                return false;
            }
        }
        return true;
    };
    std::optional<QStringConverter::Encoding> encoding;
    // UTF-32 is tested before UTF-16 because FF FE 00 00 also begins with the UTF-16 mark FF FE.
    // The second pattern of each pair serves feeds without a byte order mark: it is "<" or "<?" in
    // that width and byte order.
    if (bytes_are({0x00, 0x00, 0xFE, 0xFF}) || bytes_are({0x00, 0x00, 0x00, 0x3C})) {
        encoding = QStringConverter::Utf32BE;
    } else if (bytes_are({0xFF, 0xFE, 0x00, 0x00}) || bytes_are({0x3C, 0x00, 0x00, 0x00})) {
        encoding = QStringConverter::Utf32LE;
    } else if (bytes_are({0xFE, 0xFF}) || bytes_are({0x00, 0x3C, 0x00, 0x3F})) {
        encoding = QStringConverter::Utf16BE;
    } else if (bytes_are({0xFF, 0xFE}) || bytes_are({0x3C, 0x00, 0x3F, 0x00})) {
        encoding = QStringConverter::Utf16LE;
    }
    if (!encoding) {
        const std::string declared = declared_encoding(body);
        if (declared == "windows-1252" || declared == "cp1252" || declared == "x-cp1252") {
            return {windows_1252_to_utf8(body), true};
        }
        return {std::string(body), false};
    }
    QStringDecoder decoder(*encoding);
    QString text = decoder.decode(QByteArrayView(body.data(), static_cast<qsizetype>(body.size())));
    // A leftover byte order mark would stand before the XML declaration, which has to come first
    // in the document.
    if (text.startsWith(QChar(0xFEFF))) {
        text.remove(0, 1);
    }
    return {text.toUtf8().toStdString(), true};
}

using XmlDocPtr = std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)>;

XmlDocPtr read_document(const std::string& text, const std::string& url, bool force_utf8)
{
    // Recovery keeps what can be read of a malformed feed, and NONET bars libxml2 from the
    // network. The result may be null. The feed's URL becomes the document's, which later serves
    // as the base for relative links.
    int options = XML_PARSE_RECOVER | XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING;
    if (force_utf8) {
        options |= XML_PARSE_IGNORE_ENC;
    }
    return XmlDocPtr(xmlReadMemory(text.data(), static_cast<int>(text.size()), url.c_str(),
                                   force_utf8 ? "UTF-8" : nullptr, options),
                     &xmlFreeDoc);
}

// An element without a namespace gives an empty view, which matches the empty entry in
// kFeedNamespaces. The view points into the document and dies with it.
std::string_view ns_of(const xmlNode* node)
{
    if (node->ns == nullptr || node->ns->href == nullptr) {
        return {};
    }
    return reinterpret_cast<const char*>(node->ns->href);
}

std::string_view name_of(const xmlNode* node)
{
    return reinterpret_cast<const char*>(node->name);
}

bool in_feed_namespace(const xmlNode* node)
{
    const auto ns = ns_of(node);
    for (auto known : kFeedNamespaces) {
        if (ns == known) {
            return true;
        }
    }
    return false;
}

bool is_atom(const xmlNode* node)
{
    const auto ns = ns_of(node);
    return ns == kAtom10 || ns == kAtom03;
}

// Every text leaves libxml2 through attribute(), plain_text() or markup_of(),
// each of which hands back well-formed UTF-8: in a document read as UTF-8,
// libxml2's recovery passes bytes that are not UTF-8 through as they are, and
// base64 content may decode to any bytes; each ill-formed sequence becomes
// U+FFFD.
std::string attribute(const xmlNode* node, const char* name)
{
    // libxml2 hands over a copy that must be released with xmlFree. A missing attribute and an
    // empty one both read as an empty string; has_attribute() tells them apart.
    std::unique_ptr<xmlChar, decltype(xmlFree)> value(
        xmlGetProp(node, reinterpret_cast<const xmlChar*>(name)), xmlFree);
    return value ? core::utf8::repair(reinterpret_cast<const char*>(value.get())) : std::string();
}

bool has_attribute(const xmlNode* node, const char* name)
{
    return xmlHasProp(node, reinterpret_cast<const xmlChar*>(name)) != nullptr;
}

std::string trim(std::string_view text)
{
    const auto first = text.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r\n\f\v");
    return std::string(text.substr(first, last - first + 1));
}

std::string plain_text(const xmlNode* node)
{
    // xmlNodeGetContent() joins the text of all descendants and loses the tags, which suits dates,
    // ids and links; markup_of() is for text whose tags matter.
    std::unique_ptr<xmlChar, decltype(xmlFree)> content(xmlNodeGetContent(node), xmlFree);
    return content ? core::utf8::repair(trim(reinterpret_cast<const char*>(content.get())))
                   : std::string();
}

// The element's content as markup: text as it reads (it is itself HTML in a
// feed), child elements written back as tags so their text stays in place.
void append_markup(const xmlNode* node, std::string& out)
{
    // Attributes and namespace prefixes are not written back, so a child link keeps its text but
    // not its target. Text is not escaped again: "&lt;b&gt;" in the feed comes out as a real tag.
    for (const xmlNode* child = node->children; child != nullptr; child = child->next) {
        if (child->type == XML_TEXT_NODE || child->type == XML_CDATA_SECTION_NODE) {
            if (child->content != nullptr) {
                out += reinterpret_cast<const char*>(child->content);
            }
        } else if (child->type == XML_ELEMENT_NODE) {
            out += "<";
            out += name_of(child);
            out += ">";
            append_markup(child, out);
            out += "</";
            out += name_of(child);
            out += ">";
        }
    }
}

// Control characters 128-159 in a text are Windows-1252 punctuation written
// by a program that took that code page for Latin-1.
std::string repair_cp1252(const std::string& text)
{
    // UTF-8 writes U+0080 to U+009F as C2 followed by 80 to 9F, so a text without C2 needs no
    // change.
    if (text.find('\xC2') == std::string::npos) {
        return text;
    }
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        // C2 93 becomes entry 19, U+201C, and the second byte is then skipped. C2 before a higher
        // byte, such as A0, is an ordinary character and is copied.
        if (text[i] == '\xC2' && next >= 0x80 && next <= 0x9F && kCp1252[next - 0x80] != 0) {
            core::utf8::append(out, kCp1252[next - 0x80]);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string markup_of(const xmlNode* node)
{
    std::string out;
    append_markup(node, out);
    // Decoding comes before repair(), since base64 can hold any bytes, and repair_cp1252() runs
    // last because it looks for UTF-8 byte pairs.
    if (attribute(node, "mode") == "base64") {
        out = QByteArray::fromBase64(QByteArray::fromStdString(trim(out))).toStdString();
    }
    return repair_cp1252(core::utf8::repair(trim(out)));
}

bool has_scheme(const std::string& link)
{
    if (link.empty() || !is_ascii_alpha(link[0])) {
        return false;
    }
    // Only letters, digits, +, - and . may stand before the colon, so a relative path such as
    // "news/a:b" is turned down at its slash.
    for (char c : link) {
        if (c == ':') {
            return true;
        }
        if (!is_ascii_alpha(c) && !is_ascii_digit(c) && c != '+' && c != '-' && c != '.') {
            return false;
        }
    }
    return false;
}

std::string resolve_link(xmlDoc* doc, const xmlNode* node, const std::string& link)
{
    if (has_scheme(link)) {
        return link;
    }
    // The base comes from xml:base or else from the document's URL: "b.html" in a feed at
    // /a/feed.xml becomes /a/b.html. With no base or no valid result the link stays as written.
    std::unique_ptr<xmlChar, decltype(xmlFree)> base(xmlNodeGetBase(doc, node), xmlFree);
    if (!base) {
        return link;
    }
    const QUrl base_url(QString::fromUtf8(reinterpret_cast<const char*>(base.get())));
    const QUrl resolved = base_url.resolved(QUrl(QString::fromStdString(link)));
    return resolved.isValid() ? resolved.toString().toStdString() : link;
}

bool is_html_type(const std::string& type)
{
    // A link or content without a type counts as HTML; the short names are Atom's, the long ones
    // media types.
    return type.empty() || type == "text/html" || type == "application/xhtml+xml" ||
           type == "html" || type == "xhtml";
}

FeedEntry read_entry(xmlDoc* doc, const xmlNode* item)
{
    FeedEntry entry;
    // Candidates are held apart until all children are read, because their order in the entry is
    // free. When an element is repeated, the last usable one wins.
    std::optional<std::string> explicit_link;
    std::optional<std::string> guid_link;
    std::optional<std::string> summary;
    std::optional<std::string> content;
    for (const xmlNode* child = item->children; child != nullptr; child = child->next) {
        if (child->type != XML_ELEMENT_NODE) {
            continue;
        }
        const auto name = name_of(child);
        const auto ns = ns_of(child);
        const bool feed_ns = in_feed_namespace(child);
        if (name == "title" && (feed_ns || ns == kDc)) {
            entry.title = markup_of(child);
        } else if (name == "link" && (feed_ns || has_attribute(child, "href"))) {
            if (has_attribute(child, "href")) {
                std::string rel = attribute(child, "rel");
                std::string type = attribute(child, "type");
                // An Atom entry may hold several links. Those to the feed itself or to attachments
                // carry another rel and are passed over; no rel means alternate.
                if ((rel.empty() || rel == "alternate") && is_html_type(type)) {
                    const std::string href = trim(attribute(child, "href"));
                    if (!href.empty()) {
                        explicit_link = resolve_link(doc, child, href);
                    }
                }
            } else {
                const std::string text = plain_text(child);
                if (!text.empty()) {
                    explicit_link = resolve_link(doc, child, text);
                }
            }
        } else if ((name == "guid" && feed_ns && !is_atom(child)) ||
                   (name == "id" && is_atom(child))) {
            entry.id = plain_text(child);
            // A guid counts as a link unless its isPermaLink is "false"; an Atom id is a candidate
            // whenever it is not empty.
            const bool permalink = name == "id" || attribute(child, "isPermaLink") != "false";
            if (permalink && !entry.id.empty()) {
                guid_link = entry.id;
            }
        } else if (((name == "description" || name == "summary") && feed_ns) ||
                   (name == "description" && ns == kDc)) {
            summary = markup_of(child);
        } else if (name == "content" && is_atom(child)) {
            const std::string type = attribute(child, "type");
            // Atom content may be of any media type; only text and HTML are kept.
            if (type.empty() || type == "text" || type == "text/plain" || is_html_type(type)) {
                content = markup_of(child);
            }
        } else if (name == "encoded" && ns == kContentModule) {
            content = markup_of(child);
        } else if ((name == "pubDate" && feed_ns) ||
                   ((name == "published" || name == "issued") && is_atom(child)) ||
                   (name == "issued" && ns == kDcTerms)) {
            entry.published = parse_feed_date(plain_text(child));
        }
    }
    // The link element beats the guid, wherever each stood. A summary beats the full content even
    // when it is empty, as long as its element is there.
    entry.link = explicit_link ? explicit_link : guid_link;
    entry.summary = summary ? *summary : content.value_or("");
    return entry;
}

bool is_entry_element(const xmlNode* node)
{
    const auto name = name_of(node);
    return (name == "item" || name == "entry") && in_feed_namespace(node);
}

std::vector<FeedEntry> read_entries(xmlDoc* doc)
{
    std::vector<FeedEntry> entries;
    const xmlNode* root = xmlDocGetRootElement(doc);
    if (root == nullptr) {
        return entries;
    }
    // Entries sit under the root (RSS 1.0, Atom) or under the channel
    // (RSS 0.9x and 2.0); a walk finds them wherever a broken feed put them.
    const xmlNode* node = root;
    // A depth-first walk in document order without recursion. Entries are not entered, so an item
    // nested in another gives no entry of its own.
    while (node != nullptr) {
        bool descend = false;
        if (node->type == XML_ELEMENT_NODE) {
            if (is_entry_element(node)) {
                entries.push_back(read_entry(doc, node));
            } else {
                descend = node->children != nullptr;
            }
        }
        if (descend) {
            node = node->children;
            continue;
        }
        // Climbs until a node has a next sibling. Reaching the root ends the walk, so nodes after
        // the root element are not visited; a root that is itself an entry ends it too.
        while (node != nullptr && node != root && node->next == nullptr) {
            node = node->parent;
        }
        if (node == nullptr || node == root) {
            break;
        }
        node = node->next;
    }
    return entries;
}

} // namespace

// Makes one pass and turns references into numeric ones, which need no declarations. Comments,
// CDATA and processing instructions are copied as they are, because an ampersand there starts no
// reference.
std::string neutralise_references(std::string_view in)
{
    std::string out;
    out.reserve(in.size() + in.size() / 16);
    std::size_t i = 0;
    while (i < in.size()) {
        const char c = in[i];
        if (c == '<') {
            if (in.substr(i, 4) == "<!--") {
                i = copy_through(in, i, 4, "-->", out);
            } else if (in.substr(i, 9) == "<![CDATA[") {
                i = copy_through(in, i, 9, "]]>", out);
            } else if (in.substr(i, 2) == "<?") {
                i = copy_through(in, i, 2, "?>", out);
            } else if (starts_with_ci(in, i, "<!DOCTYPE")) {
                // Nothing is written to out: the doctype goes, and with it any entities it
                // declares.
                i = skip_doctype(in, i);
            } else {
                // Only the < is copied, so the rest of the tag passes through the loop and
                // references in attribute values are rewritten too.
                out += c;
                ++i;
            }
        } else if (c == '&') {
            i = rewrite_reference(in, i, out);
        } else {
            out += c;
            ++i;
        }
    }
    return out;
}

std::vector<FeedEntry> parse_feed(std::string_view body, const std::string& feed_url)
{
    ensure_libxml_ready();
    auto [bytes, force_utf8] = as_byte_encoding(body);
    const std::string text = neutralise_references(bytes);
    XmlDocPtr doc = read_document(text, feed_url, force_utf8);
    if (!force_utf8 && (!doc || xmlDocGetRootElement(doc.get()) == nullptr)) {
        // An encoding the document names but nobody knows: read it as UTF-8.
        doc = read_document(text, feed_url, true);
    }
    if (!doc) {
        return {};
    }
    // The entries hold their own strings, so they outlive the document, which is freed on return.
    return read_entries(doc.get());
}

} // namespace monitors
