// Levels 5 to 10 of the backyard, normal and hard, each won by a recorded run: the committed
// record replays on the game's logic alone to its committed end state. With
// VR50_UPDATE_REFERENCES set, a scripted player plays each level live and records it anew.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "game/core/KGameGlobal.h"
#include "game/core/TestFiles.h"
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

namespace {

using namespace game_run;
using level_player::Carries;
using level_player::Pots;
using VR50::TVec2;

// The garden the player brings from the level before: three small pots and the pot for two
// plants, as a level's end saves it into her profile.
const char* const kGarden =
    "<Version><mapobjects>"
    "<pot1><loc><x>160</x><y>560</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>"
    "<pot2><loc><x>330</x><y>380</y></loc><standPos>1</standPos><subtype>1</subtype></pot2>"
    "<pot1><loc><x>580</x><y>530</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>"
    "<pot1><loc><x>660</x><y>620</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>"
    "</mapobjects></Version>";

struct Case {
    int level;
    bool hard;
};

std::string Name(const Case& c) {
    return "level" + std::to_string(c.level) + (c.hard ? "_hard" : "");
}

std::string RecordPath(const Case& c) {
    return std::string(VR50_TEST_DIR) + "/records/" + Name(c) + ".txt";
}

std::string ExpectedPath(const Case& c) {
    return std::string(VR50_TEST_DIR) + "/records/" + Name(c) + "_expected.txt";
}

LevelReplay ReplayOf(const Case& c) {
    LevelReplay replay;
    replay.record = RecordPath(c);
    replay.level = c.level;
    replay.hard = c.hard;
    const int before = c.level - 1;
    replay.setUp = [before] {
        KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", before), kGarden);
        // A player who has seen the venue's hard mode open and the next venue's too: the
        // one-time messages at the end of level 10 are the unlock tests' own.
        KGameGlobal::setUserInt("unlocked_handy_1", 1);
        KGameGlobal::setUserInt("unlocked_handy_2", 1);
    };
    // The end state, and whether the run was quick enough for an expert win (the share of the
    // clock used).
    replay.end = [](const std::shared_ptr<KStage>& stage) {
        if (!LevelResultShown()) return std::string();
        const auto data = stage->getGameData();
        std::string text = LevelEnd::read(stage).text();
        text += "expert " + std::to_string(data->isBeforeExpertTime()) + " at " +
                std::to_string(int(data->getExpertTimePercent())) + "% of the clock, used " +
                std::to_string(100 - int(data->getTimeLeftFraction() * 100.0f)) + "%\n";
        return text;
    };
    return replay;
}

// ---- the scripted player ----

// A point where a click reaches the object and no other (the pot's own plant aside), nearest
// to the middle of such points.
bool ClickPoint(const std::shared_ptr<KMapObject>& object, TVec2* point) {
    if (!object) return false;
    const auto map = object->getMap();
    const auto pot = std::dynamic_pointer_cast<KPot>(object);
    const std::shared_ptr<KMapObject> plant = pot ? pot->getPlant() : nullptr;
    std::vector<std::shared_ptr<KMapObject>> others;
    if (map) {
        for (const auto& other : map->getAllObjects()) {
            if (other != object && other != plant) others.push_back(other);
        }
    }
    const TVec2 at = object->getWorldPosition();
    std::vector<TVec2> points;
    long sx = 0, sy = 0;
    for (int y = int(at.y) - 150; y <= int(at.y) + 200; y += 6) {
        for (int x = int(at.x) - 150; x <= int(at.x) + 250; x += 6) {
            if (!object->hitTest(x, y)) continue;
            bool alone = true;
            for (const auto& other : others) alone = alone && !other->hitTest(x, y);
            if (!alone) continue;
            points.push_back(TVec2(float(x), float(y)));
            sx += x;
            sy += y;
        }
    }
    if (points.empty()) return false;
    const TVec2 middle(float(sx / long(points.size())), float(sy / long(points.size())));
    *point = *std::min_element(points.begin(), points.end(), [&](TVec2 a, TVec2 b) {
        const auto d = [&](TVec2 p) {
            return (p.x - middle.x) * (p.x - middle.x) + (p.y - middle.y) * (p.y - middle.y);
        };
        return d(a) < d(b);
    });
    return true;
}

// The player's next click while the gardener stands idle: a landed token, a harvest to deliver,
// a broken pot, a ripe plant, a plant's request (its tool first), then seeds for a ready pot
// (the kind the customers want most, less what grows) and soil for an empty one. False: nothing to
// do.
bool NextClick(const std::shared_ptr<KStage>& stage, TVec2* point) {
    const auto maren = Gardener(stage);
    const auto map = stage->getMap();
    for (const auto& object : map->getAllObjects()) {
        const auto token = std::dynamic_pointer_cast<KTokenPlant>(object);
        if (token && token->isLanded() && !token->isClicked() && ClickPoint(token, point)) {
            return true;
        }
    }
    if (Carries(maren, kItemPlant)) {
        return ClickPoint(map->findObject(kItemPlantDispenser, -1), point);
    }
    const auto pots = Pots(stage);
    for (const auto& pot : pots) {
        if (pot->getState() == KPot::stBroken && ClickPoint(pot, point)) return true;
    }
    for (const auto& pot : pots) {
        const auto plant = pot->getPlant();
        if (plant && plant->getState() == KPlant::stDone) return ClickPoint(pot, point);
    }
    for (const auto& pot : pots) {
        const auto plant = pot->getPlant();
        const auto request = plant ? plant->getCurrentRequest() : nullptr;
        if (!request) continue;
        const int kind = request->getType();
        if (kind == KPlant::kTalk || kind == KPlant::kHarvest) return ClickPoint(pot, point);
        if (kind == KPlant::kWater || kind == KPlant::kScissors) {
            const int tool = kind == KPlant::kWater ? kItemWater : kItemScissors;
            return ClickPoint(
                Carries(maren, tool) ? std::shared_ptr<KMapObject>(pot) : map->findObject(tool, -1),
                point);
        }
    }
    // What the customers in view and the next one still want, less what grows for them.
    std::map<int, int> wanted;
    const auto data = stage->getGameData();
    for (const auto& goal : data->getActiveGoals()) wanted[goal->plantKind] += goal->count;
    const auto pending = data->getPendingGoals();
    if (!pending.empty()) wanted[pending.front()->plantKind] += pending.front()->count;
    std::map<int, int> growing;
    for (const auto& pot : pots) {
        if (const auto plant = pot->getPlant()) ++growing[plant->getSubtype()];
    }
    const auto need = [&](int kind) { return wanted[kind] - growing[kind]; };
    for (const auto& pot : pots) {
        if (pot->getState() != KPot::stSoilReady) continue;
        std::shared_ptr<KMapObject> bag;
        for (const auto& candidate : map->getObjects(kItemSeedBag, -1)) {
            const int kind = candidate->getSubtype();
            if (!bag || need(kind) > need(bag->getSubtype()) ||
                (need(kind) == need(bag->getSubtype()) &&
                 growing[kind] < growing[bag->getSubtype()])) {
                bag = candidate;
            }
        }
        bool seeds = false;
        for (int h = 0; h < 2; ++h) {
            const auto item = maren->getHand(h);
            seeds = seeds || (item && item->getType() == kItemSeedBag && bag &&
                              item->getSubtype() == bag->getSubtype());
        }
        return ClickPoint(seeds ? std::shared_ptr<KMapObject>(pot) : bag, point);
    }
    for (const auto& pot : pots) {
        if (pot->getState() != KPot::stEmpty) continue;
        return ClickPoint(Carries(maren, kItemSoil) ? std::shared_ptr<KMapObject>(pot)
                                                    : map->findObject(kItemSoil, -1),
                          point);
    }
    return false;
}

class LevelRecordsTest : public ReplayRun, public ::testing::WithParamInterface<Case> {};

// The committed record wins the level again, tick for tick, on the logic alone.
TEST_P(LevelRecordsTest, TheRecordReplaysToItsWin) {
    const Case c = GetParam();
    const std::string end = Replay(ReplayOf(c));
    EXPECT_EQ(end, ReadText(ExpectedPath(c)));
    EXPECT_EQ(end.rfind("won 1\n", 0), 0u) << end;
}

// The level as the record plays it, in frames written under VR50_SCREENSHOT_DIR to be looked
// at: the intro, play after one and after two minutes, and the result. Runs only then.
TEST_P(LevelRecordsTest, TheLevelAsPlayed) {
    if (std::getenv("VR50_SCREENSHOT_DIR") == nullptr) {
        GTEST_SKIP() << "writes frames with VR50_SCREENSHOT_DIR set";
    }
    const Case c = GetParam();
    LevelReplay replay = ReplayOf(c);
    std::vector<std::string> taken;
    replay.shot = [&](const std::shared_ptr<KStage>& stage) {
        const int t = stage->getElapsed();
        std::string name;
        if (taken.empty() && PopUpAt("INTRO", kIntroX, kIntroY)) name = "intro";
        if (taken.size() == 1 && stage->isPlaying() && t > 60000) name = "play_1min";
        if (taken.size() == 2 && stage->isPlaying() && t > 120000) name = "play_2min";
        if (taken.size() >= 1 && taken.size() <= 3 && LevelResultShown()) name = "end";
        if (name.empty()) return name;
        taken.push_back(name);
        return Name(c) + "_" + name;
    };
    const auto end = replay.end;
    // The result frame is drawn before the run ends.
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        return taken.empty() || taken.back() != "end" ? std::string() : end(stage);
    };
    EXPECT_EQ(Replay(replay), ReadText(ExpectedPath(c)));
}

// The scripted player: the intro's "Start!", then a click whenever the gardener stands idle and
// the garden needs one, about three a second at most, until the result dialog rests. It runs
// only with VR50_UPDATE_REFERENCES set and records the run above.
TEST_P(LevelRecordsTest, APlayerWinsTheLevel) {
    if (std::getenv("VR50_UPDATE_REFERENCES") == nullptr) {
        GTEST_SKIP() << "records the level with VR50_UPDATE_REFERENCES set";
    }
    const Case c = GetParam();
    int tick = 0, at = 0;
    bool started = false;
    std::string record;
    const std::string end = Record(
        ReplayOf(c),
        [&](const std::shared_ptr<KStage>& stage, TVec2* point) {
            ++tick;
            if (!started) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return false;
                started = true;
                at = tick;
                *point = TVec2(kIntroStartX, kIntroStartY);
                return true;
            }
            const auto maren = Gardener(stage);
            if (!stage->isPlaying() || !maren || tick < at + 20) return false;
            const bool idle = maren->getActionState() == KPlayerMaren::kIdle &&
                              (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
            if (!idle || !NextClick(stage, point)) return false;
            at = tick;
            return true;
        },
        &record);
    std::printf("%s: %s", Name(c).c_str(), end.c_str());
    ASSERT_FALSE(record.empty());
    EXPECT_EQ(end.rfind("won 1\n", 0), 0u) << end;
    std::ofstream(RecordPath(c), std::ios::binary) << record;
    std::ofstream(ExpectedPath(c)) << end;
}

// The developer's level check (cheat key A) sets up every level of the backyard in both modes
// without a level error: it runs through them and stops first at level 11, the first level
// whose file does not ship yet.
class ShippedLevelCheck : public GameRun {};

TEST_F(ShippedLevelCheck, EveryBackyardLevelPassesTheDevelopersCheck) {
    for (const int difficulty : {0, 1}) {
        SCOPED_TRACE(difficulty);
        const game_test::LogCapture log;
        int reached = 0;
        RunGame([&](int n) {
            if (n == 5) KGameGlobal::setUserInt("selected_difficulty", difficulty);
            if (n == 10) {
                KGameGlobal::getInstance()->checkAllLevels();
                // The command stops at the first level that fails.
                reached = int(KDialogMetaMap::scriptNumber("gCurrentLevel"));
            }
            return n < 40;
        });
        // The first level whose file does not ship yet.
        int missing = 1;
        while (std::filesystem::exists(std::string(BLOOMRALLY_ASSETS_DIR) + "/levels/level" +
                                       std::to_string(missing) + (difficulty ? "_hard" : "") +
                                       ".xml")) {
            ++missing;
        }
        EXPECT_GT(missing, 10) << "the backyard's ten levels ship";
        EXPECT_EQ(reached, missing);
        const std::string all = log.Text();
        const size_t first = all.find("Level Error");
        ASSERT_NE(first, std::string::npos) << all;
        const std::string error = all.substr(first, all.find('\n', first) - first);
        EXPECT_NE(error.find("levels/level" + std::to_string(missing) +
                             (difficulty == 1 ? "_hard.xml" : ".xml")),
                  std::string::npos)
            << error;
    }
}

std::vector<Case> Cases() {
    std::vector<Case> cases;
    for (int level = 5; level <= 10; ++level) {
        cases.push_back({level, false});
        cases.push_back({level, true});
    }
    return cases;
}

INSTANTIATE_TEST_SUITE_P(Backyard, LevelRecordsTest, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return Name(param.param);
                         });

}  // namespace
