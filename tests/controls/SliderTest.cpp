// Sliders: orientation from the style, the value clamped and mirrored by the thumb, dragging,
// paging and the messages each sends to its parent.
#include <cstdlib>
#include <string>
#include <vector>

#include "ControlsTestSupport.h"

namespace controls_test {
namespace {

class SliderTest : public ControlsTest {
protected:
    // A slider at (100, 100) on the recorder, with the fixture rail and a 20 x 14 thumb.
    TSlider* MakeSlider(const std::string& extra) {
        return BuildAs<TSlider>("{typename='Slider', name='vol', x=100, y=100, railtop='" +
                                Fixture("rail_top.png") + "', railmid='" + Fixture("rail_mid.png") +
                                "', railbot='" + Fixture("rail_bot.png") + "', sliderimage='" +
                                Fixture("thumb.png") + "', sliderrollimage='" +
                                Fixture("thumb_roll.png") + "'" + extra + "}");
    }
};

TEST_F(SliderTest, OrientationComesFromHsliderOrTheLongerSide) {
    struct Case {
        const char* style;
        bool horizontal;
    };
    const Case cases[] = {
        {", w=300, h=20", true},
        {", w=20, h=300", false},
        {", w=300, h=20, hslider=false", false},
        {", w=20, h=300, hslider=true", true},
        {", w=20, h=20", false},
    };
    InGame([&] {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.style);
            TSlider* slider = MakeSlider(c.style);
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(slider->IsHorizontal(), c.horizontal);
            // Across the rail the slider is as wide as its widest piece or thumb.
            const int across = c.horizontal ? slider->GetHeight() : slider->GetWidth();
            EXPECT_EQ(across, c.horizontal ? 14 : 20);
        }
    });
}

// An offset across the rail near int's limit is held as every window geometry value is: the
// slider grows across to the largest size a window has, around its thumb.
TEST_F(SliderTest, AnExtremeOffsetAcrossTheRailIsHeld) {
    InGame([&] {
        for (const char* offset : {"-2147483648", "2147483647", "-1e300"}) {
            SCOPED_TRACE(offset);
            TSlider* slider = MakeSlider(std::string(", w=300, h=20, yoffset=") + offset);
            ASSERT_NE(slider, nullptr);
            EXPECT_EQ(std::abs(slider->GetThumb()->GetRect().top), kMaxWindowCoordinate);
            EXPECT_EQ(slider->GetHeight(), kMaxWindowCoordinate);
        }
    });
}

TEST_F(SliderTest, StyleValueIsClampedAndSendsNothing) {
    InGame([&] {
        TSlider* slider = MakeSlider(", w=200, h=10, value=1.5");
        ASSERT_NE(slider, nullptr);
        EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
        EXPECT_EQ(slider->GetThumb()->GetRect().left, 180);
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{});
        slider->SetValue(-0.25f, false);
        EXPECT_FLOAT_EQ(slider->GetValue(), 0.0f);
        EXPECT_EQ(slider->GetThumb()->GetRect().left, 0);
        slider->SetValue(0.0f, false);  // unchanged, still announced
        EXPECT_EQ(TakeJournal(), std::vector<std::string>(2, "value vol"));
        slider->SetValue(0.3f, true);
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{});
    });
}

TEST_F(SliderTest, DraggingMovesTheValueAndClampsAtTheEnds) {
    InGame([&] {
        TSlider* slider = MakeSlider(", w=200, h=10");
        ASSERT_NE(slider, nullptr);
        ASSERT_EQ(slider->GetThumb()->GetWidth(), 20);
        // Take the thumb 5 pixels in from its left edge, then drag its left edge to x = 90.
        Move(105, 105);
        EXPECT_EQ(slider->GetThumb()->GetTexture()->GetName(),
                  str(Fixture("thumb_roll.png").c_str()));
        Down(105, 105);
        EXPECT_TRUE(slider->IsDragging());
        Move(195, 105);
        EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);
        EXPECT_EQ(slider->GetThumb()->GetRect().left, 90);
        // Past either end: clamped, and every step is announced, also at 1 twice.
        Move(600, 300);
        EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
        Move(700, 300);
        EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
        Move(0, 105);
        EXPECT_FLOAT_EQ(slider->GetValue(), 0.0f);
        Up(0, 300);
        EXPECT_FALSE(slider->IsDragging());
        // Released outside: the normal thumb again.
        EXPECT_EQ(slider->GetThumb()->GetTexture()->GetName(), str(Fixture("thumb.png").c_str()));
        const std::vector<std::string> expected = {"value vol", "value vol", "value vol",
                                                   "value vol", "mouseup vol"};
        EXPECT_EQ(TakeJournal(), expected);
    });
}

TEST_F(SliderTest, PressesOnTheRailPageWithoutMovingTheValue) {
    InGame([&] {
        TSlider* slider = MakeSlider(", w=200, h=10, value=0.5");
        ASSERT_NE(slider, nullptr);
        ASSERT_EQ(slider->GetThumb()->GetRect().left, 90);
        Click(250, 105);  // right of the thumb
        Click(120, 105);  // left of it
        Click(190, 105);  // on the thumb's leading edge: a drag, not a page
        EXPECT_FLOAT_EQ(slider->GetValue(), 0.5f);
        const std::vector<std::string> expected = {"pagedown vol", "pageup vol", "mouseup vol"};
        EXPECT_EQ(TakeJournal(), expected);
        // Vertical: above the thumb pages up.
        TSlider* vertical = MakeSlider(", x=400, w=10, h=200, value=1");
        ASSERT_NE(vertical, nullptr);
        Click(405, 110);
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{"pageup vol"});
    });
}

TEST_F(SliderTest, MissingRolloverArtAndAFullLengthThumbKeepTheSliderUsable) {
    InGame([&] {
        // No rollover image: under the pointer and while dragged the thumb keeps its normal look.
        TSlider* slider = BuildAs<TSlider>(
            "{typename='Slider', name='vol', x=100, y=100, w=200, h=10, sliderimage='" +
            Fixture("thumb.png") + "'}");
        ASSERT_NE(slider, nullptr);
        Move(105, 105);
        Down(105, 105);
        Move(150, 105);
        ASSERT_NE(slider->GetThumb()->GetTexture(), nullptr);
        EXPECT_EQ(slider->GetThumb()->GetTexture()->GetName(), str(Fixture("thumb.png").c_str()));
        EXPECT_EQ(slider->GetThumb()->GetWidth(), 20);
        Up(150, 105);
        TakeJournal();
        // A thumb as long as the rail: every drag step reads 0, never a NaN or a jump to 1.
        TSlider* full = BuildAs<TSlider>(
            "{typename='Slider', name='full', x=100, y=300, w=20, h=10, sliderimage='" +
            Fixture("thumb.png") + "'}");
        ASSERT_NE(full, nullptr);
        ASSERT_TRUE(full->IsHorizontal());
        ASSERT_EQ(full->GetThumb()->GetWidth(), full->GetWidth());
        Down(105, 305);
        for (const int x : {105, 115, 400}) {
            SCOPED_TRACE(x);
            Move(x, 305);
            EXPECT_EQ(full->GetValue(), 0.0f);
            EXPECT_EQ(full->GetThumb()->GetRect().left, 0);
        }
        Up(400, 305);
    });
}

TEST_F(SliderTest, SliderWithoutAParentSendsNothing) {
    InGame([&] {
        auto* slider = static_cast<TSlider*>(TSlider::Create());
        slider->SetSize(100, 10);
        slider->SetHorizontal(true);
        slider->SetValue(2.0f, false);
        EXPECT_FLOAT_EQ(slider->GetValue(), 1.0f);
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{});
        delete slider;  // never attached: the thumb goes with it
    });
}

}  // namespace
}  // namespace controls_test
