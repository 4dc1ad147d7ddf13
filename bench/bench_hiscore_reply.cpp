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

}  // namespace
