// A particle effect's start and end, as the game's effects go: a system made, the emitter's
// locus and up registered, the effect script loaded (start); updates; the system destroyed
// (end). Main-thread CPU (CLOCK_THREAD_CPUTIME_ID) of each start and each end, in µs.
//
// Environment: SCRIPT (the effect, a ".lua" file; required), CYCLES (300), UPDATES (30 steps
// of 16 ms between start and end).
// Prints: RESULT name=fx_cycle start_mean_us=.. start_p50_us=.. end_mean_us=.. end_p50_us=..
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "core/particles/LuaParticleSystem.h"
#include "core/particles/ParticleFunction.h"

using namespace VR50;

namespace {

double ThreadMicros() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e6 + double(t.tv_nsec) / 1e3;
}

double EnvNumber(const char* name, double fallback) {
    const char* v = std::getenv(name);
    return v && *v ? std::atof(v) : fallback;
}

double Mean(const std::vector<double>& v) {
    double sum = 0.0;
    for (double x : v) sum += x;
    return v.empty() ? 0.0 : sum / double(v.size());
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
}

}  // namespace

int main() {
    const char* scriptFile = std::getenv("SCRIPT");
    if (scriptFile == nullptr || *scriptFile == '\0') {
        std::printf("RESULT_ERROR SCRIPT names no effect\n");
        return 3;
    }
    const str script = str("::") + str(scriptFile);
    const int cycles = std::max(1, int(EnvNumber("CYCLES", 300)));
    const int updates = std::max(0, int(EnvNumber("UPDATES", 30)));

    const float locusValue[2] = {400.0f, 300.0f};
    const float upValue[2] = {0.0f, -1.0f};
    FPush<TVec2> locus(locusValue);
    FPush<TVec2> up(upValue);

    std::vector<double> starts;
    std::vector<double> ends;
    for (int i = 0; i < cycles; ++i) {
        const double t0 = ThreadMicros();
        auto system = std::make_unique<TLuaParticleSystem>();
        (void)system->AddParameterFunction(str("dLocus"), &locus);
        (void)system->AddParameterFunction(str("dUp"), &up);
        if (!system->Load(script)) {
            std::printf("RESULT_ERROR cannot load %s\n", scriptFile);
            return 3;
        }
        starts.push_back(ThreadMicros() - t0);
        for (int u = 0; u < updates; ++u) system->Update(16);
        const double t1 = ThreadMicros();
        system.reset();
        ends.push_back(ThreadMicros() - t1);
    }
    std::printf(
        "RESULT name=fx_cycle start_mean_us=%.1f start_p50_us=%.1f end_mean_us=%.1f "
        "end_p50_us=%.1f cycles=%d\n",
        Mean(starts), Median(starts), Mean(ends), Median(ends), cycles);
    TLuaParticleSystem::CloseKeptStates();
    return 0;
}
