// Level 4 of the backyard in the running game: its ants strike while a player clicks through the
// garden; the same run, recorded by the game's input recorder, replays to the same state. With
// VR50_UPDATE_REFERENCES set the live run records the replay and then shows the critters (the
// ants' column, the bird, the radio, the draggable headphones: the later levels' stations, put
// on this garden), the fire on venue 5's grill, the dog and the storm, started on this garden;
// frames go under VR50_SCREENSHOT_DIR.
#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/ScriptBinding.h"
#include "game/disaster/KAnts.h"
#include "game/disaster/KDisasterHandler.h"
#include "game/disaster/KDog.h"
#include "game/garden/KBirdHouse.h"
#include "game/garden/KHeadPhones.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/KRadio.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/level/KRequest.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/ShopPassSupport.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

using namespace game_run;
using VR50::TVec2;

constexpr int kLevel = 4;
// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kRunLimitMs = 300000;
// The logic runs as fast as it goes: five ticks a frame, the most the game logic runs in one.
constexpr float kSpeed = 5.0f;
// The recorded run ends here, in the disaster handler's own time: after the pests.
constexpr int kEndMs = 54000;

class DisasterRunTest : public ReplayRun {};

std::shared_ptr<KMapObject> FindObject(const std::shared_ptr<KStage>& stage, int type,
                                       int subtype = -1) {
    const auto map = stage ? stage->getMap() : nullptr;
    return map ? map->findObject(type, subtype) : nullptr;
}

// A point of the object that takes the click: the middle of the points its hit test accepts.
bool ClickPoint(const std::shared_ptr<KMapObject>& object, TVec2* point) {
    if (!object) return false;
    const TVec2 at = object->getWorldPosition();
    long sx = 0, sy = 0, count = 0;
    for (int y = int(at.y) - 150; y <= int(at.y) + 150; y += 4) {
        for (int x = int(at.x) - 150; x <= int(at.x) + 150; x += 4) {
            if (object->hitTest(x, y)) {
                sx += x;
                sy += y;
                ++count;
            }
        }
    }
    if (count == 0) return false;
    *point = TVec2(float(sx / count), float(sy / count));
    return object->hitTest(int(point->x), int(point->y));
}

bool Carries(const std::shared_ptr<KPlayerMaren>& maren, int type) {
    for (int h = 0; h < 2; ++h) {
        const auto item = maren->getHand(h);
        if (item && item->getType() == type) return true;
    }
    return false;
}

// The next click of a player who answers the pests and the disease first (the spray from its
// station to the plant, the cure on the plant) and keeps the pots sown and watered: a ripe plant
// to the basket, water for a plant that asks, then soil and seeds, grapes first (the level's
// ants go for them). False when nothing is to be done.
bool NextClick(const std::shared_ptr<KStage>& stage, TVec2* point) {
    const auto maren = Gardener(stage);
    const auto map = stage->getMap();
    for (const auto& object : map->getObjects(kItemPot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        const auto plant = pot ? pot->getPlant() : nullptr;
        const auto request = plant ? plant->getCurrentRequest() : nullptr;
        if (!request) continue;
        const int kind = request->type;
        if (kind == KPlant::kDiseaseCure) return ClickPoint(pot, point);
        if (kind == KPlant::kAntWarning || kind == KPlant::kCaterpillarWarning ||
            kind == KPlant::kMixedAntiPest) {
            if (Carries(maren, kItemAntiBugMixed) || Carries(maren, kItemAntiAnt)) {
                return ClickPoint(pot, point);
            }
            auto spray = FindObject(stage, kItemAntiBugMixed);
            if (!spray) spray = FindObject(stage, kItemAntiAnt);
            return ClickPoint(spray, point);
        }
    }
    if (Carries(maren, kItemPlant))
        return ClickPoint(FindObject(stage, kItemPlantDispenser), point);
    std::shared_ptr<KPot> empty, ready;
    for (const auto& object : map->getObjects(kItemPot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        if (!pot) continue;
        const auto plant = pot->getPlant();
        if (plant && plant->getState() == KPlant::stDone) return ClickPoint(pot, point);
        const auto request = plant ? plant->getCurrentRequest() : nullptr;
        if (request && request->type == KPlant::kWater) {
            return ClickPoint(Carries(maren, kItemWater) ? std::shared_ptr<KMapObject>(pot)
                                                         : FindObject(stage, kItemWater),
                              point);
        }
        if (request && request->type == KPlant::kHarvest) return ClickPoint(pot, point);
        if (pot->getState() == KPot::stEmpty && !empty) empty = pot;
        if (pot->getState() == KPot::stSoilReady && !ready) ready = pot;
    }
    if (ready) {
        if (Carries(maren, kItemSeedBag)) return ClickPoint(ready, point);
        const int grapes = stage->getPlantHandler()->findPlantDef("greengrape");
        auto bag = FindObject(stage, kItemSeedBag, grapes);
        if (!bag) bag = FindObject(stage, kItemSeedBag);
        return ClickPoint(bag, point);
    }
    if (empty) {
        return ClickPoint(Carries(maren, kItemSoil) ? std::shared_ptr<KMapObject>(empty)
                                                    : FindObject(stage, kItemSoil),
                          point);
    }
    return false;
}

// What the run came to at its end: the score, the plants, the pots, the dog and the flags.
std::string ReadEnd(const std::shared_ptr<KStage>& stage) {
    std::ostringstream out;
    const auto disasters = stage->getDisasterHandler();
    out << "score " << stage->getGameData()->getScore() << "\n";
    // A plant lost to its pests or its disease costs points.
    out << "points lost " << stage->getPointsLost() << "\n";
    out << "deliveries " << stage->getGameData()->getTotalHarvest(0) << "\n";
    for (const auto& object : stage->getMap()->getObjects(kItemPot, -1)) {
        const auto pot = std::dynamic_pointer_cast<KPot>(object);
        if (!pot) continue;
        const auto plant = pot->getPlant();
        out << "pot " << pot->getState() << " break " << pot->isBreakPending() << " plant "
            << (plant ? plant->getSubtype() : -1) << " " << (plant ? plant->getState() : -1)
            << "\n";
    }
    for (const auto& dog : disasters->getDogs()) {
        out << "dog " << int(dog->getPosition().x) << " " << int(dog->getPosition().y) << " step "
            << dog->getRunStep() << " silenced " << dog->isSilenced() << "\n";
    }
    out << "ants " << (disasters->getAnts() != nullptr) << "\n";
    out << "flags " << disasters->isDogsActive() << disasters->isWindActive()
        << disasters->isFireActive() << "\n";
    return out.str();
}

// Reads the end into `end` at exactly kEndMs of the disaster handler's time, whatever the frame
// pacing: a timer of the handler's own, armed once.
void ArmEnd(const std::shared_ptr<KStage>& stage, bool& armed, std::string& end) {
    const auto disasters = stage ? stage->getDisasterHandler() : nullptr;
    if (armed || !disasters) return;
    armed = true;
    const std::weak_ptr<KStage> weak = stage;
    disasters->addMessage(
        [weak, &end] {
            if (const auto running = weak.lock()) end = ReadEnd(running);
        },
        kEndMs - disasters->getElapsed(), 1, "");
}

// Level 4 for a player whose garden of level 3 holds three pots.
void PlayLevel() {
    game_run::EnsurePlayer();
    KGameGlobal::setUserString(
        "maplevel3.xml",
        "<Version><mapobjects>"
        "<pot1><loc><x>160</x><y>560</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>"
        "<pot1><loc><x>580</x><y>530</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>"
        "<pot1><loc><x>660</x><y>620</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>"
        "</mapobjects></Version>");
    lua_State* state = game::GameScriptState();
    lua_pushnumber(state, kLevel);
    lua_setglobal(state, "gCurrentLevel");
}

TEST_F(DisasterRunTest, LevelFourRecordReplaysToTheSameEnd) {
    LevelReplay replay;
    replay.record = std::string(VR50_TEST_DIR) + "/record4.txt";
    replay.level = kLevel;
    replay.setUp = PlayLevel;
    std::string end;
    bool armed = false;
    replay.end = [&](const std::shared_ptr<KStage>& stage) {
        ArmEnd(stage, armed, end);
        return end;
    };
    EXPECT_EQ(Replay(replay), ReadText(std::string(VR50_TEST_DIR) + "/record4_expected.txt"));
}

// The live run: records the replay above and shows every disaster and critter; those the level
// does not schedule are started on its garden after the record.
TEST_F(DisasterRunTest, LevelFourPlaysItsDisasters) {
    const bool update = std::getenv("VR50_UPDATE_REFERENCES") != nullptr;
    if (!update) GTEST_SKIP() << "records record4 with VR50_UPDATE_REFERENCES set";
    int phase = 0, at = 0, logicStart = 0;
    std::string end, saved;
    bool armed = false;
    int warnedAt = -1;
    bool shotNumber = false;
    bool shotDogWarning = false, shotDogRun = false, shotWind = false, shotStorm = false;
    bool dogsTrampled = false, windBlew = false, leftMap = false;
    // Each affliction seen on a plant (1 ants, 2 caterpillars, 3 disease), and whether it was
    // driven off with the plant still in its pot.
    struct Affliction {
        std::weak_ptr<KPlant> plant;
        int kind = 0;
        bool answered = false;
    };
    std::vector<Affliction> afflictions;
    std::shared_ptr<KHeadPhones> station;
    ShopPass shop;
    RunGame([&](int n) {
        if (n == 10) {
            PlayLevel();
            StartLevelFromMenu();
        }
        const bool late = PlayedLongerThan(kRunLimitMs);
        if (n < 30 || late) return !late;
        const auto stage = RunningStage();
        if (phase == 0) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
            Shoot("disaster_intro");
            StartFromTheIntro();
            phase = 1;
            at = n;
            return true;
        }
        if (!stage || !stage->isPlaying()) {
            // The shop between the intro and play, passed with clicks.
            TVec2 click;
            bool due = false;
            if (shop.next(FindGameMain(), &click, &due) && due && click.x >= 0) {
                PlayerHands(int(click.x), int(click.y));
            }
            return true;
        }
        ArmEnd(stage, armed, end);
        const auto disasters = stage->getDisasterHandler();
        const auto map = stage->getMap();
        const int t = disasters->getElapsed();
        if (phase == 1) {
            // The recorded part: the player keeps her pots going while the disasters come.
            for (const auto& object : map->getObjects(kItemPot, -1)) {
                const auto pot = std::dynamic_pointer_cast<KPot>(object);
                const auto plant = pot ? pot->getPlant() : nullptr;
                for (int kind = 1; plant && kind <= 3; ++kind) {
                    bool known = false;
                    for (Affliction& seen : afflictions) {
                        if (seen.plant.lock() != plant || seen.kind != kind || seen.answered) {
                            continue;
                        }
                        known = true;
                        seen.answered = plant->getAfflictionCount(kind) == 0;
                    }
                    if (!known && plant->getAfflictionCount(kind) > 0) {
                        afflictions.push_back({plant, kind, false});
                    }
                }
            }
            KGameLogic::getDefault()->setSpeed(kSpeed);
            if (!end.empty()) {
                KGameInput::getInstance()->saveRecord();
                VR50::TFile file;
                if (file.Open("user:record4.txt", 0)) {
                    saved.resize(size_t(file.Length()));
                    if (!saved.empty()) saved.resize(size_t(file.Read(&saved[0], file.Length())));
                }
                logicStart = t;
                phase = 2;
                return true;
            }
            const auto maren = Gardener(stage);
            if (!maren) return true;
            const bool idle = maren->getActionState() == KPlayerMaren::kIdle &&
                              (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0);
            TVec2 point;
            if (n < at + 10 || !idle || !NextClick(stage, &point)) return true;
            PlayerHands(int(point.x), int(point.y));
            at = n;
            return true;
        }
        // After the record: the critters and the fire, driven directly.
        const int since = t - logicStart;
        switch (phase) {
            case 2: {
                KGameLogic::getDefault()->setSpeed(1.0f);
                // A basil sown at once in a pot with soil, the ants on it and their column.
                const int basil = stage->getPlantHandler()->findPlantDef("basil");
                for (const auto& object : map->getObjects(kItemPot, -1)) {
                    const auto pot = std::dynamic_pointer_cast<KPot>(object);
                    if (!pot || pot->getState() != KPot::stSoilReady) continue;
                    (void)pot->doAction(
                        std::make_shared<KRequest>(KPot::kRequestSeed, basil, 0, "", 0));
                    break;
                }
                disasters->onAnts(basil);
                disasters->sendAnts();
                // The stations of later levels, where the backyard's maps put them.
                KGameGlobal::getInstance()->setValue("dragheadphone", "1");
                const auto factory = map->getLoaderMapObjects();
                (void)factory->createObject("birdhouse", TVec2(150, 300), "", 0, 0);
                (void)factory->createObject("radio", TVec2(900, 330), "", 0, 0);
                (void)factory->createObject("headphones", TVec2(820, 300), "", 0, 0);
                if (const auto house =
                        std::dynamic_pointer_cast<KBirdHouse>(FindObject(stage, kItemBirdHouse))) {
                    house->doAction(nullptr);
                }
                if (const auto radio =
                        std::dynamic_pointer_cast<KRadio>(FindObject(stage, kItemRadio))) {
                    (void)radio->getRequests(false);
                }
                station =
                    std::dynamic_pointer_cast<KHeadPhones>(FindObject(stage, kItemHeadphones));
                EXPECT_TRUE(station);
                phase = 3;
                return true;
            }
            case 3:
                if (since > 1000 && since < 1100) Shoot("disaster_bird_flying");
                if (since > 2600 && since < 2700) Shoot("disaster_bird_visit");
                if (since > 3000 && station) {
                    // The headphones picked up and carried over the garden.
                    TVec2 point;
                    if (ClickPoint(station, &point)) {
                        PlayerHands(int(point.x), int(point.y));
                        DragHands(VR50::kEventLeftDown, int(point.x), int(point.y));
                    }
                    phase = 4;
                }
                return true;
            case 4:
                DragHands(VR50::kEventMouseMove, 520, 420);
                if (since > 3600) {
                    Shoot("disaster_headphones_drag");
                    DragHands(VR50::kEventLeftUp, 520, 420);
                    phase = 5;
                }
                return true;
            case 5:
                if (disasters->getAnts() && since > 6000 && since < 6100) {
                    Shoot("disaster_ants_marching");
                }
                if (disasters->getAnts() && since > 8800 && since < 8900) {
                    Shoot("disaster_ants_arriving");
                }
                if (since > 9200) {
                    // Venue 5's grill put on this garden, and its fire.
                    if (auto grill = CreateSpriteFromAsset("map/venue5/bbq-grill-base")) {
                        map->addChild(grill, 50);
                        grill->applySpec("bbq-grill-base");
                    }
                    disasters->onFire();
                    phase = 6;
                }
                return true;
            case 6:
                if (since > 11000 && since < 11100) Shoot("disaster_fire_warning");
                if (since > 17800 && since < 17900) Shoot("disaster_fire_spots");
                if (since > 19300 && since < 19400) Shoot("disaster_fire_late");
                if (since > 20000) {
                    disasters->onDogs();
                    phase = 7;
                }
                return true;
            case 7:
                // The dog's warning, its countdown (text, then the number from 0.5 s on), its run
                // over the unsecured pots; the storm once it has gone.
                if (!shotDogWarning && disasters->isDogsActive()) {
                    shotDogWarning = true;
                    warnedAt = t;
                    Shoot("disaster_dog_warning");
                }
                if (warnedAt >= 0 && t > warnedAt + 600 && t < warnedAt + 900 && !shotNumber) {
                    shotNumber = true;
                    Shoot("disaster_dog_countdown");
                }
                if (!disasters->getDogs().empty() && disasters->getDogs()[0]->getRunStep() >= 1) {
                    if (!shotDogRun) Shoot("disaster_dog_running");
                    shotDogRun = true;
                    dogsTrampled = true;
                }
                if (dogsTrampled && !disasters->isDogsActive()) {
                    disasters->onWind();
                    phase = 8;
                }
                return true;
            case 8:
                if (!shotWind && disasters->isWindActive()) {
                    shotWind = true;
                    Shoot("disaster_wind_warning");
                }
                if (shotWind && !shotStorm && !disasters->isWindActive()) {
                    shotStorm = true;
                    windBlew = true;
                    Shoot("disaster_storm");
                    leftMap = true;
                    return false;
                }
                return true;
            default:
                return true;
        }
    });
    EXPECT_TRUE(dogsTrampled);
    EXPECT_TRUE(windBlew);
    // Every pest that struck was driven off with its plant still in the pot: answered at once,
    // each is curable.
    EXPECT_FALSE(afflictions.empty());
    for (const Affliction& seen : afflictions) {
        SCOPED_TRACE(seen.kind);
        EXPECT_TRUE(seen.answered);
    }
    EXPECT_TRUE(leftMap);
    ASSERT_FALSE(end.empty());
    ASSERT_FALSE(saved.empty());
    std::ofstream(std::string(VR50_TEST_DIR) + "/record4.txt", std::ios::binary) << saved;
    std::ofstream(std::string(VR50_TEST_DIR) + "/record4_expected.txt") << end;
}

}  // namespace
