// The command interpreter at the size of a large office: 100,000 typed lines
// of mixed kinds (client names, aliases, help, greetings, commands with and
// without an argument, typed tasks, unknown lines) against a keyword index of
// 5,000 clients. The services only count their calls, so the figure is the
// interpreter's own cost per line. Target: under 50 µs per line on average.
#include "commands/commands.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/random.h"
#include "operations/keyword_index.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

const std::vector<std::string> kNames = {"Dupré",  "Lefèvre",  "Gauthier", "Mercier",   "Nguyễn",
                                         "Faure",  "Beaumont", "Chênes",   "Oméga",     "Kerjean",
                                         "Martin", "Vernet",   "Lumière",  "Ty-Breizh", "Delta"};

class CountingServices final : public commands::Services {
public:
    operations::KeywordIndex index;
    std::size_t calls = 0;

    const operations::KeywordIndex& KEYWORD_INDEX() const override { return index; }
    std::string open_da_folder(const std::string&) override { return done(); }
    std::string open_reporting(const std::string&) override { return done(); }
    std::string open_tva(const std::string&) override { return done(); }
    std::string open_folder(const std::string&) override { return done(); }
    std::string open_file(const std::string&) override { return done(); }
    std::string open_website(const std::string&) override { return done(); }
    std::string open_website_edge(const std::string&) override { return done(); }
    std::string open_mail() override { return done(); }
    std::string launch(const std::string&) override { return done(); }
    std::string editer_balances(const std::string&) override { return done(); }
    std::string list_json_folders() override { return done(); }
    std::string list_json_files() override { return done(); }
    std::string open_service_with_prompt(const std::string&, const std::string&) override
    {
        return done();
    }
    std::string new_planned_task(const std::string&, operations::Dialogs*) override
    {
        return done();
    }
    std::string get_error_response(const std::string&) override { return done(); }
    std::string get_greeting() override { return done(); }
    void analyser_fec(const std::string&) override { ++calls; }

private:
    std::string done()
    {
        ++calls;
        return "ok";
    }
};

std::vector<std::string> make_lines(std::size_t count)
{
    const std::vector<std::string> fixed = {
        "help",
        "hello",
        "MODÈLES",
        "note de synthèse",
        "DOCU",
        "acd tt",
        "update todo",
        "vernet",
        "gpt Bonjour à tous",
        "data room",
        "folder  Mes   Docs",
        "plan Revoir la TVA",
        "dance",
        "help me",
        "search file docs report.pdf",
        "start task Révision des comptes",
        "end task",
        "Lefèvre-17",
    };
    std::mt19937 engine(20261217);
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t client = engine() % 5000;
        switch (engine() % 4) {
        case 0: // a client's nickname or keyword, typed loosely
            lines.push_back("  " + kNames[client % kNames.size()] + "-" + std::to_string(client) +
                            " ");
            break;
        case 1:
            lines.push_back("DOSSIER " + std::to_string(client));
            break;
        default:
            lines.push_back(fixed[engine() % fixed.size()]);
            break;
        }
    }
    return lines;
}

} // namespace

int main()
{
    CountingServices services;
    for (std::size_t i = 0; i < 5000; ++i) {
        const std::string name = kNames[i % kNames.size()];
        const std::string number = std::to_string(i);
        const std::string path = "/srv/cabinet/Clients/" + name + " " + number;
        for (const std::string& label :
             {"Cabinet " + name + " " + number, "SARL " + name + " n°" + number,
              name + "-" + number, "dossier " + number}) {
            services.index.insert(operations::_normalize_text(label), label, path);
        }
    }
    const std::vector<std::string> lines = make_lines(100000);

    core::FakeClock clock;
    core::SystemRandom random;
    core::FakeEnvironment environment;
    std::ostringstream out;
    commands::Commands interpreter(services, std::filesystem::temp_directory_path() / "none", clock,
                                   random, environment, out);

    double best = 1e300;
    std::size_t bytes = 0;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& line : lines) {
            bytes += interpreter.process_command(line).size();
        }
        const std::chrono::duration<double, std::micro> elapsed =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
        out.str({});
    }
    std::printf("%zu lines against %zu client keys: best of 5 runs %.1f ms, %.2f us per line "
                "(target < 50 us); %zu service calls, %zu reply bytes\n",
                lines.size(), services.index.size(), best / 1000.0, best / lines.size(),
                services.calls, bytes);
    return best / lines.size() < 50.0 ? 0 : 1;
}
