// The tutorial overlay on the built content: its script format, the input gate, the timed
// freeze, pop-ups and their pulsing arrows, the confirm box, and the built-in dialogs that stand
// in for a script that cannot be read.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <regex>
#include <set>
#include <string>

#include "game/core/GameXml.h"
#include "game/core/KGameGlobal.h"
#include "game/core/TestFiles.h"
#include "game/garden/KMap.h"
#include "game/garden/KPot.h"
#include "game/hud/KButton.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/menu/KOutroTokens.h"
#include "game/results/StageTestSupport.h"
#include "game/screen/KConfirmBox.h"
#include "game/screen/KGameMain.h"
#include "game/screen/KGameStage.h"
#include "game/screen/KGameTutorialHandler.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

namespace {

using stage_test::StageWorldTest;
using VR50::str;
using VR50::TVec2;

std::shared_ptr<sDocumentData> Document(const char* text) {
    auto document = std::make_shared<sDocumentData>();
    (void)document->document.Parse(text);
    document->root = document->document.RootElement();
    return document;
}

// An entity that takes the presses inside its rectangle.
class Area : public KEntityInput {
public:
    Area(int left, int top, int right, int bottom) : l_(left), t_(top), r_(right), b_(bottom) {}
    bool onMouseDown(int x, int y) override {
        if (x < l_ || x >= r_ || y < t_ || y >= b_) return false;
        ++presses;
        return true;
    }
    void onUpdate(int dt) override { updated += dt; }
    int presses = 0;
    int updated = 0;

private:
    int l_, t_, r_, b_;
};

class TutorialTest : public StageWorldTest {
protected:
    TutorialTest() { withStrings_ = true; }

    void TearDown() override {
        KTutorial::destroyInstance();
        KGameGlobal::getInstance()->setTutorialDocument(nullptr);
        StageWorldTest::TearDown();
    }

    // A fresh tutorial over a stand-in stage: the ground takes every press, the listed entity
    // those in its corner.
    std::shared_ptr<KTutorial> Make(const char* script) {
        KGameGlobal::getInstance()->setTutorialDocument(Document(script));
        tutorial_ = KTutorial::make();
        stage_ = std::make_shared<KEntityInput>();
        ground_ = std::make_shared<Area>(0, 0, 1024, 768);
        listed_ = std::make_shared<Area>(100, 100, 200, 200);
        stage_->addChild(ground_, 0);
        stage_->addChild(listed_, 1);
        tutorial_->addChild(stage_, 0);
        tutorial_->addShadeSprite(stage_);
        return tutorial_;
    }

    std::shared_ptr<KTutorial> tutorial_;
    std::shared_ptr<KEntityInput> stage_;
    std::shared_ptr<Area> ground_;
    std::shared_ptr<Area> listed_;
};

// A pop-up with one button at (700, 500) on the screen (no pictures: the standard area).
#define BOX                                                                                \
    "<popupdata><button><graphics><normal>buttons/button1</normal></graphics>"             \
    "<location><x>700</x><y>500</y></location>"                                            \
    "<label><text><sizeRect><w>100</w><h>30</h></sizeRect></text><name>tutorial_ok</name>" \
    "</label></button></popupdata>"

const char* const kGateScript =
    "<t><tutorial>"
    "<state id='DLG'><pauseGame/>" BOX
    "</state>"
    "<state id='OPEN'>" BOX
    "</state>"
    "<state id='PAUSE'><pauseGame>1</pauseGame>" BOX
    "</state>"
    "<state id='BLOCK'><disableInput/>" BOX
    "</state>"
    "<state id='LIST'>" BOX
    "</state>"
    "<state id='ANY'><anyClickNext/><transitons><t stym='next'>OPEN</t></transitons>" BOX
    "</state>"
    "</tutorial></t>";

// Who takes a press, by what the tutorial shows and where the press lands: the listed entity's
// corner (A), the pop-up's button (B) or open lawn (C).
TEST_F(TutorialTest, TheInputGateLetsThroughWhatEachStepAllows) {
    enum Taker { kNone, kGround, kListed, kPopUp, kNext };
    struct Case {
        const char* shown;  // what is up: "" idle, "dialog" the pausing DLG shown while idle
        int x, y;
        Taker taker;
    };
    const Case cases[] = {
        {"", 150, 150, kListed},     {"", 700, 500, kGround},      {"", 500, 300, kGround},
        {"dialog", 150, 150, kNone}, {"dialog", 700, 500, kPopUp}, {"dialog", 500, 300, kNone},
        {"OPEN", 150, 150, kListed}, {"OPEN", 700, 500, kPopUp},   {"OPEN", 500, 300, kGround},
        {"PAUSE", 150, 150, kNone},  {"PAUSE", 700, 500, kPopUp},  {"PAUSE", 500, 300, kNone},
        {"BLOCK", 150, 150, kNone},  {"BLOCK", 700, 500, kPopUp},  {"BLOCK", 500, 300, kNone},
        {"LIST", 150, 150, kListed}, {"LIST", 700, 500, kPopUp},   {"LIST", 500, 300, kNone},
        {"ANY", 150, 150, kNext},    {"ANY", 700, 500, kPopUp},    {"ANY", 500, 300, kNext},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.shown) + " " + std::to_string(c.x) + "," + std::to_string(c.y));
        Make(kGateScript);
        const std::string shown = c.shown;
        if (shown == "dialog") {
            ASSERT_TRUE(tutorial_->showTutorialPopUp("DLG"));
        } else if (!shown.empty()) {
            ASSERT_TRUE(tutorial_->setState(shown.c_str()));
        }
        if (shown == "LIST") {
            ASSERT_TRUE(tutorial_->addInputEntity("LIST", listed_));
        }
        EXPECT_EQ(tutorial_->isInputAllowed(), shown.empty() || shown == "OPEN" || shown == "ANY");
        const bool taken = tutorial_->dispatchMouseDown(c.x, c.y);
        const Taker taker = ground_->presses                                    ? kGround
                            : listed_->presses                                  ? kListed
                            : !taken                                            ? kNone
                            : tutorial_->getState() == "OPEN" && shown == "ANY" ? kNext
                                                                                : kPopUp;
        EXPECT_EQ(taker, c.taker);
    }
}

// Leaving any step lets the stage run again, also one left half-way by ending the lesson; a
// pausing dialog shown while idle holds the stage until it closes.
TEST_F(TutorialTest, LeavingAStepOrClosingItsDialogLetsTheStageRun) {
    Make(kGateScript);
    ASSERT_TRUE(tutorial_->setState("PAUSE"));
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 1);
    int ended = 0;
    tutorial_->setEndCallback([&ended] { ++ended; });
    EXPECT_FALSE(tutorial_->setState(""));
    EXPECT_EQ(tutorial_->getState(), "IDLE");
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 0);
    EXPECT_EQ(ended, 1);
    EXPECT_FALSE(tutorial_->setState("no such step"));
    EXPECT_EQ(ended, 2) << "each name that is no step ends the tutorial again";

    ASSERT_TRUE(tutorial_->showTutorialPopUp("DLG"));
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 1);
    tutorial_->closePopUp("DLG");
    EXPECT_EQ(stage_->getGameState()->getCurrent(), 0);
}

TEST_F(TutorialTest, TheScriptFormatKeepsItsOddities) {
    Make(
        "<t><tutorial>"
        "<state id='A'><pauseGame>2</pauseGame><disableInput/><anyClickNext>0</anyClickNext>"
        " <timeToShow>12ab</timeToShow><location><x>30</x></location>"
        " <transitions><t stym='x'>B</t></transitions>"
        " <transitons><t stym='go'>B</t><t stym='go'>C</t><t>D</t></transitons></state>"
        "<state id='A'><pauseGame>1</pauseGame></state>"
        "<notastate id='C'/>"
        "<state id='T'><popupdata><text><sizeRect><w>200</w><h>40</h></sizeRect>"
        " <label>TITLE_TUTORIAL</label></text></popupdata></state>"
        "</tutorial><tutorial><state id='Z'/></tutorial></t>");
    const std::shared_ptr<sStateData> a = tutorial_->getStateData("A");
    ASSERT_TRUE(a);
    EXPECT_FALSE(a->pauseGame) << "2 is no flag, and the first of two 'A' wins";
    EXPECT_TRUE(a->disableInput) << "an empty flag is set";
    EXPECT_FALSE(a->anyClickNext);
    EXPECT_EQ(a->timeToShow, 12);
    EXPECT_EQ(a->location, TVec2(30.0f, 0.0f));
    const std::map<str, str> transitions = {{"go", "B"}, {"", "D"}};
    EXPECT_EQ(a->transitions, transitions) << "only 'transitons' is read; an event twice: first";
    EXPECT_EQ(tutorial_->getStateData("A"), a) << "parsed once, then shared";
    EXPECT_FALSE(tutorial_->hasState("C"));
    EXPECT_FALSE(tutorial_->hasState("Z")) << "only the first 'tutorial' is read";

    std::shared_ptr<KGameTextSprite> title;
    for (const auto& child : *tutorial_->getStatePopUp("T")->getChildren()) {
        if (!title) title = std::dynamic_pointer_cast<KGameTextSprite>(child.second);
    }
    ASSERT_TRUE(title);
    EXPECT_EQ(std::string(title->getText().c_str()), "Maren's Garden Tips")
        << "TITLE_TUTORIAL is its own key in every step";

    TiXmlDocument flags;
    (void)flags.Parse(
        "<flags><kHAlignCenter/><kHAlignRight>1</kHAlignRight><kNoWrap>0</kNoWrap>"
        "<kVAlignBottom>x</kVAlignBottom></flags>");
    EXPECT_EQ(parseTextFlags(flags.RootElement()), 3) << "added, not or-ed; 0 and 'x' count not";
    EXPECT_EQ(parseTextFlags(nullptr), 0);
}

// A pop-up's text without its "sizeRect" and a button without its "graphics" are left out (and
// logged); a whole text, placed with its box's corner on its location, and a whole button stay.
TEST_F(TutorialTest, APopUpLeavesOutTextsWithoutABoxAndButtonsWithoutPictures) {
    Make(
        "<t><tutorial><state id='P'><popupdata>"
        "<text><label>TITLE_TUTORIAL</label></text>"
        "<text><sizeRect><w>200</w><h>40</h></sizeRect><label>TITLE_TUTORIAL</label>"
        " <location><x>10</x><y>20</y></location></text>"
        "<button><label><text><sizeRect><w>100</w><h>30</h></sizeRect></text></label></button>"
        "<button><graphics><normal>buttons/button1</normal></graphics></button>"
        "</popupdata></state></tutorial></t>");
    const std::shared_ptr<KPopUpTutorial> popUp = tutorial_->getStatePopUp("P");
    ASSERT_TRUE(popUp);
    std::vector<std::shared_ptr<KGameTextSprite>> texts;
    int buttons = 0;
    for (const auto& child : *popUp->getChildren()) {
        if (auto text = std::dynamic_pointer_cast<KGameTextSprite>(child.second)) {
            texts.push_back(text);
        }
        if (std::dynamic_pointer_cast<KButton>(child.second)) ++buttons;
    }
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts.front()->getPosition(), TVec2(10.0f + 100.0f, 20.0f + 20.0f))
        << "the box's corner on the location: the text stands on the box's centre";
    EXPECT_EQ(buttons, 1);
}

// Events move the steps; "next" comes from the step's own button or its close timer, and
// closing the current step's box shows the next box before the closed one goes.
TEST_F(TutorialTest, EventsAndTheNextButtonWalkTheSteps) {
    Make(
        "<t><tutorial>"
        "<state id='ONE'><transitons><t stym='done_plant'>TWO</t></transitons>" BOX
        "</state>"
        "<state id='TWO'><timeToShow>300</timeToShow>"
        " <transitons><t stym='next'>THREE</t></transitons>" BOX
        "</state>"
        "<state id='THREE'>" BOX
        "</state>"
        "</tutorial></t>");
    ASSERT_TRUE(tutorial_->setState("ONE"));
    tutorial_->onEvent("done_water");
    EXPECT_EQ(tutorial_->getState(), "ONE");
    tutorial_->onEvent("done_plant");
    EXPECT_EQ(tutorial_->getState(), "TWO");
    EXPECT_TRUE(tutorial_->findPopUp("TWO"));
    tutorial_->update(290);
    EXPECT_EQ(tutorial_->getState(), "TWO");
    tutorial_->update(20);
    EXPECT_EQ(tutorial_->getState(), "THREE") << "the box closed itself and sent next";
    EXPECT_TRUE(tutorial_->findPopUp("THREE"));
    tutorial_->update(1);
    EXPECT_FALSE(tutorial_->findPopUp("TWO")) << "gone after the pass that closed it";
}

// A state's enter action runs before its box shows. When the action moves the tutorial on, the
// box of the state it left is not shown over the one it moved to; when it stays, the box shows.
TEST_F(TutorialTest, AnEnterActionThatMovesOnShowsOnlyTheStateItMovedTo) {
    Make(
        "<t><tutorial>"
        "<state id='ONE'>" BOX
        "</state>"
        "<state id='TWO'>" BOX
        "</state>"
        "<state id='STAY'>" BOX
        "</state>"
        "</tutorial></t>");
    int entered = 0;
    ASSERT_TRUE(tutorial_->setEnterCallback("ONE", [this, &entered] {
        ++entered;
        (void)tutorial_->setState("TWO");
    }));
    ASSERT_TRUE(tutorial_->setEnterCallback("STAY", [&entered] { ++entered; }));
    EXPECT_FALSE(tutorial_->setEnterCallback("NONE", [] {})) << "the state must exist";

    EXPECT_FALSE(tutorial_->setState("ONE")) << "ONE's box is not shown: its action moved on";
    EXPECT_EQ(entered, 1);
    EXPECT_EQ(tutorial_->getState(), "TWO");
    EXPECT_FALSE(tutorial_->findPopUp("ONE"));
    EXPECT_TRUE(tutorial_->findPopUp("TWO"));

    EXPECT_TRUE(tutorial_->setState("STAY"));
    EXPECT_EQ(entered, 2);
    EXPECT_TRUE(tutorial_->findPopUp("STAY"));
}

// A closed box leaves the screen at once, not after the tutorial's next pass: the next step's box
// or a question shown in the same frame is never drawn over it. A box closed and shown again
// before that pass stays up.
TEST_F(TutorialTest, AClosedBoxLeavesTheScreenAtOnceAndOneShownAgainStays) {
    Make(
        "<t><tutorial>"
        "<state id='ONE'><transitons><t stym='next'>TWO</t></transitons>" BOX
        "</state>"
        "<state id='TWO'><transitons><t stym='done_water'>THREE</t></transitons>" BOX
        "</state>"
        "<state id='THREE'>" BOX
        "</state>"
        "<state id='NOTE'>" BOX
        "</state>"
        "</tutorial></t>");
    ASSERT_TRUE(tutorial_->setState("ONE"));
    const std::shared_ptr<KPopUpTutorial> one = tutorial_->findPopUp("ONE");
    ASSERT_TRUE(one);
    struct Case {
        const char* name;
        std::function<void()> close;
        std::shared_ptr<KPopUpTutorial> box;
    };
    const std::shared_ptr<KPopUpTutorial> note = tutorial_->showTutorialPopUp("NOTE");
    ASSERT_TRUE(note);
    const Case cases[] = {
        {"its step's button", [this] { tutorial_->closePopUp("ONE"); }, one},
        {"a note closed by its owner", [this] { tutorial_->closePopUp("NOTE"); }, note},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.close();
        EXPECT_FALSE(c.box->isVisible()) << "not drawn in the frame it was closed";
        EXPECT_FALSE(tutorial_->findPopUp(c.box == one ? "ONE" : "NOTE"));
    }
    EXPECT_TRUE(tutorial_->findPopUp("TWO")) << "the next step's box is up at once";
    ASSERT_EQ(tutorial_->showTutorialPopUp("NOTE"), note);
    tutorial_->update(1);
    EXPECT_TRUE(tutorial_->findPopUp("NOTE")) << "shown again after its close: it stays";
    EXPECT_TRUE(note->isVisible());
    EXPECT_FALSE(tutorial_->findPopUp("ONE"));

    // A step left by a lesson event, as the garden sends them, takes its box along at once.
    const std::shared_ptr<KPopUpTutorial> two = tutorial_->findPopUp("TWO");
    ASSERT_TRUE(two);
    tutorial_->onEvent("done_water");
    EXPECT_EQ(tutorial_->getState(), "THREE");
    EXPECT_FALSE(two->isVisible()) << "not drawn in the frame its step was left";
    EXPECT_TRUE(tutorial_->findPopUp("THREE"));
}

// RELAX on the level's outro panel tells the tutorial "done_unstress": a step waiting for it moves
// on.
TEST_F(TutorialTest, TheOutrosRelaxTellsTheTutorial) {
    Make(
        "<t><tutorial>"
        "<state id='WAIT'><transitons><t stym='done_unstress'>RELAXED</t></transitons>" BOX
        "</state>"
        "<state id='RELAXED'>" BOX
        "</state>"
        "</tutorial></t>");
    ASSERT_TRUE(tutorial_->setState("WAIT"));
    auto outro = std::make_shared<KOutroTokens>();
    tutorial_->addChild(outro, 1000);
    outro->init(4);
    outro->onRelax();
    EXPECT_EQ(tutorial_->getState(), "RELAXED");
}

// The relax bonus's freeze: the tutorial and the stage under it stand still for the time, then
// the bonus is paid once; presses still arrive meanwhile.
TEST_F(TutorialTest, TheTimedFreezeHoldsEverythingUnderTheTutorial) {
    Make(kGateScript);
    int paid = 0;
    tutorial_->showShadeWithCallback(4000, [&paid] { ++paid; });
    for (int i = 0; i < 249; ++i) tutorial_->update(16);
    EXPECT_EQ(paid, 0);
    EXPECT_EQ(ground_->updated, 0);
    EXPECT_TRUE(tutorial_->dispatchMouseDown(500, 300)) << "presses reach the frozen stage";
    tutorial_->update(16);
    EXPECT_EQ(paid, 1);
    EXPECT_FALSE(tutorial_->isFreezePending());
    EXPECT_EQ(ground_->updated, 16) << "the stage runs again in the same update";
    tutorial_->update(16);
    EXPECT_EQ(paid, 1);
}

// Arrows move 10 px the way they point and back, and dim to 0.8 and back, 500 ms each way, only
// while their step's box is up.
TEST_F(TutorialTest, ArrowsPulseWhileTheirBoxIsUp) {
    Make(
        "<t><tutorial><state id='S'><location><x>100</x><y>100</y></location><popupdata/>"
        "<arrows><a id='down' drawSpec='tutorial_arrow_1'><location><x>300</x><y>200</y>"
        "</location></a><a id='left'><location><x>100</x><y>100</y></location></a></arrows>"
        "</state></tutorial></t>");
    const auto arrows = tutorial_->getStateArrows("S");
    ASSERT_EQ(arrows.size(), 2u);
    const auto down = arrows[0]->sprite;
    const auto left = arrows[1]->sprite;
    EXPECT_EQ(down->getPosition(), TVec2(200.0f, 100.0f)) << "screen point, in the box";
    EXPECT_EQ(left->getPosition(), TVec2(0.0f, 0.0f));
    auto handler = std::make_shared<KGameTutorialHandler>(std::weak_ptr<KStage>(), tutorial_);
    handler->animateArrows("S");
    tutorial_->update(250);
    EXPECT_EQ(down->getPosition(), TVec2(200.0f, 100.0f)) << "still while the box is not up";
    ASSERT_TRUE(tutorial_->setState("S"));
    tutorial_->update(250);
    EXPECT_NEAR(down->getPosition().y, 105.0f, 0.01f) << "half way at 250 ms";
    EXPECT_NEAR(left->getPosition().x, -5.0f, 0.01f);
    EXPECT_NEAR(down->getAlpha(), 0.9f, 0.001f);
    float lowY = 1e9f, highY = -1e9f, lowAlpha = 2.0f, highAlpha = -1.0f, leftMost = 1e9f;
    int turns = 0;
    float lastY = down->getPosition().y, lastStep = 0.0f;
    for (int ms = 0; ms < 2000; ms += 10) {
        tutorial_->update(10);
        const float y = down->getPosition().y;
        lowY = std::min(lowY, y);
        highY = std::max(highY, y);
        lowAlpha = std::min(lowAlpha, down->getAlpha());
        highAlpha = std::max(highAlpha, down->getAlpha());
        leftMost = std::min(leftMost, left->getPosition().x);
        EXPECT_EQ(down->getPosition().x, 200.0f);
        if (y != lastY) {
            if (lastStep != 0.0f && (y - lastY) * lastStep < 0.0f) ++turns;
            lastStep = y - lastY;
        }
        lastY = y;
    }
    EXPECT_NEAR(lowY, 100.0f, 0.1f);
    EXPECT_NEAR(highY, 110.0f, 0.1f);
    EXPECT_NEAR(leftMost, -10.0f, 0.1f);
    EXPECT_NEAR(lowAlpha, 0.8f, 0.01f);
    EXPECT_NEAR(highAlpha, 1.0f, 0.01f);
    EXPECT_GE(turns, 3) << "back and forth, 500 ms each way";
}

// Without a readable script the game's dialogs come built in, the lessons do not exist, and the
// confirm box works from the built-in "CONFIRM".
TEST_F(TutorialTest, ADamagedScriptLeavesTheBuiltInDialogsAndNoLesson) {
    Make("<t><tutorial><state id='TUTORIAL_START0'/>");
    for (const char* dialog :
         {"INTRO", "LOSE", "WIN", "WIN_LEVEL50", "WIN_BLOCKED_HARD", "CONFIRM"}) {
        EXPECT_TRUE(tutorial_->getStatePopUp(dialog)) << dialog;
    }
    EXPECT_FALSE(tutorial_->hasState("TUTORIAL_START0"));
    EXPECT_FALSE(tutorial_->setState("TUTORIAL_START0"));
    EXPECT_EQ(tutorial_->getState(), "IDLE");
}

TEST_F(TutorialTest, TheConfirmBoxClosesBeforeItsActionRuns) {
    Make("<t><broken");
    struct Case {
        const char* button;
        bool okAction;
        int ok, cancel;
    };
    const Case cases[] = {{"confirm_button_ok", true, 1, 0},
                          {"confirm_button_cancel", true, 0, 1},
                          {"confirm_button_ok", false, 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        int ok = 0, cancel = 0;
        bool openWhenRun = true;
        const auto box = ShowConfirmBox("Sure?", "Skip the lesson?",
                                        c.okAction ? std::function<void()>([&] {
                                            ++ok;
                                            openWhenRun = KTutorial::getInstance()->isDialogShown();
                                        })
                                                   : nullptr,
                                        [&] { ++cancel; });
        ASSERT_TRUE(box);
        EXPECT_EQ(box->getPosition(), TVec2(512.0f, 384.0f));
        const auto body =
            std::dynamic_pointer_cast<KGameTextSprite>(box->findChild("confirm_textBody", -1));
        ASSERT_TRUE(body);
        EXPECT_EQ(std::string(body->getText().c_str()), "Skip the lesson?");
        EXPECT_EQ(stage_->getGameState()->getCurrent(), 1) << "the level waits for the answer";
        const auto button = std::dynamic_pointer_cast<KButton>(box->findChild(c.button, -1));
        ASSERT_TRUE(button);
        const TVec2 at = button->getWorldPosition();
        EXPECT_TRUE(tutorial_->dispatchMouseDown(int(at.x), int(at.y)));
        EXPECT_TRUE(tutorial_->dispatchMouseUp(int(at.x), int(at.y)));
        EXPECT_EQ(ok, c.ok);
        EXPECT_EQ(cancel, c.cancel);
        if (c.ok) {
            EXPECT_FALSE(openWhenRun) << "closed first, then the action";
        }
        tutorial_->update(1);
        EXPECT_FALSE(tutorial_->findPopUp("CONFIRM"));
        EXPECT_EQ(stage_->getGameState()->getCurrent(), 0);
    }
}

TEST_F(TutorialTest, AConfirmBoxWithoutItsDialogAsksNothing) {
    Make("<t><tutorial><state id='INTRO'/></tutorial></t>");
    EXPECT_FALSE(ShowConfirmBox(
        "", "Sure?", [] {}, [] {}));
}

// A pot pack's description, hovered, cleared when the pack dialog goes and hovered again: the
// pack described last is not described again, however its text was left.
TEST_F(TutorialTest, AClearedPackDescriptionStaysEmptyUntilAnotherPackIsHovered) {
    Make("<t><broken");
    const auto shown = [this]() -> std::shared_ptr<KGameTextSprite> {
        return std::dynamic_pointer_cast<KGameTextSprite>(
            tutorial_->findChild(KButton::kPotDescriptionName, 2));
    };
    const auto text = [&shown]() -> std::string {
        const auto sprite = shown();
        return sprite ? sprite->getText().c_str() : "(no description)";
    };
    tutorial_->showPotDescription("edit_button_pot_2_1");
    const std::string first = text();
    const auto sprite = shown();
    ASSERT_TRUE(sprite);
    EXPECT_FALSE(first.empty());
    tutorial_->showPotDescription("edit_button_pot_2_1");
    EXPECT_EQ(shown(), sprite) << "the same pack is described once";
    tutorial_->clearText();
    EXPECT_EQ(text(), "");
    tutorial_->showPotDescription("edit_button_pot_2_1");
    EXPECT_EQ(text(), "") << "the same pack again, after the text was cleared";
    tutorial_->showPotDescription("edit_button_pot_2_2");
    EXPECT_FALSE(text().empty());
    EXPECT_NE(shown(), sprite);
    tutorial_->showPotDescription("edit_button_pot_2_1");
    EXPECT_EQ(text(), first);
}

// The stage of the level being played, as the main object sees it.
class PlayingStage : public KMainStage {
public:
    explicit PlayingStage(int level) : level_(level) {}
    std::shared_ptr<KEntityInput> getEntity() override { return entity_; }
    bool startLevel(bool) override { return true; }
    int getCurrentLevel() override { return level_; }
    void saveGameData() override {}
    void stopLevelSound() override {}
    void setTutorialSkipped(bool) override {}
    void onTutorialEnded() override {}

private:
    std::shared_ptr<KEntityInput> entity_ = std::make_shared<KEntityInput>();
    int level_;
};

// A pack's description speaks of the level being played: its digit is the playing stage's level
// modulo 10 (level 12 reads the texts of digit 2), whatever the venue map's script global says.
TEST_F(TutorialTest, APackDescriptionTakesItsLevelDigitFromThePlayingStage) {
    KGameGlobal::getInstance()->setTutorialDocument(Document("<t><broken"));
    const auto stage = std::make_shared<PlayingStage>(12);
    KGameMain::Services services;
    services.makeStage = [stage](const std::shared_ptr<KGameMain>&) { return stage; };
    services.makeTutorial = []() -> std::shared_ptr<KEntityInput> { return KTutorial::make(); };
    KGameMain::setServices(services);
    const auto main = std::make_shared<KGameMain>();
    const bool started = main->init(false);
    KGameMain::setServices({});
    ASSERT_TRUE(started);
    const auto tutorial = std::dynamic_pointer_cast<KTutorial>(main->getTutorial());
    ASSERT_TRUE(tutorial);
    tutorial->showPotDescription("edit_button_pot_2_1");
    const auto text = std::dynamic_pointer_cast<KGameTextSprite>(
        tutorial->findChild(KButton::kPotDescriptionName, 2));
    ASSERT_TRUE(text);
    EXPECT_EQ(std::string(text->getText().c_str()), "Pack 1: a pot for two plants.");
}

// The level scripts on the real level stage and the game's own script: what each step does to
// the level clock (one step is 2850 ms), which map objects stay clickable, and the levels that
// get no lesson.
TEST_F(TutorialTest, LevelOnesLessonMovesTheClockOnlyByItsSteps) {
    KGameGlobal::getInstance()->setTutorialDocument(nullptr);
    tutorial_ = KTutorial::make();
    const auto stage = StartStage(1, tutorial_, tutorial_, std::weak_ptr<KStageMain>());
    tutorial_->addShadeSprite(stage);
    tutorial_->runLevelTutorial(1);
    const auto data = stage->getGameData();
    EXPECT_TRUE(data->isClockPaused());
    std::vector<std::shared_ptr<KMapObject>> pots;
    for (const auto& pot : stage->getMap()->getObjects(22, -1)) pots.push_back(pot);
    ASSERT_GE(pots.size(), 2u);
    const auto soil = stage->getMap()->findObject(3, -1);
    const auto clickable = [&](const char* state) {
        std::vector<std::shared_ptr<KEntityInput>> entities;
        for (const auto& weak : tutorial_->getStateData(state)->inputEntities) {
            entities.push_back(weak.lock());
        }
        return entities;
    };
    EXPECT_EQ(clickable("TUTORIAL_DRAG_SOIL"),
              (std::vector<std::shared_ptr<KEntityInput>>{soil, pots[1]}));
    EXPECT_EQ(clickable("TUTORIAL_NEW_ORDER"),
              (std::vector<std::shared_ptr<KEntityInput>>{soil, pots[0]}));

    struct Step {
        const char* state;
        int clockSteps;
    };
    const Step steps[] = {
        {"TUTORIAL_START0", 0},      {"TUTORIAL_GOAL", 0},           {"TUTORIAL_TIME", 0},
        {"TUTORIAL_TIME_EXPERT", 0}, {"TUTORIAL_DRAG_SOIL", 1},      {"TUTORIAL_SELECT_SEED_1", 1},
        {"TUTORIAL_YIELD", 1},       {"TUTORIAL_NEW_ORDER", 1},      {"TUTORIAL_SELECT_SEED_2", 1},
        {"TUTORIAL_GIVE_WATER", 1},  {"TUTORIAL_GIVE_WATER2", 1},    {"TUTORIAL_PRUNE_TOMATO", 1},
        {"TUTORIA_CHAING_PRUNE", 1}, {"TUTORIAL_HARVEST_PLANTS", 1}, {"TUTORIAL_TAKE_PLANT", 1},
        {"TUTORIAL_TOKEN", 0},       {"TUTORIAL_CONTINUE_PLANT", 1}, {"TUTORIAL_GIVE_WATER", 1}};
    for (const Step& step : steps) {
        SCOPED_TRACE(step.state);
        const int before = data->getTimeLeft();
        (void)tutorial_->setState(step.state);
        EXPECT_EQ(before - data->getTimeLeft(), 2850 * step.clockSteps);
        EXPECT_EQ(tutorial_->getState(), step.state);
    }
    (void)tutorial_->setState("");
    EXPECT_EQ(stage->getGameState()->getCurrent(), 0);
    tutorial_->removeChild(stage);
}

// A lesson's end (skipped, finished, or play beginning) lets the clock run and switches the
// lesson's clock hints off: both blink without end, and no step is left to switch them off.
TEST_F(TutorialTest, TheEndOfALessonSwitchesItsClockHintsOff) {
    KGameGlobal::getInstance()->setTutorialDocument(nullptr);
    SetScriptNumber("gCurrentLevel", 1);
    KGameMain::Services services;
    services.makeStage = &KGameStage::make;
    services.makeTutorial = []() -> std::shared_ptr<KEntityInput> { return KTutorial::make(); };
    services.setTutorialState = [](const str& state) {
        if (const auto tutorial = KTutorial::getInstance()) (void)tutorial->setState(state);
    };
    KGameMain::setServices(services);
    struct Restore {
        ~Restore() { KGameMain::setServices({}); }
    } restore;
    const auto main = std::make_shared<KGameMain>();
    logic_->addChild(main, 0);
    ASSERT_TRUE(main->init(false));
    const auto tutorial = std::dynamic_pointer_cast<KTutorial>(main->getTutorial());
    ASSERT_TRUE(tutorial);
    tutorial->runLevelTutorial(1);
    (void)tutorial->setState("TUTORIAL_TIME_EXPERT");
    ASSERT_TRUE(tutorial->findChild("blink_expert", -1)) << "the step's hint blinks";

    main->endTutorial(true);
    EXPECT_STREQ(tutorial->getState().c_str(), "IDLE");
    EXPECT_FALSE(tutorial->findChild("blink_expert", -1));
    EXPECT_FALSE(tutorial->findChild("blink_clock", -1));
    const auto stage = std::dynamic_pointer_cast<KStage>(main->getStage()->getEntity());
    ASSERT_TRUE(stage);
    EXPECT_FALSE(stage->getGameData()->isClockPaused());
    logic_->removeChild(main);
}

// Level 1's script names the objects of every step it knows, the pruning steps' scissors too,
// but its lesson never leads to pruning (the grapes ask for no scissors) and the map has none:
// no warning for those. A step the lesson does reach still warns when its object is missing.
TEST_F(TutorialTest, LevelOnesLessonWarnsOnlyOfObjectsMissingFromStepsItReaches) {
    for (const bool withSoil : {true, false}) {
        SCOPED_TRACE(withSoil);
        KGameGlobal::getInstance()->setTutorialDocument(nullptr);
        tutorial_ = KTutorial::make();
        const auto stage = StartStage(1, tutorial_, tutorial_, std::weak_ptr<KStageMain>());
        tutorial_->addShadeSprite(stage);
        ASSERT_FALSE(stage->getMap()->findObject(9, -1)) << "level 1 has no scissors";
        if (!withSoil) stage->getMap()->removeObject(stage->getMap()->findObject(3, -1));
        const game_test::LogCapture log;
        tutorial_->runLevelTutorial(1);
        EXPECT_FALSE(log.Contains("TUTORIAL_PRUNE_TOMATO")) << log.Text();
        EXPECT_EQ(log.Contains("\"TUTORIAL_DRAG_SOIL\" names a map object"), !withSoil)
            << log.Text();
        tutorial_->removeChild(stage);
    }
}

// The drawn rectangle of a sprite drawn about its middle, as the screen shows it.
VR50::TRect Drawn(const std::shared_ptr<KGameSprite>& sprite) {
    const auto texture = sprite->getSprite() ? sprite->getSprite()->GetTexture() : nullptr;
    if (!texture) return VR50::TRect(0, 0, 0, 0);
    const TVec2 at = sprite->getWorldPosition();
    const int w = texture->GetWidth(), h = texture->GetHeight();
    return VR50::TRect(int(at.x) - w / 2, int(at.y) - h / 2, int(at.x) + (w + 1) / 2,
                       int(at.y) + (h + 1) / 2);
}

// The picture of a badge's number.
std::shared_ptr<VR50::TTexture> Number(int n) {
    const auto sprite = CreateSpriteFromAsset(str::Format("tutorial/n%d", n));
    return sprite && sprite->getSprite() ? sprite->getSprite()->GetTexture() : nullptr;
}

// Level 1's lesson boards as a newcomer reads them: every picture on a board stays on its cream
// face, inside the wooden frame, and every number its text names ("the soil sack (1)") is on an
// arrow of that step, and only those: a bare arrow left the newcomer to guess which "(1)" meant.
TEST_F(TutorialTest, LevelOnesBoardsHoldTheirPicturesAndTheNumbersTheirTextsName) {
    // The frame's width inside the board's picture, on each side.
    constexpr int kFrame = 12;
    KGameGlobal::getInstance()->setTutorialDocument(nullptr);
    tutorial_ = KTutorial::make();
    const auto stage = StartStage(1, tutorial_, tutorial_, std::weak_ptr<KStageMain>());
    tutorial_->addShadeSprite(stage);
    tutorial_->runLevelTutorial(1);
    const std::regex number("\\(([0-9])\\)");
    int pictures = 0, numbered = 0;
    for (const str& name : tutorial_->getStateNames()) {
        SCOPED_TRACE(name.c_str());
        const auto popUp = tutorial_->getStatePopUp(name);
        if (!popUp || !popUp->getSprite()) continue;
        const VR50::TRect board = Drawn(popUp->getSprite());
        std::vector<std::shared_ptr<KGameSprite>> arrows;
        for (const auto& arrow : tutorial_->getStateArrows(name)) arrows.push_back(arrow->sprite);
        for (const auto& child : *popUp->getChildren()) {
            const auto sprite = std::dynamic_pointer_cast<KGameSprite>(child.second);
            if (!sprite || sprite == popUp->getSprite() ||
                std::dynamic_pointer_cast<KGameTextSprite>(sprite) ||
                std::find(arrows.begin(), arrows.end(), sprite) != arrows.end()) {
                continue;
            }
            const VR50::TRect drawn = Drawn(sprite);
            ++pictures;
            EXPECT_GE(drawn.left, board.left + kFrame) << sprite->getName().c_str();
            EXPECT_LE(drawn.right, board.right - kFrame) << sprite->getName().c_str();
            EXPECT_GE(drawn.top, board.top + kFrame) << sprite->getName().c_str();
            EXPECT_LE(drawn.bottom, board.bottom - kFrame) << sprite->getName().c_str();
        }
        std::set<int> badges;
        for (const auto& arrow : arrows) {
            for (const auto& child : *arrow->getChildren()) {
                const auto badge = std::dynamic_pointer_cast<KGameSprite>(child.second);
                const auto texture = badge ? badge->getSprite()->GetTexture() : nullptr;
                for (int n = 1; n <= 9 && texture; ++n) {
                    if (texture == Number(n) && texture) badges.insert(n);
                }
            }
        }
        const std::string text =
            VR50::GameStringTable().GetString(str::Format("%s_text", name.c_str())).c_str();
        std::set<int> named;
        for (auto it = std::sregex_iterator(text.begin(), text.end(), number);
             it != std::sregex_iterator(); ++it) {
            named.insert(std::stoi((*it)[1].str()));
        }
        if (!named.empty()) ++numbered;
        EXPECT_EQ(named, badges) << text;
    }
    EXPECT_GT(pictures, 10);
    EXPECT_GT(numbered, 5);
    tutorial_->removeChild(stage);
}

TEST_F(TutorialTest, OnlyLevelsOneAndTwoHaveALessonAndLevelTwoNeedsTwoPots) {
    for (int level : {3, 2}) {
        SCOPED_TRACE(level);
        KGameGlobal::getInstance()->setTutorialDocument(nullptr);
        tutorial_ = KTutorial::make();
        const auto stage = StartStage(level, tutorial_, tutorial_, std::weak_ptr<KStageMain>());
        tutorial_->addShadeSprite(stage);
        // A new player's garden on these levels holds no pots yet.
        ASSERT_LT(stage->getMap()->getObjects(22, -1).size(), 2u);
        tutorial_->runLevelTutorial(level);
        EXPECT_FALSE(stage->getGameData()->isClockPaused()) << "the clock runs without a lesson";
        EXPECT_EQ(tutorial_->getState(), "IDLE");
        EXPECT_FALSE(tutorial_->getStateData("TUTORIAL_DONE_COLOR_MATCH")->enterCallback);
        tutorial_->removeChild(stage);
    }
}

// A shipped step that stops the level and is closed with its button leads on: to another step,
// or the level runs again. One whose "next" led nowhere held the level for good.
TEST_F(TutorialTest, EveryShippedStepClosedWithItsButtonLeadsOn) {
    // The lessons' steps, not the named dialogs.
    std::ifstream file(std::string(BLOOMRALLY_ASSETS_DIR) + "/tutorial.xml");
    const std::string text((std::istreambuf_iterator<char>(file)),
                           std::istreambuf_iterator<char>());
    const std::regex step("<state id=\"(TUTORIA[A-Z0-9_]*)\"");
    int checked = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), step);
         it != std::sregex_iterator(); ++it) {
        const VR50::str name((*it)[1].str().c_str());
        SCOPED_TRACE(name.c_str());
        KTutorial::destroyInstance();
        KGameGlobal::getInstance()->setTutorialDocument(nullptr);
        tutorial_ = KTutorial::make();
        stage_ = std::make_shared<KEntityInput>();
        tutorial_->addChild(stage_, 0);
        tutorial_->addShadeSprite(stage_);
        (void)tutorial_->setState(name);
        if (stage_->getGameState()->getCurrent() != 1) continue;
        std::shared_ptr<KButton> button;
        if (const auto popUp = tutorial_->getStatePopUp(name)) {
            for (const auto& child : *popUp->getChildren()) {
                if (!button) button = std::dynamic_pointer_cast<KButton>(child.second);
            }
        }
        if (!button) continue;
        button->processEvent(KButton::kEnter);
        button->processEvent(KButton::kPress);
        button->processEvent(KButton::kRelease);
        ++checked;
        EXPECT_TRUE(tutorial_->getState() != name || stage_->getGameState()->getCurrent() == 0)
            << "the level stays stopped under a closed step";
    }
    EXPECT_GT(checked, 5);
}

}  // namespace
