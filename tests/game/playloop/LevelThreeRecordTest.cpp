// Level 3 of the backyard as it ships, played with mouse clicks from the main menu's Play to its
// end dialog by a player arriving with the garden of level 2: the level's shower at 60 s waters
// the plants, its rainbow follows, and at 120 s its bee swarm flies to a tomato. The run is
// recorded (with VR50_UPDATE_REFERENCES set; frames under VR50_SCREENSHOT_DIR to look at) and
// the record replays to the same end, swarm and shower included.
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/ScriptBinding.h"
#include "game/disaster/KDisasterHandler.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/KTokenPlant.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/level/KRequest.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/screen/ShopPassSupport.h"

namespace level_three_record {

using namespace game_run;
using level_player::Carries;
using level_player::ClickPoint;
using level_player::Pots;
using VR50::TVec2;

// The garden a player keeps from level 2: the two starting pots and the pot for two plants that
// level 2 offers, as the level's end saves it into the profile.
const char* const kGardenOfLevelTwo =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>200</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>330</x><y>380</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

constexpr int kFrameLimit = 40000;
// Ticks per wall time; frames without a picture are drawn only every kDrawEvery, so the level's
// five minutes pass in seconds. The logic steps tick by tick whatever is drawn.
constexpr float kSpeed = 30.0f;
constexpr int kDrawEvery = 32;

struct RunEnd {
    bool won = false;
    int score = -1;
    int deliveries = -1;
    int tokens = -1;
    int beeVisits = -1;
    bool rained = false;

    std::string text() const {
        std::ostringstream out;
        out << "won " << won << "\nscore " << score << "\ndeliveries " << deliveries << "\ntokens "
            << tokens << "\nbee visits " << beeVisits << "\nrained " << rained << "\n";
        return out.str();
    }
};

RunEnd ReadEnd(const std::shared_ptr<KStage>& stage, bool rained) {
    RunEnd end;
    end.won = stage->isLevelWon();
    end.score = stage->getGameData()->getScore();
    end.deliveries = 0;
    for (int kind = 0; kind < stage->getPlantHandler()->getPlantDefCount(); ++kind) {
        end.deliveries += stage->getGameData()->getTotalHarvest(kind);
    }
    end.tokens = stage->getGameData()->getLevelTokens();
    end.beeVisits = 0;
    for (const auto& pot : Pots(stage)) end.beeVisits += pot->getBeeVisits();
    end.rained = rained;
    return end;
}

// The player's next click while the gardener stands idle: a landed token, a harvest to deliver,
// a ripe plant, a plant's request (with its tool first), then a seed for a ready pot (the kind
// the garden grows least, tomatoes first) and soil for an empty one. False: nothing to do.
bool NextClick(const std::shared_ptr<KStage>& stage, TVec2* point, std::string* what) {
    const auto maren = Gardener(stage);
    const auto map = stage->getMap();
    for (const auto& object : map->getAllObjects()) {
        const auto token = std::dynamic_pointer_cast<KTokenPlant>(object);
        if (token && token->isLanded() && !token->isClicked() && ClickPoint(token, point)) {
            *what = "token";
            return true;
        }
    }
    if (Carries(maren, kItemPlant)) {
        *what = "basket";
        return ClickPoint(map->findObject(kItemPlantDispenser, -1), point);
    }
    const auto pots = Pots(stage);
    for (const auto& pot : pots) {
        const auto plant = pot->getPlant();
        if (plant && plant->getState() == KPlant::stDone) {
            *what = "harvest";
            return ClickPoint(pot, point);
        }
    }
    for (const auto& pot : pots) {
        const auto plant = pot->getPlant();
        const auto request = plant ? plant->getCurrentRequest() : nullptr;
        if (!request) continue;
        const int kind = request->type;
        if (kind == KPlant::kTalk || kind == KPlant::kHarvest) {
            *what = kind == KPlant::kTalk ? "talk" : "harvest request";
            return ClickPoint(pot, point);
        }
        if (kind == KPlant::kWater || kind == KPlant::kScissors) {
            const int tool = kind == KPlant::kWater ? kItemWater : kItemScissors;
            *what = Carries(maren, tool) ? "care" : "tool";
            return ClickPoint(
                Carries(maren, tool) ? std::shared_ptr<KMapObject>(pot) : map->findObject(tool, -1),
                point);
        }
    }
    std::map<int, int> growing;
    for (const auto& pot : pots) {
        if (const auto plant = pot->getPlant()) ++growing[plant->getSubtype()];
    }
    const int tomato = stage->getPlantHandler()->findPlantDef("tomato");
    for (const auto& pot : pots) {
        if (pot->getState() != KPot::stSoilReady) continue;
        std::shared_ptr<KMapObject> bag;
        for (const auto& candidate : map->getObjects(kItemSeedBag, -1)) {
            const int kind = candidate->getSubtype();
            if (!bag || (kind == tomato && growing[kind] == 0) ||
                (growing[kind] < growing[bag->getSubtype()] &&
                 !(bag->getSubtype() == tomato && growing[tomato] == 0))) {
                bag = candidate;
            }
        }
        // Seeds of the kind chosen go into the pot; other seeds are swapped at the bag first.
        bool seeds = false;
        for (int h = 0; h < 2; ++h) {
            const auto item = maren->getHand(h);
            seeds = seeds || (item && item->getType() == kItemSeedBag && bag &&
                              item->getSubtype() == bag->getSubtype());
        }
        *what = seeds ? "sow" : "seeds";
        return ClickPoint(seeds ? std::shared_ptr<KMapObject>(pot) : bag, point);
    }
    for (const auto& pot : pots) {
        if (pot->getState() != KPot::stEmpty) continue;
        *what = Carries(maren, kItemSoil) ? "soil pot" : "soil";
        return ClickPoint(Carries(maren, kItemSoil) ? std::shared_ptr<KMapObject>(pot)
                                                    : map->findObject(kItemSoil, -1),
                          point);
    }
    return false;
}

class LevelThreeRecordTest : public ReplayRun {
protected:
    // Runs the game from Play on level 3 with the garden of level 2. `step` sees each frame from
    // the 30th and ends the run by answering false; `draw` says whether this frame is drawn (a
    // frame to be looked at or read must be); `beforePlay` runs before Play is clicked.
    void RunLevelThree(const std::function<bool(int frame)>& step,
                       const std::function<bool(int frame)>& draw,
                       const std::function<void()>& beforePlay = nullptr) {
        int frames = 0;
        game_.draw = [&] {
            ++frames;
            if (frames < 40 || draw(frames)) game::onAppDraw();
            if (frames == 5) {
                EnsurePlayer();
                KGameGlobal::setUserString("maplevel2.xml", kGardenOfLevelTwo);
                if (beforePlay) beforePlay();
            }
            if (frames == 10) {
                lua_State* state = game::GameScriptState();
                lua_pushnumber(state, 3);
                lua_setglobal(state, "gCurrentLevel");
                StartLevelFromMenu();
            }
            const bool go = frames < 30 || step(frames);
            if (!go || frames > kFrameLimit) VR50::TPlatform::Get()->PostQuit(0);
        };
        EXPECT_EQ(Run(""), 0);
    }
};

// The record replays tick for tick on the logic alone: Play alone leads through the shower and
// the swarm to the same end.
TEST_F(LevelThreeRecordTest, TheRecordReplaysThroughRainAndBeesToTheSameEnd) {
    bool rained = false, swarmOnPot = false;
    LevelReplay replay;
    replay.record = std::string(VR50_TEST_DIR) + "/record3_weather.txt";
    replay.level = 3;
    replay.setUp = [] { KGameGlobal::setUserString("maplevel2.xml", kGardenOfLevelTwo); };
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        if (const auto handler = stage->getPlantHandler()) {
            rained = rained || handler->isRaining();
        }
        for (const auto& pot : Pots(stage)) swarmOnPot = swarmOnPot || pot->getBeesSwarm();
        return LevelResultShown() ? ReadEnd(stage, rained).text() : std::string();
    };
    const std::string end = Replay(replay);
    EXPECT_TRUE(rained);
    EXPECT_TRUE(swarmOnPot) << "the swarm sat on a tomato";
    EXPECT_EQ(end, ReadText(std::string(VR50_TEST_DIR) + "/record3_weather_expected.txt"));
}

// The player behind the record: clicks whatever the garden needs once the gardener stands idle,
// through the shower and the swarm, to the end dialog. Frames of each event are written under
// VR50_SCREENSHOT_DIR. With VR50_UPDATE_REFERENCES set it records record3_weather; it runs only
// then or when frames are asked for.
TEST_F(LevelThreeRecordTest, APlayerPlaysLevelThreeThroughRainAndBees) {
    const bool update = std::getenv("VR50_UPDATE_REFERENCES") != nullptr;
    const bool shots = std::getenv("VR50_SCREENSHOT_DIR") != nullptr;
    if (!update && !shots)
        GTEST_SKIP() << "records record3_weather with VR50_UPDATE_REFERENCES set";
    int started = 0, at = 0;
    RunEnd end;
    std::string saved;
    std::vector<std::string> clicks;
    bool rained = false, warned = false, clouds = false, rainbow = false, bees = false;
    bool beesFlying = false;
    std::map<std::string, int> shotAt;  // frames to draw and write
    const auto shoot = [&](const std::string& name, int frame) {
        if (shotAt.count(name) == 0) shotAt[name] = frame + 1;
    };
    std::string tipSeen;
    int tipAt = 0;
    ShopPass shop;
    RunLevelThree(
        [&](int n) {
            for (const auto& [name, frame] : shotAt) {
                if (frame == n) Shoot("level3_" + name);
            }
            const auto stage = RunningStage();
            if (started == 0) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                shoot("intro", n);
                StartFromTheIntro();
                started = at = n;
                return true;
            }
            if (!stage) return true;
            // The shop between the intro and play, passed with clicks.
            {
                VR50::TVec2 shopClick;
                bool due = false;
                if (shop.next(FindGameMain(), &shopClick, &due)) {
                    if (due && shopClick.x >= 0) PlayerHands(int(shopClick.x), int(shopClick.y));
                    return true;
                }
            }
            if (PopUpAt("WIN", kDialogX, kDialogY) || PopUpAt("LOSE", kDialogX, kDialogY)) {
                if (shotAt.count("end") == 0) {
                    end = ReadEnd(stage, rained);
                    KGameInput::getInstance()->saveRecord();
                    VR50::TFile file;
                    if (file.Open("user:record3.txt", 0)) {
                        saved.resize(size_t(file.Length()));
                        if (!saved.empty()) {
                            saved.resize(size_t(file.Read(&saved[0], file.Length())));
                        }
                    }
                    shoot("end", n);
                    return true;
                }
                return n < shotAt["end"] + 1;
            }
            KGameLogic::getDefault()->setSpeed(kSpeed);
            const auto handler = stage->getPlantHandler();
            const auto map = stage->getMap();
            if (!warned && stage->getDisasterHandler()->findChild("hud_disaster", 2)) {
                warned = true;
                shoot("rain_warning", n);
            }
            if (!clouds && map->findChild("clouds", 2)) {
                clouds = true;
                shoot("clouds", n + 40);
            }
            if (!rained && handler->isRaining()) {
                rained = true;
                shoot("rain", n + 30);
            }
            if (rained && !rainbow && !handler->isRaining()) {
                rainbow = true;
                shoot("rainbow", n + 60);
            }
            if (!beesFlying && handler->getSwarmCount() > 0) {
                beesFlying = true;
                shoot("bees_flying", n + 60);
            }
            for (const auto& pot : Pots(stage)) {
                if (!bees && pot->getBeesSwarm()) {
                    bees = true;
                    shoot("bees_on_pot", n + 4);
                }
            }
            // The relax bonus's tip stops the level wherever the gardener stands: read, then
            // closed with its button.
            if (const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
                tutorial->isActive()) {
                const VR50::str state = tutorial->getState();
                if (tipSeen != state.c_str()) {
                    tipSeen = state.c_str();
                    tipAt = n;
                    shoot(std::string("tip_") + tipSeen, n + 20);
                }
                const auto button = lesson::FirstButton(tutorial->getStatePopUp(state));
                if (button && n > tipAt && (n - tipAt) % 60 == 0) {
                    const TVec2 point = button->getWorldPosition();
                    PlayerHands(int(point.x), int(point.y));
                }
                at = n;
                return true;
            }
            const auto maren = Gardener(stage);
            if (!maren) return true;
            const bool idle = maren->getActionState() == KPlayerMaren::kIdle &&
                              (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
            if (n < at + 10 || !idle) return true;
            TVec2 point;
            std::string what;
            if (!NextClick(stage, &point, &what)) return true;
            if (std::count(clicks.begin(), clicks.end(), what) == 0) shoot("first_" + what, n);
            clicks.push_back(what);
            PlayerHands(int(point.x), int(point.y));
            at = n;
            return true;
        },
        [&](int n) {
            if (n % kDrawEvery == 0) return true;
            for (const auto& [name, frame] : shotAt) {
                if (frame == n) return true;
            }
            return false;
        });
    EXPECT_TRUE(warned);
    EXPECT_TRUE(clouds);
    EXPECT_TRUE(rained);
    EXPECT_TRUE(rainbow);
    EXPECT_TRUE(bees) << "the level's swarm sat on a tomato";
    EXPECT_GT(end.beeVisits, 0);
    EXPECT_GE(end.deliveries, 1);
    if (update) {
        ASSERT_FALSE(saved.empty());
        std::ofstream(std::string(VR50_TEST_DIR) + "/record3_weather.txt", std::ios::binary)
            << saved;
        std::ofstream(std::string(VR50_TEST_DIR) + "/record3_weather_expected.txt") << end.text();
    }
}

}  // namespace level_three_record
