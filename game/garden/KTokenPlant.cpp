/*
 * Runs a collectable token from its fall to the ground through to its flight to the HUD. setup
 * starts the glow and, above level 1, the timers that blink the token and take it away; onUpdate
 * moves it until landed_ is set. Depending on "walkToToken", a click collects at once or queues a
 * walk, and collecting goes through onGardenerArrived, which counts the token and starts the
 * flight that ends in onArrivedAtHud. clicked_ blocks further clicks, while collected_ keeps the
 * count at one.
 */
#include "game/garden/KTokenPlant.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <memory>

#include "core/base/Rect.h"
#include "core/image/DrawSpec.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sound/Sound.h"

namespace {
const char* const kTokenImage = "mapitems/planttoken";
const char* const kGlowImage = "mapitems/token_h";
const char* const kBlinkChild = "blink";
const char* const kTutorialState = "TUTORIAL_TOKEN";
const char* const kClickSound = "audio/sfx/sfx_click_token";
const char* const kFlySound = "audio/sfx/sfx_fly_token_var%d";
const char* const kArrivalFx = "fx/taketoken.lua";
const char* const kTutorialFlag = "done_take_token_tutorial";
constexpr int kFlySoundVariants = 5;
// Within this many pixels of the ground line the token comes to rest.
constexpr float kLandingSlack = 10.0f;
// A target with y 0 puts the ground this far below the start.
constexpr float kDefaultDrop = 100.0f;
// The flight's control points, relative to where it starts.
const VR50::TVec2 kFlightBend1(-200.0f, 100.0f);
const VR50::TVec2 kFlightBend2(-180.0f, -50.0f);
const VR50::TVec2 kArrivalFxOffset(50.0f, -50.0f);
// "walkToToken": 0 collects on the click, 2 at once, anything else sends the gardener.
constexpr float kCollectOnClick = 0.0f;
constexpr float kCollectAtSetup = 2.0f;
}  // namespace

// groundY_ is the height at which the fall ends, cut to a whole number. A token starting at y 200
// falls to 300 when target.y is 0, and to 450 when target.y is 450.
KTokenPlant::KTokenPlant(VR50::TVec2 position, VR50::TVec2 target)
    : target_(target), groundY_(int(target.y == 0.0f ? position.y + kDefaultDrop : target.y)) {
    setPosition(position);
}

KTokenPlant::~KTokenPlant() = default;

std::shared_ptr<KTokenPlant> KTokenPlant::sharedToken() {
    return std::static_pointer_cast<KTokenPlant>(sharedDisplay());
}

void KTokenPlant::setup() {
    setRectsFromImage(false);
    setNormalSprite(KMapObject::makePicture(kTokenImage));
    setOverlayImage(kGlowImage, VR50::TVec2());
    const std::shared_ptr<KGameSprite> image = getSprite();
    const std::shared_ptr<KGameSprite> glow = getOverlaySprite();
    image->addChild(glow, 0);
    KMapObject::setup();

    const std::shared_ptr<KLevelStage> stage = getStage();
    // On level 1 neither timer is set, so a token there waits until it is collected.
    if (stage && stage->getCurrentLevel() > 1) {
        const int lifeMs = DelayMsFromWholeSeconds(KGameGlobal::getInt("tokenTimeDisapear", 0));
        addMessage(weakBind(sharedToken(), &KTokenPlant::disappear), lifeMs, 1, kVanishTimer);
        // Blinking begins kBlinkLeadMs before the token vanishes, as a warning to the player.
        addMessage(weakBind(sharedToken(), &KTokenPlant::startBlinking), lifeMs - kBlinkLeadMs, 1,
                   kBlinkTimer);
    }
    // Both pictures centred on the position, so the click square surrounds the coin.
    image->getDrawSpec().flags = 0;
    glow->getDrawSpec().flags = 0;
    // Has to follow the timers above: onGardenerArrived removes them, and timers added after it
    // would still run during the flight.
    if (KGameGlobal::getFloat("walkToToken", 0.0f) == kCollectAtSetup) onGardenerArrived();
    if (stage) stage->addTutorialInputEntity(kTutorialState, sharedInput());
    addChild(std::make_shared<KInterpolator<float>>(
                 unsigned(kGlowMs), 0u, -1, [](float t) { return EaseInOutQuad(1.0f, 0.0f, t); },
                 weakBind(glow, &KGameSprite::setAlpha), nullptr),
             0);
}

// Each step updates the velocity first and then moves by the new velocity. The ground test comes
// before the move, so the token rests where it was first found near the line: with groundY_ at
// 300, anywhere between 290 and 310, both ends excluded.
void KTokenPlant::onUpdate(int dt) {
    if (landed_) return;
    const VR50::TVec2 position = getPosition();
    if (std::fabs(position.y - float(groundY_)) < kLandingSlack) {
        landed_ = true;
        return;
    }
    velocity_ += acceleration_ * float(dt);
    setPosition(position + velocity_ * float(dt));
}

// Switches the picture on and off every kBlinkIntervalMs. The child is named so that
// onGardenerArrived can find and remove it.
void KTokenPlant::startBlinking() {
    const std::shared_ptr<KGameSprite> image = getSprite();
    if (!image) return;
    addChildNamed(
        std::make_shared<KInterpolator<bool>>(
            0u, unsigned(kBlinkIntervalMs), [](float t) { return AlternateBool(false, true, t); },
            weakBind(std::static_pointer_cast<KEntityDisplay>(image), &KEntityDisplay::setVisible),
            nullptr),
        kBlinkChild, 0);
}

void KTokenPlant::onClicked() {
    if (clicked_ || collected_) return;
    const std::shared_ptr<KLevelStage> stage = getStage();
    const std::shared_ptr<KEntityUpdate> tutorial = stage ? stage->getTutorialEntity() : nullptr;
    // While the tutorial is in this state the click is dropped without setting clicked_, so the
    // token can be clicked later.
    if (tutorial && tutorial->getGameState()->getCurrent() == kTutorialBlockedState) return;
    // The default of 0 means that a missing setting also collects on the click.
    if (KGameGlobal::getFloat("walkToToken", 0.0f) == kCollectOnClick) {
        onGardenerArrived();
    } else {
        // Only a queued walk takes the click: a refused one leaves the token to be clicked again.
        const std::shared_ptr<KMapPlayer> player = stage ? stage->getMapPlayer() : nullptr;
        // The gardener is sent to the stand point, not to where the token is now, so it makes no
        // difference if it is still falling.
        if (!player || !player->queueMapObjectClick(getStandPoint(), sharedMapObject())) return;
    }
    const std::shared_ptr<KGameAssetSound> click = GetSoundAsset(kClickSound);
    (void)PlaySoundAsset(kClickSound, false);
    const std::shared_ptr<VR50::TSound> sound = click ? click->getSound() : nullptr;
    // The flying sound waits for the click sound, but only for its whole seconds: a length of 1.7
    // gives 1000 ms, and 0.8 gives no delay. A missing sound counts as 0.
    const int wholeSeconds = sound ? int(sound->GetLength()) : 0;
    addMessage(weakBind(sharedToken(), &KTokenPlant::playFlySound), wholeSeconds * 1000, 1, "");
    clicked_ = true;
}

void KTokenPlant::playFlySound() {
    // The number completes the sound's name: 3 plays "audio/sfx/sfx_fly_token_var3".
    const int variant = KGameInput::getInstance()->getRandom().RandomRange(1, kFlySoundVariants);
    (void)PlaySoundAsset(VR50::str::Format(kFlySound, variant), false);
}

void KTokenPlant::onPlayerAction() {
    onGardenerArrived();
}

// Counts the token at the start of the flight, not on arrival, so the stage has it even if the
// flight is cut short.
void KTokenPlant::onGardenerArrived() {
    // Counted once: a flying token may still be clicked or reached by a queued walk.
    if (collected_) return;
    collected_ = true;
    // Stops onUpdate from moving the token; otherwise the fall and the flight would both set its
    // position.
    landed_ = true;
    const std::shared_ptr<KLevelStage> stage = getStage();
    if (stage) stage->addTokens(1);
    selectHighlightSprite(true);
    removeChildByName(kBlinkChild);
    // Blinking may have stopped while the picture was hidden, so it is shown again once the blink
    // child is gone.
    if (const std::shared_ptr<KGameSprite> image = getSprite()) image->setVisible(true);
    // A collected token is no longer on the ground: it neither blinks nor vanishes mid-flight.
    removeMessage(kVanishTimer);
    removeMessage(kBlinkTimer);

    const std::shared_ptr<KEntityInput> parent = getInputParent();
    const std::shared_ptr<KMap> map = getMap();
    const std::shared_ptr<KEntityInput> stageEntity = map ? map->getInputParent() : nullptr;
    // The token leaves the map for the map's own parent, so that it flies at kFlightDepth among
    // the stage's children. If it is already there, or either parent is missing, it stays where it
    // is.
    if (parent && stageEntity && parent != stageEntity) {
        parent->removeChildDeferred(sharedUpdate());
        stageEntity->addChild(sharedDisplay(), kFlightDepth);
    }
    const VR50::TVec2 p0 = getPosition();
    // The bends move with the start while the end is fixed. From (400, 300) they are (200, 400)
    // and (220, 250), so the token first swings left and down before heading for the HUD point.
    const VR50::TVec2 p1 = p0 + kFlightBend1;
    const VR50::TVec2 p2 = p0 + kFlightBend2;
    const VR50::TVec2 p3(kHudX, kHudY);
    addChild(std::make_shared<KInterpolator<VR50::TVec2>>(
                 unsigned(kFlightMs), 0u,
                 [p0, p1, p2, p3](float t) { return BezierVec2(p0, p1, p2, p3, t); },
                 weakBind(std::static_pointer_cast<KEntityDisplay>(sharedDisplay()),
                          &KEntityDisplay::placeAt),
                 weakBind(sharedToken(), &KTokenPlant::onArrivedAtHud)),
             0);
}

// Ends the flight. While the tutorial flag is 0, an arrival sets it to "1" and sends no event;
// once it is above 0, an arrival sends "done_take_token".
void KTokenPlant::onArrivedAtHud() {
    disappear();
    const std::shared_ptr<KLevelStage> stage = getStage();
    if (KGameGlobal::getInt(kTutorialFlag, 0) > 0) {
        if (stage) stage->sendTutorialEvent("done_take_token");
    } else {
        KGameGlobal::getInstance()->setValue(kTutorialFlag, "1");
    }
    std::shared_ptr<KEntityUpdate> owner = stage ? stage->getTutorialEntity() : nullptr;
    // The effect hangs on the tutorial entity or else on the token's parent, never on the token,
    // which is being removed and would take the effect with it.
    if (!owner) owner = getInputParent();
    if (!owner) return;
    const std::shared_ptr<KFxSprite> fx = CreateTimedFx(kArrivalFx, kArrivalFxMs, owner);
    if (fx) fx->setPosition(getPosition() + kArrivalFxOffset);
}

// Serves both the vanish timer and the end of the flight. The token is marked as gone from the map
// even when it has no parent to be removed from.
void KTokenPlant::disappear() {
    markLeftMap();
    const std::shared_ptr<KEntityInput> parent = getInputParent();
    if (parent) parent->removeChildDeferred(sharedUpdate());
}

// Adds a square of kClickRadius to each side of the current position, so the clickable area
// follows the token as it falls.
bool KTokenPlant::hitTest(int x, int y) {
    if (KMapObject::hitTest(x, y)) return true;
    const VR50::TVec2 p = getPosition();
    const VR50::TRect square(int(p.x - kClickRadius), int(p.y - kClickRadius),
                             int(p.x + kClickRadius), int(p.y + kClickRadius));
    return square.Contains(VR50::TPoint(x, y));
}

// Returns the target exactly as it was passed in, so it stays the same while the token moves.
VR50::TVec2 KTokenPlant::getStandPoint() {
    return target_;
}
