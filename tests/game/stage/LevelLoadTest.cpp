// The level stage and its loader on a real map, factory, preferences database and script state:
// fixture levels given as memory files under "levels/", and every shipped level file of the
// built asset tree.
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <lua.hpp>

#include <map>
#include <set>
#include <string>

#include "core/files/PrefsDB.h"
#include "core/files/XmlParse.h"
#include "game/core/GameXml.h"
#include "game/core/SceneLoader.h"
#include "game/core/ScriptBinding.h"
#include "game/core/TestFiles.h"
#include "game/garden/KAStart.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObjectGrab.h"
#include "game/garden/KPot.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/KRequest.h"
#include "game/level/sGoalharvest.h"
#include "game/level/sPlantData.h"
#include "game/screen/PlayerGardens.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KTextureMap.h"
#include "game/stage/KLoadGame.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgradeDecoration.h"
#include "game/upgrade/KUpgradesHandler.h"
#include "platform/app/GameState.h"
#include "support/Waiting.h"

namespace {

using garden_test::MapObjectTest;
using VR50::str;
using VR50::TVec2;

// Two plants, two pot kinds; the sections a test needs are added around them.
const char* const kPlants = R"(
    <plants>
        <p id="grape"><color>red</color><patience>40</patience>
            <request><water><time>10</time></water><harvest><time>0</time></harvest></request>
        </p>
        <p id="basil"><color>Blue</color><request/></p>
    </plants>
    <potdata>
        <pot id="small"><capacity></capacity><plants><basil/><mint/></plants></pot>
        <pot id="big"><capacity>3</capacity><timePrepare>4</timePrepare>
            <plants><all/><grape/></plants><autoRequest><water/><talk/></autoRequest></pot>
    </potdata>
)";

// Fixture for the tests below. SetUp opens a profile and a script state whose showPopUp records
// its texts. A test writes its levels as memory files with AddLevel, runs one with Start, and
// reads the outcome from the stage, its map and handlers, and from Shown. State that outlives a
// stage, such as profile values and script globals, carries over between several starts within one
// test, so the order of table rows can matter.
class LevelLoadTest : public MapObjectTest {
protected:
    // An ASSERT in the base SetUp leaves only that function, so the fatal failure has to be tested
    // here too. Without the early return the profile and the script would be opened on a half-made
    // fixture.
    void SetUp() override {
        MapObjectTest::SetUp();
        if (HasFatalFailure()) return;
        OpenProfile();

        // showPopUp stores "title|text" instead of showing anything. Serve takes functions from
        // the end of gCommandQueue, so the last one queued runs first. It removes a function
        // before calling it: one that queues another does not disturb the removal, and the loop
        // runs on until the queue is empty.
        OpenScript(
            "gCommandQueue = {}\n"
            "shown = {}\n"
            "function showPopUp(title, text, path)\n"
            "  shown[#shown + 1] = title .. '|' .. text\n"
            "end\n"
            "function Serve()\n"
            "  while #gCommandQueue > 0 do\n"
            "    local f = gCommandQueue[#gCommandQueue]\n"
            "    table.remove(gCommandQueue)\n"
            "    f()\n"
            "  end\n"
            "end\n");
    }

    // Undoes SetUp in reverse order: the profile and script go first, while what the base class
    // made is still there.
    void TearDown() override {
        CloseProfileAndScript();
        MapObjectTest::TearDown();
    }

    // Writes level<N>.xml, or level<N>_hard.xml when hard is set, with ten levels per venue ahead
    // of the given sections. A second call for the same name has to replace the first, since
    // tables of cases reuse one level number. A test that needs the levels-per-venue value absent
    // must write its file with AddFile instead.
    void AddLevel(int level, const std::string& sections, bool hard = false) {
        AddFile("levels/level" + std::to_string(level) + (hard ? "_hard" : "") + ".xml",
                "<Level><globalVenue><levelsPVenue>10</levelsPVenue></globalVenue>" + sections +
                    "</Level>");
    }

    // The pop-ups queued so far, as "title|text".
    std::vector<std::string> Shown() {
        // Pop-ups wait as queued functions, so nothing reaches the list until Serve has run. The
        // list is not emptied here: a test that starts several levels resets it itself, or it
        // would read the earlier ones again.
        EXPECT_EQ(luaL_dostring(state_, "Serve()"), 0);
        return ScriptList("shown");
    }

    // startLevel returns true even for a level that is refused, as the tests of bad files rely on.
    // A passing check here therefore says nothing about the level itself, and callers ask
    // isLevelFailed as well.
    std::shared_ptr<KStage> Start(int level) {
        auto stage = MakeStage(level);
        EXPECT_TRUE(stage->startLevel(false));
        return stage;
    }

    // Copies the map's list into a vector, so that tests can index it. The -1 leaves the second
    // selector open: one call returns seed bags of subtypes 0 and 1 alike. The types asked for
    // below are 1 for seed bags, 3 for soil, 5 for water, 21 for trash and 22 for pots.
    static std::vector<std::shared_ptr<KMapObject>> Objects(const std::shared_ptr<KStage>& stage,
                                                            int type) {
        const auto list = stage->getMap()->getObjects(type, -1);
        return {list.begin(), list.end()};
    }
};

// Unknown names do not fail here, they fall back to 5. For colours that is a value of its own, so
// "Blue" giving 5 and not 0 shows that case counts. For requests 5 is also the code of "water", so
// a misspelt request such as "vaporizer" reads as water. That is why the test of the shipped
// levels compares the names themselves.
TEST_F(LevelLoadTest, ColourAndRequestNamesCompareExactly) {
    const std::pair<const char*, int> colours[] = {
        {"blue", 0}, {"red", 1}, {"green", 2}, {"yellow", 3}, {"Blue", 5}, {"", 5}, {"pink", 5}};
    for (const auto& c : colours) {
        SCOPED_TRACE(c.first);
        EXPECT_EQ(ReadColorName(c.first), c.second);
    }
    const std::pair<const char*, int> kinds[] = {
        {"water", 5},  {"vaporaizer", 8},   {"scissor", 9},  {"talk", 10},
        {"music", 11}, {"removemusic", 12}, {"harvest", 13}, {"perfume", 14},
        {"ice", 15},   {"cloths", 16},      {"Water", 5},    {"vaporizer", 5}};
    for (const auto& k : kinds) {
        SCOPED_TRACE(k.first);
        EXPECT_EQ(ReadRequestKind(k.first), k.second);
    }
    // Levels count from 1, so level 10 is still the last of the venue that starts at 1, and level
    // 14 lies in the one that starts at 11.
    EXPECT_EQ(FirstLevelOfVenue(14, 10), 11);
    EXPECT_EQ(FirstLevelOfVenue(10, 10), 1);
    EXPECT_EQ(FirstLevelOfVenue(3, 0), 1) << "0 per venue means 10";
}

TEST_F(LevelLoadTest, LevelChoiceRetryAndLatestLevel) {
    // The game-state hub needs the platform object, which these tests do not make; the level
    // choice runs without it.
    VR50::TGameState* hub = VR50::TGameState::Instance();
    // The starting value 12 lies between the levels of the table below, so that the rows can show
    // it both kept and raised.
    if (hub) hub->SetStateInt("LatestLevel", 12);
    struct Case {
        double goRetry, levelRetry, current;
        int level;
        const char* latest;
    };
    // The rows run in order on shared state. With gGoRetry at 1 the retry level 7 beats the
    // current level 3; with 0 the current level 5 is taken although 9 waits in gLevelRetry. Level
    // 13 passes the latest level 12 and raises it to 13, and level 0 afterwards does not lower it
    // again.
    const Case cases[] = {
        {1, 7, 3, 7, "12"}, {0, 9, 5, 5, "12"}, {0, 0, 13, 13, "13"}, {0, 0, 0, 0, "13"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        SetScriptNumber("gGoRetry", c.goRetry);
        SetScriptNumber("gLevelRetry", c.levelRetry);
        SetScriptNumber("gCurrentLevel", c.current);
        // Made directly instead of through MakeStage, so that the three script globals set above
        // are what decides the level.
        auto stage = std::make_shared<KStage>();
        EXPECT_TRUE(stage->startLevel(true));
        EXPECT_EQ(stage->getCurrentLevel(), c.level);
        // The start writes its choice back: gCurrentLevel holds the retried level if there was a
        // retry, gLevelRetry holds the level chosen, and gGoRetry is cleared, so that the next
        // start does not retry again.
        EXPECT_EQ(ScriptNumber("gCurrentLevel"), c.goRetry == 1 ? c.levelRetry : c.current);
        EXPECT_EQ(ScriptNumber("gLevelRetry"), c.level);
        EXPECT_EQ(ScriptNumber("gGoRetry"), 0);
        if (hub) {
            EXPECT_STREQ(hub->GetState("LatestLevel").c_str(), c.latest);
        }
        EXPECT_FALSE(stage->getMap()) << "a check-only start makes nothing";
    }
    // The edges of the tens: 10 is still venue 1 and 11 is venue 2, 50 is venue 5 and 51 is venue
    // 6. Level 0, which stands for no level chosen, counts as venue 1.
    const std::pair<int, int> venues[] = {{0, 1},  {1, 1},  {10, 1}, {11, 2},
                                          {41, 5}, {50, 5}, {51, 6}};
    for (const auto& v : venues) EXPECT_EQ(KStage::getVenueOfLevel(v.first), v.second) << v.first;
}

// Each kind of bad value refuses the level before it starts, with one log line and the error
// dialog naming the file, the record and the value. Before, each of these started a level that
// could not be won, lost or seen ("abc" read as 0, a goal of "0/0", a token gone at once) or,
// for the far obstacle corner, hung the game when Play was clicked.
TEST_F(LevelLoadTest, BadValuesAreLevelErrorsNamingFileRecordAndValue) {
    // A plant whose values are valid. Rows about later sections put it first, so that the goals
    // and disasters have a plant to name and the value under test is the one that is refused.
    const std::string plant =
        "<p id=\"rose\"><patience>30</patience><startCountHearts>3</startCountHearts></p>";
    const std::string plants = "<plants>" + plant + "</plants>";
    // Builds one obstacle with only a top-left corner, whose y is valid, so that either the
    // attributes or x is the bad value.
    auto obstacle = [](const std::string& attributes, const std::string& x) {
        return "<mapObstaclesWalk><rock" + attributes + "><topleft><locGrid><x>" + x +
               "</x><y>1</y></locGrid></topleft></rock></mapObstaclesWalk>";
    };
    // The message stops before the file name, which is the same for each row and is added in the
    // loop.
    struct Case {
        std::string sections;
        const char* message;
    };
    // Some values sit at the edges of number types. A goal duration of 2147484 seconds is
    // 2147484000 ms, just past a 32-bit int. The level duration 99999999999 is past 32 bits yet is
    // reported by its range, while 99999999999999999999 is past 64 bits and is "too large". Some
    // ranges depend on other values: a goal's time may not pass the level's duration, here 61
    // against 60. The globals of the ants and the disease are required because a disaster of the
    // level reads them.
    const Case cases[] = {
        {"<plants><p id=\"rose\"><patience>abc</patience></p></plants>",
         "plants record \"rose\": patience \"abc\" is not a whole number"},
        {"<plants><p id=\"rose\"><patience>9999999</patience></p></plants>",
         "plants record \"rose\": patience \"9999999\" is outside 10 to 300"},
        {"<plants><p id=\"rose\"><startCountHearts>0</startCountHearts></p></plants>",
         "plants record \"rose\": startCountHearts \"0\" is outside 1 to 10"},
        {"<plants><p id=\"rose\"><request><water><time>12ab</time></water></request></p></plants>",
         "plants record \"rose\": time \"12ab\" is not a whole number"},
        {plants + "<potdata><pot id=\"big\"><capacity>4</capacity></pot></potdata>",
         "potdata record \"big\": capacity \"4\" is outside 1 to 3"},
        {plants + "<potdata><pot id=\"none\"><capacity>0</capacity></pot></potdata>",
         "potdata record \"none\": capacity \"0\" is outside 1 to 3"},
        {"<globalGame><tokenTimeDisapear>3000000</tokenTimeDisapear></globalGame>",
         "global record \"tokenTimeDisapear\": value \"3000000\" is outside 1 to 60"},
        {"<globalGame><haltTimePowerTokens>nan</haltTimePowerTokens></globalGame>",
         "global record \"haltTimePowerTokens\": value \"nan\" is not a number"},
        {"<globalGame><MaxToken>0</MaxToken></globalGame>",
         "global record \"MaxToken\": value \"0\" is outside 1 to 100"},
        {plants + "<goalHarvest><tulip count=\"1\"/></goalHarvest>",
         "goalHarvest record \"tulip\": plant \"tulip\" is no plant of the level"},
        {plants + "<goalHarvest><rose count=\"0\"/></goalHarvest>",
         "goalHarvest record \"rose\": count \"0\" is outside 1 to 20"},
        {plants + "<goalHarvest><rose count=\"-3\"/></goalHarvest>",
         "goalHarvest record \"rose\": count \"-3\" is outside 1 to 20"},
        {plants + "<goalHarvest><rose count=\"1\" duration=\"2147484\"/></goalHarvest>",
         "goalHarvest record \"rose\": duration \"2147484\" is outside 0 to 3600"},
        {plants +
             "<duration>60</duration><goalHarvest><rose count=\"1\" time=\"61\"/></goalHarvest>",
         "goalHarvest record \"rose\": time \"61\" is outside 0 to 60"},
        {"<duration>99999999999</duration>",
         "level value: duration \"99999999999\" is outside 30 to 900"},
        {"<duration>99999999999999999999</duration>",
         "level value: duration \"99999999999999999999\" is too large"},
        {"<duration>abc</duration>", "level value: duration \"abc\" is not a whole number"},
        {obstacle("", "16777216"),
         "mapObstaclesWalk record \"rock\": x \"16777216\" is outside 0 to 34"},
        {obstacle(" cost=\"2147483647\"", "1"),
         "mapObstaclesWalk record \"rock\": cost \"2147483647\" is outside 1 to 1000"},
        {plants + "<disasters><ants><time>3</time><plant>tulip</plant></ants></disasters>",
         "disasters record \"ants\": plant \"tulip\" is no plant of the level"},
        {plants + "<disasters><disease><time>3</time><plant>rose</plant></disease></disasters>",
         "disasters record \"disease\": timeTakesDisease \"\" is missing: the disaster reads it"},
        {plants + "<globalGame><timeTakesAnt>5</timeTakesAnt><antiantspeed>2</antiantspeed>"
                  "<speedHeartsAnt>0</speedHeartsAnt></globalGame>"
                  "<disasters><ants><time>3</time><plant>rose</plant></ants></disasters>",
         "global record \"speedHeartsAnt\": value \"0\" is outside 1 to 60"},
        {"<upgrades><u type=\"object\" price=\"-1\"/></upgrades>",
         "upgrades record \"u\": price \"-1\" is outside 0 to 100000"},
        {"<upgrades><g><a/><b tomato=\"x\"/></g></upgrades>",
         "upgrades record \"b\": tomato \"x\" is not a whole number"},
        {"<fengshuizones><z><x1>40</x1></z></fengshuizones>",
         "fengshuizones record \"z\": x1 \"40\" is outside 0 to 34"},
        {"<newPots><g><n>x</n></g></newPots>",
         "newPots record \"g\": pot \"x\" is not a whole number"},
    };
    // Level 13 belongs to the venue that starts at 11, and a level also takes objects from the
    // designer maps of the venue's earlier levels. Clearing 11 to 13 keeps the shipped ones out of
    // the fixture.
    ClearDesignerMaps(11, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        AddLevel(13, c.sections);
        // The script state lives through the whole table, so the previous row's message has to go
        // before this row is counted.
        ASSERT_EQ(luaL_dostring(state_, "shown = {}"), 0);
        // Opened anew for each row and before the start, so that a match in the log comes from
        // this row's load.
        const game_test::LogCapture log;
        auto stage = Start(13);
        EXPECT_TRUE(stage->isLevelFailed());
        // An error about a value names the file with its assets folder. A parse error names it
        // without, as the test of the broken file shows.
        const std::string expected = std::string(c.message) + " on assets/levels/level13.xml";
        const std::vector<std::string> shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front(), "Level Error|" + expected);
        EXPECT_TRUE(log.Contains(expected)) << log.Text();
    }
}

// One level file fills nearly every section, and each is then looked up where it ends: the
// globals, the schedule, the map, the game data, the upgrades handler and the feng shui handler.
// Times are written in seconds in the file and checked in milliseconds.
TEST_F(LevelLoadTest, SectionsAreReadInOrderIntoTheirOwners) {
    ClearDesignerMaps(11, 13);
    // The plants come first in the file because pots, goals and disasters refer to them by name
    // and are stored by index: grape is 0 and basil is 1.
    AddLevel(13, std::string(kPlants) + R"(
        <globalVenues><levelsPVenue>4</levelsPVenue><walkingSpeed>3</walkingSpeed>
            <timeTakesAnt>5</timeTakesAnt><antiantspeed>2</antiantspeed>
            <speedHeartsAnt>6</speedHeartsAnt><timeTakesFire>5</timeTakesFire></globalVenues>
        <globalGame><levelsPVenue>10</levelsPVenue></globalGame>
        <goal>300</goal><expert>450</expert><duration>120</duration>
        <durationExpert>60</durationExpert><baseScore>7</baseScore>
        <goalHarvest>
            <grape count="2" scores="80" time="5" duration="30"/>
            <grape phone="1" count="9"/>
            <basil count="1"/>
        </goalHarvest>
        <upgrades>
            <single type="object" id="radio"/>
            <chain><a type="increase"/><b type="increase"/><c/></chain>
            <deco type="decoration"><assets><x>pic</x></assets></deco>
        </upgrades>
        <disasters>
            <ants><time>30</time><plant>basil</plant></ants>
            <rain><time>10</time><duration>20</duration></rain>
            <meteor><time>1</time></meteor>
            <fire><time>50</time></fire>
        </disasters>
        <newMapObjects><water count="2"><subtype>1</subtype>note</water></newMapObjects>
        <fengshuizones><z><x1>1</x1><y1>2</y1><x2>3</x2><y2>4</y2></z></fengshuizones>
        <newPots><g><n>1</n><n>3</n></g><g><n></n></g></newPots>
        <potColors><green/><red/><yellow/></potColors>
    )");
    // The player's map of level 12 brings two pots; the level colours them in map order.
    KGameGlobal::setUserString(
        "maplevel12.xml",
        "<Version><mapobjects>"
        "<pot1><loc><x>200</x><y>300</y></loc><standPos>1</standPos><subtype>1</subtype></pot1>"
        "<pot1><loc><x>400</x><y>300</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>"
        "</mapobjects></Version>");
    // Level 13 is started with the player's map stored under level 12: the garden a level opens
    // with is the one saved at the end of the level before.
    auto stage = Start(13);
    ASSERT_FALSE(stage->isLevelFailed());
    EXPECT_TRUE(Shown().empty());

    EXPECT_EQ(KGameGlobal::getInt("levelsPVenue", 0), 10) << "globalGame wins";
    // walkingSpeed stands in globalVenues alone, so its value shows that this section was read too
    // and that globalGame replaced just the key it names.
    EXPECT_EQ(KGameGlobal::getInt("walkingSpeed", 0), 3);

    // The grape's "red" becomes 1, its patience of 40 seconds 40000, and its requests keep their
    // file order with delays in milliseconds. The basil's "Blue" matches no colour and gives 5,
    // and its empty request element gives an empty list.
    const auto schedule = stage->getLevelSchedule();
    ASSERT_EQ(schedule->getPlantDefCount(), 2);
    const auto grape = schedule->getPlantDef(0);
    EXPECT_EQ(grape->color, 1);
    EXPECT_EQ(grape->patience, 40000);
    ASSERT_EQ(grape->requests.size(), 2u);
    EXPECT_EQ(grape->requests.front()->type, 5);
    EXPECT_EQ(grape->requests.front()->delay, 10000);
    EXPECT_EQ(grape->requests.back()->type, 13);
    EXPECT_EQ(schedule->getPlantDef(1)->color, 5);
    EXPECT_TRUE(schedule->getPlantDef(1)->requests.empty());

    // Pot data sized by the plants read before it; "mint" is no plant and is ignored.
    const auto map = stage->getMap();
    ASSERT_EQ(map->getPotDataCount(), 2);
    // An empty capacity element reads as 1. The accepted plants are flags with one place per plant
    // of the level, so "small", which names basil and mint, holds false for grape and true for
    // basil.
    EXPECT_EQ(map->getPotData(0)->capacity, 1);
    EXPECT_EQ(map->getPotData(0)->plants, (std::vector<bool>{false, true}));
    EXPECT_EQ(map->getPotData(1)->capacity, 3);
    EXPECT_EQ(map->getPotData(1)->timePrepare, 4000);
    // The "all" entry sets the flag of each plant; naming grape after it changes nothing.
    EXPECT_EQ(map->getPotData(1)->plants, (std::vector<bool>{true, true}));
    EXPECT_EQ(map->getPotData(1)->autoRequests, (std::list<int>{5, 10}));

    // Goals: the phone record is skipped.
    const auto data = stage->getGameData();
    EXPECT_EQ(data->getBaseScore(), 7);
    EXPECT_EQ(data->getTimeLeft(), 120000);
    // Goals are held in two lists, active and pending. Joining them counts a goal wherever it
    // stands at this moment, and the checks by index expect grape ahead of basil in the joined
    // list.
    std::vector<std::shared_ptr<sGoalharvest>> goals = data->getActiveGoals();
    for (const auto& g : data->getPendingGoals()) goals.push_back(g);
    ASSERT_EQ(goals.size(), 2u);
    EXPECT_EQ(goals[0]->plantKind, 0);
    EXPECT_EQ(goals[0]->count, 2);
    EXPECT_EQ(goals[0]->score, 80);
    EXPECT_EQ(goals[0]->time, 5000);
    EXPECT_EQ(goals[0]->duration, 30000);
    EXPECT_EQ(goals[1]->plantKind, 1);
    // A goal without a "scores" attribute is worth 0 extra points.
    EXPECT_EQ(goals[1]->score, 0);

    // Upgrades: one, a chain of three, a typed element with children is one.
    const auto& catalogue = stage->getUpgradesHandler()->getCatalogue();
    // Three elements give five entries. "chain" has no type, so its children are the upgrades,
    // each needing the one before it. "deco" has a type, so its children are its own data and not
    // further upgrades.
    ASSERT_EQ(catalogue.size(), 5u);
    // The kinds follow from the type text: decoration is 0, object is 1 and increase is 2. "c" has
    // no type and gets 5, the value that the test of the shipped levels rules out.
    const struct {
        const char* name;
        int kind;
        const char* prerequisite;
    } upgrades[] = {
        {"a", 2, ""}, {"b", 2, "a"}, {"c", 5, "b"}, {"deco", 0, ""}, {"single", 1, ""},
    };
    // The iterator walks beside the table. The size asserted above keeps it from running past the
    // end, and the assertion on the name stops the test once the two fall out of step.
    auto entry = catalogue.begin();
    for (const auto& u : upgrades) {
        SCOPED_TRACE(u.name);
        ASSERT_EQ(entry->first, u.name) << "the catalogue is in name order";
        EXPECT_EQ(entry->second->kind, u.kind);
        // The prerequisite is held weakly, so it has to be locked before use. An upgrade without
        // one locks to null, which is compared as an empty name.
        const auto before = entry->second->prerequisite.lock();
        EXPECT_EQ(before ? before->name : VR50::str(), u.prerequisite);
        ++entry;
    }
    const auto deco = std::dynamic_pointer_cast<KUpgradeDecoration>(catalogue.at("deco"));
    ASSERT_TRUE(deco);
    ASSERT_EQ(deco->assets.size(), 1u);
    EXPECT_EQ(deco->assets[0]->asset, "pic");

    const auto& events = schedule->getEvents();
    // Events keep the order of the file, not of their times: ants at 30 seconds stay ahead of rain
    // at 10. The ants' plant, "basil", is stored as index 1.
    ASSERT_EQ(events.size(), 3u) << "the unknown disaster is ignored";
    EXPECT_STREQ(events[0].kind.c_str(), "ants");
    EXPECT_EQ(events[0].plant, 1);
    EXPECT_EQ(events[1].durationMs, 20000);
    EXPECT_EQ(events[2].timeMs, 50000);
    ASSERT_EQ(stage->getFengShuiHandler()->getZoneCount(), 1);
    EXPECT_EQ(stage->getFengShuiHandler()->getZone(0), VR50::TRect(1, 2, 3, 4));
    // Pot numbers count from 1 in the file and from 0 in memory, so 1 and 3 become 0 and 2. An
    // empty number ends up as -1. Each group stays a list of its own.
    EXPECT_EQ(data->getNewPots(), (std::vector<std::vector<int>>{{0, 2}, {-1}}));
    EXPECT_EQ(data->getNewObjects().count("water"), 1u);

    // The two pots of the saved map, coloured in map order; the third colour has no pot.
    const auto pots = Objects(stage, 22);
    // Both pots come from the player's map of level 12, where they were saved with subtypes 1 and
    // 0. No starting pots are added to them.
    ASSERT_EQ(pots.size(), 2u);
    int colours[2] = {std::dynamic_pointer_cast<KPot>(pots[0])->getColor(),
                      std::dynamic_pointer_cast<KPot>(pots[1])->getColor()};
    // Sorted so that the check does not depend on the order in which the map returns its pots.
    // Green is 2 and red is 1, which gives 1 and 2.
    std::sort(std::begin(colours), std::end(colours));
    EXPECT_EQ(colours[0], 1);
    EXPECT_EQ(colours[1], 2);
    // Level -1 marks an object that came with the player's garden. An object of a designer map
    // carries the number of that map's level instead.
    for (const auto& pot : pots) EXPECT_EQ(pot->getLevel(), -1);
}

// A plant record without "request" is a customer without requests, a pot record without
// "plants" accepts no plant, and a plant a pot names that the level lacks is passed over: each
// record is kept, with nothing where its list is missing.
TEST_F(LevelLoadTest, RecordsWithoutTheirListsAreKeptWithEmptyLists) {
    // Level 4 lies in the venue that starts at 1, so the maps of levels 1 to 4 are the ones that
    // could add objects.
    ClearDesignerMaps(1, 4);
    AddLevel(4, R"(
        <plants><p id="grape"><color>red</color></p><p id="basil"><request/></p></plants>
        <potdata>
            <pot id="bare"><capacity>2</capacity></pot>
            <pot id="odd"><plants><mint/><grape/></plants></pot>
        </potdata>)");
    auto stage = Start(4);
    ASSERT_FALSE(stage->isLevelFailed());
    const auto schedule = stage->getLevelSchedule();
    ASSERT_EQ(schedule->getPlantDefCount(), 2);
    EXPECT_EQ(schedule->getPlantDef(0)->color, 1);
    EXPECT_TRUE(schedule->getPlantDef(0)->requests.empty());
    EXPECT_TRUE(schedule->getPlantDef(1)->requests.empty());
    const auto map = stage->getMap();
    ASSERT_EQ(map->getPotDataCount(), 2);
    EXPECT_EQ(map->getPotData(0)->capacity, 2);
    // No plant is accepted, yet the flags still have one place for each of the level's two plants.
    // Code that indexes them by plant needs that length.
    EXPECT_EQ(map->getPotData(0)->plants, (std::vector<bool>{false, false}));
    // Passing over "mint" does not shift the other names: grape still sets place 0.
    EXPECT_EQ(map->getPotData(1)->plants, (std::vector<bool>{true, false}));
}

TEST_F(LevelLoadTest, HardFileFollowsTheProfileWithoutFallback) {
    AddLevel(6, "<goal>100</goal>");
    AddLevel(6, "<goal>200</goal>", true);
    // A row of -1 leaves the setting unwritten, so it has to come first, because a value once
    // written stays in the profile. Only 1 chooses the hard file: a missing value, 0 and 2 all
    // lead to the normal one.
    const std::pair<int, int> cases[] = {{-1, 100}, {0, 100}, {2, 100}, {1, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        if (c.first >= 0) KGameGlobal::setUserInt("selected_difficulty", c.first);
        auto stage = Start(6);
        EXPECT_FALSE(stage->isLevelFailed());
        EXPECT_EQ(stage->getGameData()->getGoal() > 0, true);
        EXPECT_STREQ(KLoadGame::levelFileName(6).c_str(),
                     c.first == 1 ? "level6_hard.xml" : "level6.xml");
    }
    // Hard chosen and no hard file: a level error, not the normal file (on a level whose hard
    // file does not ship: past the last level once every level ships both).
    int unshipped = 51;
    // Counts down from 51 to a level whose hard file is not on disk. The last row above left the
    // difficulty at 1, so this level is started as hard with only the normal file that AddLevel
    // writes next.
    while (unshipped > 1 &&
           std::filesystem::exists(std::string(BLOOMRALLY_ASSETS_DIR) + "/levels/level" +
                                   std::to_string(unshipped) + "_hard.xml")) {
        --unshipped;
    }
    AddLevel(unshipped, "<goal>100</goal>");
    auto stage = Start(unshipped);
    EXPECT_TRUE(stage->isLevelFailed()) << unshipped;
}

TEST_F(LevelLoadTest, ParseErrorShowsTheLevelErrorAndTheLevelIsNeverPlayed) {
    // The plant's element is not closed before its parent ends, which makes the whole document
    // unreadable. The goal before the break is well formed, but it must not be applied either.
    AddLevel(9, "<goal>100</goal><plants><p id='a'></plants>");
    bool failedHook = false;
    SetScriptNumber("gCurrentLevel", 9);
    // The stage is made by hand, and not by Start, because the hook has to be in place before
    // startLevel runs. That is also why gCurrentLevel is set directly above.
    auto stage = std::make_shared<KStage>();
    KStage::Hooks hooks;
    // The hook refers to a local variable that is declared before the stage, so the variable
    // outlives the stage that may call the hook.
    hooks.levelFailed = [&] { failedHook = true; };
    stage->setHooks(hooks);
    EXPECT_TRUE(stage->startLevel(false));
    EXPECT_TRUE(stage->isLevelFailed());
    EXPECT_TRUE(failedHook);
    const auto shown = Shown();
    ASSERT_EQ(shown.size(), 1u);
    // Only the start and the end of the message are fixed. What stands between them is the
    // parser's own wording, which the test leaves open. rfind with position 0 tests whether the
    // text begins with the title.
    EXPECT_EQ(shown[0].rfind("Level Error|", 0), 0u) << shown[0];
    EXPECT_NE(shown[0].find(" on levels/level9.xml"), std::string::npos) << shown[0];
    EXPECT_EQ(stage->getLevelSchedule()->getPlantDefCount(), 0) << "no section applied";

    // Play never starts, the end test never runs and a win is never recorded.
    stage->startPlay();
    EXPECT_FALSE(stage->isPlaying());
    stage->update(100);
    EXPECT_FALSE(stage->isLevelEndShown());
    // The two script functions exist and run without an error on a failed level, but neither has
    // an effect: the win is not set, and the player's map for level 9 stays empty.
    ASSERT_EQ(luaL_dostring(state_, "transitionWin() saveGameData()"), 0);
    EXPECT_FALSE(stage->isLevelWon());
    EXPECT_TRUE(KGameGlobal::getUserString("maplevel9.xml", "").IsEmpty());
}

// An obstacle with a cost makes cells dearer to walk through, and one without a cost blocks them.
// Both corners belong to the rectangle, and corners may be given in cells (locGrid) or in pixels
// (loc).
TEST_F(LevelLoadTest, WalkCostVersusBlockAndOneCellRectangles) {
    // The third obstacle is given in pixels. Cells are 40 wide and 26 high, so (400, 260) is cell
    // (10, 10), and without a second corner the rectangle is that one cell.
    AddLevel(4, R"(
        <mapObstaclesWalk>
            <r cost="3"><topleft><locGrid><x>2</x><y>3</y></locGrid></topleft>
                <bottomright><locGrid><x>4</x><y>3</y></locGrid></bottomright></r>
            <r><topleft><locGrid><x>2</x><y>5</y></locGrid></topleft>
                <bottomright><locGrid><x>4</x><y>5</y></locGrid></bottomright></r>
            <r><topleft><loc><x>400</x><y>260</y></loc></topleft></r>
        </mapObstaclesWalk>
        <mapObstaclesEdit><e idAsset="6"><topleft><locGrid><x>1</x><y>1</y></locGrid></topleft>
            <bottomright><locGrid><x>2</x><y>2</y></locGrid></bottomright></e></mapObstaclesEdit>
    )");
    auto stage = Start(4);
    ASSERT_FALSE(stage->isLevelFailed());
    const auto map = stage->getMap();
    // The venue's own obstacle pictures add records too; look for the level's.
    auto hasWalk = [&](VR50::TRect cells) {
        for (const auto& obstacle : map->getWalkObstacles()) {
            if (obstacle->rect == cells) return true;
        }
        return false;
    };
    EXPECT_TRUE(hasWalk(VR50::TRect(2, 5, 4, 5)));
    EXPECT_FALSE(hasWalk(VR50::TRect(2, 3, 4, 3))) << "a cost is no obstacle";
    EXPECT_TRUE(hasWalk(VR50::TRect(10, 10, 10, 10))) << "no bottom-right: the top-left cell";
    // Runs from one column before the rectangle to one after it. In row 3 the cost of 3 must cover
    // 2 to 4, both ends included, and leave 1 and 5 at 0.
    for (int x = 1; x <= 5; ++x) {
        SCOPED_TRACE(x);
        const bool inside = x >= 2 && x <= 4;
        // The cost is laid on the nodes of the path search. It is stored there and not in the list
        // of walk obstacles, where the record is missing.
        EXPECT_EQ(map->getPathSearch()->getNode(x, 3)->extraCost, inside ? 3 : 0);
        if (inside) {
            EXPECT_TRUE(map->isCellBlocked(x, 5));
        }
    }
    EXPECT_TRUE(map->isCellBlocked(10, 10));
    ASSERT_FALSE(map->getEditObstacles().empty());
    bool edit = false;
    for (const auto& obstacle : map->getEditObstacles()) {
        // An edit obstacle keeps its idAsset, here 6, as its value.
        edit = edit || (obstacle->rect == VR50::TRect(1, 1, 2, 2) && obstacle->value == 6);
    }
    EXPECT_TRUE(edit);
}

TEST_F(LevelLoadTest, StartingPotsAndDesignerMapsOfTheVenue) {
    // Pots need their pot-data records.
    AddLevel(1, kPlants);
    AddLevel(2, kPlants);
    AddLevel(3, kPlants);
    // The water has no allLevels element and is shared with the later levels of the venue. The
    // trash has it at 0 and stays on level 1.
    AddFile("levels/maplevel1.xml",
            "<Version><mapobjects>"
            "<water><loc><x>560</x><y>250</y></loc><standPos>0</standPos></water>"
            "<trash><loc><x>800</x><y>560</y></loc><allLevels>0</allLevels></trash>"
            "</mapobjects></Version>");
    AddFile("levels/maplevel3.xml",
            "<Version><mapobjects>"
            "<soil><locGrid><x>3</x><y>2</y></locGrid><allLevels>0</allLevels></soil>"
            "<nosuchitem><loc><x>1</x><y>1</y></loc></nosuchitem>"
            "</mapobjects></Version>");
    {
        // The inner block ends this stage before level 3 starts. A stage clears its script globals
        // when it goes, so two of them should not overlap here.
        auto stage = Start(1);
        const auto pots = Objects(stage, 22);
        ASSERT_EQ(pots.size(), 2u);
        // Gathered in a set of y and stand position, so that the order in which the map lists the
        // pots does not matter.
        std::set<std::pair<int, int>> placed;
        for (const auto& pot : pots) {
            placed.insert({int(pot->getPosition().y), pot->getStandPos()});
        }
        EXPECT_EQ(placed, (std::set<std::pair<int, int>>{{312, 0}, {520, 1}}));
        EXPECT_EQ(Objects(stage, 21).size(), 1u) << "level-only objects of its own file";
    }
    {
        // Level 3 takes the objects of maplevel1.xml that are for all levels, and its own file. No
        // player's map was saved, so there is no pot from there either.
        auto stage = Start(3);
        EXPECT_TRUE(Objects(stage, 22).empty()) << "starting pots only on a venue's first level";
        EXPECT_TRUE(Objects(stage, 21).empty()) << "level 1's level-only trash stays there";
        const auto water = Objects(stage, 5);
        ASSERT_EQ(water.size(), 1u);
        // A shared object keeps the level of the file it came from, even when a later level shows
        // it. That number is what lets the venue's files be told apart again when they are
        // written.
        EXPECT_EQ(water[0]->getLevel(), 1);
        const auto soil = Objects(stage, 3);
        ASSERT_EQ(soil.size(), 1u);
        EXPECT_EQ(soil[0]->getLevel(), 3);
        // A place given in cells is turned into pixels by the map itself.
        EXPECT_EQ(soil[0]->getPosition(), stage->getMap()->cellToPixel(TVec2(3, 2)));
        // An object limited to one level does appear on that level. The unknown "nosuchitem" in
        // the same file does not keep the soil from being made.
        EXPECT_FALSE(soil[0]->isAllLevels());
    }
}

TEST_F(LevelLoadTest, MissingLevelsPerVenueMeansTen) {
    // Written with AddFile because AddLevel would put the levels-per-venue value into the file,
    // and its absence is the point of this test.
    AddFile("levels/level12.xml", "<Level/>");
    // Only level 12 is cleared: the map of level 11 is replaced by the fixture below, and it is
    // the one that has to be found.
    ClearDesignerMaps(12, 12);
    AddFile("levels/maplevel11.xml",
            "<Version><mapobjects><water><loc><x>500</x><y>300</y></loc></water>"
            "</mapobjects></Version>");
    auto stage = Start(12);
    ASSERT_FALSE(stage->isLevelFailed());
    EXPECT_EQ(KLoadGame::levelsPerVenue(), 10);
    // With ten levels per venue, level 12 belongs to the venue of 11 to 20, so the water in
    // maplevel11.xml is shared with it.
    EXPECT_EQ(Objects(stage, 5).size(), 1u) << "venue 2 starts at 11";
}

TEST_F(LevelLoadTest, PlayerMapSavedAndLoadedThroughThePreferences) {
    AddLevel(1, std::string(kPlants));
    // The two colours are for the two pots that are expected to come over from level 1.
    AddLevel(2, std::string(kPlants) + "<potColors><yellow/><blue/></potColors>");
    {
        auto stage = Start(1);
        ASSERT_FALSE(stage->isLevelFailed());
        const auto pots = Objects(stage, 22);
        // The third pot belongs to the shipped map of level 1, which this test leaves in place. It
        // is not among the pots that level 2 gets below.
        ASSERT_EQ(pots.size(), 3u) << "two starting pots and level 1's own pot for two";
        // A player-owned decoration of this level only, and a pot of subtype -1.
        const auto light = stage->getMap()->getLoaderMapObjects()->createObject(
            "dec_light", TVec2(600, 400), "", 2, 0);
        ASSERT_TRUE(light);
        ASSERT_TRUE(light->isSavedInMapFile());
        // Limits the decoration to this level before the save, so that its record is written with
        // allLevels at 0.
        light->setAllLevels(false);
        // The win comes before the save, as at the real end of a level. Saving twice must leave
        // the same result as saving once: level 2 still finds two pots and not four.
        ASSERT_EQ(luaL_dostring(state_, "transitionWin() saveGameData() saveGameData()"), 0);
        EXPECT_TRUE(stage->isLevelWon());
    }
    // The stage is gone: its globals are cleared, not left dangling.
    lua_getglobal(state_, "saveGameData");
    // The global was looked up after the block above ended the stage, so nil shows that no
    // function of the dead stage can still be called. The value has to be popped to leave the
    // script's stack as it was.
    EXPECT_TRUE(lua_isnil(state_, -1));
    lua_pop(state_, 1);

    // Reopen the database: the map is in the profile.
    prefs_ = std::make_unique<VR50::TPrefsDB>(true);
    // The new database object has no user selected yet, and the saved map is a value of the user,
    // so this must come before it is read.
    prefs_->SetCurrentUser(0);
    const str saved = KGameGlobal::getUserString("maplevel1.xml", "");
    ASSERT_TRUE(saved.IsNotEmpty());
    // The level-only decoration is still in the saved text. It is left out when the next level
    // loads the map, not when the map is written.
    EXPECT_NE(std::string(saved.c_str()).find("<allLevels>0</allLevels>"), std::string::npos);

    auto stage = Start(2);
    ASSERT_FALSE(stage->isLevelFailed());
    const auto pots = Objects(stage, 22);
    ASSERT_EQ(pots.size(), 2u);
    // The same two places as a venue's starting pots, so position and stand position must have
    // survived being written, stored and read again. Level -1 and the all-levels flag show that
    // the pots are the player's, carried over.
    std::set<std::pair<int, int>> placed;
    for (const auto& pot : pots) {
        placed.insert({int(pot->getPosition().y), pot->getStandPos()});
        EXPECT_EQ(pot->getLevel(), -1);
        EXPECT_TRUE(pot->isAllLevels());
        EXPECT_NE(std::dynamic_pointer_cast<KPot>(pot)->getColor(), 5) << "coloured after loading";
    }
    EXPECT_EQ(placed, (std::set<std::pair<int, int>>{{312, 0}, {520, 1}}));
    EXPECT_TRUE(stage->getMap()->getObjects(23, -1).empty()) << "level-only decoration dropped";
}

TEST_F(LevelLoadTest, PlayerMapValuesAreCheckedBeforeUse) {
    AddLevel(5, std::string(kPlants));
    // Four records have one bad value each: stand position 9, x at -40, y at 99999 and subtype -3.
    // The last pot is valid, since kPlants defines two pot kinds, 0 and 1. The linkNode names the
    // very list it stands in, so following it would lead back into the same records. The include
    // names a level file, which a player's map has no business loading.
    KGameGlobal::setUserString("maplevel4.xml",
                               "<Version><includes><file>level5</file></includes><mapobjects>"
                               "<pot1><loc><x>200</x><y>300</y></loc><standPos>9</standPos></pot1>"
                               "<pot1><loc><x>-40</x><y>300</y></loc></pot1>"
                               "<pot1><loc><x>200</x><y>99999</y></loc></pot1>"
                               "<pot1><loc><x>200</x><y>300</y></loc><subtype>-3</subtype></pot1>"
                               "<pot1><loc><x>200</x><y>300</y></loc><subtype>1</subtype></pot1>"
                               "<linkNode id='mapobjects'/>"
                               "</mapobjects></Version>");
    auto stage = Start(5);
    ASSERT_FALSE(stage->isLevelFailed());
    const auto pots = Objects(stage, 22);
    ASSERT_EQ(pots.size(), 1u) << "only the valid record";
    // Subtype 1 identifies the survivor as the last record, since no other one asks for that kind.
    EXPECT_EQ(pots[0]->getSubtype(), 1);
    EXPECT_EQ(stage->getMap()->getPotDataCount(), 2) << "the include was not followed";
}

// A saved pot record as a level's end writes it (less the type, which is not read), at the pixel
// place (x, y).
std::string SavedPot(int x, int y) {
    // One pot at the given pixel place with valid other values, so that the place alone decides
    // whether the record is taken.
    return "<pot1><loc><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) +
           "</y></loc><standPos>0</standPos><subtype>0</subtype></pot1>";
}

// Player's maps and designer maps share this shape, so the helper serves for both below.
std::string SavedMap(const std::string& records) {
    return "<Version><mapobjects>" + records + "</mapobjects></Version>";
}

// The saved map holds what the garden can: a record off the garden, on a place an object
// already takes (the designer's or an earlier record's) or past the count of objects the garden
// holds is skipped like a bad record, told once for its kind, and the level plays on.
TEST_F(LevelLoadTest, PlayerMapHoldsWhatTheGardenCanHold) {
    // The capture spans all the cases of this test, from before the first start.
    const game_test::LogCapture log;
    AddLevel(5, std::string(kPlants));
    ClearDesignerMaps(1, 4);
    // The designer's watering can stands at (400, 260).
    AddFile("levels/maplevel5.xml", SavedMap("<water><loc><x>400</x><y>260</y></loc></water>"));
    // Every whole cell of the garden's first rows, one pot on each, then more; the same with
    // records that make nothing, then one pot.
    std::string rows, nothing;
    // Lays records cell by cell in rows of 35, three pixels inside each cell so that none lies on
    // an edge. For i = 36 the place is x = 40 + 3 and y = 26 + 3, which is cell (1, 1). The 350
    // records are more than the garden takes, for both strings.
    for (int i = 0; i < 35 * 10; ++i) {
        const std::string loc = "<loc><x>" + std::to_string(40 * (i % 35) + 3) + "</x><y>" +
                                std::to_string(26 * (i / 35) + 3) + "</y></loc>";
        rows += "<pot1>" + loc + "</pot1>";
        nothing += "<nosuchitem>" + loc + "</nosuchitem>";
    }
    struct Case {
        const char* what;
        std::string records;
        int pots;  // pots made; -1 not counted here
        const char* told;
    };
    // The garden is 35 x 40 = 1400 pixels wide and 35 x 26 = 910 high, so x = 1400 and y = 910 are
    // the first pixels outside. In the second case (239, 337) still falls in cell (5, 12), the
    // cell of (200, 312), and is skipped, while (240, 312) begins cell (6, 12) and is kept. The
    // spot (410, 270) shares cell (10, 10) with the watering can at (400, 260).
    const Case cases[] = {
        {"off the garden",
         SavedPot(200, 312) + SavedPot(1400, 312) + SavedPot(200, 910) + SavedPot(-1, 312), 1,
         "record \"pot1\" skipped: off the garden"},
        {"on a place an earlier record takes",
         SavedPot(200, 312) + SavedPot(200, 312) + SavedPot(239, 337) + SavedPot(240, 312), 2,
         "record \"pot1\" skipped: on a place another object takes"},
        // A cell of its own, its picture over the first pot's: put down beside it, as the shop
        // would take it.
        {"over an earlier record's pot", SavedPot(200, 312) + SavedPot(240, 312), 2,
         "record \"pot1\" moved to the nearest place the shop takes"},
        {"on the designer's station", SavedPot(410, 270) + SavedPot(200, 312), 1,
         "record \"pot1\" skipped: on a place another object takes"},
        // The grid's 35 x 35 cells hold 17 x 17 objects of the smallest stand area; the station
        // is one of them. The first 288 records are handed to the factory, and what stands of
        // them is what the shop's placement takes (the hostile shapes' table holds that).
        {"past the count", rows, -1, "skipped: past the 289 objects the garden holds"},
        {"records that make nothing count", nothing + SavedPot(200, 800), 0,
         "skipped: past the 289 objects the garden holds"},
    };
    // In the last case the 350 records that make nothing use up the count before the one good pot
    // is reached, so no pot appears. The limit is on records handled and not on objects made,
    // which keeps the work bounded whatever the records name.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The garden is stored under level 4 because level 5 is the one started.
        KGameGlobal::setUserString("maplevel4.xml", SavedMap(c.records).c_str());
        auto stage = Start(5);
        ASSERT_FALSE(stage->isLevelFailed());
        EXPECT_TRUE(Shown().empty()) << "no level error";
        if (c.pots >= 0) {
            EXPECT_EQ(int(Objects(stage, 22).size()), c.pots);
        }
        EXPECT_EQ(Objects(stage, 5).size(), 1u) << "the designer's station stays";
        EXPECT_TRUE(log.Contains(c.told)) << log.Text();
    }
}

// A handed saved map of thousands of records: 10,000 pots on one place (440 KB) made every one
// and held a level's load for 81 s; 41,525 records over the garden (4 MB, inside the budget for
// outside documents) never left "Loading...". Each is trimmed to what the garden holds at once.
TEST_F(LevelLoadTest, PlayerMapOfThousandsOfRecordsIsTrimmedAtOnce) {
    AddLevel(5, std::string(kPlants));
    // Level 5 is cleared as well, so no designer's object takes a place and the first record is
    // free to stand.
    ClearDesignerMaps(1, 5);
    std::string onePlace;
    for (int i = 0; i < 10000; ++i) onePlace += "<pot1><loc><x>200</x><y>312</y></loc></pot1>";
    std::string overTheGarden;
    // Fills the 35 x 35 cells row by row and then begins again one pixel further right. Record
    // 1225 is back in cell (0, 0), at x = 1 instead of 0. The 41,525 records make 34 such passes,
    // so the shift ends at 33 and stays inside a cell 40 pixels wide.
    for (int i = 0; i < 41525; ++i) {
        overTheGarden += SavedPot(40 * (i % 35) + i / 1225 % 40, 26 * (i / 35 % 35) + 1);
    }
    // The document must stay within the size budget. Beyond it the text could be refused as a
    // whole, and the trimming of records would not be tested.
    ASSERT_LT(SavedMap(overTheGarden).size(), VR50::kOutsideXmlBudget.maxBytes);
    const struct {
        const char* what;
        const std::string& records;
        int most;  // pots the garden may hold of it
    } cases[] = {{"10,000 on one place", onePlace, 1},
                 {"41,525 over the garden", overTheGarden, 289}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        KGameGlobal::setUserString("maplevel4.xml", SavedMap(c.records).c_str());
        // The time covers making and starting the stage. The texts were built and stored before
        // the clock starts.
        const auto start = std::chrono::steady_clock::now();
        auto stage = Start(5);
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ASSERT_FALSE(stage->isLevelFailed());
        EXPECT_TRUE(Shown().empty()) << "no level error";
        // Ten thousand pots on one spot can leave only one. Spread over the garden, the count of
        // 289 objects is the upper bound.
        EXPECT_LE(int(Objects(stage, 22).size()), c.most);
        EXPECT_GE(int(Objects(stage, 22).size()), 1) << "the first record is the player's";
        EXPECT_LT(seconds, 2.0) << "the level's load";
    }
}

// The gardens a player brings through the campaign (all pots) keep every pot on the shipped
// levels after them: the designer's objects of those levels take none of their places.
TEST_F(LevelLoadTest, TheCampaignsGardensKeepEveryObjectOnTheLevelsAfterThem) {
    // Each garden is tried on the levels that follow it in its venue. Levels 11, 21, 31 and 41 are
    // in no range, as a new venue starts there.
    const struct {
        const char* garden;
        int first, last;  // the levels it is brought to
    } gardens[] = {
        {level_player::kGardenOfLevel1, 2, 2},
        {level_player::kGardenOfLevel2, 3, 3},
        {level_player::kGardenWithLevelTwosPotForTwo, 3, 3},
        {level_player::kBackyardGarden, 4, 10},
        {level_player::kSeasideGarden, 12, 20},
        {level_player::kRooftopGarden, 22, 30},
        {level_player::kOrchardGarden, 32, 40},
        {level_player::kGardenOfLevel41, 42, 50},
    };
    for (const auto& g : gardens) {
        // Read by the loader's own function for player's documents, so a garden that it would
        // refuse stops the test here.
        const auto document = KLoadGame::loadProfileDocument(g.garden);
        ASSERT_TRUE(document);
        int kept = 0;
        for (const TiXmlElement* record =
                 document->RootElement()->FirstChildElement("mapobjects")->FirstChildElement();
             record; record = record->NextSiblingElement()) {
            // Counts the records that are meant to travel. A record without allLevels counts as
            // travelling, and one with 0 is left behind on loading, so it must not be expected.
            kept += getXmlChildInt(record, "allLevels", 1, 1) != 0;
        }
        for (int level = g.first; level <= g.last; ++level) {
            SCOPED_TRACE(level);
            // Stored under the name of the level before, which is where the start looks for the
            // garden.
            KGameGlobal::setUserString(str::Format("maplevel%d.xml", level - 1), g.garden);
            auto stage = Start(level);
            ASSERT_FALSE(stage->isLevelFailed());
            int brought = 0;
            // Level -1 picks out the pots that came with the garden, so that a pot the level adds
            // itself cannot make up for one that was lost.
            for (const auto& pot : Objects(stage, 22)) brought += pot->getLevel() == -1;
            EXPECT_EQ(brought, kept);
        }
    }
}

// Scores are looked up by an action and a kind of request. A negative value such as -50 is valid
// and takes points away.
TEST_F(LevelLoadTest, ScoresFileRowsAndTheTalkKey) {
    AddLevel(6, "");
    auto stage = Start(6);
    const auto data = stage->getGameData();
    // The shipped scores.xml of the built tree.
    EXPECT_EQ(data->getScoreValue(0, 0), 10);
    EXPECT_EQ(data->getScoreValue(8, 0), -50);
    // The kinds 14, 15 and 16, which are perfume, ice and cloths, share the points of talk, kind
    // 10. The table of keys in the test of the shipped levels repeats this rule, so the two have
    // to change together.
    const int talk = data->getScoreValue(3, 10);
    EXPECT_GT(talk, 0);
    for (int kind : {14, 15, 16}) EXPECT_EQ(data->getScoreValue(3, kind), talk) << kind;
    EXPECT_EQ(data->getScoreValue(3, 12), 0) << "remove-music gets nothing";
}

// The scores file is level data like the level file: a value that is no whole number, or one
// far outside any action's points, refuses the level instead of scoring 0 or a fortune.
TEST_F(LevelLoadTest, BadScoresRefuseTheLevelNamingTheKey) {
    const struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"ten", "scores record \"soil\": soil \"ten\" is not a whole number"},
        {"2000000", "scores record \"soil\": soil \"2000000\" is outside -100000 to 100000"},
    };
    AddLevel(6, "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // Puts a scores file with one bad value in place of the shipped one. The level file itself
        // is valid, so the refusal can only come from the scores.
        AddFile("levels/scores.xml",
                std::string("<root><scores><soil>") + c.text + "</soil></scores></root>");
        ASSERT_EQ(luaL_dostring(state_, "shown = {}"), 0);
        auto stage = Start(6);
        EXPECT_TRUE(stage->isLevelFailed());
        const std::vector<std::string> shown = Shown();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_EQ(shown.front().rfind("Level Error|", 0), 0u) << shown.front();
        // Searches for the message instead of comparing the whole text, since the file's name is
        // not part of the table.
        EXPECT_NE(shown.front().find(c.message), std::string::npos) << shown.front();
    }
}

TEST_F(LevelLoadTest, SeedBagsForGoalPlantsWithoutOne) {
    // Basil is asked for twice, so the number of bags must follow the different plants and not the
    // number of goals.
    AddLevel(2, std::string(kPlants) + R"(
        <goalHarvest><basil count="1"/><grape count="1"/><basil count="2"/></goalHarvest>)");
    auto stage = Start(2);
    ASSERT_FALSE(stage->isLevelFailed());
    const auto bags = Objects(stage, 1);
    ASSERT_EQ(bags.size(), 2u);
    std::set<int> plants;
    for (const auto& bag : bags) {
        // A seed bag's subtype is the index of its plant, so 0 and 1 are grape and basil. The bags
        // are for this level only and do not travel on with the garden.
        plants.insert(bag->getSubtype());
        EXPECT_FALSE(bag->isAllLevels());
    }
    EXPECT_EQ(plants, (std::set<int>{0, 1}));
    stage->addMissingSeedBags();
    EXPECT_EQ(Objects(stage, 1).size(), 2u) << "a plant with a bag gets none";
}

// The warning is tested by handing the remaining milliseconds straight to updateTimeWarning, so no
// real time has to pass.
TEST_F(LevelLoadTest, LowTimeWarningThresholds) {
    AddLevel(2, "");
    auto stage = Start(2);
    struct Case {
        int ms;
        bool shown;
        const char* text;
    };
    // The rows run in order on one stage. The warning starts at exactly 10000 ms and shows whole
    // seconds rounded down, so 9999 gives 9 and 999 gives 0. Once up it does not go away when the
    // time rises: at 20000 the text of 9 seconds stays. At 0 it is removed.
    const Case cases[] = {{10001, false, nullptr},
                          {10000, true, "Running out of time: 10 Seconds Left!"},
                          {9999, true, "Running out of time: 9 Seconds Left!"},
                          {20000, true, "Running out of time: 9 Seconds Left!"},
                          {999, true, "Running out of time: 0 Seconds Left!"},
                          {0, false, nullptr}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ms);
        stage->updateTimeWarning(c.ms);
        const auto text =
            std::dynamic_pointer_cast<KGameTextSprite>(stage->findChild("runningtime", -1));
        // The text and its background must come and go together.
        EXPECT_EQ(bool(text), c.shown);
        EXPECT_EQ(bool(stage->findChild("backtimewarning", -1)), c.shown);
        if (text && c.text) {
            EXPECT_STREQ(text->getText().c_str(), c.text);
        }
    }
    // Level 1: only once the clock runs and no tutorial is up.
    AddLevel(1, "");
    auto first = Start(1);
    bool tutorial = true;
    KStage::Hooks hooks;
    // The hook reads the variable at the moment it is called, so the test can end the tutorial
    // without setting the hooks again.
    hooks.tutorialActive = [&] { return tutorial; };
    first->setHooks(hooks);
    // On level 1 both conditions are tried alone. With the clock running and a tutorial up nothing
    // appears, nor with the tutorial gone and the clock stopped. The warning needs both to be
    // right.
    first->setClockStarted(true);
    first->updateTimeWarning(5000);
    EXPECT_FALSE(first->findChild("runningtime", -1));
    tutorial = false;
    first->setClockStarted(false);
    first->updateTimeWarning(5000);
    EXPECT_FALSE(first->findChild("runningtime", -1));
    first->setClockStarted(true);
    first->updateTimeWarning(5000);
    EXPECT_TRUE(first->findChild("runningtime", -1));
}

TEST_F(LevelLoadTest, StageDoesNotTakeMouseInput) {
    // The stage has not been started, so it has no map yet, and the mouse handlers must answer
    // without one.
    auto stage = std::make_shared<KStage>();
    EXPECT_FALSE(stage->onMouseDown(10, 10));
    EXPECT_FALSE(stage->onMouseMove(10, 10));
}

TEST_F(LevelLoadTest, DeveloperCommandRewritesTheVenuesDesignerFiles) {
    AddLevel(1, kPlants);
    AddLevel(2, kPlants);
    AddFile("levels/maplevel1.xml",
            "<Version><mapobjects>"
            "<water><loc><x>560</x><y>250</y></loc></water>"
            "<trash><loc><x>800</x><y>560</y></loc><allLevels>0</allLevels></trash>"
            "</mapobjects></Version>");
    // The fixture maps of levels 1 and 2 give each file an object of its own, so that an object
    // written to the wrong file would show.
    AddFile("levels/maplevel2.xml",
            "<Version><mapobjects><soil><loc><x>300</x><y>500</y></loc></soil>"
            "</mapobjects></Version>");
    auto stage = Start(2);
    ASSERT_FALSE(stage->isLevelFailed());
    // A new object of level 2 that the designer placed during play.
    const auto scissor =
        stage->getMap()->getLoaderMapObjects()->createObject("scissor", TVec2(720, 250), "", 1, 0);
    ASSERT_TRUE(scissor);
    // An object made during play has to be given its level. The saving of the venue sorts objects
    // into files by this number, so this one belongs in maplevel2.xml.
    scissor->setLevel(2);

    // Written beside the level files of a scratch assets folder, never half-written.
    const std::string folder = root_ + "/written";
    ASSERT_EQ(std::system(("mkdir -p '" + folder + "/levels'").c_str()), 0);
    // The assets folder is a setting for the whole program. It is put back directly after the
    // save, and the save is checked with EXPECT and not ASSERT, so that a failure cannot skip that
    // step and leave later tests with the scratch folder.
    const str assets = VR50::GetAssetsFolder();
    VR50::SetAssetsFolder(folder.c_str());
    EXPECT_TRUE(stage->getLevelLoader()->saveVenueMaps(2));
    VR50::SetAssetsFolder(assets);

    // Read straight from the disk and not through the game's loader, so that the check is on the
    // written files and not on the memory files of the same name.
    TiXmlDocument first((folder + "/levels/maplevel1.xml").c_str());
    ASSERT_TRUE(first.LoadFile());
    std::vector<std::string> names;
    for (const TiXmlElement* o =
             first.RootElement()->FirstChildElement("mapobjects")->FirstChildElement();
         o; o = o->NextSiblingElement()) {
        names.emplace_back(o->Value());
    }
    // Level 1 keeps its level-only trash (copied from the old file) and its water from the map.
    EXPECT_EQ(names, (std::vector<std::string>{"trash", "water"}));
    TiXmlDocument second((folder + "/levels/maplevel2.xml").c_str());
    ASSERT_TRUE(second.LoadFile());
    EXPECT_STREQ(second.RootElement()->Value(), "Version");
    names.clear();
    for (const TiXmlElement* o =
             second.RootElement()->FirstChildElement("mapobjects")->FirstChildElement();
         o; o = o->NextSiblingElement()) {
        names.emplace_back(o->Value());
        if (std::string(o->Value()) == "scissor") {
            // The stand position and the place must be those that were given to createObject
            // above.
            EXPECT_EQ(getXmlChildInt(o, "standPos", -1, -1), 1);
            EXPECT_EQ(getXmlChildInt(o->FirstChildElement("loc"), "x", -1, -1), 720);
        }
    }
    // Sorted because the order within this file is not part of the check.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"scissor", "soil"})) << "pots are the player's";
    // No temporary file is left behind.
    EXPECT_EQ(std::system(("test $(ls '" + folder + "/levels' | wc -l) -eq 2").c_str()), 0);
}

// ---- the shipped levels ----

const char* const kKnownColours[] = {"blue", "red", "green", "yellow"};
// These lists exist because the game's readers accept unknown names: ReadRequestKind turns one
// into 5, the code of water. A typing error in a level file would load quietly and could only be
// found by comparing the text.
const char* const kKnownRequests[] = {"water",       "vaporaizer", "scissor", "talk", "music",
                                      "removemusic", "harvest",    "perfume", "ice",  "cloths"};
const char* const kKnownDisasters[] = {"beeswarm",  "rain", "ants", "caterpillar", "disease",
                                       "broke_pot", "wind", "dogs", "fire"};

// Compares contents, not pointers. The size is given by the caller as a plain number (4, 10 or 9
// below), so a name added to one of the lists needs its calls changed too, or it is not looked at.
bool OneOf(const char* name, const char* const* list, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        if (std::string(name) == list[i]) return true;
    }
    return false;
}

TEST_F(LevelLoadTest, EveryShippedLevelLoadsAndEveryNameResolves) {
    // The placements must be loaded before the first level, since the expert marks on the clock
    // are looked up in them further down.
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    const std::shared_ptr<sDocumentData> scores = loadXmlFile("levels/", "scores.xml", nullptr);
    ASSERT_FALSE(scores->hasError());
    const TiXmlElement* points = scores->root->FirstChildElement("scores");
    ASSERT_TRUE(points);
    auto pointsOf = [&](const char* key) { return getXmlChildInt(points, key, 0, 0); };
    // Gives the key in the scores file for each request's name. Perfume, ice and cloths use the
    // key of talk, and removemusic earns nothing and has no key.
    const std::map<std::string, const char*> requestKeys = {
        {"water", "requestPlantWater"},     {"vaporaizer", "requestPlantVaporaizer"},
        {"scissor", "requestPlantScissor"}, {"talk", "requestPlantTalk"},
        {"music", "requestPlantMusic"},     {"harvest", "requestPlantHarvest"},
        {"ice", "requestPlantTalk"},        {"perfume", "requestPlantTalk"},
        {"cloths", "requestPlantTalk"},     {"removemusic", "none"}};

    // The shipped levels: venue 1 whole, the others as far as they are written.
    std::vector<int> shipped;
    for (const auto& [first, last] :
         {std::pair<int, int>{1, 10}, {11, 20}, {21, 30}, {31, 40}, {41, 50}}) {
        for (int level = first; level <= last; ++level) shipped.push_back(level);
    }
    for (int level : shipped) {
        for (bool hard : {false, true}) {
            const std::string file =
                "level" + std::to_string(level) + (hard ? "_hard" : "") + ".xml";
            SCOPED_TRACE(file);
            // The difficulty is stored before the start because the choice between the normal and
            // the hard file is made while loading.
            KGameGlobal::setUserInt("selected_difficulty", hard ? 1 : 0);
            auto stage = Start(level);
            ASSERT_FALSE(stage->isLevelFailed());
            EXPECT_TRUE(Shown().empty());
            EXPECT_GT(KGameGlobal::getInt("levelsPVenue", 0), 0);

            // The same file is read again as a plain document. The stage holds names already
            // turned into numbers, so a name that is wrong can only be seen in the text.
            const auto document = loadXmlDocument("levels/", file.c_str(), true, nullptr);
            ASSERT_FALSE(document->hasError());
            const TiXmlElement* root = document->root;
            const auto schedule = stage->getLevelSchedule();
            ASSERT_GT(schedule->getPlantDefCount(), 0);
            for (const TiXmlElement* plant = root->FirstChildElement("plants")->FirstChildElement();
                 plant; plant = plant->NextSiblingElement()) {
                EXPECT_TRUE(OneOf(getXmlChildText(plant, "color", "").c_str(), kKnownColours, 4));
                const TiXmlElement* requests = plant->FirstChildElement("request");
                ASSERT_TRUE(requests);
                for (const TiXmlElement* r = requests->FirstChildElement(); r;
                     r = r->NextSiblingElement()) {
                    EXPECT_TRUE(OneOf(r->Value(), kKnownRequests, 10)) << r->Value();
                }
            }
            for (const TiXmlElement* pot = root->FirstChildElement("potdata")->FirstChildElement();
                 pot; pot = pot->NextSiblingElement()) {
                for (const TiXmlElement* p = pot->FirstChildElement("plants")->FirstChildElement();
                     p; p = p->NextSiblingElement()) {
                    // A pot may name "all" or a plant of this level. On loading an unknown plant
                    // is passed over without an error, so it has to be caught here.
                    EXPECT_TRUE(std::string(p->Value()) == "all" ||
                                schedule->findPlantDef(p->Value()) >= 0)
                        << p->Value();
                }
            }
            // Goals: known plants, and the goal reachable without chains.
            int reachable = 0;
            const TiXmlElement* goals = root->FirstChildElement("goalHarvest");
            ASSERT_TRUE(goals);
            for (const TiXmlElement* g = goals->FirstChildElement(); g;
                 g = g->NextSiblingElement()) {
                const int index = schedule->findPlantDef(g->Value());
                ASSERT_GE(index, 0) << g->Value();
                // The points one plant brings are those for the soil and for planting, plus those
                // for each of its requests.
                int perPlant = pointsOf("soil") + pointsOf("plant");
                for (const auto& request : schedule->getPlantDef(index)->requests) {
                    // Goes back from the request's number to its name to find the points. The
                    // names have different codes, so one can match at most, and removemusic is
                    // passed over and adds nothing.
                    for (const auto& key : requestKeys) {
                        if (ReadRequestKind(key.first.c_str()) == request->type &&
                            key.first != "removemusic") {
                            perPlant += pointsOf(key.second);
                            break;
                        }
                    }
                }
                const int count = getXmlAttributeInt(g, "count", 0);
                EXPECT_GE(count, 1);
                EXPECT_LE(count, 20);
                // Adds up the best result without chains: a goal of 2 plants worth 50 points each
                // with "scores" at 80 adds 2 x 50 + 80 = 180.
                reachable += count * perPlant + getXmlAttributeInt(g, "scores", 0);
            }
            const int goal = getXmlChildInt(root, "goal", 0, 0);
            const int expert = getXmlChildInt(root, "expert", 0, 0);
            EXPECT_GT(goal, 0);
            // Goal below expert, and expert no higher than the sum above, means that a player who
            // fills every goal can reach both marks.
            EXPECT_LT(goal, expert);
            EXPECT_LE(expert, reachable);
            const int duration = getXmlChildInt(root, "duration", 0, 0);
            EXPECT_GE(duration, 30);
            EXPECT_LE(duration, 900);
            // The expert time is a percentage of the level's duration, so it must lie between 1
            // and 100.
            const int percent = getXmlChildInt(root, "durationExpert", 0, 0);
            EXPECT_GE(percent, 1);
            EXPECT_LE(percent, 100);
            // The HUD puts the expert mark on the clock's rim by the placement of its percentage;
            // without one the mark sits in the middle of the dial.
            EXPECT_TRUE(SceneLoader::getInstance()->hasPlacement(
                str::Format("start_expert_hud%d", percent)))
                << percent;

            for (const auto& u : stage->getUpgradesHandler()->getCatalogue()) {
                // Kind 5 is what an upgrade gets when its type is missing, as the test of the
                // sections shows, so a value below 5 means that the type was understood.
                EXPECT_LT(u.second->kind, 5) << u.first.c_str();
            }
            if (const TiXmlElement* disasters = root->FirstChildElement("disasters")) {
                for (const TiXmlElement* d = disasters->FirstChildElement(); d;
                     d = d->NextSiblingElement()) {
                    EXPECT_TRUE(OneOf(d->Value(), kKnownDisasters, 9)) << d->Value();
                    // A disaster need not name a plant, but one that does must name a plant of
                    // this level.
                    if (d->FirstChildElement("plant")) {
                        EXPECT_GE(schedule->findPlantDef(getXmlChildText(d, "plant", "")), 0);
                    }
                }
            }
            const auto names = stage->getMap()->getLoaderMapObjects()->getItemNames();
            // The names are those the map's object factory knows. Anything else in newMapObjects
            // or in the designer map would make no object.
            auto isItem = [&](const char* name) {
                return std::find(names.begin(), names.end(), str(name)) != names.end();
            };
            if (const TiXmlElement* objects = root->FirstChildElement("newMapObjects")) {
                for (const TiXmlElement* o = objects->FirstChildElement(); o;
                     o = o->NextSiblingElement()) {
                    EXPECT_TRUE(isItem(o->Value())) << o->Value();
                }
            }
            if (const TiXmlElement* colours = root->FirstChildElement("potColors")) {
                for (const TiXmlElement* c = colours->FirstChildElement(); c;
                     c = c->NextSiblingElement()) {
                    EXPECT_TRUE(OneOf(c->Value(), kKnownColours, 4)) << c->Value();
                }
            }
            // The designer map of this level: every record makes its object.
            const auto map = loadXmlDocument(
                "levels/", ("maplevel" + std::to_string(level) + ".xml").c_str(), true, nullptr);
            ASSERT_FALSE(map->hasError());
            for (const TiXmlElement* o =
                     map->root->FirstChildElement("mapobjects")->FirstChildElement();
                 o; o = o->NextSiblingElement()) {
                EXPECT_TRUE(isItem(o->Value())) << o->Value();
                bool found = false;
                for (const auto& object : stage->getMap()->getAllObjects()) {
                    // An object is matched by its name and by the level of its file, so one shared
                    // from an earlier level of the venue does not stand in for a record of this
                    // one.
                    found =
                        found || (object->getName() == o->Value() && object->getLevel() == level);
                }
                EXPECT_TRUE(found) << o->Value();
            }
        }
    }
}

// The blocked cells of the map's grid, column by column, with their owner tags.
std::vector<int> GridOwners(const std::shared_ptr<KMap>& map) {
    std::vector<int> owners;
    for (int x = 0; x < int(map->getGridSize().x); ++x) {
        for (int y = 0; y < int(map->getGridSize().y); ++y) {
            // The owner is asked for only where a cell is blocked, and a free cell counts as
            // having none. The result thus shows what stops the gardener, and not tags left on
            // free cells.
            owners.push_back(map->isCellBlocked(x, y) ? map->getCellOwner(x, y) : KMap::kOwnerNone);
        }
    }
    return owners;
}

// The editor's placement tags are left behind when play starts: the grid is the level's again,
// every walk obstacle (those of the obstacle pictures too) blocked.
TEST_F(LevelLoadTest, PlayStartsOnTheLevelsGridNotTheEditors) {
    auto stage = Start(1);
    ASSERT_FALSE(stage->isLevelFailed());
    const std::shared_ptr<KMap> map = stage->getMap();
    // Puts the editor's tags on the grid explicitly, so that the test does not depend on the state
    // in which loading leaves it.
    map->applyEditObstacles(true);
    const std::vector<int> editing = GridOwners(map);
    // Without a single tag before play the check after it would pass for nothing.
    ASSERT_GT(std::count(editing.begin(), editing.end(), int(KMap::kOwnerEdit)), 0)
        << "level 1 has edit obstacles";
    stage->startPlay();
    const std::vector<int> playing = GridOwners(map);
    EXPECT_EQ(std::count(playing.begin(), playing.end(), int(KMap::kOwnerEdit)), 0);
    for (const auto& obstacle : map->getWalkObstacles()) {
        // A rectangle may begin left of the grid or above it, so the loops start at 0 at the
        // earliest. Both far edges belong to the rectangle.
        for (int x = std::max(0, obstacle->rect.left); x <= obstacle->rect.right; ++x) {
            for (int y = std::max(0, obstacle->rect.top); y <= obstacle->rect.bottom; ++y) {
                EXPECT_TRUE(map->isCellBlocked(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(LevelLoadTest, FirstFrameOfLevelOne) {
    // The game's own placements, as the program loads them at start-up.
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    auto stage = Start(1);
    ASSERT_FALSE(stage->isLevelFailed());
    const auto venue = std::dynamic_pointer_cast<KGameAssetMap>(
        KGameLibrary::getInstance()->getAsset("map/venue1"));
    // The venue's picture is needed for the wait below, so the test stops here if the library has
    // no such asset.
    ASSERT_TRUE(venue && venue->textureMap);
    ASSERT_TRUE(WaitLoaded("mapitems/pots/venue1/0/pot0"));
    (void)test_support::WaitUntil([&] {
        // Textures arrive on their own time. The wait ends as soon as the state is no longer "not
        // loaded", whatever the outcome, and the checks on the pixels then judge the result.
        return venue->textureMap->getTexture()->GetLoadState() != VR50::TAsset::kNotLoaded;
    });
    for (const char* item : {"mapitems/water", "mapitems/soil", "mapitems/trash"}) {
        (void)WaitLoaded(item);
    }
    // Rebuilt after the textures have been waited for, so that the scenery is composed from the
    // loaded pictures.
    stage->getMap()->rebuildScenery();
    stage->startPlay();
    EXPECT_TRUE(stage->isPlaying());
    // The gardener's idle animation runs on the wall clock; her own frame test covers her.
    stage->getPlayerHandler()->getPlayer()->setVisible(false);
    // The frame is cleared to black first, which lets the sampling below find places that nothing
    // was drawn on.
    const d3d9test::Pixels frame = DrawFrame(stage, 0xFF000000u);
    ASSERT_EQ(frame.width, uint32_t(kWidth));
    // The picture is written only if the variable names a folder. A normal run leaves no file
    // behind.
    const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
    if (folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/level1_first_frame.png", frame);
    }
    // The scenery covers the screen, and the pots stand where level 1 puts them.
    for (int y = 8; y < kHeight; y += 64) {
        // Looks at one pixel in each 64 x 64 block, starting 8 pixels in. The mask drops the alpha
        // byte, so opaque black counts as not drawn.
        for (int x = 8; x < kWidth; x += 64) {
            ASSERT_NE(frame.At(uint32_t(x), uint32_t(y)) & 0xFFFFFFu, 0u) << x << "," << y;
        }
    }
    d3d9test::ExpectMatchesReference(frame, "level1_first_frame", 4, 400);
    // The goal plant's seed bag stands at its placement, not in the corner.
    const auto bags = Objects(stage, 1);
    ASSERT_EQ(bags.size(), 1u);
    EXPECT_EQ(bags[0]->getPosition(), TVec2(620, 430));
    // The scene loader is shared by the whole process. The placements loaded here are dropped
    // again so that the following tests do not find them.
    ClearPlacements();
}

// Each venue's first level with goals for five plants without bags: the stage names the bags
// bagSeeds0_<venue> to bagSeeds4_<venue>, and each stands at its placement on free floor: no
// cell of it is one of the venue's walk or edit obstacles or another bag's, its stand point is
// free, and the gardener can walk between the five stand points. No bag stands just behind a
// starting pot, where the pot's grown plants and their requests would hide it, and no starting
// pot stands on the venue's obstacles (a path kept clear, a trough). Every station's stand point
// keeps the gardener on the screen.
TEST_F(LevelLoadTest, SeedBagPlacesOfEveryVenueLieOnFreeFloor) {
    // The lowest place for a stand point is 768 - 12 = 756, which leaves 12 pixels above the lower
    // edge of the screen.
    constexpr float kFeetBottom = 768.0f - 12.0f;
    SceneLoader::getInstance()->load("drawspecification.xml", true);
    for (int venue = 1; venue <= 5; ++venue) {
        SCOPED_TRACE(venue);
        // Venue 1 gives level 1, venue 2 level 11 and venue 5 level 41.
        const int level = (venue - 1) * 10 + 1;
        // The plants come from the included plantdefs file. The five goals name five different
        // plants, so the stage needs five bags, and the goals' times of 0 to 40 seconds show that
        // bags are not held back for goals that begin later.
        AddLevel(level,
                 "<includes><file>plantdefs</file></includes>"
                 "<goal>100</goal><expert>200</expert><duration>200</duration>"
                 "<goalHarvest>"
                 "<greengrape count=\"1\" scores=\"100\" time=\"0\" duration=\"90\"/>"
                 "<blueberry count=\"1\" scores=\"100\" time=\"10\" duration=\"90\"/>"
                 "<cucumber count=\"1\" scores=\"100\" time=\"20\" duration=\"90\"/>"
                 "<pear count=\"1\" scores=\"100\" time=\"30\" duration=\"90\"/>"
                 "<greentea count=\"1\" scores=\"100\" time=\"40\" duration=\"90\"/>"
                 "</goalHarvest>");
        auto stage = Start(level);
        ASSERT_FALSE(stage->isLevelFailed());
        const std::shared_ptr<KMap> map = stage->getMap();
        // The grid of play (the level starts in the editor's placement grid).
        map->rebuildObstacles();
        // The cells the venue's obstacle pictures block, for walking or for the editor.
        std::set<std::pair<int, int>> obstacles;
        // Both kinds of obstacle count: a bag on an edit obstacle would stand where the player may
        // put nothing, even if the cell can be walked on.
        for (const auto* list : {&map->getWalkObstacles(), &map->getEditObstacles()}) {
            for (const auto& obstacle : *list) {
                for (int x = obstacle->rect.left; x <= obstacle->rect.right; ++x) {
                    for (int y = obstacle->rect.top; y <= obstacle->rect.bottom; ++y) {
                        obstacles.insert({x, y});
                    }
                }
            }
        }
        ASSERT_FALSE(obstacles.empty()) << "the venue's obstacle pictures were read";
        // A copy taken before the level's objects are added below. The starting pots are checked
        // against this one, as they would be found to collide with themselves in the full set.
        const std::set<std::pair<int, int>> venueObstacles = obstacles;
        // The gardener stands at a station's stand point with her feet there: on free floor and
        // on the screen, not cut off by its lower edge.
        for (const auto& object : map->getAllObjects()) {
            const TVec2 stand = object->getStandPoint();
            // The stand point must lie on the screen of 1024 pixels' width, with its y at no more
            // than 756.
            EXPECT_TRUE(stand.x >= 0 && stand.x < 1024 && stand.y >= 0 && stand.y <= kFeetBottom)
                << object->getName().c_str() << " stands the gardener at " << stand.x << ","
                << stand.y;
            const TVec2 cell = map->pixelToCell(stand);
            EXPECT_FALSE(map->isCellBlocked(int(cell.x), int(cell.y)))
                << object->getName().c_str() << " stands the gardener on a blocked cell at "
                << stand.x << "," << stand.y;
        }
        // The cells where a starting pot's plants grow: above the pot's picture (70 pixels plus
        // 50 a plant), up to a grown plant's height and its request's bubble over the rim.
        constexpr int kPlantHeight = 110;
        // For a pot for two at (200, 312) the area is 70 + 2 x 50 = 170 pixels wide and 110 high,
        // from (200, 202) to (370, 312). In cells of 40 x 26 that is columns 5 to 9 and rows 7 to
        // 12.
        std::set<std::pair<int, int>> foliage;
        for (const auto& object : map->getAllObjects()) {
            const auto pot = std::dynamic_pointer_cast<KPot>(object);
            if (!pot) continue;
            const TVec2 at = pot->getPosition();
            const TVec2 from = map->pixelToCell(at - TVec2(0, kPlantHeight));
            const TVec2 to = map->pixelToCell(at + TVec2(float(70 + 50 * pot->getCapacity()), 0));
            for (int x = int(from.x); x <= int(to.x); ++x) {
                for (int y = int(from.y); y <= int(to.y); ++y) foliage.insert({x, y});
            }
            // The obstacle rectangle is counted in cells from the object's own cell, so that cell
            // has to be added to get places on the grid.
            const VR50::TRect rect = pot->getObstacleRect();
            const TVec2 cell = map->pixelToCell(at);
            for (int x = rect.left; x <= rect.right; ++x) {
                for (int y = rect.top; y <= rect.bottom; ++y) {
                    EXPECT_EQ(venueObstacles.count({int(cell.x) + x, int(cell.y) + y}), 0u)
                        << "pot at " << at.x << "," << at.y;
                }
            }
        }
        // And the cells of the level's other objects (designer stations, starting pots).
        for (const auto& object : map->getAllObjects()) {
            // Seed bags are left out, because the bags under test would otherwise be found
            // standing on themselves.
            if (object->getType() == 1) continue;
            const VR50::TRect rect = object->getObstacleRect();
            const TVec2 at = map->pixelToCell(object->getPosition());
            for (int x = rect.left; x <= rect.right; ++x) {
                for (int y = rect.top; y <= rect.bottom; ++y) {
                    obstacles.insert({int(at.x) + x, int(at.y) + y});
                }
            }
        }

        // The stage's bags: the venue's first maps place bags of their own plant kinds, none of
        // the five kinds asked for here.
        std::vector<std::shared_ptr<KMapObject>> bags;
        for (const auto& bag : Objects(stage, 1)) {
            const int kind = bag->getSubtype();
            // A bag made by the stage is for this level only, which sets it apart from one that
            // the venue shares.
            if (!bag->isAllLevels() &&
                (kind == 0 || kind == 6 || kind == 8 || kind == 9 || kind == 11)) {
                bags.push_back(bag);
            }
        }
        ASSERT_EQ(bags.size(), 5u);
        // The cells under the daisy packet's picture stand for every kind's (the pictures share
        // one size).
        std::shared_ptr<KMapObject> sized;
        for (const auto& bag : bags) {
            if (bag->getSubtype() == 0) sized = bag;
        }
        ASSERT_TRUE(sized);
        // The footprint and the stand point are taken relative to this one bag, so that they can
        // be laid at each of the five placements without knowing which plant's bag stands there.
        const VR50::TRect footprint = sized->getStandRect();
        const TVec2 standOffset = sized->getStandPoint() - sized->getPosition();
        // An empty rectangle would make the loops over the cells do nothing, and the placements
        // would pass unchecked.
        ASSERT_LE(footprint.left, footprint.right);

        std::set<std::pair<int, int>> taken;
        std::vector<TVec2> standPoints;
        for (int made = 0; made < 5; ++made) {
            const str name = str::Format("bagSeeds%d_%d", made, venue);
            SCOPED_TRACE(name.c_str());
            ASSERT_TRUE(SceneLoader::getInstance()->hasPlacement(name));
            const sScenePlacement place = SceneLoader::getInstance()->getPlacement(name);
            const TVec2 position(float(place.position_x), float(place.position_y));
            bool found = false;
            // Searched by position, because the test does not know which of the bags was given
            // which placement.
            for (const auto& bag : bags) found = found || bag->getPosition() == position;
            EXPECT_TRUE(found) << "a bag stands at the placement";

            const TVec2 cell = map->pixelToCell(position);
            for (int x = footprint.left; x <= footprint.right; ++x) {
                for (int y = footprint.top; y <= footprint.bottom; ++y) {
                    const std::pair<int, int> c(int(cell.x) + x, int(cell.y) + y);
                    EXPECT_EQ(obstacles.count(c), 0u) << "cell " << c.first << "," << c.second;
                    // insert reports false for a cell that is already in the set, so a cell
                    // claimed by an earlier bag is noticed as it is added.
                    EXPECT_TRUE(taken.insert(c).second) << "cell shared with another bag";
                    EXPECT_EQ(foliage.count(c), 0u)
                        << "behind a pot: cell " << c.first << "," << c.second;
                    EXPECT_NE(map->getCellOwner(c.first, c.second), KMap::kOwnerOutside);
                }
            }
            const TVec2 stand = position + standOffset;
            const TVec2 standCell = map->pixelToCell(stand);
            // The stand point is held against the live grid and then against the collected cells.
            // The second includes the edit obstacles, which need not block walking.
            EXPECT_FALSE(map->isCellBlocked(int(standCell.x), int(standCell.y)));
            EXPECT_EQ(obstacles.count({int(standCell.x), int(standCell.y)}), 0u);
            standPoints.push_back(stand);
        }
        for (size_t i = 1; i < standPoints.size(); ++i) {
            // Paths from the first point to each of the others are enough: if the first reaches
            // them all, they are connected with one another through it. The ends are compared as
            // cells, so a path that stops short fails while a difference of a few pixels does not.
            const auto path = map->findPath(standPoints[0], standPoints[i]);
            ASSERT_FALSE(path.empty());
            const TVec2 end = map->pixelToCell(path.back());
            const TVec2 goal = map->pixelToCell(standPoints[i]);
            EXPECT_EQ(int(end.x), int(goal.x));
            EXPECT_EQ(int(end.y), int(goal.y));
        }

        // The pictures are for looking at and are made after the checks, because starting play
        // changes the stage that the checks read.
        const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
        if (folder && *folder) {
            for (const char* item : {"mapitems/plants/0/bagseeds"}) (void)WaitLoaded(item);
            const auto scenery = std::dynamic_pointer_cast<KGameAssetMap>(
                KGameLibrary::getInstance()->getAsset(str::Format("map/venue%d", venue)));
            (void)test_support::WaitUntil([&] {
                // A missing asset or texture map ends the wait at once. No picture check depends
                // on it, so the run goes on.
                return !scenery || !scenery->textureMap ||
                       scenery->textureMap->getTexture()->GetLoadState() !=
                           VR50::TAsset::kNotLoaded;
            });
            map->rebuildScenery();
            stage->startPlay();
            d3d9test::WritePng(
                std::string(folder) + "/seedbags_venue" + std::to_string(venue) + ".png",
                DrawFrame(stage, 0xFF000000u));
        }
    }
    // Dropped once after the last venue, since the placements are used by all five rounds of the
    // loop.
    ClearPlacements();
}

}  // namespace
