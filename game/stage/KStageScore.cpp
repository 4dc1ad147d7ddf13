// Scoring of the gardener's finished actions: base points from the scores file, the request
// chain and its multiplier, colour matches, points lost, and the halt seconds collected for the
// level clock until a star carries them there.
#include <algorithm>

#include "core/base/Color.h"
#include "game/core/KGameGlobal.h"
#include "game/garden/KPot.h"
#include "game/level/KGameData.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "platform/app/GameState.h"

using VR50::str;
using VR50::TColorF;
using VR50::TVec2;

namespace {

constexpr int kActionPlant = 1;
constexpr int kActionRequest = 3;
constexpr int kActionLosePlant = 8;
constexpr int kCheckoutSubtype = 13;

const TVec2 kColourMatchOffset(-115.0f, -140.0f);
constexpr int kColourSoundMs = 5000;
const char* const kColourMatchAnim = "misc/colormatch.xml";
const char* const kColourMatchSound = "audio/sfx/ui_score_plants_chain_color";
// The time bonus and chain texts in the game's score gold, outlined in dark terracotta: white
// with a black rim could hardly be read over the pale house, the path and the clouds.
const TColorF kBonusText(1.0f, 0.82f, 0.25f, 1.0f);
const TColorF kBonusOutline(0.42f, 0.176f, 0.086f, 1.0f);

// Adds to a running sum of the game-state hub (absent without a platform).
void AddStateInt(const char* key, int amount) {
    if (VR50::TGameState* state = VR50::TGameState::Instance()) {
        state->SetStateInt(key, state->GetState(key).ToInt(0) + amount);
    }
}

}  // namespace

float KStage::chainingHalt(const std::shared_ptr<KPot>& pot) {
    const int size = pot ? pot->getCapacity() : 3;
    return KGameGlobal::getFloat(str::Format("haltTimeChaining%d", size), 0.0f);
}

void KStage::scoreAction(int kind, TVec2 position, int count, int subtype, const str& text,
                         TColorF colour, std::shared_ptr<KPot> pot) {
    if (!gameData_) return;

    // A score of 0 switches the action off: not even the chain notices it.
    const int base = gameData_->getScoreValue(kind, subtype);
    if (base == 0 || count == 0) return;

    const str achieved = getLabel("time_achieved");
    const str chaining = getLabel("score_chaining");
    str caption = text;
    str multiplier;
    // The plain actions hand the pop-up the colour as it stands in 0-255 terms.
    TColorF textColour(255, 255, 255, 255);
    TColorF outline(1, 0, 0, 1);
    float halt = 0.0f;
    bool earned = false;

    if (subtype == kCheckoutSubtype) {
        // A checkout comes with its pot; without one there is no size to look up.
        if (pot) {
            halt =
                KGameGlobal::getFloat(str::Format("haltTimeCheckOut%d", pot->getCapacity()), 0.0f);
        }
        earned = true;
        checkoutBonus_ += std::max(1, int(halt));
        gameData_->addCheckOutHaltTime(halt);
    }

    const std::shared_ptr<sScore> record = gameData_->getScoreTable(kind);
    const bool chainable = record && record->flag;
    if (chainable) {
        if (lastActionCode_ == kind && (lastRequestSubtype_ == subtype || kind != kActionRequest)) {
            chainLength_ = std::min(chainLength_ + 1, kMaxChainLength);
            count += chainLength_;
        } else {
            chainLength_ = 0;
        }
    }

    if (count > 1) {
        multiplier = str::Format("X%d", count);
        if (kind == kActionPlant) {
            multiplier = achieved + "<br>" + getLabel("color_matchi_Score") + " " + multiplier;
            halt = float(count - 1) * KGameGlobal::getFloat("haltTimeColorMatch", 0.0f);
            AddStateInt("ColorBonus", base * count);
            showColourMatch(pot, colour);
            ++colourMatches_;
            textColour = colour;
            outline = TColorF(0, 0, 0, 1);
            if (const std::shared_ptr<KGameAudio> audio = KGameAudio::getInstance()) {
                audio->setTimedFlag(true, kColourSoundMs);
            }
            (void)PlaySoundAsset(kColourMatchSound, false);
            // Released below at once, with the rest collected so far.
            flow_.haltPending = true;
            accumulatedHalt_ += halt;
            earned = false;
            gameData_->addColorMatchHaltTime(halt);
        } else {
            multiplier = achieved + "<br>" + chaining + " " + multiplier;
            AddStateInt("ChainBonus", base * count);
            halt = chainingHalt(pot);
            earned = true;
            chainBonus_ += std::max(1, int(halt));
            gameData_->addChainingHaltTime(halt);
            textColour = kBonusText;
            outline = kBonusOutline;
        }
    } else if (kind == kActionRequest) {
        // The first request of a run: its own chaining halt replaces a checkout's.
        caption = achieved + "<br>" + chaining + " X1";
        halt = chainingHalt(pot);
        earned = true;
        gameData_->addChainingHaltTime(halt);
        textColour = kBonusText;
        outline = kBonusOutline;
    }

    if (base < 0) {
        pointsLost_ += base;
        if (VR50::TGameState* state = VR50::TGameState::Instance()) {
            state->SetStateInt("PointsLost", pointsLost_);
        }
    }

    showScorePopup(base * count, position, caption + multiplier, textColour, outline);

    if (chainable) {
        lastActionCode_ = kind;
        lastRequestSubtype_ = subtype;
    }

    if (kind == kActionLosePlant) showWasted(position);

    if ((!earned || chainLength_ == 0) && accumulatedHalt_ > 0.0f && base > 0) {
        releaseHaltTime(position, 0.0f);
    }

    if (earned && halt > 0.0f) {
        accumulatedHalt_ += halt;
        if (!flow_.haltPending) {
            flow_.haltPending = true;
            if (cutChain_) {
                // Fires even when a later action released the halt first; it then sends what
                // has been collected since, possibly nothing.
                const std::weak_ptr<KStage> weakStage = sharedStage();
                addMessage(
                    [weakStage, position] {
                        if (const std::shared_ptr<KStage> stage = weakStage.lock()) {
                            stage->releaseHaltTime(position, 0.0f);
                        }
                    },
                    cutChainDelay_, 1, "");
            }
        }
    }
}

void KStage::showColourMatch(const std::shared_ptr<KPot>& pot, TColorF colour) {
    const std::shared_ptr<KGameAnimatedSprite> burst = CreateAnimatedSprite(kColourMatchAnim);
    if (!burst) return;
    if (burst->getSprite()) burst->getDrawSpec().tint = colour;
    addChild(burst, kColourMatchDepth);
    const TVec2 at = pot ? pot->getWorldPosition() : TVec2();
    burst->setWorldPosition(at + kColourMatchOffset);
    burst->setAnimation("main");
    const std::weak_ptr<KStage> weakStage = sharedStage();
    const std::weak_ptr<KGameAnimatedSprite> weakBurst = burst;
    addMessage(
        [weakStage, weakBurst] {
            const std::shared_ptr<KStage> stage = weakStage.lock();
            const std::shared_ptr<KGameAnimatedSprite> locked = weakBurst.lock();
            if (stage && locked) stage->removeChild(locked);
        },
        kColourMatchMs, 1, "");
}

void KStage::showWasted(TVec2 position) {
    const std::shared_ptr<KEntityUpdate> popUp =
        makeScorePopUp(0, "Wasted!", TColorF(1, 0, 0, 1), TColorF(0, 0, 0, 1));
    if (!popUp) return;
    addChild(popUp, 0);
    popUp->setPosition(clampScorePopUp(position));
}
