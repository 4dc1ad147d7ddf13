// Level 3 of the backyard in the running game with a shower and its bee swarm: the warning, the
// clouds, the rain on the garden, the rainbow, the swarm flying to a tomato and sitting on it.
// Frames are written under VR50_SCREENSHOT_DIR to be looked at.
#include <lua.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/Settings.h"
#include "game/core/ScriptBinding.h"
#include "game/disaster/KDisasterHandler.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/level/KRequest.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/ShopPassSupport.h"
#include "platform/sound/SoundInstance.h"

namespace weather_run {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kWeatherRunLimitMs = 300000;
// Logic time past the gust's delay before a plant still there counts as not blown away.
constexpr int kBlowAwaySlackMs = 2000;

class WeatherRunTest : public GameRun {};

std::shared_ptr<KRequest> Request(int type, int subtype = -1) {
    return std::make_shared<KRequest>(type, subtype, 0, "", 0);
}

// The level's tomato kind.
int Tomato(const std::shared_ptr<KStage>& stage) {
    return stage->getPlantHandler()->findPlantDef("tomato");
}

TEST_F(WeatherRunTest, LevelThreeWithRainAndItsBeeSwarm) {
    int phase = 0;
    int at = 0;
    int logicStart = 0;
    bool warned = false, clouded = false, rained = false, rainbow = false, arrived = false;
    std::shared_ptr<KPot> beePot;
    std::vector<VR50::TSoundInstanceHandle> beeSounds;
    bool soundStoppedAtEnd = false;
    bool shotPlaying = false;
    std::shared_ptr<KPot> windPot;
    int windAt = 0;
    bool blownAway = false;
    // A player who has won levels 1 and 2 picks level 3 on the map.
    MenuToLevel toLevel(3, true);
    ShopPass shop;
    RunGame(
        [&](int n) {
            const bool late = PlayedLongerThan(kWeatherRunLimitMs);
            if (!toLevel.step(n) || late) return !late;
            const auto stage = RunningStage();
            switch (phase) {
                case 0:
                    if (!PopUpAt("INTRO", kIntroX, kIntroY)) return true;
                    Shoot("weather_intro");
                    StartFromTheIntro();
                    phase = 1;
                    at = n;
                    return true;
                case 1: {
                    if (!stage || !stage->isPlaying()) {
                        if (n == at + 200) Shoot("weather_waiting");
                        // The shop between the intro and play, passed with clicks.
                        VR50::TVec2 click;
                        bool due = false;
                        if (shop.next(FindGameMain(), &click, &due) && due && click.x >= 0) {
                            PlayerHands(int(click.x), int(click.y));
                        }
                        return true;
                    }
                    const auto map = stage->getMap();
                    if (!shotPlaying) {
                        shotPlaying = true;
                        Shoot("weather_playing");
                        // A new player's garden holds no pots yet on level 3: three are put in.
                        int made = int(map->getObjects(kItemPot, -1).size());
                        for (float x = 330.0f; made < 3; x += 170.0f, ++made) {
                            (void)map->getLoaderMapObjects()->createPot(VR50::TVec2(x, 330.0f),
                                                                        VR50::str(), 0, 0);
                        }
                    }
                    // Every pot gets soil and, once ready, a tomato, as the gardener would do.
                    int planted = 0;
                    for (const auto& object : map->getObjects(kItemPot, -1)) {
                        const auto pot = std::dynamic_pointer_cast<KPot>(object);
                        if (!pot) continue;
                        if (pot->getState() == KPot::stEmpty)
                            pot->doAction(Request(KPot::kRequestSoil));
                        if (pot->getState() == KPot::stSoilReady) {
                            pot->doAction(Request(KPot::kRequestSeed, Tomato(stage)));
                        }
                        planted += pot->getPlant() != nullptr;
                    }
                    if (planted < 2) return true;
                    KGameLogic::getDefault()->setSpeed(2.0f);
                    logicStart = stage->getPlantHandler()->getElapsed();
                    // The level's own shower and swarm come at 60 s and 120 s of play; for the
                    // frames a shower comes 12 s from now and a swarm sets out at 4 s.
                    stage->getPlantHandler()->scheduleRain(12000, 9000);
                    stage->getPlantHandler()->scheduleBees(4000, Tomato(stage));
                    // A second swarm lands after the rain and is still out when the level ends.
                    stage->getPlantHandler()->scheduleBees(16000, Tomato(stage));
                    Shoot("weather_planted");
                    phase = 2;
                    return true;
                }
                case 2: {
                    const auto handler = stage ? stage->getPlantHandler() : nullptr;
                    if (!handler) return true;
                    // The handler's own time: the events count in it.
                    const int t = handler->getElapsed() - logicStart;
                    const auto map = stage->getMap();
                    const auto disasters = stage->getDisasterHandler();
                    if (!warned && disasters->findChild("hud_disaster", 2)) {
                        warned = true;
                        Shoot("weather_warning");
                    }
                    if (!arrived) {
                        for (const auto& object : map->getObjects(kItemPot, -1)) {
                            const auto pot = std::dynamic_pointer_cast<KPot>(object);
                            if (pot && pot->getBeesSwarm()) {
                                arrived = true;
                                beePot = pot;
                            }
                        }
                        if (t > 7000 && t < 7100) Shoot("weather_bees_flying");
                        if (arrived) Shoot("weather_bees_on_pot");
                    }
                    if (!clouded && t > 8500 && map->findChild("clouds", 2)) {
                        clouded = true;
                        Shoot("weather_clouds");
                    }
                    if (!rained && handler->isRaining() && t > 15000) {
                        rained = true;
                        Shoot("weather_rain");
                    }
                    if (rained && !rainbow && !handler->isRaining() &&
                        map->getChildren()->count(KPlantHandler::kRainbowDepth) && t > 24000) {
                        rainbow = true;
                        Shoot("weather_rainbow");
                        for (const auto& object : map->getObjects(kItemPot, -1)) {
                            const auto pot = std::dynamic_pointer_cast<KPot>(object);
                            if (pot && pot->getBeesSwarm()) {
                                beeSounds.push_back(handler->getSwarmSound(pot->getBeesSwarm()));
                            }
                        }
                        // A gust over the last pot: its growing plant is blown away.
                        windPot =
                            std::dynamic_pointer_cast<KPot>(map->getObjects(kItemPot, -1).back());
                        if (windPot) windPot->onWind();
                        windAt = KGameLogic::getDefault()->getLogicTime();
                        phase = 3;
                        at = n;
                    }
                    return t < 60000;
                }
                case 3: {
                    if (n == at + 3) Shoot("weather_wind");
                    // The plant goes a fixed stretch of logic time after the gust: waited for on
                    // that clock, as a fast machine draws many frames in it.
                    blownAway = windPot && !windPot->getPlant();
                    const int since = KGameLogic::getDefault()->getLogicTime() - windAt;
                    if (n < at + 40 ||
                        (!blownAway && since <= KPlantPot::kBlowAwayDelay + kBlowAwaySlackMs)) {
                        return true;
                    }
                    if (windPot) windPot->onWind();  // now empty: leaves fall from it
                    Shoot("weather_wind_leaves");
                    // The developer's win ends the level.
                    Act(
                        "the developer's win key", [] { PressKey('W'); },
                        [] { return PopUp("WIN") != nullptr; });
                    phase = 4;
                    at = n;
                    return true;
                }
                default:
                    if (n < at + 120) return true;
                    soundStoppedAtEnd = true;
                    for (const auto& sound : beeSounds) {
                        soundStoppedAtEnd = soundStoppedAtEnd && sound && sound->IsStopped();
                    }
                    Shoot("weather_end");
                    return false;
            }
        },
        "--cheat=" + DeveloperCheatCode());
    EXPECT_TRUE(warned);
    EXPECT_TRUE(clouded);
    EXPECT_TRUE(rained);
    EXPECT_TRUE(rainbow);
    EXPECT_TRUE(arrived);
    EXPECT_TRUE(blownAway) << "the wind took the growing plant";
    EXPECT_FALSE(beeSounds.empty()) << "a swarm was out at the level's end";
    EXPECT_TRUE(soundStoppedAtEnd) << "the bee loop stops with the level";
}

}  // namespace weather_run
