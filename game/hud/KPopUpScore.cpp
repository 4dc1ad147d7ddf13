/*
 * Builds a floating points text and sets it moving. The constructor nests the text sprite in a
 * holder sprite, and play starts the effects before attaching the holder to the pop-up. Rise and
 * fade act on the holder while the growth scales the text inside it, so neither disturbs the
 * other. Removal is left to the base class's lifetime timer.
 */
#include "game/hud/KPopUpScore.h"

#include "core/base/Rect.h"
#include "core/text/TextLayout.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteEffects.h"
#include "game/sprite/SpriteFactory.h"

namespace {
const char* const kScoreFont = "fonts/coaster_black.mvec";
constexpr int kFontSize = 32;
// A thin outline vanishes against the lawn's tufts and stones; two pixels keep the text readable.
constexpr int kOutlineWidth = 2;
// Grows by 0.6 % an update until past 1.3 times, then one step back.
constexpr float kGrowStep = 0.006f;
constexpr float kGrowUpper = 1.3f;
constexpr float kGrowLower = 0.8f;
constexpr int kFadeStep = 64;
}  // namespace

VR50::str KPopUpScore::MakeText(int points, const VR50::str& label) {
    VR50::str number;
    if (points > 0) {
        number = VR50::str::Format("+%d", points);
    } else if (points < 0) {
        // The minus sign comes from the number itself, so only a gain needs its sign written.
        number = VR50::str::Format("%d", points);
    }
    return number + "\n" + label;
}

std::shared_ptr<KEntityUpdate> KPopUpScore::MakePlaying(int points, int lifetime,
                                                        const VR50::str& label,
                                                        VR50::TColorF textColour,
                                                        VR50::TColorF outlineColour, bool) {
    // The rise, growth and fade run on the pop-up's own timers, so it may play before the
    // stage adds it.
    auto popUp = std::make_shared<KPopUpScore>(points, lifetime, label, textColour, outlineColour);
    popUp->play();
    return popUp;
}

KPopUpScore::KPopUpScore(int points, int lifetime, VR50::str label, VR50::TColorF textColour,
                         VR50::TColorF outlineColour)
    : KPopUp(lifetime) {
    // The colours must be replaced before the text sprite is created, because it takes them as
    // creation arguments.
    if (points < 0) {
        textColour = VR50::TColorF(1.0f, 0.0f, 0.0f, 1.0f);
        outlineColour = VR50::TColorF(0.0f, 1.0f, 0.0f, 1.0f);
    }
    text_ = CreateTextSprite(MakeText(points, label), kScoreFont, kFontSize,
                             VR50::TRect(0, 0, 200, 200), VR50::kHAlignCenter, textColour, true,
                             kOutlineWidth, outlineColour);
    text_->rebuild();
    holder_ = std::make_shared<KGameSprite>(VR50::TVec2());
    holder_->addChild(text_, 0);
}

KPopUpScore::~KPopUpScore() = default;

void KPopUpScore::play() {
    EffectMove(holder_, this, VR50::TVec2(0.0f, -1.0f), riseSpeed_, 0);
    EffectPulseScale(text_, this, kGrowStep, kGrowUpper, kGrowLower, 1, 1.0f);
    // Alpha runs from 1 to 0 over 2700 ms in steps of 64 ms, about 42 changes. The fade's end
    // closes nothing: a lifetime of 1000 ms cuts it short, while one of 0 leaves the faded pop-up
    // attached until its owner closes it.
    addChild(std::make_shared<KInterpolator<float>>(
                 unsigned(fadeTime_), unsigned(kFadeStep),
                 [](float t) { return EaseInOutQuad(1.0f, 0.0f, t); },
                 weakBind(holder_, &KGameSprite::setAlpha), nullptr),
             0);
    addChild(holder_, 0);
}
