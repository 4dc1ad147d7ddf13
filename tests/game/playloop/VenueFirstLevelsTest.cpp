// The first levels of the seaside terrace (11) and the city rooftop (21) in the running game: each
// opens on its venue's scenery with the starting pots, the stations of its designer map and the
// gardener at her venue's place. The levels are rows of the scripted player's table
// (game/screen/LevelPlayer.h); their records replay with the other venues' levels
// (VenueFirstLevelsRunTest). Frames are written under VR50_SCREENSHOT_DIR to be looked at.
#include <lua.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/ScriptBinding.h"
#include "game/garden/KMap.h"
#include "game/garden/MapItemType.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayer.h"
#include "game/sprite/KGameAudio.h"

namespace venue_first_levels {

using namespace game_run;
using level_player::LevelCase;
using level_player::Pots;
using VR50::TVec2;

constexpr int kFrameLimit = 40000;

struct Case {
    LevelCase row;              // the level, from the player's table
    std::vector<int> stations;  // item types of the designer map
    TVec2 sky;                  // a point of the venue's sky or backdrop, and its colour
    uint32_t skyColour;

    std::string name() const { return "level" + row.name(); }
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name();
}

// The stations of each venue's designer map: the seaside's mister for the eggplant, the
// rooftop's ice box for the peppers and scissors for the basil.
const std::vector<int> kSeaside = {kItemWater, kItemSoil, kItemVaporizer, kItemPlantDispenser,
                                   kItemTrash};
const std::vector<int> kRooftop = {kItemWater,    kItemSoil,           kItemIce,
                                   kItemScissors, kItemPlantDispenser, kItemTrash};

// The venues' first levels in normal mode (the hard files hold the same venue and map); the sea
// below the horizon, and a brick of the rooftop's parapet.
std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (const LevelCase& row : level_player::kLevelCases) {
        if (row.hard) continue;
        if (row.level == 11) cases.push_back({row, kSeaside, TVec2(380, 128), 0xFF4F9ED8u});
        if (row.level == 21) cases.push_back({row, kRooftop, TVec2(330, 219), 0xFFE8B59Au});
    }
    return cases;
}

class VenueFirstLevelsTest : public GameRun, public ::testing::WithParamInterface<Case> {
protected:
    // Runs the game from Play on the case's level and difficulty. `step` sees each frame from the
    // 30th and ends the run by answering false; `draw` says whether this frame is drawn (a frame
    // to be looked at or read must be).
    void RunLevel(const std::function<bool(int frame)>& step,
                  const std::function<bool(int frame)>& draw) {
        const LevelCase& c = GetParam().row;
        int frames = 0;
        game_.draw = [&] {
            ++frames;
            if (frames < 40 || draw(frames)) game::onAppDraw();
            if (frames == 5) {
                game_run::EnsurePlayer();
                KGameGlobal::setUserInt("selected_difficulty", c.hard ? 1 : 0);
                level_player::BringGarden(c);
            }
            if (frames == 10) {
                lua_State* state = game::GameScriptState();
                lua_pushnumber(state, c.level);
                lua_setglobal(state, "gCurrentLevel");
                StartLevelFromMenu();
            }
            const bool go = frames < 30 || step(frames);
            if (!go || frames > kFrameLimit) VR50::TPlatform::Get()->PostQuit(0);
        };
        EXPECT_EQ(Run(""), 0);
    }
};

// The level opens on its own venue: the scenery and music, the starting pots, the designer map's
// stations and the gardener at her venue's place.
TEST_P(VenueFirstLevelsTest, OpensOnItsVenueWithPotsStationsAndGardener) {
    const Case& c = GetParam();
    bool started = false, checked = false;
    RunLevel(
        [&](int n) {
            const auto stage = RunningStage();
            if (!started) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                Shoot(c.name() + "_intro");
                StartFromTheIntro();
                started = true;
                return true;
            }
            if (!stage || !stage->isPlaying()) return true;
            if (n % 4 != 0) return true;  // a drawn frame, some ticks into play
            EXPECT_EQ(stage->getCurrentVenue(), c.row.venue());
            // The venue's own tune (levels past the first venue's tenth play its "a" arrangement).
            EXPECT_EQ(std::string(KGameAudio::getInstance()->getBackgroundMusic().c_str()),
                      c.row.music);
            EXPECT_EQ(int(Pots(stage).size()), c.row.pots);
            for (int type : c.stations) {
                EXPECT_TRUE(stage->getMap()->findObject(type, -1)) << "item type " << type;
            }
            const auto maren = Gardener(stage);
            EXPECT_TRUE(maren);
            if (maren) {
                EXPECT_EQ(maren->getPosition(), c.row.gardener);
            }
            const d3d9test::Pixels frame = ReadFrame();
            Shoot(c.name() + "_playing", frame);
            const uint32_t sky = frame.At(uint32_t(c.sky.x), uint32_t(c.sky.y));
            EXPECT_LE(d3d9test::ColorDistance(sky, c.skyColour), 24) << std::hex << sky;
            checked = true;
            return false;
        },
        [](int) { return true; });
    EXPECT_TRUE(checked);
}

INSTANTIATE_TEST_SUITE_P(SeasideAndRooftop, VenueFirstLevelsTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return param.param.name();
                         });

}  // namespace venue_first_levels
