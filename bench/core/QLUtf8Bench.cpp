#include "core/QLUtf8.h"

#include <string>

#include <benchmark/benchmark.h>

namespace utf8_bench {

namespace {

// Text as a bank from outside may hold it: plain names beyond ASCII, and the worst case, where
// every byte is an ill-formed part of its own and becomes three bytes. Both grow with the
// length alone (the complexity line reports the fit).
std::string textOf(bool illFormed, std::size_t n)
{
    if (illFormed)
        return std::string(n, '\x80');
    std::string text;
    while (text.size() < n)
        text += "B\xC3\xA4sse \xE2\x82\xAC \xF0\x9F\x8E\xB5 ";
    text.resize(n);
    return text;
}

template <bool IllFormed>
void BM_ql_wellFormedUtf8(benchmark::State& state)
{
    const std::string text = textOf(IllFormed, static_cast<std::size_t>(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(quorlane::ql_wellFormedUtf8(text.data(), text.size()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
    state.SetComplexityN(state.range(0));
}
BENCHMARK_TEMPLATE(BM_ql_wellFormedUtf8, false)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);
BENCHMARK_TEMPLATE(BM_ql_wellFormedUtf8, true)->Range(1 << 10, 1 << 20)->Complexity(benchmark::oN);

}   // namespace

}   // namespace utf8_bench
