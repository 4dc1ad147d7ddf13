// The level clock and its wind-back, the hidden score and goal texts with the goal bar, expert
// mode, and the clock and expert hints that blink on the tutorial's entity.
#include "core/base/Rect.h"
#include "game/hud/KHud.h"
#include "game/hud/KHudParts.h"
#include "game/hud/KProgressAnim.h"
#include "game/level/KSimulatorClock.h"
#include "game/sprite/KGameTextSprite.h"

using hud_detail::MakeSprite;
using hud_detail::MakeText;
using VR50::str;
using VR50::TRect;

namespace {

const char* const kBlinkClock = "blink_clock";
const char* const kBlinkExpert = "blink_expert";

// The clock dial's wind-back as the level data asks for it.
class KHudClockDial : public KLevelClockDial {
public:
    explicit KHudClockDial(std::weak_ptr<KSimulatorClock> clock) : clock_(std::move(clock)) {}
    void windBack(float fraction) override {
        if (const auto clock = clock_.lock()) clock->addBonusTime(fraction);
    }

private:
    std::weak_ptr<KSimulatorClock> clock_;
};

}  // namespace

void KHud::setScore(int score, bool /*flag*/) {
    if (!scoreText) return;
    scoreText->setText(str::Format("%d", score));
    if (!goalBar) return;
    // A goal of 0 (from data) shows the bar empty instead of dividing by it.
    const int over = score > goal && expertGoal != 0 ? expertGoal : goal;
    const float value = over > 0 ? float(score) / float(over) : 0.0f;
    goalBar->setValue(value, goal > score);
}

void KHud::setGoal(int value) {
    if (!goalText) {
        goalText = MakeText("5151", 15, TRect(0, 0, 64, 32), 0);
        if (goalText) {
            goalText->applySpec("hud_goal_text");
            goalText->setVisible(false);
        }
    }
    if (goalText) goalText->setText(str::Format("%d", value));
    goal = value;
}

void KHud::enterExpertMode() {
    if (goalBar) {
        goalBar->setToFrame(32);
        goalBar->setFromFrame(17);
    }
    if (goalText) goalText->setText(str::Format("%d", expertGoal));
}

void KHud::setClockValue(float fractionDone) {
    if (clock) clock->setValue(fractionDone);
}

std::shared_ptr<KLevelClockDial> KHud::getClockDial() {
    if (!clock) return nullptr;
    return std::make_shared<KHudClockDial>(clock);
}

void KHud::blinkClock(bool on, int repeats, bool blinkStartSign, int durationMs) {
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity) return;
    if (!on) {
        removeBlinker(kBlinkClock);
        return;
    }
    if (entity->findChild(kBlinkClock, -1)) return;
    if (!blinkStartSign || !startSign) return;
    blink(kBlinkClock, startSign, durationMs, repeats, nullptr);
}

void KHud::blinkExpert(bool on, const str& image) {
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity) return;
    if (!on) {
        removeBlinker(kBlinkExpert);
        return;
    }
    if (entity->findChild(kBlinkExpert, -1)) return;
    const std::shared_ptr<KGameSprite> sprite = MakeSprite(image);
    addChild(sprite, 0);
    sprite->applySpec("clock_expert_tutorial");
    blink(kBlinkExpert, sprite, 1000, -1, nullptr);
}
