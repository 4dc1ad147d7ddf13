// The venues' scenery from the built asset tree on a 1024x768 GL screen (SDL's offscreen
// driver): each venue's layers built under a scenery root, baked into one picture as the map
// does, venue 5's grill and onlookers live on top, and the level clock at half time.
// Every venue is compared with reference/venue<N>_scenery.png (VR50_UPDATE_REFERENCES=1
// rewrites them); VR50_SCREENSHOT_DIR=<folder> keeps a PNG of every venue there.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <thread>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "d3d9/d3d9_test_util.h"
#include "game/core/SceneLoader.h"
#include "game/data/LevelFakes.h"
#include "game/entity/KEntityDisplay.h"
#include "game/garden/KMap.h"
#include "game/garden/VenueScenery.h"
#include "game/level/KSimulatorClock.h"
#include "game/sprite/GameDeviceSupport.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/KTextureMap.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/WholeCatalogue.h"
#include "platform/render/Renderer.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/GlRenderer.h"
#include "support/Waiting.h"

namespace {

using namespace VR50;

// The screen is exactly two times 512 by 384, the offsets the layer test uses, and the sampling
// loops and drawn-size checks rest on these two numbers.
constexpr int kWidth = 1024;
constexpr int kHeight = 768;

// The result of the wait itself is thrown away, because the load state read afterwards decides: a
// wait that ran out and a load that failed both give false. A null texture gives false at once, so
// callers can pass an asset lookup straight in.
bool WaitLoaded(const std::shared_ptr<TTexture>& texture) {
    if (!texture) return false;
    (void)test_support::WaitUntil([&] { return texture->GetLoadState() != TAsset::kNotLoaded; });
    return texture->GetLoadState() == TAsset::kLoaded;
}

// A level's map with its scenery: set up (as on venue 1's first level, without a stage) and
// the venue built under its scenery root.
struct TVenueMap {
    // Declared before root, which is only a second handle on a part of this map and stays null
    // until the constructor has set the map up.
    std::shared_ptr<KMap> map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
    std::shared_ptr<KGameSprite> root;

    // The order is fixed: setUp makes the scenery root, and BuildVenueMap adds nothing to a map
    // without one. The layers are left unbaked, so a test can still find them one by one; a test
    // that wants the single picture calls rebuildScenery itself.
    explicit TVenueMap(int venue) {
        map->setUp();
        root = map->getSceneryRoot();
        BuildVenueMap(map, venue);
    }
};

// Every test gets a fresh folder, path table, device, asset manager and set of placement records,
// so what one test loads does not reach the next. The usual path is WaitForVenue, a map built and
// baked, a screen entity holding map and clock, DrawScreen for the pixels, then Keep.
class VenueSceneryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the folder's real name over the six X characters in place, so they must
        // stay at the end and the string must be writable.
        std::string pattern = ::testing::TempDir() + "bloomrally_venues_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        temp_ = pattern;
        OpenLogFile(temp_.c_str());
        ClearPathTable();
        SetSpecialFolders(str(temp_.c_str()), str(""), str(""));
        SetAssetsFolder(str(BLOOMRALLY_ASSETS_DIR));
        // The path table is cleared, and the assets folder set, before this scan, so the files
        // found are those of the built tree. The asset lookups further down depend on it.
        ScanFolder(str(BLOOMRALLY_ASSETS_DIR), str(""));
        device_ = game_device::Open("venue scenery test", kWidth, kHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        manager_ = std::make_unique<TAssetManager>();
        EXPECT_TRUE(catalogue_test::LoadWholeCatalogue());
        // These records give entities their position and depth by name. Loading them for each test
        // also undoes the onlooker test, which replaces them with a file that does not exist.
        SceneLoader::getInstance()->load("drawspecification.xml", true);
    }

    // Takes things down in the reverse order of SetUp: the library and the building registry go
    // first, then the asset manager, and the device last. It also runs when an assertion in SetUp
    // failed, so the device may never have been opened.
    void TearDown() override {
        KGameLibrary::releaseInstance();
        KResourceBuildingRegistry::destroy();
        manager_.reset();
        game_device::Close();
        // The log was opened on temp_, so it is turned away from there before the folder is
        // deleted.
        OpenLogFile(nullptr);
        ClearSettings();
        ClearPathTable();
        SetAssetsFolder(str("assets"));
        SetSpecialFolders(str(""), str(""), str(""));
        // The quotes keep a temporary path with spaces in it together as one argument.
        std::string rm = "rm -rf '" + temp_ + "'";
        (void)std::system(rm.c_str());
    }

    // Waits for the pages and pictures a venue shows.
    static void WaitForVenue(int venue) {
        // A fatal assertion in this helper ends only the helper, not the test that called it.
        // Callers therefore check HasFatalFailure right after it.
        const auto map = std::dynamic_pointer_cast<KGameAssetMap>(
            KGameLibrary::getInstance()->getAsset(str::Format("map/venue%d", venue)));
        ASSERT_TRUE(map && map->textureMap) << venue;
        ASSERT_TRUE(WaitLoaded(map->textureMap->getTexture())) << venue;
        // Venues 1 to 4 need only the page of their texture map. Venue 5 also shows two grill
        // pictures and five animated onlookers, which have textures of their own.
        if (venue != 5) return;
        for (const char* image : {"map/venue5/bbq-grill-base", "map/venue5/bbq-grill-base_cover"}) {
            ASSERT_TRUE(WaitLoaded(GetAssetTexture(image))) << image;
        }
        // These are file names, not the names the entities carry on the map: the list here has
        // cookie where the entity list further down has char_cook_v5.
        for (const char* who : {"cell", "cookie", "critic", "flo", "young"}) {
            const auto animation = std::dynamic_pointer_cast<KGameAssetAnimation>(
                KGameLibrary::getInstance()->getAsset(
                    str::Format("map/venue5/characters/%s.xml", who)));
            ASSERT_TRUE(animation && animation->getAnimatedTexture()) << who;
            ASSERT_TRUE(WaitLoaded(animation->getAnimatedTexture())) << who;
        }
    }

    // Uses EXPECT and not ASSERT because a fatal assertion can only stand in a function that
    // returns void. A missing picture is thus reported, and the clock is made all the same.
    std::shared_ptr<KSimulatorClock> MakeClock() {
        KSimulatorClock::Parts parts;
        const char* names[][2] = {{"piece", "hud/simulatorclock/clock_piece"},
                                  {"piece2", "hud/simulatorclock/clock_piece2"},
                                  {"arrow", "hud/simulatorclock/arrow"},
                                  {"stroke", "hud/simulatorclock/stroke"}};
        for (const auto& name : names) {
            parts[name[0]] = GetAssetTexture(name[1]);
            EXPECT_TRUE(WaitLoaded(parts[name[0]])) << name[1];
        }
        return std::make_shared<KSimulatorClock>(parts);
    }

    // The default background is opaque black, which lets a test notice a spot no layer covers. The
    // clock test passes its own colour instead, to tell empty dial from filled.
    d3d9test::Pixels DrawScreen(const std::shared_ptr<KEntityDisplay>& tree,
                                uint32_t background = 0xFF000000u) {
        return game_device::DrawTree(device_, tree, background);
    }

    static void Keep(const d3d9test::Pixels& pixels, const std::string& name) {
        // Both an unset and an empty variable mean that no picture is written.
        const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
        if (folder && *folder)
            d3d9test::WritePng(std::string(folder) + "/" + name + ".png", pixels);
    }

    std::string temp_;
    TRenderer* renderer_ = nullptr;
    // Handed out by game_device::Open and given up through game_device::Close, so the fixture does
    // not release it itself.
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
};

TEST_F(VenueSceneryTest, EachVenueBakesIntoOnePictureWithTheClockAtHalfTime) {
    for (int venue = 1; venue <= 5; ++venue) {
        SCOPED_TRACE(venue);
        WaitForVenue(venue);
        // Without this the loop would go on to bake a venue whose textures never arrived.
        ASSERT_FALSE(HasFatalFailure());
        TVenueMap level(venue);
        // Baking draws the layers into one picture, so it has to come after the wait for their
        // textures.
        level.map->rebuildScenery();
        // The layers are one picture now; only venue 5's grill and onlookers stay live.
        ASSERT_TRUE(level.map->getSceneryPicture());
        // One child for the scenery, and on venue 5 also two grill parts and five onlookers: 1 + 2
        // + 5 = 8.
        EXPECT_EQ(level.map->getChildren()->size(), venue == 5 ? 8u : 1u);
        EXPECT_EQ(level.map->getSceneryPicture()->getDepth(), -1);

        auto screen = std::make_shared<KEntityDisplay>();
        screen->addChild(level.map, 0);
        auto clock = MakeClock();
        clock->setValue(0.5f);
        // Depth 100 against the map's 0 puts the clock over the scenery.
        screen->addChild(clock, 100);
        const d3d9test::Pixels drawn = DrawScreen(screen);
        ASSERT_EQ(drawn.width, uint32_t(kWidth));
        Keep(drawn, "venue" + std::to_string(venue));

        // No black shows anywhere: the layers cover the screen.
        for (int y = 8; y < kHeight; y += 40) {
            // The samples start 8 pixels in and lie 40 apart, up to x = 1008 and y = 728, which
            // makes 26 columns by 19 rows. The mask drops alpha, so only the colour has to differ
            // from the black background.
            for (int x = 8; x < kWidth; x += 40) {
                ASSERT_NE(drawn.At(uint32_t(x), uint32_t(y)) & 0xFFFFFFu, 0u) << x << "," << y;
            }
        }
        // The clock at (952, 70): the elapsed wedges fill the right half of the dial, the left
        // half shows the scenery.
        const uint32_t filled = drawn.At(970, 70);
        // This pixel lies 18 to the right of the dial's centre, 952 + 18 = 970, and the one below
        // as far to the left, 952 - 18 = 934. At half time the hand points straight down, so one
        // must have the elapsed colour and the other must not.
        EXPECT_LE(d3d9test::ColorDistance(filled, 0xFFFFC94Au), 40) << std::hex << filled;
        const uint32_t empty = drawn.At(934, 70);
        EXPECT_GT(d3d9test::ColorDistance(empty, 0xFFFFC94Au), 40) << std::hex << empty;
        if (venue == 1) d3d9test::ExpectMatchesReference(drawn, "venue1_scenery", 4, 400);
        if (venue >= 2) {
            d3d9test::ExpectMatchesReference(drawn, "venue" + std::to_string(venue) + "_scenery", 4,
                                             400);
        }
    }
}

TEST_F(VenueSceneryTest, LayersCarryTheNamesOtherCodeLooksFor) {
    struct Case {
        int venue;
        const char* name;
        int depth;
        TVec2 position;  // local, under the scenery root
    };
    // Minus half the screen, 1024 / 2 = 512 and 768 / 2 = 384, since positions here are relative
    // to the scenery root.
    const TVec2 corner(-512, -384);
    // The same name can stand at another depth in another venue, as daylight does at -90 and -100,
    // and venue 5 borrows layers named after venue 1. Both the short names and the path-like ones
    // must stay exactly as written.
    const Case cases[] = {
        {1, "daylight", -90, corner},         {1, "map/venue1/ledge1", -40, corner},
        {1, "map/venue1/items", -20, corner}, {2, "backtire", -70, corner},
        {2, "Afence", -70, corner},           {2, "daylight", -100, TVec2(0, -297)},
        {3, "daylight", -90, corner},         {3, "map/venue3/background", -40, corner},
        {4, "map/venue4/games", -70, corner}, {5, "map/venue1/floor1", -80, corner},
        {5, "map/venue1/ledge1", 50, corner},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.venue) + " " + c.name);
        TVenueMap level(c.venue);
        // The lookup works because the map has not been baked, so each layer is still a child of
        // the root.
        const auto layer = level.root->findChild(c.name, 2);
        ASSERT_TRUE(layer);
        EXPECT_EQ(layer->getParent(), std::shared_ptr<KEntityDisplay>(level.root));
        EXPECT_EQ(layer->getDepth(), c.depth);
        EXPECT_EQ(layer->getPosition(), c.position);
        // Nothing was waited for in this test, so this says only that a texture is attached, not
        // that it has finished loading.
        EXPECT_TRUE(std::dynamic_pointer_cast<KGameSprite>(layer)->getSprite()->GetTexture());
    }
    // Numbers outside 1 to 5 build no layers. The one child left on the map is the empty scenery
    // root.
    for (int venue : {0, 6, -1}) {
        SCOPED_TRACE(venue);
        TVenueMap level(venue);
        EXPECT_TRUE(level.root->getChildren()->empty());
        EXPECT_EQ(level.map->getChildren()->size(), 1u);
    }
    // A map not yet set up has no scenery root to build under.
    auto bare = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
    BuildVenueMap(bare, 1);
    EXPECT_TRUE(bare->getChildren()->empty());
    // An empty name gives the venue's folder with its closing slash, so a file name can be
    // appended directly.
    EXPECT_EQ(GetVenueAssetPath(1, ""), str("map/venue1/"));
    EXPECT_EQ(GetVenueAssetPath(4, "bloks_walk"), str("map/venue4/bloks_walk"));
}

TEST_F(VenueSceneryTest, VenueFivesGrillAndOnlookersArePlacedByNameAndAnimate) {
    WaitForVenue(5);
    ASSERT_FALSE(HasFatalFailure());
    {
        // The inner block ends this map's life before the placement records are replaced.
        TVenueMap level(5);
        const struct {
            const char* name;
            int depth;
            TVec2 position;
        } placed[] = {{"bbq-grill-base", 50, TVec2(880, 600)},
                      {"bbq-grill-base_cover", 60, TVec2(880, 545)},
                      {"char_cook_v5", 40, TVec2(862, 562)},
                      {"char_young_v5", 70, TVec2(64, 640)}};
        for (const auto& p : placed) {
            SCOPED_TRACE(p.name);
            const auto entity = level.map->findChild(p.name, 2);
            ASSERT_TRUE(entity);
            EXPECT_EQ(entity->getDepth(), p.depth);
            EXPECT_EQ(entity->getPosition(), p.position);
            EXPECT_TRUE(entity->isBuilt());
        }
        for (const char* who :
             {"char_cell_v5", "char_cook_v5", "char_critic_v5", "char_flo_v5", "char_young_v5"}) {
            SCOPED_TRACE(who);
            const auto onlooker =
                std::dynamic_pointer_cast<KGameAnimatedSprite>(level.map->findChild(who, 2));
            // The cast gives null both for a missing child and for one that is not an animated
            // sprite, so this one check covers the two.
            ASSERT_TRUE(onlooker);
            EXPECT_EQ(onlooker->getAnimationName(), str("main"));
            EXPECT_TRUE(onlooker->isAnimating(0));
        }
    }
    // Without placement records they stay where they were made, at the map's origin.
    SceneLoader::getInstance()->load("no-such-placements.xml", true);
    // Built after the load of the missing file, because positions are applied while the venue is
    // built. That load must also drop the earlier records, or the entities would still land at
    // their old places.
    TVenueMap bare(5);
    for (const char* name : {"bbq-grill-base", "char_critic_v5"}) {
        const auto entity = bare.map->findChild(name, 2);
        ASSERT_TRUE(entity) << name;
        EXPECT_EQ(entity->getPosition(), TVec2(0, 0)) << name;
    }
}

TEST_F(VenueSceneryTest, EachVenueOnTheMapWithItsWalkGridAndObstacles) {
    // A cell of each venue's back (walls, sky, hedges) and one of its open ground.
    struct Case {
        int venue;
        int blockedX, blockedY;
        int openX, openY;
    };
    // The first row reads: on venue 1, cell (12, 3) is blocked and cell (9, 20) is open.
    const Case cases[] = {
        {1, 12, 3, 9, 20}, {2, 12, 2, 16, 12}, {3, 6, 4, 5, 20},
        {4, 20, 3, 8, 20}, {5, 3, 4, 10, 18},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.venue);
        WaitForVenue(c.venue);
        ASSERT_FALSE(HasFatalFailure());
        // The walk grid's pictures are waited for before the map is set up and its obstacles are
        // rebuilt.
        for (const char* name : {"bloks", "bloks_walk"}) {
            ASSERT_TRUE(WaitLoaded(GetAssetTexture(GetVenueAssetPath(c.venue, name))));
        }
        // Each venue has ten levels and this picks its first: venue 3 gives (3 - 1) * 10 + 1 = 21.
        auto stage = std::make_shared<game_test::FakeStage>((c.venue - 1) * 10 + 1);
        auto map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        // The map must be on the stage before setUp, which takes the venue from the stage's level.
        stage->addChild(map, 0);
        map->setUp();  // builds the stage's venue
        map->rebuildScenery();
        map->rebuildObstacles();
        EXPECT_TRUE(map->isCellBlocked(c.blockedX, c.blockedY));
        EXPECT_FALSE(map->isCellBlocked(c.openX, c.openY));
        // The overlays are switched on only after the cell checks and serve the kept picture; no
        // pixel is compared in this test.
        map->toggleShowGrid();
        map->toggleShowObstacles(3);

        auto screen = std::make_shared<KEntityDisplay>();
        screen->addChild(map, 0);
        auto clock = MakeClock();
        clock->setValue(0.5f);
        screen->addChild(clock, 100);
        const d3d9test::Pixels drawn = DrawScreen(screen);
        ASSERT_EQ(drawn.width, uint32_t(kWidth));
        Keep(drawn, "venue" + std::to_string(c.venue) + "_grid");
    }
}

TEST_F(VenueSceneryTest, LevelClockFillsItsDialClockwiseWithBonusPiecesAhead) {
    constexpr uint32_t kBackdrop = 0xFF203060u;
    constexpr uint32_t kElapsed = 0xFFFFC94Au;
    constexpr uint32_t kBonus = 0xFF6CC13Fu;
    // The dial of "simclock" at (952, 70); a point at the radius, degrees clockwise from the
    // top.
    const auto at = [](const d3d9test::Pixels& p, float degrees, float radius = 20.0f) {
        // Screen y grows downwards, hence the minus before the cosine, and adding 0.5 before the
        // cut to an integer rounds to the nearest pixel. At 45 degrees and radius 20 both offsets
        // are about 14.14, which gives pixel (966, 56).
        const float r = degrees * 3.14159265f / 180.0f;
        return p.At(uint32_t(952.0f + radius * std::sin(r) + 0.5f),
                    uint32_t(70.0f - radius * std::cos(r) + 0.5f));
    };
    // The tolerance of 40 allows for shading, yet keeps the three colours apart: their red parts
    // alone differ by at least 76.
    const auto is = [](uint32_t pixel, uint32_t colour) {
        return d3d9test::ColorDistance(pixel, colour) <= 40;
    };
    struct Case {
        const char* what;
        float value;
        float bonus;          // addBonusTime after setValue; 0 for none
        uint32_t colours[4];  // at 45, 135, 225 and 315 degrees
    };
    // The four sample angles lie in the middle of the quarters, clear of the borders between
    // wedges. In the last case 0.5 fills 0 to 180 degrees and the bonus of 0.25 recolours the last
    // 90 of them, so 135 degrees shows the bonus colour while 45 keeps the elapsed one.
    const Case cases[] = {
        {"a new clock", 0.0f, 0.0f, {kBackdrop, kBackdrop, kBackdrop, kBackdrop}},
        {"half time", 0.5f, 0.0f, {kElapsed, kElapsed, kBackdrop, kBackdrop}},
        {"time up", 1.0f, 0.0f, {kElapsed, kElapsed, kElapsed, kElapsed}},
        {"half time, a quarter given back", 0.5f, 0.25f, {kElapsed, kBonus, kBackdrop, kBackdrop}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto clock = MakeClock();
        // A value of 0 skips the call, so the first case checks a clock that was never set.
        if (c.value > 0.0f) clock->setValue(c.value);
        if (c.bonus > 0.0f) clock->addBonusTime(c.bonus);
        auto screen = std::make_shared<KEntityDisplay>();
        screen->addChild(clock, 0);
        // The clock draws itself where its placement record says, whatever its own position.
        clock->setPositionXY(100, 600);
        // Hiding the clock must not stop it from drawing either: the coloured wedges are still
        // expected at the dial.
        clock->setVisible(false);
        const d3d9test::Pixels drawn = DrawScreen(screen, kBackdrop);
        ASSERT_EQ(drawn.width, uint32_t(kWidth));
        Keep(drawn, std::string("clock_") + c.what);
        const float degrees[] = {45.0f, 135.0f, 225.0f, 315.0f};
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(is(at(drawn, degrees[i]), c.colours[i]))
                << degrees[i] << " degrees: " << std::hex << at(drawn, degrees[i]);
        }
        // Just left of the top (clear of the hand) the dial fills only at time up.
        const uint32_t lastPiece = at(drawn, 340.0f, 28.0f);
        // The point at 340 degrees is reached at 340 / 360, about 0.94 of the time, so half time
        // leaves it empty. Comparing the two truth values checks both directions, filled at 1 and
        // not filled otherwise.
        EXPECT_EQ(is(lastPiece, kElapsed), c.value == 1.0f) << std::hex << lastPiece;
    }
}

}  // namespace
