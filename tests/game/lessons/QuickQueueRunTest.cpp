// A quick player's queues after the lessons, in the real game: in the first free level of every
// venue (and level 23, for the clothes rail those lack) the player clicks on while the gardener is
// still busy, never waiting for her. Soil, pot
// A, seeds, pot A, soil, pot B, seeds, pot B sows both pots; and at every station on the map
// (found from the map itself, so a new kind of station cannot skip the check), "station, basket,
// station" with the second click on the station made while she carries its item and still walks:
// the click is queued like any other and she comes back from its turn with the item in hand.
#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/garden/KMapObjectGrab.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/gardener/KActionsQueue.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/LevelPlayer.h"
#include "game/stage/KStage.h"

// Named: the program builds its sources as one unit, beside other files' helpers.
namespace quick_queue_test {

using level_player::LevelCase;
using VR50::TVec2;

// The quickest pause between two clicks: 0.35 s of logic ticks.
constexpr int kQuickestGap = 21;
// Far more than any queue here takes: a way out for a stuck run.
constexpr int kPhaseTicks = 60 * 90;

struct VenueRun {
    int level;
    // The player's longest pause between two clicks, in logic ticks of 1/60 s, while she is
    // still busy.
    int gapTicks;
};

void PrintTo(const VenueRun& c, std::ostream* out) {
    *out << "level " << c.level << ", a click every " << c.gapTicks << " ticks";
}

class QuickQueue : public level_player::LevelPlayerRun,
                   public ::testing::WithParamInterface<VenueRun> {};

// What the run saw.
struct Seen {
    int potsSown = 0;
    bool potsFound = false;
    // Per station kind ("type/subtype"): "kept", or what went wrong.
    std::map<std::string, std::string> stations;
    int refilling = 0;
};

bool Idle(const std::shared_ptr<KStage>& stage) {
    const auto maren = game_run::Gardener(stage);
    const auto queue = maren ? maren->getActionsQueue() : nullptr;
    return maren && queue && queue->size() == 0 && maren->getActionState() == KPlayerMaren::kIdle;
}

TEST_P(QuickQueue, EveryClickOfAQuickQueueIsDone) {
    const VenueRun run = GetParam();
    const LevelCase* row = nullptr;
    for (const LevelCase& c : level_player::kLevelCases) {
        if (c.level == run.level && !c.hard) row = &c;
    }
    ASSERT_NE(row, nullptr);
    level_player::LevelPlayer player;
    Seen seen;
    std::shared_ptr<KPot> potA, potB;
    std::vector<std::shared_ptr<KMapObject>> clicks;
    std::vector<std::shared_ptr<KMapObjectGrab>> stations;
    std::shared_ptr<KMapObject> basket;
    size_t station = 0;
    int tick = 0, phaseStart = -1, next = 0, lastClick = -1000;
    bool aSown = false, bSown = false, secondAsked = false, secondQueued = false;
    enum class Phase { kFind, kPots, kFree, kStation, kDone } phase = Phase::kFind;

    game_run::LevelReplay replay;
    replay.level = run.level;
    replay.setUp = [row] { level_player::BringGarden(*row); };
    replay.end = [&](const std::shared_ptr<KStage>&) -> std::string {
        if (phase == Phase::kDone) return "done";
        if (phaseStart >= 0 && tick > phaseStart + kPhaseTicks) return "stuck";
        return std::string();
    };
    const auto clickAt = [&](const std::shared_ptr<KMapObject>& object, TVec2* point) {
        lastClick = tick;
        return object && lesson::ObjectPoint(object, point);
    };
    const auto begin = [&](Phase p) {
        phase = p;
        phaseStart = tick;
        next = 0;
    };
    const auto kindOf = [](const std::shared_ptr<KMapObject>& object) {
        return std::to_string(object->getType()) + "/" + std::to_string(object->getSubtype());
    };
    std::string record;
    const std::string end = Record(
        replay,
        [&](const std::shared_ptr<KStage>& stage, TVec2* point) {
            ++tick;
            if (!stage->isPlaying()) return player.Step(stage, point);
            const auto maren = game_run::Gardener(stage);
            const auto queue = maren ? maren->getActionsQueue() : nullptr;
            if (!queue) return false;
            const auto map = stage->getMap();
            if (potA && potA->getPlant()) aSown = true;
            if (potB && potB->getPlant()) bSown = true;
            switch (phase) {
                case Phase::kFind: {
                    if (!Idle(stage)) return false;
                    TVec2 at;
                    for (const auto& object : map->getObjects(kItemPot, -1)) {
                        const auto pot = std::dynamic_pointer_cast<KPot>(object);
                        if (!pot || pot->getState() != KPot::stEmpty ||
                            !lesson::ObjectPoint(object, &at)) {
                            continue;
                        }
                        (potA ? potB : potA) = pot;
                        if (potB) break;
                    }
                    const auto soil = map->getObjects(kItemSoil, -1);
                    const auto seeds = map->getObjects(kItemSeedBag, -1);
                    const auto baskets = map->getObjects(kItemPlantDispenser, -1);
                    seen.potsFound = potA && potB && !soil.empty() && !seeds.empty();
                    if (!seen.potsFound || baskets.empty()) {
                        begin(Phase::kDone);
                        return false;
                    }
                    basket = baskets.front();
                    clicks = {soil.front(), potA, seeds.front(), potA,
                              soil.front(), potB, seeds.front(), potB};
                    // One station of every kind on the map.
                    std::map<std::string, std::shared_ptr<KMapObjectGrab>> kinds;
                    for (const auto& object : map->getAllObjects()) {
                        const auto grab = std::dynamic_pointer_cast<KMapObjectGrab>(object);
                        if (grab && !kinds.count(kindOf(grab))) kinds[kindOf(grab)] = grab;
                    }
                    for (const auto& kind : kinds) stations.push_back(kind.second);
                    begin(Phase::kPots);
                    return false;
                }
                case Phase::kPots:
                    if (next < int(clicks.size())) {
                        // At the slow end of the pace the next click still comes before she
                        // would stand idle: the player clicks on while she works on her last.
                        const int since = tick - lastClick;
                        if (since < kQuickestGap) return false;
                        if (since < run.gapTicks && queue->size() > 1) return false;
                        return clickAt(clicks[size_t(next++)], point);
                    }
                    if (!Idle(stage) && !(aSown && bSown)) return false;
                    seen.potsSown = int(aSown) + int(bSown);
                    begin(Phase::kFree);
                    return false;
                case Phase::kFree: {
                    // Idle, a click on the station of an item she holds hands it back at once.
                    if (station >= stations.size()) {
                        begin(Phase::kDone);
                        return false;
                    }
                    if (!Idle(stage) || tick - lastClick < run.gapTicks) return false;
                    for (int hand = 0; hand < 2; ++hand) {
                        const auto item = maren->getHand(hand);
                        if (!item) continue;
                        for (const auto& grab : stations) {
                            if (grab->getType() == item->getType() &&
                                grab->getSubtype() == item->getSubtype()) {
                                return clickAt(grab, point);
                            }
                        }
                    }
                    secondAsked = secondQueued = false;
                    begin(Phase::kStation);
                    return false;
                }
                case Phase::kStation: {
                    const auto grab = stations[station];
                    const std::string kind = kindOf(grab);
                    const bool holds = maren->isCarrying(grab->getType(), grab->getSubtype());
                    if (next == 0) {
                        if (!grab->isSelectable()) {
                            seen.stations[kind] = "never selectable";
                            ++station;
                            begin(Phase::kFree);
                            return false;
                        }
                        ++next;
                        return clickAt(grab, point);
                    }
                    if (next == 1) {
                        if (tick - lastClick < run.gapTicks) return false;
                        ++next;
                        return clickAt(basket, point);
                    }
                    if (next == 2) {
                        if (!holds || queue->size() == 0) {
                            if (Idle(stage)) {
                                seen.stations[kind] = "not taken";
                                ++station;
                                begin(Phase::kFree);
                            }
                            return false;
                        }
                        // A station refilling after the take is shut to clicks, busy or not.
                        if (!grab->isSelectable()) {
                            ++seen.refilling;
                            seen.stations[kind] = "kept";
                            next = 4;
                            return false;
                        }
                        ++next;
                        secondAsked = true;
                        return clickAt(grab, point);
                    }
                    if (next == 3) {
                        // The click of the last tick: queued behind the basket, or the item
                        // handed back at once.
                        secondQueued = holds;
                        ++next;
                        if (!secondQueued) seen.stations[kind] = "handed back at the click";
                        return false;
                    }
                    if (!Idle(stage)) return false;
                    if (secondAsked && secondQueued) {
                        seen.stations[kind] = holds ? "kept" : "handed back at its turn";
                    }
                    ++station;
                    begin(Phase::kFree);
                    return false;
                }
                case Phase::kDone:
                    return false;
            }
            return false;
        },
        &record);
    EXPECT_EQ(end, "done");
    ASSERT_TRUE(seen.potsFound) << "two empty pots, the soil and a seed bag";
    EXPECT_EQ(seen.potsSown, 2) << "both pots of the quick queue are sown";
    EXPECT_GE(stations.size(), 3u) << "the soil, a seed bag and a station of the venue";
    std::string kinds;
    for (const auto& grab : stations) {
        SCOPED_TRACE(kindOf(grab));
        EXPECT_EQ(seen.stations[kindOf(grab)], "kept");
        kinds += " " + kindOf(grab);
    }
    std::printf("level %d: stations (type/subtype)%s; %d refilling after the take\n", run.level,
                kinds.c_str(), seen.refilling);
}

INSTANTIATE_TEST_SUITE_P(FirstFreeLevelOfEveryVenue, QuickQueue,
                         // 0.35 s between clicks in every venue; 4 s, the slow end of a quick
                         // player's pace, in the first and the last. Level 23 brings the one
                         // station the first levels lack (the clothes rail): with it every kind
                         // of station a shipped map places is clicked (seeds, soil, water, the
                         // mister, scissors, headphones, perfume, ice, clothes, the pest spray).
                         ::testing::Values(VenueRun{3, 21}, VenueRun{11, 21}, VenueRun{21, 21},
                                           VenueRun{31, 21}, VenueRun{41, 21}, VenueRun{23, 21},
                                           VenueRun{3, 240}, VenueRun{41, 240}),
                         [](const ::testing::TestParamInfo<VenueRun>& row) {
                             return "Level" + std::to_string(row.param.level) + "Every" +
                                    std::to_string(row.param.gapTicks) + "Ticks";
                         });

}  // namespace quick_queue_test
