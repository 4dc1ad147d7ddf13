// The first levels of the seaside terrace (11) and the city rooftop (21) in the running game,
// normal and hard: each opens on its venue's scenery with the starting pots, the stations of its
// designer map and the gardener at her venue's place, and a player who clicks whatever the garden
// needs wins it. With VR50_UPDATE_REFERENCES set the player's runs are recorded (record<N>.txt,
// record<N>_hard.txt and their ends); CI replays each record on the game's logic alone, with the
// other venues' first levels (VenueFirstLevelsRunTest).
// Frames are written under VR50_SCREENSHOT_DIR to be looked at.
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
using level_player::ClickPoint;
using level_player::Pots;
using VR50::TVec2;

constexpr int kFrameLimit = 40000;
// As fast as the logic goes (it runs at most five ticks a frame). The player's run draws a frame
// only every kDrawEvery (and those it writes), the replays none after the intro: the logic steps
// tick by tick whatever is drawn.
constexpr float kSpeed = 30.0f;
constexpr int kDrawEvery = 32;

struct Case {
    int level;
    bool hard;
    int venue;
    size_t pots;                // the venue's starting pots
    std::vector<int> stations;  // item types of the designer map
    TVec2 sky;                  // a point of the venue's sky or backdrop, and its colour
    uint32_t skyColour;

    std::string name() const { return "level" + std::to_string(level) + (hard ? "_hard" : ""); }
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

// The sea below the horizon, and a brick of the rooftop's parapet.
const Case kCases[] = {
    {11, false, 2, 2, kSeaside, TVec2(380, 128), 0xFF4F9ED8u},
    {11, true, 2, 2, kSeaside, TVec2(380, 128), 0xFF4F9ED8u},
    {21, false, 3, 3, kRooftop, TVec2(330, 219), 0xFFE8B59Au},
    {21, true, 3, 3, kRooftop, TVec2(330, 219), 0xFFE8B59Au},
};

// How a level ended: won or not, the score, the deliveries, the customer goals left open and the
// relax tokens.
std::string EndOf(const std::shared_ptr<KStage>& stage) {
    const auto data = stage->getGameData();
    int deliveries = 0;
    for (int kind = 0; kind < stage->getPlantHandler()->getPlantDefCount(); ++kind) {
        deliveries += data->getTotalHarvest(kind);
    }
    std::ostringstream out;
    out << "won " << stage->isLevelWon() << "\nscore " << data->getScore() << "\ndeliveries "
        << deliveries << "\nopen goals "
        << data->getActiveGoals().size() + data->getPendingGoals().size() << "\ntokens "
        << data->getLevelTokens() << "\n";
    return out.str();
}

bool Carries(const std::shared_ptr<KPlayerMaren>& maren, int type, int subtype = -1) {
    for (int h = 0; h < 2; ++h) {
        const auto item = maren->getHand(h);
        if (item && item->getType() == type && (subtype < 0 || item->getSubtype() == subtype)) {
            return true;
        }
    }
    return false;
}

// The plant kind to sow next: the one the customers' open and coming goals want most beyond what
// is delivered and what already grows, the earliest goal's kind on a tie; -1 when every goal is
// covered.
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

// The player's next click while the gardener stands idle: a landed token, a harvest to deliver,
// a ripe plant, a plant's request (with its tool first), then seeds for a ready pot and soil for
// an empty one. False: nothing to do.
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
        const int kind = request->getType();
        if (kind == KPlant::kTalk || kind == KPlant::kHarvest) {
            *what = kind == KPlant::kTalk ? "talk" : "harvest request";
            return ClickPoint(pot, point);
        }
        // The tool of these requests is the station's item of the same type code.
        if (kind == KPlant::kWater || kind == KPlant::kScissors || kind == KPlant::kVaporizer ||
            kind == KPlant::kIce) {
            const bool holding = Carries(maren, kind);
            *what = holding ? "care" : "tool";
            return ClickPoint(
                holding ? std::shared_ptr<KMapObject>(pot) : map->findObject(kind, -1), point);
        }
    }
    const int kind = KindToSow(stage);
    for (const auto& pot : pots) {
        if (pot->getState() != KPot::stSoilReady || kind < 0) continue;
        std::shared_ptr<KMapObject> bag;
        for (const auto& candidate : map->getObjects(kItemSeedBag, -1)) {
            if (candidate->getSubtype() == kind) bag = candidate;
        }
        if (!bag) continue;
        const bool seeds = Carries(maren, kItemSeedBag, kind);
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

class VenueFirstLevelsTest : public GameRun, public ::testing::WithParamInterface<Case> {
protected:
    // Runs the game from Play on the case's level and difficulty. `step` sees each frame from the
    // 30th and ends the run by answering false; `draw` says whether this frame is drawn (a frame
    // to be looked at or read must be); `beforePlay` runs before Play is clicked.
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

    std::string RecordPath() const {
        return std::string(VR50_TEST_DIR) + "/record" + GetParam().name().substr(5) + ".txt";
    }
    std::string ExpectedPath() const {
        return std::string(VR50_TEST_DIR) + "/record" + GetParam().name().substr(5) +
               "_expected.txt";
    }
};

// The level opens on its own venue: the scenery and music, the starting pots, the designer map's
// stations and the gardener at her venue's place. The hard file's map is the same; its replay
// covers it.
TEST_P(VenueFirstLevelsTest, OpensOnItsVenueWithPotsStationsAndGardener) {
    const Case& c = GetParam();
    if (c.hard) GTEST_SKIP() << "the same venue and map as the normal level";
    bool started = false, checked = false;
    RunLevel(
        [&](int n) {
            const auto stage = RunningStage();
            if (!started) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                Shoot(c.name() + "_intro");
                Click(kIntroStartX, kIntroStartY);
                started = true;
                return true;
            }
            if (!stage || !stage->isPlaying()) return true;
            if (n % 4 != 0) return true;  // a drawn frame, some ticks into play
            EXPECT_EQ(stage->getCurrentVenue(), c.venue);
            // The venue's own tune (levels past the first venue's tenth play its "a" arrangement).
            EXPECT_EQ(std::string(KGameAudio::getInstance()->getBackgroundMusic().c_str()),
                      "audio/music/hd_a_venue" + std::to_string(c.venue));
            EXPECT_EQ(Pots(stage).size(), c.pots);
            for (int type : c.stations) {
                EXPECT_TRUE(stage->getMap()->findObject(type, -1)) << "item type " << type;
            }
            const auto maren = Gardener(stage);
            EXPECT_TRUE(maren);
            if (maren) {
                EXPECT_EQ(maren->getPosition(), TVec2(512, 480));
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

// The player behind the records: clicks whatever the garden needs once the gardener stands idle,
// to the end dialog. With VR50_UPDATE_REFERENCES set it writes the record and its end; it runs
// only then or when frames are asked for.
TEST_P(VenueFirstLevelsTest, APlayerWinsTheLevel) {
    const bool update = std::getenv("VR50_UPDATE_REFERENCES") != nullptr;
    const bool shots = std::getenv("VR50_SCREENSHOT_DIR") != nullptr;
    if (!update && !shots) GTEST_SKIP() << "records the level with VR50_UPDATE_REFERENCES set";
    const Case& c = GetParam();
    int started = 0, at = 0;
    std::string end, saved;
    bool served = false;                // every customer goal met
    std::map<std::string, int> shotAt;  // frames to draw and write
    const auto shoot = [&](const std::string& name, int frame) {
        if (shotAt.count(name) == 0) shotAt[name] = frame + 1;
    };
    std::vector<std::string> clicks;
    RunLevel(
        [&](int n) {
            for (const auto& [name, frame] : shotAt) {
                if (frame == n) Shoot(c.name() + "_" + name);
            }
            const auto stage = RunningStage();
            if (started == 0) {
                if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                Click(kIntroStartX, kIntroStartY);
                started = at = n;
                return true;
            }
            if (!stage) return true;
            if (PopUpAt("WIN", kDialogX, kDialogY) || PopUpAt("LOSE", kDialogX, kDialogY)) {
                if (shotAt.count("end") == 0) {
                    end = LevelResultEnd(stage);
                    served = EndOf(stage).find("open goals 0\n") != std::string::npos;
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
            // The night sky and veil take a few seconds to fade in.
            if (stage->isNightShown()) shoot("night", n + 120);
            const auto maren = Gardener(stage);
            if (!maren) return true;
            const bool idle = maren->getActionState() == KPlayerMaren::kIdle &&
                              (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
            if (n < at + 10 || !idle) return true;
            TVec2 point;
            std::string what;
            if (!NextClick(stage, &point, &what)) return true;
            if (std::count(clicks.begin(), clicks.end(), what) == 0) shoot("first_" + what, n);
            if (clicks.size() == 40 || clicks.size() == 200) {
                shoot("busy" + std::to_string(clicks.size()), n);
            }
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
    EXPECT_EQ(end.rfind("won 1\n", 0), 0u) << end << clicks.size() << " clicks";
    EXPECT_TRUE(served) << "every customer served";
    if (update && end.rfind("won 1\n", 0) == 0) {
        ASSERT_FALSE(saved.empty());
        std::ofstream(RecordPath(), std::ios::binary) << saved;
        std::ofstream(ExpectedPath()) << end;
    }
}

INSTANTIATE_TEST_SUITE_P(SeasideAndRooftop, VenueFirstLevelsTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& param) {
                             return param.param.name();
                         });

}  // namespace
