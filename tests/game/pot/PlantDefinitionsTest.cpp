// The plant handler: definitions read from a level file through the real stage and loader
// (defaults, unknown kinds, duplicate ids), the colour tables, hearts for every growing plant, and
// the level data checks for pot variants and seed-bag plant kinds.
#include <lua.hpp>

#include <limits>
#include <map>
#include <string>

#include "core/files/PrefsDB.h"
#include "game/core/ScriptBinding.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/pot/PotTestSupport.h"
#include "game/stage/KStage.h"

namespace pot_test {
namespace {

using VR50::str;

// Indexes 0 to 3 have colours of their own; 4, 5 and -1 all answer white, so a bad index still
// gives a usable colour. The two tables differ only at 0, where the pot is pure blue and the flag
// a lighter blue.
TEST(PlantHandler, ColourTables) {
    struct Case {
        int index;
        VR50::TColorF pot;
        VR50::TColorF flag;
    };
    const Case cases[] = {
        {0, {0, 0, 1, 1}, {24.0f / 255.0f, 93.0f / 255.0f, 1, 1}},
        {1, {1, 0, 0, 1}, {1, 0, 0, 1}},
        {2, {0, 1, 0, 1}, {0, 1, 0, 1}},
        {3, {1, 1, 0, 1}, {1, 1, 0, 1}},
        {4, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {5, {1, 1, 1, 1}, {1, 1, 1, 1}},
        {-1, {1, 1, 1, 1}, {1, 1, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        EXPECT_EQ(KPlantHandler::getPotColor(c.index), c.pot);
        EXPECT_EQ(KPlantHandler::getFlagColor(c.index), c.flag);
    }
}

// Ids match only whole and with the same case, so "Poppy" and the prefix "popp" are both unknown.
TEST(PlantHandler, LookupsOutsideTheListAnswerEmpty) {
    Garden garden;
    const auto& plants = garden.stage->plants;
    EXPECT_EQ(plants->getPlantDefCount(), 3);
    EXPECT_EQ(plants->findPlantDef("poppy"), 1);
    EXPECT_EQ(plants->findPlantDef("Poppy"), -1);
    EXPECT_EQ(plants->findPlantDef("popp"), -1);
    // With three kinds, 3 is the first index past the end. -1 is what findPlantDef answers for an
    // unknown id, so its result can go straight into these getters: they give null, customer 0 or
    // an empty list.
    for (int index : {-1, 3, 1000}) {
        SCOPED_TRACE(index);
        EXPECT_FALSE(plants->getPlantDef(index));
        EXPECT_EQ(plants->getPlantCustomer(index), 0);
        EXPECT_TRUE(plants->getPlantRequests(index).empty());
    }
    // The script is a copy of the list around the same request objects.
    auto script = plants->getPlantRequests(0);
    // The pointers are equal, so clearing the copied list leaves the definition alone, but
    // changing a request through the copy would change the definition too.
    ASSERT_EQ(script.size(), 1u);
    EXPECT_EQ(script.front(), plants->getPlantDef(0)->requests.front());
    script.clear();
    EXPECT_EQ(plants->getPlantDef(0)->requests.size(), 1u);
}

TEST(PlantHandler, HeartsForEveryGrowingPlantOnly) {
    Garden garden;
    auto empty = garden.addPot(1, 0);
    auto growing = garden.addPot(PotData(1, 0, 0, {true}), TVec2(400, 312));
    auto done = garden.addPot(PotData(1, 0, 0, {true}), TVec2(600, 312));
    // A plant of one request at once is done when that request is answered.
    auto quick = std::make_shared<sPlantData>();
    quick->id = "quick";
    quick->patience = 30000;
    quick->requests.push_back(std::make_shared<KRequest>(5, -1, 0, "", 0));
    // The garden starts with kinds 0 to 2, so this one becomes index 3, the subtype of the seed
    // sown in the third pot below.
    garden.stage->plants->addPlantDef(quick);
    garden.prepare(growing);
    ASSERT_TRUE(growing->doAction(Garden::Request(KPot::kRequestSeed, 0)));
    garden.prepare(done);
    ASSERT_TRUE(done->doAction(Garden::Request(KPot::kRequestSeed, 3)));
    // The request has a delay of 0, so a short run is enough to make it the current one, which has
    // to exist before it can be answered.
    garden.run(100);
    const auto request = done->getPlant()->getCurrentRequest();
    ASSERT_TRUE(request);
    ASSERT_TRUE(done->getPlant()->doAction(request));
    ASSERT_EQ(done->getPlant()->getState(), KPlant::stDone);
    ASSERT_NE(growing->getPlant()->getState(), KPlant::stDone);
    // Both plants start from the same 2 hearts, so the call alone makes the difference: 2 + 2 = 4
    // for the growing one, still 2 for the finished one. The pot without a plant checks that the
    // handler copes with nothing to add to.
    growing->getPlant()->setHearts(2.0f);
    done->getPlant()->setHearts(2.0f);
    garden.stage->plants->addHeartsToAllPlants(2, false);
    garden.run(2000);
    EXPECT_NEAR(growing->getPlant()->getHearts(), 4.0f, 0.01f);
    EXPECT_NEAR(done->getPlant()->getHearts(), 2.0f, 0.01f);
    EXPECT_FALSE(empty->getPlant());
}

// The real stage and loader on the built asset tree, with fixture levels as memory files.
class PlantLevelTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        MapObjectTest::SetUp();
        // A fatal failure in the base SetUp returns only from that function, so it has to be
        // checked here before anything is built on it.
        if (HasFatalFailure()) return;
        OpenProfile();
        OpenScript(
            "gCommandQueue = {}\n"
            "shown = 0\n"
            "function showPopUp(title, text, path) shown = shown + 1 end\n");
    }
    void TearDown() override {
        // What this class opened is closed before the base fixture takes down what lies beneath
        // it.
        CloseProfileAndScript();
        MapObjectTest::TearDown();
    }
    // Level 2 of venue 1 with the sections, and level 2's designer map objects.
    std::shared_ptr<KStage> Start(const std::string& sections, const std::string& objects = "") {
        // Both files are added before the stage starts, as the loader reads them then. startLevel
        // is expected to answer true even for levels with bad data, so callers have to ask
        // isLevelFailed to learn whether the data was accepted.
        AddFile("levels/level2.xml",
                "<Level><globalVenue><levelsPVenue>10</levelsPVenue></globalVenue>" + sections +
                    "</Level>");
        AddFile("levels/maplevel2.xml",
                "<Version><mapobjects>" + objects + "</mapobjects></Version>");
        auto stage = MakeStage(2);
        EXPECT_TRUE(stage->startLevel(false));
        return stage;
    }
};

// Four definitions, indexes 0 to 3, with "rose" twice, and a single pot record, index 0. Both
// tests that use this text depend on those counts.
const char* const kPlants = R"(
    <plants>
        <p id="rose"><color>red</color><patience>12</patience><startCountHearts>4</startCountHearts>
            <customer>3</customer>
            <request><water><time>10</time></water><dance><time>2</time></dance>
                <harvest><time>0</time></harvest></request>
        </p>
        <p id="plain"><request/></p>
        <p id="rose"><color>blue</color><request/></p>
        <p id="slow"><patience>300</patience><request><talk><time>3600</time></talk></request></p>
    </plants>
    <potdata><pot id="small"><capacity>1</capacity><plants><all/></plants></pot></potdata>
)";

TEST_F(PlantLevelTest, DefinitionsDefaultsUnknownKindsAndDuplicateIds) {
    const auto stage = Start(kPlants);
    ASSERT_FALSE(stage->isLevelFailed());
    const auto plants = stage->getPlantHandler();
    ASSERT_TRUE(plants);
    EXPECT_EQ(plants->getParent(), stage) << "a child of the stage";
    EXPECT_EQ(plants->getStage(), std::static_pointer_cast<KLevelStage>(stage));
    ASSERT_EQ(plants->getPlantDefCount(), 4);

    const auto rose = plants->getPlantDef(0);
    EXPECT_EQ(rose->color, 1);
    EXPECT_EQ(rose->patience, 12000);
    EXPECT_EQ(rose->startCountHearts, 4);
    EXPECT_EQ(plants->getPlantCustomer(0), 3);
    // Times are seconds in the file and milliseconds in the definition: water's 10 becomes 10000,
    // and harvest's 0 stays 0.
    std::vector<std::pair<int, int>> script;
    for (const auto& request : plants->getPlantRequests(0)) {
        script.emplace_back(request->type, request->delay);
        EXPECT_EQ(request->subtype, -1);
    }
    // "dance" is no kind: it reads as water.
    EXPECT_EQ(script, (std::vector<std::pair<int, int>>{{5, 10000}, {5, 2000}, {13, 0}}));

    // A missing colour reads as 5, which the pot table shows as white; the other missing values
    // read as 0, and an empty request element gives an empty script.
    const auto plain = plants->getPlantDef(1);
    EXPECT_EQ(plain->color, 5);
    EXPECT_EQ(KPlantHandler::getPotColor(plain->color), VR50::TColorF(1, 1, 1, 1));
    EXPECT_EQ(plain->patience, 0);
    EXPECT_EQ(plain->startCountHearts, 0);
    EXPECT_EQ(plain->customer, 0);
    EXPECT_TRUE(plain->requests.empty());

    // The second "rose" is kept at index 2 with its own blue (0), so later indexes don't shift,
    // but it can be reached by index only, not by id.
    EXPECT_EQ(plants->findPlantDef("rose"), 0) << "the first of two equal ids";
    EXPECT_EQ(plants->getPlantDef(2)->color, 0);
    EXPECT_EQ(plants->findPlantDef("tulip"), -1);
    EXPECT_EQ(plants->getPlantDef(3)->patience, 300000);
    EXPECT_EQ(plants->getPlantDef(3)->requests.front()->delay, 3600000);
}

// An empty plants section is valid data, not a level error.
TEST_F(PlantLevelTest, NoPlantsNoKinds) {
    const auto stage = Start("<plants/>");
    ASSERT_FALSE(stage->isLevelFailed());
    EXPECT_EQ(stage->getPlantHandler()->getPlantDefCount(), 0);
    EXPECT_EQ(stage->getPlantHandler()->findPlantDef("rose"), -1);
}

TEST_F(PlantLevelTest, BadPotVariantsAndPlantKindsAreLevelErrors) {
    struct Case {
        const char* name;
        const char* objects;
        bool fails;
        int pots;
        int bags;
    };
    // The limits come from the fixture: pot record 0 is the only one, so 1 fails, and plant 3 is
    // the last kind, so 4 fails. A bag of plant -1 fails too, rather than passing as "no kind".
    const Case cases[] = {
        {"pot of record 0", "<pot1><loc><x>200</x><y>312</y></loc><subtype>0</subtype></pot1>",
         false, 1, 0},
        {"pot of a missing record",
         "<pot1><loc><x>200</x><y>312</y></loc><subtype>1</subtype></pot1>", true, 0, 0},
        {"bound pot variant without a record", "<pot3><loc><x>200</x><y>312</y></loc></pot3>", true,
         0, 0},
        {"seed bag of plant 3",
         "<bagseeds1><loc><x>500</x><y>300</y></loc><subtype>3</subtype></bagseeds1>", false, 0, 1},
        {"seed bag of plant 4",
         "<bagseeds1><loc><x>500</x><y>300</y></loc><subtype>4</subtype></bagseeds1>", true, 0, 0},
        {"seed bag of plant -1",
         "<bagseeds2><loc><x>500</x><y>300</y></loc><subtype>-1</subtype></bagseeds2>", true, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto stage = Start(kPlants, c.objects);
        EXPECT_EQ(stage->isLevelFailed(), c.fails);
        // The object counts in the failing rows are never compared, since a failed level's map is
        // not looked at.
        if (c.fails) continue;
        EXPECT_EQ(stage->getMap()->getObjects(22, -1).size(), size_t(c.pots));
        EXPECT_EQ(stage->getMap()->getObjects(1, -1).size(), size_t(c.bags));
    }
}

}  // namespace
}  // namespace pot_test
