// The relax meter: the token bar and its count, the bonus button that pays the relax bonus, and
// the meter's blinking highlights.
#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/core/WeakBind.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KButton.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/SpriteFactory.h"

using VR50::str;
using VR50::TVec2;

namespace {

// The last step with its own stretch of the meter. Above it the meter counts extra tokens, and
// tokensForRank(16) is read as the size of that stretch, not as a running total.
constexpr int kTokenSteps = 15;

const char* const kBlinkTokenBar = "blink_token_hud";
const char* const kBlinkTokenButton = "blink_token_hud2";

}  // namespace

// The step the meter is working through; without game data it is 1.
int KHud::tokenStep() const {
    const std::shared_ptr<KGameData> data = getGameData();
    return data ? data->getTokenRank() : 1;
}

int KHud::tokensForRank(int rank) const {
    return KGameData::tokensForRank(rank);
}

int KHud::extraTokens() const {
    const std::shared_ptr<KGameData> data = getGameData();
    return data ? data->getExtraTokens() : 0;
}

void KHud::setTokensText(int done, int size) {
    if (tokensText) tokensText->setText(str::Format("%d/", done) + str::Format("%d", size));
}

// Swaps the dimmed button for the live one and fills the meter. A missing button or one already
// showing ends the call, so arming twice changes nothing. With setRelaxLevel the current step is
// recorded now; otherwise that waits for the click.
void KHud::armBonus(bool setRelaxLevel) {
    if (!tokenButton || tokenButton->isVisible()) return;
    if (tokenButtonOff) tokenButtonOff->setVisible(false);
    tokenButton->setVisible(true);
    tokenButton->resetImage();
    bonusReady = true;
    if (tokenBar) tokenBar->setValue(1.0f, true);
    blinkTokenBarFull(true);
    if (tokensText) tokensText->setVisible(false);
    if (setRelaxLevel) relaxLevel = tokenStep();
    if (!bonusReadyAnim) {
        bonusReadyAnim = CreateAnimatedSprite("misc/bonus_ready.xml");
        if (bonusReadyAnim) {
            tokenButton->addChild(bonusReadyAnim, 0);
            bonusReadyAnim->applySpec("bonus_ready");
        }
    }
    // The animation is created once but started at each arming, because applyRelaxBonus stops it.
    if (bonusReadyAnim) bonusReadyAnim->setAnimation("main");
}

// Sets the meter from the venue's token total. With thresholds of 10 and 30 around the current
// step, 15 tokens give 5 / 20 = 0.25 and the text "5/20". While a bonus is ready the call does
// nothing, so the meter stays full until the click.
void KHud::updateTokenBar(int venueTokens) {
    if (bonusReady || !tokenBar) return;
    int tokens = venueTokens;
    const int s = tokenStep();
    const int prev = tokensForRank(s - 1);
    const int next = tokensForRank(s);
    int inStep = tokens - prev;
    float value = 0.0f;
    // A total exactly at the threshold of step 15 is left to the ordinary branch: at step 16 it
    // gives 0 tokens into the step and an empty meter.
    const bool beyond = s > kTokenSteps && tokens != tokensForRank(kTokenSteps);
    if (beyond) {
        tokens = extraTokens();
        // A fifteenth step of size 0 (from data) leaves the meter empty.
        const int size = tokensForRank(kTokenSteps + 1);
        value = size > 0 ? float(tokens) / float(size) : 0.0f;
        if (tokenButton && tokenButton->isVisible()) return;
    } else if (inStep < 0) {
        inStep = 0;
        value = 0.0f;
    } else {
        // A step of size 0 or less (missing or damaged thresholds) shows an empty meter.
        value = next - prev > 0 ? float(tokens - prev) / float(next - prev) : 0.0f;
    }
    // The flag is cleared as it is read, so it fills the meter once. bonusReady is set again below
    // because armBonus returns early when the button is missing or already visible.
    if (KGameGlobal::getUserInt("last_level_full_tokenbar", 0) == 1) {
        value = 1.0f;
        KGameGlobal::setUserInt("last_level_full_tokenbar", 0);
        armBonus(true);
        bonusReady = true;
    }
    tokenBar->setValue(value, true);
    if (s > kTokenSteps) {
        setTokensText(extraTokens(), tokensForRank(kTokenSteps + 1));
    } else {
        setTokensText(inStep, next - prev);
    }
    // armBonus has hidden the count, and a meter at exactly 1 keeps it hidden.
    if (value != 1.0f && tokensText) tokensText->setVisible(true);
    checkRelaxLevelUp();
    if (tokens > 0) blinkTokenBar(true);
}

// Arms the bonus when the meter is full or the step differs from the recorded one. A relaxLevel of
// -1 means none is recorded yet, so the first call only stores the step. If 3 is recorded and the
// step is now 4, the bonus is armed and 3 stays until the click stores 4.
void KHud::checkRelaxLevelUp() {
    const int s = tokenStep();
    const bool full = tokenBar && tokenBar->getValue() >= 1.0f;
    if (full || (relaxLevel != s && relaxLevel != -1)) {
        // Read before armBonus shows the button, so the tutorial state is set only when the bonus
        // becomes available, not on later checks.
        const bool wasVisible = tokenButton && tokenButton->isVisible();
        armBonus(false);
        const std::shared_ptr<KHudStage> stage = getStage();
        const int level = stage ? stage->getCurrentLevel() : 0;
        if (!wasVisible && (level == 3 || level == 4) && s == 2) {
            if (const auto tutorial = getTutorial()) tutorial->setState("TUTORIAL_TOKEN_START");
        }
        return;
    }
    relaxLevel = s;
}

// Handles the click: the player starts zen and the meter is emptied at once, while the hearts
// follow in applyRelaxBonus, which is handed to the tutorial's shade as its callback.
void KHud::onTokenButtonClicked() {
    // A second click cannot pay twice: the first hides the button and disarms the bonus.
    if (!bonusReady) return;
    const int s = tokenStep();
    const std::shared_ptr<KHudStage> stage = getStage();
    const auto maren =
        std::dynamic_pointer_cast<KPlayerMaren>(stage ? stage->getMapPlayer() : nullptr);
    if (maren) maren->startZen();
    relaxLevel = s;
    if (tokenButton) tokenButton->setVisible(false);
    if (highlightBar) highlightBar->setVisible(false);
    if (highlightButton) highlightButton->setVisible(false);
    if (tokenButtonOff) tokenButtonOff->setVisible(true);
    bonusReady = false;
    (void)PlaySoundAsset("audio/sfx/sfx_relax_meter_click", false);
    if (tokenBar) tokenBar->setValue(0.0f, true);
    if (const auto tutorial = getTutorial()) {
        tutorial->showShadeWithCallback(kRelaxShadeMs,
                                        weakBind(sharedHud(), &KHud::applyRelaxBonus));
    }
    if (const std::shared_ptr<KGameData> data = getGameData()) data->setExtraTokens(0);
    // Runs after the extra tokens are set to 0, so above step 15 the text restarts at "0/" and the
    // step's size.
    if (tokenStep() > kTokenSteps) setTokensText(extraTokens(), tokensForRank(kTokenSteps + 1));
}

void KHud::applyRelaxBonus() {
    const std::shared_ptr<KHudStage> stage = getStage();
    const auto maren =
        std::dynamic_pointer_cast<KPlayerMaren>(stage ? stage->getMapPlayer() : nullptr);
    if (maren) maren->endZen();
    if (hooks_.addHeartsToAllPlants) {
        hooks_.addHeartsToAllPlants(KGameGlobal::getInt("incrementHeartsStressClock", 0), true);
    }
    if (tokenBar && VR50::FileExists("fx/leaf.lua")) {
        if (std::shared_ptr<KFxSprite> leaf = CreateFxSprite("fx/leaf.lua")) {
            tokenBar->addChild(leaf, 0);
            leaf->setWorldPosition(leaf->getWorldPosition() + TVec2(80, 25));
        }
    }
    // Posted as a message, so hideHeartsClock is left to the entity's message handling. It also
    // checks the step again, which arms the next bonus if another step was reached meanwhile.
    if (const std::shared_ptr<KEntityUpdate> entity = tutorialEntity()) {
        entity->addMessage(weakBind(sharedHud(), &KHud::hideHeartsClock), 0, 1, "");
    }
    removeBlinker(kBlinkTokenBar);
    removeBlinker(kBlinkTokenButton);
    blinkTokenBarFull(false);
    if (stage)
        stage->showTimeBonus(TVec2(50, 680), float(KGameGlobal::getInt("haltTimePowerTokens", 0)));
    if (tokenButtonOff) tokenButtonOff->setVisible(true);
    if (tokensText) tokensText->setVisible(true);
    if (const auto tutorial = getTutorial()) tutorial->onEvent("click_token_button");
    if (bonusReadyAnim) bonusReadyAnim->stopAnimation();
}

void KHud::hideHeartsClock() {
    if (tokenBar) {
        if (const auto hearts = tokenBar->findChild("hearts_clock", -1)) hearts->setVisible(false);
    }
    checkRelaxLevelUp();
}

// Stops any running blink before starting a new one, so calls do not pile up. After 5 repeats the
// callback calls this again with false, which hides the highlight.
void KHud::blinkTokenBar(bool on) {
    removeBlinker(kBlinkTokenBar);
    if (highlightBar) highlightBar->setVisible(false);
    if (!on || !highlightBar) return;
    highlightBar->setVisible(true);
    blink(kBlinkTokenBar, highlightBar, 300, 5, weakBind(sharedHud(), &KHud::blinkTokenBar, false));
}

// Unlike blinkTokenBar it passes no callback to hide the highlight; applyRelaxBonus ends it by
// calling this with false. The sound plays only when there is a highlight to blink.
void KHud::blinkTokenBarFull(bool on) {
    removeBlinker(kBlinkTokenButton);
    if (highlightButton) highlightButton->setVisible(false);
    if (!on || !highlightButton) return;
    highlightButton->setVisible(true);
    blink(kBlinkTokenButton, highlightButton, 300, -1, nullptr);
    (void)PlaySoundAsset("audio/sfx/sfx_relax_meter_full", false);
}
