// The cursor kinds on a recording output: which picture goes to the custom-cursor window or the
// hardware cursor, and when.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/files/File.h"
#include "game/sprite/KGameCursor.h"
#include "platform/texture/Texture.h"

namespace {

class RecordingOutput : public KCursorOutput {
public:
    bool useCustomCursor() override { return custom; }
    bool hasFocus() override { return focus; }
    void setCustomImage(const std::shared_ptr<VR50::TSprite>& sprite,
                        VR50::TVec2 hotSpot) override {
        calls.push_back(sprite ? "custom " + Describe(sprite->GetTexture(), hotSpot)
                               : "custom none");
    }
    void setHardwareCursor(const VR50::TTextureHandle& texture, VR50::TPoint hotSpot) override {
        calls.push_back("hardware " +
                        Describe(texture, VR50::TVec2(float(hotSpot.x), float(hotSpot.y))));
    }
    void showHardwareCursor(bool show) override { calls.push_back(show ? "show" : "hide"); }

    std::string Describe(const VR50::TTextureHandle& texture, VR50::TVec2 hot) const {
        std::string name = "arrow";
        for (size_t i = 0; i < textures.size(); ++i) {
            if (texture && texture == textures[i]) name = "image" + std::to_string(i);
        }
        return name + "@" + std::to_string(int(hot.x)) + "," + std::to_string(int(hot.y));
    }
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }

    bool custom = true;
    bool focus = true;
    std::vector<std::string> calls;
    std::vector<VR50::TTextureHandle> textures;
};

using Calls = std::vector<std::string>;

class GameCursorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The game's cursor pictures from the built asset tree.
        VR50::ClearPathTable();
        VR50::SetAssetsFolder(VR50::str(BLOOMRALLY_ASSETS_DIR));
        VR50::ScanFolder(VR50::str(BLOOMRALLY_ASSETS_DIR), VR50::str(""));
        assets_ = std::make_unique<VR50::TAssetManager>();
        output_ = std::make_shared<RecordingOutput>();
        KGameCursor::setOutput(output_);
        KGameCursor::init();
        // The five standard pictures as the engine hands them out, plus the zoom picture.
        for (int i = 0; i < KGameCursor::kStandardKinds; ++i) {
            output_->textures.push_back(KGameCursor::getImage(i));
            ASSERT_NE(KGameCursor::getImage(i), nullptr) << i;
        }
        zoom_ = VR50::TTexture::Get(VR50::str("cursor/cursor_zoom"));
        output_->textures.push_back(zoom_);
        KGameCursor::update();
        EXPECT_EQ(output_->Take(), (Calls{"custom image0@0,0", "hide"}));
        // As the game's start-up does.
        zoomKind_ = KGameCursor::addCursorImage(zoom_, 10, 10);
        KGameCursor::setHotspot(2, 10, 10);
    }
    void TearDown() override {
        KGameCursor::releaseAll();
        KGameCursor::setOutput(nullptr);
        zoom_.reset();
        assets_.reset();
        VR50::ClearPathTable();
    }

    std::unique_ptr<VR50::TAssetManager> assets_;
    std::shared_ptr<RecordingOutput> output_;
    VR50::TTextureHandle zoom_;
    int zoomKind_ = -1;
};

TEST_F(GameCursorTest, KindsShowOnceAndOnlyWithFocus) {
    EXPECT_EQ(zoomKind_, 5);
    struct Step {
        int kind;
        bool focus;
        Calls expected;
    };
    const std::vector<Step> steps = {
        {1, true, {"custom image1@0,0", "hide"}},
        {1, true, {}},  // the same kind again: no change
        {2, true, {"custom image2@10,10", "hide"}},
        {3, false, {}},                            // in the background nothing changes...
        {3, true, {"custom image3@0,0", "hide"}},  // ...until the focus returns
        {5, true, {"custom image5@10,10", "hide"}},
        {6, true, {}},   // outside the table: ignored, kind 5 stays
        {-1, true, {}},  // likewise
        {20, true, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.kind);
        output_->focus = s.focus;
        KGameCursor::setCursor(s.kind);
        KGameCursor::update();
        EXPECT_EQ(output_->Take(), s.expected);
    }
    EXPECT_EQ(KGameCursor::getRequestedKind(), 5);
}

TEST_F(GameCursorTest, SwitchingToTheSystemCursorAndBack) {
    KGameCursor::setCursor(2);
    KGameCursor::update();
    output_->Take();
    // The player picks the system cursor: the images go, the same kind shows again.
    output_->custom = false;
    KGameCursor::resetCursors();
    KGameCursor::update();
    EXPECT_EQ(output_->Take(), (Calls{"custom none", "hardware arrow@0,0", "show"}));
    // The zoom picture keeps its slot in both modes.
    KGameCursor::setCursor(5);
    KGameCursor::update();
    EXPECT_EQ(output_->Take(), (Calls{"custom none", "hardware image5@10,10", "show"}));
    // Back to the game's cursor; after the reload the drag hot spot is (0, 0) again.
    output_->custom = true;
    KGameCursor::loadCursors();
    KGameCursor::setCursor(2);
    KGameCursor::update();
    EXPECT_EQ(output_->Take(), (Calls{"custom image2@0,0", "hide"}));
    KGameCursor::setCursor(0);
    KGameCursor::update();
    EXPECT_EQ(output_->Take(), (Calls{"custom image0@0,0", "hide"}));
}

TEST_F(GameCursorTest, InitWithTheSystemCursorLeavesTheStandardSlotsEmpty) {
    output_->custom = false;
    KGameCursor::init();
    for (int i = 0; i < KGameCursor::kStandardKinds; ++i) {
        EXPECT_EQ(KGameCursor::getImage(i), nullptr) << i;
    }
    KGameCursor::update();
    EXPECT_EQ(output_->Take(), (Calls{"custom none", "hardware arrow@0,0", "show"}));
}

}  // namespace
