// What happens to a pot besides its planting cycle: cracking, breaking and the repair; the
// fertiliser; the editor's highlight; protections against dogs, fire and wind; the automation
// devices of automated pots.
#include "PotTestSupport.h"
#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"

namespace pot_test {
namespace {

using R = KPot;

// A pot whose plant has left with its soil used up, the break pending: it cracks.
std::shared_ptr<KPot> CrackedPot(Garden& garden) {
    auto pot = garden.addPot(1, 500, 0);
    garden.prepare(pot);
    pot->setBreakPending();
    garden.sowAndHarvest(pot, 0);
    return pot;
}

TEST(PotBreak, CrackThenBreakThenRepair) {
    Garden garden;
    SetGlobal("transition_pre_broke_pot", "3");
    SetGlobal("timeTakesFixPot", "4");
    auto pot = CrackedPot(garden);
    ASSERT_EQ(pot->getState(), KPot::stBroken);
    ASSERT_TRUE(pot->isBroken());
    // Cracked: the repair is offered at once, the bubble comes with the break.
    const auto requests = pot->getRequests(false);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests.front()->type, R::kRequestRepair);
    EXPECT_EQ(requests.front()->getDuration(), 4000);
    EXPECT_FALSE(requests.front()->needsItem());
    garden.run(2990);
    EXPECT_FALSE(pot->findChild("diseaseBubble", -1));
    garden.run(32);
    EXPECT_TRUE(pot->findChild("diseaseBubble", -1)) << "broken after 3 s";

    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestRepair)));
    EXPECT_EQ(pot->getState(), KPot::stEmpty);
    EXPECT_FALSE(pot->isBroken());
    EXPECT_FALSE(pot->findChild("diseaseBubble", -1));
    EXPECT_TRUE(pot->getRequests(false).size() >= 1u);
    EXPECT_EQ(pot->getRequests(false).back()->type, R::kRequestSoil);
}

TEST(PotBreak, ARepairBeforeTheBreakCancelsIt) {
    // Repaired while only cracked: the broken picture and its bubble must not come later.
    Garden garden;
    SetGlobal("transition_pre_broke_pot", "3");
    auto pot = CrackedPot(garden);
    garden.run(1000);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestRepair)));
    garden.run(5000);
    EXPECT_FALSE(pot->findChild("diseaseBubble", -1));
    EXPECT_EQ(pot->getState(), KPot::stEmpty);
    EXPECT_FALSE(pot->isBroken());
    // The pot works on: soil in, and it is preparing.
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
    EXPECT_EQ(pot->getState(), KPot::stPreparing);
}

TEST(PotBreak, RebuildingTheCrackedPictureKeepsOneBreak) {
    // The editor rebuilds pictures (buildOverlay): a cracked pot still breaks once, on time.
    Garden garden;
    SetGlobal("transition_pre_broke_pot", "2");
    auto pot = CrackedPot(garden);
    garden.run(1000);
    pot->buildOverlay(0);
    garden.run(1010);
    EXPECT_FALSE(pot->findChild("diseaseBubble", -1)) << "the rebuilt crack counts anew";
    garden.run(1010);
    const auto bubbles = [&] {
        int count = 0;
        for (const auto& child : *pot->getChildren()) {
            count += child.second->getName() == VR50::str("diseaseBubble");
        }
        return count;
    };
    EXPECT_EQ(bubbles(), 1);
    garden.run(3000);
    EXPECT_EQ(bubbles(), 1);
}

TEST(PotBreak, HugeCrackAndStayTimesNeverEndEarly) {
    // Times from the data too long for the timers' clock: the crack holds, the swarm stays.
    // Whole seconds past an int's milliseconds, past half of them, and past an int itself.
    for (const char* seconds : {"2147483647", "2147484", "1073742", "99999999999"}) {
        SCOPED_TRACE(seconds);
        Garden garden;
        SetGlobal("transition_pre_broke_pot", seconds);
        SetGlobal("timeStayPotBees", seconds);
        auto pot = CrackedPot(garden);
        pot->receiveBees(std::make_shared<KEntityDisplay>());
        garden.run(3000);
        EXPECT_FALSE(pot->findChild("diseaseBubble", -1)) << "still only cracked";
        EXPECT_TRUE(pot->getBeesSwarm()) << "the swarm stays";
    }
}

TEST(PotFertiliser, TimelineAndRefusal) {
    // "fertilizeIncreasePer" divides the next preparation. Not above 0 (or unreadable), the
    // fertiliser is refused: the gardener keeps it and the pot stays unfertilised.
    struct Case {
        const char* value;
        bool accepted;
        int prepareMs;
    };
    const Case cases[] = {{"2", true, 3000},   {"4", true, 1500},   {"0.5", true, 12000},
                          {"0", false, 6000},  {"-3", false, 6000}, {"", false, 6000},
                          {"abc", false, 6000}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        Garden garden;
        SetGlobal("fertilizeIncreasePer", c.value);
        auto pot = garden.addPot(1, 6000);
        EXPECT_EQ(pot->doAction(Garden::Request(R::kRequestFertilizer)), c.accepted);
        EXPECT_EQ(pot->getState(), KPot::stEmpty);
        EXPECT_EQ(pot->getPrepareTime(), c.prepareMs);
        // Fertilised, the empty pot offers only the soil; refused, the fertiliser again too.
        EXPECT_EQ(pot->getRequests(false).size(), c.accepted ? 1u : 2u);
        ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
        garden.run(c.prepareMs - 16);
        EXPECT_EQ(pot->getState(), KPot::stPreparing);
        garden.run(32);
        EXPECT_EQ(pot->getState(), KPot::stSoilReady);
        // The next preparation takes the full time again.
        garden.sowAndHarvest(pot, 0);
        ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
        garden.run(6000 - 16);
        EXPECT_EQ(pot->getState(), KPot::stPreparing);
        garden.run(32);
        EXPECT_EQ(pot->getState(), KPot::stSoilReady);
    }
}

TEST(PotFertiliser, OnAPreparingPotItEndsThePreparationAndIsKept) {
    Garden garden;
    SetGlobal("fertilizeIncreasePer", "2");
    auto pot = garden.addPot(1, 6000);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSoil)));
    EXPECT_FALSE(pot->doAction(Garden::Request(R::kRequestFertilizer)));
    EXPECT_EQ(pot->getState(), KPot::stSoilReady);
    EXPECT_FALSE(pot->doAction(Garden::Request(R::kRequestFertilizer))) << "state 1: nothing";
    EXPECT_EQ(pot->getState(), KPot::stSoilReady);
}

// The disaster flags as the stage hands them to the plant handler.
struct Threats {
    bool dogs = false;
    bool fire = false;
    bool wind = false;
    void install(Garden& garden) {
        KPlantHandler::Hooks hooks;
        hooks.dogsActive = [this] { return dogs; };
        hooks.fireActive = [this] { return fire; };
        hooks.windActive = [this] { return wind; };
        garden.stage->plants->setHooks(std::move(hooks));
    }
};

int DepthOnMap(const Garden& garden, const std::shared_ptr<KEntityDisplay>& entity) {
    for (const auto& child : *garden.map->getChildren()) {
        if (child.second == entity) return child.first;
    }
    return -1;
}

TEST(PotProtection, DogsBeforeFireBeforeWind) {
    struct Case {
        const char* name;
        bool dogs, fire, wind;
        bool needs;           // needsProtection before it is put up
        const char* placing;  // the placement the front picture gets
        int frontOffset;      // over the pot's sort depth
        bool back;            // the fire's back picture behind the pot
    };
    const Case cases[] = {
        {"dogs", true, false, false, true, "secure_plants_dog_2_venue1", 120, false},
        {"fire", false, true, false, false, "secure_plants_fire2_venue1", 3, true},
        {"wind", false, false, true, true, "secure_plants2_venue1", 3, false},
        {"dogs and wind", true, false, true, true, "secure_plants_dog_2_venue1", 120, false},
        {"fire and wind", false, true, true, true, "secure_plants_fire2_venue1", 3, true},
        {"all three", true, true, true, true, "secure_plants_dog_2_venue1", 120, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Garden garden;
        garden.stage->venue = 1;
        Threats threats{c.dogs, c.fire, c.wind};
        threats.install(garden);
        auto pot = garden.addPot(2, 500, 0);
        EXPECT_EQ(pot->needsProtection(), c.needs);
        garden.prepare(pot);
        // Sown under dogs or wind, the plant is protected at once.
        ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
        EXPECT_EQ(pot->isProtected(), c.needs);
        pot->protect(true);
        EXPECT_TRUE(pot->isProtected());
        EXPECT_FALSE(pot->needsProtection()) << "protected";
        const auto front = pot->getProtectionAnim();
        ASSERT_TRUE(front);
        EXPECT_EQ(front->getName(), VR50::str(c.placing));
        EXPECT_TRUE(front->isVisible());
        EXPECT_EQ(front->getParent(), pot->getProtectionHolder());
        EXPECT_EQ(DepthOnMap(garden, pot->getProtectionHolder()),
                  pot->getSortDepth() + c.frontOffset);
        EXPECT_EQ(pot->getProtectionHolder()->getPosition(), pot->getPosition());
        EXPECT_EQ(bool(pot->getProtectionHolder2()), c.back);
        if (c.back) {
            EXPECT_EQ(pot->getProtectionAnim2()->getName(), VR50::str(c.placing));
            EXPECT_EQ(DepthOnMap(garden, pot->getProtectionHolder2()), pot->getSortDepth() - 3);
        }
        // A protected plant stays in the wind; leaves fall from the pot instead.
        pot->onWind();
        garden.run(600);
        EXPECT_TRUE(pot->getPlant());
        EXPECT_TRUE(pot->getPotFx());
        // Every new picture of the pot ends the protection.
        pot->updateImage(1);
        EXPECT_FALSE(pot->isProtected());
        EXPECT_FALSE(front->isVisible());
        // The falling leaves' effect is pooled by the factory: it goes with the garden, not at
        // exit.
        KFxFactory::clear();
    }
}

TEST(PotProtection, WithoutAPlantOrAThreat) {
    Garden garden;
    Threats threats;
    threats.install(garden);
    auto pot = garden.addPot(1, 500, 0);
    // No plant: the flag only.
    pot->protect(true);
    EXPECT_TRUE(pot->isProtected());
    EXPECT_FALSE(pot->getProtectionHolder());
    // No threat: a pot that never had a picture only keeps the flag.
    pot->stopProtection();
    garden.prepare(pot);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
    EXPECT_FALSE(pot->needsProtection());
    pot->protect(true);
    EXPECT_TRUE(pot->isProtected());
    EXPECT_FALSE(pot->getProtectionAnim());
    // The wind's picture, then the wind gone: the kept picture is put up again, unnamed.
    threats.wind = true;
    pot->protect(true);
    const auto wind = pot->getProtectionAnim();
    ASSERT_TRUE(wind);
    threats.wind = false;
    pot->protect(true);
    EXPECT_EQ(pot->getProtectionAnim(), wind);
    EXPECT_EQ(wind->getParent(), pot->getProtectionHolder());
    EXPECT_EQ(wind->getName(), VR50::str());
    // A plant sown while the wind blows is protected at once.
    threats.wind = true;
    pot->removePlant(false);
    garden.prepare(pot);
    ASSERT_TRUE(pot->doAction(Garden::Request(R::kRequestSeed, 0)));
    EXPECT_TRUE(pot->isProtected());
}

TEST(PotAutomation, DevicesOfTheAutomatedKindsAndTheirMove) {
    Garden garden;
    auto data = PotData(2, 500, 0, {true, true, true});
    data->autoRequests = {9, 5};  // pruning and water
    auto pot = garden.addPot(data, TVec2(200, 312));
    const auto holder = pot->getAutomationHolder();
    ASSERT_TRUE(holder);
    EXPECT_EQ(DepthOnMap(garden, holder), pot->getSortDepth() + 5);
    EXPECT_EQ(holder->getPosition(), pot->getPosition());
    std::vector<std::string> devices;
    for (const auto& child : *holder->getChildren()) {
        EXPECT_EQ(child.first, 25);
        devices.push_back(child.second->getName().c_str());
    }
    // Built in the table's order, whatever the record's; the last one built is the animated one.
    // The placements name the variant (the record's index, 0 here) and the venue.
    EXPECT_EQ(devices, (std::vector<std::string>{"autowater_pot0v1", "autosicors_pot0v1"}));
    EXPECT_EQ(std::string(pot->getAutomationAnim()->getName().c_str()), "autosicors_pot0v1");

    // Moved (the editor): the device goes along at once and sorts at the new depth a tick later.
    pot->setPosition(TVec2(400, 520));
    EXPECT_EQ(holder->getPosition(), TVec2(400, 520));
    garden.run(16);
    EXPECT_EQ(DepthOnMap(garden, holder), pot->getSortDepth() + 5);

    // A pot that automates nothing has an empty holder; the pot takes its holder with it.
    auto plain = garden.addPot(1);
    ASSERT_TRUE(plain->getAutomationHolder());
    EXPECT_TRUE(plain->getAutomationHolder()->getChildren()->empty());
    const auto plainHolder = plain->getAutomationHolder();
    garden.map->removeChild(plain);
    plain.reset();
    EXPECT_EQ(DepthOnMap(garden, plainHolder), -1);
}

}  // namespace
}  // namespace pot_test
