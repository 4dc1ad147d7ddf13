// The plant's care actions: what each request the gardener (or the pot's automation) carries out
// does to the plant's requests, hearts, growth and score, the tutorial events and the water
// counter, and the care pictures and sounds (headphones and music, perfume, ice, clothes).
#include <algorithm>
#include <cmath>
#include <memory>

#include "core/image/DrawSpec.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/Milliseconds.h"
#include "game/core/SceneLoader.h"
#include "game/core/WeakBind.h"
#include "game/garden/KHeartMeter.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/garden/KPot.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAsset.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/sound/Sound.h"

namespace {

const VR50::TVec2 kScoreOffset(0.0f, 80.0f);
const VR50::TVec2 kHeadphonesAt(15.0f, 5.0f);
constexpr int kRottenHearts = 3;  // at this many hearts or fewer the clothes look rotten

}  // namespace

// Works in two stages. The first switch deals with requests that need no matching bubble:
// beverages, pest and disease cures and the shovel, which return at once. The rest must match the
// shown request, which is then answered, scored, followed by growth and checked for a speed bonus,
// before the effects particular to its kind.
bool KPlant::doAction(std::shared_ptr<KRequest> request) {
    if (!request) return true;
    // Held for the call: the shovel and the last answer may let the pot release the plant.
    const std::shared_ptr<KPlant> self = sharedPlant();
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    if (pot) {
        // Happens for each non-null request, even one that turns out to have no effect further
        // down.
        pot->chaseBees();
        pot->playAutomationAnim(false);
        // The gardener was quicker than the pot's automation: its pending answer is cancelled so
        // the same kind is not answered a second time.
        if (pot->hasAutoRequest(request->type)) removeMessage("autoRequest");
    }

    switch (request->type) {
        case kBeverage:
            increaseHearts(KGameGlobal::getFloat("heartsBeverage", 0.0f), false);
            return true;
        case kAntWarning:
        case kCaterpillarWarning:
        case kMixedAntiPest:
        case kDiseaseCure: {
            // Done before the cure, because the cures bring the plant's requests back and a later
            // removal could take their bubble away.
            removeRequestHolder();
            if (request->type == kAntWarning) {
                stopAnts();
            } else if (request->type == kCaterpillarWarning) {
                stopCaterpillars();
            } else if (request->type == kDiseaseCure) {
                healDisease();
            } else if (hasCaterpillars_) {
                // One mixed cure drives off the caterpillars first, the ants another time.
                stopCaterpillars();
            } else if (hasAnts_) {
                stopAnts();
            }
            // Compares shared pointers, so an equal request built separately would not be found in
            // the list.
            activeRequests_.remove(request);
            return true;
        }
        case kRemove:
            if (pot) pot->removePlant(false);
            return true;
        case kWindProtection:
            if (pot) pot->protect(true);
            // Leaves the switch instead of returning: unless the bubble shows this same kind, the
            // test below ends the call.
            break;
        default:
            break;
    }

    // A request that is not the one shown is taken without effect.
    if (!currentRequest_ || currentRequest_->type != request->type) return true;
    // Must precede the growth step and the done_ tests: answering the last request ends the
    // script, and that can move the plant to done.
    answerRequest(request);

    if (const std::shared_ptr<KLevelStage> stage = getStage()) {
        const std::shared_ptr<KMapObject> potObject = pot ? pot->getPotObject() : nullptr;
        const VR50::TVec2 at = potObject ? potObject->getWorldPosition() : getWorldPosition();
        // The score appears at the pot if there is one, otherwise at the plant, with 80 added to
        // y: a pot at (200, 300) scores at (200, 380).
        stage->scoreAction(kScoreRequest, at + kScoreOffset, 1, request->type, VR50::str(),
                           VR50::TColorF(0.0f, 0.0f, 0.0f, 0.0f), scoringPot());
    }
    growAfterCare();

    if (request->type == kMusic) {
        putOnHeadphones();
    } else if (request->type == kRemoveMusic) {
        // Nothing when the headphones' time is already over.
        removeChildByName("headphones");
    }

    // Answered: the patience rests until the next request is shown.
    setHeartsRunning(false);

    const int fastMs = DelayMsFromWholeSeconds(KGameGlobal::getInt("fastRequest", 0));
    // With fastRequest at 3 the limit is 3000 ms: an answer after 2999 ms earns a heart, one after
    // 3000 ms does not. With the default 0 there is no bonus.
    if (getElapsed() - requestShownAt_ < fastMs) increaseHearts(1.0f, true);

    const std::shared_ptr<KLevelStage> stage = getStage();
    switch (request->type) {
        case kWater: {
            if (stage) stage->sendTutorialEvent("done_give_water");
            // Kept in the global values rather than in the plant, so waterings of different plants
            // add up. It is read as a number and written back as text; a missing value reads as 0,
            // so the first watering stores 1.
            const int count = KGameGlobal::getInt("watercount", 0);
            KGameGlobal::getInstance()->setValue("watercount", VR50::str::Format("%d", count + 1));
            break;
        }
        case kScissors:
            if (stage) {
                stage->sendTutorialEvent("done_give_scisors2");
                stage->sendTutorialEvent("done_give_scisors");
            }
            break;
        case kPerfume:
            showPerfume();
            break;
        // The end of the script took the care pictures off: a done plant gets none again.
        case kIce:
            if (!done_) showIce();
            break;
        case kClothes:
            if (!done_) showClothes();
            break;
        default:
            break;
    }
    return true;
}

void KPlant::growAfterCare() {
    // An ordinary answer moves from frame 2 to 3, say. If that answer ended the script, the state
    // is already done and the plant jumps to its last frame, whatever frame it had reached.
    int frame = growFrame_ + 1;
    if (getState() == stDone) {
        frame = maxGrowFrame_;
        dropTokens();
        if (const std::shared_ptr<KPlantPot> pot = pot_.lock()) pot->releaseBees();
    }
    setGrowFrame(frame);
}

std::shared_ptr<KPot> KPlant::scoringPot() const {
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    // The cast yields null for a pot object of another class as well as for a missing one, and the
    // score is then reported without a pot.
    return pot ? std::dynamic_pointer_cast<KPot>(pot->getPotObject()) : nullptr;
}

// ---- headphones and music ----

int KPlant::musicVariationDelay(float lengthSeconds) {
    // Whole seconds first: a 2.7 s start sound is followed after 2000 ms.
    return DelayMsFromWholeSeconds(lengthSeconds);
}

void KPlant::putOnHeadphones() {
    headphonesSprite_ = makePicture("mapitems/plants/headphone");
    if (headphonesSprite_) {
        // The name matters: doAction takes the headphones off by it when a request to remove the
        // music is answered.
        addChildNamed(headphonesSprite_, "headphones", 0);
        headphonesSprite_->getDrawSpec().center = VR50::TVec2(0.0f, 0.0f);
        // The centre set above counts only with this flag. The flags are assigned, not combined,
        // so earlier ones are dropped.
        headphonesSprite_->getDrawSpec().flags = VR50::kDrawExplicitCenter;
        headphonesSprite_->setPosition(kHeadphonesAt);
    }

    // The variation follows the start sound; without that sound it follows at once.
    float length = 0.0f;
    const std::shared_ptr<KGameAssetSound> start = GetSoundAsset("audio/sfx/sfx_music_start");
    if (start && start->getSound()) {
        length = start->getSound()->GetLength();
        (void)start->getSound()->Play(false, 0.0f);
    }
    // A weak pointer, so the waiting message does not keep a removed plant alive; the variation is
    // then simply not played.
    const std::weak_ptr<KPlant> weak = sharedPlant();
    addMessage(
        [weak] {
            if (const std::shared_ptr<KPlant> plant = weak.lock())
                (void)plant->playMusicVariation();
        },
        musicVariationDelay(length), 1, "");
    // Counted from now, not from the start of the variation. After a 2.7 s start sound the
    // variation begins at 2000 ms and the headphones leave 1000 ms later.
    addMessage(weakBind(sharedPlant(), &KPlant::removeHeadphones), kHeadphonesMs, 1, "");
}

int KPlant::playMusicVariation() {
    // Each pick is independent, so the same variation can play twice in a row.
    const int variation = KGameInput::getInstance()->getRandom().RandomRange(1, kMusicVariations);
    (void)PlaySoundAsset(VR50::str::Format("audio/sfx/sfx_music_var%d", variation), false);
    return variation;
}

// ---- care pictures ----

void KPlant::showIce() {
    const int capacity = getPotCapacity();
    // A second ice replaces the first on the plant, not only in the field.
    if (iceSprite_) removeChild(iceSprite_);
    // The pot's capacity selects both picture and placement: capacity 2 uses ice2 with off_ice2.
    // If the picture is missing, the plant is left without ice, as the old one is already off.
    iceSprite_ = makePicture(VR50::str::Format("mapitems/plants/ice%d", capacity));
    if (!iceSprite_) return;
    addChild(iceSprite_, kCareImageDepth);
    iceSprite_->applySpec(VR50::str::Format("off_ice%d", capacity));
}

void KPlant::showClothes() {
    const int capacity = getPotCapacity();
    // Walks over the two fields themselves, so a missing carrier is created in place. An existing
    // one is emptied and detached first, which lets the code below refill it and attach it again
    // without doubling the clothes.
    for (std::shared_ptr<KGameSprite>* carrier : {&clothesFront_, &clothesBack_}) {
        if (!*carrier) {
            *carrier = CreateSpriteFromAsset("");
        } else {
            (*carrier)->removeAllChildren();
            removeChild(*carrier);
        }
    }
    if (!clothesFront_ || !clothesBack_) return;

    // The fraction is cut off: 3.9 hearts count as 3 and already give rotten clothes, while 4.0
    // still give fresh ones.
    const int hearts = int(getHearts());
    // Slots count from 1 because the placement names do: a pot of capacity 3 uses the endings 3_1,
    // 3_2 and 3_3.
    for (int slot = 1; slot <= capacity; ++slot) {
        if (hearts > kRottenHearts) {
            if (auto back = makePicture("mapitems/plants/cloth_back")) {
                clothesBack_->addChild(back, kCareImageDepth);
                back->applySpec(VR50::str::Format("off_clothesback%d_%d", capacity, slot));
            }
            // Fresh clothes are chosen by growth frame, so they fit the size the plant has at this
            // call.
            const VR50::str name = getClothesImageName(growFrame_);
            if (auto front = makePicture(VR50::str("mapitems/plants/clothes/") + name)) {
                clothesFront_->addChild(front, kClothesDepth);
                front->applySpec(
                    VR50::str::Format("off_clothes%d_%d_%d", growFrame_, capacity, slot));
            }
        } else {
            // Rotten clothes are chosen by hearts instead, from 3 down to 1. The lower limit
            // covers a plant with half a heart, which cuts to 0 and would otherwise ask for a
            // picture number 0. No back cloth is added in this branch.
            const int rotten = std::max(hearts, 1);
            const VR50::str name = getClothesImageName(rotten);
            if (auto front = makePicture(VR50::str("mapitems/plants/clothes/") + name)) {
                clothesFront_->addChild(front, kClothesDepth);
                front->applySpec(
                    VR50::str::Format("off_clothes_rotten%d_%d_%d", rotten, capacity, slot));
            }
        }
    }
    (void)PlaySoundAsset("audio/sfx/sfx_clothes", false);
    // The far apart depths, 90000 and -90000, put one carrier in front of the plant's pictures and
    // the other behind them.
    addChild(clothesFront_, kClothesFrontDepth);
    addChild(clothesBack_, kClothesBackDepth);
}

void KPlant::showPerfume() {
    std::shared_ptr<KFxSprite> perfume = CreateFxSprite("fx/perfume.lua");
    if (!perfume) return;
    addChild(perfume, kCareImageDepth);
    // Just the height comes from the placement; the horizontal place is worked out from the pot's
    // picture below.
    const int y = SceneLoader::getInstance()->getPlacement("off_perfume").position_y;
    const std::shared_ptr<KPlantPot> pot = pot_.lock();
    const std::shared_ptr<KMapObject> potObject = pot ? pot->getPotObject() : nullptr;
    // Without a pot object the perfume is still displayed, at the position it was created with.
    if (!potObject) return;
    int halfWidth = 0;
    const std::shared_ptr<KGameSprite> image = potObject->getSprite();
    if (image && image->getSprite() && image->getSprite()->GetTexture()) {
        // Integer division: a picture 121 wide gives 60. Without a texture the half width stays 0.
        halfWidth = int(image->getSprite()->GetTexture()->GetWidth()) / 2;
    }
    // With the pot at (200, 300), a half width of 60 and a placement y of -40, the perfume goes to
    // (260, 260).
    perfume->setWorldPosition(potObject->getWorldPosition() +
                              VR50::TVec2(float(halfWidth), float(y)));
}
