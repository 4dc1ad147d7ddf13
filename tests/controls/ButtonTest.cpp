// Buttons under injected pointer events: the state machine and its layers, the mask hit test,
// radio groups, and what a click posts and runs, in order.
#include <string>
#include <vector>

#include "ControlsTestSupport.h"
#include "platform/sound/Sound.h"
#include "platform/sound/SoundManager.h"

namespace controls_test {
namespace {

// A button that notes its state changes and activations.
class TRecButton : public TButton {
public:
    static TWindow* Make() { return new TRecButton(); }
    void OnStateChange(int newState, int oldState) override {
        changes_.push_back(std::to_string(newState) + "<" + std::to_string(oldState));
        TButton::OnStateChange(newState, oldState);
    }
    bool Activate() override {
        ++activations_;
        return TButton::Activate();
    }
    std::vector<std::string> changes_;
    int activations_ = 0;
};

// Removes the button's dialog from the screen's tree when run.
class TCloseDialogAction : public TButton::Action {
public:
    void Run(TButton* button) override {
        TWindow* dialog = button->GetModalParent();
        TWindowManager* manager = TWindowManager::Instance();
        if (dialog != nullptr && manager->GetTopModal() == dialog) manager->PopModal();
    }
};

// Queued(type, name): whether the script's message queue holds such a message.
constexpr const char* kQueueHelpers =
    "gMessageQueue = {}; gCommandQueue = {};"
    "function Queued(t, n) for _, m in ipairs(gMessageQueue) do "
    "if m.type == t and m.name == n then return true end end return false end";

class ButtonTest : public ControlsTest {
protected:
    TRecButton* MakeButton(const std::string& extra, int type = 0) {
        factory_.AddWindowType("RecButton", &TRecButton::Make);
        const std::string graphics = "{'" + Fixture("button0.png") + "','" +
                                     Fixture("button1.png") + "','" + Fixture("button2.png") +
                                     "','" + Fixture("button3.png") + "'}";
        return static_cast<TRecButton*>(
            Build("{typename='RecButton', name='ok', x=100, y=100, type=" + std::to_string(type) +
                  ", graphics=" + graphics + extra + "}"));
    }
};

TEST_F(ButtonTest, PointerStatesAndLayersFollowTheTable) {
    struct Step {
        const char* what;
        int type;
        int x, y;
        int state;
        int layer;
        int activations;
    };
    const Step steps[] = {
        {"hover", kEventMouseMove, 120, 110, 2, 2, 0},
        {"press", kEventLeftDown, 120, 110, 1, 1, 0},
        {"drag out", kEventMouseMove, 300, 300, 0, 0, 0},
        {"drag back in", kEventMouseMove, 120, 110, 2, 2, 0},
        {"release after coming back", kEventLeftUp, 120, 110, 2, 2, 0},
        {"press again", kEventLeftDown, 120, 110, 1, 1, 0},
        {"release inside", kEventLeftUp, 121, 111, 2, 2, 1},
        {"press", kEventLeftDown, 120, 110, 1, 1, 1},
        {"drag out", kEventMouseMove, 300, 300, 0, 0, 1},
        {"release outside", kEventLeftUp, 300, 300, 0, 0, 1},
    };
    InGame([&] {
        TRecButton* button = MakeButton("");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetWidth(), 80);  // grown to its images
        EXPECT_EQ(button->GetHeight(), 28);
        EXPECT_EQ(button->GetState(), 0);
        EXPECT_EQ(button->GetCurrentLayer(), 0);
        for (const Step& s : steps) {
            SCOPED_TRACE(s.what);
            Event(s.type, s.x, s.y);
            EXPECT_EQ(button->GetState(), s.state);
            EXPECT_EQ(button->GetCurrentLayer(), s.layer);
            EXPECT_EQ(button->activations_, s.activations);
            // Only the shown layer's image is visible.
            for (int layer = 0; layer < 3; ++layer) {
                TWindow* image = button->FindChildWindow(str::Format("image%d", layer), 1);
                ASSERT_NE(image, nullptr);
                EXPECT_EQ((image->GetFlags() & kWindowVisible) != 0, layer == s.layer);
            }
        }
        // One press message, from the one activation; releases nobody took became "mouse:up".
        const std::vector<std::string> journal = TakeJournal();
        EXPECT_EQ(std::count(journal.begin(), journal.end(), "press ok"), 1);
        // Activation announces state 3 between pressed and rollover and never stores it.
        const std::vector<std::string>& c = button->changes_;
        const auto at = std::find(c.begin(), c.end(), "3<1");
        ASSERT_NE(at, c.end());
        ASSERT_NE(at + 1, c.end());
        EXPECT_EQ(*(at + 1), "2<1");
    });
}

TEST_F(ButtonTest, ToggleShowsTheOppositeLookWhilePressed) {
    InGame([&] {
        TRecButton* button = MakeButton("", TButton::kToggle);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetCurrentLayer(), 0);
        Move(120, 110);
        EXPECT_EQ(button->GetCurrentLayer(), 2);
        Down(120, 110);
        EXPECT_EQ(button->GetCurrentLayer(), 1);
        Up(120, 110);
        EXPECT_TRUE(button->IsChecked());
        EXPECT_EQ(button->GetCurrentLayer(), 3);
        Move(400, 400);
        EXPECT_EQ(button->GetCurrentLayer(), 1);
        Down(120, 110);
        EXPECT_EQ(button->GetCurrentLayer(), 0);  // pressed: the unchecked look
    });
}

TEST_F(ButtonTest, MaskStretchesOverTheButtonAndDarkPixelsMiss) {
    struct Case {
        int x, y;  // button coordinates on a 100 x 100 button, 2 x 2 mask
        bool hits;
    };
    const Case cases[] = {
        {10, 10, true},  {49, 49, true}, {50, 10, false}, {99, 49, false},
        {10, 60, false}, {60, 60, true}, {99, 99, true},  {100, 50, false},
    };
    InGame([&] {
        TButton* button =
            BuildAs<TButton>("{typename='Button', name='m', x=0, y=0, w=100, h=100, mask='" +
                             Fixture("mask2x2.png") + "'}");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->GetMaskWidth(), 2);
        EXPECT_EQ(button->GetMaskHeight(), 2);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
            int p[2] = {c.x, c.y};
            EXPECT_EQ(button->IsOutside(p), !c.hits);
            button->SetState(0);
            // A press on a dark pixel is still handled but leaves the button normal.
            int q[2] = {c.x, c.y};
            EXPECT_TRUE(button->OnMouseDown(q));
            EXPECT_EQ(button->GetState(), c.hits ? 1 : 0);
            button->OnMouseLeave();
            int r[2] = {c.x, c.y};
            EXPECT_EQ(button->OnMouseMove(r), c.hits);
            button->OnMouseLeave();
        }
        // A failed mask keeps the old one.
        button->SetMask(TTextureHandle());
        EXPECT_EQ(button->GetMaskWidth(), 2);
    });
}

TEST_F(ButtonTest, RadioGroupsEndAtTheNextBeginGroup) {
    InGame([&] {
        std::vector<TButton*> radios;
        for (int i = 0; i < 5; ++i) {
            const bool begins = i == 0 || i == 3;
            radios.push_back(BuildAs<TButton>(str::Format("{typename='Button', name='r%d', x=%d, "
                                                          "y=10, w=20, h=20, type=1, on=true, "
                                                          "beginGroup=%s}",
                                                          i, 30 * i, begins ? "true" : "false")
                                                  .c_str()));
            ASSERT_NE(radios.back(), nullptr);
        }
        for (TButton* r : radios) {
            EXPECT_TRUE(r->IsChecked());
            r->SetType(TButton::kRadio);
        }
        // Clicking the third checks it and unchecks the rest of its group only.
        Click(65, 15);
        const bool expected[] = {false, false, true, true, true};
        for (int i = 0; i < 5; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(radios[size_t(i)]->IsChecked(), expected[i]);
        }
        // The second group: checking the fifth unchecks the fourth (its group start).
        radios[4]->SetChecked(true);
        EXPECT_FALSE(radios[3]->IsChecked());
        EXPECT_TRUE(radios[2]->IsChecked());
        // Unchecking never walks the group.
        radios[4]->SetChecked(false);
        EXPECT_FALSE(radios[4]->IsChecked());
        EXPECT_TRUE(radios[2]->IsChecked());
    });
}

TEST_F(ButtonTest, RadioWithoutAGroupStartUnchecksNothing) {
    InGame([&] {
        TButton* a = BuildAs<TButton>("{typename='Button', name='a', x=0, y=0, w=10, h=10}");
        TButton* b = BuildAs<TButton>("{typename='Button', name='b', x=20, y=0, w=10, h=10}");
        a->SetChecked(true);
        b->SetType(TButton::kRadio);
        b->SetChecked(true);
        EXPECT_TRUE(a->IsChecked());
        EXPECT_TRUE(b->IsChecked());
    });
}

TEST_F(ButtonTest, CloseButtonPostsCloseBeforePressAndSetsTheReturnValue) {
    InGame([&] {
        ASSERT_EQ(luaL_dostring(L(), kQueueHelpers), 0);
        TButton* button = BuildAs<TButton>(
            "{typename='Button', name='okay', x=10, y=10, w=50, h=20, close=true}");
        ASSERT_NE(button, nullptr);
        const std::string id = dialog_->GetIdString().c_str();
        const int levels = manager_->GetModalCount();
        Click(20, 20);
        // The close message comes first: through the focus window (the recorder) to the dialog,
        // which pops. The press message, aimed at the button's parent, has lost its target with
        // the dialog and goes on to the script.
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{"close " + id});
        EXPECT_EQ(Eval("Queued(3, 'okay')"), "true");
        EXPECT_EQ(Eval("gReturnValue"), "okay");
        EXPECT_EQ(manager_->GetModalCount(), levels - 1);
    });
}

TEST_F(ButtonTest, LuaCommandGoesToTheScriptBeforeThePressMessage) {
    InGame([&] {
        ASSERT_EQ(luaL_dostring(L(), "gMessageQueue = {}; gCommandQueue = {}; ran = nil"), 0);
        TButton* button = BuildAs<TButton>(
            "{typename='Button', name='go]] os.exit(3) --', x=10, y=10, w=50, h=20, "
            "command=function() ran = GetButtonName() end}");
        ASSERT_NE(button, nullptr);
        Click(20, 20);
        // The command message reached the script at once; the press message was posted after.
        EXPECT_EQ(Eval("#gCommandQueue"), "1");
        EXPECT_EQ(Eval("#gMessageQueue"), "1");
        EXPECT_EQ(Eval("gMessageQueue[1].name"), "LuaAction:go]] os.exit(3) --");
        EXPECT_EQ(Eval("gMessageQueue[1].type"), "8");
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{"press go]] os.exit(3) --"});
        // The queued command can ask which button invoked it; the name stays a value.
        ASSERT_EQ(luaL_dostring(L(), "gCommandQueue[1]()"), 0);
        EXPECT_EQ(Eval("ran"), "go]] os.exit(3) --");
    });
}

TEST_F(ButtonTest, ActionThatTakesTheButtonAwayDropsThePressAndResets) {
    InGame([&] {
        ASSERT_EQ(luaL_dostring(L(), kQueueHelpers), 0);
        TButton* button =
            BuildAs<TButton>("{typename='Button', name='bye', x=10, y=10, w=50, h=20}");
        ASSERT_NE(button, nullptr);
        button->SetAction(new TCloseDialogAction());
        Move(20, 20);
        Click(20, 20);
        EXPECT_EQ(button->GetState(), 0);
        Deliver();
        EXPECT_EQ(Eval("Queued(3, 'bye')"), "false");
        // With sendToParent the press message still goes out, from the top level's parent.
        TModalWindow* second = new TModalWindow();
        manager_->PushModal(second);
        auto* recorder = new TRecorder(&journal_);
        (void)second->AddChild(recorder, true);
        recorder->SetSize(640, 480);
        TButton* other = BuildAs<TButton>(
            "{typename='Button', name='up', x=10, y=10, w=50, h=20, sendToParent=true}", recorder);
        other->SetAction(new TCloseDialogAction());
        Click(20, 20);
        Deliver();
        EXPECT_EQ(Eval("Queued(3, 'up')"), "true");
        EXPECT_EQ(other->GetState(), 0);
    });
}

TEST_F(ButtonTest, SendToParentDeliversFromTheTopLevelsParent) {
    InGame([&] {
        TModalWindow* inner = new TModalWindow();
        manager_->PushModal(inner);
        std::vector<std::string> innerJournal;
        auto* innerRecorder = new TRecorder(&innerJournal);
        (void)inner->AddChild(innerRecorder, true);
        innerRecorder->SetSize(640, 480);
        TButton* button = BuildAs<TButton>(
            "{typename='Button', name='deep', x=10, y=10, w=50, h=20, sendToParent=true}",
            innerRecorder);
        ASSERT_NE(button, nullptr);
        EXPECT_FALSE(button->DoCommand());
        Deliver();
        // Delivered from the outer dialog, whose focus window is the outer recorder; the
        // button's own parent never sees it.
        EXPECT_TRUE(innerJournal.empty());
        EXPECT_EQ(TakeJournal(), std::vector<std::string>{"press deep"});
    });
}

TEST_F(ButtonTest, OneGraphicsEntryShowsInEveryLayerAndLabelsReachTheText) {
    InGame([&] {
        TButton* button = BuildAs<TButton>("{typename='Button', name='one', x=0, y=0, graphics={'" +
                                           Fixture("button0.png") +
                                           "'}, {typename='Text', name='label', x=0, y=0, "
                                           "w=80, h=28, label='Play'}}");
        ASSERT_NE(button, nullptr);
        TWindow* image = button->FindChildWindow("image0", 1);
        ASSERT_NE(image, nullptr);
        for (int layer = 0; layer < 3; ++layer) {
            const auto& list = button->GetLayer(layer);
            EXPECT_NE(std::find(list.begin(), list.end(), image), list.end()) << layer;
        }
        EXPECT_EQ(button->GetLabel(), "Play");
        button->SetLabel("Stop");
        EXPECT_EQ(button->GetLabel(), "Stop");
        // The label belongs to every layer, so it shows in every look.
        TWindow* label = button->FindChildWindow("label", 1);
        button->SetState(2);
        EXPECT_NE(label->GetFlags() & kWindowVisible, 0u);
    });
}

}  // namespace
}  // namespace controls_test

namespace controls_test {
namespace {

// Sounds: the rollover sound on entering rollover (also when a click returns there), the click
// sound on activation, none on the press itself. The fixture sound lasts three seconds, so
// every instance started here is still playing when counted.
TEST_F(ButtonTest, RolloverAndClickSoundsPlayWhenTheStatesSay) {
    InGame([&] {
        TSoundManager* sounds = TSoundManager::Instance();
        ASSERT_NE(sounds, nullptr);
        TButton* button = BuildAs<TButton>(
            "{typename='Button', name='loud', x=10, y=10, w=50, h=20, sound='" +
            Fixture("click.ogg") + "', rolloversound='" + Fixture("click.ogg") + "'}");
        ASSERT_NE(button, nullptr);
        ASSERT_TRUE(button->GetSound(1));
        ASSERT_TRUE(button->GetSound(2));
        EXPECT_EQ(button->GetSound(1)->GetName(), button->GetSound(2)->GetName());
        const size_t start = sounds->GetInstanceCount();
        Move(20, 20);
        EXPECT_EQ(sounds->GetInstanceCount(), start + 1);  // rollover
        Down(20, 20);
        EXPECT_EQ(sounds->GetInstanceCount(), start + 1);  // pressing is silent
        Up(20, 20);
        EXPECT_EQ(sounds->GetInstanceCount(), start + 3);  // click, then rollover again
        // A hidden button plays nothing.
        button->SetVisible(false);
        button->SetState(2);
        EXPECT_EQ(sounds->GetInstanceCount(), start + 3);
    });
}

}  // namespace
}  // namespace controls_test
