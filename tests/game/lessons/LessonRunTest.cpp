// Level 2's lesson in the running game, taken by a new player who follows only what the lesson
// shows. The player's garden from level 1 is set out as the shop would leave it: the two pots
// by the path, coloured as level 2 paints them. Each step is written under VR50_SCREENSHOT_DIR to
// be looked at. (Level 1's lesson is walked by the played-through level, tests/game/playloop;
// the game run has a program of its own, apart from the tutorial's tests on a bare device.)
#include "game/core/KGameGlobal.h"
#include "game/core/ScriptBinding.h"
#include "game/editor/EditorView.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/screen/LessonSupport.h"
#include "game/screen/ShopPassSupport.h"

namespace {

using namespace game_run;

// A stuck run's way out, in the game's own time (a slow machine's run takes no more of it).
constexpr Uint32 kLessonRunLimitMs = 180000;

class LessonRun : public GameRun {};

TEST_F(LessonRun, LevelTwoTeachesColourMatching) {
    lesson::Follower player("lesson2");
    int phase = 0;
    std::vector<std::shared_ptr<KPot>> pots;
    bool clockStill = true;
    bool hudOnTutorial = false, lessonEnded = false, tipSeen = false;
    VR50::TColorF tipTint;
    int tipPotColour = -1;
    int timeLeft = -1;
    // Pots with a plant: the lesson's two, whichever of the garden's pots it points at (the
    // shop's pack adds one to the two put in here).
    int sown = 0;
    // Level 2 opens on the map once level 1 is won.
    MenuToLevel toLevel(2, true);
    ShopPass shop;
    RunGame([&](int n) {
        const bool late = PlayedLongerThan(kLessonRunLimitMs);
        if (!toLevel.step(n) || late) return !late;
        const auto stage = RunningStage();
        if (phase == 0) {
            if (!PopUpAt("INTRO", kIntroX, kIntroY) || !stage) return true;
            const auto map = stage->getMap();
            for (const VR50::TVec2 at :
                 {VR50::TVec2(200.0f, 520.0f), VR50::TVec2(200.0f, 312.0f)}) {
                (void)map->getLoaderMapObjects()->createPot(at, VR50::str(), 0, 0);
            }
            // Painted in the map's order, as the level's pot colours are: green, then yellow.
            for (const auto& object : map->getObjects(22, -1)) {
                pots.push_back(std::dynamic_pointer_cast<KPot>(object));
            }
            pots[0]->setColor(KPlantHandler::kColorGreen);
            pots[1]->setColor(3);
            // Tokens from the venue's earlier level: the relax meter blinks from the start.
            KGameGlobal::setUserInt("tokens_venue1", 4);
            StartFromTheIntro();
            phase = 1;
            return true;
        }
        if (!stage || !stage->isPlaying()) {
            // The shop between the intro and play, passed with clicks.
            VR50::TVec2 click;
            bool due = false;
            if (shop.next(FindGameMain(), &click, &due) && due && click.x >= 0) {
                PlayerHands(int(click.x), int(click.y));
            }
            return true;
        }
        // The HUD talks to the real tutorial (its relax bonus freezes it, the stage under it
        // with it): the relax meter's blinker hangs from the tutorial.
        hudOnTutorial = hudOnTutorial || KTutorial::getInstance()->findChild("blink_token_hud", 2);
        // The colour tip's picture is the pot its arrow points at (the second, yellow), in its
        // colour.
        if (KTutorial::getInstance()->getState() == "TUTORIAL_COLOR_MATCH_RED" && !tipSeen) {
            if (const auto box = KTutorial::getInstance()->findPopUp("TUTORIAL_COLOR_MATCH_RED")) {
                for (const auto& child : *box->getChildren()) {
                    if (!editor_view::Shows(child.second, "tutorial/tutorial_img2/01")) continue;
                    tipSeen = true;
                    tipPotColour = pots[1]->getColor();
                    tipTint =
                        std::dynamic_pointer_cast<KGameSprite>(child.second)->getDrawSpec().tint;
                }
            }
        }
        KGameLogic::getDefault()->setSpeed(6.0f);
        sown = 0;
        for (const auto& object : stage->getMap()->getObjects(22, -1)) {
            const auto pot = std::dynamic_pointer_cast<KPot>(object);
            sown += pot && pot->getPlant() ? 1 : 0;
        }
        if (player.Step(
                n, stage, [](int x, int y) { PlayerHands(x, y); },
                [](const std::string& name) { Shoot(name); })) {
            // Time bonuses may add to it; on its own the clock does not count down.
            const int left = stage->getGameData()->getTimeLeft();
            clockStill = clockStill && (timeLeft < 0 || left >= timeLeft);
            timeLeft = left;
            return true;
        }
        if (player.walked.empty()) return true;
        Shoot("lesson2_after");
        // Looked at while the level is there: its tutorial goes with the game screen.
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        lessonEnded = tutorial && !tutorial->isActive();
        return false;
    });
    const std::vector<std::string> expected = {
        "TUTORIAL_SOIL_LEVEL2", "TUTORIAL_WAITING_PREPARE_SOIL2", "TUTORIAL_COLOR_MATCH_RED",
        "TUTORIAL_COLOR_MATCH_GREEN"};
    EXPECT_EQ(player.walked, expected);
    EXPECT_TRUE(hudOnTutorial);
    EXPECT_TRUE(clockStill) << "the level clock waits while the lesson runs";
    ASSERT_EQ(pots.size(), 2u);
    EXPECT_GE(sown, 2) << "both pots of the lesson sown";
    EXPECT_TRUE(lessonEnded) << "the lesson ended";
    EXPECT_TRUE(tipSeen) << "the colour tip shows its pot";
    EXPECT_EQ(tipPotColour, 3) << "the yellow pot, as painted (sown, it takes its plant's)";
    EXPECT_EQ(tipTint, KPlantHandler::getPotColor(tipPotColour));
}

}  // namespace
