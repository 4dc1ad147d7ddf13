// The map on the GL device (SDL's offscreen driver): obstacle pictures read through the texture
// lock, the venue's pictures read at set-up, and the debug views drawn into their pictures and
// compared with reference images.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/image/ImageCodec.h"
#include "d3d9/d3d9_test_util.h"
#include "game/garden/KAStart.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapGridObject.h"
#include "game/sprite/GameDeviceSupport.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/SpriteFactory.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/GlRenderer.h"

namespace {

using namespace VR50;

constexpr uint32_t kBackground = 0xFF202020u;
constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBlue = 0xFF0000FFu;
constexpr uint32_t kGreen = 0xFF5AFB00u;  // (0.353, 0.988, 0) in bytes, truncated

class MapView : public ::testing::Test {
protected:
    // The top-left of the 1024 x 768 screen: eight columns and nine rows of cells.
    static constexpr int kWidth = 320;
    static constexpr int kHeight = 240;

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "vr50_mapview_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        OpenLogFile(root_.c_str());
        ClearPathTable();
        SetSpecialFolders(str(root_.c_str()), str(""), str(""));
        SetAssetsFolder(str(root_.c_str()));
        device_ = game_device::Open("map view test", kWidth, kHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = TRenderer::Instance();
        manager_ = std::make_unique<TAssetManager>();
        manager_->FlushLoader();
        map_ = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
    }

    void TearDown() override {
        map_.reset();
        KMap::dropSceneryAhead();
        KGameLibrary::releaseInstance();
        KResourceBuildingRegistry::destroy();
        manager_.reset();
        game_device::Close();
        OpenLogFile(nullptr);
        ClearSettings();
        ClearPathTable();
        if (!std::getenv("VR50_KEEP_TEST_FILES")) {
            std::string rm = "rm -rf '" + root_ + "'";
            (void)std::system(rm.c_str());
        }
    }

    // Writes an RGBA PNG below the assets folder; colour(x, y) answers 0xAARRGGBB.
    void WritePng(const std::string& name, int w, int h,
                  const std::function<uint32_t(int, int)>& colour) {
        std::vector<uint32_t> argb(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) argb[size_t(y) * size_t(w) + size_t(x)] = colour(x, y);
        }
        const size_t slash = name.rfind('/');
        if (slash != std::string::npos) {
            std::string mk = "mkdir -p '" + root_ + "/" + name.substr(0, slash) + "'";
            ASSERT_EQ(std::system(mk.c_str()), 0);
        }
        ASSERT_TRUE(SavePngImage(("user:" + name).c_str(), 1.0f, w, h, w * 4, argb.data()));
    }

    void WriteText(const std::string& name, const std::string& text) {
        std::ofstream out(root_ + "/" + name, std::ios::binary);
        out << text;
    }

    TTextureHandle LoadTexture(const std::string& name) {
        ScanFolder(str(root_.c_str()), str(""));
        TTextureHandle texture = TTexture::Get(str(name.c_str()));
        EXPECT_TRUE(texture) << name;
        if (texture) (void)texture->GetWidth();  // loads now
        return texture;
    }

    d3d9test::Pixels DrawFrame(const std::shared_ptr<KEntityDisplay>& tree) {
        return game_device::DrawTree(device_, tree, kBackground);
    }

    std::vector<sMapObstacle> Obstacles(const KMap::ObstacleList& list) {
        std::vector<sMapObstacle> out;
        for (const auto& o : list) out.push_back(*o);
        return out;
    }

    std::string root_;
    TRenderer* renderer_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<TAssetManager> manager_;
    std::shared_ptr<KMap> map_;
};

// Paints the picture cell by cell as the map samples it; cells not listed stay clear.
struct PictureCell {
    int x, y;
    uint32_t argb;
};

uint32_t CellColour(const std::vector<PictureCell>& cells, int cellW, int cellH, int px, int py) {
    for (const PictureCell& c : cells) {
        if (px / cellW == c.x && py / cellH == c.y) return c.argb;
    }
    return 0x00000000u;
}

TEST_F(MapView, ObstaclePicturePixelsBecomeObstacles) {
    // Half the screen's size: the map samples at half the cell size.
    const std::vector<PictureCell> cells = {
        {0, 0, 0xFF0000FFu},    // pure blue: walk obstacle
        {1, 0, 0xFF222222u},    // grey 34: edit obstacle 2
        {2, 0, 0xFF003300u},    // green 51: edit-decoration obstacle 2
        {3, 0, 0xFFFFFFFFu},    // white: nothing
        {4, 0, 0x640000FFu},    // alpha 100: nothing
        {5, 0, 0xFF000000u},    // black: edit obstacle 0
        {6, 0, 0x650000FFu},    // alpha 101: walk obstacle
        {7, 0, 0xFF001000u},    // green 16: nothing
        {8, 0, 0xFF0000FEu},    // not pure blue: nothing
        {24, 28, 0xFFEEEEEEu},  // grey 238, the last sampled cell: edit obstacle 14
    };
    WritePng("obstacles.png", 512, 384,
             [&](int x, int y) { return CellColour(cells, 20, 13, x, y); });
    const TTextureHandle picture = LoadTexture("obstacles.png");
    ASSERT_TRUE(picture);
    map_->loadObstacleImage(picture, TVec2(2, 3));
    EXPECT_FALSE(picture->IsLocked());

    const struct {
        const KMap::ObstacleList& list;
        std::vector<std::pair<TRect, int>> expected;
    } kinds[] = {
        {map_->getWalkObstacles(), {{TRect(2, 3, 2, 3), 0}, {TRect(8, 3, 8, 3), 0}}},
        {map_->getEditObstacles(),
         {{TRect(3, 3, 3, 3), 2}, {TRect(7, 3, 7, 3), 0}, {TRect(26, 31, 26, 31), 14}}},
        {map_->getEditDecObstacles(), {{TRect(4, 3, 4, 3), 2}}},
    };
    for (size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        const auto got = Obstacles(kinds[k].list);
        ASSERT_EQ(got.size(), kinds[k].expected.size());
        // Read column by column: cells of one column come in row order.
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].rect, kinds[k].expected[i].first) << i;
            EXPECT_EQ(got[i].value, kinds[k].expected[i].second) << i;
        }
    }
    // Adding to the lists leaves the grid alone.
    EXPECT_FALSE(map_->isCellBlocked(2, 3));
}

TEST_F(MapView, APictureThatCannotBeLockedAddsNothingAndKeepsTheOtherLock) {
    WritePng("walk.png", 64, 48, [](int, int) { return 0xFF0000FFu; });
    const TTextureHandle picture = LoadTexture("walk.png");
    ASSERT_TRUE(picture);
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(picture->Lock(&pixels, &pitch, kLockReadOnly));
    map_->loadObstacleImage(picture, TVec2());
    EXPECT_TRUE(map_->getWalkObstacles().empty());
    EXPECT_TRUE(picture->IsLocked());
    picture->Unlock();
    // Unlocked, every one of the 25 x 29 samples is a walk obstacle.
    map_->loadObstacleImage(picture, TVec2());
    EXPECT_EQ(map_->getWalkObstacles().size(), 25u * 29u);
}

TEST_F(MapView, SetUpBlocksTheLevelsWalkObstaclesButNotThoseOfTheVenuePictures) {
    WritePng("map/venue1/bloks_walk.png", 1024, 768,
             [](int x, int y) { return x / 40 == 5 && y / 26 == 5 ? 0xFF0000FFu : 0x00000000u; });
    WritePng("map/venue1/bloks.png", 1024, 768,
             [](int x, int y) { return x / 40 == 6 && y / 26 == 5 ? 0xFF111111u : 0x00000000u; });
    WriteText("assets.csv",
              "* test catalogue\nmap/venue1/bloks,image\nmap/venue1/bloks_walk,image\n");
    ScanFolder(str(root_.c_str()), str(""));
    EXPECT_TRUE(KGameLibrary::getInstance()->loadAssetList("assets.csv", ""));

    map_->addWalkObstacle(TVec2(1, 1), TVec2(1, 1));
    map_->setUp();
    EXPECT_TRUE(map_->isCellBlocked(1, 1));
    ASSERT_EQ(map_->getWalkObstacles().size(), 2u);
    ASSERT_EQ(map_->getEditObstacles().size(), 1u);
    EXPECT_EQ(map_->getEditObstacles().front()->rect, TRect(6, 5, 6, 5));
    EXPECT_EQ(map_->getEditObstacles().front()->value, 1);
    EXPECT_FALSE(map_->isCellBlocked(5, 5));
    ASSERT_TRUE(map_->getSceneryRoot());
    EXPECT_EQ(map_->getSceneryRoot()->getParent(), map_);

    map_->rebuildObstacles();
    EXPECT_TRUE(map_->isCellBlocked(5, 5));
    EXPECT_TRUE(map_->isCellBlocked(1, 1));
    EXPECT_FALSE(map_->isCellBlocked(6, 5));  // edit obstacles wait for the editor
}

TEST_F(MapView, TheSceneryIsOnePictureBehindTheObjects) {
    map_->setUp();
    ASSERT_TRUE(map_->getSceneryRoot());
    // A 40 x 20 layer whose top-left corner lies at (100, 50).
    auto layer = std::make_shared<KGameSprite>(TVec2(100 - 512 + 20, 50 - 384 + 10));
    const TTextureHandle red = TTexture::Create(40, 20, true, kTextureManaged);
    ASSERT_TRUE(red);
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    ASSERT_TRUE(red->Lock(&pixels, &pitch, kLockWriteOnly));
    for (uint32_t y = 0; y < 20; ++y) {
        for (uint32_t x = 0; x < 40; ++x) pixels[y * pitch + x] = kRed;
    }
    red->Unlock();
    layer->getSprite()->SetTexture(red);
    map_->getSceneryRoot()->addChild(layer, 0);

    map_->rebuildScenery();
    const auto first = map_->getSceneryPicture();
    ASSERT_TRUE(first);
    const TTextureHandle target = first->getSprite()->GetTexture();
    const d3d9test::Pixels drawn = DrawFrame(map_);
    EXPECT_EQ(drawn.At(100, 50), kRed);
    EXPECT_EQ(drawn.At(139, 69), kRed);
    EXPECT_EQ(drawn.At(140, 70), kBackground);
    EXPECT_EQ(drawn.At(99, 49), kBackground);

    // Baked again after the layer moved (as at nightfall): the same picture is drawn again into
    // its own render target, which shows the layer only where it is now.
    layer->setPosition(layer->getPosition() + TVec2(100, 0));
    map_->rebuildScenery();
    const auto second = map_->getSceneryPicture();
    ASSERT_TRUE(second);
    EXPECT_EQ(second, first);
    EXPECT_EQ(second->getSprite()->GetTexture(), target);
    int pictures = 0;
    for (const auto& entry : *map_->getChildren()) {
        EXPECT_NE(entry.second, map_->getSceneryRoot());
        if (entry.second == second) {
            ++pictures;
            EXPECT_EQ(entry.first, -1);
        }
    }
    EXPECT_EQ(pictures, 1);
    const d3d9test::Pixels again = DrawFrame(map_);
    EXPECT_EQ(again.At(100, 50), kBackground) << "the old place left no trace";
    EXPECT_EQ(again.At(200, 50), kRed);
    EXPECT_EQ(again.At(239, 69), kRed);
    EXPECT_EQ(again.At(240, 70), kBackground);
}

// The loading dialog makes the scenery picture's two render targets ahead of the level (a new
// target's storage was a third of a level's load): the level's bake draws into them and makes
// no texture of its own; what was not made ahead it makes.
TEST_F(MapView, ANewSceneryPictureTakesTheTargetsMadeAhead) {
    const TTextureHandle backdrop = TTexture::Create(1024, 768, false, kTextureManaged);
    ASSERT_TRUE(backdrop);
    KMap::setScreenBackdrop(backdrop, this);
    const struct {
        const char* what;
        int ahead;
        int made;
    } cases[] = {{"none made ahead", 0, 2}, {"the one with alpha", 1, 1}, {"both", 2, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        map->setUp();
        for (int i = 0; i < c.ahead; ++i) ASSERT_TRUE(KMap::makeSceneryTargetAhead());
        d3d9::SetRecording(device_, true);
        map->rebuildScenery();
        int made = 0;
        for (const d3d9::RecordedCall& call : d3d9::RecordedCalls(device_)) {
            if (call.name == "CreateTexture" && call.args[0] == 1024 && call.args[1] == 768) ++made;
        }
        d3d9::SetRecording(device_, false);
        EXPECT_EQ(made, c.made);
        const auto picture =
            std::dynamic_pointer_cast<KGameSpriteReBuild>(map->getSceneryPicture());
        ASSERT_TRUE(picture);
        EXPECT_TRUE(picture->isOpaque()) << "drawn over the backdrop";
    }
    EXPECT_TRUE(KMap::makeSceneryTargetAhead()) << "the last bake took both";
    KMap::dropScreenBackdrop(this);
}

// A map object as far as the debug views see one.
class ViewObject : public KEntityDisplay, public KMapGridObject {
public:
    ViewObject(TVec2 position, TRect obstacle) : obstacle_(obstacle) { setPosition(position); }
    TRect getObstacleRect() override { return obstacle_; }
    void blockMapCells(TRect) override {}
    TVec2 getStandPointAt(int index) override {
        const TVec2 p = getPosition();
        return TVec2(p.x + 20.0f + 40.0f * float(index % 2),
                     p.y + 90.0f + 30.0f * float(index / 2));
    }

private:
    TRect obstacle_;
};

TEST_F(MapView, ViewsToggleAsNamedChildren) {
    const struct {
        const char* name;
        std::function<void(KMap&)> toggle;
    } views[] = {
        {"showGrid", [](KMap& m) { m.toggleShowGrid(); }},
        {"showAllMapObstacles", [](KMap& m) { m.toggleShowObstacles(3); }},
        {"showRectObjects", [](KMap& m) { m.toggleShowObjectRects(); }},
        {"showStandLocPlayer", [](KMap& m) { m.toggleShowStandPoints(); }},
    };
    for (const auto& v : views) {
        SCOPED_TRACE(v.name);
        v.toggle(*map_);
        const auto view = map_->findChild(v.name, -1);
        ASSERT_TRUE(view);
        EXPECT_EQ(view->getParent(), map_);
        EXPECT_EQ(view->getDepth(), 1000);
        v.toggle(*map_);
        EXPECT_FALSE(map_->findChild(v.name, -1));
    }
}

TEST_F(MapView, GridAndObstacleViewsDrawTheGridAsItWasBuilt) {
    map_->blockRect(TRect(1, 1, 2, 1), KMap::kOwnerWalk);
    map_->blockRect(TRect(4, 2, 4, 3), KMap::kOwnerObject);
    map_->blockRect(TRect(6, 5, 6, 5), KMap::kOwnerEdit);
    map_->toggleShowGrid();
    map_->toggleShowObstacles(3);
    map_->freeAllCells();  // the views keep what they showed
    const d3d9test::Pixels drawn = DrawFrame(map_);
    d3d9test::ExpectMatchesReference(drawn, "grid_and_obstacles", 3, 0);
    EXPECT_EQ(drawn.At(40, 13), kRed);         // border between cells (0, 0) and (1, 0)
    EXPECT_EQ(drawn.At(20, 26), kRed);         // border between rows 0 and 1
    EXPECT_EQ(drawn.At(20, 13), kBackground);  // inside cell (0, 0)
    EXPECT_EQ(drawn.At(40, 40), kBlue);        // walk-blocked cell (1, 1), its left edge
    EXPECT_EQ(drawn.At(160, 70), kGreen);      // object-blocked cell (4, 2)
    EXPECT_EQ(drawn.At(240, 140), kBlue);      // edit-blocked cell (6, 5)
}

TEST_F(MapView, ObstacleViewOfOneOwnerOutlinesOnlyItsCells) {
    map_->blockRect(TRect(1, 1, 1, 1), KMap::kOwnerWalk);
    map_->blockRect(TRect(3, 1, 3, 1), KMap::kOwnerObject);
    map_->toggleShowObstacles(KMap::kOwnerWalk);
    const d3d9test::Pixels drawn = DrawFrame(map_);
    EXPECT_EQ(drawn.At(40, 40), kBlue);
    EXPECT_EQ(drawn.At(41, 40), kBackground);
    EXPECT_EQ(drawn.At(120, 40), kBackground);
}

TEST_F(MapView, ObjectRectanglesAndStandPointsAreDrawn) {
    // Object at pixel (80, 52) = cell (2, 2) with obstacle cells (1, 1) - (2, 2) of it.
    map_->addChild(std::make_shared<ViewObject>(TVec2(80, 52), TRect(1, 1, 2, 2)), 100);
    map_->toggleShowObjectRects();
    map_->toggleShowStandPoints();
    const auto rects = map_->findChild("showRectObjects", 1 + 1);
    ASSERT_TRUE(rects);
    const d3d9test::Pixels drawn = DrawFrame(map_);
    d3d9test::ExpectMatchesReference(drawn, "object_rects_and_stand_points", 3, 0);
    // The rectangle covers cells (3, 3) - (4, 4): pixels 120 .. 199 by 78 .. 129, 5 wide.
    EXPECT_EQ(drawn.At(120, 100), kRed);
    EXPECT_EQ(drawn.At(124, 100), kRed);
    EXPECT_EQ(drawn.At(125, 100), kBackground);
    EXPECT_EQ(drawn.At(199, 129), kRed);
    EXPECT_EQ(drawn.At(160, 78), kRed);
    // Stand point 0 at (100, 142): a 10 x 10 square from (95, 137).
    EXPECT_EQ(drawn.At(95, 137), kRed);
    EXPECT_EQ(drawn.At(104, 146), kRed);
    EXPECT_EQ(drawn.At(105, 147), kBackground);
}

}  // namespace
