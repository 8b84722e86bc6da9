#pragma once

#include <string>
#include <string_view>

namespace xlsx::detail {

// A forward-only reader of the elements of a piece of XML, for the cell table of a sheet: it
// keeps the text as written (so unchanged cells can be copied back byte for byte) and builds no
// tree, which matters for sheets of hundreds of thousands of cells. Malformed input makes it
// throw std::runtime_error.
struct Attribute {
    std::string_view name;  // qualified name, as written
    std::string_view value; // raw: entities not decoded
    char quote = '"';
};

struct Element {
    std::string_view name;       // qualified name, as written
    std::string_view attributes; // raw text between the name and the end of the start tag
    std::string_view inner;      // raw content; empty for a self-closing element
    bool self_closing = false;
};

class XmlCursor {
public:
    explicit XmlCursor(std::string_view text) : text_(text) {}
    // Moves to the next child element, skipping text, comments and processing instructions;
    // false at the end of the text.
    bool next(Element& element);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Iterates over raw attribute text.
class AttributeCursor {
public:
    explicit AttributeCursor(std::string_view text) : text_(text) {}
    bool next(Attribute& attribute);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Every start and end tag of a piece of markup in turn, comments, processing instructions and
// CDATA sections skipped; the elements need not nest properly (legacy drawings hold unclosed
// ones). An unterminated tag or comment makes it throw std::runtime_error.
struct Tag {
    std::size_t begin = 0;       // its '<'
    std::size_t end = 0;         // just after its '>'
    std::string_view name;       // qualified name, as written
    std::string_view attributes; // raw text between the name and the end of the tag
    bool closing = false;        // an end tag
    bool self_closing = false;
};

class TagCursor {
public:
    explicit TagCursor(std::string_view text) : text_(text) {}
    bool next(Tag& tag);

private:
    std::string_view text_;
    std::size_t pos_ = 0;
};

// Appends " name=" and the value in its own quotes, as written.
void append_attribute(std::string& out, const Attribute& attribute);
std::string_view local_part(std::string_view qualified_name);
// Where the root element's start tag begins ('<'), after the declaration, comments,
// processing instructions and document type, none of which may hold it; throws
// std::runtime_error when there is no element.
std::size_t root_element_start(std::string_view text);
// Raw attribute value or text content with entities and CDATA sections resolved; comments are
// dropped and line ends normalised as an XML reader does.
std::string decode_text(std::string_view raw);
// The value of one attribute (decoded), or empty; found tells whether it was there.
std::string attribute_value(std::string_view attributes, std::string_view name,
                            bool* found = nullptr);

} // namespace xlsx::detail
