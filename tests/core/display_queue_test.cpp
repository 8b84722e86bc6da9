/*
 * Checks how display messages turn into a text and a tag, and how DisplayQueue hands them from
 * producer threads to one consumer. Producers push while the consumer waits in pop_for, which
 * returns an item, or nothing once its time limit has passed.
 */
#include "core/display_queue.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>

using core::DisplayMessage;
using core::DisplayQueue;
using namespace std::chrono_literals;

TEST(DisplayMessage, ResolvesTextAndTagByKind)
{
    // A bare text, link or raw item gets the tag "system". A link also gains its address in
    // brackets and a newline, and the unknown kind "beep" is shown as a quoted pair.
    const std::vector<std::tuple<DisplayMessage, std::string, std::string>> cases = {
        {DisplayMessage::text_with_tag(">> help\n", "user"), ">> help\n", "user"},
        {DisplayMessage::bare_text("news\n\n"), "news\n\n", "system"},
        {DisplayMessage::link("site", "https://example.org"), "site (https://example.org)\n",
         "system"},
        {DisplayMessage::raw("a plain item"), "a plain item", "system"},
        {DisplayMessage{"beep", std::string("x")}, "('beep', 'x')", "system"},
    };
    for (const auto& [message, text, tag] : cases) {
        EXPECT_EQ(message.resolve(), std::make_pair(text, tag));
    }
    // A bare text and a pair with the tag `system` type the same but stay
    // distinct items.
    EXPECT_NE(DisplayMessage::bare_text("a"), DisplayMessage::text_with_tag("a", "system"));
}

TEST(DisplayQueue, KeepsEachProducersOrderAcrossThreads)
{
    DisplayQueue queue;
    constexpr int kPerThread = 500;
    std::vector<std::thread> producers;
    for (int p = 0; p < 4; ++p) {
        producers.emplace_back([&queue, p] {
            for (int i = 0; i < kPerThread; ++i) {
                // The text carries the sequence number and the tag the producer, so the consumer
                // can check order from the item alone.
                queue.push(DisplayMessage::text_with_tag(std::to_string(i), std::to_string(p)));
            }
        });
    }
    // Starts at -1 so that the first number expected from a producer is 0.
    std::vector<int> last(4, -1);
    int taken = 0;
    while (taken < 4 * kPerThread) {
        auto item = queue.pop_for(5s);
        ASSERT_TRUE(item.has_value());
        const auto [text, tag] = item->resolve();
        const int producer = std::stoi(tag);
        EXPECT_EQ(std::stoi(text), last[producer] + 1);
        last[producer] = std::stoi(text);
        ++taken;
    }
    for (auto& t : producers) {
        t.join();
    }
    EXPECT_TRUE(queue.empty());
    EXPECT_FALSE(queue.try_pop().has_value());
}

TEST(DisplayQueue, PopWaitsForALateItemAndTimesOutWithoutOne)
{
    DisplayQueue queue;
    EXPECT_FALSE(queue.pop_for(20ms).has_value());
    std::thread late([&queue] {
        std::this_thread::sleep_for(50ms);
        queue.push(DisplayMessage::bare_text("late"));
    });
    const auto item = queue.pop_for(5s);
    // Joined before the assertion, which may return early: destroying a thread that is still
    // joinable would end the program.
    late.join();
    ASSERT_TRUE(item.has_value());
    EXPECT_EQ(*item, DisplayMessage::bare_text("late"));
}
