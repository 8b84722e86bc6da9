#pragma once

#include <pugixml.hpp>

#include <string>
#include <string_view>

namespace xlsx::detail {

// Element name without its namespace prefix ("x:row" -> "row").
std::string_view local_name(const pugi::xml_node& node);
std::string_view local_name(const char* name);
// Namespace prefix of an element, with its colon ("x:"), or empty.
std::string prefix_of(const pugi::xml_node& node);
// First child element with the given local name.
pugi::xml_node child(const pugi::xml_node& node, std::string_view name);
// Attribute by local name (so "r:id" is found as "id" only when asked with the full name).
pugi::xml_attribute attr(const pugi::xml_node& node, std::string_view name);

// Appends text escaped for element content or attribute values; characters XML cannot hold
// are dropped.
void append_escaped(std::string& out, std::string_view text, bool attribute);
// Text with the characters XML 1.0 cannot hold removed (control characters other than tab,
// line feed and carriage return, U+FFFE, U+FFFF, and broken UTF-8).
std::string xml_safe(std::string_view text);
// False when the text is plain printable ASCII, which needs no cleaning.
bool needs_cleaning(std::string_view text);

// A string writer for pugixml documents.
struct StringWriter : pugi::xml_writer {
    std::string out;
    void write(const void* data, size_t size) override
    {
        out.append(static_cast<const char*>(data), size);
    }
};

std::string serialize(const pugi::xml_document& doc);
std::string serialize_node(const pugi::xml_node& node);

inline constexpr unsigned kParseFlags = pugi::parse_default | pugi::parse_declaration |
                                        pugi::parse_ws_pcdata_single | pugi::parse_pi |
                                        pugi::parse_comments;

} // namespace xlsx::detail
