/*
 * Builds the greeting, success and error replies from the loaded template tables, the clock and
 * the random source. The hour and weekday select table slots, the texts of those slots are pooled
 * into candidate lists, and random draws pick the parts that are joined into a reply. A success
 * reply starts from a full greeting, which its intros may embed. The order of the draws is part of
 * the behaviour: moving one changes what a given random sequence produces.
 */
#include "core/clock.h"
#include "core/emoji.h"
#include "core/random.h"
#include "core/text.h"
#include "responses/responses.h"
#include "responses/template_tables.h"

#include <array>

namespace responses {

namespace {

constexpr std::array<const char*, 7> kWeekdays = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                                  "Friday", "Saturday", "Sunday"};

struct GreetingSlots {
    const char* base;
    const char* extra; // nullptr when the extra slot does not apply
};

// The ranges include their first hour and exclude their last, and what they leave over, 21 to 23
// and 0 to 4, is night. Saturday at 6 gives early_morning plus early_morning_weekend; Tuesday at
// 15 gives afternoon plus afternoon_extra; 23 gives night alone, while 3 adds very_early_night.
GreetingSlots greeting_slots(int hour, bool weekend)
{
    if (hour >= 5 && hour < 9) {
        return {"early_morning", weekend ? "early_morning_weekend" : nullptr};
    }
    if (hour >= 9 && hour < 12) {
        return {"late_morning", nullptr};
    }
    if (hour >= 12 && hour < 17) {
        return {"afternoon", hour >= 15 && !weekend ? "afternoon_extra" : nullptr};
    }
    if (hour >= 17 && hour < 21) {
        return {"evening", weekend ? "evening_weekend" : nullptr};
    }
    return {"night", hour < 5 ? "very_early_night" : nullptr};
}

// The evening of the success intros runs one hour later than the greetings'.
const char* intro_slot(int hour)
{
    if (hour >= 5 && hour < 12) {
        return "morning";
    }
    if (hour >= 12 && hour < 17) {
        return "afternoon";
    }
    if (hour >= 17 && hour < 22) {
        return "evening";
    }
    return "late_night";
}

// Keywords must be written in lower case, because they are searched for in lowercased text.
struct ErrorCategory {
    const char* name;
    std::vector<const char*> keywords;
};

// Tested in this order: the first category with a keyword in the text wins.
const std::array<ErrorCategory, 4> kErrorCategories = {{
    {"critical",
     {"permission denied", "unauthorized", "authentication failed", "security", "critical",
      "fatal"}},
    {"data", {"not found", "missing", "unavailable", "no data", "empty result", "no matches"}},
    {"input",
     {"invalid input", "format error", "validation failed", "incorrect", "wrong format",
      "unexpected value"}},
    {"connection", {"timeout", "connection failed", "network", "server unavailable", "offline"}},
}};

// Matches keywords anywhere in the text, even inside longer words. "Network: Permission Denied"
// holds keywords of both critical and connection, and critical wins because it is tested first. A
// text without a keyword gets "general", which is then looked up as a slot name like the others.
std::string classify_error(std::string_view error_type)
{
    const std::string text = core::unicode_lower(error_type);
    for (const ErrorCategory& category : kErrorCategories) {
        for (const char* keyword : category.keywords) {
            if (text.find(keyword) != std::string::npos) {
                return category.name;
            }
        }
    }
    return "general";
}

// A draw from the list, or the empty text (and no draw) when it is empty.
std::string draw_or_empty(core::Random& random, const std::vector<std::string>& texts)
{
    return texts.empty() ? std::string() : random.choice(texts);
}

void append(std::vector<std::string>& to, const std::vector<std::string>& from)
{
    to.insert(to.end(), from.begin(), from.end());
}

} // namespace

std::string Responses::get_greeting() const
{
    const QDateTime now = clock_.now();
    const int hour = now.time().hour();
    const int day = now.date().dayOfWeek(); // 1 = Monday ... 7 = Sunday
    // The date counts days from 1, so Monday reads index 0 and Sunday, day 7, reads index 6.
    const std::string weekday = kWeekdays.at(static_cast<std::size_t>(day - 1));
    const GreetingSlots chosen = greeting_slots(hour, day >= 6);

    // A list of this call only: the loaded slots are never extended.
    std::vector<std::string> candidates = detail::texts_at(config_, "greetings", chosen.base);
    // The extra texts join the base texts in one pool, so one draw covers both and the longer list
    // is chosen from more often.
    if (chosen.extra != nullptr) {
        append(candidates, detail::texts_at(config_, "greetings", chosen.extra));
    }
    if (candidates.empty()) {
        candidates.emplace_back("Yo!");
    }
    const std::string& drawn = random_.choice(candidates);
    return core::emojize(detail::fill_field(drawn, "weekday", weekday));
}

std::string Responses::get_success_response(std::string_view action, std::string_view details) const
{
    const char* slot = intro_slot(clock_.now().time().hour());
    // Drawn up front even if the chosen intro turns out not to use it, which keeps this draw in
    // first place.
    const std::string greeting = get_greeting();

    std::vector<std::string> all_intros;
    for (const std::string& intro : detail::texts_at(config_, "success_intros")) {
        all_intros.push_back(detail::fill_field(intro, "greeting", greeting));
    }
    // These texts are added without filling a field, so a brace in them stays as written.
    append(all_intros, detail::texts_at(config_, "time_appropriate_intros", slot));
    if (all_intros.empty()) {
        all_intros.push_back(greeting);
    }
    const std::string selected_intro = random_.choice(all_intros);

    // The default phrase, kept unless a keyword below supplies another: "Copied" and "3 files"
    // give "Copied 3 files. ".
    std::string phrase = std::string(action) + " " + std::string(details) + ". ";
    const core::Json& specific = detail::member(config_, "action_specific_intros");
    if (specific.is_object()) {
        const std::string lowered = core::unicode_lower(action);
        // The first keyword found in the lowercased action decides, in the table's iteration
        // order. Entries that are not lists are passed over and the search goes on, but a matching
        // list without texts still ends it, and the default phrase stays.
        for (const auto& [keyword, phrases] : specific.items()) {
            if (!phrases.is_array() || lowered.find(keyword) == std::string::npos) {
                continue;
            }
            const std::vector<std::string> texts = detail::texts_of(phrases);
            if (!texts.empty()) {
                phrase = random_.choice(texts);
            }
            break;
        }
    }

    const std::string selected_end =
        draw_or_empty(random_, detail::texts_at(config_, "success_ends"));

    std::vector<std::string> notes;
    // English stands in only when the language has no entry at all; an entry that is present but
    // holds no texts gives no note.
    if (humorous_notes_data_.contains(lang_)) {
        notes = detail::texts_of(humorous_notes_data_.at(lang_));
    } else if (humorous_notes_data_.contains("en")) {
        notes = detail::texts_of(humorous_notes_data_.at("en"));
    }
    // Tossed before the notes are looked at, so an empty list does not shift the draws that
    // follow.
    const bool with_note = random_.coin();
    const std::string humorous_note = with_note ? draw_or_empty(random_, notes) : std::string();

    std::string reply = selected_intro + " " + phrase;
    if (selected_intro.starts_with(greeting)) {
        reply += ".";
    }
    // No separator is added here, so ends and notes have to bring their own leading space, as the
    // built-in " Great job!" does.
    reply += selected_end + humorous_note;
    return core::emojize(reply);
}

std::string Responses::get_error_response(std::string_view error_type) const
{
    const std::string category = classify_error(error_type);

    // General intros and those of the category share one pool and one draw.
    std::vector<std::string> intros = detail::texts_at(config_, "error_intros");
    append(intros, detail::texts_at(config_, "category_intros", category));
    const std::string selected_intro = draw_or_empty(random_, intros);
    const std::string explanation =
        draw_or_empty(random_, detail::texts_at(config_, "category_explanations", category));
    const std::string suggestion =
        draw_or_empty(random_, detail::texts_at(config_, "category_suggestions", category));
    const std::string selected_end =
        draw_or_empty(random_, detail::texts_at(config_, "error_ends"));
    const std::string humorous_note = random_.coin() ? " Oops, my bad!" : "";

    // The order of the names fixes which drawn number means which pattern: 0 is Both, 2 is
    // Suggestion. Critical errors take Both without a draw.
    enum Pattern { Both, Explanation, Suggestion, Neither };
    const Pattern pattern = category == "critical" ? Both : static_cast<Pattern>(random_.index(4));

    // The error text is quoted with its original letter case; only the classification works on a
    // lowercased copy.
    std::string reply = selected_intro + " " + std::string(error_type);
    switch (pattern) {
    case Both:
        reply += ". " + explanation + " " + suggestion;
        break;
    case Explanation:
        reply += ". " + explanation;
        break;
    case Suggestion:
        reply += ". " + suggestion;
        break;
    case Neither:
        reply += ".";
        break;
    }
    return reply + selected_end + humorous_note;
}

} // namespace responses
