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

std::string TopName() {
    return game::topModalName().c_str();
}

void Post(int type, int code, int x = 0, int y = 0) {
    VR50::TPlatform::Get()->GetData()->PostEvent(type, code, 0, x, y, true);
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

// One screen of the way: once `top` is the top level (any, when null) and `ready` holds (for
// `settle` frames in all), `act` runs each frame until it answers true.
struct Step {
    const char* top;
    int settle;
    std::function<bool()> ready;
    std::function<bool()> act;
};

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

    // Runs the steps in order; answers the steps done, with the screens seen on the way.
    size_t RunSteps(const std::vector<Step>& steps, std::vector<std::string>* screens,
                    const std::string& line) {
        size_t next = 0;
        int since = 0;
        RunGame(
            [&](int frame) {
                if (frame == 1) GainFocus();
                const std::string top = TopName();
                if (screens->empty() || screens->back() != top) screens->push_back(top);
                // The loading dialog's waits run on its own logic: five ticks a frame.
                if (top == "DialogLoad") KGameLogic::getDefault()->setSpeed(5.0f);
                if (next >= steps.size() || PlayedLongerThan(kRunLimitMs)) return false;
                const Step& step = steps[next];
                if ((step.top != nullptr && top != step.top) || (step.ready && !step.ready())) {
                    since = 0;
                    return true;
                }
                if (++since < step.settle) return true;
                if (step.act()) {
                    ++next;
                    since = 0;
                }
                return true;
            },
            line);
        return next;
    }

    std::string catalogue_;
};

bool Press(int x, int y) {
    ClickAt(x, y);
    return true;
}

// Every few frames a click until `done` holds: a press the screen did not take yet (it was
// still coming in) is given again.
std::function<bool()> ClickUntil(int x, int y, std::function<bool()> done) {
    auto frames = std::make_shared<int>(0);
    return [=] {
        if (done()) return true;
        if ((*frames)++ % 30 == 0) ClickAt(x, y);
        return false;
    };
}

// Every few frames the way to the pause menu that the level offers now: Pause when it is
// enabled, else the lesson's Skip, then OK on its question. Done once the pause menu is up.
std::function<bool()> PauseOrSkipFirst() {
    auto frames = std::make_shared<int>(0);
    return [=] {
        if (TopName() == "pausemenu") return true;
        if ((*frames)++ % 30 != 0 || TopName() != "game") return false;
        const VR50::TWindow* pause = KStage::findPauseButton();
        if (pause != nullptr && (pause->GetFlags() & VR50::kWindowEnabled) != 0) {
            return Press(kPauseX, kPauseY), false;
        }
        if (const auto box = PopUp("CONFIRM")) {
            if (const auto ok = box->findChild("confirm_button_ok", -1)) {
                ClickAt(int(ok->getWorldPosition().x), int(ok->getWorldPosition().y));
            }
            return false;
        }
        const std::shared_ptr<KGameMain> main = FindGameMain();
        const auto skip = main ? std::dynamic_pointer_cast<KButton>(
                                     main->findChild(KGameMain::kSkipButtonName, -1))
                               : nullptr;
        if (skip) {
            const VR50::TVec2 point = FreePointOn(skip, nullptr);
            ClickAt(int(point.x), int(point.y));
        }
        return false;
    };
}

bool Playing(int level) {
    const std::shared_ptr<KStage> stage = RunningStage();
    return stage && stage->isPlaying() && stage->getCurrentLevel() == level;
}

TEST_P(MissingPictures, EveryScreenOpensAndIsLeftWithoutThem) {
    const std::vector<Step> steps = {
        {"mainmenu", 10, nullptr, [] { return Press(kOptionsX, kOptionsY); }},
        {"optionsmenu", 10, nullptr, [] { return Escape(), true; }},
        {"mainmenu", 10, nullptr, [] { return Press(kHiscoresX, kHiscoresY); }},
        {"hiscorescreen", 10, nullptr, [] { return Escape(), true; }},
        {"mainmenu", 10, nullptr, [] { return Press(kCreditsX, kCreditsY); }},
        {"credits", 10, nullptr, [] { return Escape(), true; }},
        {"mainmenu", 10, nullptr, [] { return Press(kPlayX, kPlayY); }},
        {"chooseplayer", 10, nullptr, [] { return menu_run::Type("Maren"), true; }},
        {"chooseplayer", 5, nullptr, [] { return Press(MenuToLevel::kAddX, MenuToLevel::kAddY); }},
        {"chooseplayer", 5, nullptr,
         [] { return Press(MenuToLevel::kChooserOkX, MenuToLevel::kChooserOkY); }},
        // The map, once it has selected its level: a venue's picture, then level 1's stone.
        {"metamap", 10, [] { return KDialogMetaMap::scriptNumber("gCurrentLevel") >= 1; },
         [] { return Press(kVenue1X, kVenue1Y); }},
        {"metamap", 5, nullptr,
         [] { return Press(MenuToLevel::kStones[0][0], MenuToLevel::kStones[0][1]); }},
        {nullptr, 5, nullptr,
         ClickUntil(MenuToLevel::kMapPlayX, MenuToLevel::kMapPlayY,
                    [] { return TopName() != "metamap"; })},
        // Level 1: its intro, its lesson under way, the pause menu closed and opened again,
        // and its Main Menu.
        {"game", 1, IntroAtRest, [] { return Press(kIntroStartX, kIntroStartY); }},
        {"game", 20, [] { return Playing(1); }, [] { return Press(kPauseX, kPauseY); }},
        {"pausemenu", 10, nullptr, [] { return Escape(), true; }},
        // The lesson may have switched Pause off by now: its Skip (and OK) first, then Pause.
        {nullptr, 10, nullptr, PauseOrSkipFirst()},
        {"pausemenu", 10, nullptr, [] { return Press(kPauseMainMenuX, kPauseMainMenuY); }},
        {"mainmenu", 10, nullptr, [] { return true; }},
    };
    std::vector<std::string> screens;
    const size_t done = RunSteps(steps, &screens, "");
    std::string path;
    for (const std::string& screen : screens) path += screen + " ";
    EXPECT_EQ(done, steps.size()) << "stuck before step " << done << " on the way " << path;
}

INSTANTIATE_TEST_SUITE_P(Catalogue, MissingPictures, ::testing::Values("image", "map"),
                         [](const ::testing::TestParamInfo<const char*>& kind) {
                             return std::string(kind.param) == "image" ? "NoImages" : "NoFrameMaps";
                         });

}  // namespace missing_pictures
