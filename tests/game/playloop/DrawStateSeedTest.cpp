// The draw-state record the game ships for a first run ever (assets/warmup) holds every state
// level 1's first seconds draw: a replay drawn frame by frame, with no record of its own, must
// leave a record with no state beyond the shipped ones.
#include <set>
#include <string>

#include "game/screen/GameRunSupport.h"
#include "platform/render/Renderer.h"

namespace draw_state_seed {

using namespace game_run;

// A record file: a 12-byte head, then one 160-byte state after another.
std::set<std::string> States(const std::string& record) {
    constexpr std::size_t kHead = 12, kState = 160;
    std::set<std::string> states;
    for (std::size_t at = kHead; at + kState <= record.size(); at += kState)
        states.insert(record.substr(at, kState));
    return states;
}

class DrawStateSeed : public ReplayRun {};

TEST_F(DrawStateSeed, ALevelOneReplayDrawsOnlyShippedStates) {
    const std::string seed =
        ReadText(std::string(VR50_TEST_DIR) + "/../../../assets/warmup/gl-draw-states");
    ASSERT_GT(seed.size(), 12u) << "no shipped record";
    // The level's intro card, its HUD and its first seconds of play (five ticks a frame).
    int levelFrames = 0;
    LevelReplay replay;
    replay.record = std::string(VR50_TEST_DIR) + "/record1.txt";
    replay.mode = ReplayMode::kDrawn;
    // The harness goes to the level without the loading dialog: asking once turns the device's
    // record on, with nothing to build (no record, no seed given), so it holds what the run drew.
    replay.setUp = [] {
        VR50::TRenderer* renderer = VR50::TRenderer::Existing();
        ASSERT_NE(renderer, nullptr);
        EXPECT_FALSE(renderer->WarmUpDraws(0));
    };
    replay.end = [&](const std::shared_ptr<KStage>&) {
        return ++levelFrames >= 240 ? std::string("seconds") : std::string();
    };
    ASSERT_EQ(Replay(replay), "seconds");

    // The record the run wrote: the states it drew.
    const std::string written = ReadText(root_ + "/cache/gl-draw-states");
    ASSERT_EQ(written.substr(0, 8), seed.substr(0, 8))
        << "the record's layout changed: make the seed again: tools/make-draw-state-seed.sh";
    ASSERT_FALSE(States(written).empty()) << "the run kept no record";
    const std::set<std::string> shipped = States(seed);
    int missing = 0;
    for (const std::string& state : States(written)) missing += !shipped.count(state);
    EXPECT_EQ(missing, 0) << "level 1 drew states the shipped record does not hold: make the "
                             "seed again: tools/make-draw-state-seed.sh";
}

}  // namespace draw_state_seed
