/*
 * Pins the reminder list by its length, by five texts at fixed positions, the first and last among
 * them, and by the absence of duplicates.
 */
#include "tasks/idle_reminders.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(IdleReminders, TheWholeListInOrderWithItsTypographicQuotes)
{
    const auto texts = tasks::idle_reminders();
    // Stops the test on a wrong count, so the indexing up to 101 below stays in range.
    ASSERT_EQ(texts.size(), 102u);
    EXPECT_EQ(std::string(texts[0]),
              "So, are you still deciding if you want to do something today, or is that just a "
              "concept for you? Come on, pick a task and let's get moving!");
    // The escapes are the UTF-8 bytes of U+2019, while "Don't" keeps a plain apostrophe; the
    // comparison is byte for byte, so the two must not be swapped. A hex escape also takes in any
    // hex digits after it.
    EXPECT_EQ(std::string(texts[1]),
              "Can you hear that? It\xE2\x80\x99s the sound of productivity laughing at you from "
              "the sidelines. Don't let it win, choose a task now!");
    EXPECT_EQ(std::string(texts[45]),
              "I think you\xE2\x80\x99ve earned a medal for 'Most Creative Ways to Avoid Work.' "
              "Now, let\xE2\x80\x99s see you earn a medal for 'Most Productive!'");
    // These bytes are the em dash, U+2014.
    EXPECT_EQ(std::string(texts[69]),
              "Is this your way of proving how little work you can do in a day? Time to show how "
              "much work you *can* do\xE2\x80\x94pick a task!");
    EXPECT_EQ(std::string(texts[101]),
              "The only thing you\xE2\x80\x99re accomplishing right now is perfecting the art of "
              "nothing. Time to perfect the art of getting something done\xE2\x80\x94pick a "
              "task!");
    // No text was lost or doubled on the way.
    EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), 102u);
}

} // namespace
