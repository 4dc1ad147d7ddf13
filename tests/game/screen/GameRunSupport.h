// The real game run headless inside the engine harness (SDL offscreen, real GL frames) with the
// built asset tree, and what a test needs to drive it: clicks, keys, frames, the running stage.
// Shared by the screen tests and the played-through level loop.
#pragma once

#include <SDL.h>
#include <unistd.h>
#include <lua.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Vector.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "d3d9/d3d9_test_util.h"
#include "game/app/GameEntry.h"
#include "game/core/KGameEvent.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/KGameLogic.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/garden/KPlantHandler.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/level/KGameData.h"
#include "game/screen/KDialogLoad.h"
#include "game/screen/KDialogMetaMap.h"
#include "game/screen/KGameMain.h"
#include "game/screen/KGameStage.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/screen/TMainMenu.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameLibrary.h"
#include "game/stage/KStage.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/window/WindowManager.h"
#include "support/RouteHands.h"

namespace game_run {

constexpr int kWidth = 1024;
constexpr int kHeight = 768;
// The main menu's Play button.
constexpr int kPlayX = 512, kPlayY = 334;
// Where the intro card rests, in the middle of the screen, and its "Start!" button.
constexpr int kIntroX = 512, kIntroY = 384;
constexpr int kIntroStartX = kIntroX + 149, kIntroStartY = kIntroY + 156;
// Where the result dialogs rest, and their buttons relative to it.
constexpr int kDialogX = 462, kDialogY = 384;
constexpr int kContinueX = kDialogX + 298, kContinueY = kDialogY + 296;

inline std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Each element of the settings file that holds only text becomes the setting of its name.
inline void StoreSettingsFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    const std::string all = text.str();
    const std::regex element("<([A-Za-z0-9_]+)>([^<]*)</\\1>");
    for (auto it = std::sregex_iterator(all.begin(), all.end(), element);
         it != std::sregex_iterator(); ++it) {
        VR50::SetSetting((*it)[1].str().c_str(), (*it)[2].str().c_str());
    }
}

// What the desktop sends when the game's window becomes the active one (the offscreen driver
// never does).
inline void GainWindowFocus() {
    ASSERT_TRUE(route_hands::GainWindowFocus()) << "no window to give the focus";
}

// The game's own time in a run, counted once a frame: each frame as long as it took, but no more
// than `mostPerFrame`, so a starved machine (few, long frames) comes no nearer a limit than a fast
// one. Frames are summed at the steady clock's own resolution: a screen that changes nothing
// draws in a fraction of a millisecond, and thousands of such frames in a row are whole seconds
// of the game's time, not nothing.
class PlayedClock {
public:
    using Clock = std::chrono::steady_clock;

    explicit PlayedClock(Clock::duration mostPerFrame) : mostPerFrame_(mostPerFrame) {}

    void Start(Clock::time_point now) {
        last_ = now;
        played_ = Clock::duration::zero();
    }
    void Frame(Clock::time_point now) {
        played_ += std::min(now - last_, mostPerFrame_);
        last_ = now;
    }
    std::chrono::milliseconds Played() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(played_);
    }

private:
    Clock::duration mostPerFrame_;
    Clock::time_point last_;
    Clock::duration played_ = Clock::duration::zero();
};

// Watches a run from a thread of its own: a game stuck inside a frame never comes back to the
// run's step, and the program's time-out would end it without a word. After kNoFrameLimit
// without a frame (a bound only a hung game reaches: a starved machine still draws a frame every
// few seconds) it prints what there is to know and ends the program.
class FrameWatch {
public:
    static constexpr std::chrono::minutes kNoFrameLimit{5};

    FrameWatch() : start_(Clock::now()), thread_([this] { Watch(); }) {}
    ~FrameWatch() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            done_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    FrameWatch(const FrameWatch&) = delete;
    FrameWatch& operator=(const FrameWatch&) = delete;

    void Frame(int frames) {
        std::lock_guard<std::mutex> lock(mutex_);
        last_ = Clock::now();
        frames_ = frames;
        if (logPath_.empty()) logPath_ = VR50::GetLogFilePath().c_str();
    }

private:
    using Clock = std::chrono::steady_clock;

    void Watch() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (!wake_.wait_for(lock, std::chrono::seconds(1), [this] { return done_; })) {
            const Clock::time_point now = Clock::now();
            if (now - std::max(last_, start_) < kNoFrameLimit) continue;
            const auto seconds = [](Clock::duration d) {
                return long(std::chrono::duration_cast<std::chrono::seconds>(d).count());
            };
            const ::testing::TestInfo* test =
                ::testing::UnitTest::GetInstance()->current_test_info();
            std::fprintf(stderr,
                         "%s.%s: the game drew no frame for %ld s (%d frames drawn, the run began "
                         "%ld s ago): it hangs\nload average: %s--- the game's log:\n%s\n",
                         test ? test->test_suite_name() : "?", test ? test->name() : "?",
                         seconds(now - std::max(last_, start_)), frames_, seconds(now - start_),
                         ReadText("/proc/loadavg").c_str(),
                         logPath_.empty() ? "(none yet)" : ReadText(logPath_).c_str());
            std::fflush(stderr);
            std::abort();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    bool done_ = false;
    const Clock::time_point start_;
    Clock::time_point last_;
    int frames_ = 0;
    std::string logPath_;
    std::thread thread_;
};

// Makes a player of that name current when the game has none: progress is kept only in a
// player's profile, so a run that sets the profile up or goes to a level past the chooser
// brings its player first, as the chooser would.
inline void EnsurePlayer(const char* name = "Maren") {
    KScriptInterface* settings = KScriptInterface::getInstance();
    if (settings == nullptr || settings->getCurrentUser() >= 0) return;
    settings->CreateNewUser(name);
}

// The name of the game's top window.
inline std::string TopName() {
    return game::topModalName().c_str();
}

// Every top window a run had, in order: the top as each frame ends, and each level as it leaves
// the stack, so a screen opened and closed between two frames (a loading screen with nothing
// left to load) is in it too. A run reads what came and went from here, never from tops it looked
// at itself.
class ScreenTrail {
public:
    struct Screen {
        std::string name;
        // Whether the level was visible at a look (a frame's end, or as it left).
        bool shown = false;
    };

    void Clear() { screens_.clear(); }
    // The top as a frame ends.
    void Frame() {
        VR50::TWindowManager* manager = VR50::TWindowManager::Instance();
        VR50::TModalWindow* top = manager ? manager->GetTopModal() : nullptr;
        if (top != nullptr) Look(*top);
    }
    // A level leaving the stack.
    void Popped(const VR50::TModalWindow& level) { Look(level); }

    const std::vector<Screen>& Screens() const { return screens_; }
    // Where the trail ends now: a later Saw or Names may start from here.
    size_t Mark() const { return screens_.size(); }
    // The names in order from `from` on.
    std::vector<std::string> Names(size_t from = 0) const {
        std::vector<std::string> names;
        for (size_t i = from; i < screens_.size(); ++i) names.push_back(screens_[i].name);
        return names;
    }
    // How often a screen of that name came up from `from` on; `shownOnly`: only those visible.
    int Count(const std::string& name, size_t from = 0, bool shownOnly = false) const {
        int n = 0;
        for (size_t i = from; i < screens_.size(); ++i) {
            n += screens_[i].name == name && (screens_[i].shown || !shownOnly) ? 1 : 0;
        }
        return n;
    }
    bool Saw(const std::string& name, size_t from = 0) const { return Count(name, from) > 0; }
    // The names joined by spaces, for a report.
    std::string Path(size_t from = 0) const {
        std::string path;
        for (const std::string& name : Names(from)) path += name + " ";
        return path;
    }

private:
    void Look(const VR50::TModalWindow& level) {
        const std::string name = level.GetName().c_str();
        const bool shown = (level.GetFlags() & VR50::kWindowVisible) != 0;
        // The level the frame's end saw is the one now leaving; a level's own repeats are one.
        if (!screens_.empty() && screens_.back().name == name && last_ == &level) {
            screens_.back().shown |= shown;
            return;
        }
        screens_.push_back({name, shown});
        last_ = &level;
    }

    std::vector<Screen> screens_;
    const VR50::TModalWindow* last_ = nullptr;
};

// Where the game stands, for a route's report: the top window and the lesson's step.
inline std::string ScreenNow() {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    return std::string("top window '") + game::topModalName().c_str() + "', lesson step '" +
           (tutorial ? tutorial->getState().c_str() : "none") + "'";
}

// A route through the real game acts and then waits for a screen. A press given while a screen is
// still coming in is lost, and so is one on a button the game has switched off meanwhile (a
// lesson turns Pause off on its own time); a busy machine makes both likely. So every act of a
// route is given through Route::Act with the answer it waits for: it is given again, every
// second of the game's time, while the answer has not shown, and each time `act` may choose the
// press afresh from what the game shows then. A route that waits too long for one answer is
// stalled: it stops and reports its last act, the top window and the lesson's step.
class Route {
public:
    // The game time between two tries of an act, at least kReactFrames frames apart (a screen
    // that comes in on the wall clock has had its frames by then).
    static constexpr Uint32 kReactMs = 1000;
    static constexpr int kReactFrames = 20;
    // The game time a route waits for one answer before it counts as stalled.
    static constexpr Uint32 kStallMs = 45000;

    Route() = default;
    // A route whose report describes the screen so (the game's top window and lesson step by
    // default).
    explicit Route(std::function<std::string()> describe) : describe_(std::move(describe)) {}

    // Gives `act` now, and again while `answered` does not hold and `still` does (no `still`:
    // while the top window is the one the act was first given on). `what` names the act.
    void Act(std::string what, std::function<void()> act, std::function<bool()> answered,
             std::function<bool()> still = {}) {
        what_ = std::move(what);
        act_ = std::move(act);
        answered_ = std::move(answered);
        still_ = std::move(still);
        if (!still_) {
            const std::string top = game::topModalName().c_str();
            still_ = [top] { return top == game::topModalName().c_str(); };
        }
        tries_ = 0;
        sinceFrames_ = 0;
        pending_ = true;
        stalled_ = false;
        Try();
        givenMs_ = sinceMs_ = nowMs_;
    }

    // Called once a frame with the run's game time: answers false once the route has stalled.
    bool Frame(Uint32 playedMs) {
        // A clock started anew goes on from here.
        if (playedMs < givenMs_ || playedMs < sinceMs_) givenMs_ = sinceMs_ = playedMs;
        nowMs_ = playedMs;
        if (stalled_) return false;
        // Kept for the report, which may come after the game has ended.
        screen_ = describe_();
        if (!pending_) return true;
        if (answered_()) {
            pending_ = false;
            ++answers_;
            return true;
        }
        if (nowMs_ - givenMs_ > kStallMs) {
            stalled_ = true;
            return false;
        }
        if (++sinceFrames_ >= kReactFrames && nowMs_ - sinceMs_ >= kReactMs && still_()) {
            Try();
            sinceFrames_ = 0;
            sinceMs_ = nowMs_;
        }
        return true;
    }

    // An act waits for its answer.
    bool Waiting() const { return pending_; }
    bool Stalled() const { return stalled_; }
    // The acts answered so far.
    int Answers() const { return answers_; }
    // How often the last act was given.
    int Tries() const { return tries_; }

    // Where the route stands: its last act, how often it was given and for how long it waited.
    std::string Report() const {
        std::ostringstream out;
        if (what_.empty()) {
            out << "the route gave no act yet";
        } else {
            out << "the route's last act, '" << what_ << "', given " << tries_ << " times, "
                << (pending_ ? "waits for its answer since "
                             : "was answered; the route waits since ")
                << (nowMs_ - givenMs_) << " ms of the game's time";
        }
        out << "; at the last frame " << (screen_.empty() ? describe_() : screen_) << "; "
            << answers_ << " acts answered before";
        return out.str();
    }

private:
    void Try() {
        ++tries_;
        act_();
    }

    std::function<std::string()> describe_ = ScreenNow;
    std::string screen_;
    std::string what_;
    std::function<void()> act_;
    std::function<bool()> answered_;
    std::function<bool()> still_;
    bool pending_ = false;
    bool stalled_ = false;
    int tries_ = 0;
    int answers_ = 0;
    int sinceFrames_ = 0;
    Uint32 nowMs_ = 0;
    Uint32 givenMs_ = 0;
    Uint32 sinceMs_ = 0;
};

// One step of a route written as a table: once `on` holds (for `settle` frames in a row), its
// act is given and waits for `answered`, given again while `on` holds (see Route::Act). An act the
// game takes at once, with nothing to show for it (typed text), answers with Taken.
struct RouteStep {
    std::string what;
    std::function<bool()> on;
    int settle;
    std::function<void()> act;
    std::function<bool()> answered;
};

// The step that answers at once.
inline bool Taken() {
    return true;
}

// The top window has that name.
inline std::function<bool()> TopIs(const char* name) {
    return [name] { return game::topModalName() == name; };
}

// A route's steps in order, driven once a frame by the run.
class RouteSteps {
public:
    explicit RouteSteps(std::vector<RouteStep> steps) : steps_(std::move(steps)) {}

    // Answers false once every step is done, or the route has stalled.
    bool Frame(Route& route) {
        if (route.Stalled() || route.Waiting()) return !route.Stalled();
        if (acted_) {
            ++next_;
            acted_ = false;
        }
        if (next_ >= steps_.size()) return false;
        const RouteStep& step = steps_[next_];
        if (step.on && !step.on()) {
            since_ = 0;
            return true;
        }
        if (++since_ < step.settle) return true;
        since_ = 0;
        acted_ = true;
        // Given again while the step's own screen is up.
        route.Act(step.what, step.act, step.answered, step.on);
        return true;
    }

    // The steps whose acts were answered.
    size_t Done() const { return next_; }
    size_t Count() const { return steps_.size(); }

private:
    std::vector<RouteStep> steps_;
    size_t next_ = 0;
    int since_ = 0;
    bool acted_ = false;
};

class GameRun : public platform_test::EngineTest {
protected:
    const char* Backend() const override { return "sdl"; }

    // The main menu's effects move with the frame timing, so frames compared with references go
    // without them; a fixture that wants them sets this in its constructor.
    bool menuEffects_ = false;

    void SetUp() override {
        EngineTest::SetUp();
        // The program folder's assets are the built tree.
        (void)std::system(("rm -rf '" + program_ + "assets'").c_str());
        ASSERT_EQ(::symlink(BLOOMRALLY_ASSETS_DIR, (program_ + "assets").c_str()), 0);
        // The window manager is there before the game's start: from its first level on, each
        // level that leaves is on the screens' trail.
        game_.init = [this](const char* line) {
            if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
                manager->SetModalPoppedHook(
                    [this](const VR50::TModalWindow& level) { screens_.Popped(level); });
            }
            return game::ldInit(line);
        };
        game_.event = game::onAppEvent;
        game_.draw = game::onAppDraw;
        game_.update = game::onAppUpdate;
        // The levels the end pops are no screens of the run.
        game_.shutdown = [] {
            if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
                manager->SetModalPoppedHook({});
            }
            game::onAppShutdown();
        };
        // The program's own start reads its settings file once the program folder is known; the
        // harness pre-initialises before it knows the folder, so the file's values are put in here.
        beforeEntry_ = [] {
            StoreSettingsFile(std::string(BLOOMRALLY_ASSETS_DIR) + "/settings.xml");
            game::setGameIdentity();
        };
        if (!menuEffects_) {
            TMainMenu::setFxFactory([](const VR50::str&) { return std::shared_ptr<KMenuFx>(); });
        }
    }

    void TearDown() override {
        // A failed run shows what the game itself logged: its folder goes with the test.
        const VR50::str logPath = VR50::GetLogFilePath();
        if (HasFailure() && logPath.IsNotEmpty()) {
            std::fprintf(stderr, "--- the game's log:\n%s\n", ReadText(logPath.c_str()).c_str());
        }
        // A failed route says where it stood.
        if (HasFailure()) std::fprintf(stderr, "--- %s\n", route_.Report().c_str());
        TMainMenu::setFxFactory(nullptr);
        KGameAudio::getInstance()->stopBackgroundMusic();
        EngineTest::TearDown();
    }

    // Runs the game with the command line; `step` is called after each drawn frame with its
    // number and ends the run by answering false.
    void RunGame(const std::function<bool(int frame)>& step, const std::string& line = "") {
        StartPlayedClock();
        int frames = 0;
        FrameWatch watch;
        bool stalled = false;
        // Each run of the game has a route and a trail of its own.
        route_ = Route();
        screens_.Clear();
        game_.draw = [&] {
            watch.Frame(frames);
            CountPlayed();
            game::onAppDraw();
            screens_.Frame();
            if (stalled) return;
            // A route's act is given again until the game answers it, before the step looks.
            if (!route_.Frame(PlayedMs())) {
                stalled = true;
                ADD_FAILURE() << "the route stalled: " << route_.Report();
                VR50::TPlatform::Get()->PostQuit(0);
                return;
            }
            if (!step(++frames)) VR50::TPlatform::Get()->PostQuit(0);
        };
        EXPECT_EQ(Run(line), 0);
    }

    // The run's route: every act of a route that waits for the game goes through it (Act).
    Route route_;
    // The run's top windows: RunGame clears it and looks at the top after every frame; a run with
    // a loop of its own calls screens_.Frame() where it draws.
    ScreenTrail screens_;

    // An act given once and never again, for a test whose question is whether the game takes
    // the first one (a press on the menu's first frames); the route still waits for its answer.
    void ActOnce(std::string what, std::function<void()> act, std::function<bool()> answered) {
        Act(std::move(what), std::move(act), std::move(answered), [] { return false; });
    }
    // A press of the point, given until `answered` holds.
    void PressAct(std::string what, int x, int y, std::function<bool()> answered) {
        Act(
            std::move(what), [x, y] { Click(x, y); }, std::move(answered));
    }
    // The intro card's "Start!", given until the card leaves its place.
    void StartFromTheIntro();
    // OK on the open question, found again at each try, given until the question has gone.
    void AnswerOkAct();

    // An act of the route and the answer it waits for (see Route::Act).
    void Act(std::string what, std::function<void()> act, std::function<bool()> answered,
             std::function<bool()> still = {}) {
        route_.Act(std::move(what), std::move(act), std::move(answered), std::move(still));
    }

    // The game's own time from zero, counted by CountPlayed once a frame.
    void StartPlayedClock() { played_.Start(PlayedClock::Clock::now()); }
    void CountPlayed() { played_.Frame(PlayedClock::Clock::now()); }

    // The most game time one frame adds: the logic's five ticks.
    static constexpr std::chrono::milliseconds kMostPlayedPerFrame{KGameLogic::kMaxTicksPerFrame *
                                                                   KGameLogic::kTickLength};

    // Whether the run has played longer than `ms` of the game's own time: a stuck run's way out,
    // never a slow one's. Each frame counts as long as it took, but no more than the logic takes
    // from one frame, so a starved machine (few, long frames) comes no nearer the limit than a
    // fast one; a run stuck inside a frame is left to the program's own time-out.
    bool PlayedLongerThan(Uint32 ms) const {
        return played_.Played() > std::chrono::milliseconds(ms);
    }
    // The game's own time so far: a wait for what plays out on the logic's ticks or on the wall
    // clock waits long enough for either by it (it runs no faster than either).
    Uint32 PlayedMs() const { return Uint32(played_.Played().count()); }

    // The game's own time in the run so far (see PlayedLongerThan).
    PlayedClock played_{kMostPlayedPerFrame};

    static void Post(int type, int code) { route_hands::PostEvent(type, code, 0, 0, 0); }

    static void Click(int x, int y) {
        route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, x, y);
        route_hands::PostEvent(VR50::kEventLeftDown, 0, 0, x, y);
        route_hands::PostEvent(VR50::kEventLeftUp, 0, 0, x, y);
    }

    // Straight from the main menu (or the map) into the level of the script's gCurrentLevel, past
    // the chooser and the map: for tests of what happens in a level (the way there has tests of
    // its own). The level's venue is loaded as the map's loading dialog leaves it, without the
    // dialog's waits.
    static void StartLevelFromMenu() {
        EnsurePlayer();
        lua_State* state = game::GameScriptState();
        ASSERT_NE(state, nullptr);
        lua_getglobal(state, "gCurrentLevel");
        const int level = lua_isnumber(state, -1) ? int(lua_tonumber(state, -1)) : 1;
        lua_getglobal(state, "gLastLevelLoad");
        const VR50::str last = lua_isstring(state, -1) ? lua_tostring(state, -1) : "";
        lua_pop(state, 2);
        const VR50::str group = VenueAssetGroup(1, level < 1 ? 1 : level);
        if (group != last) {
            const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
            if (last.IsNotEmpty()) library->removeGroup(last);
            ASSERT_TRUE(library->loadAssetList("assets.csv", group));
        }
        const std::string globals = std::string("gLoadAssets = 1 gDoneLoadGeneral = 1 ") +
                                    "gLastLevelLoad = \"" + group.c_str() + "\"";
        ASSERT_EQ(luaL_dostring(state, globals.c_str()), 0);
        ASSERT_EQ(luaL_dostring(state, "doTransition(\"goGame\")"), 0);
    }

    // A click a level player chose from the garden as it stands now: no screen waits for it,
    // and the player's next choice looks at what it did (the player's own loop is its route).
    static void PlayerHands(int x, int y) { Click(x, y); }
    // A level player's drag, one event at a time: the press, the moves, the release.
    static void DragHands(int type, int x, int y) { route_hands::PostEvent(type, 0, 0, x, y); }

    static void MoveMouse(int x, int y) {
        route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, x, y);
    }

    // What the desktop sends when the game's window becomes the active one (the offscreen driver
    // never does): the cursor shows its pictures only while the window has the focus.
    static void GainFocus() { GainWindowFocus(); }

    static void PressKey(char key) {
        Post(VR50::kEventKeyDown, key);
        Post(VR50::kEventKeyUp, key);
    }

    // The frame as 0xAARRGGBB, row by row.
    static d3d9test::Pixels ReadFrame() {
        d3d9test::Pixels frame;
        frame.width = kWidth;
        frame.height = kHeight;
        d3d9::IDirect3DDevice9* device = dxut::DXUTGetD3D9Device();
        d3d9::IDirect3DSurface9* back = nullptr;
        d3d9::IDirect3DSurface9* copy = nullptr;
        if (device == nullptr ||
            win32::FAILED(device->GetBackBuffer(0, 0, d3d9::D3DBACKBUFFER_TYPE_MONO, &back)))
            return frame;
        if (win32::SUCCEEDED(device->CreateOffscreenPlainSurface(
                kWidth, kHeight, d3d9::D3DFMT_X8R8G8B8, d3d9::D3DPOOL_SYSTEMMEM, &copy, nullptr)) &&
            win32::SUCCEEDED(device->GetRenderTargetData(back, copy))) {
            d3d9::D3DLOCKED_RECT locked;
            if (win32::SUCCEEDED(copy->LockRect(&locked, nullptr, 0))) {
                for (int y = 0; y < kHeight; ++y) {
                    const auto* row = reinterpret_cast<const uint32_t*>(
                        static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch);
                    for (int x = 0; x < kWidth; ++x) frame.argb.push_back(row[x] | 0xFF000000u);
                }
                copy->UnlockRect();
            }
        }
        if (copy != nullptr) copy->Release();
        back->Release();
        return frame;
    }

    // Writes the frame under VR50_SCREENSHOT_DIR when it is set.
    static void Shoot(const std::string& name, const d3d9test::Pixels& frame) {
        const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
        if (folder == nullptr || *folder == '\0') return;
        d3d9test::WritePng(std::string(folder) + "/" + name + ".png", frame);
    }

    // Reads and writes the current frame only when VR50_SCREENSHOT_DIR is set: reading the back
    // buffer stalls the frame, and a run whose timing matters must not pay for it otherwise.
    static void Shoot(const std::string& name) {
        const char* folder = std::getenv("VR50_SCREENSHOT_DIR");
        if (folder == nullptr || *folder == '\0') return;
        Shoot(name, ReadFrame());
    }
};

// A rectangle of a frame, as its own picture.
inline d3d9test::Pixels Crop(const d3d9test::Pixels& frame, int left, int top, int width,
                             int height) {
    d3d9test::Pixels crop;
    crop.width = uint32_t(width);
    crop.height = uint32_t(height);
    for (int y = top; y < top + height; ++y) {
        for (int x = left; x < left + width; ++x) {
            crop.argb.push_back(frame.argb[size_t(y) * frame.width + size_t(x)]);
        }
    }
    return crop;
}

// Frames allowed for the way from the main menu to the game screen: a way out for a stuck run.
// The loading dialog's waits run on the clock, so a machine that draws frames fast takes many
// (up to about 3,000 seen).
constexpr int kToLevelFrames = 10000;
// Frames allowed for the intro to slide in (the logic runs on the wall clock); some runs count
// them from their start, so they hold the way there as well.
constexpr int kIntroFrames = kToLevelFrames + 3000;

// The way from the main menu to a level, driven one frame at a time by a run's step: Play; a
// first player types a name in the chooser, adds it and confirms; the opening comic (there is no
// movie player) goes on to the venue map by itself; on the map the stone of the level is clicked
// (0: the map's own choice, the level last played; with wonBefore the player is given the
// levels before it as won and the map shows its venue, whose first level it selects) and Play
// opens the loading dialog, which starts the level.
// step(frame) answers true from the frame the game screen is up.
class MenuToLevel {
public:
    // The chooser's Add, OK and Back buttons; the map's Play and its level stones.
    static constexpr int kAddX = 362 + 71, kAddY = 606 + 18;
    static constexpr int kChooserOkX = 362 + 71, kChooserOkY = 660 + 18;
    static constexpr int kChooserBackX = 520 + 71, kChooserBackY = 660 + 18;
    static constexpr int kMapPlayX = 716 + 150, kMapPlayY = 676 + 38;
    static constexpr int kStones[10][2] = {{96, 566},  {196, 604}, {306, 586}, {390, 512},
                                           {480, 446}, {582, 420}, {684, 446}, {772, 512},
                                           {866, 566}, {958, 520}};

    explicit MenuToLevel(int level = 0, bool wonBefore = false, std::string name = "Maren")
        : level_(level), wonBefore_(wonBefore), name_(std::move(name)) {
        clock_.Start(PlayedClock::Clock::now());
    }

    bool step(int frame) {
        const std::string top = game::topModalName().c_str();
        clock_.Frame(PlayedClock::Clock::now());
        if (!route_.Frame(Uint32(clock_.Played().count()))) {
            if (!stallTold_) ADD_FAILURE() << "the way to the level stalled: " << route_.Report();
            stallTold_ = true;
            return false;
        }
        if (route_.Waiting()) return false;
        switch (stage_) {
            case 0:
                if (frame < 10) return false;
                // The game's buttons leave their rollover look only while the window has the
                // focus, which the offscreen driver never gives.
                if (frame == 10) GainWindowFocus();
                if (frame < 12) return false;
                route_.Act(
                    "the main menu's Play", [] { Press(512, 334); },
                    [] { return game::topModalName() != "mainmenu"; });
                next(frame, 1);
                return false;
            case 1:
                if (top == "chooseplayer" && frame > at_ + 5) {
                    const std::string name = name_;
                    route_.Act(
                        "the name typed",
                        [name] {
                            for (char c : name) Char(c);
                        },
                        Taken);
                    next(frame, 2);
                } else if (top == "metamap") {
                    next(frame, 4);
                }
                return false;
            case 2:
                if (frame > at_ + 5) {
                    const int before = Players();
                    route_.Act(
                        "the chooser's Add", [] { Press(kAddX, kAddY); },
                        [before] { return Players() > before; });
                    next(frame, 3);
                }
                return false;
            case 3:
                if (frame > at_ + 5) {
                    route_.Act(
                        "the chooser's OK", [] { Press(kChooserOkX, kChooserOkY); },
                        [] { return game::topModalName() != "chooseplayer"; });
                    next(frame, 4);
                }
                return false;
            case 4:
                // The map has selected its level once it is built.
                if (top != "metamap" || frame < at_ + 10 ||
                    KDialogMetaMap::scriptNumber("gCurrentLevel") < 1) {
                    return false;
                }
                if (wonBefore_) {
                    for (int n = 1; n < level_; ++n) {
                        KGameGlobal::setUserInt(VR50::str::Format("win_level%d", n), 1);
                    }
                    VR50::TModalWindow* modal = VR50::TWindowManager::Instance()->GetTopModal();
                    auto* map = VR50::WindowCast<KDialogMetaMap>(
                        modal ? modal->FindChildWindow("map", -1) : nullptr);
                    if (map != nullptr) map->selectVenue(std::max(level_ - 1, 0) / 10 + 1);
                }
                if (level_ >= 1 && level_ <= 10) {
                    const int level = level_;
                    route_.Act(
                        "the level's stone on the map",
                        [level] { Press(kStones[level - 1][0], kStones[level - 1][1]); },
                        [level] { return KDialogMetaMap::scriptNumber("gCurrentLevel") == level; });
                }
                next(frame, 5);
                return false;
            case 5:
                if (frame < at_ + 5) return false;
                // Once the loading dialog has shown, the map only waits for the level.
                route_.Act(
                    "the map's Play", [] { Press(kMapPlayX, kMapPlayY); },
                    [] { return game::topModalName() != "metamap"; });
                next(frame, 6);
                return false;
            default:
                if (top == "DialogLoad") {
                    // The dialog's waits run on its own logic: five ticks a frame keep the run
                    // short (the level gets a fresh logic at its normal speed).
                    KGameLogic::getDefault()->setSpeed(5.0f);
                }
                // Once there, the level may open its own screens (the pause menu) on top.
                if (top == "game") reached_ = true;
                return reached_;
        }
    }

    // The way's acts: each given again until the game answers it.
    const Route& route() const { return route_; }

    bool onMap() const { return stage_ >= 4; }

private:
    static void Press(int x, int y) {
        route_hands::PostEvent(VR50::kEventMouseMove, 0, 0, x, y);
        route_hands::PostEvent(VR50::kEventLeftDown, 0, 0, x, y);
        route_hands::PostEvent(VR50::kEventLeftUp, 0, 0, x, y);
    }
    static void Char(char c) { route_hands::PostEvent(VR50::kEventChar, c, 0, 0, 0); }
    void next(int frame, int stage) {
        at_ = frame;
        stage_ = stage;
    }
    static int Players() {
        KScriptInterface* settings = KScriptInterface::getInstance();
        return settings != nullptr ? settings->GetNumUsers() : 0;
    }

    PlayedClock clock_{
        std::chrono::milliseconds(KGameLogic::kMaxTicksPerFrame * KGameLogic::kTickLength)};
    Route route_;
    bool stallTold_ = false;
    int level_;
    bool wonBefore_;
    std::string name_;
    int stage_ = 0;
    int at_ = 0;
    bool reached_ = false;
};

// The game main under the default logic, once the game screen has made it.
inline std::shared_ptr<KGameMain> FindGameMain() {
    for (const auto& child : *KGameLogic::getDefault()->getChildren()) {
        if (auto main = std::dynamic_pointer_cast<KGameMain>(child.second)) return main;
    }
    return nullptr;
}

// The running level's stage, when there is one.
inline std::shared_ptr<KStage> RunningStage() {
    const std::shared_ptr<KGameMain> main = FindGameMain();
    auto link = main ? std::dynamic_pointer_cast<KGameStage>(main->getStage()) : nullptr;
    return link ? link->getStage() : nullptr;
}

// The gardener of the stage, when she is there.
inline std::shared_ptr<KPlayerMaren> Gardener(const std::shared_ptr<KStage>& stage) {
    const auto handler = stage ? stage->getPlayerHandler() : nullptr;
    return handler ? std::dynamic_pointer_cast<KPlayerMaren>(handler->getPlayer()) : nullptr;
}

// For the tests of free play on level 1: its lesson ends as the skip button's confirm ends it
// (the clock runs, nothing is paused and no input is gated once it has).
inline void EndLesson() {
    const std::shared_ptr<KGameMain> main = FindGameMain();
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    if (main && tutorial && tutorial->isActive()) main->endTutorial(true);
}

// The tutorial pop-up of that kind, when it is open.
inline std::shared_ptr<KEntityDisplay> PopUp(const char* kind) {
    const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
    return tutorial ? tutorial->findPopUp(kind) : nullptr;
}

// The pop-up of that kind ("INTRO", "WIN", "LOSE", ...) come to rest at the point.
inline bool PopUpAt(const char* kind, float x, float y) {
    const std::shared_ptr<KEntityDisplay> popUp = PopUp(kind);
    return popUp && popUp->getPosition() == VR50::TVec2(x, y);
}

// The level's intro card has come to rest in the middle of the screen.
inline bool IntroAtRest() {
    return PopUpAt("INTRO", kIntroX, kIntroY);
}

inline void GameRun::StartFromTheIntro() {
    Act(
        "the intro's Start!", [] { Click(kIntroStartX, kIntroStartY); },
        [] { return !IntroAtRest(); });
}

inline void GameRun::AnswerOkAct() {
    Act(
        "OK on the question",
        [] {
            const std::shared_ptr<KEntityDisplay> box = PopUp("CONFIRM");
            if (const auto ok = box ? box->findChild("confirm_button_ok", -1) : nullptr) {
                Click(int(ok->getWorldPosition().x), int(ok->getWorldPosition().y));
            }
        },
        [] { return !PopUp("CONFIRM"); });
}

// The cheat code a developer passes for this machine: made from the machine's id and the key of
// the game's settings file; empty when the file holds no key.
inline std::string DeveloperCheatCode() {
    const std::string all = ReadText(std::string(BLOOMRALLY_ASSETS_DIR) + "/settings.xml");
    const std::string open = "<encryptionkey>";
    const size_t start = all.find(open);
    const size_t end = all.find("</encryptionkey>");
    if (start == std::string::npos || end == std::string::npos) return std::string();
    const std::string key = all.substr(start + open.size(), end - start - open.size());
    return VR50::CheatCodeFor(VR50::MachineId(), VR50::str(key.c_str())).c_str();
}

// ---- Replaying a committed record ----

// How a record replays.
enum class ReplayMode {
    // The game's logic alone, the way CI replays: no frame is drawn and, once the level's stage
    // is there, the logic's own pacing is stopped and each frame runs up to kReplaySliceTicks
    // ticks back to back, the end looked for after every tick. Between slices the engine's own
    // frame work (windows, scripts, the loader thread's results) still runs.
    kLogicOnly,
    // Every frame drawn at five ticks a frame, the end looked for once a frame: only for a test
    // that looks at the frames.
    kDrawn,
};

// Ticks of one logic-only frame: about 40 s of play.
constexpr int kReplaySliceTicks = 2500;
// Frames, and logic ticks, before a replay gives up: far more than the longest level needs.
constexpr int kReplayFrameLimit = 20000;
constexpr int kReplayTickLimit = 60 * 60 * 1000 / KGameLogic::kTickLength;

// What the recorder has written of the level's run so far (saved now).
inline std::string SavedRecord(int level) {
    KGameInput::getInstance()->saveRecord();
    std::string record;
    VR50::TFile file;
    if (file.Open(KStage::getRecordFileName(level), 0)) {
        record.resize(size_t(file.Length()));
        if (!record.empty()) record.resize(size_t(file.Read(&record[0], file.Length())));
    }
    return record;
}

// One slice of a level's logic: up to kReplaySliceTicks ticks back to back (the frames' own
// timer runs none; the logic's pacing is stopped again after). Before each tick `stop` may end
// the slice. Played live (`player` set), the tree is laid out as a frame would before each tick
// and the point the player answers is clicked through the recorder; replayed, the tree is laid
// out only before a tick that plays a recorded event: a click finds its object where the
// object's sprite was last drawn, and a layout with no block open rasterises nothing.
inline void RunLogicSlice(const std::function<bool()>& stop,
                          const std::function<bool(VR50::TVec2*)>& player, int& ticks) {
    const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
    const std::shared_ptr<KGameInput> input = KGameInput::getInstance();
    logic->setSpeed(1.0f);
    for (int tick = 0; tick < kReplaySliceTicks; ++tick, ++ticks) {
        if (stop()) break;
        if (player) {
            logic->draw();
            VR50::TVec2 at;
            if (player(&at)) {
                input->handleMouseEvent(KGameEvent::kMouseMove, int(at.x), int(at.y));
                input->handleMouseEvent(KGameEvent::kMouseDown, int(at.x), int(at.y));
                input->handleMouseEvent(KGameEvent::kMouseUp, int(at.x), int(at.y));
            }
        } else {
            const auto& events = input->getEvents();
            if (input->getMode() == KGameInput::kPlaying && !events->empty() &&
                events->front()->getTime() <= logic->getLogicTime() - input->getStartTime()) {
                logic->draw();
            }
        }
        // A whole tick's time on an account below one tick: exactly one tick runs.
        logic->update(logic->getTickLength());
    }
    logic->setSpeed(0.0f);
}

// One committed record and the level it replays on.
struct LevelReplay {
    std::string record;  // path of the record file
    int level = 1;
    bool hard = false;
    ReplayMode mode = ReplayMode::kLogicOnly;
    // What the player brings to the level (her garden of the level before, what she bought),
    // set in her profile before the level starts.
    std::function<void()> setUp;
    // Looked at after every tick (logic-only) or frame (drawn) once the level's stage is there:
    // the end state once the run is over, the empty text until then.
    std::function<std::string(const std::shared_ptr<KStage>&)> end;
    // Looked at with the end: the name of a frame to draw and write under VR50_SCREENSHOT_DIR
    // now (a logic-only replay or recording ends its slice there), the empty text for none.
    std::function<std::string(const std::shared_ptr<KStage>&)> shot;
    // Given each frame `shot` named, once drawn: for a test that compares it with a reference.
    std::function<void(const std::string& name, const d3d9test::Pixels& frame)> drawn;
    // True while the run waits for a window before the next tick (a message the player answers
    // with a click, which windows take only at a frame): a logic-only run ends its slice there,
    // so the wait costs no logic time, however the frames fall.
    std::function<bool(const std::shared_ptr<KStage>&)> hold;
};

// What a level ended with: read once its win or lose dialog has come to rest.
struct LevelEnd {
    bool won = false;
    int score = -1;
    int deliveries = -1;
    int tokens = -1;

    static LevelEnd read(const std::shared_ptr<KStage>& stage) {
        LevelEnd end;
        end.won = stage->isLevelWon();
        end.score = stage->getGameData()->getScore();
        end.deliveries = 0;
        for (int kind = 0; kind < stage->getPlantHandler()->getPlantDefCount(); ++kind) {
            end.deliveries += stage->getGameData()->getTotalHarvest(kind);
        }
        end.tokens = stage->getGameData()->getLevelTokens();
        return end;
    }

    std::string text() const {
        std::ostringstream out;
        out << "won " << won << "\nscore " << score << "\ndeliveries " << deliveries << "\ntokens "
            << tokens << "\n";
        return out.str();
    }
};

inline bool LevelResultShown() {
    return PopUpAt("WIN", kDialogX, kDialogY) || PopUpAt("LOSE", kDialogX, kDialogY);
}

// The usual end of a replay: the level's result once its dialog rests.
inline std::string LevelResultEnd(const std::shared_ptr<KStage>& stage) {
    return LevelResultShown() ? LevelEnd::read(stage).text() : std::string();
}

// The game with a record replayed on one level, straight from the main menu.
class ReplayRun : public GameRun {
protected:
    // The level start both runs share, from the main menu: the player's profile at frame 5
    // (replaying or playing live), Play on the level at frame 10.
    static void StartLevel(int frames, const LevelReplay& replay, bool replaying) {
        if (frames == 5) {
            EnsurePlayer();
            KGameGlobal::getInstance()->replay = replaying;
            KGameGlobal::setUserInt("selected_difficulty", replay.hard ? 1 : 0);
            if (replay.setUp) replay.setUp();
        }
        if (frames == 10) {
            lua_State* state = game::GameScriptState();
            lua_pushnumber(state, replay.level);
            lua_setglobal(state, "gCurrentLevel");
            StartLevelFromMenu();
        }
    }

    // Replays the record and answers the end state `replay.end` read (empty when the run never
    // got there). Fails the test when the record is missing or never played.
    std::string Replay(const LevelReplay& replay) {
        const std::string record = ReadText(replay.record);
        EXPECT_FALSE(record.empty()) << replay.record;
        if (record.empty()) return std::string();
        const auto endOf = replay.end ? replay.end : LevelResultEnd;
        const bool drawn = replay.mode == ReplayMode::kDrawn;
        std::string end;
        bool replaying = false;
        int frames = 0, ticks = 0;
        std::string shot;
        // Called once the stage exists; true when the run has reached its end.
        const auto over = [&](const std::shared_ptr<KStage>& stage) {
            replaying = replaying || KGameInput::getInstance()->getMode() == KGameInput::kPlaying;
            end = endOf(stage);
            if (replay.shot && shot.empty()) shot = replay.shot(stage);
            return !end.empty();
        };
        const auto quit = [] { VR50::TPlatform::Get()->PostQuit(0); };
        game_.update = [&](float elapsed) {
            game::onAppUpdate(elapsed);
            ++frames;
            if (frames == 5) {
                VR50::TFile file;
                EXPECT_TRUE(file.Open(KStage::getRecordFileName(replay.level), 1));
                EXPECT_EQ(file.Write(record.data(), int(record.size())), int(record.size()));
                EXPECT_TRUE(file.Close());
            }
            StartLevel(frames, replay, true);
            if (frames > kReplayFrameLimit) return quit();
            if (frames < 10 || !end.empty()) return;
            const auto stage = RunningStage();
            if (!stage) return;
            const std::shared_ptr<KGameLogic> logic = KGameLogic::getDefault();
            if (drawn) {
                logic->setSpeed(5.0f);
                if (over(stage)) quit();
                return;
            }
            if (!shot.empty()) return;
            // From here on every tick is one of the slice's, each followed by the look at the end.
            RunLogicSlice(
                [&] {
                    if (over(stage) || ticks > kReplayTickLimit) {
                        quit();
                        return true;
                    }
                    return !shot.empty() || (replay.hold && replay.hold(stage));
                },
                nullptr, ticks);
        };
        game_.draw = [&] {
            if (!drawn && shot.empty()) return;
            game::onAppDraw();
            if (!shot.empty()) ShootDrawn(replay, shot);
            shot.clear();
        };
        EXPECT_EQ(Run(""), 0);
        KGameGlobal::getInstance()->replay = false;
        EXPECT_TRUE(replaying) << replay.record << " never played";
        return end;
    }

    // A shot's frame, once drawn: written under VR50_SCREENSHOT_DIR, and handed to the replay's
    // `drawn` (read back from the device only when one of them wants it).
    static void ShootDrawn(const LevelReplay& replay, const std::string& name) {
        if (!replay.drawn) return Shoot(name);
        const d3d9test::Pixels frame = ReadFrame();
        Shoot(name, frame);
        replay.drawn(name, frame);
    }

    // A scripted player's live run of a level on the logic alone, the way its record replays:
    // between two ticks `player` may answer a point to click (laid out and clicked as a frame
    // would, through the recorder). A frame `replay.shot` names is drawn before the next tick.
    // Answers the end state and fills *record with what the recorder wrote; `replay.record` and
    // `replay.mode` are not used.
    std::string Record(
        const LevelReplay& replay,
        const std::function<bool(const std::shared_ptr<KStage>&, VR50::TVec2*)>& player,
        std::string* record) {
        const auto endOf = replay.end ? replay.end : LevelResultEnd;
        std::string end;
        std::string shot;
        int frames = 0, ticks = 0;
        const auto quit = [] { VR50::TPlatform::Get()->PostQuit(0); };
        game_.update = [&](float elapsed) {
            game::onAppUpdate(elapsed);
            ++frames;
            StartLevel(frames, replay, false);
            if (frames > kReplayFrameLimit) return quit();
            if (frames < 10 || !end.empty() || !shot.empty()) return;
            const auto stage = RunningStage();
            if (!stage) return;
            RunLogicSlice(
                [&] {
                    end = endOf(stage);
                    if (!end.empty()) {
                        *record = SavedRecord(replay.level);
                        quit();
                        return true;
                    }
                    if (ticks > kReplayTickLimit) {
                        quit();
                        return true;
                    }
                    if (replay.shot && !(shot = replay.shot(stage)).empty()) return true;
                    return replay.hold && replay.hold(stage);
                },
                [&](VR50::TVec2* at) { return player(stage, at); }, ticks);
        };
        game_.draw = [&] {
            if (shot.empty()) return;
            game::onAppDraw();
            ShootDrawn(replay, shot);
            shot.clear();
        };
        EXPECT_EQ(Run(""), 0);
        return end;
    }
};

}  // namespace game_run
