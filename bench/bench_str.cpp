// Engine text against std::string and snprintf: copies, appends and formatting.
#include "core/base/TypedFormat.h"
#include "core/base/str.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

namespace {

const char kText[] = "assets/textures/interface/buttons/play_button_highlighted.png?mipmap";

void BM_StrCopy(benchmark::State& state) {
    const VR50::str text(kText);
    for (auto _ : state) {
        VR50::str copy = text;  // one interlocked increment, no allocation
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StrCopy);

void BM_StdStringCopy(benchmark::State& state) {
    const std::string text(kText);
    for (auto _ : state) {
        std::string copy = text;
        benchmark::DoNotOptimize(copy);
    }
}
BENCHMARK(BM_StdStringCopy);

// Appending many short pieces; a growing text takes half again its capacity.
void BM_StrAppend(benchmark::State& state) {
    const VR50::str piece("key=value;");
    for (auto _ : state) {
        VR50::str text;
        for (int i = 0; i < state.range(0); ++i) text += piece;
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StrAppend)->Arg(8)->Arg(64)->Arg(512);

void BM_StdStringAppend(benchmark::State& state) {
    const std::string piece("key=value;");
    for (auto _ : state) {
        std::string text;
        for (int i = 0; i < state.range(0); ++i) text += piece;
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StdStringAppend)->Arg(8)->Arg(64)->Arg(512);

// A builder adding one code point at a time (escaping a name for the layout): linear, not one
// copy of the whole text per character.
void BM_StrAppendOneAtATime(benchmark::State& state) {
    for (auto _ : state) {
        VR50::str text;
        for (int i = 0; i < state.range(0); ++i) text += unsigned('a' + i % 26);
        benchmark::DoNotOptimize(text);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_StrAppendOneAtATime)->Arg(4096)->Arg(262144);

void BM_StrFormat(benchmark::State& state) {
    for (auto _ : state) {
        VR50::str text = VR50::str::Format("%s[%d] at %.2f", "sprite", 42, 3.25);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_StrFormat);

void BM_TypedFormat(benchmark::State& state) {
    const VR50::str format("%s[%d] at %.2f");
    for (auto _ : state) {
        VR50::str text = VR50::TypedFormat(format, "sprite", 42, 3.25);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_TypedFormat);

void BM_Snprintf(benchmark::State& state) {
    for (auto _ : state) {
        char buffer[64];
        const int n = std::snprintf(buffer, sizeof(buffer), "%s[%d] at %.2f", "sprite", 42, 3.25);
        std::string text(buffer, size_t(n));
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_Snprintf);

// Walking a multi-byte text by code-point index: the cursor makes each step cost one code point.
void BM_StrCharAtWalk(benchmark::State& state) {
    VR50::str text;
    for (int i = 0; i < 1000; ++i) text += (i % 3 == 0) ? 0x20ACu : unsigned('a' + i % 26);
    for (auto _ : state) {
        unsigned int sum = 0;
        for (int i = 0; i < text.Length(); ++i) sum += text.CharAt(i);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(BM_StrCharAtWalk);

}  // namespace
