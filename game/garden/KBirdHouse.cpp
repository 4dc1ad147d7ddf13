/*
 * Runs a bird's visit as a two-state machine whose entry callbacks drive the animation. Delivered
 * food sends evFood; entering stVisit flies the bird to the perch, its landing gives the hearts
 * and starts the stay timer, and the timer's evStayOver leads back to stIdle, whose entry flies
 * the bird off and then takes it from the map. setup() installs these callbacks, so it has to run
 * before the first food arrives.
 */
#include "game/garden/KBirdHouse.h"

#include "core/base/str.h"
#include "game/core/KGameGlobal.h"
#include "game/entity/Curves.h"
#include "game/entity/KGameState.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/MapItemType.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

using VR50::TVec2;

namespace {

const TVec2 kFromRight(1200.0f, 300.0f);
const TVec2 kFromLeft(-100.0f, 300.0f);
const TVec2 kOffRight(1100.0f, 100.0f);
const TVec2 kOffLeft(-100.0f, 100.0f);
// Where the bird sits, from the house's corner: on the perch under the hole.
const TVec2 kPerch(30.0f, 40.0f);
// Names the departure tween so that onBirdComes() can find and cancel it; the arrival tween stays
// unnamed.
const char* const kOutTween = "OnBirdOut";

}  // namespace

KBirdHouse::KBirdHouse(VR50::TVec2 position) : state_(std::make_shared<KGameState>()) {
    setNormalSprite(KMapObject::makePicture("mapitems/birdhouse"));
    setPosition(position);
    setType(kItemBirdHouse);
    setName("birdhouse");
    // Arguments run from-state, event, to-state; the values overlap (evFood and stVisit are both
    // 1), so swapping them would still compile.
    state_->addTransition(stIdle, evFood, stVisit);
    state_->addTransition(stVisit, evStayOver, stIdle);
}

KBirdHouse::~KBirdHouse() = default;

void KBirdHouse::setup() {
    KMapObject::setup();
    request_ = std::make_shared<KRequest>(kItemBirdFood, -1, 0, VR50::str(), 0);
    const std::shared_ptr<KMap> map = getMap();
    if (map && map->getLoaderMapObjects()) {
        const std::shared_ptr<KLevelStage> stage = getStage();
        // Without a stage the venue falls back to 1, which asks for "birdfoodbag1".
        const int venue = stage ? stage->getCurrentVenue() : 1;
        (void)map->getLoaderMapObjects()->createBirdFood(
            TVec2(0.0f, 0.0f), VR50::str::Format("birdfoodbag%d", venue), 0, 0);
    }
    placeStandPoint(0, TVec2(2.0f, 0.0f));
    blockMapCells(getObstacleRect());
    setStandRect(0, 0, 1, 1);
    // The house owns state_, which keeps these callbacks; a shared pointer captured in them would
    // form a cycle and the house would never be freed.
    const std::weak_ptr<KBirdHouse> weak = std::static_pointer_cast<KBirdHouse>(sharedMapObject());
    state_->setEntryCallback(stVisit, [weak] {
        if (const std::shared_ptr<KBirdHouse> house = weak.lock()) house->onBirdComes();
    });
    state_->setEntryCallback(stIdle, [weak] {
        if (const std::shared_ptr<KBirdHouse> house = weak.lock()) house->onBirdLeaves();
    });
}

int KBirdHouse::getVisitState() const {
    return state_->getCurrent();
}

std::list<std::shared_ptr<KRequest>> KBirdHouse::getRequests(bool) {
    if (state_->getCurrent() != stIdle || !request_) return {};
    return {request_};
}

bool KBirdHouse::doAction(std::shared_ptr<KRequest>) {
    state_->sendEvent(evFood);
    (void)PlaySoundAsset("audio/sfx/sfx_birdhouse", false);
    return true;
}

void KBirdHouse::flyBird(TVec2 to, const VR50::str& name, std::function<void()> onDone) {
    // The flight starts wherever the bird is now, so one turned back on its way out continues from
    // that point instead of jumping to an entry point.
    const TVec2 from = bird_->getPosition();
    const std::weak_ptr<KGameSprite> bird = bird_;
    auto tween = std::make_shared<KInterpolator<TVec2>>(
        unsigned(kFlightMs), 0, [from, to](float t) { return EaseInOutQuadVec2(from, to, t); },
        [bird](TVec2 at) {
            if (const std::shared_ptr<KGameSprite> flying = bird.lock()) flying->setPosition(at);
        },
        std::move(onDone));
    if (name.IsNotEmpty()) tween->setName(name);
    addChild(tween, 0);
}

void KBirdHouse::onBirdComes() {
    const std::shared_ptr<KMap> map = getMap();
    // A house at x 200 is left of 400, so a new bird starts at (1200, 300) and is flipped; for a
    // house at x 600 it starts at (-100, 300), not flipped.
    const bool fromRight = getPosition().x < kLeftHalf;
    if (!bird_) {
        bird_ = KMapObject::makePicture("mapitems/bird");
        if (map) map->addChild(bird_, kBirdDepth);
        bird_->setPosition(fromRight ? kFromRight : kFromLeft);
        bird_->setFlipHorizontal(fromRight);
    }
    // A bird still flying off turns back.
    if (const std::shared_ptr<KEntityDisplay> leaving = findChild(kOutTween, -1)) {
        if (const std::shared_ptr<KEntityDisplay> parent = leaving->getParent()) {
            parent->removeChild(leaving);
        }
    }
    const std::weak_ptr<KBirdHouse> weak = std::static_pointer_cast<KBirdHouse>(sharedMapObject());
    flyBird(getPosition() + kPerch, VR50::str(), [weak] {
        if (const std::shared_ptr<KBirdHouse> house = weak.lock()) house->onBirdArrived();
    });
}

// Without a stage or plant handler the hearts are skipped, but the stay timer still starts, so the
// visit ends either way.
void KBirdHouse::onBirdArrived() {
    const std::shared_ptr<KLevelStage> stage = getStage();
    if (const std::shared_ptr<KPlantHandler> plants = stage ? stage->getPlantHandler() : nullptr) {
        plants->addHeartsToAllPlants(KGameGlobal::getInt("incrementHeartsBirds", 0), false);
    }
    const std::weak_ptr<KGameState> state = state_;
    addMessage(
        [state] {
            if (const std::shared_ptr<KGameState> machine = state.lock()) {
                machine->sendEvent(evStayOver);
            }
        },
        kStayMs, 1, VR50::str());
}

void KBirdHouse::onBirdLeaves() {
    if (!bird_) return;
    // The bird leaves on the side it came from: for a house at x 200 it heads for (1100, 100),
    // with the flip opposite to the one it arrived with.
    const bool toRight = getPosition().x < kLeftHalf;
    bird_->setFlipHorizontal(!toRight);
    const std::weak_ptr<KBirdHouse> weak = std::static_pointer_cast<KBirdHouse>(sharedMapObject());
    flyBird(toRight ? kOffRight : kOffLeft, kOutTween, [weak] {
        const std::shared_ptr<KBirdHouse> house = weak.lock();
        if (!house || !house->bird_) return;
        if (const std::shared_ptr<KMap> map = house->getMap()) map->removeChild(house->bird_);
        // An empty bird_ makes the next visit create a new sprite at the entry point.
        house->bird_.reset();
    });
}
