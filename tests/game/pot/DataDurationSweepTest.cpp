// Every duration the garden's objects read from the tuning values, driven through the values'
// reader with what data can hold at the edges: 0, negative, NaN, tiny, huge and beyond an int.
// A timed thing ends within a short run exactly when the value read says it should: huge values
// are held to the timers' cap and must never wrap into an end at once.
#include <cmath>
#include <functional>
#include <string>

#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/entity/KEntityDisplay.h"
#include "game/garden/KSoil.h"
#include "game/garden/KTokenPlant.h"
#include "game/pot/PotTestSupport.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KProgressBar.h"

namespace pot_test {
namespace {

constexpr int kRunMs = 3000;
// The timers' clocks run a little before a timer is set, as they do in a level.
constexpr int kWarmUpMs = 100;

const char* const kEdgeValues[] = {
    "0",   "-5",   "nan",         "1e-30",      "1",           "1e30",
    "inf", "-inf", "-2147483648", "2147483647", "99999999999",
};

// A pot whose plant has left with its soil used up, the break pending: it cracks.
std::shared_ptr<KPot> SweepCrackedPot(Garden& garden) {
    auto pot = garden.addPot(1, 500, 0);
    garden.prepare(pot);
    pot->setBreakPending();
    garden.sowAndHarvest(pot, 0);
    return pot;
}

bool OnMap(const Garden& garden, const std::shared_ptr<KEntityDisplay>& entity) {
    for (const auto& child : *garden.map->getChildren()) {
        if (child.second == entity) return true;
    }
    return false;
}

struct TimedKey {
    const char* key;
    bool whole;  // read as an int of seconds, else as a float
    // Builds what reads the key, runs kRunMs and answers whether the timed thing has ended.
    std::function<bool(Garden&)> endsWithinTheRun;
};

const TimedKey kTimedKeys[] = {
    {"transition_pre_broke_pot", true,
     [](Garden& garden) {
         auto pot = SweepCrackedPot(garden);
         garden.run(kRunMs);
         return pot->findChild("diseaseBubble", -1) != nullptr;
     }},
    {"timeStayPotBees", true,
     [](Garden& garden) {
         auto pot = garden.addPot();
         garden.run(kWarmUpMs);
         pot->receiveBees(std::make_shared<KEntityDisplay>());
         garden.run(kRunMs);
         return pot->getBeesSwarm() == nullptr;
     }},
    {"tokenTimeDisapear", true,
     [](Garden& garden) {
         auto token = std::make_shared<KTokenPlant>(TVec2(300, 320), TVec2(300, 400));
         garden.map->addChild(token, 3000);
         token->setup();
         garden.run(kRunMs);
         return !OnMap(garden, token);
     }},
};

// The seconds the reader gives for the text, as the key is read.
double ReadSeconds(const TimedKey& timed) {
    return timed.whole ? double(KGameGlobal::getInt(timed.key, 0))
                       : double(KGameGlobal::getFloat(timed.key, 0.0f));
}

TEST(DataDurationSweep, TimedThingsEndOnlyWhenTheValueSaysSo) {
    for (const TimedKey& timed : kTimedKeys) {
        for (const char* value : kEdgeValues) {
            SCOPED_TRACE(std::string(timed.key) + " = " + value);
            Garden garden;
            SetGlobal(timed.key, value);
            const double seconds = ReadSeconds(timed);
            const bool ended = timed.endsWithinTheRun(garden);
            // NaN, negative and short values end within the run (at once or on time); anything
            // longer than the run must still be pending, however large.
            const bool longerThanTheRun = seconds * 1000.0 >= kRunMs;
            EXPECT_EQ(ended, !longerThanTheRun) << "read as " << seconds << " s";
        }
    }
}

TEST(DataDurationSweep, WorkTimesFromTheDataFitTheTimers) {
    // Request durations go to the gardener's work timers as they are.
    struct DurationKey {
        const char* key;
        bool whole;
        std::function<int(Garden&)> duration;
    };
    const DurationKey keys[] = {
        {"timeTakesFixPot", true,
         [](Garden& garden) {
             auto pot = SweepCrackedPot(garden);
             return pot->getRequests(false).front()->getDuration();
         }},
        {"timePlantSeed", false,
         [](Garden& garden) {
             auto pot = garden.addPot();
             garden.prepare(pot);
             for (const auto& request : pot->getRequests(false)) {
                 if (request->type == KPot::kRequestSeed) return request->getDuration();
             }
             ADD_FAILURE() << "no seed request";
             return -1;
         }},
    };
    for (const DurationKey& entry : keys) {
        for (const char* value : kEdgeValues) {
            SCOPED_TRACE(std::string(entry.key) + " = " + value);
            Garden garden;
            SetGlobal(entry.key, value);
            const double seconds = entry.whole ? double(KGameGlobal::getInt(entry.key, 0))
                                               : double(KGameGlobal::getFloat(entry.key, 0.0f));
            const int ms = entry.duration(garden);
            EXPECT_GE(ms, 0);
            EXPECT_LE(ms, kMaxDelayMs);
            if (seconds >= 3.0) {
                EXPECT_GE(ms, 3000);
            }
        }
    }
}

struct SweepSoilGarden : Garden {
    SweepSoilGarden() {
        soil = std::make_shared<KSoil>(TVec2(600, 500));
        map->addChild(soil, soil->getSortDepth());
        soil->setup();
    }
    int animations() const {
        int count = 0;
        for (const auto& child : *map->getChildren()) {
            count += std::dynamic_pointer_cast<KGameAnimatedSprite>(child.second) != nullptr;
        }
        return count;
    }
    std::shared_ptr<KSoil> soil;
};

TEST(DataDurationSweep, TheSoilDropStaysAsLongAsTheBarFills) {
    // "fertilizeIncreasePer" divides the preparation time. However small, large or unreadable,
    // the soil station's drop picture stays exactly while the bar fills.
    for (const char* value : kEdgeValues) {
        SCOPED_TRACE(std::string("fertilizeIncreasePer = ") + value);
        SweepSoilGarden garden;
        SetGlobal("fertilizeIncreasePer", value);
        auto pot = garden.addPot(1, 60000);
        const bool fertilised = pot->doAction(Garden::Request(KPot::kRequestFertilizer));
        EXPECT_LE(pot->getPrepareTime(), kMaxDelayMs);
        EXPECT_GE(pot->getPrepareTime(), 0);
        garden.run(kWarmUpMs);
        const int before = garden.animations();
        garden.soil->onClicked();
        ASSERT_TRUE(garden.soil->onMouseMove(220, 330));
        ASSERT_TRUE(garden.soil->onMouseUp(220, 330));
        ASSERT_EQ(garden.animations(), before + 1) << "the drop shows";
        garden.run(kRunMs);
        const bool preparing = pot->getState() == KPot::stPreparing;
        EXPECT_EQ(garden.animations() == before + 1, preparing)
            << (fertilised ? "fertilised" : "refused");
        if (!preparing) {
            EXPECT_EQ(pot->getState(), KPot::stSoilReady);
        }
    }
}

}  // namespace
}  // namespace pot_test
