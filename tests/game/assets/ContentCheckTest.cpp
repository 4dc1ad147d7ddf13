// The content check: the shipped content passes every rule, and each rule refuses the fault it
// is for, naming file, record and value, on a small tree where one thing at a time is broken.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ContentCheck.h"
#include "core/base/Log.h"
#include "game/assets/ScratchTreeSupport.h"

namespace {

namespace fs = std::filesystem;
using contentcheck::TContentCheck;
using contentcheck::TFinding;

// Runs the content checker first over the built assets and then over a small made tree that a test
// damages in one place. The fixture keeps a sound venue, map, level, script and catalogue as
// strings; a test edits one of them, and Check() writes four of these, all but the catalogue, to
// disk, runs the level and script rules and returns the refusals as text. Tests then look for a
// part of that text, count its lines, or compare it whole. Pictures, catalogue and placement
// records go to disk in SetUp, so a test that changes those must write the file itself before it
// checks. Findings that are not refusals are dropped here and fail no test.
std::string Refusals(const std::vector<TFinding>& findings) {
    std::string all;
    for (const TFinding& finding : findings) {
        // One newline closes each refusal, so tests can count the newlines to know how many faults
        // were refused, and an empty string means none was.
        if (finding.refusal) all += finding.Text() + "\n";
    }
    return all;
}

// Run() is used here alone, on the real assets and manifest; the cases below call single checks on
// a scratch tree. Without the directory the test stops at once, before the checker would report on
// a tree that is not there.
TEST(ContentCheck, TheShippedContentPassesEveryRule) {
    ASSERT_TRUE(fs::is_directory(BLOOMRALLY_ASSETS_DIR)) << "build the content first";
    TContentCheck check(BLOOMRALLY_ASSETS_DIR, VR50_CONTENT_MANIFEST);
    const std::vector<TFinding> findings = check.Run();
    EXPECT_EQ(Refusals(findings), "");
}

// A tree with one level whose map, upgrades, hazards, goal and scripts are all sound.
class ContentCheckRules : public scratch_tree::ScratchTreeTest {
protected:
    // Builds the sound tree. Only the catalogue, pictures, sound and placement records are written
    // here; venue_, map_, level_ and script_ stay in memory until Check() or the test itself
    // writes them.
    void SetUp() override {
        ScratchTreeTest::SetUp();
        // A fatal failure inside the base SetUp only returns from that function, so without this
        // test the writes below would go on with no scratch directory ready.
        if (HasFatalFailure()) return;
        // Row order matters: the group cases expect the stones row to be reported as assets.csv:6.
        // The music row has no file in this tree, and a sound level still passes, so the level's
        // music rule is met by the catalogue row alone.
        catalogue_ =
            "mapitems/water,image\nmapitems/antiant,image\nmapitems/doneplant,image\n"
            "mapitems/plants/0/bagseeds,image\nhud/bar/paper,image\n"
            "map/venue1/upgrades/stones,image,,venue1\naudio/sfx/ui_mapbuttonrelease,sound\n"
            "audio/music/hd_a_venue1,music,,venue1\neditor/fengshuizone,image\n";
        Write("assets.csv", catalogue_);
        // The sizes decide the boxes in the expected messages. The 50 x 60 seed bag placed at
        // (600, 100) covers (600, 100)-(650, 160), and the 60 x 60 water station at (100, 100)
        // covers (100, 100)-(160, 160). Changing a size here changes which cases overlap.
        Png("mapitems/water.png", 60, 60);
        Png("mapitems/antiant.png", 50, 50);
        Png("mapitems/doneplant.png", 100, 100);
        Png("mapitems/plants/0/bagseeds.png", 50, 60);
        Png("hud/bar/paper.png", 100, 112);
        Png("map/venue1/upgrades/stones.png", 100, 50);
        Png("editor/fengshuizone.png", 200, 104);
        Write("audio/sfx/ui_mapbuttonrelease.ogg", "OggS");
        // bagSeeds0_1 is the place for the rose's seed bag and table_spot the one the table
        // upgrade names; taking either away is a fault that a later case relies on. Check() leaves
        // this file alone, so a test may replace it first.
        Write("drawspecification.xml",
              "<version>"
              "<specification id=\"hud_goalHarvest_text\"><position_x>0</position_x>"
              "<position_y>10</position_y></specification>"
              "<specification id=\"bagSeeds0_1\"><position_x>600</position_x>"
              "<position_y>100</position_y></specification>"
              "<specification id=\"stones_loc\"/><specification id=\"table_spot\"/>"
              "</version>");
        // Each hazard in level_ draws on values here: ants, caterpillars and disease have times
        // and heart speeds of their own, and the dog keys end in the venue's number, 1. The
        // walkingSpeed of 4 is what the level's speed upgrade raises to 5, so an increase to 4
        // would change nothing.
        venue_ =
            "<Version><globalVenues><levelsPVenue>10</levelsPVenue>"
            "<antibug_mixed>1</antibug_mixed><timeTakesAnt>15</timeTakesAnt>"
            "<antiantspeed>2</antiantspeed><speedHeartsAnt>6</speedHeartsAnt>"
            "<timeTakesCater>6</timeTakesCater><anticatspeed>2</anticatspeed>"
            "<speedHeartsCater>6</speedHeartsCater><timeTakesDisease>10</timeTakesDisease>"
            "<speedHeartsDisease>5</speedHeartsDisease>"
            "<timeTakesHealDisease>3</timeTakesHealDisease><timeTakesdogs>4</timeTakesdogs>"
            "<dogstartx1>960</dogstartx1><dogstarty1>640</dogstarty1>"
            "<dogpointAx1>180</dogpointAx1><dogpointAy1>660</dogpointAy1>"
            "<dogscapepoint1>1120</dogscapepoint1><dogspeed1>1100</dogspeed1>"
            "<timeTakesdogsLeave1>9</timeTakesdogsLeave1><walkingSpeed>4</walkingSpeed>"
            "</globalVenues></Version>";
        // The stations stand well apart: the spray station covers (300, 100)-(350, 150) and the
        // plant basket (400, 300)-(500, 400), both clear of the seed bag at (600, 100). The
        // antiant station is also what allows the level to have ants.
        map_ =
            "<Version><mapobjects>"
            "<water><loc><x>100</x><y>100</y></loc></water>"
            "<antiant><loc><x>300</x><y>100</y></loc></antiant>"
            "<plantdispense><loc><x>400</x><y>300</y></loc></plantdispense>"
            "</mapobjects></Version>";
        // Everything named here has its match in the tree: rose is both goal and hazard target,
        // stones has a picture, table a placement record, and the zone from cell (15, 15) to (19,
        // 18) covers (600, 390)-(800, 494), clear of the basket. Replace() edits the first match
        // only, so the order of sections and the exact spelling decide what a case hits.
        level_ =
            "<Version><includes><file>venue1</file></includes>"
            "<plants><p id=\"rose\"/></plants>"
            "<goalHarvest><rose count=\"3\"/></goalHarvest>"
            "<upgrades>"
            "<stones type=\"decoration\" assetName=\"stones\"/>"
            "<table type=\"object\" id=\"dec_table\" location=\"table_spot\"/>"
            "<speed type=\"increase\" nameVar=\"walkingSpeed\" increase=\"5\"/>"
            "</upgrades>"
            "<disasters><ants><time>5</time><plant>rose</plant></ants>"
            "<caterpillar><time>9</time><plant>rose</plant></caterpillar>"
            "<disease><time>20</time><plant>rose</plant></disease>"
            "<dogs><time>30</time></dogs></disasters>"
            "<fengshuizones><zone><x1>15</x1><y1>15</y1><x2>19</x2><y2>18</y2></zone>"
            "</fengshuizones></Version>";
        script_ = "Button{ sound = \"audio/sfx/ui_mapbuttonrelease.ogg\" }\n";
    }

    // A PNG signature and header chunk: all the check reads of a picture.
    void Png(const std::string& name, int width, int height) {
        // Width and height follow as four bytes each, highest first, so 100 is written as 00 00 00
        // 64. There is no checksum and no pixel data, so a picture whose pixels are read has to
        // come from PngFile instead.
        std::string bytes = "\x89PNG\r\n\x1a\n";
        // The length of 8 is given because the text begins with zero bytes; built from the bare
        // literal, the string would be empty.
        bytes += std::string("\0\0\0\x0dIHDR", 8);
        for (int value : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8) bytes += char((value >> shift) & 0xff);
        }
        bytes += std::string("\x08\x06\0\0\0", 5);
        Write(name, bytes);
    }

    // A whole 8-bit RGBA PNG of the rows given (each a filter byte and its pixels).
    static std::string PngFile(int width, int height, const std::string& rows) {
        // A chunk is the data's length, the four-letter type, the data and a checksum, with both
        // numbers highest byte first. The checksum covers type and data but not the length, which
        // is why those two are joined in body before crc32 runs.
        const auto chunk = [](const char* type, const std::string& data) {
            std::string bytes;
            for (int shift = 24; shift >= 0; shift -= 8)
                bytes += char((data.size() >> shift) & 0xff);
            const std::string body = std::string(type, 4) + data;
            const uLong crc =
                crc32(0, reinterpret_cast<const Bytef*>(body.data()), uInt(body.size()));
            bytes += body;
            for (int shift = 24; shift >= 0; shift -= 8) bytes += char((crc >> shift) & 0xff);
            return bytes;
        };
        std::string header;
        for (int value : {width, height}) {
            for (int shift = 24; shift >= 0; shift -= 8) header += char((value >> shift) & 0xff);
        }
        header += std::string("\x08\x06\0\0\0", 5);
        // compress() takes the buffer's capacity in size and leaves the packed length there. The
        // buffer starts at the worst-case bound and is cut down afterwards, so that the chunk's
        // length and checksum cover only the packed bytes.
        uLongf size = compressBound(uLong(rows.size()));
        std::string packed(size, '\0');
        compress(reinterpret_cast<Bytef*>(packed.data()), &size,
                 reinterpret_cast<const Bytef*>(rows.data()), uLong(rows.size()));
        packed.resize(size);
        return "\x89PNG\r\n\x1a\n" + chunk("IHDR", header) + chunk("IDAT", packed) +
               chunk("IEND", "");
    }

    // Changes the first match only and fails the test if there is none, so a case whose text no
    // longer occurs in the fixture can't pass unnoticed. The assertion returns from this function
    // alone: the caller carries on with the text unchanged.
    static void Replace(std::string& text, const std::string& from, const std::string& to) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << from;
        text.replace(at, from.size(), to);
    }

    // The refusals of the level and the scripts, with the tree as the strings say.
    std::string Check() {
        // The files are written before the checker is made, and each call makes a new one, so a
        // test can edit a string and call this again without findings left from the last run.
        // CheckLevel(1, false) reads the normal file of level 1, not the hard one.
        Write("levels/venue1.xml", venue_);
        Write("levels/maplevel1.xml", map_);
        Write("levels/level1.xml", level_);
        Write("scripts/metamap.lua", script_);
        TContentCheck check(root_, "");
        check.CheckLevel(1, false);
        check.CheckScripts();
        return Refusals(check.Findings());
    }

public:
    // The tree's files as text; the cases below name the one they break.
    std::string venue_, map_, level_, script_, catalogue_;
};

// The baseline for the cases below: were the untouched tree refused for something, their line
// counts would no longer show that the one edit caused the refusal.
TEST_F(ContentCheckRules, ASoundLevelPasses) {
    EXPECT_EQ(Check(), "");
}

// Each case replaces one piece of one file, then expects a given message and an exact number of
// refused lines. The count catches a fault that sets off unrelated rules, which the message search
// alone would let through.
TEST_F(ContentCheckRules, EachFaultIsRefusedNamingFileRecordAndValue) {
    struct Case {
        const char* what;
        // The fixture string to edit, as a pointer to member. The test body belongs to a class
        // derived from the fixture, and naming &ContentCheckRules::map_ there compiles only while
        // the strings are public.
        std::string ContentCheckRules::*text;
        const char* from;
        const char* to;
        const char* refusal;  // a part of a line refused
        int lines = 1;        // lines refused in all (the game's loader refuses some faults too)
    };
    // Zones count in cells of 40 x 26 pixels, both end cells included. Cells 10 to 12 by 11 to 13
    // span (400, 286)-(520, 364); the 200 x 104 picture centred on that covers (360, 273)-(560,
    // 377) and so reaches the basket. Cells 22 to 26 end at 27 * 40 = 1080, past the screen's
    // 1024. Among the stations, the spray station moved to (420, 330) ends at (470, 380), inside
    // the basket's box.
    const Case cases[] = {
        {"no spray station", &ContentCheckRules::map_,
         "<antiant><loc><x>300</x><y>100</y></loc></antiant>", "",
         "levels/level1.xml: disasters/ants: antiant: no anti-pest spray station", 2},
        {"no mixed spray", &ContentCheckRules::venue_, "<antibug_mixed>1", "<antibug_mixed>0",
         "levels/level1.xml: disasters/caterpillar: antibug_mixed=0: caterpillars"},
        {"a tuning value left out", &ContentCheckRules::venue_,
         "<speedHeartsDisease>5</speedHeartsDisease>", "",
         "levels/level1.xml: disasters/disease: speedHeartsDisease: missing", 2},
        {"a tuning value out of range", &ContentCheckRules::venue_,
         "<speedHeartsAnt>6</speedHeartsAnt>", "<speedHeartsAnt>0</speedHeartsAnt>",
         "levels/level1.xml: disasters/ants: speedHeartsAnt=0: outside 1 to 60", 2},
        {"another venue's dog keys", &ContentCheckRules::venue_,
         "<timeTakesdogsLeave1>9</timeTakesdogsLeave1>",
         "<timeTakesdogsLeave2>9</timeTakesdogsLeave2>",
         "levels/venue1.xml: globalVenues: timeTakesdogsLeave2: venue 1 reads "
         "\"timeTakesdogsLeave1\", which it lacks",
         3},
        {"a clock longer than the game plays", &ContentCheckRules::level_, "<plants>",
         "<duration>920</duration><plants>",
         "levels/level1.xml: duration: 920: outside 30 to 900: the game refuses the level", 2},
        {"an expert mark past the clock", &ContentCheckRules::level_, "<plants>",
         "<durationExpert>101</durationExpert><plants>",
         "levels/level1.xml: durationExpert: 101: outside 1 to 100", 2},
        {"a decoration with no picture", &ContentCheckRules::level_,
         "<stones type=\"decoration\" assetName=\"stones\"/>",
         "<stones type=\"decoration\" location=\"stones_loc\"/>",
         "levels/level1.xml: upgrades/stones: stones: a decoration with neither"},
        {"a decoration's picture missing", &ContentCheckRules::level_, "assetName=\"stones\"",
         "assetName=\"pebbles\" location=\"stones_loc\"",
         "upgrades/stones: map/venue1/upgrades/pebbles: no such picture"},
        {"an object with no placement", &ContentCheckRules::level_, "location=\"table_spot\"",
         "location=\"dec_table\"", "upgrades/table: dec_table: no placement record"},
        {"an upgrade on a shop tab there is not", &ContentCheckRules::level_,
         "nameVar=\"walkingSpeed\"", "nameVar=\"walkingSpeed\" tab=\"2\"",
         "upgrades/speed: tab=2: the shop has tabs 0 and 1 only"},
        {"an increase of nothing the game reads", &ContentCheckRules::level_,
         "nameVar=\"walkingSpeed\"", "nameVar=\"walkingPace\"",
         "upgrades/speed: nameVar=walkingPace: no value the game reads"},
        {"an increase to the value it has", &ContentCheckRules::level_, "increase=\"5\"",
         "increase=\"4\"", "upgrades/speed: increase=4: walkingSpeed is that already"},
        {"stations over each other", &ContentCheckRules::map_, "<x>300</x><y>100</y>",
         "<x>420</x><y>330</y>",
         "levels/level1.xml: map: antiant of levels/maplevel1.xml and plantdispense of "
         "levels/maplevel1.xml: clickable stations overlap"},
        {"a seed bag over the basket", &ContentCheckRules::map_, "<x>400</x><y>300</y>",
         "<x>580</x><y>90</y>",
         "plantdispense of levels/maplevel1.xml and bagseeds:mapitems/plants/0/bagseeds of "
         "placement bagSeeds0_1: clickable stations overlap"},
        {"a feng-shui zone over the basket", &ContentCheckRules::level_,
         "<x1>15</x1><y1>15</y1><x2>19</x2><y2>18</y2>",
         "<x1>10</x1><y1>11</y1><x2>12</x2><y2>13</y2>",
         "levels/level1.xml: fengshuizones/zone 1: x1=10 y1=11 x2=12 y2=13: the zone and its "
         "picture cover (360, 273)-(560, 377), over plantdispense of levels/maplevel1.xml at "
         "(400, 300)-(500, 400)"},
        {"a feng-shui zone over a seed bag", &ContentCheckRules::level_,
         "<x1>15</x1><y1>15</y1><x2>19</x2><y2>18</y2>",
         "<x1>14</x1><y1>2</y1><x2>18</x2><y2>5</y2>",
         "fengshuizones/zone 1: x1=14 y1=2 x2=18 y2=5: the zone and its picture cover (560, "
         "52)-(760, 156), over bagseeds:mapitems/plants/0/bagseeds of placement bagSeeds0_1"},
        {"a feng-shui zone off the screen", &ContentCheckRules::level_,
         "<x1>15</x1><y1>15</y1><x2>19</x2><y2>18</y2>",
         "<x1>22</x1><y1>25</y1><x2>26</x2><y2>28</y2>",
         "fengshuizones/zone 1: x1=22 y1=25 x2=26 y2=28: the zone and its picture cover (880, "
         "650)-(1080, 754), off the 1024 x 768 screen"},
        // What the game's own loader refuses, and the names it passes over.
        {"a goal naming no plant of the level", &ContentCheckRules::level_, "<rose count=\"3\"/>",
         "<tomatoe count=\"3\"/>",
         "levels/level1.xml: load: goalHarvest record \"tomatoe\": plant \"tomatoe\" is no plant "
         "of the level: the game's loader refuses the level"},
        {"a hazard aimed at no plant of the level", &ContentCheckRules::level_,
         "<time>5</time><plant>rose</plant>", "<time>5</time><plant>grapefruit</plant>",
         "levels/level1.xml: load: disasters record \"ants\": plant \"grapefruit\" is no plant of "
         "the level: the game's loader refuses the level"},
        {"a hazard value the loader refuses", &ContentCheckRules::level_, "<dogs><time>30</time>",
         "<dogs><time>soon</time>",
         "levels/level1.xml: load: disasters record \"dogs\": time \"soon\" is not a whole number"},
        {"a hazard kind the game does not know", &ContentCheckRules::level_, "<disasters>",
         "<disasters><antz><time>3</time></antz>",
         "levels/level1.xml: disasters: antz: no hazard kind the game knows"},
        {"a pot's plant that is no plant of the level", &ContentCheckRules::level_, "<goalHarvest>",
         "<potdata><pot id=\"small\"><plants><rose/><mint/></plants></pot></potdata><goalHarvest>",
         "levels/level1.xml: potdata/small: mint: no plant of the level"},
        {"a station the game does not make", &ContentCheckRules::level_, "<goalHarvest>",
         "<newMapObjects><sprinkler count=\"1\"/></newMapObjects><goalHarvest>",
         "levels/level1.xml: newMapObjects: sprinkler: no map item the game makes"},
        {"a map item the game does not make", &ContentCheckRules::map_, "</mapobjects>",
         "<sprinkler><loc><x>700</x><y>600</y></loc></sprinkler></mapobjects>",
         "levels/maplevel1.xml: mapobjects: sprinkler: no map item the game makes"},
        {"a pot colour the game does not know", &ContentCheckRules::level_, "<goalHarvest>",
         "<potColors><pink/></potColors><goalHarvest>",
         "levels/level1.xml: potColors: pink: no colour the game knows"},
        {"the release sound without its extension", &ContentCheckRules::script_,
         "ui_mapbuttonrelease.ogg", "ui_mapbuttonrelease",
         "scripts/metamap.lua: sound: audio/sfx/ui_mapbuttonrelease: the stone's release sound"},
        {"a sound with no file", &ContentCheckRules::script_, "ui_mapbuttonrelease.ogg",
         "ui_maprelease.ogg", "scripts/metamap.lua: sound: audio/sfx/ui_maprelease.ogg: no such"},
    };
    // Copies of the sound text, since each case edits the members in place.
    const std::string venue = venue_, map = map_, level = level_, script = script_;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // All four strings are restored, not just the one edited last, because the next case may
        // break another; a fault left behind would add lines to every later count.
        venue_ = venue, map_ = map, level_ = level, script_ = script;
        Replace(this->*c.text, c.from, c.to);
        const std::string refused = Check();
        EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
        // Counts refusals by their closing newlines. The number is exact, so a rule that begins to
        // report a fault twice fails here as well as one that goes silent.
        EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), c.lines) << refused;
    }
}

// Each mode is loaded from its own file: a fault of the hard file is refused in hard mode under
// its name, and the normal file, checked after it, is read again as it is.
TEST_F(ContentCheckRules, EachModeLoadsItsOwnFile) {
    // The hard file is a copy of the sound level with only its goal plant misspelt, so the goal is
    // the one thing that can tell the two modes apart.
    std::string hard = level_;
    Replace(hard, "<rose count=\"3\"/>", "<greengrap count=\"3\"/>");
    Write("levels/level1_hard.xml", hard);
    Write("levels/venue1.xml", venue_);
    Write("levels/maplevel1.xml", map_);
    Write("levels/level1.xml", level_);
    // One checker serves both calls on purpose. Its findings add up, so a hard file still held
    // when the normal one is checked would show as a second line; the whole text is compared to
    // rule that out.
    TContentCheck check(root_, "");
    check.CheckLevel(1, true);
    check.CheckLevel(1, false);
    EXPECT_EQ(Refusals(check.Findings()),
              "levels/level1_hard.xml: load: goalHarvest record \"greengrap\": plant \"greengrap\" "
              "is no plant of the level: the game's loader refuses the level\n");
}

// The count's box stands right of the paper's middle, as the HUD places it: a count of 3 fits,
// one of 20 ("20/20") runs past the paper's edge.
TEST_F(ContentCheckRules, AGoalCountPastItsPaperIsRefused) {
    // Both goals stay in the level, so a single run shows the short count accepted and the long
    // one refused.
    Replace(level_, "<rose count=\"3\"/>", "<rose count=\"3\"/><rose count=\"20\"/>");
    // Moves the count's text from (0, 10) to (48, 30) and keeps the other placement records,
    // without which the seed bag and the table would be refused too.
    Write("drawspecification.xml",
          "<version><specification id=\"hud_goalHarvest_text\"><position_x>48</position_x>"
          "<position_y>30</position_y></specification>"
          "<specification id=\"bagSeeds0_1\"><position_x>600</position_x>"
          "<position_y>100</position_y></specification>"
          "<specification id=\"stones_loc\"/><specification id=\"table_spot\"/></version>");
    const std::string refused = Check();
    EXPECT_NE(refused.find("levels/level1.xml: goalHarvest/rose: count=20: \"20/20\""),
              std::string::npos)
        << refused;
    EXPECT_EQ(refused.find("count=3:"), std::string::npos) << refused;
}

// A goal plant whose seed bag stands on the designer map gets none from the stage, which counts
// only the bags it makes: the level needs no bag placement for it. The map's bag is clicked like
// a station, so it must not lie over one.
TEST_F(ContentCheckRules, ASeedBagOnTheMapTakesNoPlacedBag) {
    // The same records without bagSeeds0_1. The steps build on each other: first the level is
    // refused for want of a place, then a bag on the map mends it, then that bag is moved onto the
    // basket.
    Write("drawspecification.xml",
          "<version><specification id=\"hud_goalHarvest_text\"><position_x>0</position_x>"
          "<position_y>10</position_y></specification>"
          "<specification id=\"stones_loc\"/><specification id=\"table_spot\"/></version>");
    EXPECT_NE(Check().find("levels/level1.xml: goalHarvest/rose: bagSeeds0_1: the seed bag has no "
                           "placement record"),
              std::string::npos);
    // Subtype 0 makes this the bag of mapitems/plants/0, the one the rose needs. At (700, 100) it
    // covers (700, 100)-(750, 160), clear of every station.
    Replace(map_, "</mapobjects>",
            "<bagseeds1><loc><x>700</x><y>100</y></loc><subtype>0</subtype></bagseeds1>"
            "</mapobjects>");
    EXPECT_EQ(Check(), "");
    // Finds the coordinates put in just above, so it depends on that step. The bag now covers
    // (420, 330)-(470, 390), within the basket's (400, 300)-(500, 400).
    Replace(map_, "<x>700</x><y>100</y>", "<x>420</x><y>330</y>");
    const std::string refused = Check();
    EXPECT_NE(refused.find("levels/level1.xml: map: plantdispense of levels/maplevel1.xml and "
                           "bagseeds:mapitems/plants/0/bagseeds of levels/maplevel1.xml: "
                           "clickable stations overlap"),
              std::string::npos)
        << refused;
}

// Checks level 2 twice, without and then with the upgrade its lesson needs. Check() is not used,
// as it only looks at level 1, so the test writes every file itself.
TEST_F(ContentCheckRules, AShopLessonGateNeedsItsUpgradeOffered) {
    // Level 2's lesson lets only "grass_stone" be bought.
    Write("levels/maplevel2.xml", "<Version><mapobjects/></Version>");
    std::string level = level_;
    Write("levels/level2.xml", level);
    Write("levels/venue1.xml", venue_);
    // Level 2's own map is empty, yet its ants need a spray station and the second run expects no
    // refusal. The station in level 1's map is what meets that need, so this file can't be left
    // out.
    Write("levels/maplevel1.xml", map_);
    {
        TContentCheck check(root_, "");
        check.CheckLevel(2, false);
        const std::string refused = Refusals(check.Findings());
        EXPECT_NE(refused.find("levels/level2.xml: upgrades: grass_stone: the level's shop lesson"),
                  std::string::npos)
            << refused;
    }
    // The added upgrade borrows the stones picture, which exists, so it satisfies the lesson
    // without bringing in a missing-picture fault.
    Replace(level, "<upgrades>",
            "<upgrades><grass_stone type=\"decoration\" assetName=\"stones\"/>");
    Write("levels/level2.xml", level);
    TContentCheck check(root_, "");
    check.CheckLevel(2, false);
    EXPECT_EQ(Refusals(check.Findings()), "");
}

// A level plays with what its venue's loading leaves loaded, and a venue's art sits in its own
// venue's group: a level's music, stations and decorations in the general group or its venue's,
// every group one that a level loads. The tree holds levels of two venues.
TEST_F(ContentCheckRules, VenueAssetsSitInTheGroupsTheirLevelsLoad) {
    Write("levels/level1.xml", level_);
    // With ten levels to a venue, levels 1 to 10 belong to venue 1 and level 11 to venue 2. Level
    // 11 makes "venue2" a group that some level loads; otherwise a row moved there would be
    // refused as a group no level loads, not as another venue's.
    for (int level = 2; level <= 11; ++level) {
        Write("levels/level" + std::to_string(level) + ".xml", "<Version/>");
    }
    struct Case {
        const char* what;
        const char* from;
        const char* to;
        bool groups;          // the catalogue's rule; else the level's
        const char* refusal;  // the one line refused, or a part of it
    };
    const Case cases[] = {
        {"a venue's picture in the general group", "stones,image,,venue1", "stones,image", true,
         "assets.csv:6: group \"\": map/venue1/upgrades/stones: venue 1's asset in the general "
         "group"},
        {"a venue's picture in another venue's group", "stones,image,,venue1",
         "stones,image,,venue2", true,
         "assets.csv:6: group \"venue2\": map/venue1/upgrades/stones: venue 1's asset in another "
         "venue's group: missing while venue 1 plays"},
        {"a group no level loads", "stones,image,,venue1", "stones,image,,Venue1", true,
         "assets.csv:6: group \"Venue1\": map/venue1/upgrades/stones: no level loads this group"},
        {"the music loaded with another venue", "hd_a_venue1,music,,venue1",
         "hd_a_venue1,music,,venue2", false,
         "levels/level1.xml: music: audio/music/hd_a_venue1: in group \"venue2\", loaded only "
         "while another venue plays: level 1 plays in venue 1"},
        {"no music", "audio/music/hd_a_venue1,music,,venue1\n", "", false,
         "levels/level1.xml: music: audio/music/hd_a_venue1: no such music in the catalogue"},
        {"a station's picture loaded with another venue", "mapitems/water,image\n",
         "mapitems/water,image,,venue2\n", false,
         "levels/level1.xml: map/water: mapitems/water: in group \"venue2\""},
        {"a decoration's picture loaded with another venue", "stones,image,,venue1",
         "stones,image,,venue2", false,
         "levels/level1.xml: upgrades/stones: map/venue1/upgrades/stones: in group \"venue2\""},
    };
    const std::string catalogue = catalogue_;
    {
        // The untouched catalogue must pass first, or the single line expected from each case
        // would prove nothing about its edit.
        TContentCheck check(root_, "");
        check.CheckGroups();
        EXPECT_EQ(Refusals(check.Findings()), "");
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        catalogue_ = catalogue;
        Replace(catalogue_, c.from, c.to);
        // Check() does not write the catalogue, so the edited text has to reach the disk here,
        // before either branch makes its checker.
        Write("assets.csv", catalogue_);
        std::string refused;
        // The two rules run apart so that each case gives one line. Moving stones to venue2 breaks
        // both: CheckGroups() blames row 6 of the catalogue, while the level check blames
        // upgrades/stones.
        if (c.groups) {
            TContentCheck check(root_, "");
            check.CheckGroups();
            refused = Refusals(check.Findings());
        } else {
            refused = Check();
        }
        EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
        EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    }
}

// The venue's seed-bag places hold a bag in any level whose plant has none on the map, so each
// place must be clear in every level, used or not: of the map's own bags and stations, of the
// other free places, and of the walk and edit obstacles of the level and of the venue's obstacle
// pictures (a walk cost only slows the gardener).
TEST_F(ContentCheckRules, ASeedBagPlaceLeftFreeStaysClear) {
    const std::string placements =
        "<specification id=\"hud_goalHarvest_text\"><position_x>0</position_x>"
        "<position_y>10</position_y></specification>"
        "<specification id=\"bagSeeds0_1\"><position_x>600</position_x>"
        "<position_y>100</position_y></specification>"
        "<specification id=\"stones_loc\"/><specification id=\"table_spot\"/>";
    const std::string map = map_, level = level_;
    // Starts from the sound map each time, so bags don't pile up. The bag has subtype 0, the
    // rose's, which leaves the place bagSeeds0_1 unused but still subject to the rule.
    const auto bagOnMap = [&](int x, int y) {
        map_ = map;
        Replace(map_, "</mapobjects>",
                "<bagseeds1><loc><x>" + std::to_string(x) + "</x><y>" + std::to_string(y) +
                    "</y></loc><subtype>0</subtype></bagseeds1></mapobjects>");
    };
    // Puts the obstacle sections ahead of the level's plants, starting from the sound level; an
    // empty string gives that level back unchanged.
    const auto walls = [&](const std::string& records) {
        level_ = level;
        Replace(level_, "<plants>", records + "<plants>");
    };
    struct Case {
        const char* what;
        int bagX, bagY;         // the map's own bag (the level then uses no place)
        const char* obstacles;  // obstacle sections of the level
        const char* more;       // more placement records
        const char* refusal;    // "": none
    };
    // The free place covers (600, 100)-(650, 160). Walk cells 14 to 15 of row 5 span (560,
    // 130)-(640, 156) and so cut into it, and the edit obstacle at pixel (640, 150) lies inside
    // its lower right corner. The mud in cell (15, 4), at (600, 104)-(640, 130), is under the
    // place as well but has a cost, so it is allowed.
    const Case cases[] = {
        {"every place clear", 700, 100, "",
         "<specification id=\"bagSeeds1_1\"><position_x>600</position_x>"
         "<position_y>200</position_y></specification>",
         ""},
        {"a free place under the map's bag", 610, 120, "", "",
         "levels/level1.xml: placement bagSeeds0_1: bagseeds:mapitems/plants/0/bagseeds of "
         "levels/maplevel1.xml: the stage's seed-bag place at (600, 100)-(650, 160) lies over "
         "it"},
        {"a free place under a station", 700, 100, "",
         "<specification id=\"bagSeeds1_1\"><position_x>80</position_x>"
         "<position_y>120</position_y></specification>",
         "levels/level1.xml: placement bagSeeds1_1: water of levels/maplevel1.xml: the stage's "
         "seed-bag place at (80, 120)-(130, 180) lies over it"},
        {"two free places over each other", 700, 100, "",
         "<specification id=\"bagSeeds1_1\"><position_x>620</position_x>"
         "<position_y>130</position_y></specification>",
         "levels/level1.xml: placement bagSeeds1_1: placement bagSeeds0_1: the stage's seed-bag "
         "place at (620, 130)-(670, 190) lies over another"},
        {"a place on a walk obstacle", 700, 100,
         "<mapObstaclesWalk><wall><topleft><locGrid><x>14</x><y>5</y></locGrid></topleft>"
         "<bottomright><locGrid><x>15</x><y>5</y></locGrid></bottomright></wall>"
         "</mapObstaclesWalk>",
         "",
         "levels/level1.xml: placement bagSeeds0_1: mapObstaclesWalk/wall: the stage's seed-bag "
         "place at (600, 100)-(650, 160) lies on an obstacle"},
        {"a place on an edit obstacle", 700, 100,
         "<mapObstaclesEdit><bed idAsset=\"1\"><topleft><loc><x>640</x><y>150</y></loc>"
         "</topleft></bed></mapObstaclesEdit>",
         "", "placement bagSeeds0_1: mapObstaclesEdit/bed: the stage's seed-bag place"},
        {"a place on a walk cost", 700, 100,
         "<mapObstaclesWalk><mud cost=\"50\"><topleft><locGrid><x>15</x><y>4</y></locGrid>"
         "</topleft></mud></mapObstaclesWalk>",
         "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bagOnMap(c.bagX, c.bagY);
        walls(c.obstacles);
        Write("drawspecification.xml", "<version>" + placements + c.more + "</version>");
        const std::string refused = Check();
        // The clean cases need their own branch: a search for an empty string succeeds in any
        // text, and the count of one line below would be wrong for them.
        if (*c.refusal == '\0') {
            EXPECT_EQ(refused, "");
            continue;
        }
        EXPECT_NE(refused.find(c.refusal), std::string::npos) << refused;
        EXPECT_EQ(std::count(refused.begin(), refused.end(), '\n'), 1) << refused;
    }
    // The venue's walk picture (a quarter of the screen's size, read a sample a cell) with a
    // blue patch under the place: refused once, at the first cell it covers.
    bagOnMap(700, 100);
    walls("");
    Write("drawspecification.xml", "<version>" + placements + "</version>");
    // Each row is a filter byte and 256 pixels of four bytes, 1025 bytes in all, the layout
    // PngFile expects.
    std::string rows;
    for (int y = 0; y < 192; ++y) {
        rows += '\0';  // no filter
        for (int x = 0; x < 256; ++x) {
            // Four screen pixels go to one picture pixel, so the patch covers x 600 to 663 and y
            // 100 to 143 on screen. Cell (15, 4) starts at (600, 104), which is (150, 26) in the
            // picture and so blue.
            const bool blue = y >= 25 && y <= 35 && x >= 150 && x <= 165;
            // The lengths are given because the pixels hold zero bytes, at which a plain literal
            // would end.
            rows += blue ? std::string("\0\0\xff\xff", 4) : std::string(4, '\0');
        }
    }
    // Written only after the loop: the picture stays in the tree, and its blue patch under the
    // place would add a refusal to every case above.
    Write("map/venue1/bloks_walk.png", PngFile(256, 192, rows));
    const std::string refused = Check();
    // The whole text is compared, so the patch, which also reaches into cell (16, 4), must be
    // reported once and not cell by cell.
    EXPECT_EQ(refused,
              "levels/level1.xml: placement bagSeeds0_1: map/venue1/bloks_walk cell (15, 4): the "
              "stage's seed-bag place at (600, 100)-(650, 160) lies on an obstacle of the map: the "
              "bag stands off the open floor\n");
}

}  // namespace
