/*
 * Turns an HTML fragment into plain text by letting libxml2 build a tree and walking it in
 * document order. strip_html() wraps and parses the input, then collect_text() appends the text
 * nodes. The set-up in ensure_libxml_ready() has to come before the parse.
 */
#include "monitors/strip_html.h"

#include <libxml/HTMLparser.h>
#include <libxml/parser.h>

#include <cstring>
#include <memory>

namespace monitors {

void ensure_libxml_ready()
{
    // A function-local static is initialised once even when threads race to get here.
    static const bool ready = [] {
        xmlInitParser();
        return true;
    }();
    (void)ready;
}

namespace {

bool is_hidden_element(const xmlNode* node)
{
    const char* name = reinterpret_cast<const char*>(node->name);
    return std::strcmp(name, "script") == 0 || std::strcmp(name, "style") == 0;
}

// Iterative, so that deeply nested markup cannot exhaust the stack.
void collect_text(const xmlNode* node, std::string& out)
{
    // The walk ends on climbing back to this parent, so only `node`, its following siblings and
    // their descendants are visited.
    const xmlNode* top = node ? node->parent : nullptr;
    while (node != nullptr) {
        if (node->type == XML_TEXT_NODE || node->type == XML_CDATA_SECTION_NODE) {
            if (node->content != nullptr) {
                out += reinterpret_cast<const char*>(node->content);
            }
        } else if (node->type == XML_ELEMENT_NODE && node->children != nullptr &&
                   !is_hidden_element(node)) {
            node = node->children;
            continue;
        }
        // After a last child, climbs to the nearest ancestor that has a next sibling; an
        // ancestor's children are not entered again.
        while (node != nullptr && node->next == nullptr) {
            node = node->parent;
            if (node == top) {
                return;
            }
        }
        if (node != nullptr) {
            node = node->next;
        }
    }
}

} // namespace

std::string strip_html(std::string_view html)
{
    if (html.empty()) {
        return {};
    }
    ensure_libxml_ready();
    // Opening the body first keeps white space that precedes the first tag,
    // which the parser drops while no element is open.
    std::string source = "<html><body>";
    source.append(html);
    const int options =
        HTML_PARSE_RECOVER | HTML_PARSE_NONET | HTML_PARSE_NOERROR | HTML_PARSE_NOWARNING;
    std::unique_ptr<xmlDoc, decltype(&xmlFreeDoc)> doc(
        htmlReadMemory(source.data(), static_cast<int>(source.size()), nullptr, "UTF-8", options),
        &xmlFreeDoc);
    // Without a tree the input comes back as it was, tags included.
    if (!doc) {
        return std::string(html);
    }
    std::string out;
    collect_text(doc->children, out);
    return out;
}

} // namespace monitors
