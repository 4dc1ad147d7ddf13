// The scripted player of the recorded level runs and the table of the levels it plays. Each row
// names a level and mode, what its venue sets up and the garden the player brings from the level
// before; `LevelPlayerRun` replays a row's committed record, or plays the level live on the
// game's logic alone and records the run (VR50_UPDATE_REFERENCES). The player clicks what a
// player would: the intro's "Start!", a message's OK, the shop's way out, and in the garden
// whatever it needs once the gardener stands idle.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "core/base/Vector.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/garden/KTokenPlant.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/level/KCarryingItem.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelHud.h"
#include "game/level/KRequest.h"
#include "game/level/sGoalharvest.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/LevelPlayerSupport.h"
#include "game/screen/PlayerGardens.h"
#include "game/screen/ShopPassSupport.h"
#include "game/sprite/KGameAudio.h"
#include "game/stage/KLoadGame.h"
#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "platform/app/GameState.h"

namespace level_player {

using VR50::TVec2;

// ---- the levels ----

struct LevelCase {
    int level;
    bool hard;
    int pots;           // the pots the level opens with
    const char* music;  // the venue's tune
    TVec2 gardener;     // her place in the venue
    const char* grill;  // a live picture the venue keeps on its map, or empty
    // The player's map of the level before (her pots), for a level that is not a venue's first.
    const char* garden = nullptr;

    int venue() const { return (level - 1) / 10 + 1; }
    // "5", "5_hard".
    std::string name() const { return std::to_string(level) + (hard ? "_hard" : ""); }
};

// Every level with a recorded winning run, normal and hard.
inline const LevelCase kLevelCases[] = {
    {1, false, 3, "audio/music/hd_a_venue1", TVec2(512, 480), ""},
    {1, true, 3, "audio/music/hd_a_venue1", TVec2(512, 480), ""},
    {2, false, 3, "audio/music/hd_a_venue1", TVec2(512, 480), "", kGardenOfLevel1},
    {2, true, 3, "audio/music/hd_a_venue1", TVec2(512, 480), "", kGardenOfLevel1},
    {3, false, 4, "audio/music/hd_a_venue1", TVec2(512, 480), "", kGardenOfLevel2},
    {3, true, 4, "audio/music/hd_a_venue1", TVec2(512, 480), "", kGardenOfLevel2},
    {4, false, 4, "audio/music/hd_b_venue1", TVec2(512, 480), "", kBackyardGarden},
    {4, true, 4, "audio/music/hd_b_venue1", TVec2(512, 480), "", kBackyardGarden},
    {5, false, 4, "audio/music/hd_b_venue1", TVec2(512, 480), "", kBackyardGarden},
    {5, true, 4, "audio/music/hd_b_venue1", TVec2(512, 480), "", kBackyardGarden},
    {6, false, 4, "audio/music/hd_b_venue1", TVec2(512, 480), "", kBackyardGarden},
    {6, true, 4, "audio/music/hd_b_venue1", TVec2(512, 480), "", kBackyardGarden},
    {7, false, 4, "audio/music/hd_c_venue1", TVec2(512, 480), "", kBackyardGarden},
    {7, true, 4, "audio/music/hd_c_venue1", TVec2(512, 480), "", kBackyardGarden},
    {8, false, 4, "audio/music/hd_c_venue1", TVec2(512, 480), "", kBackyardGarden},
    {8, true, 4, "audio/music/hd_c_venue1", TVec2(512, 480), "", kBackyardGarden},
    {9, false, 4, "audio/music/hd_c_venue1", TVec2(512, 480), "", kBackyardGarden},
    {9, true, 4, "audio/music/hd_c_venue1", TVec2(512, 480), "", kBackyardGarden},
    {10, false, 4, "audio/music/hd_a_venue1", TVec2(512, 480), "", kBackyardGarden},
    {10, true, 4, "audio/music/hd_a_venue1", TVec2(512, 480), "", kBackyardGarden},
    {11, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), ""},
    {11, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), ""},
    {12, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {12, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {13, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {13, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {14, false, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {14, true, 2, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {15, false, 3, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {15, true, 3, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {16, false, 3, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {16, true, 3, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {17, false, 3, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {17, true, 3, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {18, false, 4, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {18, true, 4, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {19, false, 4, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {19, true, 4, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {20, false, 4, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {20, true, 4, "audio/music/hd_a_venue2", TVec2(512, 480), "", kSeasideGarden},
    {21, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {21, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), ""},
    {22, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {22, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {23, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {23, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {24, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {24, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {25, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {25, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {26, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {26, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {27, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {27, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {28, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {28, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {29, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {29, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {30, false, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {30, true, 3, "audio/music/hd_a_venue3", TVec2(512, 480), "", kRooftopGarden},
    {31, false, 2, "audio/music/hd_a_venue4", TVec2(300, 560), ""},
    {31, true, 2, "audio/music/hd_a_venue4", TVec2(300, 560), ""},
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
    {41, false, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base"},
    {41, true, 4, "audio/music/hd_a_venue5", TVec2(660, 560), "bbq-grill-base"},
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

// The table's rows whose level lies in [first, last].
inline std::vector<LevelCase> LevelCases(int first, int last) {
    std::vector<LevelCase> cases;
    for (const LevelCase& c : kLevelCases) {
        if (c.level >= first && c.level <= last) cases.push_back(c);
    }
    return cases;
}

// The committed record of the row and its end state: the backyard's under
// tests/game/levels/records/, the other venues' under tests/game/playloop/.
inline std::string RecordPath(const LevelCase& c, const char* suffix = "") {
    const std::string game = std::string(VR50_TEST_DIR) + "/../";
    if (c.venue() == 1) return game + "levels/records/level" + c.name() + suffix + ".txt";
    return game + "playloop/record" + c.name() + suffix + ".txt";
}

inline std::string ExpectedPath(const LevelCase& c) {
    return RecordPath(c, "_expected");
}

// What the player brings to the level, set in her profile before it starts: her garden of the
// level before. The backyard's records were played by a player who had seen the hard modes of the
// first two venues open already; everywhere else a venue's last level shows its messages.
inline void BringGarden(const LevelCase& c) {
    game_run::EnsurePlayer();
    if (c.garden) {
        KGameGlobal::setUserString(VR50::str::Format("maplevel%d.xml", c.level - 1), c.garden);
    }
    if (c.venue() == 1) {
        KGameGlobal::setUserInt("unlocked_handy_1", 1);
        KGameGlobal::setUserInt("unlocked_handy_2", 1);
    }
}

// What a saved garden (a player's map as the profile keeps it) brings to the next level, one
// record a line in its order (the order the pots take their colours in): "pot1 0 at 200,312
// stand 1"; a record that stays with its own level is left out. A place is rounded to `grain`
// pixels.
inline std::string GardenRecords(const char* text, int grain = 1) {
    const std::shared_ptr<TiXmlDocument> document =
        KLoadGame::loadProfileDocument(text ? text : "");
    const TiXmlElement* objects =
        document ? document->RootElement()->FirstChildElement("mapobjects") : nullptr;
    std::string lines;
    for (const TiXmlElement* record = objects ? objects->FirstChildElement() : nullptr; record;
         record = record->NextSiblingElement()) {
        const auto value = [](const TiXmlElement* parent, const char* name, const char* empty) {
            const TiXmlElement* child = parent ? parent->FirstChildElement(name) : nullptr;
            return std::string(child && child->GetText() ? child->GetText() : empty);
        };
        const auto place = [&](const char* name) {
            const int at = std::atoi(value(record->FirstChildElement("loc"), name, "0").c_str());
            return std::to_string((at + grain / 2) / grain * grain);
        };
        if (value(record, "allLevels", "1") == "0") continue;
        lines += std::string(record->Value()) + " " + value(record, "subtype", "-1") + " at " +
                 place("x") + "," + place("y") + " stand " + value(record, "standPos", "0") + "\n";
    }
    return lines;
}

// The table's row of the level after c in its venue and mode, or null at a venue's end.
inline const LevelCase* NextInVenue(const LevelCase& c) {
    for (const LevelCase& row : kLevelCases) {
        if (row.level == c.level + 1 && row.hard == c.hard && row.venue() == c.venue()) {
            return &row;
        }
    }
    return nullptr;
}

// What the level set up, checked once it plays: the venue's pots, stations and seed bags, the
// live pictures the venue keeps, its music playing and the gardener at her place.
inline void ExpectVenueSetUp(const LevelCase& c, const std::shared_ptr<KStage>& stage) {
    EXPECT_EQ(stage->getCurrentVenue(), c.venue());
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
    EXPECT_EQ(std::string(KGameAudio::getInstance()->getBackgroundMusic().c_str()), c.music);
    const auto maren = game_run::Gardener(stage);
    ASSERT_TRUE(maren);
    EXPECT_EQ(maren->getPosition(), c.gardener);
}

// The garden as play begins, for comparing a level's start in the real game with the level
// tool's: each named map object (its kind, variant and place), the upgrades at work and the
// feng shui zones bought.
inline std::string GardenAtStart(const std::shared_ptr<KStage>& stage) {
    std::string text;
    for (const auto& object : stage->getMap()->getAllObjects()) {
        if (object->getName().IsEmpty()) continue;
        const TVec2 at = object->getPosition();
        text += VR50::str::Format(" %s/%d@%d,%d", object->getName().c_str(), object->getSubtype(),
                                  int(at.x), int(at.y))
                    .c_str();
    }
    text += "; upgrades:";
    if (const auto upgrades = stage->getUpgradesHandler()) {
        for (const auto& entry : upgrades->getCatalogue()) {
            const int bought = upgrades->getBoughtLevel(entry.first);
            if (bought == 0) continue;
            text += VR50::str::Format(" %s(%d%s)", entry.first.c_str(), bought,
                                      upgrades->isUpgradeActive(entry.first) ? ",on" : "")
                        .c_str();
        }
    }
    const auto data = stage->getGameData();
    const auto hud = stage->getLevelHud();
    text += VR50::str::Format("; venue tokens %d (rank %d), all tokens %d, bonus ready %d",
                              data->getVenueTokens(), data->getTokenRank(), data->getTotalTokens(),
                              hud && hud->isBonusReady() ? 1 : 0)
                .c_str();
    text += "; zones on:";
    if (const auto zones = stage->getFengShuiHandler()) {
        for (int i = 0; i < zones->getZoneCount(); ++i) {
            if (zones->isZoneOn(i)) text += " " + std::to_string(i);
        }
    }
    return text;
}

// The level's result dialog at rest; the game's last level and a venue's last one whose next
// hard mode stays locked have win dialogs of their own.
inline bool EndShown() {
    return game_run::LevelResultShown() ||
           game_run::PopUpAt("WIN_LEVEL50", game_run::kDialogX, game_run::kDialogY) ||
           game_run::PopUpAt("WIN_BLOCKED_HARD", game_run::kDialogX, game_run::kDialogY);
}

// The end state once the level's result dialog rests, and whether the run was quick enough for
// an expert win (the share of the clock used).
inline std::string EndWithExpertTime(const std::shared_ptr<KStage>& stage) {
    if (!EndShown()) return std::string();
    const auto data = stage->getGameData();
    return game_run::LevelEnd::read(stage).text() + "expert " +
           std::to_string(data->isBeforeExpertTime()) + " at " +
           std::to_string(int(data->getExpertTimePercent())) + "% of the clock, used " +
           std::to_string(100 - int(data->getTimeLeftFraction() * 100.0f)) + "%\n";
}

// The message with one OK button that ends a venue's last level (its hard mode opens, or the
// next venue's stays locked) is queued or up: the level waits for its OK.
inline bool MessageDue() {
    return KDialogMetaMap::scriptNumber("gUnblockHandy") == 1 ||
           KDialogMetaMap::scriptNumber("gUnblockGreen") == 1;
}

// That message's OK, as a player clicks it. Window clicks reach the window manager only at a
// frame, so one click is posted for each showing of the message, and again each second while the
// message stays up (a click given while it was still coming in is lost).
class MessageCloser {
public:
    static constexpr int kOkX = 512, kOkY = 537;

    // True when the message is up (and its OK clicked or about to be).
    bool operator()() {
        if (std::string(game::topModalName().c_str()) != "ok") {
            posted_ = false;
            return false;
        }
        const auto now = std::chrono::steady_clock::now();
        if (!posted_ || now - postedAt_ > std::chrono::seconds(1)) {
            PressOkAct();
            posted_ = true;
            postedAt_ = now;
        }
        return true;
    }

private:
    static void PressOkAct() {
        route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, kOkX, kOkY);
        route_hands::PostEvent(VR50::kEventLeftDown, 0, 0, kOkX, kOkY);
        route_hands::PostEvent(VR50::kEventLeftUp, 0, 0, kOkX, kOkY);
    }

    bool posted_ = false;
    std::chrono::steady_clock::time_point postedAt_;
};

// ---- the player ----

// The item types that serve a request kind: its station's item (the request kinds that need
// one carry the item's type code); a pest warning takes its own spray or the mixed one.
inline std::vector<int> ToolsFor(int kind) {
    switch (kind) {
        case KPlant::kWater:
        case KPlant::kVaporizer:
        case KPlant::kScissors:
        case KPlant::kMusic:
        case KPlant::kPerfume:
        case KPlant::kIce:
        case KPlant::kClothes:
            return {kind};
        case KPlant::kAntWarning:
            return {kItemAntiAnt, kItemAntiBugMixed};
        case KPlant::kCaterpillarWarning:
            return {KPlant::kCaterpillarWarning, kItemAntiBugMixed};
        case KPlant::kMixedAntiPest:
            return {kItemAntiBugMixed};
        default:
            return {};  // talk, harvest, a disease's cure: the pot alone
    }
}

// The plant kind to sow next: the one the customers' open and coming goals want most beyond what
// is delivered and what already grows, the earliest goal's kind on a tie; -1 when every goal is
// covered. With more kinds than pots, the least grown kind would leave some goals unserved.
inline int KindToSow(const std::shared_ptr<KStage>& stage) {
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

// One scripted player for one level run. `Step` is asked between two logic ticks (or once a
// frame) and answers where to click, if anywhere; `what` names the last click's reason.
class LevelPlayer {
public:
    // Ticks between two clicks at least: a quick player, not an instant one.
    static constexpr int kClickGap = 20;
    // Ticks a lesson's box is read before its button is clicked.
    static constexpr int kReadTicks = 120;
    // The relax meter's bonus button.
    static constexpr int kRelaxX = 325, kRelaxY = 725;

    // A person's reaction in the garden: game time between seeing what to do and the click.
    static constexpr int kReactionTicks =
        (600 + KGameLogic::kTickLength - 1) / KGameLogic::kTickLength;

    // How the player clicks in the garden.
    enum class Pace {
        // Once the gardener stands idle, at once (a quick player, not an instant one).
        kQuick,
        // As kQuick, and while she walks with one action queued the next ripe plant or the
        // basket is clicked too, a harvest in hand sent to the basket at once (a quick hand).
        kBackToBack,
        // A quick person: one click at a time. Once the gardener has done and walked all she
        // was sent to do, the player decides the next click and makes it a reaction time later.
        kHuman,
        // An ordinary person, as kHuman but slower and fallible (seeded): reacts in about a
        // second, now and then clicks late or beside the target, does not always take the most
        // urgent thing first, and answers a hazard's warning only a while after it shows.
        kPerson,
    };

    // The ordinary person's reaction: uniform in [kPersonReactionMs, + kPersonReactionSpreadMs).
    static constexpr int kPersonReactionMs = 800;
    static constexpr int kPersonReactionSpreadMs = 500;
    // How often a click of hers is late (a second and a half to three more), lands beside its
    // target (50 to 110 px off), or is not the most urgent thing to do but any other one.
    static constexpr double kLateChance = 0.06;
    static constexpr double kSlipChance = 0.05;
    static constexpr double kUnplannedChance = 0.3;
    // A hazard's warning is noticed this long after it shows: uniform in [1.5 s, 3 s).
    static constexpr int kHazardNoticeMs = 1500;
    static constexpr int kHazardNoticeSpreadMs = 1500;

    LevelPlayer() = default;
    // seed: the ordinary person's choices and timing; the other paces ignore it.
    explicit LevelPlayer(Pace pace, uint32_t seed = 1)
        : backToBack_(pace == Pace::kBackToBack),
          human_(pace == Pace::kHuman || pace == Pace::kPerson),
          person_(pace == Pace::kPerson),
          random_(seed),
          follower_("lesson", pace == Pace::kPerson ? Ticks(kPersonReactionMs + 200)
                              : human_              ? kReactionTicks
                                                    : 0) {}
    explicit LevelPlayer(bool backToBack) : backToBack_(backToBack) {}

    // A click for the game's input at *point, or false. Counts its own ticks.
    bool Step(const std::shared_ptr<KStage>& stage, TVec2* point) {
        ++tick_;
        if (!started_) {
            if (!game_run::PopUpAt("INTRO", game_run::kIntroX, game_run::kIntroY)) return false;
            started_ = true;
            at_ = tick_;
            what_ = "start";
            *point = TVec2(game_run::kIntroStartX, game_run::kIntroStartY);
            return true;
        }
        if (closeMessage_()) return false;
        // The level is won: its result dialog slides in, and its Continue (a box with a button,
        // as a lesson's) would leave the level before the run reads the result.
        if (stage->isLevelWon()) return false;
        if (VR50::TGameState* state = VR50::TGameState::Instance()) {
            if (state->GetState("UpgradeTime") == "1") return PassShop(stage, point);
        }
        if (LessonBox(point)) return true;
        if (const auto tutorial = KTutorial::getInstance(); tutorial && tutorial->isActive()) {
            return FollowLesson(stage, tutorial, point);
        }
        const auto maren = game_run::Gardener(stage);
        if (!stage->isPlaying() || !maren || tick_ < at_ + kClickGap) return false;
        if (human_) return HumanClick(stage, point);
        // The relax meter is full: its button halts the clock and cheers the plants up.
        const auto hud = stage->getLevelHud();
        if (hud && hud->isBonusReady()) {
            at_ = tick_;
            what_ = "relax";
            *point = TVec2(kRelaxX, kRelaxY);
            return true;
        }
        const int queued = maren->getActionsQueue() ? maren->getActionsQueue()->size() : 0;
        const bool idle = maren->getActionState() == KPlayerMaren::kIdle && queued == 0;
        if (!idle) {
            if (!backToBack_ || queued > 1 || !NextDelivery(stage, point)) return false;
            at_ = tick_;
            return true;
        }
        if (!NextClick(stage, point)) return false;
        if (backToBack_) Claim(stage, *point);
        at_ = tick_;
        return true;
    }

    // The human-paced click: decided once the gardener stands idle with nothing queued (the relax
    // bonus first, as a quick player takes it), made a reaction time later (kReactionTicks, the
    // ordinary person's own) where it was decided, whatever changed meanwhile.
    bool HumanClick(const std::shared_ptr<KStage>& stage, TVec2* point) {
        if (person_) NoticeWarnings(stage);
        if (decidedAt_ >= 0) {
            if (tick_ < decidedAt_ + reaction_) return false;
            decidedAt_ = -1;
            *point = decided_;
            what_ = decidedWhat_;
            at_ = tick_;
            return true;
        }
        const auto maren = game_run::Gardener(stage);
        const int queued = maren->getActionsQueue() ? maren->getActionsQueue()->size() : 0;
        if (maren->getActionState() != KPlayerMaren::kIdle || queued != 0) return false;
        const auto hud = stage->getLevelHud();
        if (hud && hud->isBonusReady()) {
            what_ = "relax";
            decided_ = TVec2(kRelaxX, kRelaxY);
        } else if (!(person_ ? PersonClick(stage, &decided_) : NextClick(stage, &decided_))) {
            return false;
        }
        decidedWhat_ = what_;
        decidedAt_ = tick_;
        reaction_ = kReactionTicks;
        if (person_) {
            reaction_ = Ticks(kPersonReactionMs + int(Chance() * kPersonReactionSpreadMs));
            if (Chance() < kLateChance) reaction_ += Ticks(1500 + int(Chance() * 1500));
            if (decidedWhat_ != "relax" && Chance() < kSlipChance) {
                const double angle = Chance() * 6.283185, reach = 50 + Chance() * 60;
                decided_.x = std::clamp(float(decided_.x + reach * std::cos(angle)), 40.0f, 984.0f);
                decided_.y =
                    std::clamp(float(decided_.y + reach * std::sin(angle)), 120.0f, 660.0f);
                decidedWhat_ = "slip";
            }
        }
        return false;
    }

    // Game time in logic ticks, rounded up.
    static constexpr int Ticks(int ms) {
        return (ms + KGameLogic::kTickLength - 1) / KGameLogic::kTickLength;
    }

    // The ordinary person's next click: what the quick player would click, or now and then any
    // other thing there is to do; a warning only once she has noticed it.
    bool PersonClick(const std::shared_ptr<KStage>& stage, TVec2* point) {
        std::vector<std::pair<TVec2, std::string>> options;
        for (int kind = 0; kind < kClickKinds; ++kind) {
            TVec2 at;
            if (ClickOfKind(stage, kind, &at)) options.emplace_back(at, what_);
        }
        if (options.empty()) return false;
        size_t pick = 0;
        if (options.size() > 1 && Chance() < kUnplannedChance) {
            pick = 1 + random_() % (options.size() - 1);
        }
        *point = options[pick].first;
        what_ = options[pick].second;
        return true;
    }

    // When each pot's warning began to show, and when she notices it.
    void NoticeWarnings(const std::shared_ptr<KStage>& stage) {
        for (auto it = warned_.begin(); it != warned_.end();) {
            const auto pot = it->first.lock();
            it = pot && pot->needsProtection() ? std::next(it) : warned_.erase(it);
        }
        for (const auto& pot : Pots(stage)) {
            if (!pot->needsProtection()) continue;
            bool known = false;
            for (const auto& [weak, at] : warned_) known = known || weak.lock() == pot;
            if (!known) {
                warned_.emplace_back(
                    pot, tick_ + Ticks(kHazardNoticeMs + int(Chance() * kHazardNoticeSpreadMs)));
            }
        }
    }

    bool Noticed(const std::shared_ptr<KPot>& pot) const {
        if (!person_) return true;
        for (const auto& [weak, at] : warned_) {
            if (weak.lock() == pot) return tick_ >= at;
        }
        return false;
    }

    double Chance() { return double(random_()) / 4294967296.0; }

    // The delivery the idle click started, so that no busy click repeats it.
    void Claim(const std::shared_ptr<KStage>& stage, TVec2 at) {
        if (what_ == "basket") {
            claimed_.push_back(stage->getMap()->findObject(kItemPlantDispenser, -1));
            return;
        }
        if (what_ != "harvest") return;
        for (const auto& pot : Pots(stage)) {
            TVec2 p;
            if (ClickPoint(pot, &p) && p == at) claimed_.push_back(pot);
        }
    }

    // While the gardener is busy: a harvest in hand to the basket, else the next ripe plant, each
    // once (the click is queued behind what she does now).
    bool NextDelivery(const std::shared_ptr<KStage>& stage, TVec2* point) {
        const auto maren = game_run::Gardener(stage);
        const auto map = stage->getMap();
        // A claim lasts while its errand is open: the plant ripe, the harvest in her hand.
        const bool carrying = Carries(maren, kItemPlant);
        claimed_.erase(std::remove_if(claimed_.begin(), claimed_.end(),
                                      [&](const std::weak_ptr<KMapObject>& weak) {
                                          const auto object = weak.lock();
                                          const auto pot = std::dynamic_pointer_cast<KPot>(object);
                                          if (!pot) return !object || !carrying;
                                          const auto plant = pot->getPlant();
                                          return !plant || plant->getState() != KPlant::stDone;
                                      }),
                       claimed_.end());
        const auto once = [&](const std::shared_ptr<KMapObject>& object, const char* reason) {
            for (const auto& weak : claimed_) {
                if (weak.lock() == object) return false;
            }
            if (!object || !ClickPoint(object, point)) return false;
            claimed_.push_back(object);
            what_ = reason;
            return true;
        };
        if (carrying && once(map->findObject(kItemPlantDispenser, -1), "basket")) return true;
        for (const auto& pot : Pots(stage)) {
            const auto plant = pot->getPlant();
            if (plant && plant->getState() == KPlant::stDone && once(pot, "harvest")) return true;
        }
        return false;
    }

    // While the message that ends a venue's last level is due: its OK clicked once it shows.
    bool AnswerMessage() {
        (void)closeMessage_();
        return MessageDue();
    }

    // A lesson's box in play that waits for its button (the relax bonus's tip on levels 3 and 4
    // stops the level): read for a while, then closed with its button. A person reads its text
    // from the moment it shows, then reacts.
    bool LessonBox(TVec2* point) {
        const auto tutorial = KTutorial::getInstance();
        if (!tutorial || !tutorial->isActive()) return false;
        const std::string state = tutorial->getState().c_str();
        if (state != boxState_) {
            boxState_ = state;
            boxSince_ = tick_;
        }
        const auto box = tutorial->findPopUp(tutorial->getState());
        if (!box) return false;
        std::shared_ptr<KButton> button;
        for (const auto& child : *box->getChildren()) {
            if (!button) button = std::dynamic_pointer_cast<KButton>(child.second);
        }
        const bool read = human_ ? tick_ >= boxSince_ + lesson::ReadingTicks(state) + kReactionTicks
                                 : tick_ >= at_ + kReadTicks;
        if (!button || !read) return false;
        at_ = tick_;
        what_ = "lesson";
        *point = button->getWorldPosition();
        return true;
    }

    // A lesson step that asks for clicks in the garden (the first levels' care and colour
    // lessons take no other click): the objects its arrows point at, in their order, as a new
    // player follows them. Steps closed by a button are `LessonBox`'s.
    bool FollowLesson(const std::shared_ptr<KStage>& stage,
                      const std::shared_ptr<KTutorial>& tutorial, TVec2* point) {
        const VR50::str state = tutorial->getState();
        if (tutorial->getStateArrows(state).empty() ||
            lesson::FirstButton(tutorial->getStatePopUp(state))) {
            return false;
        }
        bool clicked = false;
        follower_.Step(
            tick_, stage,
            [&](int x, int y) {
                *point = TVec2(float(x), float(y));
                clicked = true;
            },
            [](const std::string&) {});
        if (!clicked) return false;
        at_ = tick_;
        what_ = "lesson";
        return true;
    }

    // The shop between two levels, passed with clicks: the first pot pack, every pot still to
    // place on the lawn, then continue (it buys nothing).
    bool PassShop(const std::shared_ptr<KStage>&, TVec2* point) {
        bool due = false;
        if (!shop_.next(game_run::FindGameMain(), point, &due) || !due || point->x < 0) {
            return false;
        }
        what_ = "shop";
        return true;
    }

    // The reason of the last click: "start", "lesson", "relax", "token", "secure", "basket",
    // "mend", "harvest", "care", "tool", "put back", "sow", "seeds", "soil pot", "soil", "shop";
    // "slip": the ordinary person's click beside its target.
    const std::string& what() const { return what_; }

    // The player's next click while the gardener stands idle, most urgent first: a landed token;
    // a growing plant to secure while a warning counts down; a harvest to deliver; a broken pot;
    // a ripe plant; a plant's request, one she holds the tool for first (fetching the tool
    // otherwise, putting back an item no plant wants when both hands are full); seeds for a
    // ready pot of the kind the customers want most; soil for an empty pot. False: nothing to do.
    bool NextClick(const std::shared_ptr<KStage>& stage, TVec2* point) {
        for (int kind = 0; kind < kClickKinds; ++kind) {
            if (ClickOfKind(stage, kind, point)) return true;
        }
        return false;
    }

    // NextClick's kinds of click, most urgent first: 0 a token, 1 securing, 2 the basket, 3 a
    // mend, 4 a harvest, 5 care, 6 sowing, 7 soil.
    static constexpr int kClickKinds = 8;
    bool ClickOfKind(const std::shared_ptr<KStage>& stage, int kind, TVec2* point) {
        const auto maren = game_run::Gardener(stage);
        const auto map = stage->getMap();
        const auto pots = Pots(stage);
        const auto click = [&](const std::shared_ptr<KMapObject>& object, const char* reason) {
            if (!ClickPoint(object, point)) return false;
            what_ = reason;
            return true;
        };
        switch (kind) {
            case 0:
                for (const auto& object : map->getAllObjects()) {
                    const auto token = std::dynamic_pointer_cast<KTokenPlant>(object);
                    if (token && token->isLanded() && !token->isClicked() &&
                        click(token, "token")) {
                        return true;
                    }
                }
                return false;
            case 1:
                for (const auto& pot : pots) {
                    const auto plant = pot->getPlant();
                    if (plant && plant->getState() != KPlant::stDone && pot->needsProtection() &&
                        Noticed(pot) && click(pot, "secure")) {
                        return true;
                    }
                }
                return false;
            case 2:
                return Carries(maren, kItemPlant) &&
                       click(map->findObject(kItemPlantDispenser, -1), "basket");
            case 3:
                for (const auto& pot : pots) {
                    if (pot->getState() == KPot::stBroken && click(pot, "mend")) return true;
                }
                return false;
            case 4:
                for (const auto& pot : pots) {
                    const auto plant = pot->getPlant();
                    if (plant && plant->getState() == KPlant::stDone && click(pot, "harvest")) {
                        return true;
                    }
                }
                return false;
            case 5:
                return Care(stage, point);
            case 6:
                return Sow(stage, point);
            default:
                for (const auto& pot : pots) {
                    if (pot->getState() != KPot::stEmpty) continue;
                    if (Carries(maren, kItemSoil)) {
                        if (click(pot, "soil pot")) return true;
                        continue;
                    }
                    if (PutBack(stage, point)) return true;
                    if (click(map->findObject(kItemSoil, -1), "soil")) return true;
                }
                return false;
        }
    }

private:
    // The plants' requests: one served at once (no tool, or the tool in hand) first, else the
    // first request whose tool a station gives.
    bool Care(const std::shared_ptr<KStage>& stage, TVec2* point) {
        const auto maren = game_run::Gardener(stage);
        const auto map = stage->getMap();
        std::shared_ptr<KPot> fetchFor;
        std::shared_ptr<KMapObject> station;
        for (const auto& pot : Pots(stage)) {
            const auto plant = pot->getPlant();
            const auto request = plant ? plant->getCurrentRequest() : nullptr;
            if (!request) continue;
            const std::vector<int> tools = ToolsFor(request->type);
            // Taking the headphones off needs a free hand.
            const bool handFree = !maren->getHand(0) || !maren->getHand(1);
            if (request->type == KPlant::kRemoveMusic && !handFree) {
                if (PutBack(stage, point)) return true;
                continue;
            }
            // Talk, harvest, a disease's cure, the headphones off: the pot alone.
            bool held = tools.empty();
            for (int tool : tools) held = held || maren->isCarrying(tool, -1);
            if (held && ClickPoint(pot, point)) {
                what_ = tools.empty() ? "care" : "care with tool";
                return true;
            }
            if (held || fetchFor) continue;
            for (int tool : tools) {
                if (const auto found = map->findObject(tool, -1)) {
                    fetchFor = pot;
                    station = found;
                    break;
                }
            }
        }
        if (!station) return false;
        // Both hands hold wanted tools (the roses' scissors and perfume) while a third is asked
        // for: one goes back anyway.
        if (PutBack(stage, point) || PutBack(stage, point, true)) return true;
        if (!ClickPoint(station, point)) return false;
        what_ = "tool";
        return true;
    }

    // Seeds for the first ready pot: of the kind the customers want most, else of a kind waiting
    // customers ask for more of than grows, else the kind grown least. Seeds of another kind are
    // swapped at the bag.
    bool Sow(const std::shared_ptr<KStage>& stage, TVec2* point) {
        const auto maren = game_run::Gardener(stage);
        const auto map = stage->getMap();
        const auto pots = Pots(stage);
        std::map<int, int> growing;
        for (const auto& pot : pots) {
            if (const auto plant = pot->getPlant()) ++growing[plant->getSubtype()];
        }
        std::map<int, int> asked;
        for (const auto& goal : stage->getGameData()->getActiveGoals()) {
            if (goal && !goal->done) asked[goal->plantKind] += goal->count;
        }
        const auto rank = [&](const std::shared_ptr<KMapObject>& candidate) {
            const int kind = candidate->getSubtype();
            return growing[kind] - (growing[kind] < asked[kind] ? 100 : 0);
        };
        const int wanted = KindToSow(stage);
        for (const auto& pot : pots) {
            if (pot->getState() != KPot::stSoilReady) continue;
            std::shared_ptr<KMapObject> bag;
            for (const auto& candidate : map->getObjects(kItemSeedBag, -1)) {
                if (candidate->getSubtype() == wanted) {
                    bag = candidate;
                    break;
                }
                if (!bag || rank(candidate) < rank(bag)) bag = candidate;
            }
            if (!bag) return false;
            if (maren->isCarrying(kItemSeedBag, bag->getSubtype())) {
                if (!ClickPoint(pot, point)) continue;
                what_ = "sow";
                return true;
            }
            if (PutBack(stage, point)) return true;
            if (!ClickPoint(bag, point)) return false;
            what_ = "seeds";
            return true;
        }
        return false;
    }

    // With both hands full, the gardener cannot take another tool or seeds without dropping one:
    // the player puts back at its station (or bag) an item no plant asks for now; with `any`, the
    // first item held even if wanted. False: a hand is free, or every item held is wanted and
    // `any` is not set.
    bool PutBack(const std::shared_ptr<KStage>& stage, TVec2* point, bool any = false) {
        const auto maren = game_run::Gardener(stage);
        const auto map = stage->getMap();
        if (!maren->getHand(0) || !maren->getHand(1)) return false;
        std::set<int> wanted;
        for (const auto& pot : Pots(stage)) {
            const auto plant = pot->getPlant();
            const auto request = plant ? plant->getCurrentRequest() : nullptr;
            if (!request) continue;
            for (int tool : ToolsFor(request->type)) wanted.insert(tool);
        }
        for (int h = 0; h < 2; ++h) {
            const auto item = maren->getHand(h);
            if (item->getType() == kItemPlant || (!any && wanted.count(item->getType()) != 0)) {
                continue;
            }
            for (const auto& home : map->getObjects(item->getType(), -1)) {
                if (item->getType() == kItemSeedBag && home->getSubtype() != item->getSubtype()) {
                    continue;
                }
                if (ClickPoint(home, point)) {
                    what_ = "put back";
                    return true;
                }
            }
        }
        return false;
    }

    bool backToBack_ = false;
    bool human_ = false;
    bool person_ = false;
    std::mt19937 random_{1};
    // The ticks the decided click waits, and the ordinary person's warnings by pot: the tick
    // she notices each.
    int reaction_ = kReactionTicks;
    std::vector<std::pair<std::weak_ptr<KPot>, int>> warned_;
    // The human-paced player's click to come: where, why, and the tick it was decided (-1: none).
    TVec2 decided_;
    std::string decidedWhat_;
    int decidedAt_ = -1;
    // Deliveries under way (a ripe plant's pot, the basket), not to be clicked again.
    std::vector<std::weak_ptr<KMapObject>> claimed_;
    int tick_ = 0;
    int at_ = 0;
    bool started_ = false;
    std::string what_;
    MessageCloser closeMessage_;
    game_run::ShopPass shop_;
    lesson::Follower follower_{"lesson"};
    // The lesson's step on show and the tick it showed from.
    std::string boxState_;
    int boxSince_ = 0;
};

// ---- runs ----

// The end state of a run and the frames to write along it.
using EndReader = std::function<std::string(const std::shared_ptr<KStage>&)>;

// A replay or a recording of a row of the table.
class LevelPlayerRun : public game_run::ReplayRun {
protected:
    // The row's committed record on the logic alone; `end` reads the end state once the run is
    // over. The message that ends a venue's last level is closed as the player closed it.
    std::string ReplayCase(
        const LevelCase& c, const EndReader& end, const EndReader& shot = nullptr,
        const std::function<void(const std::shared_ptr<KStage>&)>& look = nullptr) {
        auto closeMessage = std::make_shared<MessageCloser>();
        game_run::LevelReplay replay;
        replay.record = RecordPath(c);
        replay.level = c.level;
        replay.hard = c.hard;
        replay.setUp = [c] { BringGarden(c); };
        replay.end = [end, look, closeMessage](const std::shared_ptr<KStage>& stage) {
            if (look) look(stage);
            (*closeMessage)();
            return end(stage);
        };
        replay.shot = shot;
        replay.hold = [closeMessage](const std::shared_ptr<KStage>&) {
            (*closeMessage)();
            return MessageDue();
        };
        return Replay(replay);
    }

    // The row's committed record replayed to its committed win, the venue's set-up checked once
    // play begins.
    void ExpectTheRecordWins(const LevelCase& c, const EndReader& end) {
        bool checked = false;
        std::string left;  // the garden the won level leaves its player
        const std::string state =
            ReplayCase(c, end, nullptr, [&](const std::shared_ptr<KStage>& stage) {
                if (!checked && stage->isPlaying() && game_run::Gardener(stage)) {
                    checked = true;
                    ExpectVenueSetUp(c, stage);
                }
                if (left.empty() && stage->isLevelWon() && EndShown()) {
                    KLoadGame(stage).savePlayerMap(c.level);
                    left =
                        KGameGlobal::getUserString(VR50::str::Format("maplevel%d.xml", c.level), "")
                            .c_str();
                }
            });
        EXPECT_TRUE(checked);
        EXPECT_EQ(state, game_run::ReadText(ExpectedPath(c)));
        EXPECT_EQ(state.rfind("won 1\n", 0), 0u) << state;
        // The next level's runs start from the garden this one leaves, as a player's do (a
        // mended pot may stand a pixel or two off its place).
        if (const LevelCase* next = NextInVenue(c)) {
            constexpr int kGrain = 10;
            EXPECT_EQ(GardenRecords(next->garden, kGrain), GardenRecords(left.c_str(), kGrain))
                << "the garden level " << c.name() << " leaves: " << left;
        }
    }

    // What a live run of the player came to, for the level's designer.
    struct LiveRun {
        std::string state;   // the end state `end` read
        std::string record;  // what the recorder wrote
        // How much of the clock the run used, whether the customers or the work set it (see
        // PlayLive), and its clicks by reason.
        std::string clock;
        std::string clicks;
        bool won = false;
        bool expert = false;  // within the expert time
        int clockMs = 0;      // the level's clock
        int clockUsedMs = 0;  // of it at the end (halts stop the clock)
        int playMs = 0;       // level time from the start of play to the end
        int score = 0;
        int expertPercent = 0;  // the expert mark: percent of the clock
    };

    // The player plays the row's level live on the logic alone to `end`, at its pace, and
    // answers the run (each click printed with VR50_PLAYER_TRACE set).
    LiveRun PlayLive(const LevelCase& c, const EndReader& end,
                     LevelPlayer::Pace pace = LevelPlayer::Pace::kQuick) {
        LiveRun run;
        game_run::LevelReplay replay;
        replay.level = c.level;
        replay.hard = c.hard;
        replay.setUp = [c] { BringGarden(c); };
        // For the level's designer: how much of the clock the run used, and the goals left; when
        // the last customer came, how much of the play no customer's order was open (the clock
        // then waits on the customers, not on the work), how much the gardener stood idle, and
        // how long play lasted against the clock's seconds (halts stop the clock).
        int playing = 0, noOrder = 0, idle = 0, lastCustomer = -1;
        replay.end = [&](const std::shared_ptr<KStage>& stage) {
            const std::string state = end(stage);
            const auto data = stage->getGameData();
            if (state.empty() && stage->isPlaying()) {
                if (playing == 0) std::printf("garden at start:%s\n", GardenAtStart(stage).c_str());
                ++playing;
                bool open = false;
                for (const auto& goal : data->getActiveGoals()) open = open || !goal->done;
                noOrder += open ? 0 : 1;
                if (lastCustomer < 0 && data->getPendingGoals().empty()) {
                    lastCustomer = 100 - int(data->getTimeLeftFraction() * 100.0f);
                }
                if (const auto levelClock = data->getLevelClock()) {
                    run.clockMs = levelClock->getDuration();
                    run.clockUsedMs = run.clockMs - data->getTimeLeft();
                }
                const auto maren = game_run::Gardener(stage);
                idle += maren && maren->getActionState() == KPlayerMaren::kIdle &&
                                (!maren->getActionsQueue() || maren->getActionsQueue()->size() == 0)
                            ? 1
                            : 0;
            }
            if (!state.empty() && run.clock.empty()) {
                if (const auto levelClock = data->getLevelClock()) {
                    run.clockMs = levelClock->getDuration();
                    run.clockUsedMs = run.clockMs - data->getTimeLeft();
                }
                run.won = stage->isLevelWon();
                run.expert = data->isBeforeExpertTime();
                run.playMs = playing * KGameLogic::kTickLength;
                run.score = data->getScore();
                run.expertPercent = int(data->getExpertTimePercent());
                run.clock =
                    "expert " + std::to_string(data->isBeforeExpertTime()) + ", clock used " +
                    std::to_string(100 - int(data->getTimeLeftFraction() * 100.0f)) +
                    "% (expert within " + std::to_string(int(data->getExpertTimePercent())) +
                    "%), goals left " +
                    std::to_string(data->getActiveGoals().size() + data->getPendingGoals().size()) +
                    ", the last customer came at " + std::to_string(lastCustomer) +
                    "% of the clock, no order open " +
                    std::to_string(noOrder * 100 / std::max(playing, 1)) +
                    "% of the play, gardener idle " +
                    std::to_string(idle * 100 / std::max(playing, 1)) + "%, play " +
                    std::to_string(run.playMs / 1000) + " s for " +
                    std::to_string(run.clockUsedMs / 1000) + " s of the clock\n";
            }
            return state;
        };
        // The ordinary person's slips differ from level to level and mode, the same each run.
        LevelPlayer player(pace, uint32_t(c.level * 2 + (c.hard ? 1 : 0)));
        std::map<std::string, int> clicks;  // by reason
        replay.hold = [&player](const std::shared_ptr<KStage>&) { return player.AnswerMessage(); };
        run.state = Record(
            replay,
            [&](const std::shared_ptr<KStage>& stage, TVec2* point) {
                if (!player.Step(stage, point)) return false;
                ++clicks[player.what()];
                if (std::getenv("VR50_PLAYER_TRACE")) {
                    std::printf("%d %s %d,%d\n", stage->getElapsed(), player.what().c_str(),
                                int(point->x), int(point->y));
                }
                return true;
            },
            &run.record);
        for (const auto& [what, count] : clicks) {
            run.clicks += " " + what + " " + std::to_string(count);
        }
        return run;
    }

    // The quick model (Pace::kHuman) plays the row's level live on the logic alone to `end`;
    // with VR50_UPDATE_REFERENCES set a win is written as the row's record and end state: the
    // same run as the campaign tool's quick model, whose share of the clock the level table
    // shows. Prints how much of the clock the run used, whether the customers or the work set
    // it, and its clicks by reason. Answers the end state.
    std::string PlayCase(const LevelCase& c, const EndReader& end) {
        const LiveRun run = PlayLive(c, end, LevelPlayer::Pace::kHuman);
        const std::string& state = run.state;
        std::printf("level %s: %s%sclicks:%s\n", c.name().c_str(), state.c_str(), run.clock.c_str(),
                    run.clicks.c_str());
        EXPECT_EQ(state.rfind("won 1\n", 0), 0u) << state;
        if (std::getenv("VR50_UPDATE_REFERENCES") != nullptr && state.rfind("won 1\n", 0) == 0) {
            EXPECT_FALSE(run.record.empty());
            std::ofstream(RecordPath(c), std::ios::binary) << run.record;
            std::ofstream(ExpectedPath(c), std::ios::binary) << state;
        }
        return state;
    }
};

// Frames of a level as its record plays it, for the eye: the intro, the garden after one and
// two minutes, the first warning, the night and the result. Answers the frame's name for a
// replay's `shot`, with the prefix.
class LevelShots {
public:
    explicit LevelShots(std::string prefix) : prefix_(std::move(prefix)) {}

    std::string operator()(const std::shared_ptr<KStage>& stage) {
        const int t = stage->getElapsed();
        std::string name;
        if (game_run::PopUpAt("INTRO", game_run::kIntroX, game_run::kIntroY)) {
            name = "intro";
        } else if (stage->isPlaying() && t > 60000) {
            name = t > 120000 ? "play_2min" : "play_1min";
        }
        if (stage->isPlaying() && stage->isNightShown()) name = "night";
        for (const auto& pot : Pots(stage)) {
            if (stage->isPlaying() && pot->needsProtection()) name = "warning";
        }
        if (std::string(game::topModalName().c_str()) == "ok") name = "message";
        if (EndShown()) name = "end";
        if (name.empty() || !taken_.insert(name).second) return std::string();
        return prefix_ + name;
    }

    bool ended() const { return taken_.count("end") != 0; }

private:
    std::string prefix_;
    std::set<std::string> taken_;
};

}  // namespace level_player
