/*
 * Compares strip_html with a table of small inputs and then feeds it very deep nesting. Tags
 * vanish without leaving a space, entities become UTF-8 text, and the contents of scripts, styles
 * and comments are dropped. Malformed markup must still give its readable text.
 */
#include "monitors/strip_html.h"
#include "support/table.h"

#include <gtest/gtest.h>

using monitors::strip_html;

TEST(StripHtml, KeepsTheTextPiecesInOrder)
{
    // Whitespace comes from the text alone: "</p><p>" joins to "OneTwo", while a blank between the
    // two tags gives "One Two". A "<" or "&" that starts no tag or entity stays as it is.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", ""},
        {"plain text", "plain text"},
        {"Tom &amp; Jerry", "Tom & Jerry"},
        {"<p>One</p><p>Two</p>", "OneTwo"},
        {"<p>One</p> <p>Two</p>", "One Two"},
        {"  spaced  <b>bold</b>  ", "  spaced  bold  "},
        {"line one\nline two", "line one\nline two"},
        {"caf&eacute; &#8217;s &#x20AC;5 &nbsp;x", "caf\xC3\xA9 \xE2\x80\x99s \xE2\x82\xAC"
                                                   "5 \xC2\xA0x"},
        {"<a href=\"https://e.org/?a=1&amp;b=2\">link</a> text", "link text"},
        {"<img src=x onerror=alert(1)>after", "after"},
        {"<script>alert('x')</script>shown<style>p{}</style>", "shown"},
        {"<!-- a comment -->visible", "visible"},
        {"a < b and c > d", "a < b and c > d"},
        {"AT&T", "AT&T"},
        {"unclosed <b>bold", "unclosed bold"},
        {"<div><p>deep</div>", "deep"},
        {"\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB0", "\xC3\xA9t\xC3\xA9 \xF0\x9F\x93\xB0"},
    };
    ka_test::expect_each(cases, strip_html);
}

TEST(StripHtml, DeepNestingDoesNotExhaustTheStack)
{
    // Past the parser's depth limit the rest is dropped, but what came
    // before stays and nothing overflows.
    std::string html = "before";
    for (int i = 0; i < 100000; ++i) {
        html += "<span>";
    }
    html += "core";
    // The comparison stops after the six letters of "before", so it does not depend on how much of
    // the tail survives.
    EXPECT_EQ(strip_html(html).substr(0, 6), "before");

    std::string nested;
    for (int i = 0; i < 200; ++i) {
        nested += "<b>";
    }
    // 200 levels must still lie within the depth limit, so the innermost text has to come through
    // complete.
    EXPECT_EQ(strip_html(nested + "core"), "core");
}
