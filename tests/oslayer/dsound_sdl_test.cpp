// The SDL sound output where no sound device answers (a machine without a sound card, as CI's):
// SDL tries ALSA, which prints every failed step of its device search to standard error itself.
// Those lines stay off standard error; the game's log gets one line saying the game plays silent.
// And a device whose output opens later, when its program asks.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "oslayer/dsound/dsound.h"
#include "oslayer/dsound/dsound_control.h"
#include "oslayer/oslog/oslog.h"

namespace {

std::vector<std::string> gLogged;

void Keep(const char* line) {
    gLogged.emplace_back(line);
}

TEST(DsoundSdlOutput, ASearchThatFindsNoDeviceLeavesOneLogLineAndNothingOnStandardError) {
    const char* was = std::getenv("SDL_AUDIODRIVER");
    const std::string saved = was ? was : "";
    ::unsetenv("SDL_AUDIODRIVER");  // SDL's own search: PulseAudio, PipeWire, ALSA, ...
    gLogged.clear();
    oslog::SetSink(&Keep);
    dsound::SetOutputBackend("sdl");

    std::fflush(stderr);
    char path[] = "/tmp/vr50_dsound_stderr_XXXXXX";
    const int file = ::mkstemp(path);
    ASSERT_GE(file, 0);
    const int kept = ::dup(2);
    ::dup2(file, 2);
    dsound::IDirectSound8* ds = nullptr;
    const dsound::HRESULT hr = dsound::DirectSoundCreate8(nullptr, &ds, nullptr);
    std::fflush(stderr);
    ::dup2(kept, 2);
    ::close(kept);
    ::close(file);
    if (ds) ds->Release();
    dsound::SetOutputBackend("");
    oslog::SetSink(nullptr);
    if (!saved.empty()) ::setenv("SDL_AUDIODRIVER", saved.c_str(), 1);

    std::ifstream in(path);
    std::stringstream printed;
    printed << in.rdbuf();
    std::remove(path);
    EXPECT_EQ(printed.str(), "");
    if (hr != dsound::DS_OK) {  // no device here: said once, in the log
        ASSERT_EQ(gLogged.size(), 1u) << ::testing::PrintToString(gLogged);
        EXPECT_NE(gLogged[0].find("the game plays silent"), std::string::npos) << gLogged[0];
    }
}

// A device made while outputs are deferred has no output until it is asked to open one: it
// mixes nothing and names no backend, then opens the backend that was asked for when it was
// made, once. A device made otherwise has its output from the start.
TEST(DsoundDeferredOutput, ADeviceOpensItsOutputOnlyWhenAsked) {
    dsound::SetOutputBackend("virtual");
    dsound::SetOutputDeferred(true);
    dsound::IDirectSound8* ds = nullptr;
    ASSERT_EQ(dsound::DirectSoundCreate8(nullptr, &ds, nullptr), dsound::DS_OK);
    dsound::SetOutputDeferred(false);
    dsound::SetOutputBackend("null");  // a later choice is not this device's
    EXPECT_STREQ(dsound::GetDeviceBackendName(ds), "");
    EXPECT_EQ(dsound::MixFrames(ds, nullptr, 64), -1);
    EXPECT_EQ(dsound::GetMixedFrameCount(ds), 0u);
    EXPECT_TRUE(dsound::OpenOutput(ds));
    EXPECT_STREQ(dsound::GetDeviceBackendName(ds), "virtual");
    EXPECT_EQ(dsound::MixFrames(ds, nullptr, 64), 64);
    EXPECT_TRUE(dsound::OpenOutput(ds));  // open already: the same output
    EXPECT_EQ(dsound::GetMixedFrameCount(ds), 64u);
    ds->Release();

    dsound::SetOutputBackend("virtual");
    ASSERT_EQ(dsound::DirectSoundCreate8(nullptr, &ds, nullptr), dsound::DS_OK);
    EXPECT_STREQ(dsound::GetDeviceBackendName(ds), "virtual");
    EXPECT_TRUE(dsound::OpenOutput(ds));
    ds->Release();
    dsound::SetOutputBackend("");
}

}  // namespace
