// The game's push button (window type "Button") on its own: the enabled switch, its sounds from
// the built asset catalogue on the virtual sound device, the venue map's rollover window, the
// style's label size and release sound, and its image operations; and in the running engine's
// window system, the rollover window's messages as the pointer comes and goes.
#include <lua.hpp>

#include <memory>
#include <string>
#include <vector>

#include "controls/ControlsTestSupport.h"
#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "game/results/StageTestSupport.h"
#include "game/screen/KUpgradesButton.h"
#include "game/sprite/KGameLibrary.h"
#include "oslayer/win32/win32_null.h"
#include "platform/app/PlatformData.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/window/WindowStyle.h"
#include "support/DeviceCallbacks.h"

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

// The button as the window scripts make it, beside the venue map's rollover window, on a dialog
// level of the running engine (null window layer); the pointer moves through the window
// manager, and the game window gains or loses the focus by the window layer's activation.
class PushButtonInWindows : public controls_test::ControlsTest {
protected:
    void TearDown() override {
        KGameLibrary::releaseInstance();
        // The finished engine leaves its device callbacks; the GL tests of this program make
        // devices of their own afterwards.
        test_support::ForgetDeviceCallbacks();
        ControlsTest::TearDown();
    }

    static void SetGameFocus(bool focused) {
        const win32::HWND window = VR50::TPlatform::Get()->GetData()->GetWindow();
        win32::null::InjectSent(window, win32::WM_ACTIVATE,
                                focused ? win32::WA_ACTIVE : win32::WA_INACTIVE, 0);
        win32::MSG m;
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) win32::DispatchMessage(&m);
    }

    // The names of the generic messages that reached the window script's queue, in order.
    std::string ScriptMessages() {
        return Eval(
            "(function() local names = {} for _, m in ipairs(gMessageQueue) do "
            "if m.type == kGeneric then names[#names + 1] = m.name end end "
            "return table.concat(names, ' ') end)()");
    }
};

TEST_F(PushButtonInWindows, LeavingAVenueButtonHidesTheRolloverOnlyWhileTheGameHasTheFocus) {
    for (const bool focused : {true, false}) {
        SCOPED_TRACE(focused ? "focused" : "another program has the focus");
        InGame([&] {
            factory_.AddWindowType("Button", KUpgradesButton::ClassId());
            recorder_->take_ = false;  // the messages go on to the scripts
            VR50::TWindow* venue =
                Build("{typename='Window', name='venue', x=0, y=0, w=640, h=480}");
            ASSERT_NE(venue, nullptr);
            ASSERT_NE(Build("{typename='Window', name='gRollover', x=0, y=0, w=120, h=30}", venue),
                      nullptr);
            auto* button = BuildAs<KUpgradesButton>(
                "{typename='Button', name='v2', x=100, y=100, w=80, h=40}", venue);
            ASSERT_NE(button, nullptr);
            ASSERT_EQ(luaL_dostring(L(), "gMessageQueue = {}"), 0);
            SetGameFocus(focused);
            ASSERT_EQ(VR50::TPlatform::Get()->HasFocus(), focused);
            Move(120, 110);
            Deliver();
            EXPECT_TRUE(button->isHovering());
            Move(400, 300);
            Deliver();
            EXPECT_FALSE(button->isHovering());
            if (focused) {
                EXPECT_EQ(ScriptMessages(), "showMev2 hideMe");
                EXPECT_EQ(button->GetState(), int(VR50::TButton::kNormal));
            } else {
                EXPECT_EQ(ScriptMessages(), "showMev2") << "nothing is hidden for another program";
                EXPECT_EQ(button->GetState(), int(VR50::TButton::kRollover));
            }
        });
    }
}

}  // namespace
