// Text windows (labels, translation, fonts, links that press buttons) and image windows (size
// from the scaled texture, rotation, opacity).
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "core/text/TextLayout.h"
#include "window/WindowTestSupport.h"

namespace controls_test {
namespace {

using TextImageTest = ControlsTest;

// A point over the link in the text window's own coordinates; (-1, -1) when there is none.
TPoint FindLink(TText* text, const char* id) {
    // Scans row by row from the top, so the result is the leftmost hit on the topmost row the link
    // covers. A text of zero size has no graphic, but then the loops never run and nothing is
    // dereferenced.
    for (int y = 0; y < text->GetHeight(); ++y) {
        for (int x = 0; x < text->GetWidth(); ++x) {
            if (text->GetGraphic()->GetLinkAt(TPoint(x, y)) == id) return TPoint(x, y);
        }
    }
    return TPoint(-1, -1);
}

// With translation on, a leading # is stripped and the rest kept, numbers pass unchanged, and
// other text is looked up, giving ##### here. With it off, the label stays as written, # included.
TEST_F(TextImageTest, LabelsAreTranslatedOnlyWhenAskedAndNotMarked) {
    struct Case {
        const char* label;
        bool translate;
        const char* shown;
    };
    // No string table is loaded: a label that is translated comes back marked missing.
    const Case cases[] = {
        {"#Hello", true, "Hello"}, {"3.5", true, "3.5"},        {"100", true, "100"},
        {"Hello", true, "#####"},  {"#Hello", false, "#Hello"}, {"Hello", false, "Hello"},
    };
    InGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.label) + (c.translate ? " translated" : ""));
            (void)manager_->SetScriptFlag(c.translate);
            // The script flag set just before takes effect while the window is being built, so it
            // has to be set ahead of this call.
            TText* text = BuildAs<TText>(std::string("{typename='Text', x=0, y=0, w=100, h=20, "
                                                     "label='") +
                                         c.label + "'}");
            ASSERT_NE(text, nullptr);
            EXPECT_EQ(text->GetLabel(), c.shown);
        }
        (void)manager_->SetScriptFlag(false);
    });
}

TEST_F(TextImageTest, FontDefaultsAndZeroSizedTexts) {
    InGame([&] {
        window_test::TLogCapture log;
        TText* plain = BuildAs<TText>("{typename='Text', x=0, y=0, w=100, h=20, label='x'}");
        ASSERT_NE(plain, nullptr);
        // The checked at() calls make an empty layout throw instead of reading past the end.
        const TTextRun& run = plain->GetGraphic()->GetLines().at(0)->runs.at(0);
        EXPECT_EQ(run.size, 16);
        EXPECT_EQ(run.colour, TColorF(0, 1, 0, 1));  // opaque green without a font table
        // A font table with size 0 gives 12, not the 16 used when the table is absent.
        TText* zero = BuildAs<TText>(
            "{typename='Text', x=0, y=0, w=100, h=20, label='x', font={'__DEFAULT', 0}}");
        EXPECT_EQ(zero->GetGraphic()->GetLines().at(0)->runs.at(0).size, 12);
        // Without w and h the size is (0,0): the window is still created, but it has no graphic
        // and drops its label. Later label changes and mouse presses have to cope with that.
        TText* empty = BuildAs<TText>("{typename='Text', name='nil', x=0, y=0, label='gone'}");
        ASSERT_NE(empty, nullptr);
        EXPECT_EQ(empty->GetGraphic(), nullptr);
        EXPECT_EQ(empty->GetLabel(), "");
        empty->SetLabel("still nothing");
        EXPECT_EQ(empty->GetLabel(), "");
        int p[2] = {0, 0};
        EXPECT_FALSE(empty->OnMouseDown(p));
        // Exactly one entry: building the window logs the error, and the later SetLabel does not
        // log it again.
        EXPECT_EQ(log.Count("ERROR: Attempting to create text window of size(0,0): named 'nil', "
                            "label 'gone'"),
                  1);
    });
}

TEST_F(TextImageTest, SameLabelLaysNothingOutAgain) {
    InGame([&] {
        TText* text = BuildAs<TText>("{typename='Text', x=0, y=0, w=100, h=20, label='one'}");
        ASSERT_NE(text, nullptr);
        // Building the window has already marked the layout as changed, so the mark is cleared
        // first; what is read afterwards comes from SetLabel alone.
        manager_->ClearDirty();
        text->SetLabel("one");
        EXPECT_FALSE(manager_->IsLayoutChanged());
        text->SetLabel("two");
        EXPECT_TRUE(manager_->IsLayoutChanged());
        EXPECT_EQ(text->GetLabel(), "two");
    });
}

TEST_F(TextImageTest, LinkPressesTheButtonOfItsName) {
    InGame([&] {
        window_test::TLogCapture log;
        TButton* button =
            BuildAs<TButton>("{typename='Button', name='shop', x=300, y=300, w=40, h=20}");
        ASSERT_NE(button, nullptr);
        (void)Build("{typename='Window', name='plain', x=400, y=400, w=10, h=10}");
        // The three links cover the three outcomes: shop names a button, plain names a window that
        // is not a button, and none names no window.
        TText* text = BuildAs<TText>(
            "{typename='Text', x=10, y=10, w=300, h=60, font={'__DEFAULT', 20, {1,1,1,1}}, "
            "label='Go to the <a id=\"shop\">shop</a>, the <a id=\"plain\">plain</a> or "
            "<a id=\"none\">none</a>'}");
        ASSERT_NE(text, nullptr);
        const TPoint shop = FindLink(text, "shop");
        const TPoint plain = FindLink(text, "plain");
        const TPoint none = FindLink(text, "none");
        // FindLink gives -1 for a link it did not find; stopping here keeps the clicks below from
        // landing on arbitrary points.
        ASSERT_GE(shop.x, 0);
        ASSERT_GE(plain.x, 0);
        ASSERT_GE(none.x, 0);
        // Hovering a link highlights it.
        Move(10 + shop.x, 10 + shop.y);
        EXPECT_EQ(text->GetGraphic()->hoveredLink, "shop");
        // FindLink works in the text's own coordinates while Click takes screen ones, hence the 10
        // added for the text's position at (10, 10).
        Click(10 + shop.x, 10 + shop.y);
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{"press shop"});
        EXPECT_EQ(button->GetState(), 0);  // a command only: no state change
        // Pressed on one link, released on another: nothing but handled.
        int down[2] = {shop.x, shop.y};
        int up[2] = {plain.x, plain.y};
        // These handlers are called directly and take the text's own coordinates, so no offset is
        // added. Both return true although the links differ, and the empty journal shows that no
        // press was sent.
        EXPECT_TRUE(text->OnMouseDown(down));
        EXPECT_TRUE(text->OnMouseUp(up));
        Deliver();
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{});
        Click(10 + plain.x, 10 + plain.y);
        Click(10 + none.x, 10 + none.y);
        // The link is resolved by name when clicked, so a bad target shows up as one logged error
        // per click and not when the text is built.
        EXPECT_EQ(log.Count("ERROR: Command window plain not a derived class of TButton"), 1);
        EXPECT_EQ(log.Count("ERROR: Command window none not found"), 1);
        // Leaving clears the highlight.
        Move(600, 450);
        EXPECT_EQ(text->GetGraphic()->hoveredLink, "");
    });
}

TEST_F(TextImageTest, ImagesTakeTheScaledRotatedSize) {
    struct Case {
        const char* style;
        int width, height;
        bool opaque;
    };
    // The picture is 24 x 16, as the unscaled rows show. Scale 1.5 gives 36 x 24, and rotation
    // then swaps the sides to 24 x 36. A w in the style gives way to the image's size. With scale
    // 1e30 each side is held separately, so the proportions are lost, and 0/0 is NaN in Lua and
    // gives an empty size.
    const Case cases[] = {
        {"scale=1.5", 36, 24, true},
        {"scale=1.5, rotate=true", 24, 36, true},
        {"scale=0.5", 12, 8, true},
        {"alpha=true", 24, 16, false},
        {"hflip=true, w=50", 24, 16, true},
        // A script's scale past any screen: the size is held to the largest a window has.
        {"scale=1e30", kMaxWindowCoordinate, kMaxWindowCoordinate, true},
        {"scale=0/0", 0, 0, true},
    };
    InGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.style);
            TImage* image = BuildAs<TImage>("{typename='Bitmap', x=0, y=0, image='" +
                                            Fixture("picture.png") + "', " + c.style + "}");
            ASSERT_NE(image, nullptr);
            EXPECT_EQ(image->GetWidth(), c.width);
            EXPECT_EQ(image->GetHeight(), c.height);
            EXPECT_EQ((image->GetFlags() & kWindowOpaque) != 0, c.opaque);
        }
        // The style sets no alpha here, so it is the image itself that keeps the window from
        // counting as opaque.
        TImage* withAlpha = BuildAs<TImage>("{typename='Bitmap', x=0, y=0, image='" +
                                            Fixture("picture_alpha.png") + "'}");
        EXPECT_EQ(withAlpha->GetFlags() & kWindowOpaque, 0u);
        TImage* picture = BuildAs<TImage>("{typename='Bitmap', x=0, y=0, image='" +
                                          Fixture("picture.png") + "'}");
        // The opaque flag follows the opacity both ways: 0.5 clears it and going back to 1 sets it
        // again for a picture without alpha.
        picture->SetAlpha(0.5f);
        EXPECT_EQ(picture->GetFlags() & kWindowOpaque, 0u);
        picture->SetAlpha(1.0f);
        EXPECT_NE(picture->GetFlags() & kWindowOpaque, 0u);
        // Without an image the window keeps the size of its style and shows nothing.
        TImage* none = BuildAs<TImage>("{typename='Bitmap', x=0, y=0, w=30, h=10}");
        EXPECT_EQ(none->GetWidth(), 30);
        EXPECT_FALSE(none->GetTexture());
    });
}

}  // namespace
}  // namespace controls_test
