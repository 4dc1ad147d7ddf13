// The HUD's construction, the elements built when play begins, its per-frame update, and what the
// element files share: the stage, the level data, the tutorial and the blinkers on its entity.
#include "game/hud/KHud.h"

#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/files/StringTable.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/hud/KButton.h"
#include "game/hud/KHudParts.h"
#include "game/hud/KProgressAnim.h"
#include "game/level/KGameData.h"
#include "game/level/KSimulatorClock.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/app/Platform.h"
#include "platform/texture/Texture.h"

using hud_detail::kBlack;
using hud_detail::kFont;
using hud_detail::MakeSprite;
using hud_detail::MakeText;
using VR50::str;
using VR50::TColorF;
using VR50::TRect;
using VR50::TVec2;

namespace {

const TColorF kWhite(1, 1, 1, 1);
constexpr int kHAlignCenter = 1;

}  // namespace

// The paper layer exists from construction on, so goal papers can be built into it before
// createElements has run.
KHud::KHud() : paperLayer(std::make_shared<KEntityUpdate>()) {}

KHud::~KHud() = default;

// Works only while a shared pointer holds the HUD, so not from the constructor. It supplies the
// typed pointer that weakBind needs for callbacks into the HUD.
std::shared_ptr<KHud> KHud::sharedHud() {
    return std::dynamic_pointer_cast<KHud>(sharedDisplay());
}

// The stage is looked up through the input parent at each call and not stored. The result is null
// while the HUD has no parent, or one that is not a KHudStage.
std::shared_ptr<KHudStage> KHud::getStage() const {
    return std::dynamic_pointer_cast<KHudStage>(getInputParent());
}

std::shared_ptr<KGameData> KHud::getGameData() const {
    const std::shared_ptr<KHudStage> stage = getStage();
    return stage ? stage->getGameData() : nullptr;
}

// Null when the hooks carry no tutorial; tutorialEntity passes that on, and blink and
// removeBlinker then do nothing.
std::shared_ptr<KHudTutorial> KHud::getTutorial() {
    return hooks_.tutorial;
}

std::shared_ptr<KEntityUpdate> KHud::tutorialEntity() {
    const std::shared_ptr<KHudTutorial> tutorial = getTutorial();
    return tutorial ? tutorial->getEntity() : nullptr;
}

// ---- set-up ----

void KHud::createElements() {
    // The HUD must hang from its stage before the first call: the flag goes up ahead of the stage
    // test, so the one build is used up even when no stage is found.
    if (elementsCreated) return;
    elementsCreated = true;
    // Both slot lists get their full length of null entries before the stage test, so an index
    // below kGoalSlots or kUpgradeSlots is valid even after the early return.
    goalSlots.assign(kGoalSlots, nullptr);
    upgradeGoalSlots.assign(kUpgradeSlots, nullptr);
    const std::shared_ptr<KHudStage> stage = getStage();
    if (!stage) {
        VR50::LogWarning("KHud::createElements: the HUD has no stage");
        return;
    }
    // May be null; the expert time mark and the token count below then start from 0.
    const std::shared_ptr<KGameData> data = stage->getGameData();

    // 1 goal number (hidden), also when setGoal made it already.
    if (!goalText) {
        goalText = MakeText("5151", 18, TRect(0, 0, 64, 32), 0);
        if (goalText) {
            stage->addChild(goalText, 50);
            goalText->applySpec("hud_goal_text");
        }
    } else {
        stage->addChild(goalText, 50);
    }
    if (goalText) goalText->setVisible(false);

    // 2 token count
    tokensText = MakeText("20/20", 18, TRect(0, 0, 100, 25), 0);
    if (tokensText) {
        // Depth 2000 puts the count above the meter and its frame, which are added at depth 0.
        stage->addChild(tokensText, 2000);
        tokensText->applySpec("tokens_number_hud");
    }

    // 3 score (hidden)
    scoreText = MakeText("0", 20, TRect(0, 0, 64, 32), kHAlignCenter);
    if (scoreText) {
        stage->addChild(scoreText, 50);
        scoreText->applySpec("hud_score_text");
        scoreText->setVisible(false);
    }

    // 4 clock base, 5 level clock, 6 start sign
    const std::shared_ptr<KGameSprite> clockBase = MakeSprite("hud/clockbase");
    stage->addChild(clockBase, 0);
    clockBase->applySpec("hud_bar_time");
    KSimulatorClock::Parts parts;
    parts["piece"] = VR50::TTexture::Get("hud/simulatorclock/clock_piece");
    parts["piece2"] = VR50::TTexture::Get("hud/simulatorclock/clock_piece2");
    parts["arrow"] = VR50::TTexture::Get("hud/simulatorclock/arrow");
    parts["stroke"] = VR50::TTexture::Get("hud/simulatorclock/stroke");
    clock = std::make_shared<KSimulatorClock>(parts);
    // The dial and the start sign are children of the clock base, so they follow its placement;
    // the sign's very large depth keeps it above the dial.
    clockBase->addChild(clock, 0);
    startSign = MakeSprite("hud/start");
    clockBase->addChild(startSign, 9999999);
    // The whole part of the percentage picks the sign's placement record: 75 gives
    // "start_expert_hud75", and no level data gives "start_expert_hud0".
    const int timeMark = data ? int(data->getExpertTimePercent()) : 0;
    startSign->applySpec(str::Format("start_expert_hud%d", timeMark));

    // 7 level number
    str label = "Level";
    // "Level" stays as the word when there is no platform or string table. The same word serves
    // the level number here ("Level 7") and the caption further down ("Level: ").
    if (VR50::TPlatform* platform = VR50::TPlatform::Get()) {
        if (VR50::TStringTable* table = platform->GetStringTable()) {
            label = table->GetString("LEVEL", str(), str(), str(), str(), str());
        }
    }
    auto levelText = CreateTextSprite(label + str::Format(" %d", stage->getCurrentLevel()), kFont,
                                      14, TRect(0, 0, 100, 25), 0, kBlack, true, 1, kWhite);
    if (levelText) {
        levelText->rebuild();
        stage->addChild(levelText, 2000);
        levelText->applySpec("hud_level");
    }

    // 8 goal bar: never attached, never drawn
    goalBar = std::make_shared<KProgressAnim>("hud/progress.xml", -1);
    goalBar->init();
    goalBar->setToFrame(17);
    goalBar->applySpec("hud_bar_goal");

    // 9 level caption (hidden)
    stateText = MakeText(label + ": ", 18, TRect(0, 0, 64, 32), 0);
    if (stateText) {
        stage->addChild(stateText, 60);
        stateText->applySpec("state_score");
        stateText->setVisible(false);
    }

    // 10 relax meter, 11 its frame, 12 the hearts clock
    tokenBar = std::make_shared<KProgressBar>("hud/tokenback", "hud/tokenbar");
    stage->addChild(tokenBar, 0);
    tokenBar->attachSprites();
    tokenBar->applySpec("hud_stress_clock_bar");
    const std::shared_ptr<KGameSprite> frame = MakeSprite("hud/tokenframe");
    stage->addChild(frame, 0);
    frame->applySpec("tokenframe");
    // No field keeps this animation, so its name is the way to find it again under the meter.
    if (const std::shared_ptr<KGameAnimatedSprite> hearts = CreateAnimatedSprite("hud/heart.xml")) {
        tokenBar->addChild(hearts, 0);
        hearts->setName("hearts_clock");
        hearts->setVisible(false);
    }

    // 13 the goal queue
    buildGoalQueue();

    // 14 bonus button, 15 its inactive look in the same place
    tokenButton = std::make_shared<KButton>("hud/bonusbutton/up", "hud/bonusbutton/over",
                                            "hud/bonusbutton/down", str(), str(), TVec2());
    // Entering kReleased is the click. The binding is weak because the HUD holds the button: a
    // strong pointer back would form a cycle and keep both alive.
    tokenButton->setStateCallback(KButton::kReleased,
                                  weakBind(sharedHud(), &KHud::onTokenButtonClicked));
    stage->addChild(tokenButton, 0);
    tokenButton->applySpec("token_button");
    // Until resetImage runs, the button has no current image and its hitTest fails everywhere. The
    // empty released and selected names make those states show the "up" picture.
    tokenButton->resetImage();
    // Hidden, the button also fails hitTest, so presses go past it to the inactive one.
    tokenButton->setVisible(false);
    // It has no action: a click still takes the press and plays the button sounds, but runs
    // nothing.
    tokenButtonOff = std::make_shared<KButton>("hud/bonusbutton/off", "hud/bonusbutton/off",
                                               "hud/bonusbutton/off", str(), str(), TVec2());
    stage->addChild(tokenButtonOff, 0);
    // Sharing the placement record lets the two looks be exchanged by visibility alone.
    tokenButtonOff->applySpec("token_button");
    tokenButtonOff->resetImage();

    // 16, 17 highlights
    highlightBar = MakeSprite("hud/hlbar");
    stage->addChild(highlightBar, 0);
    highlightBar->applySpec("hlbar");
    highlightBar->setVisible(false);
    highlightButton = MakeSprite("hud/bonusbutton/hl");
    stage->addChild(highlightButton, 0);
    highlightButton->applySpec("hlbutton");
    highlightButton->setVisible(false);

    // Comes last because the meter, its text and both buttons must exist before the first token
    // count is shown.
    updateTokenBar(data ? data->getVenueTokens() : 0);
}

void KHud::onUpdate(int /*dt*/) {
    // Faces are refreshed at every update, whatever its length, with the carry test on.
    updateGoalFaces(true);
}

// ---- blinkers ----

void KHud::removeBlinker(const char* name) {
    // Switching off a blinker that is not running is harmless: a missing entity or name just
    // returns. The target's alpha is not restored here; it stays where the tween's last step left
    // it.
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity) return;
    const auto found = std::dynamic_pointer_cast<KEntityUpdate>(entity->findChild(name, -1));
    if (!found) return;
    // Blinkers are switched off from timers and tween callbacks, inside the tutorial entity's
    // update; the removal waits for its end, and the name goes at once so that a blinker
    // switched on again in the same tick is not taken for the old one.
    if (auto owner = std::dynamic_pointer_cast<KEntityUpdate>(found->getParent())) {
        owner->removeChildDeferred(found);
    }
    found->setName(str());
}

// Does not look for a running blinker of the same name: two would both write the target's alpha,
// and one removeBlinker call takes away just one. Callers that may start it twice switch the old
// one off first.
void KHud::blink(const char* name, const std::shared_ptr<KGameSprite>& target, int duration,
                 int repeats, std::function<void()> onDone) {
    const std::shared_ptr<KEntityUpdate> entity = tutorialEntity();
    if (!entity || !target) return;
    // Each pass eases the alpha from 1 down to 0. The duration is cast to unsigned, so it must not
    // be negative. The weak binding keeps a running tween from holding the target sprite alive.
    auto tween = std::make_shared<KInterpolator<float>>(
        unsigned(duration), 0u, repeats, [](float t) { return EaseInOutQuad(1.0f, 0.0f, t); },
        weakBind(target, &KGameSprite::setAlpha), std::move(onDone));
    // The tween is driven by the tutorial entity's updates, and the name is what removeBlinker
    // later searches for.
    entity->addChildNamed(tween, name, 0);
}
