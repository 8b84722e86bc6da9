/*
 * Gives the tests of Responses a temporary template folder and a fake clock, random source and
 * environment to build it with. Files and environment are set first, then load() or load_en()
 * builds the object, which reads them at that point. The clock and the draws can still be changed
 * afterwards.
 */
#pragma once

#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "responses/responses.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"
#include "support/scripted_random.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace responses::test {

// A temporary `json` folder with the template files a test writes, and the
// seams a Responses is built with.
class TemplateDir : public ::testing::Test {
protected:
    std::filesystem::path dir() const { return std::filesystem::path(tmp_.path().toStdString()); }

    void write(const std::string& name, const std::string& content) const
    {
        // Binary mode keeps the bytes as given, such as a byte-order mark. Opening the file
        // replaces earlier content, and it is closed before the function returns.
        std::ofstream out(dir() / name, std::ios::binary);
        out << content;
    }

    // English templates, and the environment asking for English.
    Responses& load_en(const std::string& config)
    {
        write("responses_config.json", config);
        env.set("KA_LANG", "en");
        return load();
    }

    Responses& load()
    {
        // A further load destroys the earlier object, so references returned before it must no
        // longer be used.
        responses = std::make_unique<Responses>(dir(), clock, random, env);
        return *responses;
    }

    // 2026-01-05 is a Monday.
    static QDateTime at(int day_of_january, int hour, int minute)
    {
        return QDateTime(QDate(2026, 1, day_of_january), QTime(hour, minute));
    }
    static constexpr int kFriday = 2, kSaturday = 3, kSunday = 4, kMonday = 5;

    void script(const std::vector<std::size_t>& draws)
    {
        // Draws are used up in this order, so one left over would go to the next reply.
        for (std::size_t d : draws) {
            random.push(d);
        }
    }

    QTemporaryDir tmp_;
    core::FakeClock clock;
    core::ScriptedRandom random;
    core::FakeEnvironment env;
    // Declared last and so destroyed first, before the clock, random source and environment it
    // works with.
    std::unique_ptr<Responses> responses;
};

} // namespace responses::test
