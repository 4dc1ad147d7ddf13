/*
 * Draws small window trees through the renderer and checks order, clipping and the skipping of
 * covered windows. A TFiller notes its viewport and clip in a shared journal, then fills its
 * client area; DrawTree runs a window's own Draw, then its children from oldest to newest, then
 * DrawOverChildren. The first test also reads pixels back from the target, which shows that the
 * noted rectangles were really applied. All drawing happens between BeginDraw and EndDraw.
 */
#include <gtest/gtest.h>

#include "d3d9/d3d9_test_util.h"
#include "render/RenderTestSupport.h"
#include "window/WindowTestSupport.h"

namespace window_test {
namespace {

// Fills its client area and notes the viewport and clip in effect while drawing.
class TFiller : public TWindow {
public:
    // The rectangle is in the parent's coordinates, with right and bottom exclusive: (40, 40, 100,
    // 90) becomes position 40, 40 and size 60 x 50.
    TFiller(std::vector<std::string>* journal, const char* name, TRect rect, TColorF colour)
        : journal_(journal), colour_(colour) {
        SetName(name);
        SetPosition(rect.left, rect.top);
        SetSize(rect.Width(), rect.bottom - rect.top);
    }
    void Draw() override {
        TRenderer* r = TRenderer::Instance();
        const TRect v = r->GetViewport();
        const TRect c = r->GetClipRect();
        // The line is the name, a space, then viewport and clip as left, top, right, bottom. A
        // test below cuts the name at the first space, so names must not contain one.
        journal_->push_back(std::string(GetName().c_str()) +
                            str::Format(" v%d,%d,%d,%d c%d,%d,%d,%d", v.left, v.top, v.right,
                                        v.bottom, c.left, c.top, c.right, c.bottom)
                                .c_str());
        r->FillRect(GetClientRect(), colour_);
    }
    void DrawOverChildren() override {
        journal_->push_back(std::string(GetName().c_str()) + " over");
    }

    // Whether the fill claims to hide what is behind it.
    bool opaque = false;
    bool HidesWhatIsBehind() const override { return opaque; }

private:
    std::vector<std::string>* journal_;
    TColorF colour_;
};

class WindowDrawTest : public render_test::RendererTest {
protected:
    void SetUp() override {
        render_test::RendererTest::SetUp();
        screen_ = new TScreen();
        host_.screen_ = screen_;
        screen_->SetSize(kWidth, kHeight);
    }
    void TearDown() override {
        host_.screen_ = nullptr;
        // The windows go before the base TearDown, so their destructors run while the renderer
        // fixture is still set up.
        delete screen_;
        render_test::RendererTest::TearDown();
    }
    // Drops the alpha byte, so that comparisons depend on colour alone.
    static std::uint32_t Rgb(std::uint32_t argb) { return argb & 0x00ffffffu; }

    TTestHost host_;
    TScreen* screen_ = nullptr;
    std::vector<std::string> journal_;
};

TEST_F(WindowDrawTest, TreeDrawsOldestChildFirstInsideItsViewport) {
    const TColorF red(1, 0, 0, 1);
    const TColorF green(0, 1, 0, 1);
    const TColorF blue(0, 0, 1, 1);
    auto* older = new TFiller(&journal_, "older", TRect(10, 10, 60, 60), red);
    auto* newer = new TFiller(&journal_, "newer", TRect(40, 40, 100, 90), green);
    // Relative to older at 10, 10, this lands at 5, 40 to 30, 90 on the screen. The viewport keeps
    // that full size, while the clip is cut by older's 10, 10, 60, 60 to 10, 40, 30, 60.
    auto* inner = new TFiller(&journal_, "inner", TRect(-5, 30, 20, 80), blue);
    auto* hidden = new TFiller(&journal_, "hidden", TRect(0, 0, 128, 96), blue);
    auto* modal = new TWindowModalBase();
    screen_->AddChild(older, true);
    screen_->AddChild(newer, true);
    older->AddChild(inner, true);
    screen_->AddChild(hidden, true);
    hidden->SetVisible(false);
    screen_->AddChild(modal, true);
    modal->SetSize(kWidth, kHeight);

    // The fills open 2D blocks of their own, set up for each window's viewport.
    ASSERT_TRUE(renderer_->BeginDraw());
    // White under everything, so the black pixel expected at 2, 2 proves that drawing the screen
    // cleared the target.
    renderer_->FillRect(TRect(0, 0, kWidth, kHeight), TColorF(1, 1, 1, 1));
    EXPECT_TRUE(screen_->DrawTree(0));
    // A hidden window reports false and adds nothing to the journal, even when drawn directly.
    EXPECT_FALSE(hidden->DrawTree(0));
    // Fills may still wait in the draw cache; without the flush the pixels could be read before
    // they reach the target.
    renderer_->GetData()->FlushDrawCache();
    const d3d9test::Pixels pixels = d3d9test::ReadTarget(device_);
    renderer_->EndDraw(0);

    EXPECT_EQ(journal_, (std::vector<std::string>{
                            "older v10,10,60,60 c10,10,60,60",
                            "inner v5,40,30,90 c10,40,30,60",
                            "inner over",
                            "older over",
                            "newer v40,40,100,90 c40,40,100,90",
                            "newer over",
                        }));
    ASSERT_EQ(pixels.width, unsigned(kWidth));
    EXPECT_EQ(Rgb(pixels.At(2, 2)), 0u);           // the screen's clear colour
    EXPECT_EQ(Rgb(pixels.At(15, 15)), 0xff0000u);  // older
    EXPECT_EQ(Rgb(pixels.At(50, 50)), 0x00ff00u);  // newer over older
    EXPECT_EQ(Rgb(pixels.At(12, 45)), 0x0000ffu);  // inner, inside older
    // This point is inside inner's viewport, which reaches y 90, but below older's bottom edge at
    // 60.
    EXPECT_EQ(Rgb(pixels.At(12, 65)), 0u);         // inner clipped by older
    // The hidden window's rectangle covers this point too, so blue here would mean that it had
    // been drawn.
    EXPECT_EQ(Rgb(pixels.At(120, 90)), 0u);        // the modal child is not drawn
    // Stacks are back where they were.
    EXPECT_EQ(renderer_->GetClipRect(), TRect(0, 0, kWidth, kHeight));
    EXPECT_EQ(renderer_->GetViewport(), TRect(0, 0, kWidth, kHeight));
}

// A child that hides the whole of its parent's clip leaves out the children drawn before it
// (a screen's backdrop under a full-screen picture); one that hides less, or is not shown, or
// claims nothing, leaves them in; children drawn after it are drawn.
TEST_F(WindowDrawTest, ChildrenHiddenBehindAnOpaqueChildAreLeftOut) {
    struct Case {
        const char* name;
        TRect cover;
        bool opaque, visible;
        std::vector<std::string> drawn;
    };
    const TRect whole(0, 0, kWidth, kHeight);
    const std::vector<std::string> all = {"backdrop", "cover", "badge"};
    // The first cover sticks out by 4 pixels on three sides and still counts as covering the clip.
    // The one that is a pixel short leaves the bottom row open, so the backdrop is needed.
    const Case cases[] = {
        {"opaque over the whole clip",
         TRect(-4, -4, kWidth + 4, kHeight),
         true,
         true,
         {"cover", "badge"}},
        {"not opaque", whole, false, true, all},
        {"one pixel short", TRect(0, 0, kWidth, kHeight - 1), true, true, all},
        {"hidden", whole, true, false, {"backdrop", "badge"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* dialog = new TFiller(&journal_, "dialog", whole, TColorF(0, 0, 0, 1));
        screen_->AddChild(dialog, true);
        auto* backdrop = new TFiller(&journal_, "backdrop", whole, TColorF(1, 0, 0, 1));
        auto* cover = new TFiller(&journal_, "cover", c.cover, TColorF(0, 1, 0, 1));
        auto* badge = new TFiller(&journal_, "badge", TRect(4, 4, 20, 20), TColorF(0, 0, 1, 1));
        dialog->AddChild(backdrop, true);
        dialog->AddChild(cover, true);
        dialog->AddChild(badge, true);
        cover->opaque = c.opaque;
        cover->SetVisible(c.visible);
        // The journal is shared by all cases, so lines of the previous one must go first.
        journal_.clear();
        ASSERT_TRUE(renderer_->BeginDraw());
        EXPECT_TRUE(dialog->DrawTree(0));
        renderer_->EndDraw(0);
        std::vector<std::string> drawn;
        for (const std::string& line : journal_) {
            const std::string name = line.substr(0, line.find(' '));
            // The leading space in the search matters: "cover v0,..." contains "over" but not "
            // over", so cover's own Draw line is kept.
            if (name != "dialog" && line.find(" over") == std::string::npos) drawn.push_back(name);
        }
        EXPECT_EQ(drawn, c.drawn);
        screen_->RemoveChild(dialog);
        // The three children are not deleted one by one; they go with the dialog, and the next
        // case starts with an empty screen.
        delete dialog;
    }
}

TEST_F(WindowDrawTest, ClippedAwayWindowDrawsNothing) {
    auto* away = new TFiller(&journal_, "away", TRect(200, 200, 300, 300), TColorF(1, 0, 0, 1));
    screen_->AddChild(away, true);
    ASSERT_TRUE(renderer_->BeginDraw());
    ASSERT_TRUE(renderer_->Begin2d());
    // True although neither Draw nor DrawOverChildren ran: unlike a hidden window, one that is
    // merely clipped away does not report false.
    EXPECT_TRUE(away->DrawTree(0));
    renderer_->End2d();
    renderer_->EndDraw(0);
    EXPECT_TRUE(journal_.empty());
}

}  // namespace
}  // namespace window_test
