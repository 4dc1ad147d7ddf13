// The venue map's rules without the engine: which level stones are open, won or expert for a
// profile, which venues can be entered, where the map starts, the level-button layout files and
// the developer keys; the credits file's columns; the comic of each level; the loading dialog's
// catalogue group.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <fstream>
#include <list>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "core/script/LuaTable.h"
#include "game/core/CheatMode.h"
#include "game/core/KGameLogic.h"
#include "game/core/ProfileFixture.h"
#include "game/core/ScriptBinding.h"
#include "game/core/Venues.h"
#include "game/screen/FlashContainer.h"
#include "game/screen/GameWindowClasses.h"
#include "game/screen/KDialogLoad.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/TCredits.h"
#include "game/sprite/GameDeviceSupport.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/stage/KLoadGame.h"
#include "platform/sprite/Sprite.h"
#include "platform/window/WindowStyle.h"

namespace {

using Look = KDialogMetaMap::LevelLook;
using VR50::str;

// The file layer keeps a memory file's bytes where they are: they live for the whole program.
void AddFile(const std::string& name, const std::string& text) {
    static std::list<std::string> kept;
    kept.push_back(text);
    VR50::AddMemoryFile(name.c_str(), kept.back().data(), std::uint32_t(kept.back().size()));
}

// The map window with its ten level buttons, in a profile whose player is "Maren"; the levels
// that ship are 1 to 3 at both difficulties, as in the game today.
class VenueMapTest : public game_test::ProfileTest {
protected:
    void SetUp() override {
        ProfileTest::SetUp();
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        game::SetGameScriptState(state_);
        for (int level = 1; level <= 3; ++level) {
            AddFile("levels/level" + std::to_string(level) + ".xml", "<level/>");
            AddFile("levels/level" + std::to_string(level) + "_hard.xml", "<level/>");
        }
        map_ = std::make_unique<KDialogMetaMap>();
        for (int i = 1; i <= 10; ++i) {
            VR50::TWindow* button = KUpgradesButton::Create();
            button->SetName(str::Format("%d", i));
            (void)map_->AddChild(button, false);
        }
    }
    void TearDown() override {
        map_.reset();
        KGameLogic::clearInstances();
        game::SetGameScriptState(nullptr);
        lua_close(state_);
        game_test::SetCheatMode(false);
        ProfileTest::TearDown();
    }

    void Set(const char* key, int value) { KGameGlobal::setUserInt(key, value); }

    std::vector<Look> Looks(int venue, int difficulty) {
        std::vector<Look> looks;
        for (int i = 1; i <= 4; ++i) looks.push_back(map_->levelLook(venue, i, difficulty));
        return looks;
    }

    lua_State* state_ = nullptr;
    std::unique_ptr<KDialogMetaMap> map_;
};

constexpr Look kOff = Look::kOff, kOpen = Look::kOpen, kWon = Look::kWon, kExpert = Look::kExpert;

TEST_F(VenueMapTest, TheStonesFollowTheProfile) {
    struct Case {
        const char* name;
        std::vector<std::pair<const char*, int>> profile;
        int difficulty;
        std::vector<Look> venue1;  // stones 1 to 4
        bool venue1Open, venue2Open;
    };
    const Case cases[] = {
        {"a new player: only level 1 of venue 1", {}, 0, {kOpen, kOff, kOff, kOff}, true, false},
        {"level 1 won: its result shows and level 2 opens",
         {{"win_level1", 1}, {"level_result1", 2}},
         0,
         {kWon, kOpen, kOff, kOff},
         true,
         false},
        {"won within the expert time, and level 2 won",
         {{"win_level1", 1}, {"level_result1", 3}, {"win_level2", 1}, {"level_result2", 2}},
         0,
         {kExpert, kWon, kOpen, kOff},
         true,
         false},
        {"level 3 won: level 4 would open but does not ship",
         {{"win_level3", 1}, {"level_result3", 2}},
         0,
         {kOpen, kOff, kWon, kOff},
         true,
         false},
        {"level 10 won: venue 2's first level does not ship, so venue 2 stays shut",
         {{"win_level10", 1}, {"level_result10", 2}},
         0,
         {kOpen, kOff, kOff, kOff},
         true,
         false},
        {"a result shows whatever the unlock values say",
         {{"level_result2", 3}},
         0,
         {kOpen, kExpert, kOff, kOff},
         true,
         false},
        {"hard: the normal wins open nothing, the hard ones do",
         {{"win_level1", 1}, {"level_result1", 2}, {"win_level_hard1", 1}, {"unlocked_handy_1", 1}},
         1,
         {kOpen, kOpen, kOff, kOff},
         true,
         false},
        {"hard: a venue whose hard mode is not unlocked is shut",
         {{"win_level_hard1", 1}, {"level_result_hard1", 2}},
         1,
         {kWon, kOpen, kOff, kOff},
         false,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const char* key : {"win_level1", "win_level2", "win_level3", "win_level10",
                                "level_result1", "level_result2", "level_result3", "level_result10",
                                "win_level_hard1", "level_result_hard1", "unlocked_handy_1"}) {
            Set(key, 0);
        }
        for (const auto& value : c.profile) Set(value.first, value.second);
        Set("selected_difficulty", c.difficulty);
        EXPECT_EQ(Looks(1, c.difficulty), c.venue1);
        EXPECT_EQ(map_->isVenueOpen(1), c.venue1Open);
        EXPECT_EQ(map_->isVenueOpen(2), c.venue2Open);
    }
}

// Once venue 2's first level ships, winning level 10 opens it, and with it venue 2.
TEST_F(VenueMapTest, WinningTheLastLevelOfAVenueOpensTheNextOne) {
    AddFile("levels/level11.xml", "<level/>");
    EXPECT_FALSE(map_->isVenueOpen(2));
    Set("win_level10", 1);
    EXPECT_EQ(map_->levelLook(2, 1, 0), kOpen);
    EXPECT_TRUE(map_->isVenueOpen(2));
    EXPECT_FALSE(map_->isVenueOpen(3));
}

TEST_F(VenueMapTest, TheButtonsShowTheirLookAndLockedOnesAreDisabled) {
    Set("win_level1", 1);
    Set("level_result1", 3);
    map_->refreshLevelButtons(1);
    auto enabled = [this](const char* name) {
        return (map_->FindChildWindow(name, -1)->GetFlags() & VR50::kWindowEnabled) != 0;
    };
    EXPECT_TRUE(enabled("1"));
    EXPECT_TRUE(enabled("2"));
    EXPECT_FALSE(enabled("3"));
    EXPECT_FALSE(enabled("10"));
    EXPECT_STREQ(KDialogMetaMap::lookTexture(kExpert), "metamap/expert");
    EXPECT_STREQ(KDialogMetaMap::lookTexture(kWon), "metamap/goal");
    EXPECT_STREQ(KDialogMetaMap::lookTexture(kOpen), "metamap/level");
    EXPECT_STREQ(KDialogMetaMap::lookTexture(kOff), "metamap/off");
}

// The unlock-all key of cheat mode opens every level that ships; without cheat mode the map's
// developer keys do nothing.
TEST_F(VenueMapTest, TheDeveloperKeysWorkOnlyInCheatMode) {
    const int step = KDialogMetaMap::layoutStep;
    for (char key : {'u', '+', '-', 'k'}) EXPECT_FALSE(map_->OnKeyDown(key, 0));
    EXPECT_FALSE(map_->isAllUnlocked());
    EXPECT_EQ(KDialogMetaMap::layoutStep, step);
    EXPECT_FALSE(VR50::FileExists("user:btnpos1.csv")) << "k saves nothing without cheat mode";

    game_test::SetCheatMode(true);
    EXPECT_TRUE(map_->OnKeyDown('u', 0));
    EXPECT_TRUE(map_->isAllUnlocked());
    EXPECT_EQ(Looks(1, 0), (std::vector<Look>{kOpen, kOpen, kOpen, kOff}))
        << "level 4 does not ship";
    EXPECT_FALSE(map_->OnKeyDown('+', 0));
    EXPECT_EQ(KDialogMetaMap::layoutStep, step + 1);
    (void)map_->OnKeyDown('-', 0);
    EXPECT_EQ(KDialogMetaMap::layoutStep, step);
}

TEST_F(VenueMapTest, TheMapStartsWhereThePlayerLastPlayed) {
    struct Case {
        int last, lastHard, handy;
        int venue, hardVenue;
    };
    const Case cases[] = {
        {0, 0, 0, 1, 1},    // never played: venue 1
        {23, 1, 0, 3, 1},   // level 23 is venue 3
        {10, 25, 1, 1, 3},  // hard venue 3 unlocked
        {10, 25, 2, 1, 2},  // a value other than exactly 1 steps one venue back
        {41, 5, 0, 5, 1},   // never below venue 1
        // A save edited or damaged past the campaign is held to its nearer end.
        {999, 0, 0, 5, 1},
        {-7, -7, 0, 1, 1},
        {2000000000, 2000000000, 0, 5, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.last);
        Set("last_level_played", c.last == 0 ? 1 : c.last);
        Set("last_level_played_hard", c.lastHard);
        for (int v = 1; v <= 5; ++v) Set(str::Format("unlocked_handy_%d", v).c_str(), 0);
        Set(str::Format("unlocked_handy_%d", c.hardVenue == 1 ? 1 : 3).c_str(), c.handy);
        EXPECT_EQ(KDialogMetaMap::lastVenue(), c.venue);
        EXPECT_EQ(KDialogMetaMap::lastHardVenue(), c.hardVenue);
    }
}

// The level the map opens on is one of the campaign's, whatever the save holds: a stored 999 is
// level 50 of venue 5 (not a blank venue "100"), -7 is level 1 (not "Level -7").
TEST_F(VenueMapTest, AStoredLevelOutsideTheCampaignOpensTheMapOnItsNearerEnd) {
    struct Case {
        int stored;
        int level, venue;
    };
    const Case cases[] = {{999, 50, 5}, {-7, 1, 1}, {0, 1, 1}, {2000000000, 50, 5}, {37, 37, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        Set("last_level_played", c.stored);
        KDialogMetaMap::setScriptNumber("gDiff", 0);
        map_->applyDifficulty();
        EXPECT_EQ(KDialogMetaMap::scriptNumber("gCurrentVenue"), c.venue);
        EXPECT_EQ(KDialogMetaMap::scriptNumber("gCurrentLevel"), c.level);
    }
}

TEST_F(VenueMapTest, SelectingALevelSetsTheScriptGlobals) {
    KDialogMetaMap::setScriptNumber("gCurrentVenue", 2);
    map_->selectLevel(3);
    EXPECT_EQ(KDialogMetaMap::scriptNumber("gCurrentLevel"), 13);
    map_->selectLevel(11);
    EXPECT_EQ(KDialogMetaMap::scriptNumber("gCurrentLevel"), 11) << "above 10 is taken as 1";
    map_->selectLevel(0);
    EXPECT_EQ(KDialogMetaMap::scriptNumber("gCurrentLevel"), 10);
}

// The details reach the dialog's script as text values beginning with "#", also numbers never
// stored, so that a name or number is shown as it stands.
TEST_F(VenueMapTest, TheDetailsAreValuesWithTheHashPrefix) {
    KDialogMetaMap::setScriptNumber("gCurrentLevel", 2);
    Set("score_level2", 1234);
    Set("Customer_sec2", 7);
    map_->showDetail();
    auto global = [this](const char* name) {
        lua_getglobal(state_, name);
        const std::string value = lua_isstring(state_, -1) ? lua_tostring(state_, -1) : "<nil>";
        lua_pop(state_, 1);
        return value;
    };
    EXPECT_EQ(global("score"), "#1234");
    EXPECT_EQ(global("attended"), "#7");
    EXPECT_EQ(global("chain"), "#0");
    EXPECT_EQ(global("levelvalue"), "# 2");
    Set("selected_difficulty", 1);
    map_->showDetail();
    EXPECT_EQ(global("score"), "#0") << "the hard keys";
}

// The map's script functions reach the map only while it lives: afterwards they answer nil.
TEST_F(VenueMapTest, TheScriptFunctionsGoWithTheMap) {
    ASSERT_EQ(luaL_dostring(state_, "gCurrentVenue = 1 selectLevel(2)"), 0);
    EXPECT_EQ(KDialogMetaMap::scriptNumber("gCurrentLevel"), 2);
    map_.reset();
    ASSERT_EQ(luaL_dostring(state_, "gOld = selectLevel gResult = isUnlockedExpert and 1 or 0"), 0);
    lua_getglobal(state_, "gResult");
    EXPECT_EQ(lua_tonumber(state_, -1), 0) << "unbound when the map went";
    lua_pop(state_, 1);
}

TEST_F(VenueMapTest, TheLayoutFileMovesTheButtonsAndSavesBackTheSame) {
    std::string file = "x,y\n";
    for (int k = 1; k <= 11; ++k)
        file += std::to_string(10 * k) + "," + std::to_string(5 * k) + "\n";
    AddFile("metamap/btnpos1.csv", file);
    map_->loadButtonLayout(1);
    EXPECT_EQ(map_->getButtonPositions().size(), 11u) << "an extra row is kept, moving nothing";
    EXPECT_EQ(map_->FindChildWindow("1", -1)->GetRect().left, 10);
    EXPECT_EQ(map_->FindChildWindow("10", -1)->GetRect().top, 50);
    map_->saveButtonLayout();
    VR50::TFile saved;
    ASSERT_TRUE(saved.Open("user:btnpos1.csv", 0));
    std::string text(size_t(saved.Length()), '\0');
    text.resize(size_t(saved.Read(&text[0], saved.Length())));
    EXPECT_EQ(text, file);
    // A venue without a layout file leaves the buttons where they are.
    map_->loadButtonLayout(4);
    EXPECT_TRUE(map_->getButtonPositions().empty());
    EXPECT_EQ(map_->FindChildWindow("1", -1)->GetRect().left, 10);
}

// The zoomed-out artwork and layouts follow the fourth venue's last level won at normal
// difficulty, or the unlock-all key; after that key the layout files come from the zoomed-out
// folder although the map keeps the artwork it was built with.
TEST_F(VenueMapTest, TheZoomedOutNamesFollowLevelFortyOrTheUnlockAllKey) {
    const struct {
        int result40;
        bool zoomed;
    } cases[] = {{0, false}, {1, false}, {2, true}, {3, true}, {4, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.result40);
        Set("level_result40", c.result40);
        EXPECT_EQ(map_->isZoomedOut(), c.zoomed);
        EXPECT_STREQ(map_->mapAssetName("metamap").c_str(),
                     c.zoomed ? "metamap/zomout/metamap" : "metamap/metamap");
        EXPECT_STREQ(map_->placementName("loc_venue1_map").c_str(),
                     c.zoomed ? "loc_venue1_map_zoom" : "loc_venue1_map");
    }
    Set("level_result40", 0);
    Set("level_result_hard40", 2);
    EXPECT_FALSE(map_->isZoomedOut()) << "only the normal result counts";

    AddFile("metamap/btnpos2.csv", "x,y\n11,12\n");
    AddFile("metamap/zomout/btnpos2.csv", "x,y\n71,72\n");
    map_->loadButtonLayout(2);
    EXPECT_EQ(map_->FindChildWindow("1", -1)->GetRect().left, 11);
    game_test::SetCheatMode(true);
    EXPECT_TRUE(map_->OnKeyDown('u', 0));
    EXPECT_TRUE(map_->isZoomedOut());
    map_->loadButtonLayout(2);
    EXPECT_EQ(map_->FindChildWindow("1", -1)->GetRect().left, 71);
    EXPECT_EQ(map_->FindChildWindow("1", -1)->GetRect().top, 72);
}

// The layout editor's picked button outlives no map: once its window has gone, no button is
// picked, and a name that is no button picks none.
TEST_F(VenueMapTest, ThePickedButtonGoesWithItsMap) {
    map_->selectMe("3");
    EXPECT_EQ(KDialogMetaMap::getPickedButton(), map_->FindChildWindow("3", -1));
    map_->selectMe("selectimage");
    EXPECT_EQ(KDialogMetaMap::getPickedButton(), nullptr);
    map_->selectMe("7");
    ASSERT_NE(KDialogMetaMap::getPickedButton(), nullptr);
    map_.reset();
    EXPECT_EQ(KDialogMetaMap::getPickedButton(), nullptr);
}

// "-" never takes the step below 0; "+" grows it again.
TEST_F(VenueMapTest, TheLayoutStepStopsAtZero) {
    game_test::SetCheatMode(true);
    const int step = KDialogMetaMap::layoutStep;
    for (int i = 0; i < step + 3; ++i) (void)map_->OnKeyDown('-', 0);
    EXPECT_EQ(KDialogMetaMap::layoutStep, 0);
    EXPECT_FALSE(map_->OnKeyDown('+', 0));
    EXPECT_EQ(KDialogMetaMap::layoutStep, 1);
    while (KDialogMetaMap::layoutStep < step) (void)map_->OnKeyDown('+', 0);
}

// The map built as the screen script builds it, over venue pictures of the given sides and a
// highlight for venue 2 as large as its picture (the others a single pixel), each a plain opaque
// square; with no placement records they all lie on the same centre.
// The hit tests draw the pictures: a GL device is open.
class VenueMapClickTest : public VenueMapTest {
protected:
    void SetUp() override {
        VenueMapTest::SetUp();
        ASSERT_NE(game_device::Open("venue map clicks", 1024, 768), nullptr);
    }
    void TearDown() override {
        map_.reset();
        KGameLibrary::releaseInstance();
        game_device::Close();
        VenueMapTest::TearDown();
    }

    void Picture(const std::string& name, int side) {
        const std::string folder = dir_ + "/metamap/buttons";
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        const std::vector<uint32_t> argb(size_t(side) * size_t(side), 0xFF336699u);
        ASSERT_TRUE(VR50::SavePngImage(("user:metamap/" + name + ".png").c_str(), 1.0f, side, side,
                                       side * 4, argb.data()));
        // Read back as game assets from the same folder.
        VR50::SetAssetsFolder(str(dir_.c_str()));
        VR50::ScanFolder(str(dir_.c_str()), str(""));
        KGameLibrary::getInstance()->createImageAsset(("metamap/" + name).c_str(), "");
    }

    void Build(const std::vector<int>& sides) {
        Picture("metamap", 1);
        for (size_t i = 0; i < sides.size(); ++i) {
            Picture("buttons/venue" + std::to_string(i + 1), sides[i]);
            Picture("buttons/venue" + std::to_string(i + 1) + "_h", i == 1 ? sides[i] : 1);
        }
        Picture("buttons/venue5_h", 1);
        ASSERT_EQ(luaL_dostring(state_, "return {}"), 0);
        VR50::TLuaTable table(state_);
        VR50::TWindowStyle style(&table);
        map_->PostChildrenInit(style);
    }

    // The venues that the click hits, in picture order.
    std::vector<int> Hits(VR50::TPoint at) {
        std::vector<int> hits;
        for (int v = 1; v <= 4; ++v) {
            if (map_->getVenueSprite(v) && map_->getVenueSprite(v)->hitTest(at, 0)) {
                hits.push_back(v);
            }
        }
        return hits;
    }
};

// Only the first venue picture under the point reacts: an open venue is chosen, a locked one
// ends the choice with nothing chosen, whatever lies under it. The highlight under the point is
// picked in every case (the layout editor then moves it), and only then is the click handled.
TEST_F(VenueMapClickTest, OnlyTheFirstPictureHitReactsAndTheHighlightIsPickedAnyway) {
    struct Case {
        const char* name;
        int offset;  // from the pictures' common centre, on both axes
        bool venue2Open;
        std::vector<int> hits;
        int chosen;  // 0: no venue chosen
        bool picked;
    };
    const Case cases[] = {
        {"on all four: the first is chosen", 5, true, {1, 2, 3, 4}, 1, true},
        {"on 2, 3 and 4, all open: 2 alone reacts", 40, true, {2, 3, 4}, 2, true},
        {"on a locked 2 over an open 3: nothing chosen, the highlight picked",
         40,
         false,
         {2, 3, 4},
         0,
         true},
        {"on 3 and 4, no highlight there", 120, true, {3, 4}, 3, false},
        {"on no picture", 400, true, {}, 0, false},
    };
    AddFile("levels/level11.xml", "<level/>");
    AddFile("levels/level21.xml", "<level/>");
    AddFile("levels/level31.xml", "<level/>");
    Set("win_level20", 1);
    Set("win_level30", 1);
    game_test::SetCheatMode(true);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set("win_level10", c.venue2Open ? 1 : 0);
        map_.reset();
        KGameLibrary::releaseInstance();
        map_ = std::make_unique<KDialogMetaMap>();
        for (int i = 1; i <= 10; ++i) {
            VR50::TWindow* button = KUpgradesButton::Create();
            button->SetName(str::Format("%d", i));
            (void)map_->AddChild(button, false);
        }
        Build({20, 100, 300, 500});
        ASSERT_TRUE(map_->getVenueSprite(1));
        EXPECT_EQ(map_->isVenueOpen(2), c.venue2Open);
        EXPECT_TRUE(map_->isVenueOpen(3));
        EXPECT_TRUE(map_->isVenueOpen(4));
        // The pictures' common centre: that of the smallest one's bounds.
        VR50::TRect bounds;
        (void)map_->getVenueSprite(1)->getSprite()->GetBounds(bounds, VR50::TDrawSpec(), -1);
        const VR50::TPoint centre((bounds.left + bounds.right) / 2,
                                  (bounds.top + bounds.bottom) / 2);
        int point[2] = {centre.x + c.offset, centre.y + c.offset};
        ASSERT_EQ(Hits(VR50::TPoint(point[0], point[1])), c.hits);

        KDialogMetaMap::setScriptNumber("gCurrentVenue", 0);
        EXPECT_EQ(map_->OnMouseDown(point), c.picked);
        EXPECT_EQ(KDialogMetaMap::scriptNumber("gCurrentVenue"), c.chosen);
        EXPECT_EQ(map_->getVenue(), c.chosen == 0 ? 1 : c.chosen);

        // The layout editor moves the picked picture with the picked button.
        map_->selectMe("3");
        const std::shared_ptr<KGameSprite> highlight = map_->findHighlight("2");
        ASSERT_TRUE(highlight);
        const float before = highlight->getPosition().x;
        (void)map_->OnKeyDown('F', 0);
        EXPECT_EQ(highlight->getPosition().x - before,
                  float(c.picked ? KDialogMetaMap::layoutStep : 0));
    }
}

// The unlock key gives every level it opens the garden a player brings to it: the pots her
// venue's first level starts with, as her profile keeps them; a garden she saved herself stays.
// It works on every map and at every press, not once.
TEST_F(VenueMapTest, UnlockingGivesEachOpenedLevelAGardenOnEveryMapAndPress) {
    game_test::SetCheatMode(true);
    const str own =
        "<Version><mapobjects><pot1><loc><x>500</x><y>400</y></loc></pot1>"
        "</mapobjects></Version>";
    KGameGlobal::setUserString("maplevel12.xml", own);
    auto pots = [](int level) {
        const str text = KGameGlobal::getUserString(KLoadGame::playerMapName(level - 1), "");
        const auto document = KLoadGame::loadProfileDocument(text);
        std::vector<std::string> found;
        const TiXmlElement* objects =
            document ? document->RootElement()->FirstChildElement("mapobjects") : nullptr;
        for (const TiXmlElement* pot = objects ? objects->FirstChildElement() : nullptr; pot;
             pot = pot->NextSiblingElement()) {
            const TiXmlElement* loc = pot->FirstChildElement("loc");
            found.push_back(std::string(pot->Value()) + " " +
                            loc->FirstChildElement("x")->GetText() + "," +
                            loc->FirstChildElement("y")->GetText() + " stand " +
                            pot->FirstChildElement("standPos")->GetText() + " subtype " +
                            pot->FirstChildElement("subtype")->GetText());
        }
        return found;
    };
    EXPECT_TRUE(pots(12).empty());
    EXPECT_TRUE(map_->OnKeyDown('u', 0));
    using Pots = std::vector<std::string>;
    EXPECT_EQ(pots(2), (Pots{"pot1 200,312 stand 0 subtype 0", "pot1 200,520 stand 1 subtype 0"}));
    EXPECT_EQ(pots(10), pots(2));
    EXPECT_EQ(pots(12), (Pots{"pot1 200,312 stand 0 subtype 0", "pot2 320,416 stand 1 subtype 1"}));
    EXPECT_EQ(pots(30), (Pots{"pot1 300,300 stand 0 subtype 0", "pot1 600,300 stand 0 subtype 0",
                              "pot2 740,300 stand 1 subtype 1"}));
    EXPECT_EQ(pots(32).size(), 2u);
    EXPECT_EQ(pots(50).size(), 4u);
    EXPECT_TRUE(KGameGlobal::getUserString("maplevel10.xml", "").IsEmpty())
        << "a venue's first level starts from the designer's files";
    EXPECT_EQ(KGameGlobal::getUserString("maplevel12.xml", ""), own) << "her own garden stays";

    // Again on the same map, and on the next map the game builds.
    EXPECT_TRUE(map_->OnKeyDown('u', 0));
    EXPECT_TRUE(map_->isAllUnlocked());
    map_ = std::make_unique<KDialogMetaMap>();
    for (int i = 1; i <= 10; ++i) {
        VR50::TWindow* button = KUpgradesButton::Create();
        button->SetName(str::Format("%d", i));
        (void)map_->AddChild(button, false);
    }
    EXPECT_FALSE(map_->isAllUnlocked());
    EXPECT_EQ(Looks(1, 0), (std::vector<Look>{kOpen, kOff, kOff, kOff}));
    EXPECT_TRUE(map_->OnKeyDown('u', 0));
    EXPECT_TRUE(map_->isAllUnlocked());
    EXPECT_EQ(Looks(1, 0), (std::vector<Look>{kOpen, kOpen, kOpen, kOff}));
}

// The credits file is read through the file layer of a private user folder.
class CreditsTest : public game_test::ProfileTest {};

TEST_F(CreditsTest, TheFileBecomesThreeColumns) {
    AddFile("credits_fixture.txt",
            "[Team]\r\n  Design|Ann | Bo\n\t[Art]  \n\nMusic|Cy\nlast line without feed");
    const TCredits::Columns columns = TCredits::readColumns("credits_fixture.txt", "00ff7f00");
    const std::string head = "<font color='00ff7f00'>";
    EXPECT_EQ(
        std::string(columns.centre.c_str()),
        " \n" + head + "Team</font>\n \n" + head + "Art</font>\n \n \nlast line without feed\n");
    EXPECT_EQ(std::string(columns.left.c_str()), " \n \nDesign\n \n \nMusic\n \n");
    EXPECT_EQ(std::string(columns.right.c_str()), " \n \nAnn | Bo\n \n \nCy\n \n")
        << "a second bar stays part of the name";
}

// The shipped credits name someone of their own for each role: a role is credited once, and
// no name stands for every role (the fonts' licences are no people and stay apart).
TEST(ShippedCredits, EachRoleHasANameOfItsOwn) {
    std::ifstream file(std::string(BLOOMRALLY_ASSETS_DIR) + "/credits.txt");
    ASSERT_TRUE(file.good());
    std::set<std::string> roles, names;
    int credited = 0;
    std::string section;
    for (std::string line; std::getline(file, line);) {
        if (!line.empty() && line.front() == '[') section = line;
        const size_t bar = line.find('|');
        if (bar == std::string::npos || section == "[Fonts]") continue;
        ++credited;
        EXPECT_TRUE(roles.insert(line.substr(0, bar)).second) << "credited twice: " << line;
        EXPECT_TRUE(names.insert(line.substr(bar + 1)).second) << "a name again: " << line;
    }
    EXPECT_GE(credited, 6) << "the design, programming, art and sound roles";
}

TEST_F(CreditsTest, AMissingFileGivesEmptyColumns) {
    const TCredits::Columns columns = TCredits::readColumns("no_such_credits.txt", "ffffffff");
    EXPECT_EQ(std::string(columns.left.c_str()), " \n");
    EXPECT_EQ(std::string(columns.right.c_str()), " \n");
    EXPECT_EQ(std::string(columns.centre.c_str()), " \n");
    EXPECT_EQ(std::string(TCredits::readColumns("", "ffffffff").centre.c_str()), " \n");
}

TEST_F(CreditsTest, TheHeaderColourIsWrittenAsHex) {
    EXPECT_EQ(std::string(TCredits::headerColourText(VR50::TColorF(0, 1, 0.5f, 0)).c_str()),
              "00ff7f00");
    EXPECT_EQ(std::string(TCredits::formatLine("  [A] b [c]  ", "11223344").c_str()),
              "<font color='11223344'>A</font> b <font color='11223344'>c</font>\n");
}

TEST(Comics, EachLevelHasItsComic) {
    struct Case {
        int level;
        const char* movie;
    };
    const Case cases[] = {
        {0, "comics/comic1.swf"},
        {1, "comics/comic1.swf"},
        {2, ""},
        {5, ""},
        {10, "comics/comic2.swf"},
        {11, "comics/comic2.swf"},
        {20, "comics/comic3.swf"},
        {31, "comics/comic4.swf"},
        {40, "comics/comic5.swf"},
        {50, "comics/comic6.swf"},
        {51, "comics/comic6.swf"},
        {52, ""},
        {-1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(std::string(FlashContainer::movieFor(c.level).c_str()), c.movie);
    }
}

// There is no movie player: the comic window queues its next screen at its first tick and
// counts as started, so the flow goes on; after the last venue to the main menu, as the last
// comic would (there is no level 51 to start).
TEST(Comics, AComicThatCannotStartQueuesTheNextScreenOnce) {
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    game::SetGameScriptState(state);
    struct Case {
        int level;
        const char* next;
    };
    const Case cases[] = {{0, "goMetaMap"}, {1, "goMetaMap"}, {5, "goGame"},
                          {11, "goGame"},   {50, "goMain"},   {51, "goMain"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        ASSERT_EQ(luaL_dostring(state,
                                "gCommandQueue = {} gDone = {} "
                                "function doTransition(name) table.insert(gDone, name) end"),
                  0);
        lua_pushnumber(state, c.level);
        lua_setglobal(state, "gCurrentLevel");
        FlashContainer comic;
        EXPECT_TRUE(comic.OnTimer());
        EXPECT_TRUE(comic.isStarted());
        EXPECT_TRUE(comic.OnTimer());
        ASSERT_EQ(luaL_dostring(state,
                                "for _, f in ipairs(gCommandQueue) do f() end "
                                "gResult = table.concat(gDone, ',')"),
                  0);
        lua_getglobal(state, "gResult");
        EXPECT_STREQ(lua_tostring(state, -1), c.next);
        lua_pop(state, 1);
    }
    game::SetGameScriptState(nullptr);
    lua_close(state);
}

TEST(LoadDialog, TheGroupIsTheLevelsVenue) {
    EXPECT_EQ(std::string(VenueAssetGroup(1, 10).c_str()), "venue1");
    EXPECT_EQ(std::string(VenueAssetGroup(1, 11).c_str()), "venue2");
    EXPECT_EQ(std::string(VenueAssetGroup(1, 50).c_str()), "venue5");
    EXPECT_EQ(std::string(VenueAssetGroup(0, 11).c_str()), "");
    EXPECT_EQ(std::string(VenueAssetGroup(2, 11).c_str()), "");
}

}  // namespace
