// The client keyword index at the size of a large office: 5,000 clients with
// a name, a legal name, a nickname and two keywords each, and 10,000 typed
// lines looked up the way the command interpreter does (normalise, then test
// the key). Targets: a build under 50 ms, a lookup under 20 µs on average.
#include "operations/keyword_index.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

const std::vector<std::string> kNames = {"Dupré",  "Lefèvre",  "Gauthier", "Mercier",   "Nguyễn",
                                         "Faure",  "Beaumont", "Chênes",   "Oméga",     "Kerjean",
                                         "Martin", "Vernet",   "Lumière",  "Ty-Breizh", "Delta"};
const std::vector<std::string> kTrades = {"Boulangerie", "Garage",   "Pharmacie",  "Hôtel",
                                          "Atelier",     "Crêperie", "Transports", "Cave"};

std::vector<operations::ClientFolder> make_clients(std::size_t count)
{
    std::vector<operations::ClientFolder> clients;
    clients.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::string name = kNames[i % kNames.size()];
        const std::string trade = kTrades[(i / kNames.size()) % kTrades.size()];
        const std::string number = std::to_string(i);
        operations::ClientFolder client;
        client.folder_name = trade + " " + name + " " + number;
        client.raison_sociale = "SARL " + trade + " " + name + " n°" + number;
        client.nickname = name + "-" + number;
        client.keywords = {trade + " " + number, "dossier " + number};
        client.folder_path = "/srv/cabinet/Clients/" + client.folder_name;
        clients.push_back(std::move(client));
    }
    return clients;
}

// Three in four lines are labels typed loosely (capitals, no accents, extra
// blanks); the others are commands that are no client.
std::vector<std::string> make_typed_lines(const std::vector<operations::ClientFolder>& clients,
                                          std::size_t count)
{
    std::vector<std::string> lines;
    lines.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const operations::ClientFolder& client = clients[(i * 7919) % clients.size()];
        switch (i % 4) {
        case 0:
            lines.push_back("  " + client.nickname + " ");
            break;
        case 1:
            lines.push_back("SARL   " + client.raison_sociale.substr(5));
            break;
        case 2:
            lines.push_back(client.keywords[1]);
            break;
        default:
            lines.push_back("web impots " + std::to_string(i));
            break;
        }
    }
    return lines;
}

void BM_BuildKeywordIndex(benchmark::State& state)
{
    const auto clients = make_clients(5000);
    std::size_t keys = 0;
    for (auto _ : state) {
        const auto index = operations::build_keyword_index(clients);
        keys = index.size();
        benchmark::DoNotOptimize(keys);
    }
    state.counters["keys"] = static_cast<double>(keys);
}
BENCHMARK(BM_BuildKeywordIndex)->Unit(benchmark::kMillisecond);

void BM_LookupTypedLines(benchmark::State& state)
{
    const auto clients = make_clients(5000);
    const auto index = operations::build_keyword_index(clients);
    const auto lines = make_typed_lines(clients, 10000);
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const std::string& line : lines) {
            hits += index.contains(operations::_normalize_text(line)) ? 1 : 0;
        }
        benchmark::DoNotOptimize(hits);
    }
    state.counters["hits"] = static_cast<double>(hits);
    // Average time of one lookup.
    state.counters["per_lookup"] = benchmark::Counter(
        static_cast<double>(lines.size()),
        benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LookupTypedLines)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
