// The game's push button (window type "Button") on its own: the enabled switch, its sounds from
// the built asset catalogue on the virtual sound device, the venue map's rollover window, the
// style's label size and release sound, and its image operations.
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "game/results/StageTestSupport.h"
#include "game/screen/KUpgradesButton.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/window/WindowStyle.h"

namespace {

// A parent that keeps the names of the messages its buttons send to the scripts.
class Recorder : public VR50::TWindow {
public:
    bool OnMessage(VR50::TMessage* message) override {
        messages.emplace_back(message->name_.c_str());
        return true;
    }
    std::vector<std::string> messages;
};

class PushButtonTest : public stage_test::StageWorldTest {
protected:
    PushButtonTest() { withSound_ = true; }

    void TearDown() override {
        delete parent_;
        parent_ = nullptr;
        StageWorldTest::TearDown();
    }

    // A 100 x 40 button named so, with its four layer images and its label, under the recorder
    // beside the rollover window.
    KUpgradesButton* Make(const char* name) {
        delete parent_;
        parent_ = new Recorder();
        parent_->SetSize(1024, 768);
        rollover_ = new VR50::TWindow();
        rollover_->SetName("gRollover");
        EXPECT_TRUE(parent_->AddChild(rollover_, false));
        auto* button = new KUpgradesButton();
        button->SetName(name);
        button->SetSize(100, 40);
        EXPECT_TRUE(parent_->AddChild(button, false));
        for (int i = 0; i < 4; ++i) {
            images_[i] = new VR50::TImage(false);
            images_[i]->SetName(VR50::str::Format("image%d", i));
            EXPECT_TRUE(button->AddChild(images_[i], false));
        }
        label_ = new VR50::TText(false);
        label_->SetName("label");
        label_->SetPosition(7, 20);
        EXPECT_TRUE(button->AddChild(label_, false));
        return button;
    }

    Recorder* parent_ = nullptr;
    VR50::TWindow* rollover_ = nullptr;
    VR50::TImage* images_[4] = {};
    VR50::TText* label_ = nullptr;
};

TEST_F(PushButtonTest, ADisabledButtonTakesNothingAndSaysNothing) {
    KUpgradesButton* button = Make("v2");
    button->SetEnabled(false);
    const size_t before = Playing();
    int inside[2] = {10, 10};
    EXPECT_FALSE(button->OnMouseMove(inside));
    EXPECT_FALSE(button->OnMouseDown(inside));
    EXPECT_FALSE(button->OnMouseUp(inside));
    EXPECT_EQ(Playing(), before);
    EXPECT_EQ(button->GetState(), int(VR50::TButton::kNormal));
    EXPECT_FALSE(button->isHovering());
    EXPECT_TRUE(parent_->messages.empty());
}

TEST_F(PushButtonTest, TheRolloverSoundPlaysOnTheFirstMoveOverIt) {
    KUpgradesButton* button = Make("play");
    int inside[2] = {10, 10};
    int further[2] = {30, 12};
    int outside[2] = {300, 12};
    const size_t before = Playing();
    EXPECT_TRUE(button->OnMouseMove(inside));
    EXPECT_TRUE(button->isHovering());
    const size_t afterFirst = Playing();
    EXPECT_GT(afterFirst, before);
    EXPECT_TRUE(button->OnMouseMove(further));
    EXPECT_EQ(Playing(), afterFirst) << "once per visit";
    EXPECT_FALSE(button->OnMouseMove(outside));
    EXPECT_FALSE(button->isHovering());
    EXPECT_TRUE(button->OnMouseMove(inside));
    EXPECT_GT(Playing(), afterFirst) << "entering again plays it again";
    EXPECT_TRUE(parent_->messages.empty()) << "only \"v\" buttons show the rollover window";
    // A press and its release on the button: the click, then the release sound.
    const size_t beforePress = Playing();
    EXPECT_TRUE(button->OnMouseDown(inside));
    EXPECT_GT(Playing(), beforePress);
    const size_t beforeRelease = Playing();
    EXPECT_TRUE(button->OnMouseUp(inside));
    EXPECT_GT(Playing(), beforeRelease);
}

TEST_F(PushButtonTest, AVenueButtonDragsTheRolloverWindowAndShowsItsName) {
    KUpgradesButton* button = Make("v2");
    for (int x : {10, 40}) {
        int point[2] = {x, 12};
        EXPECT_TRUE(button->OnMouseMove(point));
        EXPECT_EQ(rollover_->GetRect().left, x);
        EXPECT_EQ(rollover_->GetRect().top, 12);
        EXPECT_EQ(rollover_->GetFlags() & 0xffff, KUpgradesButton::kRolloverFlags);
    }
    EXPECT_EQ(parent_->messages, (std::vector<std::string>{"showMev2", "showMev2"}));
    // Leaving while another program has the focus (no game window here) changes nothing more.
    parent_->messages.clear();
    EXPECT_FALSE(button->OnMouseLeave());
    EXPECT_FALSE(button->isHovering());
    EXPECT_EQ(button->GetState(), int(VR50::TButton::kRollover));
    EXPECT_TRUE(parent_->messages.empty());
}

TEST_F(PushButtonTest, TheStyleGivesTheLabelSizeAndOnlyTheExactMapSoundSwitchesTheRelease) {
    struct Case {
        const char* style;
        int labelSize;
        const char* release;
    };
    const Case cases[] = {
        {"return {font = {'fonts/highlander.mvec', 18.7}, sound = "
         "'audio/sfx/ui_mapbuttonrelease.ogg'}",
         18, KUpgradesButton::kMapReleaseSound},
        {"return {sound = 'audio/sfx/ui_mapbuttonrelease'}", 0, KUpgradesButton::kReleaseSound},
        {"return {font = {'fonts/highlander.mvec'}}", 0, KUpgradesButton::kReleaseSound},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        KUpgradesButton* button = Make("shop");
        ASSERT_EQ(luaL_dostring(state_, c.style), 0);
        VR50::TLuaTable table(state_);
        VR50::TWindowStyle style(&table);
        button->PostChildrenInit(style);
        EXPECT_EQ(button->getLabelSize(), c.labelSize);
        EXPECT_EQ(button->getReleaseSound(), GetSoundAsset(c.release));
        ASSERT_TRUE(button->getReleaseSound());
        EXPECT_EQ(label_->GetRect().top, 2) << "the label moves to the top";
        EXPECT_EQ(label_->GetRect().left, 7);
    }
}

TEST_F(PushButtonTest, ImageOperationsReachTheirTwoLayers) {
    KUpgradesButton* button = Make("v3");
    for (auto* image : images_) image->SetAlpha(0.4f);
    button->setImages0and1(nullptr);
    EXPECT_FLOAT_EQ(images_[0]->GetAlpha(), 1.0f) << "an empty texture still sets the alpha";
    EXPECT_FLOAT_EQ(images_[1]->GetAlpha(), 1.0f);
    EXPECT_FLOAT_EQ(images_[2]->GetAlpha(), 0.4f);
    button->setImages2and3(nullptr);
    EXPECT_FLOAT_EQ(images_[3]->GetAlpha(), 1.0f);
    // A button without children is left alone.
    KUpgradesButton bare;
    bare.setImages0and1(nullptr);
    bare.setLabelTop(5);
}

}  // namespace
