/*
 * Times core::emojize with Google Benchmark on a short reply, a text without a colon and a dense
 * run of shortcodes. Each text is built before the timed loop, and DoNotOptimize keeps the
 * compiler from dropping a call whose result is not used.
 */
#include "core/emoji.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

// A typical reply: a few shortcodes in a sentence of ordinary text.
void BM_EmojizeReply(benchmark::State& state)
{
    const std::string text = "Bonjour :waving_hand: ! C'est fait :white_check_mark: : le dossier "
                             "client est ouvert :open_file_folder:, à 12:30 :thumbs_up:";
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::emojize(text));
    }
}
BENCHMARK(BM_EmojizeReply);

void BM_EmojizeNoColons(benchmark::State& state)
{
    const std::string text(4096, 'x');
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::emojize(text));
    }
    // Bytes of input, not of output, over all iterations.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EmojizeNoColons);

void BM_EmojizeManyShortcodes(benchmark::State& state)
{
    std::string text;
    for (int i = 0; i < 100; ++i) {
        // The last name is written with a combining cedilla.
        text += ":smile: :unknown_name: :red_heart: :Curac\u0327ao: ";
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(core::emojize(text));
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_EmojizeManyShortcodes);

} // namespace

BENCHMARK_MAIN();
