/*
 * Drives the typing of messages into the output pane with simulated time. Messages reach the
 * window's queue by append_output() or directly; a poll every 100 ms takes one when nothing is
 * being typed, and its text then appears one unit every 3 ms. The tests move the clock themselves
 * or call drain() to let the queue run empty, then read the pane's text or its runs of equal tag
 * and colour.
 */
#include "gui_fixture.h"

#include "gui/typing_units.h"

#include <QTest>

#include <set>
#include <sstream>
#include <thread>

using namespace gui_test;
using namespace std::chrono_literals;
using core::DisplayMessage;

namespace {

class DisplayTyperTest : public WindowFixture {};

TEST_F(DisplayTyperTest, EachTagTypesInItsColourAndUnknownTagsInTheDefaultColour)
{
    auto& window = build();
    window.append_output("plain\n");
    window.append_output("rise\n", "alert_up");
    window.append_output("fall\n", "alert_down");
    window.append_output(">> cmd\n", "user");
    window.append_output("saved\n", "success");
    window.message_queue().push(DisplayMessage::bare_text("news\n"));
    window.message_queue().push(DisplayMessage::link("site", "https://example.org"));
    window.message_queue().push(DisplayMessage::raw("odd"));
    ASSERT_TRUE(drain());

    // The last three messages carry no tag and form a single system run; the link supplies its own
    // line end, while the raw text stays without one. "success" keeps its tag but has no colour
    // here.
    const std::vector<Span> expected = {
        {"plain\n", "system", "#ffffff"},
        {"rise\n", "alert_up", "#008000"},
        {"fall\n", "alert_down", "#ff0000"},
        {">> cmd\n", "user", "#0056b3"},
        {"saved\n", "success", ""},
        {"news\nsite (https://example.org)\nodd", "system", "#ffffff"},
    };
    EXPECT_EQ(runs_of(*window.output_area()), expected);
}

TEST_F(DisplayTyperTest, OneCharacterEveryThreeMillisecondsAndTheNextMessageAtTheNextPoll)
{
    auto& window = build();
    window.append_output("abc");
    window.append_output("de");
    const auto& pane = *window.output_area();

    timers_.advance(99ms);
    EXPECT_EQ(pane_text(pane), "");
    timers_.advance(1ms); // poll at 100 ms: the first character at once
    EXPECT_EQ(pane_text(pane), "a");
    EXPECT_TRUE(window.animation_in_progress());
    timers_.advance(3ms);
    EXPECT_EQ(pane_text(pane), "ab");
    timers_.advance(3ms);
    EXPECT_EQ(pane_text(pane), "abc");
    EXPECT_TRUE(window.animation_in_progress());
    timers_.advance(3ms); // one step after the last character
    EXPECT_FALSE(window.animation_in_progress());
    // The typing ended at 109 ms, but the poll keeps its own rhythm: the next is at 200 ms, not
    // 100 ms after the end.
    timers_.advance(90ms); // 199 ms: the second message waits for the poll
    EXPECT_EQ(pane_text(pane), "abc");
    timers_.advance(1ms);
    EXPECT_EQ(pane_text(pane), "abcd");
}

TEST_F(DisplayTyperTest, AnEmptyTextEndsAtOnceAndTheNextItemStartsAtTheNextPoll)
{
    auto& window = build();
    window.append_output("");
    window.append_output("x");
    timers_.advance(100ms);
    EXPECT_FALSE(window.animation_in_progress());
    EXPECT_EQ(pane_text(*window.output_area()), "");
    timers_.advance(100ms);
    EXPECT_EQ(pane_text(*window.output_area()), "x");
}

TEST_F(DisplayTyperTest, EmojiAndCharactersOutsideTheBasicPlaneAreTypedWhole)
{
    auto& window = build();
    // A family (joined by ZWJ), a gear with its variation selector, a thumb
    // with a skin tone, a flag, a plain non-BMP emoji, e with a combining
    // acute accent, a CJK extension B ideograph.
    const std::vector<std::string> units = {
        "A",
        "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7",
        "\xE2\x9A\x99\xEF\xB8\x8F",
        "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD",
        "\xF0\x9F\x87\xAB\xF0\x9F\x87\xB7",
        "\xF0\x9F\x93\xB0",
        "e\xCC\x81",
        "\xF0\xA0\x80\x8B",
        "\n",
    };
    std::string text;
    for (const auto& unit : units) {
        text += unit;
    }
    window.append_output(text);

    std::vector<std::string> seen;
    // One timer fires at a time and the pane is recorded whenever it changed. The poll would keep
    // firing for ever, so the loop ends once nothing is typed and the queue is empty; the limit of
    // 50 counts recorded states, not timer steps.
    while (timers_.run_next() && seen.size() < 50) {
        const std::string now = pane_text(*window.output_area());
        if (seen.empty() ? !now.empty() : now != seen.back()) {
            seen.push_back(now);
        }
        if (!window.animation_in_progress() && window.message_queue().empty()) {
            break;
        }
    }
    // Whole units give exactly these nine prefixes; a split emoji would leave an extra state in
    // between.
    std::vector<std::string> expected;
    std::string prefix;
    for (const auto& unit : units) {
        prefix += unit;
        expected.push_back(prefix);
    }
    EXPECT_EQ(seen, expected);
}

TEST(TypingUnits, SplitsPlainTextByCharacter)
{
    // The accented letter is one character in two bytes, so the five bytes make four units.
    const auto units = gui::typing_units(QString::fromUtf8("ab\xC3\xA9\n"));
    ASSERT_EQ(units.size(), 4u);
    EXPECT_EQ(units[2], QString::fromUtf8("\xC3\xA9"));
    EXPECT_TRUE(gui::typing_units(QString()).empty());
}

TEST_F(DisplayTyperTest, TwoThreadsOfAThousandMessagesEachAreAllTypedWholeAndInOrder)
{
    auto& window = build();
    auto produce = [&window](char who) {
        for (int i = 0; i < 1000; ++i) {
            window.append_output(std::string(1, who) + std::to_string(i) + "\n",
                                 who == 'A' ? "alert_up" : "alert_down");
        }
    };
    std::thread first(produce, 'A');
    std::thread second(produce, 'B');
    // The poll runs while the producers are still putting.
    for (int i = 0; i < 50; ++i) {
        timers_.advance(100ms);
    }
    first.join();
    second.join();
    // Both producers must have finished first, or drain() could find the queue empty too early.
    // One message per poll makes 2000 messages last about 200 simulated seconds, well inside the
    // hour.
    ASSERT_TRUE(drain(std::chrono::hours(1)));

    std::istringstream lines(pane_text(*window.output_area()));
    std::string line;
    // How the two threads interleave is left open; only the order within each is fixed, so a lost,
    // doubled or mixed-up message breaks one of the counts.
    int next_a = 0;
    int next_b = 0;
    while (std::getline(lines, line)) {
        ASSERT_GE(line.size(), 2u) << line;
        const int number = std::stoi(line.substr(1));
        if (line[0] == 'A') {
            ASSERT_EQ(number, next_a++) << line;
        } else {
            ASSERT_EQ(line[0], 'B') << line;
            ASSERT_EQ(number, next_b++) << line;
        }
    }
    EXPECT_EQ(next_a, 1000);
    EXPECT_EQ(next_b, 1000);
    // Each line is one message, so it carries one colour from end to end.
    for (const auto& run : runs_of(*window.output_area())) {
        // Neighbouring messages with the same tag join into one run, so its two ends are checked:
        // it starts with the right letter and stops at a line end.
        EXPECT_EQ(run.text.front(), run.tag == "alert_up" ? 'A' : 'B');
        EXPECT_EQ(run.text.back(), '\n');
    }
}

TEST_F(DisplayTyperTest, SystemTextFollowsTheThemeInForce)
{
    auto& window = build();
    window.append_output("before\n");
    window.append_output(">> x\n", "user");
    ASSERT_TRUE(drain());
    // Text already on show changes colour too, but only where it carries the system tag; the user
    // line keeps its own.
    window.set_system_color("#333333");
    window.append_output("after\n");
    ASSERT_TRUE(drain());
    const std::vector<Span> expected = {
        {"before\n", "system", "#333333"},
        {">> x\n", "user", "#0056b3"},
        {"after\n", "system", "#333333"},
    };
    EXPECT_EQ(runs_of(*window.output_area()), expected);
}

TEST_F(DisplayTyperTest, ClearingWhileTypingLeavesTheRestAtTheTopOfTheEmptyPane)
{
    auto& window = build();
    window.append_output("hello");
    timers_.advance(106ms); // "hel"
    ASSERT_EQ(pane_text(*window.output_area()), "hel");
    window.clear_messages();
    ASSERT_TRUE(drain());
    EXPECT_EQ(pane_text(*window.output_area()), "lo");
}

TEST_F(DisplayTyperTest, ThePaneTakesNoTypingOrPasting)
{
    auto& window = build();
    window.append_output("shown");
    ASSERT_TRUE(drain());
    auto* pane = window.output_area();
    EXPECT_TRUE(pane->isReadOnly());
    QTest::keyClicks(pane, "typed");
    pane->paste();
    EXPECT_EQ(pane_text(*pane), "shown");
}

TEST_F(DisplayTyperTest, ClosingTheWindowStopsTheTyping)
{
    auto& window = build();
    window.append_output("long message");
    timers_.advance(100ms);
    window.close();
    timers_.advance(1s);
    // The poll had typed the first character; after closing, neither the next step nor the next
    // poll may be left waiting.
    EXPECT_EQ(pane_text(*window.output_area()), "l");
    EXPECT_EQ(timers_.pending(), 0u);
}

} // namespace
