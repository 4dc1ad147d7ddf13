// The real game with pictures missing from its asset catalogue: once without any image row, once
// without any frame map. Every screen a player passes on the way through the game is opened and
// left again: the menu's options, high scores and credits, the player chooser, the venue map (a
// click on a venue's picture and on a stone), the loading dialog, level 1 with its lesson and the
// shop the level builds, the pause menu, and back to the main menu. A missing picture leaves a
// hole in the screen, never a crash or a screen that cannot be left.
#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/KScriptInterface.h"
#include "game/screen/GameRunSupport.h"
#include "game/screen/MenuRunSupport.h"
#include "game/screen/ShopPassSupport.h"

namespace missing_pictures {

using namespace game_run;

// A stuck run's way out, in the game's own time.
constexpr Uint32 kRunLimitMs = 90000;
// The main menu's buttons and the pause menu's Main Menu.
constexpr int kOptionsX = 433, kOptionsY = 622;
constexpr int kHiscoresX = 591, kHiscoresY = 622;
constexpr int kCreditsX = 512, kCreditsY = 422;
constexpr int kPauseX = 862, kPauseY = 45;
constexpr int kPauseMainMenuX = 512, kPauseMainMenuY = 537;
// The middle of venue 1's picture on the map (its placement from the map's centre).
constexpr int kVenue1X = 512 - 400, kVenue1Y = 384 - 216;

void Post(int type, int code, int x = 0, int y = 0) {
    route_hands::PostEvent(type, code, 0, x, y);
}

void Escape() {
    Post(VR50::kEventKeyDown, 27);
    Post(VR50::kEventChar, 27);
    Post(VR50::kEventKeyUp, 27);
}

void ClickAt(int x, int y) {
    Post(VR50::kEventMouseMove, 0, x, y);
    Post(VR50::kEventLeftDown, 0, x, y);
    Post(VR50::kEventLeftUp, 0, x, y);
}

// The catalogue's rows, without those of the type (the second column).
std::string CatalogueWithout(const std::string& type, int* dropped) {
    std::istringstream in(ReadText(std::string(BLOOMRALLY_ASSETS_DIR) + "/assets.csv"));
    std::string kept;
    *dropped = 0;
    for (std::string row; std::getline(in, row);) {
        const size_t comma = row.find(',');
        const std::string kind = comma == std::string::npos
                                     ? ""
                                     : row.substr(comma + 1, row.find(',', comma + 1) - comma - 1);
        if (kind == type) {
            ++*dropped;
            continue;
        }
        kept += row + "\n";
    }
    return kept;
}

class MissingPictures : public GameRun, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        GameRun::SetUp();
        if (HasFatalFailure()) return;
        int dropped = 0;
        catalogue_ = CatalogueWithout(GetParam(), &dropped);
        ASSERT_GT(dropped, 0) << GetParam();
        // The game reads its catalogue through the engine's files: a memory file of the name,
        // registered once the file system has scanned the built tree, stands in for its own.
        game_.init = [this](const char* line) {
            VR50::AddMemoryFile("assets.csv", catalogue_.data(), std::uint32_t(catalogue_.size()));
            return game::ldInit(line);
        };
    }
    void TearDown() override {
        VR50::AddMemoryFile("assets.csv", nullptr, 0);
        GameRun::TearDown();
    }

    // Runs the route's steps in order; answers the steps done, with the screens seen on the way.
    size_t RunSteps(const std::vector<RouteStep>& steps, std::vector<std::string>* screens,
                    const std::string& line) {
        RouteSteps route(steps);
        RunGame(
            [&](int frame) {
                if (frame == 1) GainFocus();
                const std::string top = TopName();
                if (screens->empty() || screens->back() != top) screens->push_back(top);
                // The loading dialog's waits run on its own logic: five ticks a frame.
                if (top == "DialogLoad") KGameLogic::getDefault()->setSpeed(5.0f);
                if (PlayedLongerThan(kRunLimitMs)) return false;
                return route.Frame(route_);
            },
            line);
        return route.Done();
    }

    std::string catalogue_;
};

// The way to the pause menu that the level offers now: Pause when it is enabled, else the
// lesson's Skip, then OK on its question. Chosen afresh at each try of the route's act.
void PauseOrSkipAct() {
    if (TopName() != "game") return;
    const VR50::TWindow* pause = KStage::findPauseButton();
    if (pause != nullptr && (pause->GetFlags() & VR50::kWindowEnabled) != 0) {
        return ClickAt(kPauseX, kPauseY);
    }
    if (const auto box = PopUp("CONFIRM")) {
        if (const auto ok = box->findChild("confirm_button_ok", -1)) {
            ClickAt(int(ok->getWorldPosition().x), int(ok->getWorldPosition().y));
        }
        return;
    }
    const std::shared_ptr<KGameMain> main = FindGameMain();
    const auto skip =
        main ? std::dynamic_pointer_cast<KButton>(main->findChild(KGameMain::kSkipButtonName, -1))
             : nullptr;
    if (skip) {
        const VR50::TVec2 point = FreePointOn(skip, nullptr);
        ClickAt(int(point.x), int(point.y));
    }
}

bool PauseOff() {
    const VR50::TWindow* pause = KStage::findPauseButton();
    return pause != nullptr && (pause->GetFlags() & VR50::kWindowEnabled) == 0;
}

bool Playing(int level) {
    const std::shared_ptr<KStage> stage = RunningStage();
    return stage && stage->isPlaying() && stage->getCurrentLevel() == level;
}

// The route through every screen. With `lessonFirst` the first press of Pause waits until the
// lesson has switched Pause off, as a busy machine's late frame may find it.
std::vector<RouteStep> EveryScreen(bool lessonFirst) {
    const auto pressAct = [](int x, int y) { return [x, y] { ClickAt(x, y); }; };
    const auto players = [] {
        KScriptInterface* settings = KScriptInterface::getInstance();
        return settings != nullptr && settings->GetNumUsers() >= 1;
    };
    return {
        {"the menu's Options", TopIs("mainmenu"), 10, pressAct(kOptionsX, kOptionsY),
         TopIs("optionsmenu")},
        {"Escape on the options", TopIs("optionsmenu"), 10, Escape, TopIs("mainmenu")},
        {"the menu's High Scores", TopIs("mainmenu"), 10, pressAct(kHiscoresX, kHiscoresY),
         TopIs("hiscorescreen")},
        {"Escape on the high scores", TopIs("hiscorescreen"), 10, Escape, TopIs("mainmenu")},
        {"the menu's Credits", TopIs("mainmenu"), 10, pressAct(kCreditsX, kCreditsY),
         TopIs("credits")},
        {"Escape on the credits", TopIs("credits"), 10, Escape, TopIs("mainmenu")},
        {"the menu's Play", TopIs("mainmenu"), 10, pressAct(kPlayX, kPlayY), TopIs("chooseplayer")},
        {"a name typed", TopIs("chooseplayer"), 10, [] { menu_run::Type("Maren"); }, Taken},
        {"the chooser's Add", TopIs("chooseplayer"), 5,
         pressAct(MenuToLevel::kAddX, MenuToLevel::kAddY), players},
        {"the chooser's OK", TopIs("chooseplayer"), 5,
         pressAct(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY),
         [] { return TopName() != "chooseplayer"; }},
        // The map, once it has selected its level: a venue's picture, then level 1's stone.
        {"venue 1's picture",
         [] {
             return TopName() == "metamap" && KDialogMetaMap::scriptNumber("gCurrentLevel") >= 1;
         },
         10, pressAct(kVenue1X, kVenue1Y), Taken},
        {"level 1's stone", TopIs("metamap"), 5,
         pressAct(MenuToLevel::kStones[0][0], MenuToLevel::kStones[0][1]), Taken},
        {"the map's Play", TopIs("metamap"), 5,
         pressAct(MenuToLevel::kMapPlayX, MenuToLevel::kMapPlayY),
         [] { return TopName() != "metamap"; }},
        // Level 1: its intro, its lesson under way, the pause menu closed and opened again,
        // and its Main Menu. The lesson may have switched Pause off by the time either press
        // comes: its Skip (and OK) first, then Pause.
        {"the intro's Start!", [] { return TopName() == "game" && IntroAtRest(); }, 1,
         pressAct(kIntroStartX, kIntroStartY), [] { return !IntroAtRest(); }},
        // (The forced case: nothing is given until the lesson holds Pause.)
        {"the lesson's hold on Pause", [] { return TopName() == "game" && Playing(1); }, 1, [] {},
         [lessonFirst] { return !lessonFirst || PauseOff(); }},
        {"Pause in level 1", [] { return TopName() == "game" && Playing(1); }, 20, PauseOrSkipAct,
         TopIs("pausemenu")},
        {"Escape on the pause menu", TopIs("pausemenu"), 10, Escape, TopIs("game")},
        {"Pause again", nullptr, 10, PauseOrSkipAct, TopIs("pausemenu")},
        {"the pause menu's Main Menu", TopIs("pausemenu"), 10,
         pressAct(kPauseMainMenuX, kPauseMainMenuY), TopIs("mainmenu")},
    };
}

TEST_P(MissingPictures, EveryScreenOpensAndIsLeftWithoutThem) {
    const std::vector<RouteStep> steps = EveryScreen(false);
    std::vector<std::string> screens;
    const size_t done = RunSteps(steps, &screens, "");
    std::string path;
    for (const std::string& screen : screens) path += screen + " ";
    EXPECT_EQ(done, steps.size()) << "stuck before step " << done << " on the way " << path << "; "
                                  << route_.Report();
}

// The press of Pause that CI lost: given once the lesson has switched Pause off, it finds the
// lesson's Skip instead, and the route goes on.
using LostPress = MissingPictures;
TEST_P(LostPress, ThePauseMenuIsReachedPastTheLessonsSkip) {
    const std::vector<RouteStep> steps = EveryScreen(true);
    std::vector<std::string> screens;
    const size_t done = RunSteps(steps, &screens, "");
    EXPECT_EQ(done, steps.size()) << "stuck before step " << done << "; " << route_.Report();
}
INSTANTIATE_TEST_SUITE_P(Catalogue, LostPress, ::testing::Values("map"),
                         [](const ::testing::TestParamInfo<const char*>&) {
                             return std::string("NoFrameMaps");
                         });

INSTANTIATE_TEST_SUITE_P(Catalogue, MissingPictures, ::testing::Values("image", "map"),
                         [](const ::testing::TestParamInfo<const char*>& kind) {
                             return std::string(kind.param) == "image" ? "NoImages" : "NoFrameMaps";
                         });

}  // namespace missing_pictures
