// The game's own screens in the running game (SDL offscreen, real frames, the built asset tree),
// reached from the main menu with clicks: the options with their volumes, tips and restart, and
// their boxes showing the stored choices; the high scores against a score service on the loopback
// address, online, offline and answering garbage; the submission dialog; the first opening behind
// the loading screen; and a won level's score sent to the local score server and shown on the
// board.
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <map>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/base/Encryption.h"
#include "core/files/File.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KScriptInterface.h"
#include "game/hud/KButton.h"
#include "game/level/KGameData.h"
#include "game/menu/KOutroTokens.h"
#include "game/menu/THiscore.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/KGameFlow.h"
#include "game/screen/KTutorial.h"
#include "game/screen/MenuRunSupport.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/stage/KStage.h"
#include "online/TestServer.h"
#include "platform/app/PlatformData.h"
#include "platform/controls/Button.h"
#include "platform/controls/Slider.h"
#include "platform/controls/Text.h"
#include "platform/online/LdHiscores.h"
#include "platform/sound/SoundManager.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace {

using namespace game_run;
using namespace VR50;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kScreensRunLimitMs = 120000;

constexpr int kOptionsX = 433, kOptionsY = 622;
constexpr int kHiscoresX = 591, kHiscoresY = 622;
constexpr int kDoneX = 512, kDoneY = 544;
// The high-score screen's buttons.
constexpr int kViewX = 331, kViewY = 624;
constexpr int kSubmitX = 512, kSubmitY = 624;
constexpr int kBackX = 693, kBackY = 624;
constexpr int kModeRightX = 650, kModeRightY = 180;
constexpr int kCategoryRightX = 804, kCategoryRightY = 214;
constexpr int kScrollDownX = 822, kScrollDownY = 534;
// The submission dialog's Send button.
constexpr int kSendX = 433, kSendY = 548;
constexpr int kCancelX = 591, kCancelY = 548;
constexpr int kSubmitOkX = 512, kSubmitOkY = 548;

// One of the pictures the screens' asset list loads, held only once a screen opened.
constexpr const char* kScreensArt = "menu/screens/knob";

// Whether the engine's asset manager holds a live asset of the name.
bool Held(const char* name) {
    const TAssetManager* assets = TAssetManager::Instance();
    return assets != nullptr && assets->FindAsset(str(name));
}

// A press of the point, as a route step's act.
std::function<void()> PressAtAct(int x, int y) {
    return [x, y] {
        route_hands::PostEvent(kEventMouseMove, 0, 0, x, y);
        route_hands::PostEvent(kEventLeftDown, 0, 0, x, y);
        route_hands::PostEvent(kEventLeftUp, 0, 0, x, y);
    };
}

// The top modal level has that name and `ready` holds: a step's screen once what it waits for
// has come.
std::function<bool()> OnceThere(const char* top, std::function<bool()> ready) {
    return [top, ready] { return TopName() == top && ready(); };
}

// The top modal level is no longer that one.
std::function<bool()> TopIsNot(const char* top) {
    return [top] { return TopName() != top; };
}

// The steps of `first`, then those of `then`.
std::vector<RouteStep> Joined(std::vector<RouteStep> first, const std::vector<RouteStep>& then) {
    first.insert(first.end(), then.begin(), then.end());
    return first;
}

TWindow* Find(const char* name) {
    return menu_run::FindOnTop(name);
}

bool Visible(const char* name) {
    TWindow* window = Find(name);
    return window != nullptr && (window->GetFlags() & kWindowVisible) != 0;
}

std::string Label(const char* name) {
    auto* text = WindowCast<TText>(Find(name));
    return text != nullptr ? text->GetLabel().c_str() : "<none>";
}

float SliderValue(const char* name) {
    auto* slider = WindowCast<TSlider>(Find(name));
    return slider != nullptr ? slider->GetValue() : -1.0f;
}

// 1 when the box shows its tick, 0 when not, -1 when there is no such box.
int Ticked(const char* name) {
    auto* box = WindowCast<TButton>(Find(name));
    return box != nullptr ? (box->IsChecked() ? 1 : 0) : -1;
}

THiscore* Hiscores() {
    return WindowCast<THiscore>(Find("hiscores"));
}

// Whether the high-score screen has come to that state (what it fetched is shown, or failed).
bool Settled(int state) {
    THiscore* screen = Hiscores();
    return screen != nullptr && screen->getState() == state;
}

lua_State* Lua() {
    return TWindowManager::Instance()->GetWindowScript()->GetOwnState();
}

std::string UserFile(const char* name) {
    TFile file;
    if (!file.Open(str("user:") + name, kFileRead)) return "<missing>";
    std::string text;
    char buffer[256];
    for (int n; (n = file.Read(buffer, sizeof(buffer))) > 0;) text.append(buffer, size_t(n));
    (void)file.Close();
    return text;
}

std::string FlashRow(const char* label, int volume) {
    return "<Row>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">" + std::string(label) +
           "</Data></Cell>\n<Cell ss:StyleID=\"s21\"><Data ss:Type=\"String\">" +
           std::to_string(volume) + "</Data></Cell>\n</Row>";
}

// The visible table rows as "rank name score".
std::vector<std::string> Rows() {
    std::vector<std::string> rows;
    for (int r = 1; r <= THiscore::kRows; ++r) {
        const std::string n = std::to_string(r);
        if (!Visible(("name" + n).c_str())) continue;
        rows.push_back(Label(n.c_str()) + " " + Label(("name" + n).c_str()) + " " +
                       Label(("score" + n).c_str()));
    }
    return rows;
}

class ScreensInGame : public GameRun {
protected:
    void SetUp() override {
        GameRun::SetUp();
        const std::function<void()> base = beforeEntry_;
        beforeEntry_ = [this, base] {
            base();
            for (const auto& setting : settings_) SetSetting(setting.first, setting.second);
        };
    }

    // Runs the game through the route's steps, each act given again until the game answers
    // it; false when a step was never answered.
    bool RunSteps(const std::vector<RouteStep>& steps) {
        RouteSteps route(steps);
        RunGame([&](int frame) {
            // The game's buttons leave their rollover look only in the active window.
            if (frame == 1) GainFocus();
            if (PlayedLongerThan(kScreensRunLimitMs)) return false;
            return route.Frame(route_);
        });
        EXPECT_EQ(route.Done(), route.Count()) << "stuck before step " << route.Done();
        return route.Done() == route.Count();
    }

    std::map<str, str> settings_;
};

// Slider moves are heard at once; Done keeps both levels in the profile and the movies' volume
// in "user:flashvolume.xml"; closing leaves the effects row there. After a restart the levels
// play again and the sliders stand where they were left. The first opening loads the screens'
// pictures behind the loading screen; later ones find them loaded and never show it. Whether the
// first showing is seen depends on the loader thread: a load three quarters done when the screen
// attaches is not shown, which a starved main thread beside a free loader reaches.
TEST_F(ScreensInGame, OptionsVolumesApplyAtOnceAndOutliveARestart) {
    float startEffects = -1, startMusic = -1, groupEffects = -1, groupMusic = -1;
    bool tipShown = false, tipHidden = false;
    bool artHeldBefore = true, artHeldAfter = false;
    std::string tipLabel, saved, closed;
    int storedEffects = -1, storedMusic = -1;
    // Where the screens' trail stood as the second opening was asked for.
    size_t again = 0;
    const std::vector<RouteStep> first = {
        {"the menu's Options", TopIs("mainmenu"), 10,
         [&] {
             artHeldBefore = Held(kScreensArt);
             PressAtAct(kOptionsX, kOptionsY)();
         },
         TopIs("optionsmenu")},
        {"the sliders moved", TopIs("optionsmenu"), 10,
         [&] {
             artHeldAfter = Held(kScreensArt);
             startEffects = SliderValue("sfxlevelslider");
             startMusic = SliderValue("musiclevelslider");
             Shoot("options");
             // As a drag ends: the value is set and the change message sent.
             WindowCast<TSlider>(Find("sfxlevelslider"))->SetValue(0.999f, false);
             WindowCast<TSlider>(Find("musiclevelslider"))->SetValue(0.3f, false);
             groupEffects = TSoundManager::Instance()->GetVolume(0);
             groupMusic = TSoundManager::Instance()->GetVolume(1);
         },
         Taken},
        {"the pointer over \"Effects\"", TopIs("optionsmenu"), 1, [] { MoveMouse(380, 282); },
         [] { return Visible("tip"); }},
        {"the pointer away", TopIs("optionsmenu"), 3,
         [&] {
             tipShown = Visible("tip");
             tipLabel = Label("tip");
             Shoot("options_tip");
             MoveMouse(600, 700);
         },
         [] { return !Visible("tip"); }},
        {"the options' Done", TopIs("optionsmenu"), 3,
         [&] {
             tipHidden = !Visible("tip");
             EXPECT_EQ(luaL_dostring(Lua(), "SaveVolumes()"), 0);
             saved = UserFile("flashvolume.xml");
             Click(kDoneX, kDoneY);
         },
         TopIs("mainmenu")},
        {"the menu's Options again", TopIs("mainmenu"), 5,
         [&] {
             closed = UserFile("flashvolume.xml");
             TPrefsDB* prefs = KScriptInterface::getInstance()->getPrefs();
             storedEffects = prefs->GetInt("soundlevel", -1, TPrefsDB::kCurrentUser);
             storedMusic = prefs->GetInt("musiclevel", -1, TPrefsDB::kCurrentUser);
             again = screens_.Mark();
             Click(kOptionsX, kOptionsY);
         },
         TopIs("optionsmenu")},
        {"the options' Done again", TopIs("optionsmenu"), 5, PressAtAct(kDoneX, kDoneY),
         TopIs("mainmenu")},
        {"the menu again", TopIs("mainmenu"), 2, [] {}, Taken},
    };
    ASSERT_TRUE(RunSteps(first));
    EXPECT_FLOAT_EQ(startEffects, 0.75f);
    EXPECT_FLOAT_EQ(startMusic, 0.75f);
    EXPECT_NEAR(groupEffects, 0.999f, 1e-6);
    EXPECT_NEAR(groupMusic, 0.3f, 1e-6);
    EXPECT_TRUE(tipShown);
    EXPECT_EQ(tipLabel, "Clicks, chimes and garden sounds");
    EXPECT_TRUE(tipHidden);
    EXPECT_EQ(storedEffects, 999) << "0.999 is stored truncated";
    EXPECT_EQ(storedMusic, 300);
    EXPECT_EQ(saved, FlashRow("FLASH_volume", 30)) << "the movies play at the music level";
    EXPECT_EQ(closed, FlashRow("FLASH_mvolume", 99));
    EXPECT_FALSE(artHeldBefore) << "the screens' pictures were held before the first opening";
    EXPECT_TRUE(artHeldAfter) << "the first opening left the screens' pictures unloaded";
    EXPECT_GT(screens_.Count("loading"), screens_.Count("loading", again))
        << "the first opening loaded without the loading screen: " << screens_.Path();
    EXPECT_EQ(screens_.Count("loading", again, true), 0) << screens_.Path(again);

    // The same user folder, a new start.
    float effectsAfter = -1, musicAfter = -1, sliderEffects = -1, sliderMusic = -1;
    const std::vector<RouteStep> second = {
        {"the menu's Options", TopIs("mainmenu"), 5,
         [&] {
             effectsAfter = TSoundManager::Instance()->GetVolume(0);
             musicAfter = TSoundManager::Instance()->GetVolume(1);
             Click(kOptionsX, kOptionsY);
         },
         TopIs("optionsmenu")},
        {"the sliders read", TopIs("optionsmenu"), 5,
         [&] {
             sliderEffects = SliderValue("sfxlevelslider");
             sliderMusic = SliderValue("musiclevelslider");
         },
         Taken},
    };
    ASSERT_TRUE(RunSteps(second));
    EXPECT_NEAR(effectsAfter, 0.999f, 1e-6);
    EXPECT_NEAR(musicAfter, 0.3f, 1e-6);
    EXPECT_NEAR(sliderEffects, 0.999f, 1e-6);
    EXPECT_NEAR(sliderMusic, 0.3f, 1e-6);
}

// The Options boxes show the stored choices, from the start after they were stored: full screen
// and letterbox (the computer's), sound off and the garden cursor (the player's), each but full
// screen on and off (the offscreen desktop is the picture's size: no window fits on it; the run on
// an X display has the box off). The game's screen has no letterbox box; the options window takes
// any layout that names its controls, so the game's own layout with one more row is shown here.
TEST_F(ScreensInGame, TheOptionsBoxesShowTheStoredChoices) {
    struct Choices {
        int fullscreen, letterbox, soundoff, setSystemCursor;
        int fullscreenBox, letterboxBox, muteBox, cursorBox;
    };
    const Choices cases[] = {
        {1, 0, 1, 1, /*boxes*/ 1, 0, 1, 0},
        {1, 1, 0, 0, /*boxes*/ 1, 1, 0, 1},
    };
    static const std::string layout = [] {
        std::string text =
            ReadText(std::string(BLOOMRALLY_ASSETS_DIR) + "/scripts/optionsmenu.lua");
        const std::string row = "        CheckBox(\"customcursor\"";
        const std::size_t at = text.find(row);
        if (at != std::string::npos) {
            text.insert(
                at, "        CheckBox(\"letterbox\", 494, function() ToggleLetterbox() end),\n");
        }
        return text;
    }();
    ASSERT_NE(layout.find("\"letterbox\""), std::string::npos);
    const auto store = [](const Choices& c) {
        TPrefsDB* prefs = KScriptInterface::getInstance()->getPrefs();
        prefs->SetInt("fullscreen", c.fullscreen, TPrefsDB::kGlobal, true);
        prefs->SetInt("letterbox", c.letterbox, TPrefsDB::kGlobal, true);
        prefs->SetInt("soundoff", c.soundoff, TPrefsDB::kCurrentUser, true);
        prefs->SetInt("setSystemCursor", c.setSystemCursor, TPrefsDB::kCurrentUser, true);
    };
    // The first start makes the player and stores the first choices; each later one shows them
    // and stores the next.
    const std::vector<RouteStep> makePlayer = {
        {"a player with the first choices", TopIs("mainmenu"), 5,
         [&] {
             KScriptInterface::getInstance()->CreateNewUser("Robin");
             store(cases[0]);
         },
         Taken},
    };
    ASSERT_TRUE(RunSteps(makePlayer));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Choices& c = cases[i];
        SCOPED_TRACE(i);
        int boxes[4] = {-1, -1, -1, -1};
        const std::vector<RouteStep> show = {
            {"the menu's Options", TopIs("mainmenu"), 5,
             [&] {
                 VR50::AddMemoryFile("scripts/optionsmenu.lua", layout.data(),
                                     std::uint32_t(layout.size()));
                 Click(kOptionsX, kOptionsY);
             },
             TopIs("optionsmenu")},
            {"the boxes read", TopIs("optionsmenu"), 5,
             [&] {
                 const char* names[] = {"fullscreen", "letterbox", "mutebox", "customcursor"};
                 for (int b = 0; b < 4; ++b) boxes[b] = Ticked(names[b]);
                 Shoot("options_stored_" + std::to_string(i));
                 if (i + 1 < std::size(cases)) store(cases[i + 1]);
             },
             Taken},
        };
        ASSERT_TRUE(RunSteps(show));
        EXPECT_EQ(boxes[0], c.fullscreenBox) << "full screen";
        EXPECT_EQ(boxes[1], c.letterboxBox) << "letterbox";
        EXPECT_EQ(boxes[2], c.muteBox) << "sound off";
        EXPECT_EQ(boxes[3], c.cursorBox) << "garden cursor";
    }
}

constexpr const char* kTables =
    "<hiscore><tables><table table=\"daily\" name=\"Daily\"/>"
    "<table table=\"all\" name=\"All time\"/></tables></hiscore>";

// Twelve rows; the ninth is the player's own; the fourth name holds text markup (two line
// breaks), which must show as written.
std::string BoardScores() {
    const char* names[] = {"Ann",
                           "Bo",
                           "Cyrillia Wilhelmina Featherstonehaugh-Smythe",
                           "&lt;br&gt;&lt;br&gt;Di",
                           "Ed",
                           "Flo",
                           "Gus",
                           "Hal",
                           "Ivy",
                           "Jo",
                           "Kim",
                           "Lou"};
    std::string xml = "<hiscore><scores>";
    for (int i = 0; i < 12; ++i) {
        xml += "<score name=\"" + std::string(names[i]) + "\" score=\"" +
               std::to_string(1200 - 100 * i) + "\" rank=\"" + std::to_string(i + 1) + "\"" +
               (i == 8 ? " account=\"true\"" : "") + " anonymous=\"" + (i % 2 ? "true" : "false") +
               "\"/>";
    }
    return xml + "</scores></hiscore>";
}

std::string PercentDecode(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size()) {
            out += char(std::stoi(text.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += text[i] == '+' ? ' ' : text[i];
        }
    }
    return out;
}

std::string FormValue(const std::string& body, const std::string& name) {
    std::smatch found;
    if (!std::regex_search(body, found, std::regex("(^|&)" + name + "=([^&]*)"))) return "";
    return PercentDecode(found[2].str());
}

// The submitted score document, deciphered with the game's key.
std::string Decipher(const std::string& base64) {
    TEncryption cipher(GetSetting(kSettingEncryptionKey, ""));
    const int needed = cipher.Decrypt(base64.data(), int(base64.size()), nullptr, 0, true);
    std::string plain(size_t(needed > 0 ? needed : 0), '\0');
    if (needed > 0)
        (void)cipher.Decrypt(base64.data(), int(base64.size()), plain.data(), needed, true);
    return plain;
}

class HiscoresInGame : public ScreensInGame {
protected:
    void SetUp() override {
        server_ = std::make_unique<online_test::TTestServer>();
        settings_["hiscoreservice"] = server_->Url("/hiscore").c_str();
        ScreensInGame::SetUp();
    }
    void TearDown() override {
        ScreensInGame::TearDown();
        server_.reset();
    }

    // A player with one local score, then High Scores: a route's first steps.
    static std::vector<RouteStep> OpenWithALocalScore() {
        return {
            {"a player with a local score", TopIs("mainmenu"), 5,
             [] {
                 KScriptInterface* settings = KScriptInterface::getInstance();
                 settings->CreateNewUser("Robin");
                 settings->SetCurrentUser(0);
                 settings->getMedalData()->AddLocalScore(1234, true, "");
             },
             Taken},
            {"the menu's High Scores", TopIs("mainmenu"), 1, PressAtAct(kHiscoresX, kHiscoresY),
             TopIs("hiscorescreen")},
        };
    }

    std::unique_ptr<online_test::TTestServer> server_;
};

// Escape leaves each screen the main menu opens, as its Done or Back button does.
TEST_F(HiscoresInGame, EscapeClosesTheMenusScreens) {
    struct Screen {
        const char* name;
        int x, y;  // the main menu's button that opens it
    };
    const std::vector<Screen> screens = {
        {"optionsmenu", kOptionsX, kOptionsY},
        {"hiscorescreen", kHiscoresX, kHiscoresY},
        {"credits", 512, 422},
    };
    // Per screen: open it from the menu, press Escape on it, read what is on top a little later.
    std::vector<std::string> opened, closedTo;
    std::vector<RouteStep> steps;
    for (const Screen& screen : screens) {
        steps.push_back({std::string("the menu's button of ") + screen.name, TopIs("mainmenu"), 10,
                         PressAtAct(screen.x, screen.y), TopIs(screen.name)});
        steps.push_back(
            {"opened", TopIs(screen.name), 10, [&] { opened.push_back(TopName()); }, Taken});
        // The key as the platform sends it: the key, its character, the release.
        steps.push_back({std::string("Escape on ") + screen.name, TopIs(screen.name), 1,
                         menu_run::PressEscape, TopIsNot(screen.name)});
        steps.push_back({"closed", nullptr, 10, [&] { closedTo.push_back(TopName()); }, Taken});
    }
    ASSERT_TRUE(RunSteps(steps));
    EXPECT_EQ(opened, (std::vector<std::string>{"optionsmenu", "hiscorescreen", "credits"}));
    EXPECT_EQ(closedTo, (std::vector<std::string>{"mainmenu", "mainmenu", "mainmenu"}));
}

// The modal levels open, the root screen's included.
int ModalLevels() {
    int levels = 0;
    for (TWindow* w = TWindowManager::Instance()->GetTopModal(); w != nullptr; w = w->GetParent()) {
        if ((w->GetFlags() & kWindowModal) != 0) ++levels;
    }
    return levels;
}

// A second press of the menu's button before the screen it asked for has opened does not ask
// again: the screen opens once, over the menu, and Escape closes it back to the menu. Options and
// High Scores show the loading screen first and ask for their screen once it has gone; the screen
// opens at the script's next wait, and the second press is given in between (a player's second
// click after the loading screen's flash, on a slow machine). Taken, it asked from a screen the
// flow had left: the flow showed the screen in the menu's place, as the root, where Done, Back and
// Escape could not close it.
TEST_F(HiscoresInGame, ASecondPressBeforeTheScreenOpensIsNotTaken) {
    struct Screen {
        const char* name;
        int x, y;  // the main menu's button that opens it
    };
    const Screen screens[] = {
        {"optionsmenu", kOptionsX, kOptionsY},
        {"hiscorescreen", kHiscoresX, kHiscoresY},
    };
    for (const Screen& screen : screens) {
        SCOPED_TRACE(screen.name);
        const std::string name = screen.name;
        // The flow has gone on to the screen while the menu is still up.
        const auto onItsWay = [name] {
            return TopName() == "mainmenu" &&
                   KGameFlow::getInstance()->getCurrentName().c_str() == name;
        };
        const auto onItsWayOrOpen = [=] { return onItsWay() || TopName() == name; };
        bool secondOnItsWay = false;
        int levels = -1;
        std::string closedTo, flowAfter;
        const std::vector<RouteStep> steps = {
            {"the menu's button", TopIs("mainmenu"), 10, PressAtAct(screen.x, screen.y),
             onItsWayOrOpen},
            {"the button again, before the screen has opened", onItsWayOrOpen, 1,
             [&] {
                 secondOnItsWay = onItsWay();
                 PressAtAct(screen.x, screen.y)();
             },
             TopIs(screen.name)},
            {"opened", TopIs(screen.name), 10, [&] { levels = ModalLevels(); }, Taken},
            // A screen shown as the root cannot close: the route goes on to tell so.
            {"Escape on the screen", TopIs(screen.name), 1, menu_run::PressEscape,
             [=] { return TopName() != name || ModalLevels() == 1; }},
            {"closed", nullptr, 10,
             [&] {
                 closedTo = TopName();
                 flowAfter = KGameFlow::getInstance()->getCurrentName().c_str();
             },
             Taken},
        };
        ASSERT_TRUE(RunSteps(steps));
        EXPECT_TRUE(secondOnItsWay) << "the second press came once the screen had opened";
        EXPECT_EQ(levels, 3) << "the root screen, the menu and the screen over it";
        EXPECT_EQ(closedTo, "mainmenu");
        EXPECT_EQ(flowAfter, "mainmenu");
    }
}

// The local table first; then the board's first category fetched and shown ten rows at a time
// with the player's rank, scrolled, the next category, a submission through the dialog with the
// name typed in (sent, and the board fetched again with the outcome), and the other game mode.
TEST_F(HiscoresInGame, FetchedShownAndSubmittedAgainstTheLoopbackServer) {
    std::mutex lock;
    std::vector<std::string> actions;
    std::string submitted;
    // The fetches that followed a press have all been answered and shown.
    const auto answered = [&](size_t requests) {
        std::lock_guard<std::mutex> hold(lock);
        return actions.size() >= requests && Settled(THiscore::kGlobal);
    };
    server_->SetHandler([&](const httplib::Request& req) {
        std::lock_guard<std::mutex> hold(lock);
        const std::string action = FormValue(req.body, "action");
        actions.push_back(action + ":" + FormValue(req.body, "type") + ":" +
                          FormValue(req.body, "table"));
        if (action == "tables") return online_test::TReply{200, kTables};
        if (action == "get") return online_test::TReply{200, BoardScores()};
        if (action == "submit") {
            submitted = Decipher(FormValue(req.body, "score"));
            return online_test::TReply{200, "<hiscore><score/></hiscore>"};
        }
        return online_test::TReply{404, ""};
    });
    std::vector<std::string> local, board, scrolled;
    std::map<std::string, bool> seen;
    std::string category, nextCategory, rank, mode, nameEdit;
    bool longNameFits = false;
    int starRight = -1, noteLeft = -1;
    int markupNameLines = 0;
    int offset = -1;
    const auto fetched = [&](size_t requests) {
        return OnceThere("hiscorescreen", [&answered, requests] { return answered(requests); });
    };
    const std::vector<RouteStep> steps = {
        {"the score board's View", TopIs("hiscorescreen"), 5,
         [&] {
             local = Rows();
             seen["local"] = Visible("local");
             seen["eligible"] = Visible("eligible");
             // Where the asterisk's glyph ends and the note's text begins, on the screen.
             if (auto* star = WindowCast<TText>(Find("eligibleasterisk"))) {
                 starRight = star->GetScreenRect().left + star->GetTextBounds().right;
             }
             if (auto* note = WindowCast<TText>(Find("eligible"))) {
                 noteLeft = note->GetScreenRect().left + note->GetTextBounds().left;
             }
             seen["submit"] = Visible("submit");
             seen["viewlocal"] = Visible("viewlocal");
             mode = Label("gamemodeshadow");
             Shoot("hiscores_local");
             Click(kViewX, kViewY);
         },
         [] { return !Settled(THiscore::kLocal); }},
        {"the board's scroll down", fetched(2), 1,
         [&] {
             board = Rows();
             if (auto* name = WindowCast<TText>(Find("name3"))) {
                 longNameFits = name->GetTextBounds().right < name->GetWidth();
             }
             if (auto* name = WindowCast<TText>(Find("name4")); name && name->GetGraphic()) {
                 markupNameLines = name->GetGraphic()->GetLineCount();
             }
             category = Label("category");
             rank = Label("yourrank");
             seen["scrollup"] = Visible("scrollup");
             seen["scrolldown"] = Visible("scrolldown");
             seen["rankinfo"] = Visible("yourrankglobalinfo");
             Shoot("hiscores_board");
             Click(kScrollDownX, kScrollDownY);
         },
         [] { return Hiscores() && Hiscores()->getScrollOffset() > 0; }},
        {"the board's next category", TopIs("hiscorescreen"), 3,
         [&] {
             scrolled = Rows();
             offset = Hiscores()->getScrollOffset();
             seen["scrollup after"] = Visible("scrollup");
             seen["scrolldown after"] = Visible("scrolldown");
             Click(kCategoryRightX, kCategoryRightY);
         },
         [&] { return Label("category") != category; }},
        {"the board's Submit", fetched(3), 1,
         [&] {
             nextCategory = Label("category");
             // The name last sent comes back as the dialog's start value, quote and all.
             KScriptInterface::getInstance()->getPrefs()->SetValue("_anonusername", "Robin's",
                                                                   TPrefsDB::kCurrentUser, true);
             Click(kSubmitX, kSubmitY);
         },
         TopIs("submitscore")},
        {"the dialog's Send", TopIs("submitscore"), 5,
         [&] {
             nameEdit = Label("nameedit");
             seen["send"] = Visible("submittoserver");
             Shoot("submit_dialog");
             Click(kSendX, kSendY);
         },
         // The form gives way to the connection (given again, a press would send twice).
         [] { return !Visible("form"); }},
        {"the board's other mode", fetched(6), 1,
         [&] {
             seen["congratulations"] = Visible("congratulations");
             seen["rankinfo after"] = Visible("yourrankglobalinfo");
             Shoot("hiscores_submitted");
             Click(kModeRightX, kModeRightY);
         },
         [&] { return Label("gamemodeshadow") != mode; }},
        {"the board's Back", fetched(7), 1,
         [&] {
             seen["congratulations after mode"] = Visible("congratulations");
             Click(kBackX, kBackY);
         },
         TopIs("mainmenu")},
        {"the menu again", TopIs("mainmenu"), 2, [] {}, Taken},
    };
    ASSERT_TRUE(RunSteps(Joined(OpenWithALocalScore(), steps)));
    EXPECT_EQ(local, (std::vector<std::string>{"1. Robin 1234"}));
    EXPECT_EQ(mode, "Normal mode");
    EXPECT_TRUE(seen["local"]);
    EXPECT_TRUE(seen["eligible"]);
    // The asterisk marks the note it stands before: beside its first word, not far out on its own.
    EXPECT_GT(noteLeft, starRight);
    EXPECT_LE(noteLeft - starRight, 12)
        << "asterisk ends at " << starRight << ", note begins at " << noteLeft;
    EXPECT_TRUE(seen["submit"]);
    EXPECT_FALSE(seen["viewlocal"]);
    ASSERT_EQ(board.size(), 10u);
    EXPECT_EQ(board.front(), "1. Ann 1200");
    EXPECT_EQ(board.back(), "10. Jo 300");
    EXPECT_TRUE(longNameFits) << "a name too wide for its cell is drawn smaller";
    EXPECT_EQ(board[3], "4. \\<br>\\<br>Di 900") << "shown as written";
    EXPECT_EQ(markupNameLines, 1) << "a name's markup is not read";
    EXPECT_EQ(category, "Daily");
    EXPECT_EQ(rank, "Your rank: 9");
    EXPECT_FALSE(seen["rankinfo"]) << "a rank replaces the note";
    EXPECT_FALSE(seen["scrollup"]);
    EXPECT_TRUE(seen["scrolldown"]);
    EXPECT_EQ(offset, 7) << "ten on, held at five rows before the end";
    EXPECT_EQ(scrolled, (std::vector<std::string>{"8. Hal 500", "9. Ivy 400", "10. Jo 300",
                                                  "11. Kim 200", "12. Lou 100"}));
    EXPECT_TRUE(seen["scrollup after"]);
    EXPECT_FALSE(seen["scrolldown after"]);
    EXPECT_EQ(nextCategory, "All time");
    EXPECT_EQ(nameEdit, "Robin's");
    EXPECT_TRUE(seen["send"]);
    EXPECT_TRUE(seen["congratulations"]);
    EXPECT_FALSE(seen["rankinfo after"]);
    EXPECT_FALSE(seen["congratulations after mode"]) << "a mode change clears the outcome";
    EXPECT_TRUE(std::regex_search(submitted, std::regex("name=\"Robin(&apos;|')s\""))) << submitted;
    EXPECT_NE(submitted.find("score=\"1234\""), std::string::npos) << submitted;
    const std::vector<std::string> expected = {
        "tables::",
        "get:vireo-skeleton_gamemode1:daily",
        "get:vireo-skeleton_gamemode1:all",
        "submit::",
        "tables::",
        "get:vireo-skeleton_gamemode1:all",
        "get:vireo-skeleton_gamemode2:all",
    };
    EXPECT_EQ(actions, expected);
}

// A reply that is not the service's XML and a service that does not answer both end in the
// board's message; "This Computer" shows the local table again.
TEST_F(HiscoresInGame, TheLocalTableStaysWhenTheServerIsDownOrAnswersGarbage) {
    server_->SetHandler([](const httplib::Request&) {
        return online_test::TReply{200, "<<<this is not a score board>"};
    });
    std::map<std::string, std::string> error;
    std::map<std::string, std::vector<std::string>> rows;
    std::map<std::string, bool> seen;
    const auto failed = OnceThere("hiscorescreen", [] { return Settled(THiscore::kFailed); });
    const auto localShown = [] { return Settled(THiscore::kLocal); };
    const auto notLocal = [] { return !Settled(THiscore::kLocal); };
    const std::vector<RouteStep> steps = {
        {"the score board's View", TopIs("hiscorescreen"), 5, PressAtAct(kViewX, kViewY), notLocal},
        {"\"This Computer\" after the garbage", failed, 1,
         [&] {
             error["garbage"] = Visible("error") ? Label("error") : "<hidden>";
             rows["garbage"] = Rows();
             Click(kViewX, kViewY);  // "This Computer"
         },
         localShown},
        {"the board's Submit", TopIs("hiscorescreen"), 3,
         [&] {
             rows["back home"] = Rows();
             KScriptInterface::getInstance()->getPrefs()->SetValue("_anonusername", "Robin",
                                                                   TPrefsDB::kCurrentUser, true);
             Click(kSubmitX, kSubmitY);
         },
         TopIs("submitscore")},
        // The form gives way to the connection (given again, a press would send twice).
        {"the dialog's Send", TopIs("submitscore"), 5, PressAtAct(kSendX, kSendY),
         [] { return !Visible("form"); }},
        {"the error's OK", OnceThere("submitscore", [] { return Visible("submiterror"); }), 1,
         [&] {
             error["submission"] = Label("submiterror");
             seen["form"] = Visible("form");
             seen["connecting"] = Visible("submitconnect");
             seen["ok"] = Visible("submiterrorok");
             Shoot("submit_error");
             Click(kSubmitOkX, kSubmitOkY);
         },
         [] { return !Visible("submiterror"); }},
        {"the dialog's Cancel", TopIs("submitscore"), 3,
         [&] {
             seen["error after ok"] = Visible("submiterror");
             seen["name after ok"] = Visible("form") && Visible("nameedit");
             Click(kCancelX, kCancelY);
         },
         TopIs("hiscorescreen")},
        {"the service gone", TopIs("hiscorescreen"), 3,
         [&] {
             rows["after the failed submission"] = Rows();
             server_.reset();
         },
         Taken},
        {"the score board's View, the service gone", TopIs("hiscorescreen"), 1,
         PressAtAct(kViewX, kViewY), notLocal},
        {"\"This Computer\" offline", failed, 1,
         [&] {
             error["down"] = Visible("error") ? Label("error") : "<hidden>";
             Shoot("hiscores_offline");
             Click(kViewX, kViewY);
         },
         localShown},
        {"the local table read", TopIs("hiscorescreen"), 3, [&] { rows["offline"] = Rows(); },
         Taken},
    };
    ASSERT_TRUE(RunSteps(Joined(OpenWithALocalScore(), steps)));
    const std::string message = "Unable to connect to server. Please try again later.";
    EXPECT_EQ(error["garbage"], message);
    EXPECT_EQ(error["down"], message);
    EXPECT_TRUE(rows["garbage"].empty()) << "no table under the message";
    const std::vector<std::string> local = {"1. Robin 1234"};
    EXPECT_EQ(rows["back home"], local);
    EXPECT_EQ(rows["offline"], local);
    // The dialog shows the client's message with its OK button and stays open; OK goes back to
    // the fields.
    EXPECT_EQ(error["submission"], message);
    EXPECT_FALSE(seen["connecting"]);
    EXPECT_FALSE(seen["form"]);
    EXPECT_TRUE(seen["ok"]);
    EXPECT_FALSE(seen["error after ok"]);
    EXPECT_TRUE(seen["name after ok"]);
    EXPECT_EQ(rows["after the failed submission"], local);
}

// The board's own message, as long as the score server's when its data file cannot be read,
// stands whole in the board's note, as it does in the submission dialog: its lines all within
// the note's box, none cut off.
TEST_F(HiscoresInGame, TheBoardsLongestMessageShowsWhole) {
    const std::string message =
        "The high scores could not be read: a folder is where the data file should be "
        "(bloomrally.txt). They are kept as they are, and nothing is saved until they read "
        "again.";
    server_->SetHandler([&](const httplib::Request&) {
        return online_test::TReply{200, "<hiscore><message>" + message + "</message></hiscore>"};
    });
    std::string shown;
    TRect bounds;
    int width = 0, height = 0, lines = 0;
    const std::vector<RouteStep> steps = {
        {"the score board's View", TopIs("hiscorescreen"), 5, PressAtAct(kViewX, kViewY),
         [] { return !Settled(THiscore::kLocal); }},
        {"the message read",
         OnceThere("hiscorescreen",
                   [] {
                       return Settled(THiscore::kFailed) && Find("error") != nullptr &&
                              Visible("error");
                   }),
         1,
         [&] {
             auto* note = WindowCast<TText>(Find("error"));
             shown = note->GetLabel().c_str();
             bounds = note->GetTextBounds();
             width = note->GetWidth();
             height = note->GetHeight();
             lines = note->GetGraphic() ? int(note->GetGraphic()->GetLines().size()) : 0;
             Shoot("hiscores_unreadable");
         },
         Taken},
    };
    ASSERT_TRUE(RunSteps(Joined(OpenWithALocalScore(), steps)));
    EXPECT_EQ(shown, message);
    EXPECT_GT(lines, 1) << "the message is longer than a line";
    EXPECT_GE(bounds.left, 0);
    EXPECT_GE(bounds.top, 0);
    EXPECT_LE(bounds.right, width);
    EXPECT_LE(bounds.bottom, height) << lines << " lines in a box " << height << " high";
}

// The game as shipped, with the local score server beside the program: level 1 is played (the
// relax panel shown over it and RELAX pressed), won with the developer's W, and its score,
// sent from the high-score screen under the name the form offers (the player's own), is on the
// board.
class WonLevelInGame : public ScreensInGame {
protected:
    void SetUp() override {
        ScreensInGame::SetUp();
        const std::string module = VR50_LOCAL_SCORE_SERVER;
        const std::string name = module.substr(module.rfind('/') + 1);
        ASSERT_EQ(::symlink(module.c_str(), (program_ + name).c_str()), 0);
    }
};

TEST_F(WonLevelInGame, ItsScoreSubmittedAppearsOnTheBoard) {
    int phase = 0;
    int score = -1;
    std::shared_ptr<KOutroTokens> outro;
    std::string moodBefore, moodAfter, countAfter;
    float barAfter = -1;
    bool nextShown = false;
    std::vector<std::string> local, board;
    bool congratulations = false;
    std::string offeredName;
    std::string remembered;
    RunGame(
        [&](int n) {
            if (PlayedLongerThan(kScreensRunLimitMs)) return false;
            const std::string top = TopName();
            // Each act waits for its answer before the run goes on.
            if (route_.Waiting()) return true;
            switch (phase) {
                case 0:  // a player, then Play
                    if (n == 1) GainFocus();
                    if (n == 5) KScriptInterface::getInstance()->CreateNewUser("Robin");
                    if (n == 10) StartLevelFromMenu();
                    if (n > 30 && PopUpAt("INTRO", kIntroX, kIntroY)) {
                        StartFromTheIntro();
                        phase = 1;
                    }
                    return true;
                case 1: {  // the relax panel over the running level
                    const std::shared_ptr<KStage> stage = RunningStage();
                    if (!stage || !stage->isPlaying()) return true;
                    KGameGlobal::getInstance()->setValue("MaxToken", "20");
                    outro = std::make_shared<KOutroTokens>();
                    KTutorial::getInstance()->addChild(outro, 1000);
                    outro->init(16);
                    moodBefore = outro->getMood().c_str();
                    phase = 2;
                    return true;
                }
                case 2:
                    Shoot("outro_before");
                    PressAct("RELAX", 512, 540,
                             [&] { return moodBefore != outro->getMood().c_str(); });
                    phase = 3;
                    return true;
                case 3:
                    if (moodBefore == outro->getMood().c_str()) return true;
                    moodAfter = outro->getMood().c_str();
                    barAfter = outro->getBar()->getValue();
                    countAfter = outro->getCountText()->getText().c_str();
                    nextShown = outro->getNextButton()->getParent() != nullptr;
                    phase = 4;
                    return true;
                case 4:
                    Shoot("outro_after");
                    KTutorial::getInstance()->removeChild(outro);
                    Act(
                        "the win key", [] { PressKey('W'); },
                        [] { return PopUp("WIN") != nullptr; });
                    phase = 5;
                    return true;
                case 5:
                    if (!PopUpAt("WIN", kDialogX, kDialogY)) return true;
                    score = RunningStage()->getGameData()->getScore();
                    PressAct("the win's Continue", kContinueX, kContinueY,
                             [] { return !PopUpAt("WIN", kDialogX, kDialogY); });
                    phase = 6;
                    return true;
                case 6:
                    // A won level leads on to the next one; the pause menu's way out leads
                    // back to the main menu.
                    if (top == "game" && RunningStage() && RunningStage()->getCurrentLevel() == 2) {
                        EXPECT_EQ(
                            luaL_dostring(game::GameScriptState(), "doTransition(\"goMain\")"), 0);
                        return true;
                    }
                    if (top != "mainmenu") return true;
                    PressAct("the menu's High Scores", kHiscoresX, kHiscoresY,
                             TopIs("hiscorescreen"));
                    phase = 7;
                    return true;
                case 7:
                    if (top != "hiscorescreen") return true;
                    local = Rows();
                    PressAct("the board's Submit", kSubmitX, kSubmitY, TopIs("submitscore"));
                    phase = 8;
                    return true;
                case 8:
                    if (top != "submitscore") return true;
                    offeredName = Label("nameedit");
                    phase = 9;
                    return true;
                case 9:
                    if (!Visible("submittoserver")) return true;
                    // The form gives way to the connection (given again, a press would send
                    // twice).
                    PressAct("the dialog's Send", kSendX, kSendY, [] { return !Visible("form"); });
                    phase = 10;
                    return true;
                default:
                    if (top != "hiscorescreen" || !Settled(THiscore::kGlobal)) return true;
                    board = Rows();
                    congratulations = Visible("congratulations");
                    remembered = KScriptInterface::getInstance()
                                     ->getPrefs()
                                     ->GetValue("_anonusername", "", TPrefsDB::kCurrentUser)
                                     .c_str();
                    Shoot("hiscores_won_level");
                    return false;
            }
        },
        "--cheat=" + DeveloperCheatCode());
    EXPECT_EQ(moodBefore, "stressed");
    EXPECT_EQ(moodAfter, "happy") << "16 of 20 tokens";
    EXPECT_FLOAT_EQ(barAfter, 0.8f);
    EXPECT_EQ(countAfter, "0");
    EXPECT_TRUE(nextShown);
    ASSERT_GT(score, 0);
    EXPECT_EQ(local, (std::vector<std::string>{"1. Robin " + std::to_string(score)}));
    EXPECT_EQ(board, (std::vector<std::string>{"1. Robin " + std::to_string(score)}));
    EXPECT_TRUE(congratulations);
    EXPECT_EQ(offeredName, "Robin") << "the player's own name is offered: she only presses Send";
    EXPECT_EQ(remembered, "Robin");
}

}  // namespace
