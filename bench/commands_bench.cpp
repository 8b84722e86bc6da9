// The command interpreter at the size of a large office: 100,000 typed lines
// of mixed kinds (client names, aliases, help, greetings, commands with and
// without an argument, typed tasks, unknown lines) against a keyword index of
// 5,000 clients. First with services that only count their calls (the
// interpreter's own cost per line; target: under 50 µs on average), then over
// the real operations and reply builder with a recording desktop, the
// installation's default data and 5,000 client records (the whole road but
// the desktop itself).
#include "commands/commands.h"
#include "commands/program_services.h"
#include "core/clock.h"
#include "core/environment.h"
#include "core/json_file.h"
#include "core/random.h"
#include "operations/keyword_index.h"
#include "operations/operations.h"
#include "platform/recording_platform.h"
#include "responses/responses.h"
#include "support/fake_clock.h"
#include "support/fake_environment.h"

#include "bench_args.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Accented and hyphenated names, so that the keys are more than plain ASCII. Client i takes the
// name at i % 15 and its number makes the label its own: client 4321 has the second name, Lefèvre.
const std::vector<std::string> kNames = {"Dupré",  "Lefèvre",  "Gauthier", "Mercier",   "Nguyễn",
                                         "Faure",  "Beaumont", "Chênes",   "Oméga",     "Kerjean",
                                         "Martin", "Vernet",   "Lumière",  "Ty-Breizh", "Delta"};

// Answers every request at once with a fixed reply, so that the time measured over it is the
// interpreter's own and not that of opening anything.
class CountingServices final : public commands::Services {
public:
    // Filled by interpreter_only before the timing starts. KEYWORD_INDEX() hands out a reference
    // to it, not a copy.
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
    // Returns nothing, so it counts its call itself instead of going through done().
    void analyser_fec(const std::string&) override { ++calls; }

private:
    std::string done()
    {
        ++calls;
        return "ok";
    }
};

// Builds the typed lines from a fixed seed and plain remainders of the engine's output, which the
// C++ standard defines exactly, so that each run times the same lines. About a quarter are
// nicknames, a quarter keywords and half come from the fixed list, whose 18 lines make up about 1
// line in 36 each.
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
        // Drawn for every line, even when the fixed list is used: drawing it only where needed
        // would shift the engine's later numbers and change the lines that follow.
        const std::size_t client = engine() % 5000;
        switch (engine() % 4) {
        case 0: // a client's nickname or keyword, typed loosely
            // Client 4321 gives "Lefèvre-4321", the nickname client_labels builds, between stray
            // blanks.
            lines.push_back("  " + kNames[client % kNames.size()] + "-" + std::to_string(client) +
                            " ");
            break;
        case 1:
            // In capitals, while client_labels spells the keyword in small letters.
            lines.push_back("DOSSIER " + std::to_string(client));
            break;
        default:
            lines.push_back(fixed[engine() % fixed.size()]);
            break;
        }
    }
    return lines;
}

// Best of five runs, in microseconds per line.
double time_lines(commands::Commands& interpreter, const std::vector<std::string>& lines,
                  std::ostringstream& out)
{
    // Larger than a run can take, so the first run always replaces it.
    double best = 1e300;
    for (int run = 0; run < 5; ++run) {
        const auto start = std::chrono::steady_clock::now();
        for (const std::string& line : lines) {
            interpreter.process_command(line);
        }
        const std::chrono::duration<double, std::micro> elapsed =
            std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
        // Emptied after the clock is read, so that the replies of one run neither pile up into the
        // next nor count in its time.
        out.str({});
    }
    // The list must not be empty, as its size is the divisor.
    return best / static_cast<double>(lines.size());
}

// The labels of client i: name, legal name, nickname, keyword.
std::vector<std::string> client_labels(std::size_t i)
{
    const std::string name = kNames[i % kNames.size()];
    const std::string number = std::to_string(i);
    // The order matters: whole_road takes folder, legal name, nickname and keyword by position.
    // Client 17 gives "Cabinet Gauthier 17", "SARL Gauthier n°17", "Gauthier-17" and "dossier 17".
    return {"Cabinet " + name + " " + number, "SARL " + name + " n°" + number, name + "-" + number,
            "dossier " + number};
}

// Puts 5,000 clients with four labels each, 20,000 keys, in the index before the clock starts. The
// folder paths are mere text here, since CountingServices opens nothing.
double interpreter_only(const std::vector<std::string>& lines)
{
    CountingServices services;
    for (std::size_t i = 0; i < 5000; ++i) {
        const std::vector<std::string> labels = client_labels(i);
        for (const std::string& label : labels) {
            services.index.insert(operations::_normalize_text(label), label,
                                  "/srv/cabinet/Clients/" + labels[0]);
        }
    }
    core::FakeClock clock;
    core::SystemRandom random;
    core::FakeEnvironment environment;
    std::ostringstream out;
    commands::Commands interpreter(services, std::filesystem::temp_directory_path() / "none", clock,
                                   random, environment, out);
    return time_lines(interpreter, lines, out);
}

// Lays out an installation in the temporary folder (program data, work folder, one real folder per
// client), times the lines over it, prints the cost of some kinds of line and returns the average
// for the mixed ones.
double whole_road(const std::vector<std::string>& lines, const std::filesystem::path& data_json)
{
    namespace fs = std::filesystem;
    const fs::path root = fs::temp_directory_path() / "ka_bench_commands";
    // Clears what an interrupted run may have left, since the removal at the end is skipped if
    // something throws.
    fs::remove_all(root);
    fs::create_directories(root / "program");
    fs::create_directories(root / "work");
    // A copy, because folders.json is rewritten below and the data given on the command line must
    // stay as it is.
    fs::copy(data_json, root / "program" / "json", fs::copy_options::recursive);
    core::Json clients = core::Json::array();
    for (std::size_t i = 0; i < 5000; ++i) {
        const std::vector<std::string> labels = client_labels(i);
        const fs::path folder = root / "clients" / labels[0];
        fs::create_directories(folder);
        clients.push_back({{"folder_name", labels[0]},
                           {"raison_sociale", labels[1]},
                           {"nickname", labels[2]},
                           {"keywords", {labels[3]}},
                           {"folder_path", folder.string()}});
    }
    // Takes the place of the copied list of clients. The stream is a temporary, closed at the end
    // of this statement, so the file is complete before the objects below are built.
    std::ofstream(root / "program" / "json" / "folders.json") << clients.dump();

    platform::RecordingPlatform desktop;
    core::FakeClock clock;
    core::SystemRandom random;
    core::FakeEnvironment environment;
    // Each object from here on is given references to earlier ones, so the order of these
    // declarations must be kept.
    responses::Responses replies(root / "program" / "json", clock, random, environment);
    operations::Operations operations(root / "program", root / "work", desktop, replies,
                                      environment);
    commands::ProgramServices services(operations, replies,
                                       brelvix::ReportSeams{desktop, clock, root / "work"});
    std::ostringstream out;
    commands::Commands interpreter(services, root / "program", clock, random, environment, out);
    // Prompts, scripts and planned tasks wait on the desktop or a dialog:
    // they are left out of the whole road.
    std::vector<std::string> quick;
    for (const std::string& line : lines) {
        if (!line.starts_with("gpt ") && !line.starts_with("plan ") && line != "update todo" &&
            line != "acd tt") {
            quick.push_back(line);
        }
    }
    // Averaged over the lines kept: 4 of the 18 fixed lines are left out, about a ninth of all
    // lines.
    const double per_line = time_lines(interpreter, quick, out);
    // Where the time goes: each kind of line alone.
    for (const std::string& line :
         {std::string("  Lefèvre-17 "), std::string("DOSSIER 4321"), std::string("MODÈLES"),
          std::string("note de synthèse"), std::string("DOCU"), std::string("vernet"),
          std::string("data room"), std::string("help"), std::string("hello"),
          std::string("help me")}) {
        const double each = time_lines(interpreter, std::vector<std::string>(2000, line), out);
        std::printf("  %-20s %8.2f us\n", line.c_str(), each);
    }
    fs::remove_all(root);
    return per_line;
}

} // namespace

// Exits with 0 when the interpreter alone meets its target, 1 when it does not and 2 for refused
// arguments; the whole road is reported but not judged.
int main(int argc, char** argv)
{
    bench::Arguments args(argc, argv,
                          "bench_commands [JSON_DIR]\n"
                          "times the interpreter alone, then over the operations with the\n"
                          "installation data of JSON_DIR (json/ beside this program unless "
                          "given)\n");
    args.count(0, 1, "");
    // file() reads the argument without checking that it was given, so it is called only when
    // there is one.
    if (args.given() == 1)
        args.file(1);
    // /proc/self/exe is Linux's link to the running program, so the default does not depend on the
    // current folder.
    const std::filesystem::path data_json =
        args.ok() && args.given() == 1
            ? std::filesystem::path(argv[1])
            : std::filesystem::canonical("/proc/self/exe").parent_path() / "json";
    // After an earlier refusal or --help, refuse() does nothing, so no second message appears.
    if (!std::filesystem::exists(data_json / "websites.json"))
        args.refuse("no installation data in " + data_json.string() + " (no websites.json)");
    if (!args.ok())
        return args.status();

    const std::vector<std::string> lines = make_lines(100000);
    const double alone = interpreter_only(lines);
    std::printf("interpreter, %zu lines against 5,000 clients (20,000 keys): %.2f us per line "
                "(target < 50 us)\n",
                lines.size(), alone);
    // whole_road runs while the arguments are worked out, so its table by kind of line is printed
    // above this one.
    std::printf("whole road over the operations (recording desktop): %.2f us per line\n",
                whole_road(lines, data_json));
    return alone < 50.0 ? 0 : 1;
}
