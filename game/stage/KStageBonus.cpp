// Score pop-ups over the map and the bonus-time star that carries halt seconds to the level
// clock, with the developer display of halt time.
#include <algorithm>

#include "core/base/Rect.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/hud/KPopUpScore.h"
#include "game/level/KGameData.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TColorF;
using VR50::TVec2;

namespace {

constexpr int kPopUpLifetimeMs = 2500;
constexpr int kPopUpDepth = 200;
constexpr float kPopUpLeft = 150.0f;
constexpr float kPopUpRight = 974.0f;
constexpr float kPopUpTop = 70.0f;
constexpr float kPopUpBottom = 718.0f;

// The star's flight and the two messages queued in releaseHaltTime share this time. Changing it
// for only one of them would credit the clock before or after the star lands.
constexpr unsigned int kStarFlightMs = 1500;
// Must stay above kBonusTimeAt, which is computed from it during the same file's initialisation:
// (50 + 110, 50 + 30) gives (160, 80), a point inside the pop-up limits, so clamping leaves it
// where it is.
const TVec2 kStarTarget(50.0f, 50.0f);
// Seconds given back rise beside the level clock, in the clock's green.
const TVec2 kBonusTimeAt(kStarTarget.x + 110.0f, kStarTarget.y + 30.0f);
const TColorF kBonusTimeColour(0.96f, 1.0f, 0.84f, 1.0f);
const TColorF kBonusTimeOutline(0.003f, 0.27f, 0.003f, 1.0f);

constexpr int kHaltTextDepth = 500;
const char* const kHaltFont = "fonts/highlander.mvec";

std::shared_ptr<KGameTextSprite> MakeHaltText(const char* text) {
    return CreateTextSprite(text, kHaltFont, 22, VR50::TRect(0, 0, 350, 100), 0,
                            TColorF(1, 0, 0, 1), true, 1, TColorF(1, 1, 1, 1));
}

}  // namespace

// Each axis is held to its limits separately: (20, 800) becomes (150, 718), while (500, 300) stays
// as it is.
TVec2 KStage::clampScorePopUp(TVec2 position) {
    return TVec2(std::clamp(position.x, kPopUpLeft, kPopUpRight),
                 std::clamp(position.y, kPopUpTop, kPopUpBottom));
}

std::shared_ptr<KEntityUpdate> KStage::makeScorePopUp(int points, const str& text, TColorF colour,
                                                      TColorF outline) {
    return KPopUpScore::MakePlaying(points, kPopUpLifetimeMs, text, colour, outline, true);
}

void KStage::showScorePopup(int points, TVec2 position, const str& text, TColorF colour,
                            TColorF outline) {
    // The pop-up carries no number of its own: the text says what was scored.
    std::shared_ptr<KEntityUpdate> popUp = makeScorePopUp(0, text, colour, outline);
    if (popUp) {
        addChild(popUp, kPopUpDepth);
        popUp->setPosition(clampScorePopUp(position));
    }
    // The points count even when no pop-up could be made; without game data there is nothing to
    // score.
    if (!gameData_) return;
    gameData_->addScore(points, true);
    // Tested after addScore so that the points just scored count; a score equal to the goal is
    // enough. Until the goal outro has been shown, each further score at or above the goal calls
    // enterExpertMode again.
    if (gameData_->getGoal() <= gameData_->getScore() && !flow_.goalOutroShown) {
        if (const std::shared_ptr<KLevelHud> hud = getLevelHud()) hud->enterExpertMode();
    }
}

void KStage::showBonusTime(float seconds) {
    const int whole = DelayMsFromWholeSeconds(seconds) / 1000;
    // Less than a whole second shows nothing, so "+0" never appears.
    if (whole <= 0) return;
    const std::shared_ptr<KEntityUpdate> popUp =
        makeScorePopUp(0, str::Format("+%d", whole), kBonusTimeColour, kBonusTimeOutline);
    if (!popUp) return;
    addChild(popUp, kPopUpDepth);
    popUp->setPosition(clampScorePopUp(kBonusTimeAt));
}

void KStage::releaseHaltTime(TVec2 position, float extraSeconds) {
    const float total = accumulatedHalt_ + extraSeconds;
    const std::shared_ptr<KFxSprite> star = CreateFxSprite("fx/starscore.lua");
    // The star is only the picture; if it can't be made, the messages below still deliver the
    // seconds.
    if (star) {
        star->setTrailMode(true);
        if (const std::shared_ptr<KFxSprite> trail = CreateFxSprite("fx/startrail.lua")) {
            trail->setTrailMode(true);
            star->addChild(trail, 0);
        }
        addChild(star, 0);
        star->setPosition(position);
        // The stage owns the flight as its child, so a shared pointer in the callbacks would keep
        // the two alive through each other.
        const std::weak_ptr<KStage> weakStage = sharedStage();
        const std::weak_ptr<KFxSprite> weakStar = star;
        auto flight = std::make_shared<KInterpolator<TVec2>>(
            kStarFlightMs, 0,
            [position](float t) { return EaseInOutQuadVec2(position, kStarTarget, t); },
            [weakStar](TVec2 at) {
                if (const std::shared_ptr<KFxSprite> locked = weakStar.lock()) {
                    locked->setPosition(at);
                }
            },
            [weakStage, weakStar] {
                const std::shared_ptr<KStage> stage = weakStage.lock();
                const std::shared_ptr<KFxSprite> locked = weakStar.lock();
                // The star only draws: taking it out of the display list is safe while the
                // stage walks its updated children.
                if (stage && locked) stage->removeChild(locked);
            });
        addChild(flight, 0);
    }
    // Raised once per release and lowered once by the finishStarFlight message, so several stars
    // may fly at the same time.
    ++starsInFlight_;
    // The seconds reach the clock when the star does; the level does not end before.
    const std::weak_ptr<KGameData> weakData = gameData_;
    addMessage(
        [weakData, total] {
            if (const std::shared_ptr<KGameData> data = weakData.lock()) {
                data->haltClock(true, total);
            }
        },
        int(kStarFlightMs), 1, "");
    addMessage(weakBind(sharedStage(), &KStage::finishStarFlight), int(kStarFlightMs), 1, "");
    accumulatedHalt_ = 0.0f;
    flow_.haltPending = false;
}

void KStage::showHaltTimeDisplay() {
    // The halt text doubles as the switch for addHaltTime, which does nothing until it exists.
    if (flow_.haltTimeText) return;
    flow_.haltTimeText = MakeHaltText("HALT TIME");
    flow_.totalHaltTimeText = MakeHaltText("TOTAL HALT TIME");
    if (flow_.haltTimeText) {
        addChild(flow_.haltTimeText, kHaltTextDepth);
        flow_.haltTimeText->applySpec("cheat_showTime1");
    }
    if (flow_.totalHaltTimeText) {
        addChild(flow_.totalHaltTimeText, kHaltTextDepth);
        flow_.totalHaltTimeText->applySpec("cheat_showTime2");
    }
}

void KStage::addHaltTime(float seconds) {
    if (!flow_.haltTimeText) return;
    // haltTime is what remains, because the running tween writes it back through setHaltTimeText.
    // With 5 seconds given and 2 run off, adding 4 counts down from 7, while the total reads 9.
    flow_.haltTime += seconds;
    flow_.totalHaltTime += seconds;
    if (flow_.totalHaltTimeText) {
        flow_.totalHaltTimeText->setText(str::Format("Total Halt Time: %f", flow_.totalHaltTime));
    }
    // The old tween has to go first, or both would write their own remaining time into the same
    // text.
    if (flow_.haltTimeTween) removeChild(flow_.haltTimeTween);
    flow_.haltTimeTween.reset();
    const int ms = DelayMsFromWholeSeconds(flow_.haltTime);
    if (ms <= 0) {
        // Under a second left: a tween of 0 ms would run without end (and count below 0).
        setHaltTimeText(0.0f);
        return;
    }
    // Copied because setHaltTimeText overwrites flow_.haltTime at every step; the tween needs a
    // fixed start value.
    const float from = flow_.haltTime;
    flow_.haltTimeTween = std::make_shared<KInterpolator<float>>(
        unsigned(ms), 0, [from](float t) { return Lerp(from, 0.0f, t); },
        weakBind(sharedStage(), &KStage::setHaltTimeText), nullptr);
    addChild(flow_.haltTimeTween, 0);
}

void KStage::setHaltTimeText(float seconds) {
    flow_.haltTime = seconds;
    if (flow_.haltTimeText) flow_.haltTimeText->setText(str::Format("Time halt: %f", seconds));
}
