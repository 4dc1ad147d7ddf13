// The game's window classes without the engine: their identity, the one logic update per frame
// of the game windows, and the main menu's effect cycle and script functions.
#include <gtest/gtest.h>

#include <lua.hpp>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/script/LuaTable.h"
#include "game/core/KGameLogic.h"
#include "game/core/ScriptBinding.h"
#include "game/menu/THiscore.h"
#include "game/menu/TLoading.h"
#include "game/menu/TOptions.h"
#include "game/menu/TRolloverWindow.h"
#include "game/menu/TServerSubmit.h"
#include "game/screen/GameWindowClasses.h"
#include "game/screen/KGame.h"
#include "game/screen/KWindow.h"
#include "game/screen/TCredits.h"
#include "game/screen/TCustomCursor.h"
#include "game/screen/TCustomTextEdit.h"
#include "game/screen/TMainMenu.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowStyle.h"

namespace {

using VR50::TWindow;
using VR50::TWindowClassId;

TEST(GameWindowClasses, IdentityTable) {
    struct Case {
        TWindow* (*make)();
        const char* name;
        std::vector<TWindowClassId> kinds;
        std::vector<TWindowClassId> notKinds;
    };
    const Case cases[] = {
        {&KDialogMetaMap::Create,
         "KDialogMetaMap",
         {KDialogMetaMap::ClassId(), TWindow::ClassId()},
         {KGame::ClassId(), TMainMenu::ClassId()}},
        {&KGame::create,
         "KGame",
         {KGame::getFactory(), TWindow::ClassId()},
         {KDialogLoad::ClassId()}},
        {&TCustomTextEdit::Create,
         "TCustomTextEdit",
         {TCustomTextEdit::ClassId(), VR50::TTextEdit::ClassId(), VR50::TText::ClassId(),
          TWindow::ClassId()},
         {VR50::TButton::ClassId()}},
        {&KUpgradesButton::Create,
         "KUpgradesButton",
         {KUpgradesButton::ClassId(), VR50::TButton::ClassId(), TWindow::ClassId()},
         {VR50::TText::ClassId()}},
        {&TServerSubmit::Create,
         "TServerSubmit",
         {TServerSubmit::ClassId()},
         {TOptions::ClassId()}},
        {[]() -> TWindow* { return new KWindow(); },
         "TWindow",
         {TWindow::ClassId()},
         {KGame::ClassId()}},
        {[]() -> TWindow* { return new TCustomCursor(); },
         "TWindow",
         {TWindow::ClassId()},
         {KGame::ClassId(), TOptions::ClassId()}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<TWindow> window(c.make());
        EXPECT_STREQ(window->GetClassName(), c.name);
        for (TWindowClassId id : c.kinds) {
            EXPECT_TRUE(window->IsKindOf(id));
            EXPECT_TRUE(window->IsClass(id));
        }
        for (TWindowClassId id : c.notKinds) EXPECT_FALSE(window->IsKindOf(id));
    }
}

class TickCount : public KEntityInput {
public:
    ~TickCount() override = default;
    void onUpdate(int) override { ++ticks; }
    int ticks = 0;
};

// Two open game windows share the default logic: only the first timer pass of a frame runs it.
TEST(GameWindowClasses, TheDefaultLogicRunsOncePerFrame) {
    KGameLogic::clearInstances();
    auto counter = std::make_shared<TickCount>();
    KGameLogic::getDefault()->addChild(counter, 0);
    KWindow::nextFrame();
    EXPECT_TRUE(KWindow::updateDefaultLogic(32));
    EXPECT_FALSE(KWindow::updateDefaultLogic(32)) << "a second game window in the same frame";
    EXPECT_EQ(counter->ticks, 2);
    KWindow::nextFrame();
    EXPECT_TRUE(KWindow::updateDefaultLogic(16));
    EXPECT_EQ(counter->ticks, 3);
    KGameLogic::clearInstances();
}

struct FxLog {
    std::vector<std::string> made;
    int steps = 0;
    int draws = 0;
};

class FakeFx : public KMenuFx {
public:
    explicit FakeFx(FxLog* log) : log_(log) {}
    void Step(int ms) override { log_->steps += ms == TMainMenu::kTick ? 1 : 1000; }
    void Draw(float, float) override { ++log_->draws; }

private:
    FxLog* log_;
};

class MainMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        game::SetGameScriptState(state_);
        TMainMenu::setFxFactory([this](const VR50::str& script) {
            log_.made.push_back(script.c_str());
            return std::make_shared<FakeFx>(&log_);
        });
    }
    void TearDown() override {
        TMainMenu::setFxFactory(nullptr);
        game::SetGameScriptState(nullptr);
        lua_close(state_);
    }
    bool IsFunction(const char* name) {
        lua_getglobal(state_, name);
        const bool is = lua_isfunction(state_, -1);
        lua_pop(state_, 1);
        return is;
    }

    lua_State* state_ = nullptr;
    FxLog log_;
};

// The water group shows for 10 s, pauses 5 s, then the next draw makes a fresh group.
TEST_F(MainMenuTest, WaterShowsTenSecondsThenRestsFive) {
    TMainMenu menu;
    menu.DrawOverChildren();
    EXPECT_EQ(log_.made, (std::vector<std::string>{"fx/water_mainscreen.lua",
                                                   "fx/mainmenu/spraks_pearl_mainscreen.lua",
                                                   "fx/mainmenu/spraks_mainscreen.lua"}));
    for (int i = 0; i < 624; ++i) menu.advanceCycle(16);  // 9984 ms
    EXPECT_TRUE(menu.isWaterShowing());
    EXPECT_EQ(log_.steps, 624 * 3) << "three effects, a fixed 16 ms step each";
    menu.advanceCycle(16);
    EXPECT_FALSE(menu.isWaterShowing());
    EXPECT_FALSE(menu.isCycleDue());
    menu.DrawOverChildren();
    EXPECT_EQ(log_.made.size(), 3u) << "no group while resting";
    for (int i = 0; i < 312; ++i) menu.advanceCycle(16);  // 4992 ms
    EXPECT_FALSE(menu.isCycleDue());
    menu.advanceCycle(16);
    EXPECT_TRUE(menu.isCycleDue());
    menu.DrawOverChildren();
    EXPECT_EQ(log_.made.size(), 6u);
    EXPECT_TRUE(menu.isWaterShowing());
}

// A menu that goes unbinds its script functions, unless a later menu bound its own. The options
// screen's "SaveVolumes" is not the menu's: it stays.
TEST_F(MainMenuTest, ScriptFunctionsAreUnboundWhenTheirMenuGoes) {
    const char* names[] = {"SetWelcomeName", "getLastPlayed", "getLastPlayedVenue",
                           "playSound",      "showComic1",    "isUnlockedVenue"};
    ASSERT_EQ(luaL_dostring(state_, "SaveVolumes = function() end"), 0);
    auto first = std::make_unique<TMainMenu>();
    auto second = std::make_unique<TMainMenu>();
    first.reset();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(IsFunction(name));
    }
    second.reset();
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(IsFunction(name));
    }
    EXPECT_TRUE(IsFunction("SaveVolumes"));
}

// The high-score board, the submission dialog and the options screen unbind their script
// functions as the menu does: only when no later screen of the same kind bound its own.
TEST_F(MainMenuTest, EachScreensScriptFunctionsLeaveWithTheLastScreenThatBoundThem) {
    struct Case {
        const char* screen;
        std::function<std::unique_ptr<TWindow>()> make;
        std::vector<const char*> names;
    };
    const Case cases[] = {
        {"hiscores",
         [] { return std::make_unique<THiscore>(); },
         {"HSGetState", "EligibleScoreAvailable", "ScoreAvailable", "UpdateText",
          "LaunchPrivacyPolicy", "SubmissionDone", "ResetHighscore"}},
        {"submit", [] { return std::make_unique<TServerSubmit>(); }, {"SubmitToServer"}},
        {"options", [] { return std::make_unique<TOptions>(); }, {"SaveVolumes"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        std::unique_ptr<TWindow> first = c.make();
        std::unique_ptr<TWindow> second = c.make();
        first.reset();
        for (const char* name : c.names) EXPECT_TRUE(IsFunction(name)) << name;
        second.reset();
        for (const char* name : c.names) EXPECT_FALSE(IsFunction(name)) << name;
    }
}

// The credits as a style gives them: every line drawn lies whole inside the window, the top line
// fading out and the bottom one fading in, at every scroll position; a style without a pass time
// keeps the text standing, and one with a font size of 0 takes the default 16.
TEST_F(MainMenuTest, TheCreditsDrawEveryLineWholeInsideTheWindow) {
    struct Case {
        const char* style;
        int size;     // the line height the credits take
        bool stands;  // no scrolling
    };
    const Case cases[] = {
        {"return { w = 400, h = 300, fontsize = 20, time = 10000 }", 20, false},
        {"return { w = 400, h = 95, fontsize = 20, time = 10000 }", 20, false},
        {"return { w = 400, h = 300, fontsize = 0, time = 10000 }", 16, false},
        {"return { w = 400, h = 300, fontsize = 20 }", 20, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.style);
        ASSERT_EQ(luaL_dostring(state_, c.style), 0);
        VR50::TLuaTable table(state_);
        VR50::TWindowStyle style(&table);
        TCredits credits;
        credits.Init(style);
        const float height = float(credits.GetHeight());
        EXPECT_EQ(credits.scrollOffset(5000) == 0.0f, c.stands);
        for (float offset = 0.0f; offset < 3.0f * float(c.size); offset += 1.5f) {
            SCOPED_TRACE(offset);
            const std::vector<TCredits::Band> bands = credits.bands(offset);
            ASSERT_FALSE(bands.empty());
            for (const TCredits::Band& band : bands) {
                EXPECT_GE(band.top, 0.0f);
                EXPECT_LE(band.top + float(band.lines * c.size), height + 0.01f);
                EXPECT_GE(band.opacity, 0.0f);
                EXPECT_LE(band.opacity, 1.0f);
            }
            EXPECT_EQ(bands.front().line, int(offset / float(c.size)));
        }
    }
}

// A name field with "enablewindow" shows and enables its dialog's OK button only while it holds
// text: Backspace and Delete (which takes the character after the caret without asking the edit
// filter) both move the button with the text. (A script's text is set as the label; typing needs
// the font's glyphs.)
TEST_F(MainMenuTest, ANameFieldsOkButtonFollowsItsTextThroughEveryEdit) {
    constexpr char kLeft = char(-126);
    constexpr char kDelete = char(-1);
    const unsigned shown = VR50::kWindowEnabled | VR50::kWindowVisible;
    struct Step {
        const char* what;
        std::function<void(TCustomTextEdit&)> edit;
        bool okShown;
    };
    const Step steps[] = {
        {"backspace on \"ab\"",
         [](TCustomTextEdit& e) {
             e.SetLabel("ab");
             (void)e.OnChar("\b");
         },
         true},
        {"backspace on the last", [](TCustomTextEdit& e) { (void)e.OnChar("\b"); }, false},
        {"backspace on \"cd\"",
         [](TCustomTextEdit& e) {
             e.SetLabel("cd");
             (void)e.OnChar("\b");
         },
         true},
        {"left, then delete the last",
         [=](TCustomTextEdit& e) {
             (void)e.OnKeyDown(kLeft, 0);
             (void)e.OnKeyDown(kDelete, 0);
         },
         false},
    };
    ASSERT_EQ(luaL_dostring(state_, "return { enablewindow = 'ok' }"), 0);
    VR50::TLuaTable table(state_);
    VR50::TWindowStyle style(&table);
    VR50::TWindowModalBase dialog;
    auto* field = static_cast<TCustomTextEdit*>(TCustomTextEdit::Create());
    auto* ok = new TWindow();
    ok->SetName("ok");
    (void)dialog.AddChild(field, false);
    (void)dialog.AddChild(ok, false);
    field->Init(style);
    ok->SetFlags(ok->GetFlags() & ~shown);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.edit(*field);
        EXPECT_EQ((ok->GetFlags() & shown) == shown, step.okShown)
            << "text \"" << field->GetLabel().c_str() << "\"";
    }
}

}  // namespace
