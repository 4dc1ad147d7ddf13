/*
 * Turns a delivery request into a harvest animation, a sound, a flight of stars and a later entry
 * in the stage's count. doAction passes the request to deliver, which asks the stage for an open
 * goal of that subtype. The answer decides which sound plays, whether sendDelivery and sendStars
 * run, and which flag recordDelivery gets. The delayed steps hang on the dispenser as messages and
 * an interpolator, and look up what they need again when they run. sendDelivery has to happen at
 * once, because the next delivery may ask for a goal before this one is counted.
 */
#include "game/garden/KPlanDispense.h"

#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/MapItemType.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/level/sGoalharvest.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {
const char* const kImage = "mapitems/doneplant";
const char* const kHarvestAnim = "misc/harvest.xml";
const char* const kHarvestPlacement = "harvestanim";
const char* const kDrySound = "audio/sfx/sfx_basket_dry";
const char* const kObjectiveSound = "audio/sfx/sfx_basket_objective";
const char* const kStarFx = "fx/starscore.lua";
const char* const kTrailFx = "fx/startrail.lua";
constexpr int kDeliverPlant = 0;
constexpr int kRequestsOffered = 2;

// Cell offset of stand point 0 from below the basket's middle, by venue; venue 3 keeps the one
// the base set-up placed.
bool VenueStandOffset(int venue, VR50::TVec2* offset) {
    switch (venue) {
        case 1:
            *offset = VR50::TVec2(2.0f, 2.0f);
            return true;
        case 2:
            *offset = VR50::TVec2(1.0f, 2.0f);
            return true;
        case 4:
        case 5:
            *offset = VR50::TVec2(0.0f, 2.0f);
            return true;
        default:
            // The offset stays unwritten here, so a caller must test the result before using it.
            return false;
    }
}
}  // namespace

KPlanDispense::KPlanDispense(VR50::TVec2 position) {
    setPosition(position);
    setType(kItemPlantDispenser);
}

KPlanDispense::~KPlanDispense() = default;

std::shared_ptr<KPlanDispense> KPlanDispense::sharedDispenser() {
    return std::static_pointer_cast<KPlanDispense>(sharedDisplay());
}

void KPlanDispense::setup() {
    setNormalSprite(KMapObject::makePicture(kImage));
    KMapObject::setup();
    setName("plantdispense");
    const VR50::TRect stand = getStandRect();
    // Just the top edge moves: a rectangle from row 4 to row 6 becomes 5 to 6. It is read after
    // the base set-up.
    setStandRect(stand.left, stand.top + 1, stand.right, stand.bottom);
    const std::shared_ptr<KLevelStage> stage = getStage();
    VR50::TVec2 offset;
    // Without a stage, or in a venue the helper does not list, the stand point is left alone and
    // the unset offset is never read.
    if (stage && VenueStandOffset(stage->getCurrentVenue(), &offset)) placeStandPoint(0, offset);
    blockMapCells(getObstacleRect());
}

std::list<std::shared_ptr<KRequest>> KPlanDispense::getRequests(bool) {
    std::list<std::shared_ptr<KRequest>> requests;
    for (int i = 0; i < kRequestsOffered; ++i) {
        // New objects on each call, so a request from an earlier list never equals one from a
        // later list by pointer.
        requests.push_back(std::make_shared<KRequest>(kDeliverPlant, -1, 0, VR50::str(), 0));
    }
    return requests;
}

bool KPlanDispense::doAction(std::shared_ptr<KRequest> request) {
    // A null request is dropped inside deliver, yet the caller still gets true.
    deliver(request);
    return true;
}

void KPlanDispense::deliver(const std::shared_ptr<KRequest>& request) {
    if (!request) return;
    const std::shared_ptr<KGameAnimatedSprite> anim = CreateAnimatedSprite(kHarvestAnim);
    // A missing animation costs just the picture: the goal lookup, the sound and the count below
    // still run.
    if (anim) {
        addChild(anim, kAnimDepth);
        anim->applySpec(kHarvestPlacement);
        anim->setAnimation("main");
        const std::weak_ptr<KPlanDispense> self = sharedDispenser();
        // The message keeps its own animation, so overlapping deliveries each remove the right one
        // after 1000 ms. The dispenser is held weakly, as a strong pointer would keep it alive
        // until the message ran.
        addMessage(
            [self, anim] {
                if (const std::shared_ptr<KPlanDispense> me = self.lock()) me->removeChild(anim);
            },
            kAnimMs, 1, "");
    }
    const std::shared_ptr<KLevelStage> stage = getStage();
    const std::shared_ptr<sGoalharvest> goal =
        stage ? stage->findPlantGoal(request->subtype) : nullptr;
    // Without a stage the goal is null too, so the other branch can use the stage untested.
    if (!goal) {
        (void)PlaySoundAsset(kDrySound, false);
    } else {
        (void)PlaySoundAsset(kObjectiveSound, false);
        // Counted only 1500 ms from now: the level data must know this one is on its way, or a
        // delivery right behind it would be sent to the goal this one completes.
        stage->sendDelivery(request->subtype, request->itemValue);
        // A goal no HUD slot shows has nowhere for the stars to go.
        VR50::TVec2 target;
        if (stage->findGoalSlotPosition(goal, &target)) sendStars(target);
    }
    // Scheduled for both outcomes. Whether there was a goal is settled now, not when the message
    // runs, since by then other deliveries may have changed the goals.
    addMessage(
        weakBind(sharedDispenser(), &KPlanDispense::recordDelivery, request, goal != nullptr),
        kCountDelayMs, 1, "");
}

void KPlanDispense::sendStars(VR50::TVec2 target) {
    const std::shared_ptr<KMap> map = getMap();
    const std::shared_ptr<KEntityInput> stageEntity = map ? map->getInputParent() : nullptr;
    if (!stageEntity) return;
    const std::shared_ptr<KGameSprite> holder = CreateSpriteFromAsset("");
    const std::shared_ptr<KFxSprite> stars = CreateFxSprite(kStarFx);
    const std::shared_ptr<KFxSprite> trail = CreateFxSprite(kTrailFx);
    // Tested before anything is attached, so a missing effect leaves no half-built stars on the
    // stage.
    if (!holder || !stars || !trail) return;
    stars->addChild(trail, 0);
    holder->addChild(stars, 0);
    stageEntity->addChild(holder, kStarDepth);
    const VR50::TVec2 from = getPosition();
    const std::weak_ptr<KEntityInput> weakStage = stageEntity;
    const std::weak_ptr<KGameSprite> weakHolder = holder;
    // The interpolator belongs to the dispenser while the stars belong to the stage. Start and
    // target are copied, so the path stays fixed during the flight. The flight and the count delay
    // are both 1500 ms, so the stars land at about the time the plant is counted.
    addChild(
        std::make_shared<KInterpolator<VR50::TVec2>>(
            unsigned(kStarFlightMs), 0u,
            [from, target](float t) { return EaseInOutQuadVec2(from, target, t); },
            weakBind(std::static_pointer_cast<KEntityDisplay>(holder), &KEntityDisplay::placeAt),
            [weakStage, weakHolder] {
                const std::shared_ptr<KEntityInput> owner = weakStage.lock();
                // The effects are children of the holder, so they leave the stage with it.
                if (owner) owner->removeChild(weakHolder.lock());
            }),
        0);
}

void KPlanDispense::recordDelivery(const std::shared_ptr<KRequest>& request, bool toGoal) {
    const std::shared_ptr<KLevelStage> stage = getStage();
    // The stage is fetched afresh, since 1500 ms have passed since the delivery; if it is gone,
    // nothing is counted. The tutorial event goes out with or without a goal.
    if (!stage || !request) return;
    stage->addDeliveredPlant(request->subtype, request->itemValue, toGoal);
    stage->sendTutorialEvent("done_recive_plant");
}
