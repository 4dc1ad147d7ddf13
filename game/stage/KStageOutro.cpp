// The won level's outro: the goal or expert label with its sound and win effect rises a little
// and fades out, then the score table starts counting. Its tweens and timer hang under the
// tutorial's entity, which runs on while the stage is paused.
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TVec2;

namespace {

constexpr int kLabelDepth = 50;
constexpr int kTimedFlagMs = 5000;
constexpr unsigned int kFlightMs = 3000;
// How far the label rises while it fades: it stays under the card's headings, which a flight
// to the pop-up's top crossed while they were to be read.
constexpr float kFlightRise = 50.0f;
// The counting starts once the label has gone.
constexpr int kCountingDelayMs = 3300;

}  // namespace

void KStage::playOutro(std::shared_ptr<KEntityDisplay> popup, bool expert) {
    const str kind = expert ? "expert" : "goal";
    if (expert) {
        flow_.expertOutroShown = true;
    } else {
        flow_.goalOutroShown = true;
    }
    const std::shared_ptr<KEntityUpdate> owner = flowTimerOwner();
    const std::shared_ptr<KGameSprite> label =
        popup ? CreateSpriteFromAsset(str("misc/") + kind) : nullptr;
    if (label) {
        popup->addChild(label, kLabelDepth);
        label->applySpec(str("outrolabel_") + kind);
    }

    KGameAudio::getInstance()->setTimedFlag(true, kTimedFlagMs);
    const std::shared_ptr<KGameAssetSound> sound =
        GetSoundAsset(str("audio/sfx/ui_dialog_win_") + kind);
    if (sound && sound->getSound()) (void)sound->getSound()->Play(false, 0.0f);
    const std::shared_ptr<KStageTutorial> effects = effectsTutorial();
    if (expert) {
        effects->showExpertStars();
    } else {
        effects->showExpertWin();
    }

    if (label) {
        const TVec2 from = label->getPosition();
        const TVec2 to(from.x, from.y - kFlightRise);
        auto flight = std::make_shared<KInterpolator<TVec2>>(
            kFlightMs, 0, [from, to](float t) { return EaseInOutQuadVec2(from, to, t); },
            weakBind(label, &KEntityDisplay::placeAt), nullptr);
        owner->addChild(flight, 0);
        auto fade = std::make_shared<KInterpolator<float>>(
            kFlightMs, 0, [](float t) { return Lerp(1.0f, 0.0f, t); },
            weakBind(label, &KGameSprite::setAlpha), nullptr);
        owner->addChild(fade, 0);
    }
    // The pop-up stays alive until the counting has it.
    const std::weak_ptr<KStage> weak = sharedStage();
    owner->addMessage(
        [weak, popup] {
            if (const std::shared_ptr<KStage> stage = weak.lock()) {
                stage->countRemainingTime(popup, "win");
            }
        },
        kCountingDelayMs, 1, str());
}
