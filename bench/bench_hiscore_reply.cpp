// A score-service reply of the largest size the client reads: the worker thread's share (parsing)
// and the main thread's share (taking the parsed rows in a poll).
#include <benchmark/benchmark.h>

#include <string>

#include "platform/online/LdHiscoresData.h"

namespace {

std::string LargestReply() {
    std::string text = "<hiscore><scores>";
    const std::string row =
        "<score name=\"Player\" score=\"123456\" rank=\"1\" guid=\"0123456789abcdef\"/>";
    while (text.size() + row.size() + 19 <= VR50::kMaxHiscoreReplyBytes) text += row;
    return text + "</scores></hiscore>";
}

void BM_ReadReplyOnTheWorker(benchmark::State& state) {
    const std::string text = LargestReply();
    for (auto _ : state) {
        VR50::THiscoreReply reply = VR50::ReadHiscoreReply(text);
        benchmark::DoNotOptimize(reply.rows.data());
    }
    state.counters["rows"] = double(VR50::ReadHiscoreReply(text).rows.size());
}
BENCHMARK(BM_ReadReplyOnTheWorker)->Unit(benchmark::kMillisecond);

void BM_TakeReplyInAPoll(benchmark::State& state) {
    const VR50::THiscoreReply reply = VR50::ReadHiscoreReply(LargestReply());
    VR50::TLdHiscoresData client(VR50::str("key"), false);
    for (auto _ : state) benchmark::DoNotOptimize(client.ReadScoreTable(reply));
}
BENCHMARK(BM_TakeReplyInAPoll)->Unit(benchmark::kMillisecond);

// The saved scores with one table of 60,000 rows in descending order (a table holds 500; the
// file is the largest of such rows the reader's size budget lets through), read as at start-up
// from its deciphered text.
void BM_ReadSavedTableOf60000Rows(benchmark::State& state) {
    std::string text = "<?xml version=\"1.0\"?>\n<score name=\"classic\">\n";
    for (int i = 0; i < 60000; ++i) {
        text += "<row rank=\"" + std::to_string(i + 1) + "\" score=\"" +
                std::to_string(100000 - i) + "\" submit=\"0\" name=\"Ann\"/>\n";
    }
    text += "</score>\n";
    for (auto _ : state) {
        VR50::TLdHiscoresData client(VR50::str("key"), false);
        benchmark::DoNotOptimize(client.ParseSavedText(text));
    }
}
BENCHMARK(BM_ReadSavedTableOf60000Rows)->Unit(benchmark::kMillisecond);

}  // namespace
