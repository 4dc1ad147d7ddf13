// Every lesson step of levels 1 to 4 taken by a newcomer who does literally what the step's text
// says, once, as quickly as a quick player clicks (never waiting for the gardener to stand idle):
// a box's button when the text has one, else the objects the text names by their numbers, in
// that order, skipping a tool the text says to take only when Maren does not hold it yet. A step
// that such a player cannot pass is a fault of the lesson. Played on the game's logic alone; the
// rest of each level (the intro, the shop and its own lesson, play until the next lesson step)
// is played by the level player of the recorded runs.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/screen/KTutorial.h"
#include "game/screen/LevelPlayer.h"
#include "game/stage/KStage.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/window/Window.h"

// Named: the program builds its sources as one unit, beside other files' helpers.
namespace newcomer_test {

using level_player::LevelCase;
using VR50::TVec2;

// One thing a step's text asks for, in the text's order.
struct Ask {
    enum Kind { kButton, kArrow } kind;
    // kArrow: the object the arrow of this name points at (the text's "(1)", "(2)").
    const char* arrow = nullptr;
    // Skipped while Maren holds an item of this type ("... if Maren no longer holds it").
    int unlessHeld = -1;
};

struct StepText {
    const char* state;
    // Nothing asked: the step passes by itself (a wait, or the lesson's start).
    std::vector<Ask> asks;
};

Ask Button() {
    return {Ask::kButton};
}
Ask Marked(const char* arrow, int unlessHeld = -1) {
    return {Ask::kArrow, arrow, unlessHeld};
}

struct LessonCase {
    int level;
    std::vector<StepText> steps;
    // The lesson is over for this test once this step has been left.
    const char* last;
    // The lesson comes in the middle of play (the relax bonus's tip), which the level player
    // plays up to it; else it starts with play, and the newcomer does nothing its text does not
    // ask for.
    bool midPlay = false;
};

// Named in a failure by its level.
void PrintTo(const LessonCase& c, std::ostream* out) {
    *out << "level " << c.level;
}

const std::vector<LessonCase>& LessonCases() {
    static const std::vector<LessonCase> cases = {
        {1,
         {
             {"TUTORIAL_START0", {}},
             {"TUTORIAL_GOAL", {Button()}},
             {"TUTORIAL_TIME", {Button()}},
             {"TUTORIAL_TIME_EXPERT", {Button()}},
             // "Click the soil sack (1) unless Maren already holds it, then click the empty pot
             // (2)."
             {"TUTORIAL_DRAG_SOIL",
              {Marked("tutorial_arrow_37", kItemSoil), Marked("tutorial_arrow_3")}},
             {"TUTORIAL_WAITING_PREPARE_SOIL", {}},
             {"TUTORIAL_SELECT_SEED_1",
              {Marked("tutorial_arrow_34", kItemSeedBag), Marked("tutorial_arrow_4")}},
             {"TUTORIAL_YIELD", {Button()}},
             {"TUTORIAL_NEW_ORDER",
              {Marked("tutorial_arrow_55", kItemSoil), Marked("tutorial_arrow_54")}},
             {"TUTORIAL_SELECT_SEED_2",
              {Marked("tutorial_arrow_56", kItemSeedBag), Marked("tutorial_arrow_57")}},
             {"TUTORIAL_GIVE_WATER",
              {Marked("tutorial_arrow_7", kItemWater), Marked("tutorial_arrow_2")}},
             {"TUTORIAL_GIVE_WATER2",
              {Marked("tutorial_arrow_59", kItemWater), Marked("tutorial_arrow_58")}},
             // "Click each plant to harvest it."
             {"TUTORIAL_HARVEST_PLANTS",
              {Marked("tutorial_arrow_61"), Marked("tutorial_arrow_62")}},
             // "Click each plant again to pick up its grapes, then click the basket."
             {"TUTORIAL_TAKE_PLANT",
              {Marked("tutorial_arrow_64"), Marked("tutorial_arrow_65"),
               Marked("tutorial_arrow_63")}},
             {"TUTORIAL_TOKEN", {Button()}},
             {"TUTORIAL_COMPLETE_BONUS", {Button()}},
             {"TUTORIAL_CONTINUE_PLANT", {Button()}},
         },
         "TUTORIAL_CONTINUE_PLANT"},
        {2,
         {
             {"TUTORIAL_SOIL_LEVEL2",
              {Marked("tutorial_arrow_66", kItemSoil), Marked("tutorial_arrow_67")}},
             {"TUTORIAL_WAITING_PREPARE_SOIL2",
              {Marked("tutorial_arrow_73", kItemSoil), Marked("tutorial_arrow_68")}},
             {"TUTORIAL_COLOR_MATCH_RED",
              {Marked("tutorial_arrow_70", kItemSeedBag), Marked("tutorial_arrow_69")}},
             {"TUTORIAL_COLOR_MATCH_GREEN",
              {Marked("tutorial_arrow_72", kItemSeedBag), Marked("tutorial_arrow_71")}},
         },
         "TUTORIAL_COLOR_MATCH_GREEN"},
        {3, {{"TUTORIAL_TOKEN_START", {Button()}}}, "TUTORIAL_TOKEN_START", true},
        {4, {{"TUTORIAL_TOKEN_START", {Button()}}}, "TUTORIAL_TOKEN_START", true},
    };
    return cases;
}

// The newcomer of one level: the lesson's steps as their texts say, everything else as the level
// player plays it.
class Newcomer {
public:
    // Ticks a step's box is read before it is acted on, and between two of the newcomer's
    // clicks: about a third of a second, a quick hand.
    static constexpr int kReadTicks = 60;
    static constexpr int kClickGap = 20;
    // Ticks a step may take after its last click before it counts as not passed: the gardener's
    // walks and work, and a plant growing to its next request.
    static constexpr int kStepTicks = 60 * 60;

    explicit Newcomer(const LessonCase& lesson) : lesson_(lesson) {}

    bool Step(const std::shared_ptr<KStage>& stage, TVec2* point) {
        ++tick_;
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const std::string state =
            tutorial && tutorial->isActive() ? tutorial->getState().c_str() : std::string();
        if (!current_.empty() && state != current_) {
            if (current_ == lesson_.last) over_ = true;
            current_.clear();
        }
        const StepText* text = nullptr;
        for (const StepText& step : lesson_.steps) {
            if (state == step.state) text = &step;
        }
        if (text == nullptr) {
            // The shop's own lesson comes before play and is the level player's.
            if (!state.empty() && stage->isPlaying() &&
                std::find(unknown_.begin(), unknown_.end(), state) == unknown_.end()) {
                unknown_.push_back(state);
            }
            if (!stage->isPlaying() || lesson_.midPlay || over_) return player_.Step(stage, point);
            return false;
        }
        if (state != current_) {
            current_ = state;
            walked.push_back(state);
            entered_ = tick_;
            asked_ = 0;
            last_ = tick_;
        }
        if (tick_ < entered_ + kReadTicks || tick_ < last_ + kClickGap) return false;
        if (asked_ >= text->asks.size()) {
            if (tick_ > last_ + kStepTicks) stuck = state;
            return false;
        }
        const Ask& ask = text->asks[asked_++];
        last_ = tick_;
        if (ask.kind == Ask::kButton) {
            const auto popUp = tutorial->getStatePopUp(state.c_str());
            const auto button = lesson::FirstButton(popUp);
            if (!button) return false;
            *point = button->getWorldPosition();
            return true;
        }
        const auto maren = game_run::Gardener(stage);
        if (ask.unlessHeld >= 0 && maren && maren->isCarrying(ask.unlessHeld, -1)) return false;
        return MarkedObject(stage, tutorial, state, ask.arrow, point);
    }

    std::vector<std::string> walked;
    // The step that was not passed after everything its text asks was done.
    std::string stuck;
    bool over() const { return over_; }
    // Lesson states met that the table does not know.
    const std::vector<std::string>& unknown() const { return unknown_; }

private:
    // The middle of the object the named arrow of the step points at.
    static bool MarkedObject(const std::shared_ptr<KStage>& stage,
                             const std::shared_ptr<KTutorial>& tutorial, const std::string& state,
                             const char* arrow, TVec2* point) {
        const auto popUp = tutorial->getStatePopUp(state.c_str());
        const auto named = popUp ? popUp->findChild(arrow, -1) : nullptr;
        for (const auto& data : tutorial->getStateArrows(state.c_str())) {
            if (data->sprite != named) continue;
            const TVec2 tip = lesson::ArrowTip(*data);
            float best = 1e9f;
            for (const auto& object : stage->getMap()->getAllObjects()) {
                TVec2 at;
                if (!lesson::ObjectPoint(object, &at)) continue;
                const float d = std::hypot(at.x - tip.x, at.y - tip.y);
                if (d < best) {
                    best = d;
                    *point = at;
                }
            }
            return best < 1e9f;
        }
        ADD_FAILURE() << state << " has no arrow " << arrow;
        return false;
    }

    const LessonCase& lesson_;
    level_player::LevelPlayer player_;
    std::string current_;
    std::vector<std::string> unknown_;
    int tick_ = 0, entered_ = 0, last_ = 0;
    size_t asked_ = 0;
    bool over_ = false;
};

class NewcomerLesson : public level_player::LevelPlayerRun,
                       public ::testing::WithParamInterface<LessonCase> {};

TEST_P(NewcomerLesson, EveryStepPassesAsItsTextSays) {
    const LessonCase& lesson = GetParam();
    const LevelCase* row = nullptr;
    for (const LevelCase& c : level_player::kLevelCases) {
        if (c.level == lesson.level && !c.hard) row = &c;
    }
    ASSERT_NE(row, nullptr);
    Newcomer player(lesson);
    game_run::LevelReplay replay;
    replay.level = row->level;
    replay.setUp = [row] { level_player::BringGarden(*row); };
    // Through the lesson the Pause button is shut, and drawn so: faded, never pressed or lit.
    int lessonTicks = 0, pauseLooksOpen = 0;
    bool wasActive = false;
    replay.end = [&](const std::shared_ptr<KStage>& stage) -> std::string {
        const std::shared_ptr<KTutorial> tutorial = KTutorial::getInstance();
        const bool active = tutorial && tutorial->isActive();
        // The tutorial sets the button in its own update, the tick after a step begins.
        if (active && wasActive) {
            ++lessonTicks;
            auto* button = VR50::WindowCast<VR50::TButton>(KStage::findPauseButton());
            bool faded = button != nullptr;
            if (button != nullptr) {
                for (VR50::TWindow* child : button->GetLayer(button->GetCurrentLayer())) {
                    auto* image = VR50::WindowCast<VR50::TImage>(child);
                    if (image != nullptr && image->GetAlpha() >= 1.0f) faded = false;
                }
            }
            if (!faded || (button->GetFlags() & VR50::kWindowEnabled) != 0 ||
                button->GetState() != VR50::TButton::kNormal) {
                ++pauseLooksOpen;
            }
        }
        wasActive = active;
        if (!player.stuck.empty()) return "stuck at " + player.stuck;
        if (player.over()) return "passed";
        if (game_run::LevelResultShown()) return stage->isLevelWon() ? "won" : "lost";
        return std::string();
    };
    std::string record;
    const std::string end = Record(
        replay,
        [&player](const std::shared_ptr<KStage>& stage, TVec2* point) {
            return player.Step(stage, point);
        },
        &record);
    EXPECT_EQ(end, "passed");
    std::vector<std::string> expected;
    for (const StepText& step : lesson.steps) expected.push_back(step.state);
    EXPECT_EQ(player.walked, expected);
    EXPECT_GT(lessonTicks, 0);
    EXPECT_EQ(pauseLooksOpen, 0) << "of " << lessonTicks << " lesson ticks";
    EXPECT_TRUE(player.unknown().empty())
        << "a lesson step the table does not know: " << player.unknown().front();
    // Every text a lesson shows comes from the string table: none is looked up and missing.
    const VR50::str logPath = VR50::GetLogFilePath();
    ASSERT_TRUE(logPath.IsNotEmpty());
    std::ifstream log(logPath.c_str());
    for (std::string line; std::getline(log, line);) {
        EXPECT_EQ(line.find("Missing string for label"), std::string::npos) << line;
    }
}

// A quick player's four clicks, soil, an empty pot, seeds and the same pot again, each a sixth of
// a second after the one before, while the gardener still walks: she comes to the pot with the
// seeds while its soil is still settling, and sows it once the soil is ready instead of dropping
// that last click (and any made after it).
class QuickClicks : public level_player::LevelPlayerRun {};

TEST_F(QuickClicks, SoilPotSeedsSamePotEndsSown) {
    const LevelCase* row = nullptr;
    for (const LevelCase& c : level_player::kLevelCases) {
        if (c.level == 3 && !c.hard) row = &c;
    }
    ASSERT_NE(row, nullptr);
    level_player::LevelPlayer player;
    std::shared_ptr<KPot> pot;
    std::vector<TVec2> clicks;
    int tick = 0, start = -1;
    bool sown = false;
    game_run::LevelReplay replay;
    replay.level = 3;
    replay.setUp = [row] { level_player::BringGarden(*row); };
    replay.end = [&](const std::shared_ptr<KStage>&) -> std::string {
        if (sown) return "sown";
        if (start >= 0 && tick > start + 60 * 40) return "not sown";
        return std::string();
    };
    std::string record;
    (void)Record(
        replay,
        [&](const std::shared_ptr<KStage>& stage, TVec2* point) {
            ++tick;
            if (!stage->isPlaying()) return player.Step(stage, point);
            const auto maren = game_run::Gardener(stage);
            const auto queue = maren ? maren->getActionsQueue() : nullptr;
            if (!queue) return false;
            if (start < 0) {
                const auto map = stage->getMap();
                TVec2 soil, seeds, at;
                for (const auto& object : map->getObjects(kItemPot, -1)) {
                    const auto candidate = std::dynamic_pointer_cast<KPot>(object);
                    if (!pot && candidate && candidate->getState() == KPot::stEmpty &&
                        lesson::ObjectPoint(object, &at)) {
                        pot = candidate;
                    }
                }
                const auto soilObjects = map->getObjects(kItemSoil, -1);
                const auto seedObjects = map->getObjects(kItemSeedBag, -1);
                if (!pot || soilObjects.empty() || seedObjects.empty() ||
                    !lesson::ObjectPoint(soilObjects.front(), &soil) ||
                    !lesson::ObjectPoint(seedObjects.front(), &seeds)) {
                    return false;
                }
                clicks = {soil, at, seeds, at};
                start = tick;
            }
            if (pot && pot->getPlant()) sown = true;
            const int k = (tick - start) / 10;
            if ((tick - start) % 10 != 0 || k >= int(clicks.size())) return false;
            *point = clicks[size_t(k)];
            return true;
        },
        &record);
    EXPECT_TRUE(sown) << "the pot was sown";
}

INSTANTIATE_TEST_SUITE_P(LevelsOneToFour, NewcomerLesson, ::testing::ValuesIn(LessonCases()),
                         [](const ::testing::TestParamInfo<LessonCase>& row) {
                             return "Level" + std::to_string(row.param.level);
                         });

}  // namespace newcomer_test
