// The game button: its state machine (every state against every event, with the picture shown
// after it), its mouse paths and the shared selected picture. Pictures are the built editor
// arrows and slot frames, so each state has a picture of its own and a real size to hit.
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "game/core/KGameEvent.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/MapObjectTestSupport.h"
#include "game/garden/PlayedSounds.h"
#include "game/hud/KButton.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

using VR50::TVec2;

constexpr int kX = 200, kY = 200;        // the button's position
constexpr int kOffX = 400, kOffY = 400;  // a point well off it

class ButtonTest : public garden_test::MapObjectTest {
protected:
    void SetUp() override {
        sounds_.emplace();
        MapObjectTest::SetUp();
        if (HasFatalFailure()) return;
        for (const char* name :
             {"editor/buttons/bt_left", "editor/buttons/bt_left_over",
              "editor/buttons/bt_left_pres", "editor/buttons/slots", "editor/buttons/slot_2"}) {
            ASSERT_TRUE(WaitLoaded(name)) << name;
        }
    }

    // A shown button under a root entity, counting the entries of each state.
    std::shared_ptr<KButton> MakeButton() {
        auto button = std::make_shared<KButton>(
            "editor/buttons/bt_left", "editor/buttons/bt_left_over", "editor/buttons/bt_left_pres",
            "editor/buttons/slots", "editor/buttons/slot_2", TVec2(kX, kY));
        root_->addChild(button, 0);
        for (int state = 0; state < KButton::kStateCount; ++state) {
            button->setStateCallback(state, [this, state] { ++entries_[state]; });
        }
        return button;
    }

    // Drives a fresh button into the state along the machine's own edges.
    std::shared_ptr<KButton> ButtonIn(int state) {
        static const std::map<int, std::vector<int>> kPaths = {
            {1, {}},
            {2, {KButton::kEnter}},
            {3, {KButton::kPress}},
            {4, {KButton::kPress, KButton::kRelease}},
            {5, {KButton::kSelect}},
            {6, {KButton::kSelect, KButton::kEnter}},
            {7, {KButton::kSelect, KButton::kEnter, KButton::kPress}},
            {8, {KButton::kSelect, KButton::kEnter, KButton::kPress, KButton::kRelease}},
        };
        auto button = MakeButton();
        button->resetImage();
        for (int event : kPaths.at(state)) button->processEvent(event);
        EXPECT_EQ(button->getState(), state);
        entries_.clear();
        return button;
    }

    void TearDown() override {
        root_.reset();
        sounds_.reset();
        MapObjectTest::TearDown();
    }

    std::shared_ptr<KEntityInput> root_ = std::make_shared<KEntityInput>();
    std::map<int, int> entries_;
    std::optional<PlayedSounds> sounds_;
};

TEST_F(ButtonTest, EveryStateAgainstEveryEventGivesTheTablesStateAndPicture) {
    // (state, event) -> next state; every pair not listed keeps the state and runs nothing.
    const std::map<std::pair<int, int>, int> kTable = {
        {{1, 1}, 2}, {{2, 2}, 3}, {{1, 2}, 3}, {{3, 3}, 4}, {{4, 1}, 2}, {{3, 0}, 1}, {{2, 0}, 1},
        {{1, 5}, 5}, {{2, 5}, 5}, {{3, 5}, 5}, {{4, 5}, 5}, {{5, 4}, 1}, {{5, 1}, 6}, {{6, 2}, 7},
        {{7, 3}, 8}, {{8, 1}, 6}, {{7, 0}, 5}, {{6, 0}, 5}, {{6, 4}, 1}, {{7, 4}, 1}, {{8, 4}, 1},
    };
    for (int state = 1; state <= 8; ++state) {
        for (int event = KButton::kLeave; event <= KButton::kSelect; ++event) {
            SCOPED_TRACE(testing::Message() << "state " << state << ", event " << event);
            auto button = ButtonIn(state);
            const auto it = kTable.find({state, event});
            const int expected = it == kTable.end() ? state : it->second;
            button->processEvent(event);
            EXPECT_EQ(button->getState(), expected);
            // The picture of the state entered (the state kept: the picture it had).
            EXPECT_EQ(button->getCurrentImage(), button->getStateImage(expected));
            EXPECT_EQ(button->getCurrentImage()->getParent(), button);
            // Exactly the entered state's action ran, once; a kept state ran none.
            const std::map<int, int> ran =
                it == kTable.end() ? std::map<int, int>() : std::map<int, int>{{expected, 1}};
            EXPECT_EQ(entries_, ran);
        }
    }
}

TEST_F(ButtonTest, AButtonNotYetShownIgnoresEveryEventAndShowsNothing) {
    auto button = MakeButton();
    for (int event = KButton::kLeave; event <= KButton::kSelect; ++event) {
        button->processEvent(event);
    }
    EXPECT_FALSE(button->onMouseDown(kX, kY));
    EXPECT_EQ(button->getState(), KButton::kUnshown);
    EXPECT_EQ(button->getCurrentImage(), nullptr);
    EXPECT_TRUE(button->getChildren()->empty());
    EXPECT_TRUE(entries_.empty());
    button->resetImage();
    EXPECT_EQ(button->getState(), KButton::kNormal);
    EXPECT_EQ(button->getCurrentImage(), button->getStateImage(KButton::kNormal));
    EXPECT_EQ(button->getChildren()->size(), 1u);
}

TEST_F(ButtonTest, AButtonShownAgainShowsOnlyItsNormalPicture) {
    // The HUD shows its bonus button again after hiding it.
    auto button = MakeButton();
    button->resetImage();
    button->processEvent(KButton::kEnter);
    button->resetImage();
    EXPECT_EQ(button->getState(), KButton::kNormal);
    entries_.clear();
    button->resetImage();
    EXPECT_TRUE(entries_.empty()) << "showing it again is not an entry";
    EXPECT_EQ(button->getCurrentImage(), button->getStateImage(KButton::kNormal));
    EXPECT_EQ(button->getChildren()->size(), 1u);
    button->processEvent(KButton::kEnter);
    EXPECT_EQ(button->getChildren()->size(), 1u);
    EXPECT_EQ(button->getCurrentImage(), button->getStateImage(KButton::kOver));
}

TEST_F(ButtonTest, MousePathsClickOnlyOnAReleaseOverTheButton) {
    // Down, dragged off and back, released over it: one click, then the over picture.
    auto button = MakeButton();
    button->resetImage();
    EXPECT_TRUE(button->onMouseMove(kX, kY));
    entries_.clear();
    EXPECT_TRUE(button->onMouseDown(kX, kY));
    EXPECT_FALSE(button->onMouseMove(kOffX, kOffY));
    EXPECT_EQ(button->getState(), KButton::kPressed);
    EXPECT_TRUE(button->onMouseMove(kX, kY));
    EXPECT_EQ(button->getState(), KButton::kPressed);
    EXPECT_TRUE(button->onMouseUp(kX, kY));
    EXPECT_EQ(entries_[KButton::kReleased], 1);
    EXPECT_EQ(button->getState(), KButton::kOver);
    EXPECT_EQ(button->getCurrentImage(), button->getStateImage(KButton::kOver));

    // Down, dragged off, released off: back to normal without a click.
    auto other = MakeButton();
    other->resetImage();
    EXPECT_FALSE(other->onMouseMove(kOffX, kOffY));
    entries_.clear();
    EXPECT_TRUE(other->onMouseDown(kX, kY));
    EXPECT_FALSE(other->onMouseMove(kOffX, kOffY));
    EXPECT_FALSE(other->onMouseUp(kOffX, kOffY));
    EXPECT_EQ(other->getState(), KButton::kNormal);
    EXPECT_EQ(entries_.count(KButton::kReleased), 0u);

    // A press off the picture is not the button's; a release without a press neither.
    EXPECT_FALSE(other->onMouseDown(kOffX, kOffY));
    EXPECT_FALSE(other->onMouseUp(kX, kY));
    EXPECT_EQ(other->getState(), KButton::kNormal);
}

// A button that comes up under the hand (the next tip's, under the second press of a double
// click on the last one's button) takes no press the hand makes at the point of its last release
// without moving, for half a second of game time; such a press is kept out of the record. A move,
// a press elsewhere, or the half second gone, and it is pressed as any button.
TEST_F(ButtonTest, AButtonThatCameUpUnderAStillHandWaitsForAMoveOrAMoment) {
    KGameInput::releaseInstance();
    const std::shared_ptr<KGameInput> input = KGameInput::getInstance();
    const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
    ASSERT_TRUE(logic);
    logic->addChild(root_, 0);
    const auto ticks = [logic](int ms) {
        for (int t = 0; t < ms; t += KGameLogic::kTickLength)
            logic->update(KGameLogic::kTickLength);
    };
    struct Case {
        const char* name;
        std::function<void()> between;  // after the button came up, before the press
        int pressX;
        bool clicks;
    };
    const Case cases[] = {
        {"pressed at once where the hand was released", [] {}, kX, false},
        {"pressed a moment too soon", [&] { ticks(KButton::kSettleMs - 50); }, kX, false},
        {"pressed after the moment", [&] { ticks(KButton::kSettleMs + 50); }, kX, true},
        {"the hand moved", [&] { input->handleMouseEvent(KGameEvent::kMouseMove, kX + 1, kY); }, kX,
         true},
        {"pressed elsewhere on it", [] {}, kX + 2, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The release that brings the button up, at the point the hand then stays.
        input->handleMouseEvent(KGameEvent::kMouseDown, kOffX, kOffY);
        input->handleMouseEvent(KGameEvent::kMouseMove, kX, kY);
        input->handleMouseEvent(KGameEvent::kMouseUp, kX, kY);
        auto button = MakeButton();
        button->resetImage();
        entries_.clear();
        c.between();
        input->startRecording("user:buttontest.txt");
        input->handleMouseEvent(KGameEvent::kMouseDown, c.pressX, kY);
        input->handleMouseEvent(KGameEvent::kMouseUp, c.pressX, kY);
        EXPECT_EQ(entries_[KButton::kReleased], c.clicks ? 1 : 0);
        // A refused press is not in the record; its release is, as the platform gave it.
        EXPECT_EQ(input->getEvents()->size(), c.clicks ? 2u : 1u);
        input->reset();
        root_->removeChild(button);
    }
    // A button that has stood on the screen all along takes the same still press.
    auto standing = MakeButton();
    standing->resetImage();
    ticks(KButton::kSettleMs + 50);
    input->handleMouseEvent(KGameEvent::kMouseMove, kX, kY);
    input->handleMouseEvent(KGameEvent::kMouseDown, kX, kY);
    input->handleMouseEvent(KGameEvent::kMouseUp, kX, kY);
    ticks(KGameLogic::kTickLength);
    entries_.clear();
    input->handleMouseEvent(KGameEvent::kMouseDown, kX, kY);
    input->handleMouseEvent(KGameEvent::kMouseUp, kX, kY);
    EXPECT_EQ(entries_[KButton::kReleased], 1) << "a double click on a button that stays";
    logic->removeChild(root_);
    KGameInput::releaseInstance();
}

// The pointer entering the button (after a quiet while), the press and the release each sound;
// the release of a button named "label" sounds the label click instead.
TEST_F(ButtonTest, RolloverPressAndReleaseSoundAndALabelClicksItsOwnSound) {
    const char* const kRollover = "audio/sfx/ui_rollover";
    const char* const kPress = "audio/sfx/buttonclick";
    const char* const kRelease = "audio/sfx/ui_buttonrelease";
    const char* const kLabelClick = "audio/sfx/ui_click_label";
    for (const char* name : {"play", "label"}) {
        SCOPED_TRACE(name);
        const bool label = std::string(name) == "label";
        auto button = MakeButton();
        button->setName(name);
        button->resetImage();
        root_->update(KButton::kRolloverQuietMs + 10);
        EXPECT_EQ(sounds_->during(kRollover, [&] { EXPECT_TRUE(button->onMouseMove(kX, kY)); }), 1);
        EXPECT_EQ(sounds_->during(kPress, [&] { EXPECT_TRUE(button->onMouseDown(kX, kY)); }), 1);
        int released = 0;
        const int labelClicks = sounds_->during(kLabelClick, [&] {
            released = sounds_->during(kRelease, [&] { EXPECT_TRUE(button->onMouseUp(kX, kY)); });
        });
        EXPECT_EQ(released, label ? 0 : 1);
        EXPECT_EQ(labelClicks, label ? 1 : 0);
    }
}

TEST_F(ButtonTest, ASelectedButtonNeverClicksUntilDeselected) {
    auto button = MakeButton();
    button->resetImage();
    button->processEvent(KButton::kSelect);
    entries_.clear();
    EXPECT_TRUE(button->onMouseMove(kX, kY));
    EXPECT_EQ(button->getState(), KButton::kSelectedOver);
    EXPECT_TRUE(button->onMouseDown(kX, kY));
    EXPECT_EQ(button->getState(), KButton::kSelectedPressed);
    EXPECT_FALSE(button->onMouseUp(kX, kY));
    EXPECT_EQ(entries_.count(KButton::kReleased), 0u);
    button->processEvent(KButton::kDeselect);
    EXPECT_EQ(button->getState(), KButton::kNormal);
    EXPECT_EQ(button->getCurrentImage(), button->getStateImage(KButton::kNormal));
    // Selected from any of 1 to 4, the four selected states have pictures of their own.
    EXPECT_NE(button->getStateImage(5), button->getStateImage(6));
}

TEST_F(ButtonTest, OneSelectedPictureServesTheFourSelectedStates) {
    auto button = MakeButton();
    button->resetImage();
    std::shared_ptr<KGameSprite> locked = CreateSpriteFromAsset("editor/buttons/slot_2");
    button->setStateImage(KButton::kSelected, locked);
    for (int state = 5; state <= 8; ++state) EXPECT_EQ(button->getStateImage(state), locked);
    button->processEvent(KButton::kSelect);
    EXPECT_EQ(button->getCurrentImage(), locked);
    const size_t children = button->getChildren()->size();
    button->processEvent(KButton::kEnter);
    EXPECT_EQ(button->getState(), KButton::kSelectedOver);
    EXPECT_EQ(button->getCurrentImage(), locked);
    EXPECT_EQ(button->getChildren()->size(), children);
}

TEST_F(ButtonTest, AHiddenButtonOrOneWithoutPictureIsNeverHit) {
    auto button = MakeButton();
    EXPECT_FALSE(button->hitTest(kX, kY));  // not shown yet
    button->resetImage();
    EXPECT_TRUE(button->hitTest(kX, kY));
    EXPECT_FALSE(button->hitTest(kX + 40, kY));  // the arrow is 56 wide
    button->setVisible(false);
    EXPECT_FALSE(button->hitTest(kX, kY));
    auto unnamed = std::make_shared<KButton>("", "", "", "", "", TVec2(kX, kY));
    root_->addChild(unnamed, 0);
    unnamed->resetImage();
    EXPECT_FALSE(unnamed->hitTest(kX, kY));
}

}  // namespace
