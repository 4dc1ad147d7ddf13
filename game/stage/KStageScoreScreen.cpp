// The result dialogs' score table and its counting: the remaining time counts up while a copy of
// the level clock runs out, chain and colour-match results appear, and on a win the total counts
// up while the rest counts down, then the tokens earned. The timers and tweens hang under the
// tutorial's entity, which runs on while the stage is paused.
#include "core/base/Rect.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/level/KSimulatorClock.h"
#include "game/sprite/KGameAudio.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"
#include "game/stage/KTutorialEffects.h"

using VR50::str;
using VR50::TColorF;
using VR50::TRect;

namespace {

const char* const kFont = "fonts/highlander.mvec";
const TColorF kInk(0.149f, 0.039f, 0.039f, 1.0f);
const TColorF kOutline(0.992f, 0.976f, 0.894f, 1.0f);
constexpr int kOutlineWidth = 2;
constexpr int kLeft = 0;
constexpr int kRight = 2;
constexpr int kTokenPictureDepth = 50;

constexpr int kOutroClockDelayMs = 1000;
// The number's tween, its looping sound and the run of the clock copy all take this one value, so
// they cover the same span.
constexpr int kRemainingTimeMs = 2500;
constexpr int kChainShownMs = 300;
constexpr int kColourShownMs = 600;
// Counted from the start of countScoreTotals, like the two values above. It has to stay above
// both: the chain and colour results are set as text at 300 and 600 ms, and a later setText would
// overwrite a number already counting down.
constexpr int kTotalsStartMs = 900;
constexpr int kTotalsMs = 6000;
constexpr int kScoreTimedFlagMs = 5000;

const char* const kRemainingTimeSound = "audio/sfx/ui_score_remaining_time";
const char* const kTotalSound = "audio/sfx/ui_score_total";
const char* const kTokensSound = "audio/sfx/ui_score_relax_tokens";

// Returns null when the text sprite can't be made, and nothing is added to the parent then.
// Callers that keep the row must test it before use.
std::shared_ptr<KGameTextSprite> AddRow(const std::shared_ptr<KEntityDisplay>& parent,
                                        const str& text, int size, int width, int flags,
                                        const str& placement) {
    std::shared_ptr<KGameTextSprite> row = CreateTextSprite(
        text, kFont, size, TRect(0, 0, width, 50), flags, kInk, true, kOutlineWidth, kOutline);
    if (!row) return nullptr;
    parent->addChild(row, 0);
    row->applySpec(placement);
    return row;
}

// A tween of the text's number from one value to another, on the owner.
void CountNumber(const std::shared_ptr<KEntityUpdate>& owner,
                 const std::shared_ptr<KGameTextSprite>& text, int from, int to, int ms,
                 std::function<void()> onDone) {
    // Without an owner or a text no tween is made, and onDone never runs. A step chained through
    // onDone is skipped along with the count.
    if (!owner || !text) return;
    auto tween = std::make_shared<KInterpolator<int>>(
        unsigned(ms), 0, [from, to](float t) { return LerpInt(from, to, t); },
        weakBind(text, &KGameTextSprite::setNumber), std::move(onDone));
    owner->addChild(tween, 0);
}

}  // namespace

// Never returns null, so callers use the result unchecked. With no live tutorial each call wraps
// the stage's timer owner in a new object that isn't stored: two calls then share that entity, but
// not the wrapper.
std::shared_ptr<KStageTutorial> KStage::effectsTutorial() {
    if (std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock()) return tutorial;
    return std::make_shared<KEntityTutorial>(flowTimerOwner());
}

// Builds the rows and keeps those that change later in members, which the counting methods write
// to. The members are cleared first, so a null parent or a lost level leaves no row of an earlier
// table to be counted.
void KStage::buildScoreScreen(std::shared_ptr<KEntityDisplay> parent, const str& prefix, bool won) {
    scoreText.reset();
    timeLeftText.reset();
    chainText.reset();
    colourMatchText.reset();
    tokensText.reset();
    if (!parent) return;
    const int customers = gameData_ ? gameData_->getHarvestGoalCount() : 0;
    const int tokens = gameData_ ? gameData_->getTokensGathered() : 0;

    if (won) {
        (void)AddRow(parent, getLabel("totalscore"), 26, 150, kLeft, prefix + "_score_text");
        // Exists on a won table only. countScoreTotals tests this member to decide whether a total
        // is counted at all.
        scoreText = AddRow(parent, "0", 26, 150, kLeft, prefix + "_score_val");
    }
    (void)AddRow(parent, getLabel("Remaining_Time"), 20, 150, kLeft, prefix + "_time_left_text");
    timeLeftText = AddRow(parent, "0", 20, 150, kRight, prefix + "_time_left_val");
    (void)AddRow(parent, " sec", 20, 150, kLeft, prefix + "_time_left_val2");

    // The copy of the level clock shows what the HUD's clock shows now.
    const std::shared_ptr<KSimulatorClock> hudClock = hud_ ? hud_->getSimulatorClock() : nullptr;
    // Read now and captured by value, since the copy appears a second later and must show the
    // value from the moment the table was built.
    const float clockValue = hudClock ? hudClock->getValue() : 0.0f;
    const std::weak_ptr<KStage> weak = sharedStage();
    flowTimerOwner()->addMessage(
        [weak, clockValue] {
            if (const std::shared_ptr<KStage> stage = weak.lock()) {
                stage->effectsTutorial()->showOutroClock(clockValue);
            }
        },
        kOutroClockDelayMs, 1, str());

    // With the labels "Level" and "Completed", level 7 reads "Level 7 Completed" when won and
    // "Level 7 " when lost.
    str levelLine = getLabel("Level") + str::Format(" %d ", level_);
    if (won) levelLine = levelLine + getLabel("Completed");
    (void)AddRow(parent, levelLine, 28, 300, kLeft, prefix + "_level_complet");
    (void)AddRow(parent, getLabel("Color_Matching"), 20, 150, kLeft, prefix + "_match_text");
    // This and the chain row start at 0; countScoreTotals fills in the stage's counts.
    colourMatchText = AddRow(parent, str::Format("%d", 0), 20, 150, kLeft, prefix + "_match_text2");
    (void)AddRow(parent, getLabel("Chainning"), 20, 150, kLeft, prefix + "_chainning_text");
    chainText = AddRow(parent, str::Format("%d", 0), 20, 150, kLeft, prefix + "_chainning_text2");
    (void)AddRow(parent, getLabel("Customer_Attended"), 20, 250, kLeft, prefix + "_customer_text");
    // A won level has served every customer, whatever the count says.
    const int served = won ? customers : customersServed_;
    (void)AddRow(parent, str::Format("%d/%d", served, customers), 20, 150, kLeft,
                 prefix + "_customer_val");

    if (std::shared_ptr<KGameSprite> token = CreateSpriteFromAsset("misc/tokenhud")) {
        parent->addChild(token, kTokenPictureDepth);
        // These two placements don't use the prefix, so won and lost tables share them.
        token->applySpec("win_tokens");
    }
    tokensText = AddRow(parent, getLabel("Tokens_Grabed") + str::Format("%d", tokens), 24, 250,
                        kLeft, "win_tokens_text");
}

// First phase of the counting. It reaches the rows through the members, so buildScoreScreen must
// have run before it; the parent is ignored. The fraction of time left is scaled by 100 and cut to
// a whole number: 0.375 gives 37.
void KStage::countRemainingTime(std::shared_ptr<KEntityDisplay> /*parent*/, const str& mode) {
    const std::shared_ptr<KEntityUpdate> owner = flowTimerOwner();
    const int timeLeft = gameData_ ? int(100.0f * gameData_->getTimeLeftFraction()) : 0;
    CountNumber(owner, timeLeftText, 0, timeLeft, kRemainingTimeMs, nullptr);
    playTimedSound(kRemainingTimeSound, true, kRemainingTimeMs);
    const bool won = mode == str("win");
    // The next phase hangs on the callback given to the clock, not on the number's tween, so a
    // missing time row doesn't stop the sequence. Any mode other than "win" counts as lost.
    effectsTutorial()->runOutroClock(weakBind(sharedStage(), &KStage::countScoreTotals, won),
                                     kRemainingTimeMs);
}

// Second phase, timed from this call: chain result at 300 ms, colour matches at 600 ms, total and
// its sound at 900 ms. A won total ends near 900 + 6000 = 6900 ms and then calls showTokenResult.
// Each message locks the stage when it fires and reads the values at that moment.
void KStage::countScoreTotals(bool won) {
    const std::shared_ptr<KEntityUpdate> owner = flowTimerOwner();
    const std::weak_ptr<KStage> weak = sharedStage();
    owner->addMessage(
        [weak] {
            const std::shared_ptr<KStage> stage = weak.lock();
            if (stage && stage->chainText) {
                stage->chainText->setText(str::Format("%d", stage->chainBonus_));
            }
        },
        kChainShownMs, 1, str());
    owner->addMessage(
        [weak] {
            const std::shared_ptr<KStage> stage = weak.lock();
            if (stage && stage->colourMatchText) {
                stage->colourMatchText->setText(str::Format("%d", stage->colourMatches_));
            }
        },
        kColourShownMs, 1, str());
    // The owner stores these messages, so a strong pointer to it inside one would make the owner
    // keep itself alive.
    const std::weak_ptr<KEntityUpdate> weakOwner = owner;
    if (scoreText) {
        owner->addMessage(
            [weak, weakOwner] {
                const std::shared_ptr<KStage> stage = weak.lock();
                if (!stage) return;
                const int score = stage->gameData_ ? stage->gameData_->getScore() : 0;
                // The token result is chained to the end of this tween, so it doesn't appear if
                // the score row is missing.
                CountNumber(weakOwner.lock(), stage->scoreText, 0, score, kTotalsMs,
                            weakBind(stage, &KStage::showTokenResult));
            },
            kTotalsStartMs, 1, str());
    }
    // The total's sound plays on a lost level too, over its silent table.
    owner->addMessage(
        weakBind(sharedStage(), &KStage::playTimedSound, str(kTotalSound), true, kTotalsMs),
        kTotalsStartMs, 1, str());
    // A lost level stops here: its time, chain and colour numbers stay on show instead of running
    // down.
    if (!won) return;
    owner->addMessage(
        [weak, weakOwner] {
            const std::shared_ptr<KStage> stage = weak.lock();
            const std::shared_ptr<KEntityUpdate> locked = weakOwner.lock();
            if (!stage || !locked) return;
            // Worked out as in countRemainingTime, so with an unchanged fraction the countdown
            // starts from the number the first count reached.
            const int timeLeft =
                stage->gameData_ ? int(100.0f * stage->gameData_->getTimeLeftFraction()) : 0;
            CountNumber(locked, stage->timeLeftText, timeLeft, 0, kTotalsMs, nullptr);
            CountNumber(locked, stage->chainText, stage->chainBonus_, 0, kTotalsMs, nullptr);
            CountNumber(locked, stage->colourMatchText, stage->colourMatches_, 0, kTotalsMs,
                        nullptr);
        },
        kTotalsStartMs, 1, str());
}

// Replaces the gathered count written by buildScoreScreen with the level's token count. The sound
// and the effect follow even when the row is missing.
void KStage::showTokenResult() {
    if (tokensText) {
        const int tokens = gameData_ ? gameData_->getLevelTokens() : 0;
        tokensText->setText(getLabel("Tokens_Grabed") + str::Format("%d", tokens));
    }
    KGameAudio::getInstance()->setTimedFlag(true, kScoreTimedFlagMs);
    (void)PlaySoundAsset(kTokensSound, false);
    effectsTutorial()->showBonusReady();
}
