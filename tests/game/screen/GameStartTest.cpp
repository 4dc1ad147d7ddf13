// The game started through its own callbacks on the engine (SDL offscreen, real GL frames) with
// the built asset tree: it opens into the main menu, which a focus loss leaves as it is, and its
// main menu matches the reference image.
#include <SDL.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "GameRunSupport.h"
#include "core/assets/AssetLoader.h"
#include "core/base/Encryption.h"
#include "core/files/Settings.h"
#include "d3d9/d3d9_test_util.h"
#include "game/app/GameEntry.h"
#include "game/core/KErrorHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameLogic.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/core/ScriptQueue.h"
#include "game/garden/KMap.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/menu/THiscore.h"
#include "game/menu/TLoading.h"
#include "game/menu/TOptions.h"
#include "game/menu/TRolloverWindow.h"
#include "game/menu/TServerSubmit.h"
#include "game/screen/GameWindowClasses.h"
#include "game/screen/KGame.h"
#include "game/screen/KGameFlow.h"
#include "game/screen/KGameMain.h"
#include "game/screen/KGameStage.h"
#include "game/screen/KTutorial.h"
#include "game/screen/TCustomCursor.h"
#include "game/screen/TMainMenu.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameCursor.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/stage/KStage.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32_backend.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/controls/Text.h"
#include "platform/online/LdHiscoresData.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"
#include "support/HeapInUse.h"

namespace {

using namespace game_run;
using namespace VR50;

// The game as it starts for a player, its menu running its effects.
class GameStart : public GameRun {
protected:
    GameStart() { menuEffects_ = true; }

    // A player made as the game makes one, in a run of its own: the game started again in the
    // same folders greets her on the menu.
    void MakePlayer(const char* name) {
        RunGame([&](int n) {
            if (n == 5) KScriptInterface::getInstance()->CreateNewUser(name);
            return n < 10;
        });
    }
};

TEST_F(GameStart, StartsIntoTheMainMenu) {
    std::string top;
    std::string screen;
    bool menuFound = false;
    bool welcomeVisible = true;
    std::string title, medal;
    int iconSize = 0;
    std::vector<std::string> wrongTypes;
    RunGame([&](int frame) {
        if (frame < 10) return true;
        top = TopName();
        screen = KGameFlow::getInstance()->getCurrentName().c_str();
        TModalWindow* modal = TWindowManager::Instance()->GetTopModal();
        TWindow* menu = modal != nullptr ? modal->FindChildWindow("menu", -1) : nullptr;
        menuFound = WindowCast<TMainMenu>(menu) != nullptr;
        TWindow* welcome = modal != nullptr ? modal->FindChildWindow("welcome", -1) : nullptr;
        welcomeVisible = welcome != nullptr && (welcome->GetFlags() & kWindowVisible) != 0;
        TWindowScript* script = TWindowManager::Instance()->GetWindowScript();
        const std::pair<const char*, TWindowClassId> types[] = {
            {"MainMenu", TMainMenu::ClassId()},
            {"Loading", TLoading::ClassId()},
            {"OptionsWindow", TOptions::ClassId()},
            {"HiscoreWindow", THiscore::ClassId()},
            {"ChoosePlayerWindow", TChoosePlayer::ClassId()},
            {"CreditsWindow", TCredits::ClassId()},
            {"RolloverWindow", TRolloverWindow::ClassId()},
            {"DialogMetaMap", KDialogMetaMap::ClassId()},
            {"DialogComic", TWindow::ClassId()},
            {"GameWindow", KGame::getFactory()},
            {"DialogLoad", KDialogLoad::ClassId()},
            {"Button", KUpgradesButton::ClassId()},
            {"Flash", FlashContainer::ClassId()},
            {"SubmitWindow", TServerSubmit::ClassId()},
            {"TextEdit", TCustomTextEdit::ClassId()},
        };
        for (const auto& type : types) {
            if (script->FindWindowType(type.first) != type.second) wrongTypes.push_back(type.first);
        }
        title = GetSetting(kSettingWindowTitle, "").c_str();
        iconSize = win32::detail::IconPicture(win32::LoadIcon(nullptr, 99)).width;
        medal = GetSetting("ldgamemedalname10", "").c_str();
        return false;
    });
    EXPECT_EQ(top, "mainmenu");
    EXPECT_EQ(screen, "mainmenu");
    EXPECT_TRUE(menuFound);
    EXPECT_FALSE(welcomeVisible) << "no player profile yet: no greeting";
    EXPECT_TRUE(wrongTypes.empty()) << wrongTypes.front();
    EXPECT_EQ(title, "Bloom Rally");
    EXPECT_EQ(iconSize, 64) << "the window's icon is the program's icon resource 99";
    EXPECT_EQ(medal, "bloom_medal10");
}

// A strings file a player was handed, in the player's folder: the window title made of 26,600
// escapes naming a label of 81,000 characters (2.15 GB expanded: it crashed every start), and a
// menu button naming a thousand font faces that are no font (each kept a copy of the fallback
// font). The game reaches its main menu about as quickly as without the file and holds about
// the same memory there; the title reads "#####", told once in the log.
TEST_F(GameStart, AHandedStringsFileThatMultipliesTextReachesTheMenu) {
    std::string top;
    std::string title;
    long heapKb = 0;  // what the game holds on the menu
    const auto toMenu = [&] {
        const auto start = std::chrono::steady_clock::now();
        RunGame([&](int frame) {
            top = TopName();
            if (frame < 10 || (top != "mainmenu" && frame < 2000)) return true;
            title = GetSetting(kSettingWindowTitle, "").c_str();
            heapKb = long(VR50::test::HeapInUse() / 1024);
            return false;
        });
        return std::chrono::steady_clock::now() - start;
    };
    const auto plain = toMenu();
    ASSERT_EQ(top, "mainmenu");
    ASSERT_EQ(title, "Bloom Rally");
    const long plainHeapKb = heapKb;

    const auto row = [](const std::string& label, const std::string& text) {
        return "<Row><Cell><Data ss:Type=\"String\">" + label +
               "</Data></Cell><Cell><Data ss:Type=\"String\">" + text + "</Data></Cell></Row>";
    };
    std::string escapes;
    for (int i = 0; i < 26600; ++i) escapes += "%long%";
    std::string faces;
    for (int i = 0; faces.size() < 60000; ++i) {
        faces += "&lt;font face=\"fonts/none" + std::to_string(i) + ".mvec\"&gt;C&lt;/font&gt;";
    }
    const std::string file = "<Workbook><Table>" + row("long", std::string(81000, 'A')) +
                             row("windowtitle", escapes) + row("menu_credits", faces) +
                             "</Table></Workbook>";
    const std::string folder = root_ + "/xdg/Ludara/bloom-rally/";
    const auto start = beforeEntry_;
    beforeEntry_ = [&] {
        start();
        std::filesystem::create_directories(folder);
        std::ofstream(folder + "strings_handed.xml", std::ios::binary) << file;
    };
    const auto handed = toMenu();
    EXPECT_EQ(top, "mainmenu");
    EXPECT_EQ(title, "#####");
    const auto ms = [](std::chrono::steady_clock::duration d) {
        return long(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    };
    EXPECT_LT(handed, plain + std::chrono::seconds(5))
        << ms(handed) << " ms to the menu, " << ms(plain) << " ms without the file";
    EXPECT_LT(heapKb - plainHeapKb, 50 * 1024) << "KB more than without the file";
    const std::string log = ReadText(GetLogFilePath().c_str());
    const std::string told = "String for label 'windowtitle' refused: it expands past 65536 bytes";
    const size_t first = log.find(told);
    EXPECT_NE(first, std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find(told, first + 1), std::string::npos) << "told once";
}

// A first start's profile file is committed after the first frame: its commit waits for the disk
// several times, seconds each on a disk busy with other programs' writes, and the window would
// stay black that long. The header's change counter (bytes 24-27) counts the commits.
TEST_F(GameStart, AFirstStartCommitsItsProfileFileAfterTheFirstFrame) {
    const std::string file = root_ + "/xdg/Ludara/bloom-rally/prefsdb.dat";
    const auto commits = [&file] {
        std::ifstream in(file, std::ios::binary);
        const std::string bytes{std::istreambuf_iterator<char>(in), {}};
        if (bytes.size() < 28) return bytes.empty() ? 0 : -1;
        int count = 0;
        for (int i = 24; i < 28; ++i) count = count * 256 + static_cast<unsigned char>(bytes[i]);
        return count;
    };
    ASSERT_FALSE(std::filesystem::exists(file));
    int atFirstFrame = -1;
    int later = -1;
    RunGame([&](int frame) {
        if (frame == 1) atFirstFrame = commits();
        if (frame < 5) return true;
        later = commits();
        return false;
    });
    EXPECT_EQ(atFirstFrame, 0);
    EXPECT_EQ(later, 1) << "committed once, before the run ends";
}

// The game started again in the same process (as a test program's runs go) binds its script
// globals into the new script state, though the objects behind them outlived the first run or
// were made between the runs with no state to bind in. Without "needLoad" the game screen opens
// a loading dialog of its own after the map's.
TEST_F(GameStart, AStartAfterAnEarlierRunBindsTheScriptGlobalsAgain) {
    RunGame([](int frame) { return frame < 3; });
    (void)KGameGlobal::getInstance();
    std::vector<std::string> unbound;
    RunGame([&](int frame) {
        if (frame < 3) return true;
        lua_State* state = game::GameScriptState();
        for (const char* name : {"needLoad", "setBackgroundMusic", "setBackgroundMusicMainMenu"}) {
            lua_getglobal(state, name);
            if (!lua_isfunction(state, -1)) unbound.push_back(name);
            lua_pop(state, 1);
        }
        return false;
    });
    EXPECT_TRUE(unbound.empty()) << unbound.front();
}

// Losing the focus on the menu opens no pause card: the menu has no level to pause. Its music
// plays on and its logic runs, through a second focus loss and the focus coming back.
TEST_F(GameStart, FocusLossLeavesTheMenuAndItsMusic) {
    std::vector<std::string> tops;
    std::vector<std::string> music;
    std::vector<int> runStates;
    std::vector<size_t> modalDepth;
    RunGame([&](int frame) {
        if (frame % 10 != 0) return true;
        tops.push_back(TopName());
        music.push_back(KGameAudio::getInstance()->getBackgroundMusic().c_str());
        runStates.push_back(KGameLogic::getDefault()->getGameState()->getCurrent());
        modalDepth.push_back(KGameFlow::getInstance()->getModalStack().size());
        // Nothing on the menu answers the focus: there is nothing to wait for.
        if (frame == 10 || frame == 20) {
            Act(
                "the focus lost", [] { Post(kEventActivate, 0); }, Taken);
        }
        if (frame == 30)
            Act(
                "the focus back", [] { Post(kEventActivate, 1); }, Taken);
        return frame < 40;
    });
    const std::string menuMusic = TMainMenu::kMusic;
    EXPECT_EQ(tops, std::vector<std::string>(4, "mainmenu"));
    EXPECT_EQ(music, std::vector<std::string>(4, menuMusic));
    EXPECT_EQ(runStates, std::vector<int>(4, 0));
    EXPECT_EQ(modalDepth, std::vector<size_t>(4, 0));
}

// The intro card has slid away after its "Start!". The slide runs on the wall clock: a count of
// frames says nothing of it, as frames come faster or slower on another machine or build.
bool IntroGone() {
    return PopUp("INTRO") == nullptr;
}

// Play opens the game screen with its game window and the level's intro; once the intro is
// dismissed the pause screen leads back to the menu.
TEST_F(GameStart, PlayPauseAndBackToTheMenu) {
    std::vector<std::string> tops;
    bool gameWindow = false;
    bool introShown = false;
    std::string introText;
    int started = 0, gone = 0;
    bool toMenu = false;
    MenuToLevel toLevel;
    RunGame([&](int frame) {
        if (!toLevel.step(frame)) return frame < kToLevelFrames;
        if (started == 0) {
            if (!IntroAtRest()) return frame < kIntroFrames;
            introShown = true;
            // The card tells what the level brings, in the level's own words.
            if (const auto popUp = PopUp("INTRO")) {
                if (const auto text = std::dynamic_pointer_cast<KGameTextSprite>(
                        popUp->findChild("intro_text", -1))) {
                    introText = text->getText().c_str();
                }
            }
            tops.push_back(TopName());
            TModalWindow* modal = TWindowManager::Instance()->GetTopModal();
            gameWindow = WindowCast<KGame>(modal->FindChildWindow("gamewindow", -1)) != nullptr;
            StartFromTheIntro();
            started = frame;
            return true;
        }
        EndLesson();
        if (gone == 0) {
            if (IntroGone()) gone = frame;
            return frame < started + kIntroFrames;
        }
        if (frame == gone + 20) {
            Act(
                "Pause", [] { Click(862, 45); }, TopIs("pausemenu"));
        } else if (frame > gone + 40 && !route_.Waiting() && !toMenu) {
            tops.push_back(TopName());
            Act(
                "the pause menu's Main Menu", [] { Click(512, 537); }, TopIs("mainmenu"));
            toMenu = true;
        } else if (toMenu && !route_.Waiting()) {
            tops.push_back(TopName());
            return false;
        }
        // The way back to the menu fades out on the wall clock too.
        return frame < gone + kIntroFrames;
    });
    EXPECT_TRUE(introShown);
    EXPECT_FALSE(introText.empty()) << "the intro card shows the level's text";
    EXPECT_EQ(tops, (std::vector<std::string>{"game", "pausemenu", "mainmenu"}));
    EXPECT_TRUE(gameWindow);
}

// What the running level shows of itself, read on one frame.
struct LevelSeen {
    bool stageMade = false;
    int level = -1;
    int venue = -1;
    bool failed = true;
    bool playing = false;
    bool underTutorial = false;
    bool hud = false;
    size_t pots = 0;
    bool gardenerVisible = false;
    VR50::TVec2 gardenerAt;
    bool clockRuns = false;
    int editCells = -1;
    int walkCellsFree = -1;
};

LevelSeen SeeLevel() {
    LevelSeen seen;
    const std::shared_ptr<KGameMain> main = FindGameMain();
    auto link = main ? std::dynamic_pointer_cast<KGameStage>(main->getStage()) : nullptr;
    const std::shared_ptr<KStage> stage = link ? link->getStage() : nullptr;
    if (!stage) return seen;
    seen.stageMade = true;
    seen.level = stage->getCurrentLevel();
    seen.venue = stage->getCurrentVenue();
    seen.failed = stage->isLevelFailed();
    seen.playing = stage->isPlaying();
    seen.underTutorial = stage->getParent() == main->getTutorial();
    seen.hud = stage->getHud() && stage->getHud()->getParent() == stage;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (map) seen.pots = map->getObjects(22, -1).size();
    const auto gardener =
        stage->getPlayerHandler() ? stage->getPlayerHandler()->getPlayer() : nullptr;
    seen.gardenerVisible = gardener && gardener->isVisible();
    if (gardener) seen.gardenerAt = gardener->getPosition();
    seen.clockRuns = stage->getGameData() && !stage->getGameData()->isClockPaused();
    if (!map) return seen;
    // Play walks on the level's grid: nothing of the editor's placement tags is left, and every
    // walk obstacle of the level is blocked again.
    seen.editCells = 0;
    for (int x = 0; x < int(map->getGridSize().x); ++x) {
        for (int y = 0; y < int(map->getGridSize().y); ++y) {
            seen.editCells += map->getCellOwner(x, y) == KMap::kOwnerEdit ? 1 : 0;
        }
    }
    seen.walkCellsFree = 0;
    for (const auto& obstacle : map->getWalkObstacles()) {
        for (int x = std::max(0, obstacle->rect.left); x <= obstacle->rect.right; ++x) {
            for (int y = std::max(0, obstacle->rect.top); y <= obstacle->rect.bottom; ++y) {
                seen.walkCellsFree += map->isCellBlocked(x, y) ? 0 : 1;
            }
        }
    }
    return seen;
}

// Play on the main menu starts the first level of the first venue: the game main makes the real
// stage under its tutorial layer, the level's intro is dismissed, the level goes on to play with
// its HUD, pots and gardener on a play grid, and the frame shows the garden instead of the menu.
TEST_F(GameStart, PlayStartsTheFirstLevel) {
    TMainMenu::setFxFactory([](const str&) { return std::shared_ptr<KMenuFx>(); });
    LevelSeen seen;
    d3d9test::Pixels frame;
    int started = 0;
    MenuToLevel toLevel;
    RunGame([&](int n) {
        if (!toLevel.step(n)) return n < kToLevelFrames;
        if (started == 0) {
            if (!IntroAtRest()) return n < kIntroFrames;
            StartFromTheIntro();
            started = n;
            return true;
        }
        if (n < started + 30 || !IntroGone()) return n < started + kIntroFrames;
        seen = SeeLevel();
        frame = ReadFrame();
        return false;
    });
    ASSERT_TRUE(seen.stageMade);
    EXPECT_EQ(seen.level, 1);
    EXPECT_EQ(seen.venue, 1);
    EXPECT_FALSE(seen.failed);
    EXPECT_TRUE(seen.playing);
    EXPECT_TRUE(seen.underTutorial);
    EXPECT_TRUE(seen.hud);
    EXPECT_GT(seen.pots, 0u);
    EXPECT_TRUE(seen.gardenerVisible);
    EXPECT_EQ(seen.gardenerAt, VR50::TVec2(512, 480)) << "her venue's place on the garden path";
    EXPECT_FALSE(seen.clockRuns) << "level 1's lesson holds the clock";
    EXPECT_EQ(seen.editCells, 0);
    EXPECT_EQ(seen.walkCellsFree, 0);

    ASSERT_EQ(frame.argb.size(), size_t(kWidth * kHeight));
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/level1_play.png", frame);
    }
    d3d9test::Pixels menu;
    ASSERT_TRUE(d3d9test::ReadPng(std::string(VR50_TEST_DIR) + "/reference/mainmenu.png", &menu));
    int changed = 0;
    for (size_t i = 0; i < frame.argb.size(); ++i) {
        changed += d3d9test::ColorDistance(frame.argb[i], menu.argb[i]) > 40 ? 1 : 0;
    }
    EXPECT_GT(changed, kWidth * kHeight / 2) << "the garden covers the menu";
}

// Textures of every sprite below an entity (visible or not): the pictures a screen shows.
void CollectTextures(const VR50::TSprite& sprite, std::vector<VR50::TTextureHandle>* out) {
    if (sprite.GetTexture()) out->push_back(sprite.GetTexture());
    const auto& children = sprite.GetChildren();
    for (auto it = children.Begin(); it != children.End(); ++it) CollectTextures(**it, out);
}

void CollectTextures(const KEntityDisplay& entity, std::vector<VR50::TTextureHandle>* out) {
    if (const auto* sprite = dynamic_cast<const KGameSprite*>(&entity)) {
        if (sprite->getSprite()) CollectTextures(*sprite->getSprite(), out);
    }
    if (!entity.getChildren()) return;
    for (const auto& child : *entity.getChildren()) {
        if (child.second) CollectTextures(*child.second, out);
    }
}

// What the game leaves to the loader thread at start (the catalogue's pictures, animations and
// sounds) is there when a screen needs it, even when the loader has loaded none of it: here the
// loader thread is held from the menu's first frame to the running level, so every asset the way
// there needs is loaded when asked for, and no picture of the level is left unloaded.
TEST_F(GameStart, AssetsLeftToTheLoaderAreThereWhenTheLevelOpens) {
    TMainMenu::setFxFactory([](const str&) { return std::shared_ptr<KMenuFx>(); });
    VR50::TLoader* loader = nullptr;
    bool held = false;
    auto release = [&] {
        if (held) loader->GetWorkLock().Unlock();
        held = false;
    };
    std::vector<VR50::TTextureHandle> textures;
    LevelSeen seen;
    int started = 0;
    MenuToLevel toLevel;
    RunGame([&](int n) {
        if (n == 1) {
            loader = VR50::TLoader::Instance();
            if (loader == nullptr) return false;
            held = loader->GetWorkLock().Lock();
        }
        if (!toLevel.step(n)) {
            if (n < kToLevelFrames) return true;
            release();
            return false;
        }
        if (started == 0) {
            if (!IntroAtRest()) {
                if (n < kIntroFrames) return true;
                release();
                return false;
            }
            StartFromTheIntro();
            started = n;
            return true;
        }
        if (n < started + 30 || !IntroGone()) return n < started + kIntroFrames;
        seen = SeeLevel();
        if (const std::shared_ptr<KGameMain> main = FindGameMain()) {
            CollectTextures(*main, &textures);
        }
        release();
        return false;
    });
    ASSERT_NE(loader, nullptr);
    ASSERT_TRUE(seen.stageMade);
    EXPECT_TRUE(seen.playing);
    EXPECT_TRUE(seen.hud);
    EXPECT_GT(seen.pots, 0u);
    EXPECT_GT(textures.size(), 20u);
    std::vector<std::string> unloaded;
    for (const VR50::TTextureHandle& texture : textures) {
        if (texture->GetLoadState() != VR50::TAsset::kLoaded) {
            unloaded.push_back(texture->GetName().c_str());
        }
    }
    EXPECT_TRUE(unloaded.empty()) << ::testing::PrintToString(unloaded);
}

// A result dialog has come to rest where the level's dialogs stand.
bool ResultAtRest(const char* kind) {
    return PopUpAt(kind, kDialogX, kDialogY);
}

// The level's results in the running game: a lost level's "Try again" starts the level anew
// (with its intro), and a won level's "Continue" goes straight on to the next level's intro.
TEST_F(GameStart, ResultDialogsLeadIntoTheLevelAgainOrTheNext) {
    TMainMenu::setFxFactory([](const str&) { return std::shared_ptr<KMenuFx>(); });
    std::vector<std::string> steps;
    std::shared_ptr<KStage> first;
    int phase = 0;
    int at = 0;
    MenuToLevel toLevel;
    RunGame([&](int n) {
        if (!toLevel.step(n)) return n < kToLevelFrames;
        if (n > 6 * kIntroFrames) return false;
        EndLesson();
        switch (phase) {
            case 0:  // the intro, dismissed; then the time runs out with the goals open
                if (!IntroAtRest()) return true;
                Shoot("game_intro");
                StartFromTheIntro();
                phase = 1;
                at = n;
                return true;
            case 1:
                if (n < at + 20 || !IntroGone()) return n < at + kIntroFrames;
                first = RunningStage();
                if (!first) return false;
                first->getGameData()->advanceClock(1.0e7f);
                phase = 2;
                return true;
            case 2:  // lost: "Try again"
                if (!ResultAtRest("LOSE")) return true;
                steps.push_back("lose");
                Shoot("game_lose");
                if (TWindow* pause =
                        TWindowManager::Instance()->GetRootWindow()->FindChildWindow("pause", -1)) {
                    steps.push_back((pause->GetFlags() & kWindowVisible) != 0 ? "pause shown"
                                                                              : "pause hidden");
                }
                Act(
                    "the result's Try again", [] { Click(kDialogX + 83, kDialogY + 191); },
                    [] { return !ResultAtRest("LOSE"); });
                phase = 3;
                return true;
            case 3:  // the same level again, from its intro; then won at once
                if (!IntroAtRest() || RunningStage() == first) return true;
                steps.push_back(str::Format("intro %d", RunningStage()->getCurrentLevel()).c_str());
                first.reset();
                StartFromTheIntro();
                phase = 4;
                at = n;
                return true;
            case 4:
                if (n < at + 20 || !IntroGone()) return n < at + kIntroFrames;
                if (const std::shared_ptr<KStage> stage = RunningStage()) stage->transitionWin();
                phase = 5;
                return true;
            case 5:  // won: "Continue"
                if (!ResultAtRest("WIN")) return true;
                steps.push_back("win");
                Shoot("game_win");
                Act(
                    "the result's Continue", [] { Click(kContinueX, kContinueY); },
                    [] { return !ResultAtRest("WIN"); });
                phase = 6;
                at = n;
                return true;
            default:  // the next level, from its intro, on the game screen
                if (!IntroAtRest() || !RunningStage() || RunningStage()->getCurrentLevel() == 1) {
                    return n < at + kIntroFrames;
                }
                steps.push_back(TopName());
                steps.push_back(str::Format("intro %d", RunningStage()->getCurrentLevel()).c_str());
                return false;
        }
    });
    EXPECT_EQ(steps, (std::vector<std::string>{"lose", "pause hidden", "intro 1", "win", "game",
                                               "intro 2"}));
}

// Counts the presses the game's input recorder hands the entity tree.
class PressCounter : public KEntityInput {
public:
    ~PressCounter() override = default;
    bool onMouseDown(int, int) override {
        ++presses;
        return false;
    }
    int presses = 0;
};

// Input reaches the game's recorder unless a blocking box ("yesnobox") is on top; the window
// manager gets it either way.
TEST_F(GameStart, ABlockingBoxKeepsInputFromTheGame) {
    auto counter = std::make_shared<PressCounter>();
    std::vector<int> presses;
    std::string top;
    RunGame([&](int frame) {
        switch (frame) {
            case 10:
                KGameLogic::getDefault()->addChild(counter, 0);
                Act(
                    "a press in the game", [] { Post(kEventLeftDown, 0); },
                    [counter] { return counter->presses > 0; });
                return true;
            case 20:
                presses.push_back(counter->presses);
                KGameFlow::getInstance()->go("goQuit");
                return true;
            case 30:
                top = TopName();
                // Kept from the game by the box: nothing answers it.
                Act(
                    "a press over the box", [] { Post(kEventLeftDown, 0); }, Taken);
                return true;
            case 40:
                presses.push_back(counter->presses);
                return false;
            default:
                return true;
        }
    });
    EXPECT_EQ(top, "yesnobox");
    EXPECT_EQ(presses, (std::vector<int>{1, 1}));
}

// A game error opens the error dialog over the menu; its texts arrive as values, quotes and all.
TEST_F(GameStart, AGameErrorOpensTheErrorDialog) {
    std::string top;
    std::string body;
    RunGame([&](int frame) {
        if (frame == 10) KErrorHandler::showError(KErrorHandler::kLevelNotFound, "level 'x' ]] \"");
        if (frame < 20) return true;
        top = TopName();
        TModalWindow* modal = TWindowManager::Instance()->GetTopModal();
        if (auto* text = WindowCast<TText>(modal->FindChildWindow("body", -1))) {
            body = text->GetLabel().c_str();
        }
        return false;
    });
    EXPECT_EQ(top, "dialogerror");
    EXPECT_EQ(body, "level 'x' ]] \"");
}

// The saved-scores file as the game writes it: the text enciphered with the game's key and
// summed; a hostile one passes every check but the parse.
std::string SavedScoresFile(const std::string& text) {
    TEncryption cipher(GetSetting(kSettingEncryptionKey, ""));
    const int plainLength = int(text.size()) + 1;
    const int needed = cipher.Encrypt(text.c_str(), plainLength, nullptr, 0, false);
    std::string block(std::size_t(needed > 0 ? needed : 0) + 8, '\0');
    if (needed <= 0 || cipher.Encrypt(text.c_str(), plainLength, block.data(), needed, false) != 0)
        return std::string();
    const uint32_t sum =
        TLdHiscoresData::Checksum(reinterpret_cast<const uint8_t*>(block.data()), needed);
    const uint8_t sumBytes[4] = {uint8_t(sum), uint8_t(sum >> 8), uint8_t(sum >> 16),
                                 uint8_t(sum >> 24)};
    if (cipher.Encrypt(sumBytes, 4, block.data() + needed, 8, false) != 0) return std::string();
    return block;
}

// Saved files that do not read back, or cannot be written, at start: the game reaches its main
// menu, and over it the error dialog tells the player once what was reset (progress, or only
// the high scores) or that progress cannot be saved, naming the file and its folder. What could
// not be read is kept whole beside it.
struct SaveCase {
    std::string prefs;   // the bytes of prefsdb.dat; "/" makes it a folder, "" none
    std::string scores;  // the saved-scores text, enciphered at start; "" none
    bool garbageScores;  // the scores file is garbage rather than a valid one
    const char* title;
    std::vector<const char*> words;
    std::vector<const char*> keptAside;
    const char* shot;
};

class SaveNotices : public GameStart {
protected:
    void Check(const SaveCase& c) {
        const std::string folder = root_ + "/xdg/Ludara/bloom-rally/";
        std::map<std::string, std::string> written;
        const auto start = beforeEntry_;
        beforeEntry_ = [&] {
            start();
            std::filesystem::create_directories(folder);
            if (c.prefs == "/") {
                std::filesystem::create_directories(folder + "prefsdb.dat");
            } else if (!c.prefs.empty()) {
                written["prefsdb.dat"] = c.prefs == "-" ? "" : c.prefs;
            }
            if (!c.scores.empty()) written["hiscore.dat"] = SavedScoresFile(c.scores);
            if (c.garbageScores) written["hiscore.dat"] = std::string(64, 'z');
            for (const auto& [name, bytes] : written) {
                std::ofstream(folder + name, std::ios::binary) << bytes;
            }
        };
        std::string title, body;
        int shown = 0;
        std::vector<KScriptInterface::SaveNotice> later{
            {KScriptInterface::SaveNotice::kProgressReset, ""}};
        RunGameAtHome([&](int frame) {
            if (frame < 20) return true;
            if (frame < 60) {
                if (TopName() != "dialogerror" || shown++ > 0) return true;
                Shoot(c.shot);
                title = DialogText("title");
                body = DialogText("body");
                return true;
            }
            later = KScriptInterface::getInstance()->takeSaveNotices();
            return false;
        });
        EXPECT_GT(shown, 0);
        EXPECT_NE(title.find(c.title), std::string::npos) << title;
        for (const char* words : c.words) EXPECT_NE(body.find(words), std::string::npos) << body;
        EXPECT_NE(body.find("~/xdg/Ludara/bloom-rally"), std::string::npos) << body;
        EXPECT_EQ(body.find(folder), std::string::npos) << "no whole path: " << body;
        for (const char* name : c.keptAside) {
            std::ifstream copy(folder + name + ".damaged", std::ios::binary);
            EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), written[name]) << name;
        }
        for (const auto& file : written) {
            const std::string& name = file.first;
            const bool kept = std::find_if(c.keptAside.begin(), c.keptAside.end(),
                                           [&](auto k) { return name == k; }) != c.keptAside.end();
            EXPECT_EQ(std::filesystem::exists(folder + name + ".damaged"), kept) << name;
        }
        EXPECT_TRUE(later.empty()) << "told once";
    }

    std::string Folder() const { return root_ + "/xdg/Ludara/bloom-rally/"; }

    // Runs the game with HOME at the test's root, so the dialogs show the folder as "~/...".
    void RunGameAtHome(const std::function<bool(int frame)>& step) {
        const char* home = std::getenv("HOME");
        const std::string oldHome = home != nullptr ? home : "";
        setenv("HOME", root_.c_str(), 1);
        RunGame(step);
        setenv("HOME", oldHome.c_str(), 1);
    }

    // The text of the open error dialog's window `name`; empty when no error dialog is on top.
    static std::string DialogText(const char* name) {
        if (TopName() != "dialogerror") return std::string();
        TModalWindow* modal = TWindowManager::Instance()->GetTopModal();
        auto* text = WindowCast<TText>(modal->FindChildWindow(name, -1));
        return text != nullptr ? text->GetLabel().c_str() : std::string();
    }

    // Runs the game until the error dialog over the menu has been read (title and body), then
    // `after` frames more, calling `shown` once on the frame after it was read.
    void ReadNotice(std::string& title, std::string& body, const std::function<void()>& shown) {
        int at = 0;
        RunGameAtHome([&](int frame) {
            if (at == 0) {
                if (TopName() != "dialogerror") return frame < 600;
                title = DialogText("title");
                body = DialogText("body");
                at = frame;
                return true;
            }
            if (frame == at + 1 && shown) shown();
            return frame < at + 5;
        });
    }

    // The number of player rows the file holds, read as another program would.
    int StoredPlayers() const {
        sqlite3* raw = nullptr;
        int players = -1;
        if (sqlite3_open_v2((Folder() + "prefsdb.dat").c_str(), &raw, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* count = nullptr;
            if (sqlite3_prepare_v2(raw, "SELECT COUNT(*) FROM users", -1, &count, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(count) == SQLITE_ROW) {
                players = sqlite3_column_int(count, 0);
            }
            sqlite3_finalize(count);
        }
        sqlite3_close(raw);
        return players;
    }
};

// A profile file that is no database and a saved-scores file nested far past the stack's reach
// behind processing instructions (with a valid checksum): both reset, both kept.
TEST_F(SaveNotices, GarbageProfilesAndDeeplyNestedScores) {
    std::string deep;
    for (int i = 0; i < 40000; ++i) deep += "<?p x=\"><score>";
    Check({std::string(4096, 'x'),
           deep,
           false,
           "Progress Reset",
           {"progress and high scores", "prefsdb.dat.damaged, hiscore.dat.damaged"},
           {"prefsdb.dat", "hiscore.dat"},
           "save_notice_progress"});
}

// A profile file of no bytes is what a first start killed before its first commit leaves: it
// never held anything, so nothing is said of it (only the scores are reset here).
TEST_F(SaveNotices, ProfilesOfNoBytesAreNew) {
    std::string deep;
    for (int i = 0; i < 40000; ++i) deep += "<?p x=\"><score>";
    Check({"-",
           deep,
           false,
           "High Scores Reset",
           {"high scores could not be read", "Your progress is safe"},
           {"hiscore.dat"},
           "save_notice_empty_profiles"});
}

// Only the scores are lost: the dialog says so, and that progress is safe.
TEST_F(SaveNotices, GarbageScoresWithTheProfilesIntact) {
    Check({"",
           "",
           true,
           "High Scores Reset",
           {"high scores could not be read", "Your progress is safe", "hiscore.dat.damaged"},
           {"hiscore.dat"},
           "save_notice_scores"});
}

// A folder where the profile file goes: the game runs on, and says that nothing is kept.
TEST_F(SaveNotices, ProfilesThatCannotBeSaved) {
    Check({"/",
           "",
           false,
           "Progress Not Saved",
           {"cannot write its save file prefsdb.dat", "nothing from this session"},
           {},
           "save_notice_unsaved"});
}

// No home folder (neither HOME nor XDG_DATA_HOME): the profile file has nowhere to go, and the
// notice says why instead of naming a folder it does not have.
TEST_F(SaveNotices, ProfilesWithoutAHomeFolder) {
    const char* home = std::getenv("HOME");
    const std::string oldHome = home != nullptr ? home : "";
    const auto start = beforeEntry_;
    beforeEntry_ = [&] {
        start();
        ::unsetenv("HOME");
        ::unsetenv("XDG_DATA_HOME");
    };
    std::string title, body;
    ReadNotice(title, body, nullptr);
    ::setenv("HOME", oldHome.c_str(), 1);
    EXPECT_NE(title.find("Progress Not Saved"), std::string::npos) << title;
    EXPECT_NE(body.find("no home folder to keep its save file prefsdb.dat in"), std::string::npos)
        << body;
    EXPECT_NE(body.find("nothing from this session"), std::string::npos) << body;
    EXPECT_EQ(body.find("user:"), std::string::npos) << body;
    EXPECT_EQ(body.find(" in\n\n"), std::string::npos) << "no empty folder line: " << body;
}

// Another program (another copy of the game) holds the profile file at the start: the menu
// comes with the player it knew and the notice that nothing is kept; a player made meanwhile
// lives in memory, and none reaches the file when the lock has gone.
TEST_F(SaveNotices, ProfilesHeldByAnotherProgram) {
    MakePlayer("Ann");
    sqlite3* holder = nullptr;
    const auto start = beforeEntry_;
    beforeEntry_ = [&] {
        start();
        ASSERT_EQ(sqlite3_open((Folder() + "prefsdb.dat").c_str(), &holder), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
    };
    std::string title, body, player;
    int players = 0;
    ReadNotice(title, body, [&] {
        KScriptInterface* settings = KScriptInterface::getInstance();
        player = settings->getCurrentUserName().c_str();
        settings->CreateNewUser("Bob");
        players = settings->GetNumUsers();
    });
    sqlite3_close(holder);
    EXPECT_NE(title.find("Progress Not Saved"), std::string::npos) << title;
    EXPECT_NE(body.find("cannot write its save file prefsdb.dat"), std::string::npos) << body;
    EXPECT_EQ(player, "Ann");
    EXPECT_EQ(players, 2) << "the new player is there for this run";
    EXPECT_EQ(StoredPlayers(), 1) << "and not in the file";
}

// Another copy of the game takes the profile file while this one runs: the first write waits once,
// the player is told at once, over the screen she is on, and the new player reaches no file.
TEST_F(SaveNotices, ProfilesHeldLaterInTheRun) {
    MakePlayer("Ann");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((Folder() + "prefsdb.dat").c_str(), &holder), SQLITE_OK);
    std::string before, title, body;
    int players = 0, madeAt = 0;
    RunGameAtHome([&](int frame) {
        if (frame < 20) return true;
        if (madeAt == 0) {
            before = TopName();
            EXPECT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            KScriptInterface::getInstance()->CreateNewUser("Bob");
            players = KScriptInterface::getInstance()->GetNumUsers();
            madeAt = frame;
            return true;
        }
        if (TopName() != "dialogerror") return frame < madeAt + 100;
        title = DialogText("title");
        body = DialogText("body");
        return false;
    });
    sqlite3_close(holder);
    EXPECT_NE(before, "dialogerror") << "nothing to tell before";
    EXPECT_NE(title.find("Progress Not Saved"), std::string::npos) << title;
    EXPECT_NE(body.find("cannot write its save file prefsdb.dat"), std::string::npos) << body;
    EXPECT_NE(body.find("~/xdg/Ludara/bloom-rally"), std::string::npos) << body;
    EXPECT_EQ(players, 2) << "the new player is there for this run";
    EXPECT_EQ(StoredPlayers(), 1) << "and not in the file, whole or half-made";
}

// The high scores cannot be written later in the run while progress still is (a folder stands
// where the file goes: the temporary beside it cannot replace it, as in a read-only folder whose
// files are writable). The player is told once, over the screen she is on, that the high scores
// file is not written; a second refused save says nothing more.
TEST_F(SaveNotices, ScoresThatCannotBeSavedLaterInTheRun) {
    MakePlayer("Ann");
    std::string before, title, body;
    std::vector<KScriptInterface::SaveNotice> later{
        {KScriptInterface::SaveNotice::kProgressReset, ""}};
    int madeAt = 0;
    RunGameAtHome([&](int frame) {
        if (frame < 20) return true;
        KScriptInterface* settings = KScriptInterface::getInstance();
        if (madeAt == 0) {
            before = TopName();
            std::filesystem::remove(Folder() + "hiscore.dat");
            std::filesystem::create_directories(Folder() + "hiscore.dat");
            settings->getMedalData()->AddLocalScore(3000, true, "");
            madeAt = frame;
            return true;
        }
        if (title.empty()) {
            if (TopName() != "dialogerror") return frame < madeAt + 100;
            title = DialogText("title");
            body = DialogText("body");
            settings->getMedalData()->AddLocalScore(4000, true, "");
            return true;
        }
        later = settings->takeSaveNotices();
        return false;
    });
    EXPECT_NE(before, "dialogerror") << "nothing to tell before";
    EXPECT_NE(title.find("High Scores Not Saved"), std::string::npos) << title;
    EXPECT_NE(body.find("cannot write its high scores file hiscore.dat"), std::string::npos)
        << body;
    EXPECT_NE(body.find("~/xdg/Ludara/bloom-rally"), std::string::npos) << body;
    EXPECT_TRUE(later.empty()) << "told once";
    EXPECT_TRUE(std::filesystem::is_directory(Folder() + "hiscore.dat"));
}

// The refusal comes as the player leaves a screen (the chooser's OK makes her profile, then goes on
// to the map): the notice opens over the map, and the map's change does not take its place.
TEST_F(SaveNotices, ProfilesHeldAsTheScreenChanges) {
    MakePlayer("Ann");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((Folder() + "prefsdb.dat").c_str(), &holder), SQLITE_OK);
    std::string title, screen;
    bool mapBelow = false;
    int madeAt = 0, shownAt = 0;
    RunGameAtHome([&](int frame) {
        if (frame < 20) return true;
        if (madeAt == 0) {
            EXPECT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            // As the chooser's OK: the refused profile, then the change to the map from the
            // script, which serves the notice queued behind it in the same pass.
            KScriptInterface::getInstance()->CreateNewUser("Bob");
            EXPECT_TRUE(game::QueueScriptCall("doTransition", {"goMetaMap"}));
            madeAt = frame;
            return true;
        }
        // Read a while after it opened: a change queued before it would come on the next frames.
        screen = KGameFlow::getInstance()->getCurrentName().c_str();
        title = DialogText("title");
        TWindow* below = TWindowManager::Instance()->GetTopModal()->GetParent();
        mapBelow = below != nullptr && below->FindChildWindow("metamap", -1) != nullptr;
        if (!title.empty() && shownAt == 0) shownAt = frame;
        return shownAt == 0 ? frame < madeAt + 200 : frame < shownAt + 30;
    });
    sqlite3_close(holder);
    EXPECT_NE(title.find("Progress Not Saved"), std::string::npos) << title;
    EXPECT_EQ(screen, "metamap");
    EXPECT_TRUE(mapBelow) << "the map is the screen under the notice";
}

// The map is whole when its build returns, before it has run a frame of its own: a notice that
// opens over it at once stops its frames until the player closes it (on a quick machine the map's
// first timer has not come due by then), and the map under it must not be ten blank stones piled
// at the corner under a "10". Read from the map's windows as its screen script leaves them, and
// again from the frames under the notice that a refused save opens over it.
TEST_F(SaveNotices, TheMapUnderANoticeIsWholeFromItsBuild) {
    MakePlayer("Ann");
    sqlite3* holder = nullptr;
    ASSERT_EQ(sqlite3_open((Folder() + "prefsdb.dat").c_str(), &holder), SQLITE_OK);
    struct Look {
        std::vector<std::pair<int, int>> places;
        std::vector<std::string> numbers;
        bool levelLabel = false;
    };
    const auto read = [](TWindow* map) {
        Look look;
        for (int i = 1; map != nullptr && i <= 10; ++i) {
            TWindow* stone = map->FindChildWindow(str::Format("%d", i), -1);
            if (stone == nullptr) continue;
            auto* number = WindowCast<TText>(stone->FindChildWindow(str::Format("sh_%d", i), -1));
            look.places.emplace_back(stone->GetRect().left, stone->GetRect().top);
            look.numbers.push_back(number != nullptr ? number->GetLabel().c_str() : "");
        }
        look.levelLabel = map != nullptr && map->FindChildWindow("levelab", -1) != nullptr;
        return look;
    };
    std::vector<Look> looks;
    bool noticed = false;
    int madeAt = 0;
    RunGameAtHome([&](int frame) {
        if (frame < 20) return true;
        TWindowManager* manager = TWindowManager::Instance();
        if (madeAt == 0) {
            // The built map, read as its build leaves it.
            TModalWindow* menu = manager->GetTopModal();
            manager->RunScriptInWindow(menu, "scripts/metamap.lua");
            TWindow* built = menu->FindChildWindow("map", -1);
            looks.push_back(read(built));
            if (built != nullptr) menu->RemoveChild(built);
            delete built;
            // The way a player meets it: the chooser's OK makes a profile the held file refuses,
            // and its change to the map comes from the script with the notice queued behind it.
            EXPECT_EQ(sqlite3_exec(holder, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr),
                      SQLITE_OK);
            KScriptInterface::getInstance()->CreateNewUser("Bob");
            EXPECT_TRUE(game::QueueScriptCall("doTransition", {"goMetaMap"}));
            madeAt = frame;
            return true;
        }
        noticed = screens_.Saw("dialogerror");
        TWindow* map = nullptr;
        for (TWindow* level = manager->GetTopModal(); level != nullptr && map == nullptr;
             level = level->GetParent()) {
            map = level->FindChildWindow("map", -1);
        }
        if (map == nullptr) return frame < madeAt + 200;
        looks.push_back(read(map));
        // On until the notice has come over it.
        return !noticed && frame < madeAt + 200;
    });
    sqlite3_close(holder);
    EXPECT_TRUE(noticed);
    ASSERT_GE(looks.size(), 2u) << "the built map, then the map of the screen change";
    for (std::size_t at = 0; at < looks.size(); ++at) {
        const Look& look = looks[at];
        ASSERT_EQ(look.places.size(), 10u) << "look " << at;
        for (int i = 0; i < 10; ++i) {
            EXPECT_NE(look.places[i], std::make_pair(0, 0)) << "look " << at << ", stone " << i + 1;
            EXPECT_EQ(look.numbers[i], std::to_string(i + 1))
                << "look " << at << ", stone " << i + 1;
        }
        EXPECT_TRUE(look.levelLabel) << "look " << at << ": the selected level's labels";
    }
}

// A settings file that gives the game no key: cut short in the middle of the key (it cannot be
// read), or whole but without the key. The game says which, naming that file, runs on with its
// values in memory, and leaves the saved progress as it was (no second installation in it).
TEST_F(SaveNotices, SettingsWithoutTheKey) {
    MakePlayer("Ann");
    const std::string saved = ReadText(Folder() + "prefsdb.dat");
    ASSERT_FALSE(saved.empty());
    const std::string settings = ReadText(std::string(BLOOMRALLY_ASSETS_DIR) + "/settings.xml");
    const std::size_t key = settings.find("<encryptionkey>");
    ASSERT_NE(key, std::string::npos);
    const std::size_t keyEnd = settings.find("</encryptionkey>", key);
    ASSERT_NE(keyEnd, std::string::npos);
    struct Case {
        const char* what;
        std::string file;
        const char* said;
        const char* unsaid;
    };
    const Case cases[] = {
        {"cut short", settings.substr(0, key + 20), "cannot be read", "holds no encryption key"},
        {"without the key",
         settings.substr(0, key) + settings.substr(keyEnd + std::strlen("</encryptionkey>")),
         "holds no encryption key", "cannot be read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The program's assets with that settings file.
        const std::string assets = program_ + "assets";
        std::filesystem::remove_all(assets);
        std::filesystem::create_directories(assets);
        for (const auto& entry : std::filesystem::directory_iterator(BLOOMRALLY_ASSETS_DIR)) {
            if (entry.path().filename() == "settings.xml") continue;
            std::filesystem::create_symlink(entry.path(), assets / entry.path().filename());
        }
        std::ofstream(assets + "/settings.xml", std::ios::binary) << c.file;
        beforeEntry_ = [] { game::setGameIdentity(); };
        std::string title, body;
        int players = 0;
        ReadNotice(title, body, [&] {
            KScriptInterface::getInstance()->CreateNewUser("Bob");
            players = KScriptInterface::getInstance()->GetNumUsers();
        });
        EXPECT_NE(title.find("Progress Not Saved"), std::string::npos) << title;
        EXPECT_NE(body.find("settings file settings.xml in"), std::string::npos) << body;
        EXPECT_NE(body.find("~/prog/assets"), std::string::npos) << body;
        EXPECT_NE(body.find(c.said), std::string::npos) << body;
        EXPECT_EQ(body.find(c.unsaid), std::string::npos) << body;
        EXPECT_EQ(players, 1) << "the run's own player";
        EXPECT_TRUE(ReadText(Folder() + "prefsdb.dat") == saved) << "not a byte changed";
    }
}

// Level 1 with a few seconds left: the low-time warning stands as a wooden sign at the top of
// the lawn with its text on the sign's card.
TEST_F(GameStart, TheLowTimeWarningIsAGamePanel) {
    TMainMenu::setFxFactory([](const str&) { return std::shared_ptr<KMenuFx>(); });
    d3d9test::Pixels frame;
    int phase = 0, at = 0, arrived = 0;
    std::string text, top;
    bool cardLoaded = false;
    MenuToLevel toLevel;
    RunGame([&](int n) {
        if (!toLevel.step(n)) return n < kToLevelFrames;
        // Counted from the level's arrival: the way there takes a varying number of frames.
        if (arrived == 0) arrived = n;
        if (n > arrived + kIntroFrames) return false;
        const std::shared_ptr<KStage> stage = RunningStage();
        switch (phase) {
            case 0:
                if (!IntroAtRest()) return true;
                StartFromTheIntro();
                phase = 1;
                at = n;
                return true;
            case 1:
                // The lesson begins half a second of play after the intro; on a busy machine
                // that can take more than a few frames.
                if (n < at + 20 || !stage || !IntroGone() ||
                    KTutorial::getInstance()->getState() != "TUTORIAL_START0") {
                    return n < at + kIntroFrames;
                }
                // As when the first steps of the tutorial are done.
                KTutorial::getInstance()->setState(KTutorial::kIdle);
                stage->setClockStarted(true);
                stage->getGameData()->advanceClock(
                    float(stage->getGameData()->getTimeLeft() - 4500));
                phase = 2;
                at = n;
                return true;
            case 2:  // the level stands still as soon as the warning shows
                if (!stage->findChild("runningtime", -1)) return n < at + 100;
                KGameLogic::getDefault()->pause(true);
                phase = 3;
                at = n;
                return true;
            default:
                if (n < at + 3) return true;
                if (auto shown = std::dynamic_pointer_cast<KGameTextSprite>(
                        stage->findChild("runningtime", -1))) {
                    text = shown->getText().c_str();
                }
                if (auto card = std::dynamic_pointer_cast<KGameSprite>(
                        stage->findChild("backtimewarning", -1))) {
                    const auto picture = card->getSprite()->GetTexture();
                    cardLoaded = picture && picture->GetLoadState() == VR50::TAsset::kLoaded;
                }
                top = TopName();
                frame = ReadFrame();
                Shoot("low_time_warning", frame);
                return false;
        }
    });
    EXPECT_EQ(text, "Running out of time: 4 Seconds Left!");
    EXPECT_TRUE(cardLoaded) << "the sign's card is drawn from a loaded picture";
    EXPECT_EQ(top, "game") << "nothing stands over the game screen";
    ASSERT_EQ(frame.argb.size(), size_t(kWidth * kHeight));
    // The sign's card and clock only: the garden behind turns to night at its own pace. Text
    // edges may rasterise a little differently on another Mesa.
    d3d9test::ExpectMatchesReference(Crop(frame, 320, 128, 404, 40), "low_time_warning", 3, 120);
}

TEST_F(GameStart, TheMainMenuMatchesItsReference) {
    MakePlayer("Robin");
    // The effects move with the frame timing: the reference is the menu without them.
    TMainMenu::setFxFactory([](const str&) { return std::shared_ptr<KMenuFx>(); });
    d3d9test::Pixels frame;
    std::string greeting;
    RunGame([&](int n) {
        if (n < 20) return true;
        frame = ReadFrame();
        TModalWindow* modal = TWindowManager::Instance()->GetTopModal();
        if (auto* text = WindowCast<TText>(modal->FindChildWindow("welcome", -1))) {
            greeting = text->GetLabel().c_str();
        }
        return false;
    });
    EXPECT_EQ(greeting, "Welcome, Robin!");
    ASSERT_EQ(frame.argb.size(), size_t(kWidth * kHeight));
    // Text edges may rasterise a little differently on another Mesa.
    d3d9test::ExpectMatchesReference(frame, "mainmenu", 3, 400);
}

TEST_F(GameStart, TheMenuEffectsDrawOverTheMenu) {
    MakePlayer("Robin");
    d3d9test::Pixels still;
    ASSERT_TRUE(d3d9test::ReadPng(std::string(VR50_TEST_DIR) + "/reference/mainmenu.png", &still));
    ASSERT_EQ(still.argb.size(), size_t(kWidth * kHeight));
    // The bees hover about (980, 80) over the sky. Their pictures come from the loader thread,
    // which a starved machine may give them some frames late: the frames are looked at until
    // the bees show, within the game's own 10 s.
    int changed = 0;
    RunGame([&](int n) {
        if (n < 20) return true;
        const d3d9test::Pixels frame = ReadFrame();
        if (frame.argb.size() != still.argb.size()) return false;
        changed = 0;
        for (int y = 40; y < 200; ++y) {
            for (int x = 900; x < kWidth; ++x) {
                const size_t i = size_t(y) * kWidth + size_t(x);
                changed += d3d9test::ColorDistance(frame.argb[i], still.argb[i]) > 40 ? 1 : 0;
            }
        }
        return changed <= 100 && !PlayedLongerThan(10000);
    });
    EXPECT_GT(changed, 100);
}

// A square of a frame, as its own picture.
d3d9test::Pixels Square(const d3d9test::Pixels& frame, int left, int top, int size) {
    return Crop(frame, left, top, size, size);
}

int CountDifferent(const d3d9test::Pixels& a, const d3d9test::Pixels& b) {
    int different = 0;
    for (size_t i = 0; i < a.argb.size() && i < b.argb.size(); ++i) {
        different += d3d9test::ColorDistance(a.argb[i], b.argb[i]) > 3 ? 1 : 0;
    }
    return different;
}

// The game's own cursor: its window is a top window the size of the screen, the arrow is drawn
// with its tip on the mouse position over the menu and over a modal screen, nothing is drawn
// while the mouse is outside, and the settings' switch to the system cursor takes the picture
// away (the slots emptied) until it is switched back. The zoom cursor and the drag cursor's hot
// spot are set up by the start.
TEST_F(GameStart, TheGamesCursorFollowsTheMouse) {
    MakePlayer("Robin");
    TMainMenu::setFxFactory([](const str&) { return std::shared_ptr<KMenuFx>(); });
    constexpr int kX = 300, kY = 620, kBox = 48;
    std::vector<d3d9test::Pixels> frames;
    bool topWindow = false;
    int windowWidth = 0, windowHeight = 0;
    double zoomGlobal = -1;
    std::vector<int> shownKinds;
    std::vector<bool> standardImages;
    std::vector<bool> outside;
    std::string modalTop;
    int asked = 0;
    RunGame([&](int frame) {
        TCustomCursor* cursor = dynamic_cast<TCustomCursor*>(
            KScriptInterface::getInstance() ? KScriptInterface::getInstance()->getCursor()
                                            : nullptr);
        if (cursor == nullptr) return false;
        auto note = [&] {
            frames.push_back(ReadFrame());
            shownKinds.push_back(KGameCursor::getShownKind());
            standardImages.push_back(bool(KGameCursor::getImage(0)));
            outside.push_back(cursor->isOutside());
        };
        if (frame > 50) {
            if (route_.Waiting()) return true;
            if (asked == 0) asked = frame;
            if (frame == asked + 10) {
                Act(
                    "the pointer over the question's shade", [] { MoveMouse(kX, kY); }, Taken);
            }
            if (frame < asked + 20) return true;
            modalTop = TopName();
            note();  // 4: over the question's shade
            return false;
        }
        switch (frame) {
            case 5: {
                const auto& tops = TWindowManager::Instance()->GetTopWindows();
                topWindow = std::find(tops.begin(), tops.end(), cursor) != tops.end();
                windowWidth = cursor->GetWidth();
                windowHeight = cursor->GetHeight();
                zoomGlobal =
                    TWindowManager::Instance()->GetWindowScript()->GetGlobalNumber("gCursorZoom");
                // A profile of its own, so the cursor choice is stored.
                KScriptInterface::getInstance()->CreateNewUser("Robin");
                GainFocus();
                return true;
            }
            // The pointer's moves: what they make is the cursor, read ten frames later.
            case 10:
                Act(
                    "the pointer on the menu", [] { MoveMouse(kX, kY); }, Taken);
                return true;
            case 20:
                note();  // 0: the arrow at the mouse
                Act(
                    "the pointer out of the window", [] { Post(kEventMouseLeave, 0); }, Taken);
                return true;
            case 30:
                note();  // 1: the mouse left the window
                Act(
                    "the pointer back", [] { MoveMouse(kX, kY); }, Taken);
                (void)KScriptInterface::getInstance()->ToggleCustomCursor();
                return true;
            case 40:
                note();  // 2: the system cursor
                (void)KScriptInterface::getInstance()->ToggleCustomCursor();
                return true;
            case 50:
                note();  // 3: the game's cursor again
                // Quit: its question over the shaded menu.
                Act(
                    "the menu's Quit", [] { Click(512, 510); }, TopIs("yesnobox"));
                return true;
            default:
                return true;
        }
    });
    EXPECT_TRUE(topWindow);
    EXPECT_EQ(windowWidth, kWidth);
    EXPECT_EQ(windowHeight, kHeight);
    EXPECT_EQ(zoomGlobal, 5.0);
    EXPECT_EQ(KGameCursor::getHotspot(5), TPoint(10, 10));
    ASSERT_EQ(frames.size(), 5u);
    EXPECT_EQ(shownKinds, (std::vector<int>{0, 0, 0, 0, 0}));
    EXPECT_EQ(standardImages, (std::vector<bool>{true, true, false, true, true}));
    EXPECT_EQ(outside, (std::vector<bool>{false, true, false, false, false}));
    EXPECT_EQ(modalTop, "yesnobox");
    // Shut down: the cursor table and sprite are released.
    EXPECT_EQ(KGameCursor::getCursorSprite(), nullptr);

    d3d9test::Pixels menu;
    ASSERT_TRUE(d3d9test::ReadPng(std::string(VR50_TEST_DIR) + "/reference/mainmenu.png", &menu));
    const d3d9test::Pixels menuBox = Square(menu, kX, kY, kBox);
    const d3d9test::Pixels arrow = Square(frames[0], kX, kY, kBox);
    d3d9test::ExpectMatchesReference(arrow, "cursor_arrow", 3, 20);
    EXPECT_GT(CountDifferent(arrow, menuBox), 150) << "the arrow covers the menu there";
    // Above and left of the tip the menu shows unchanged.
    EXPECT_EQ(CountDifferent(Square(frames[0], kX - kBox, kY - kBox, kBox),
                             Square(menu, kX - kBox, kY - kBox, kBox)),
              0);
    EXPECT_LE(CountDifferent(Square(frames[1], kX, kY, kBox), menuBox), 3) << "outside: no arrow";
    EXPECT_LE(CountDifferent(Square(frames[2], kX, kY, kBox), menuBox), 3) << "system cursor";
    EXPECT_LE(CountDifferent(Square(frames[3], kX, kY, kBox), arrow), 3) << "switched back";
    const d3d9test::Pixels shaded = Square(frames[4], kX, kY, kBox);
    if (const char* folder = std::getenv("VR50_SCREENSHOT_DIR"); folder && *folder) {
        d3d9test::WritePng(std::string(folder) + "/cursor_menu.png", frames[0]);
        d3d9test::WritePng(std::string(folder) + "/cursor_shaded.png", frames[4]);
    }
    // Over the modal screen's shade the arrow's body keeps its own colours (its soft edge and
    // shadow blend with what lies below).
    int same = 0, inArrow = 0;
    for (size_t i = 0; i < arrow.argb.size(); ++i) {
        if (d3d9test::ColorDistance(arrow.argb[i], menuBox.argb[i]) <= 60) continue;
        ++inArrow;
        same += d3d9test::ColorDistance(arrow.argb[i], shaded.argb[i]) <= 3 ? 1 : 0;
    }
    EXPECT_GT(same, inArrow * 3 / 4);
}

}  // namespace
