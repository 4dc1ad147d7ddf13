// The draw-state record the game ships for a first run ever (assets/warmup) holds every state
// the first seconds of each venue's first level draw, up to a texture's shape class (the GL
// backend builds every recorded state for textures of each class): a replay drawn frame by
// frame, with no record of its own, must leave a record with no state beyond those.
#include <set>
#include <string>

#include "game/screen/GameRunSupport.h"
#include "platform/render/Renderer.h"

namespace draw_state_seed {

using namespace game_run;

// A record file: a 12-byte head, then one 160-byte state after another. A state's four
// texture units are its last 64 bytes, 16 each: kind (1: 2D), shape (1 width a power of two,
// 2 height, 4 mipmaps), then the sampling.
constexpr std::size_t kHead = 12, kState = 160, kUnits = 96, kUnit = 16;

std::set<std::string> States(const std::string& record) {
    std::set<std::string> states;
    for (std::size_t at = kHead; at + kState <= record.size(); at += kState)
        states.insert(record.substr(at, kState));
    return states;
}

// The states and each one's 2D textures in the four shape classes (mipmaps kept).
std::set<std::string> WithShapeClasses(const std::set<std::string>& states) {
    std::set<std::string> all(states);
    for (const std::string& state : states) {
        for (std::size_t unit = kUnits; unit < kState; unit += kUnit) {
            if (state[unit] != 1) continue;
            for (char shape = 0; shape < 4; ++shape) {
                std::string variant = state;
                variant[unit + 1] = char((state[unit + 1] & 4) | shape);
                all.insert(variant);
            }
        }
    }
    return all;
}

struct SeedCase {
    int level;
    const char* record;  // under the game's test folder
};

const SeedCase kCases[] = {
    {1, "playloop/record1.txt"},   {11, "playloop/record11.txt"}, {21, "playloop/record21.txt"},
    {31, "playloop/record31.txt"}, {41, "playloop/record41.txt"},
};

class DrawStateSeed : public ReplayRun, public ::testing::WithParamInterface<SeedCase> {};

TEST_P(DrawStateSeed, AVenuesFirstLevelDrawsOnlyShippedStates) {
    const SeedCase& c = GetParam();
    const std::string seed =
        ReadText(std::string(VR50_TEST_DIR) + "/../../../assets/warmup/gl-draw-states");
    ASSERT_GT(seed.size(), kHead) << "no shipped record";
    // The level's intro card, its HUD and its first seconds of play (five ticks a frame).
    int levelFrames = 0;
    LevelReplay replay;
    replay.record = std::string(VR50_TEST_DIR) + "/../" + c.record;
    replay.level = c.level;
    replay.mode = ReplayMode::kDrawn;
    // The harness goes to the level without the loading dialog: asking once turns the device's
    // record on, so it holds what the run drew (beside the shipped states, which the start's
    // threads built ahead of a first run's first draws).
    replay.setUp = [] {
        VR50::TRenderer* renderer = VR50::TRenderer::Existing();
        ASSERT_NE(renderer, nullptr);
        (void)renderer->WarmUpDraws(0);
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
    const std::set<std::string> shipped = WithShapeClasses(States(seed));
    int missing = 0;
    for (const std::string& state : States(written)) missing += !shipped.count(state);
    EXPECT_EQ(missing, 0) << "level " << c.level
                          << " drew states the shipped record does not hold: make the seed "
                             "again: tools/make-draw-state-seed.sh";
}

INSTANTIATE_TEST_SUITE_P(Venues, DrawStateSeed, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<SeedCase>& param) {
                             return "Level" + std::to_string(param.param.level);
                         });

}  // namespace draw_state_seed
