// The relax panel's texts as the player sees them: the panel built from the game's content and
// placements, drawn on the GL device, and each text's ink found by drawing the frame with and
// without it. Each text must stand centred on the point its placement gives it.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>

#include "game/core/KGameGlobal.h"
#include "game/core/SceneLoader.h"
#include "game/hud/KButton.h"
#include "game/menu/KOutroTokens.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteTestSupport.h"

namespace {

using namespace VR50;

constexpr uint32_t kSky = 0xFF3070C0u;

struct Ink {
    int left = 1 << 30;
    int top = 1 << 30;
    int right = -1;
    int bottom = -1;
    int pixels = 0;

    float centreX() const { return (left + right) / 2.0f; }
    float centreY() const { return (top + bottom) / 2.0f; }
};

class OutroText : public sprite_test::GameContentTest {
protected:
    void SetUp() override {
        OpenContent("relax panel", 1024, 768, kSky);
        ASSERT_NE(device_, nullptr);
        SceneLoader::getInstance()->load("drawspecification.xml", true);
        root_ = std::make_shared<KEntityDisplay>();
        outro_ = std::make_shared<KOutroTokens>();
        root_->addChild(outro_, 0);
        outro_->init(16);
        Settle();
    }

    void TearDown() override {
        root_.reset();
        outro_.reset();
        sprite_test::GameContentTest::TearDown();
    }

    // Draws until two frames in a row are alike: every picture the panel asked for has loaded.
    void Settle() {
        d3d9test::Pixels last = DrawFrame(root_);
        for (int frame = 0; frame < 200; ++frame) {
            if (manager_) manager_->FlushLoader();
            const d3d9test::Pixels next = DrawFrame(root_);
            if (CountDifferent(last, next, 0) == 0) return;
            last = next;
        }
        ADD_FAILURE() << "the panel's pictures never settled";
    }

    // Where the text's own pixels lie: what changes when it alone is hidden.
    Ink InkOf(const std::shared_ptr<KGameTextSprite>& text) {
        Ink ink;
        if (!text) {
            ADD_FAILURE() << "no text";
            return ink;
        }
        const d3d9test::Pixels shown = DrawFrame(root_);
        text->setVisible(false);
        const d3d9test::Pixels hidden = DrawFrame(root_);
        text->setVisible(true);
        for (uint32_t y = 0; y < shown.height; ++y) {
            for (uint32_t x = 0; x < shown.width; ++x) {
                if (d3d9test::ColorDistance(shown.At(x, y), hidden.At(x, y)) <= 24) continue;
                ink.left = std::min(ink.left, int(x));
                ink.right = std::max(ink.right, int(x));
                ink.top = std::min(ink.top, int(y));
                ink.bottom = std::max(ink.bottom, int(y));
                ++ink.pixels;
            }
        }
        return ink;
    }

    // The text on the button, its only text child.
    static std::shared_ptr<KGameTextSprite> LabelOf(const std::shared_ptr<KButton>& button) {
        if (!button) return nullptr;
        for (const auto& child : *button->getChildren()) {
            if (auto text = std::dynamic_pointer_cast<KGameTextSprite>(child.second)) return text;
        }
        return nullptr;
    }

    std::shared_ptr<KEntityDisplay> root_;
    std::shared_ptr<KOutroTokens> outro_;
};

TEST_F(OutroText, EachTextStandsCentredOnItsPlace) {
    // The card centres on (512, 384); the count's place is (-48, 80) from it, the title's
    // (0, -160); the RELAX button's (512, 540) with its label on its middle.
    const struct {
        const char* what;
        std::shared_ptr<KGameTextSprite> text;
        float x;
        float y;
    } cases[] = {
        {"token count", outro_->getCountText(), 464, 464},
        {"title",
         std::dynamic_pointer_cast<KGameTextSprite>(outro_->findChild(str("outro_txt_title"), -1)),
         512, 224},
        {"RELAX label", LabelOf(outro_->getRelaxButton()), 512, 540},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(c.text);
        if (c.text == outro_->getCountText()) {
            EXPECT_STREQ(c.text->getText().c_str(), "16");
        }
        const Ink ink = InkOf(c.text);
        ASSERT_GT(ink.pixels, 20) << "the text shows";
        EXPECT_NEAR(ink.centreX(), c.x, 3.0f) << "ink from x " << ink.left << " to " << ink.right;
        // Glyphs sit on a baseline: their ink need not halve the line's height exactly.
        EXPECT_NEAR(ink.centreY(), c.y, 6.0f) << "ink from y " << ink.top << " to " << ink.bottom;
    }
}

TEST_F(OutroText, TheCountAfterRelaxStaysCentred) {
    KGameGlobal::getInstance()->setValue("MaxToken", "20");
    outro_->onRelax();
    Settle();
    ASSERT_STREQ(outro_->getCountText()->getText().c_str(), "0");
    const Ink ink = InkOf(outro_->getCountText());
    ASSERT_GT(ink.pixels, 10);
    EXPECT_NEAR(ink.centreX(), 464.0f, 3.0f) << "ink from x " << ink.left << " to " << ink.right;
    EXPECT_NEAR(ink.centreY(), 464.0f, 6.0f) << "ink from y " << ink.top << " to " << ink.bottom;
    KGameGlobal::getInstance()->setValue("MaxToken", "");
}

}  // namespace
