// The real game with a handed saved map in the player's profile: level 5 of a player whose garden
// of level 4 is the backyard's four pots followed by thousands of records. Before, 10,000 on the
// first pot's place took a level's load 81 s and 41,525 over the whole garden left "Loading..."
// for good, deaf to SIGINT and SIGTERM. Now the first is trimmed to what the garden holds, and the
// second, past the outside documents' element bound, is refused whole and the player plays the
// level with the venue's starting garden.
#include <ostream>
#include <string>

#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/garden/KMap.h"
#include "game/garden/MapItemType.h"
#include "game/level/KGameData.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/PlayerGardens.h"
#include "game/screen/ShopPassSupport.h"

namespace {

using namespace game_run;

// A stuck run's way out, in the game's own time.
constexpr Uint32 kHostileGardenRunLimitMs = 180000;
constexpr int kHostileGardenLevel = 5;

struct HostileGardenCase {
    const char* name;
    int onOnePlace, overTheGarden;
    // The pots the level plays with: the backyard's, or the venue's starting garden's.
    size_t leastPots;
};

void PrintTo(const HostileGardenCase& c, std::ostream* out) {
    *out << c.name;
}

std::string HostileGarden(const HostileGardenCase& c) {
    std::string text = level_player::kBackyardGarden;
    std::string records;
    for (int i = 0; i < c.onOnePlace; ++i) {
        records += "<pot1><loc><x>200</x><y>312</y></loc></pot1>";
    }
    for (int i = 0; i < c.overTheGarden; ++i) {
        records += "<pot1><loc><x>" + std::to_string(40 * (i % 35) + i / 1225 % 40) + "</x><y>" +
                   std::to_string(26 * (i / 35 % 35) + 1) +
                   "</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>";
    }
    text.insert(text.find("</mapobjects>"), records);
    return text;
}

class HostileGardenRun : public GameRun, public ::testing::WithParamInterface<HostileGardenCase> {};

TEST_P(HostileGardenRun, AHandedMapOfThousandsOfPotsStillPlaysTheLevel) {
    const std::string garden = HostileGarden(GetParam());
    enum Phase { kIntro, kShop, kPlaying };
    Phase phase = kIntro;
    int playing = 0;
    size_t pots = 0;
    Uint32 clockAtPlay = 0;
    bool played = false;
    ShopPass shop;
    RunGame([&](int n) {
        if (PlayedLongerThan(kHostileGardenRunLimitMs)) {
            ADD_FAILURE() << "stuck in phase " << phase << " on " << game::topModalName().c_str();
            return false;
        }
        if (n == 5) {
            KScriptInterface::getInstance()->CreateNewUser("Robin");
            for (int level = 1; level < kHostileGardenLevel; ++level) {
                KGameGlobal::setUserInt(VR50::str::Format("win_level%d", level), 1);
            }
            KGameGlobal::setUserInt("selected_difficulty", 0);
            KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", kHostileGardenLevel - 1),
                                       garden.c_str());
        }
        if (n == 10) {
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, kHostileGardenLevel);
            lua_setglobal(state, "gCurrentLevel");
            StartLevelFromMenu();
        }
        if (n < 30) return true;
        const std::shared_ptr<KStage> stage = RunningStage();
        switch (phase) {
            case kIntro:
                if (route_.Waiting()) return true;
                if (PopUp("INTRO")) {
                    if (IntroAtRest()) StartFromTheIntro();
                    return true;
                }
                if (!stage) return true;
                phase = kShop;
                return true;
            case kShop: {
                VR50::TVec2 click;
                bool due = false;
                if (shop.next(FindGameMain(), &click, &due)) {
                    if (due && click.x >= 0) PlayerHands(int(click.x), int(click.y));
                    return true;
                }
                if (!stage || !stage->isPlaying()) return true;
                pots = stage->getMap()->getObjects(kItemPot, -1).size();
                clockAtPlay = Uint32(stage->getGameData()->getTimeLeft());
                phase = kPlaying;
                return true;
            }
            case kPlaying:
                // The level plays on: its clock runs down over a few seconds of play.
                if (!stage || !stage->isPlaying()) return true;
                if (++playing < 120) return true;
                played = Uint32(stage->getGameData()->getTimeLeft()) < clockAtPlay;
                return false;
        }
        return true;
    });
    EXPECT_EQ(phase, kPlaying) << "the level never played";
    EXPECT_TRUE(played) << "the level's clock did not run";
    EXPECT_GE(pots, GetParam().leastPots) << "pots to sow";
    EXPECT_LE(pots, size_t(17 * 17)) << "no more than the garden holds";
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HostileGardenRun,
    ::testing::Values(
        // 440 KB: the records past the garden's room are dropped, the backyard's four pots kept.
        HostileGardenCase{"10,000 pots on one place", 10000, 0, 4},
        // 4 MB, 289,180 elements: refused whole; the venue's first level's two starting pots.
        HostileGardenCase{"51,525 pots over the garden", 10000, 41525, 2}),
    [](const ::testing::TestParamInfo<HostileGardenCase>& shape) {
        return shape.param.overTheGarden > 0 ? std::string("PastTheElementBound")
                                             : std::string("TrimmedToTheGarden");
    });

}  // namespace
