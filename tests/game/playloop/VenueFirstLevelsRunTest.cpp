// The first levels of the orchard (31) and of the garden party (41), and the garden party's
// later levels from the garden its player kept, normal and hard, in the running game: each
// loads its venue (scenery, pots, stations, the gardener at the venue's place, the venue's
// music), and a player clicking whatever the garden needs wins it. The committed record of each
// win replays tick for tick on the game's logic alone to the same end. With
// VR50_UPDATE_REFERENCES set the live runs record the replays; frames go under
// VR50_SCREENSHOT_DIR.
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/ScriptBinding.h"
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
#include "game/level/sGoalharvest.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/sprite/KGameAudio.h"

namespace {

using namespace game_run;
using level_player::Carries;
using level_player::ClickPoint;
using level_player::Pots;
using VR50::TVec2;

constexpr int kFrameLimit = 40000;
// Ticks per wall time; frames without a picture are drawn only every kDrawEvery.
constexpr float kSpeed = 30.0f;
constexpr int kDrawEvery = 32;

// The orchard's two barrel pots as the player's map keeps them after level 31.
const char* const kOrchardGarden =
    "<Version><mapobjects>"
    "<pot2><loc><x>400</x><y>494</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "<pot2><loc><x>600</x><y>494</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

// The garden party's four starting urns as the end of level 41 saves them.
const char* const kGardenOfLevel41 =
    "<Version><mapobjects>"
    "<pot3><loc><x>760</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>2</subtype></pot3>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot1><loc><x>400</x><y>312</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>400</x><y>520</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

struct Case {
    int level;
    bool hard;
    int pots;           // the venue's starting pots
    const char* music;  // the venue's tune
    TVec2 gardener;     // her place in the venue
    const char* grill;  // a live picture the venue keeps on its map, or empty
    // The player's map of the level before (her pots), for a level that is not a venue's first.
    const char* garden = nullptr;

    std::string name() const { return std::to_string(level) + (hard ? "_hard" : ""); }
};

// The seaside terrace's two starting pots, as the end of a level saves them into the profile.
const char* const kSeasideGarden =
    "<Version><mapobjects>"
    "<pot1><loc><x>200</x><y>312</y></loc><standPos>0</standPos><type>22</type>"
    "<subtype>0</subtype></pot1>"
    "<pot2><loc><x>320</x><y>416</y></loc><standPos>1</standPos><type>22</type>"
    "<subtype>1</subtype></pot2>"
    "</mapobjects></Version>";

const Case kCases[] = {
    {31, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), ""},
    {31, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), ""},
    {41, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base"},
    {41, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base"},
    {11, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), ""},
    {11, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), ""},
    {21, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {21, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {12, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {12, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {13, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {13, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {14, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {14, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {15, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {15, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {16, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {16, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {17, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {17, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {22, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {22, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {23, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {23, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {24, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {24, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {25, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {25, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {26, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {26, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {27, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {27, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {32, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {32, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {33, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {33, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {34, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {34, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {35, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {35, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {36, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {36, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {37, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {37, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {38, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {38, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {39, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {39, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {40, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {40, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), "", kOrchardGarden},
    {42, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {42, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {43, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {43, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {44, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {44, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {45, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {45, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {46, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {46, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {47, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {47, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {48, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {48, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {49, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {49, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {50, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
    {50, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base", kGardenOfLevel41},
};

// The garden a level after a venue's first opens with: the player's map of the level before,
// as her profile keeps it (empty: the level starts from the designer files alone).
std::string GardenBefore(int level) {
    // The rooftop's three starting pots, where level 21 puts them.
    if (level > 21 && level <= 30) {
        return "<Version><mapobjects>"
               "<pot1><loc><x>200</x><y>390</y></loc><standPos>0</standPos><type>22</type>"
               "<subtype>0</subtype></pot1>"
               "<pot1><loc><x>400</x><y>390</y></loc><standPos>0</standPos><type>22</type>"
               "<subtype>0</subtype></pot1>"
               "<pot2><loc><x>600</x><y>390</y></loc><standPos>1</standPos><type>22</type>"
               "<subtype>1</subtype></pot2>"
               "</mapobjects></Version>";
    }
    return "";
}

void SetUpGardenBefore(int level) {
    const std::string garden = GardenBefore(level);
    if (!garden.empty()) {
        KGameGlobal::setUserString(("maplevel" + std::to_string(level - 1) + ".xml").c_str(),
                                   garden.c_str());
    }
}

// With both hands full, the gardener cannot take another tool or seeds: the player puts back
// at its station (or bag) an item no plant asks for now; with `any`, when every item held is
// wanted too (the roses' scissors and perfume held while a third plant asks for water), the
// first hand's item. False: a hand is free, or every item held is wanted and `any` is not set.
bool PutBack(const std::shared_ptr<KStage>& stage, TVec2* point, std::string* what,
             bool any = false) {
    const auto maren = Gardener(stage);
    const auto map = stage->getMap();
    if (!maren->getHand(0) || !maren->getHand(1)) return false;
    std::set<int> wanted;
    for (const auto& pot : Pots(stage)) {
        const auto plant = pot->getPlant();
        const auto request = plant ? plant->getCurrentRequest() : nullptr;
        if (request) wanted.insert(request->getType());
    }
    for (int h = 0; h < 2; ++h) {
        const auto item = maren->getHand(h);
        if (!any && wanted.count(item->getType()) != 0) continue;
        std::shared_ptr<KMapObject> home;
        for (const auto& candidate : map->getObjects(item->getType(), -1)) {
            if (item->getType() != kItemSeedBag || candidate->getSubtype() == item->getSubtype()) {
                home = candidate;
            }
        }
        *what = "put back";
        if (home && ClickPoint(home, point)) return true;
    }
    return false;
}

// The plant kind to sow next: the one the customers' open and coming goals want most beyond what
// is delivered and what already grows, the earliest goal's kind on a tie; -1 when every goal is
// covered. With more kinds than pots, the least grown kind would leave some goals unserved.
int KindToSow(const std::shared_ptr<KStage>& stage) {
    const auto data = stage->getGameData();
    std::map<int, int> need;
    std::vector<int> order;
    auto goals = data->getActiveGoals();
    for (const auto& goal : data->getPendingGoals()) goals.push_back(goal);
    for (const auto& goal : goals) {
        if (need.count(goal->plantKind) == 0) {
            order.push_back(goal->plantKind);
            const auto progress = data->findGoalProgress(goal->plantKind);
            need[goal->plantKind] -= progress ? progress->count : 0;
        }
        need[goal->plantKind] += goal->count;
    }
    for (const auto& pot : Pots(stage)) {
        if (const auto plant = pot->getPlant()) --need[plant->getSubtype()];
    }
    int best = -1;
    for (int kind : order) {
        if (need[kind] > 0 && (best < 0 || need[kind] > need[best])) best = kind;
    }
    return best;
}

// The player's next click while the gardener stands idle: a landed token, a warning's securing,
// a harvest to deliver, a ripe plant, a plant's request (with its tool first), then for a ready
// pot seeds of a kind customers wait for, else of the kind grown least, and soil for an empty
// one. False: nothing to do.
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
    // A warning counts down: every growing plant not yet secured comes first.
    for (const auto& pot : Pots(stage)) {
        const auto plant = pot->getPlant();
        if (plant && plant->getState() != KPlant::stDone && pot->needsProtection()) {
            *what = "secure";
            return ClickPoint(pot, point);
        }
    }
    if (Carries(maren, kItemPlant)) {
        *what = "basket";
        return ClickPoint(map->findObject(kItemPlantDispenser, -1), point);
    }
    const auto pots = Pots(stage);
    // A dog on the roof or a storm coming: each growing plant is secured first.
    for (const auto& pot : pots) {
        const auto plant = pot->getPlant();
        if (plant && plant->getState() != KPlant::stDone && pot->needsProtection()) {
            *what = "protect";
            return ClickPoint(pot, point);
        }
    }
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
        const int kind = request->getType();
        if (kind == KPlant::kTalk || kind == KPlant::kHarvest) {
            *what = kind == KPlant::kTalk ? "talk" : "harvest request";
            return ClickPoint(pot, point);
        }
        if (kind == KPlant::kWater || kind == KPlant::kScissors || kind == KPlant::kPerfume ||
            kind == KPlant::kVaporizer || kind == KPlant::kIce) {
            // A care request names its station's item type.
            if (!Carries(maren, kind) &&
                (PutBack(stage, point, what) || PutBack(stage, point, what, true))) {
                return true;
            }
            *what = Carries(maren, kind) ? "care" : "tool";
            return ClickPoint(
                Carries(maren, kind) ? std::shared_ptr<KMapObject>(pot) : map->findObject(kind, -1),
                point);
        }
    }
    std::map<int, int> growing;
    for (const auto& pot : pots) {
        if (const auto plant = pot->getPlant()) ++growing[plant->getSubtype()];
    }
    const int wanted = KindToSow(stage);
    for (const auto& pot : pots) {
        if (pot->getState() != KPot::stSoilReady) continue;
        // A kind waiting customers ask for more of than grows comes first.
        std::map<int, int> asked;
        for (const auto& goal : stage->getGameData()->getActiveGoals()) {
            if (goal && !goal->done) asked[goal->plantKind] += goal->count;
        }
        const auto rank = [&](const std::shared_ptr<KMapObject>& candidate) {
            const int kind = candidate->getSubtype();
            return growing[kind] - (growing[kind] < asked[kind] ? 100 : 0);
        };
        std::shared_ptr<KMapObject> bag;
        for (const auto& candidate : map->getObjects(kItemSeedBag, -1)) {
            if (candidate->getSubtype() == wanted) {
                bag = candidate;
                break;
            }
            if (!bag || rank(candidate) < rank(bag)) bag = candidate;
        }
        // Seeds of the kind chosen go into the pot; other seeds are swapped at the bag first.
        bool seeds = false;
        for (int h = 0; h < 2; ++h) {
            const auto item = maren->getHand(h);
            seeds = seeds || (item && item->getType() == kItemSeedBag && bag &&
                              item->getSubtype() == bag->getSubtype());
        }
        if (!seeds && PutBack(stage, point, what)) return true;
        *what = seeds ? "sow" : "seeds";
        return ClickPoint(seeds ? std::shared_ptr<KMapObject>(pot) : bag, point);
    }
    for (const auto& pot : pots) {
        if (pot->getState() != KPot::stEmpty) continue;
        if (!Carries(maren, kItemSoil) && PutBack(stage, point, what)) return true;
        *what = Carries(maren, kItemSoil) ? "soil pot" : "soil";
        return ClickPoint(Carries(maren, kItemSoil) ? std::shared_ptr<KMapObject>(pot)
                                                    : map->findObject(kItemSoil, -1),
                          point);
    }
    return false;
}

// The level's result dialog at rest; the game's last level and a venue's last one whose next
// hard mode stays locked have win dialogs of their own.
bool EndShown() {
    return LevelResultShown() || PopUpAt("WIN_LEVEL50", kDialogX, kDialogY) ||
           PopUpAt("WIN_BLOCKED_HARD", kDialogX, kDialogY);
}

void BringGarden(const Case& c) {
    if (c.garden) {
        const std::string key = "maplevel" + std::to_string(c.level - 1) + ".xml";
        KGameGlobal::setUserString(key.c_str(), c.garden);
    }
    // A venue's last level played again: its hard mode is open already, so no unlock message
    // waits for a click before the win dialog; nor, before the game's last level, the message
    // that the next venue's hard mode is locked (a recorded click on a message box does not
    // reach it when the record replays on the game's logic alone).
    if (c.level % 10 == 0) {
        const std::string key = "unlocked_handy_" + std::to_string(c.level / 10);
        KGameGlobal::setUserInt(key.c_str(), 1);
        if (c.level < 50) {
            const std::string next = "unlocked_handy_" + std::to_string(c.level / 10 + 1);
            KGameGlobal::setUserInt(next.c_str(), 1);
        }
    }
}

class VenueFirstLevelsRunTest : public ReplayRun, public ::testing::WithParamInterface<Case> {
protected:
    // Runs the game from the menu into the case's level at its difficulty. `step` sees each
    // frame from the 30th and ends the run by answering false; `draw` says whether this frame
    // is drawn (a frame to be looked at or read must be); `beforePlay` runs before the level.
    void RunLevel(const std::function<bool(int frame)>& step,
                  const std::function<bool(int frame)>& draw,
                  const std::function<void()>& beforePlay = nullptr) {
        const Case& c = GetParam();
        int frames = 0;
        game_.draw = [&] {
            ++frames;
            if (frames < 40 || draw(frames)) game::onAppDraw();
            if (frames == 5) {
                KGameGlobal::setUserInt("selected_difficulty", c.hard ? 1 : 0);
                BringGarden(c);
                SetUpGardenBefore(c.level);
                if (beforePlay) beforePlay();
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

    static std::string RecordPath() {
        return std::string(VR50_TEST_DIR) + "/record" + GetParam().name() + ".txt";
    }
    static std::string ExpectedPath() {
        return std::string(VR50_TEST_DIR) + "/record" + GetParam().name() + "_expected.txt";
    }
};

// What the level set up, checked once it plays: the venue's pots, stations and seed bags, the
// live pictures the venue keeps, and its music playing.
void ExpectVenueSetUp(const Case& c, const std::shared_ptr<KStage>& stage) {
    EXPECT_EQ(stage->getCurrentVenue(), (c.level - 1) / 10 + 1);
    EXPECT_EQ(int(Pots(stage).size()), c.pots);
    const auto map = stage->getMap();
    EXPECT_TRUE(map->getSceneryPicture());
    for (int station : {kItemWater, kItemSoil, kItemPlantDispenser, kItemTrash}) {
        EXPECT_TRUE(map->findObject(station, -1)) << station;
    }
    EXPECT_FALSE(map->getObjects(kItemSeedBag, -1).empty());
    if (c.grill[0] != '\0') {
        EXPECT_TRUE(map->findChild(c.grill, 2)) << c.grill;
    }
    EXPECT_EQ(KGameAudio::getInstance()->getBackgroundMusic(), VR50::str(c.music));
}

// The record replays tick for tick on the logic alone: Play alone leads to the same win.
TEST_P(VenueFirstLevelsRunTest, TheRecordReplaysToTheSameWin) {
    const Case& c = GetParam();
    bool checked = false;
    LevelReplay replay;
    replay.record = RecordPath();
    replay.level = c.level;
    replay.hard = c.hard;
    replay.setUp = [&c] {
        BringGarden(c);
        SetUpGardenBefore(c.level);
    };
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        if (!checked && stage->isPlaying() && Gardener(stage)) {
            checked = true;
            ExpectVenueSetUp(c, stage);
            EXPECT_EQ(Gardener(stage)->getPosition(), c.gardener);
        }
        return EndShown() ? LevelEnd::read(stage).text() : std::string();
    };
    const std::string end = Replay(replay);
    EXPECT_TRUE(checked);
    EXPECT_EQ(end, ReadText(ExpectedPath()));
    EXPECT_EQ(end.rfind("won 1\n", 0), 0u) << end;
}

// The player behind the record: clicks whatever the garden needs once the gardener stands idle,
// to the end dialog. Frames of the intro, the garden at work, the night and the end are written
// under VR50_SCREENSHOT_DIR. With VR50_UPDATE_REFERENCES set it records the replay above; it runs
// only then or when frames are asked for.
TEST_P(VenueFirstLevelsRunTest, APlayerWinsTheLevel) {
    const bool update = std::getenv("VR50_UPDATE_REFERENCES") != nullptr;
    const bool shots = std::getenv("VR50_SCREENSHOT_DIR") != nullptr;
    if (!update && !shots) GTEST_SKIP() << "records the replay with VR50_UPDATE_REFERENCES set";
    const Case& c = GetParam();
    const std::string prefix = "level" + c.name() + "_";
    int started = 0, at = 0, introAt = 0;
    LevelEnd end;
    std::string saved;
    std::vector<std::string> clicks;
    bool night = false, busy = false;
    std::map<std::string, int> shotAt;  // frames to draw and write
    const auto shoot = [&](const std::string& name, int frame) {
        if (shotAt.count(name) == 0) shotAt[name] = frame + 1;
    };
    RunLevel(
        [&](int n) {
            for (const auto& [name, frame] : shotAt) {
                if (frame == n) Shoot(prefix + name);
            }
            const auto stage = RunningStage();
            if (started == 0) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                // The intro card is drawn and written before its button takes it away.
                if (introAt == 0) {
                    introAt = n;
                    shoot("intro", n);
                }
                if (n <= introAt + 1) return true;
                Click(kIntroStartX, kIntroStartY);
                started = at = n;
                return true;
            }
            if (!stage) return true;
            if (EndShown()) {
                if (shotAt.count("end") == 0) {
                    end = LevelEnd::read(stage);
                    KGameInput::getInstance()->saveRecord();
                    VR50::TFile file;
                    const std::string name = "user:record" + std::to_string(c.level) + ".txt";
                    if (file.Open(name.c_str(), 0)) {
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
            if (n == started + 20) shoot("start", n);
            int planted = 0;
            for (const auto& pot : Pots(stage)) planted += pot->getPlant() ? 1 : 0;
            if (!busy && planted == c.pots) {
                busy = true;
                shoot("garden", n + 200);
            }
            if (!night && stage->isNightShown()) {
                night = true;
                shoot("night", n + 90);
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
            Click(int(point.x), int(point.y));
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
    EXPECT_TRUE(end.won) << end.text();
    EXPECT_GE(end.deliveries, 4);
    if (update && end.won) {
        ASSERT_FALSE(saved.empty());
        std::ofstream(RecordPath(), std::ios::binary) << saved;
        std::ofstream(ExpectedPath(), std::ios::binary) << end.text();
    }
}

// Night over the venue, for the eye: once the level plays, night falls as it does when the clock
// passes the expert time, and the frame after the fade is written under VR50_SCREENSHOT_DIR. The
// night sky must meet the scenery without a gap; it runs only when frames are asked for.
TEST_P(VenueFirstLevelsRunTest, NightFallsOverTheVenue) {
    if (std::getenv("VR50_SCREENSHOT_DIR") == nullptr) GTEST_SKIP() << "frames to look at";
    const Case& c = GetParam();
    int started = 0, nightAt = 0;
    RunLevel(
        [&](int n) {
            const auto stage = RunningStage();
            if (started == 0) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                Click(kIntroStartX, kIntroStartY);
                started = n;
                return true;
            }
            if (!stage || !stage->isPlaying()) return true;
            if (nightAt == 0) {
                stage->showNight();
                nightAt = n;
            }
            if (n < nightAt + 150) return true;
            const d3d9test::Pixels frame = ReadFrame();
            Shoot("level" + c.name() + "_night", frame);
            // The night sky fills the top of the screen: no black between it and the scenery.
            for (int x = 8; x < kWidth; x += 64) {
                EXPECT_NE(frame.At(uint32_t(x), 150) & 0xFFFFFFu, 0u) << x;
            }
            return false;
        },
        [](int) { return true; });
    EXPECT_NE(nightAt, 0);
}

INSTANTIATE_TEST_SUITE_P(Levels, VenueFirstLevelsRunTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return "Level" + param.param.name();
                         });

}  // namespace
