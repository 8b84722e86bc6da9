/*
 * Turns shared string XML into a list of texts, gives out the index of a text on request, and
 * writes the XML back with new items at the end. load fills the list in item order, so an item's
 * position is its index, and notes offsets into the kept original. intern reuses an index or
 * appends a text, and xml splices the appended texts in before the root's closing tag. Run xml
 * after the last intern whose text it should carry.
 */
#include "core/sheet_text.h"
#include "xlsx/book_data.h"
#include "xlsx/xml_scan.h"
#include "xlsx/xml_util.h"

#include <stdexcept>

namespace xlsx::detail {

namespace {

constexpr const char* kMainNs = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";

// Text of an <si> or <is> element: its own <t> and the <t> of its runs, phonetic runs left out.
std::string flatten_text(const pugi::xml_node& node)
{
    std::string out;
    for (auto c = node.first_child(); c; c = c.next_sibling()) {
        auto name = local_name(c);
        if (name == "t") {
            out += c.child_value();
        } else if (name == "r") {
            if (auto t = child(c, "t"))
                out += t.child_value();
        }
    }
    // Unescaping works on the joined text, so an escape split over two runs is still seen whole.
    return core::sheet_text::unescaped(out);
}

// Such text needs xml:space="preserve", or a reader may trim it. The empty check comes first
// because front() and back() need a character.
bool has_edge_space(std::string_view s)
{
    if (s.empty())
        return false;
    auto edge = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    return edge(s.front()) || edge(s.back());
}

} // namespace

void SharedStrings::load(const std::string& xml)
{
    original_ = xml;
    pugi::xml_document doc;
    auto result = doc.load_buffer(xml.data(), xml.size(), kParseFlags);
    if (!result)
        throw std::runtime_error(std::string("shared strings: ") + result.description());
    for (auto si = doc.document_element().first_child(); si; si = si.next_sibling()) {
        if (si.type() != pugi::node_element || local_name(si) != "si")
            continue;
        texts_.push_back(flatten_text(si));
        // Rich items and items with phonetic text keep their index in texts_ but stay out of
        // plain_, so intern cannot hand a plain cell somebody else's formatting. For repeated
        // texts try_emplace keeps the first index.
        auto first = si.first_child();
        bool plain = first && local_name(first) == "t" && !first.next_sibling();
        if (plain)
            plain_.try_emplace(texts_.back(), static_cast<std::uint32_t>(texts_.size() - 1));
    }
    stored_count_ = texts_.size();
    // A second pass over the raw text finds the offsets that xml cuts at. The cursor reads a view
    // of original_, so subtracting original_.data() gives positions in it.
    root_open_ = root_element_start(original_);
    XmlCursor cursor(std::string_view(original_).substr(root_open_));
    Element root;
    if (!cursor.next(root))
        throw std::runtime_error("shared strings: no root element");
    root_name_ = std::string(root.name);
    root_attributes_ = std::string(root.attributes);
    if (root.self_closing) {
        // The 2 steps over "/>"; npos then tells xml that there is no closing tag to insert
        // before.
        root_open_end_ = static_cast<std::size_t>(root.attributes.data() - original_.data()) +
                         root.attributes.size() + 2;
        root_close_ = std::string::npos;
    } else {
        root_open_end_ = static_cast<std::size_t>(root.inner.data() - original_.data());
        root_close_ = root_open_end_ + root.inner.size();
    }
}

// With 10 loaded texts, a new one gets index 10 and asking for it again returns 10.
std::uint32_t SharedStrings::intern(const std::string& text)
{
    if (auto it = plain_.find(text); it != plain_.end())
        return it->second;
    texts_.push_back(text);
    auto index = static_cast<std::uint32_t>(texts_.size() - 1);
    plain_.emplace(text, index);
    added_.push_back(index);
    return index;
}

std::string SharedStrings::xml() const
{
    std::string prefix;
    std::string items;
    auto build = [&](const std::string& p) {
        const std::string open = '<' + p + "si><" + p + 't';
        const std::string close = "</" + p + "t></" + p + "si>";
        for (auto index : added_) {
            const std::string& t = texts_[index];
            items += open;
            if (has_edge_space(t))
                items += " xml:space=\"preserve\"";
            items += '>';
            append_escaped(items, core::sheet_text::escaped(t), false);
            items += close;
        }
    };
    std::string unique = std::to_string(texts_.size());
    if (original_.empty()) {
        build("");
        return R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)"
               "\n<sst xmlns=\"" +
               std::string(kMainNs) + "\" uniqueCount=\"" + unique + "\">" + items + "</sst>";
    }
    auto colon = root_name_.find(':');
    if (colon != std::string::npos)
        prefix = root_name_.substr(0, colon + 1);
    build(prefix);
    // The start tag again, with the new uniqueCount; count= is the number of references,
    // which nothing here tracks: it is optional, so it goes.
    std::string out = original_.substr(0, root_open_);
    out += '<';
    out += root_name_;
    AttributeCursor attributes(root_attributes_);
    Attribute a;
    while (attributes.next(a))
        if (a.name != "count" && a.name != "uniqueCount")
            append_attribute(out, a);
    out += " uniqueCount=\"" + unique + "\">";
    // A self-closed root is reopened by the start tag above, so its closing tag is supplied here.
    if (root_close_ == std::string::npos)
        return out + items + "</" + root_name_ + ">" + original_.substr(root_open_end_);
    return out + original_.substr(root_open_end_, root_close_ - root_open_end_) + items +
           original_.substr(root_close_);
}

} // namespace xlsx::detail
