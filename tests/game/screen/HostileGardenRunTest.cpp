// The real game with a handed saved map in the player's profile: level 5 of a player whose garden
// of level 4 is the backyard's four pots followed by tens of thousands of records (10,000 on the
// first pot's place, then 41,525 over the whole garden). Before, the level's load never ended
// ("Loading..." for good, deaf to SIGINT and SIGTERM); now the map is trimmed to what the garden
// holds and the level plays.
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

std::string HostileGarden() {
    std::string text = level_player::kBackyardGarden;
    std::string records;
    for (int i = 0; i < 10000; ++i) records += "<pot1><loc><x>200</x><y>312</y></loc></pot1>";
    for (int i = 0; i < 41525; ++i) {
        records += "<pot1><loc><x>" + std::to_string(40 * (i % 35) + i / 1225 % 40) + "</x><y>" +
                   std::to_string(26 * (i / 35 % 35) + 1) +
                   "</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>";
    }
    text.insert(text.find("</mapobjects>"), records);
    return text;
}

class HostileGardenRun : public GameRun {};

TEST_F(HostileGardenRun, AHandedMapOfThousandsOfPotsStillPlaysTheLevel) {
    const std::string garden = HostileGarden();
    ASSERT_GT(garden.size(), size_t(4000000)) << "the size that never left the loading screen";
    enum Phase { kIntro, kShop, kPlaying };
    Phase phase = kIntro;
    int at = 0, playing = 0;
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
                // Start! again until the intro has gone: a click the busy game missed is repeated.
                if (PopUp("INTRO")) {
                    if (IntroAtRest() && n >= at + ShopPass::kPace) {
                        Click(kIntroStartX, kIntroStartY);
                        at = n;
                    }
                    return true;
                }
                if (!stage) return true;
                phase = kShop;
                return true;
            case kShop: {
                VR50::TVec2 click;
                bool due = false;
                if (shop.next(FindGameMain(), &click, &due)) {
                    if (due && click.x >= 0) Click(int(click.x), int(click.y));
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
    std::fprintf(stderr, "DIAG pots %zu frames-playing %d played-ms %u\n", pots, playing,
                 PlayedMs());
    EXPECT_EQ(phase, kPlaying) << "the level never played";
    EXPECT_TRUE(played) << "the level's clock did not run";
    EXPECT_GE(pots, size_t(4)) << "the backyard's four pots";
    EXPECT_LE(pots, size_t(17 * 17)) << "no more than the garden holds";
}

}  // namespace
