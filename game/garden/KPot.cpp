/*
 * Runs one pot through its cycle on a small state machine: player actions and the full soil bar
 * send events, and the entry callbacks change the picture, score, play sounds and make the plant.
 * A plant's departure sends the pot back to empty, where it either goes straight to ready soil or
 * waits for new soil, possibly broken. setup() has to find the pot-data record first, because
 * picture paths, rectangles and times all derive from it. The plant, the automation devices and
 * the protection pictures are children of the map, and the soil bar is a child of the stage, so
 * the pot has to place and remove them itself.
 */
#include "game/garden/KPot.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/base/Log.h"
#include "core/image/DrawSpec.h"
#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/core/SceneLoader.h"
#include "game/entity/KGameState.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/MapItemType.h"
#include "game/garden/sPotData.h"
#include "game/level/KLevelStage.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KProgressBar.h"
#include "game/sprite/SpriteEffects.h"
#include "game/sprite/SpriteFactory.h"

namespace {
// Where the action queue shows its check image, from the pot's position.
const VR50::TVec2 kCheckOffset(10.0f, 70.0f);
// Score pop-ups stand this far below the pot's position or picture centre.
const VR50::TVec2 kScoreOffset(0.0f, 60.0f);
constexpr int kScoreSoil = 0;
constexpr int kScorePlanted = 1;
constexpr int kScoreBlownAway = 8;
// Equals the initial value of color_; sow() falls back to it when the plant definition cannot be
// found.
constexpr int kNoColor = 5;
// The crack turns into the broken picture on this timer; the repair cancels it.
const char* const kBreakTimer = "breakPot";
// Protection pictures stand over the pot; the dogs' in front of the plant, the fire's back
// picture behind the pot.
constexpr int kProtectionDepth = 3;
constexpr int kDogProtectionDepth = 120;
constexpr int kFireBackDepth = -3;
constexpr int kAutomationDepth = 5;
constexpr int kAutomationDeviceDepth = 25;

// Automation devices in the order they are built; the last one built is the animated one.
struct sAutomationDevice {
    // Matched against the record's autoRequests; a device is built when its kind is listed there.
    int kind;
    const char* animation;
    // Base name that getPlacementName() completes: "autowater_pot" for variant 1 in venue 3
    // becomes "autowater_pot1v3".
    const char* placement;
};
const sAutomationDevice kAutomationDevices[] = {
    {5, "mapitems/pots/auto_water.xml", "autowater_pot"},
    {13, "mapitems/pots/auto_harvest.xml", "autoharvest_pot"},
    {14, "mapitems/pots/auto_perfume.xml", "autoperfume_pot"},
    {11, "mapitems/pots/auto_music.xml", "automusic_pot"},
    {9, "mapitems/pots/auto_prune.xml", "autosicors_pot"},
};

// The cell rectangles, stand points and click rectangle of one pot width.
struct sPotShape {
    VR50::TRect obstacle;
    VR50::TVec2 stand0;
    VR50::TVec2 stand1;
    VR50::TRect click;
};
// Indexed by capacity - 1, so setup() checks that the capacity is 1 to 3 before reading it. The
// obstacle's third number grows with the capacity: 1, 2, 3.
const sPotShape kShapes[3] = {
    {VR50::TRect(1, 3, 1, 5), VR50::TVec2(-1, 2), VR50::TVec2(-1, 2),
     VR50::TRect(-10, 60, 75, 160)},
    {VR50::TRect(1, 3, 2, 5), VR50::TVec2(-1, 2), VR50::TVec2(0, 2),
     VR50::TRect(-10, 60, 130, 160)},
    {VR50::TRect(1, 3, 3, 5), VR50::TVec2(-2, 2), VR50::TVec2(0, 2),
     VR50::TRect(-10, 60, 170, 160)},
};
}  // namespace

KPot::KPot(VR50::TVec2 position, int variant) {
    setPosition(position);
    potState_ = std::make_shared<KGameState>();
    potState_->addTransition(stSoilReady, evSeed, stPlanted);
    // evSoil has two meanings: on an empty pot it starts the preparation, and on a preparing pot
    // it ends it. The full bar and the fertiliser both use the second one.
    potState_->addTransition(stEmpty, evSoil, stPreparing);
    // The short way round for soil with uses left: it skips stPreparing, so neither the bar nor
    // the refill of soilUsesLeft_ runs.
    potState_->addTransition(stEmpty, evReuseSoil, stSoilReady);
    potState_->addTransition(stPreparing, evSoil, stSoilReady);
    potState_->addTransition(stPlanted, evClear, stEmpty);
    potState_->addTransition(stEmpty, evBreak, stBroken);
    potState_->addTransition(stBroken, evClear, stEmpty);
    // The machine belongs to the pot, so its callbacks never outlive it.
    potState_->setEntryCallback(stPreparing, [this] { onEnterPreparing(); });
    potState_->setEntryCallback(stSoilReady, [this] { onEnterSoilReady(); });
    potState_->setEntryCallback(stEmpty, [this] { onEnterEmpty(); });
    potState_->setEntryCallback(stPlanted, [this] { onEnterPlanted(); });
    setType(kItemPot);
    setSubtype(variant);
    setSavedInMapFile(true);
    setHasRequests(true);
    forbiddenSign_ = KMapObject::makePicture("misc/forbiddensign");
    forbiddenSign_->applySpec("pot_forbiddensign");
    // The pot's rectangles come from its capacity, not from its picture.
    setRectsFromImage(false);
}

// The device holder hangs on the map and the bar on the stage; both would stay on screen after the
// pot is gone if they were not taken off here.
KPot::~KPot() {
    if (automationHolder_) {
        if (const std::shared_ptr<KMap> map = getMap()) map->removeChild(automationHolder_);
    }
    if (soilBar_) {
        if (const std::shared_ptr<KEntityDisplay> parent = soilBar_->getParent()) {
            parent->removeChild(soilBar_);
        }
    }
}

void KPot::setPosition(VR50::TVec2 position) {
    KMapObject::setPosition(position);
    // The constructor sets the position before buildAutomation() has made the holder, so there may
    // be nothing to move yet.
    if (!automationHolder_) return;
    automationHolder_->setPosition(position);
    // The device sorts over the pot at its new place. The pot's own timers may not run (the
    // editor moves pots while the level stands still), so the tutorial's run it.
    const std::shared_ptr<KLevelStage> stage = getStage();
    std::shared_ptr<KEntityUpdate> runner = stage ? stage->getTutorialEntity() : nullptr;
    if (!runner) runner = getMap();
    if (!runner) return;
    // The message may run after the pot is gone, so it captures weak pointers and a depth worked
    // out now, and does not touch the pot itself.
    const std::weak_ptr<KMap> weakMap = getMap();
    const std::weak_ptr<KEntityDisplay> weakHolder = automationHolder_;
    const int depth = getSortDepth() + kAutomationDepth;
    runner->addMessage(
        [weakMap, weakHolder, depth] {
            const auto map = weakMap.lock();
            const auto holder = weakHolder.lock();
            if (map && holder) map->addChild(holder, depth);
        },
        1, 1, "changedepth");
}

// Replaces the base update without calling it. The pot advances through state events, the soil
// bar's callback and timed messages, not frame by frame.
void KPot::onUpdate(int) {}

std::shared_ptr<KPot> KPot::getSharedThis() {
    return std::dynamic_pointer_cast<KPot>(sharedDisplay());
}

std::shared_ptr<KMap> KPot::lockMap() const {
    return getMap();
}

int KPot::currentVenue() const {
    const std::shared_ptr<KLevelStage> stage = getStage();
    // Without a stage the pot counts as standing in venue 1, so picture and placement names can
    // still be formed.
    return stage ? stage->getCurrentVenue() : 1;
}

void KPot::setup() {
    std::shared_ptr<KMap> map = getMap();
    // A pot may be set up before it is attached to its map; the input parent then supplies the
    // map.
    if (!map) map = std::dynamic_pointer_cast<KMap>(getInputParent());
    potData_ = map ? map->getPotData(getSubtype()) : nullptr;
    if (!potData_) {
        // The loader refuses such pots; one made another way stays an inert picture.
        VR50::LogWarning("pot: variant %d has no pot-data record", getSubtype());
        KMapObject::setup();
        return;
    }
    // Everything below relies on potData_: without it getCapacity() answers 1 and the picture path
    // would be that of a single pot.
    soilUses_ = potData_->soilUses;
    soilUsesLeft_ = 0;
    updateImage(0);
    KMapObject::setup();
    buildOverlay(0);

    soilBar_ = std::make_shared<KProgressBar>("hud/bar/background", "hud/bar/bar");
    if (const auto stage = std::dynamic_pointer_cast<KEntityDisplay>(getStage())) {
        // On the stage the bar is not moved along with the pot, which is why placeSoilBar() works
        // in world coordinates.
        stage->addChild(soilBar_, kSoilBarDepth);
    }
    soilBar_->attachSprites();
    placeSoilBar();
    soilBar_->setVisible(false);

    // Here and below a negative tuning time means "at once".
    const int seedTime = DelayMsFromSeconds(KGameGlobal::getFloat("timePlantSeed", 0.0f));
    // Cleared first so that a second setup does not offer each seed twice.
    seedRequests_.clear();
    for (size_t i = 0; i < potData_->plants.size(); ++i) {
        // Skipped slots still count in i, because the request's subtype is later sown as the plant
        // definition index. Slots set, unset, set give requests with subtypes 0 and 2.
        if (!potData_->plants[i]) continue;
        auto request = std::make_shared<KRequest>(kRequestSeed, int(i), 0, VR50::str(), 0);
        request->setDuration(seedTime);
        request->setWorking(true);
        seedRequests_.push_back(std::move(request));
    }

    setName(VR50::str::Format("pot%d", getSubtype() + 1));
    const VR50::TRect saved = getSavedStandRect();
    // This rectangle remains in force just for capacities outside 1 to 3; the others replace it
    // below.
    setStandRect(saved.left, saved.top, saved.right + 1, saved.bottom);
    const int capacity = getCapacity();
    if (capacity >= 1 && capacity <= 3) {
        setStandRect(0, 0, capacity, 1);
        const sPotShape& shape = kShapes[capacity - 1];
        setObstacleRect(shape.obstacle.left, shape.obstacle.top, shape.obstacle.right,
                        shape.obstacle.bottom);
        placeStandPoint(0, shape.stand0);
        placeStandPoint(1, shape.stand1);
        setClickRect(shape.click.left, shape.click.top, shape.click.right, shape.click.bottom);
    }
    buildAutomation();
    // Has to follow setObstacleRect(), since it blocks the cells of the rectangle in force at this
    // moment.
    blockMapCells(getObstacleRect());
}

// Called in setup and again at each preparation, so the bar appears at the right place even if the
// pot was moved in between.
void KPot::placeSoilBar() {
    if (!soilBar_) return;
    const sScenePlacement offset = SceneLoader::getInstance()->getPlacement("bar_pot");
    soilBar_->setWorldPosition(getWorldPosition() +
                               VR50::TVec2(float(offset.position_x), float(offset.position_y)));
}

bool KPot::hitTest(int x, int y) {
    if (KMapObject::hitTest(x, y)) return true;
    // Only the plant's own picture: its request bubble is the plant's hit, not the pot's.
    return plant_ && plant_->getParent() && plant_->KMapObject::hitTest(x, y);
}

void KPot::onClicked() {
    if (plant_) {
        plant_->onClicked();
        return;
    }
    KMapObject::onClicked();
}

VR50::TVec2 KPot::getCheckPosition() {
    return getWorldPosition() + kCheckOffset;
}

std::list<std::shared_ptr<KRequest>> KPot::getRequests(bool query) {
    std::list<std::shared_ptr<KRequest>> requests;
    // A query gets an empty list whatever the state; the requests below are for callers that pass
    // false.
    if (query) return requests;
    const auto make = [](int type) {
        return std::make_shared<KRequest>(type, -1, 0, VR50::str(), 0);
    };
    switch (getState()) {
        case stEmpty:
            // A speed of exactly 1 means that no fertiliser is waiting. Once fertilize() has set
            // another speed, the pot asks just for soil until a preparation has used it up.
            if (prepareSpeed_ == 1.0f) requests.push_back(make(kRequestFertilizer));
            requests.push_back(make(kRequestSoil));
            break;
        case stSoilReady:
            // Copies the list but not the requests: callers share the objects built in setup,
            // while the other states make new ones on each call.
            requests = seedRequests_;
            break;
        case stPreparing:
            requests.push_back(make(kRequestFertilizer));
            break;
        case stBroken:
            if (!breakPending_) {
                auto repair = make(kRequestRepair);
                repair->setDuration(
                    DelayMsFromWholeSeconds(KGameGlobal::getInt("timeTakesFixPot", 0)));
                repair->setNeedsItem(false);
                repair->setWorking(true);
                requests.push_back(std::move(repair));
            }
            break;
        // A planted pot has no requests of its own.
        default:
            break;
    }
    return requests;
}

bool KPot::doAction(std::shared_ptr<KRequest> request) {
    if (!request) return false;
    const int state = getState();
    switch (request->type) {
        case kRequestSoil:
            potState_->sendEvent(evSoil);
            return true;
        case kRequestFertilizer:
            if (state == stEmpty) return fertilize();
            if (state == stPreparing) {
                // Fertiliser during preparation finishes it at once, by the same event that the
                // full bar sends.
                potState_->sendEvent(evSoil);
                return false;  // the gardener keeps the fertiliser she carries
            }
            return false;
        case kRequestSeed:
            if (state != stSoilReady) return false;
            // Sowing has to come before the event: onEnterPlanted() scores with the colour streak
            // and builds the plant from plantDefIndex_, both of which must already belong to the
            // new seed.
            sow(request->subtype);
            potState_->sendEvent(evSeed);
            return true;
        case kRequestRepair:
            if (state != stBroken) return false;
            onRepaired();
            return true;
        default:
            return false;
    }
}

bool KPot::fertilize() {
    const float per = KGameGlobal::getFloat("fertilizeIncreasePer", 0.0f);
    if (SafeDivisor(per, 0.0) == 0.0) {
        // The preparation time is divided by it: 0 or less would never fill the bar. Refused,
        // so the gardener keeps her fertiliser and the pot stays as it was.
        VR50::LogWarning("pot: \"fertilizeIncreasePer\" is %g, not above 0; fertiliser refused",
                         double(per));
        return false;
    }
    // Holds for one preparation: onEnterPreparing() uses it for the bar's time and then sets it
    // back to 1.
    prepareSpeed_ = per;
    updateImage(2);
    return true;
}

void KPot::onRepaired() {
    // Cleared before evClear is sent, because onEnterEmpty() calls updateImage(0), which would
    // otherwise draw the crack again and restart its timer.
    broken_ = false;
    // A repair before the crack turned into the broken picture: that must not come later.
    removeMessage(kBreakTimer);
    potState_->sendEvent(evClear);
    PlaySoundAsset("audio/sfx/sfx_glue", false);
    // updateImage(-1) hangs the bubble on the pot itself, not on its picture, so replacing the
    // picture does not remove it.
    if (const std::shared_ptr<KEntityDisplay> bubble = findChild("diseaseBubble", -1)) {
        if (const std::shared_ptr<KEntityDisplay> parent = bubble->getParent()) {
            parent->removeChild(bubble);
        }
    }
}

int KPot::getState() const {
    return potState_->getCurrent();
}

int KPot::getCapacity() const {
    return potData_ ? potData_->capacity : 1;
}

bool KPot::hasAutoRequests() const {
    return potData_ && !potData_->autoRequests.empty();
}

bool KPot::hasAutoRequest(int kind) const {
    if (!potData_) return false;
    for (int auto_kind : potData_->autoRequests) {
        if (auto_kind == kind) return true;
    }
    return false;
}

int KPot::getPrepareTime() const {
    if (!potData_) return 0;
    // A tiny speed gives a huge time: held to the timers' cap, so that the soil station's drop
    // picture, timed by it, stays as long as the bar takes to fill.
    return DelayMs(double(potData_->timePrepare) / SafeDivisor(prepareSpeed_, 1.0));
}

// Variants beyond the first three share the placements of a pot of their width: subtype 7 with
// capacity 2 gives index 1, hence the plant suffix "_pot1".
int KPot::getVariantIndex() const {
    const int subtype = getSubtype();
    if (subtype >= 0 && subtype <= 2) return subtype;
    return getCapacity() - 1;
}

// Pictures go by width, not by variant. Capacity 2 in venue 3 gives "mapitems/pots/venue3/1/pot",
// to which updateImage() adds a digit, such as "0" for the empty pot.
VR50::str KPot::getImageBase() {
    return VR50::str::Format("mapitems/pots/venue%d/%d/pot", currentVenue(), getCapacity() - 1);
}

VR50::str KPot::getPlacementName(const VR50::str& base) {
    return base + VR50::str::Format("%dv%d", getVariantIndex(), currentVenue());
}

VR50::str KPot::getPlantImageSuffix() const {
    return VR50::str::Format("_pot%d", getVariantIndex());
}

// Builds a new picture from scratch. Look -1 is tested before broken_, so the break timer gets the
// broken picture and not another crack; for other looks broken_ wins over the plain pot.
void KPot::updateImage(int look) {
    if (const std::shared_ptr<KGameSprite> old = getSprite()) removeChild(old);
    const VR50::str base = getImageBase();
    std::shared_ptr<KGameSprite> image;
    if (look == -1) {
        image = KMapObject::makePicture(base + "4");
        std::shared_ptr<KGameSprite> bubble = KMapObject::makePicture("request/plant/disease");
        addChild(bubble, 0);
        bubble->applySpec("diseaseBubble");
    } else if (broken_) {
        image = KMapObject::makePicture(base + "3");
        const int delay =
            DelayMsFromWholeSeconds(KGameGlobal::getInt("transition_pre_broke_pot", 0));
        // The timer holds the pot weakly, so a pending break does not keep a removed pot alive.
        std::weak_ptr<KPot> weak = getSharedThis();
        // One break per crack, however often the cracked picture is rebuilt.
        removeMessage(kBreakTimer);
        addMessage(
            [weak] {
                if (const auto pot = weak.lock()) pot->updateImage(-1);
            },
            delay, 1, kBreakTimer);
    } else {
        image = KMapObject::makePicture(base + "0");
    }
    // Soil and fertiliser are layers over the empty pot's picture. As children of it they go away
    // together with it at the next rebuild.
    if (look == 1 || look == 2) {
        std::shared_ptr<KGameSprite> extra =
            KMapObject::makePicture(base + VR50::str::Format("%d", look));
        placeTopLeft(extra);
        image->addChild(extra, 0);
        extra->setPosition(VR50::TVec2(0.0f, 0.0f));
    }
    placeTopLeft(image);
    image->setPosition(VR50::TVec2(0.0f, 0.0f));
    tintAsPot(image);
    setNormalSprite(image);
    // The new picture is also the one hit tests and highlights use.
    selectHighlightSprite(isHighlighted());
    addChild(image, 0);
    // Each rebuild hides the protection and clears its flag, so code that wants one standing has
    // to call protect(true) after updateImage(), not before.
    stopProtection();
}

void KPot::buildOverlay(int) {
    updateImage(0);
    const VR50::str base = getImageBase();
    // The overlay is the soil picture, which showSoilTarget() pulses; the "_h" picture is its
    // child and so appears with it.
    setOverlayImage(base + "1", VR50::TVec2(0.0f, 0.0f));
    if (const std::shared_ptr<KGameSprite> overlay = getOverlaySprite()) {
        std::shared_ptr<KGameSprite> highlight = KMapObject::makePicture(base + "_h");
        placeTopLeft(highlight);
        overlay->addChild(highlight, 5);
    }
}

// ---- soil, sowing and planting ----

void KPot::showSoilTarget(bool on) {
    setOverlayPulsing(on);
    if (on) {
        // Empty is the one state in which dropped soil starts a preparation, so every other state
        // gets the sign.
        if (getState() != stEmpty) addChild(forbiddenSign_, kForbiddenSignDepth);
        return;
    }
    // The state is not asked here: it may have changed since the sign was put up.
    removeChild(forbiddenSign_);
}

void KPot::onEnterPreparing() {
    // A pot without a record has no bar and no preparation time.
    if (!soilBar_ || !potData_) return;
    placeSoilBar();
    soilBar_->setVisible(true);
    soilBar_->setValue(0.0f, true);
    soilBar_->fillOver(getPrepareTime());
    // Reset after fillOver() has read the time; done earlier, the fertiliser would have no effect.
    prepareSpeed_ = 1.0f;
    // The bar must not own the machine: its entry callbacks hold a raw pointer to the pot, and a
    // strong reference here could keep them alive after the pot is gone.
    std::weak_ptr<KGameState> machine = potState_;
    soilBar_->setOnFull([machine] {
        if (const auto state = machine.lock()) state->sendEvent(evSoil);
    });
    if (const std::shared_ptr<KLevelStage> stage = getStage()) {
        stage->scoreAction(kScoreSoil, getPosition() + kScoreOffset, 1, 0, VR50::str(),
                           VR50::TColorF(0.0f, 0.0f, 0.0f, 0.0f), nullptr);
    }
    // New soil brings the full number of reuses; onEnterEmpty() counts them down.
    soilUsesLeft_ = soilUses_;
    if (const std::shared_ptr<KLevelStage> stage = getStage()) {
        stage->sendTutorialEvent("dragsoil");
        // The first preparation sends just "dragsoil" and sets the flag; later ones find it set
        // and send "dragsoil2" as well.
        if (KGameGlobal::getInt("dragsoil_tutorial", 0) > 0) {
            stage->sendTutorialEvent("dragsoil2");
        } else {
            KGameGlobal::getInstance()->setValue("dragsoil_tutorial", "1");
        }
    }
}

// Entered both when a preparation ends and when old soil is reused, so the sound, the tutorial
// event and the call to the player happen in both cases.
void KPot::onEnterSoilReady() {
    updateImage(1);
    if (soilBar_) soilBar_->setVisible(false);
    const std::shared_ptr<KLevelStage> stage = getStage();
    if (stage) stage->sendTutorialEvent("done_prepare_soil");
    PlaySoundAsset("audio/sfx/sfx_drop_soil", false);
    if (stage) {
        if (const std::shared_ptr<KMapPlayer> player = stage->getMapPlayer()) {
            player->dropSoilWhenPotsReady();
        }
    }
}

void KPot::sow(int plantDefIndex) {
    // An unknown index gives no definition; the pot then goes without a colour but still records
    // the index.
    const std::shared_ptr<sPlantData> def = getPlantDef(plantDefIndex);
    setColor(def ? def->color : kNoColor);
    plantDefIndex_ = plantDefIndex;
    showPlantSign(true);
}

void KPot::onEnterPlanted() {
    const std::shared_ptr<KLevelStage> stage = getStage();
    if (stage) {
        const std::shared_ptr<KGameSprite> image = getSprite();
        // The score pop-up takes the pot picture's colour, or white when there is no picture.
        const VR50::TColorF tint =
            image ? image->getDrawSpec().tint : VR50::TColorF(1.0f, 1.0f, 1.0f, 1.0f);
        stage->scoreAction(kScorePlanted, getImageCentre() + kScoreOffset, colorStreak_, 0,
                           VR50::str(), tint, getSharedThis());
    }
    createPlant();
    if (stage) {
        // Read before "done_plant" is sent, since that event may move the tutorial on.
        if (stage->getTutorialState() == "TUTORIAL_SELECT_SEED_1") {
            if (const std::shared_ptr<KMapPlayer> player = stage->getMapPlayer()) {
                player->dropItems(false, true);
            }
        }
        stage->sendTutorialEvent("done_plant");
    }
    // The flag is down while a plant stands; removePlant() shows it again.
    showMultiplierFlag(false);
}

void KPot::createPlant() {
    const std::shared_ptr<KMap> map = lockMap();
    if (plant_) {
        if (map) map->removeChildDeferred(plant_);
        plant_->removeFromMap();
        plant_.reset();
    }
    // The plant is the map's child, one step above the pot's depth, and is added before its
    // setup() runs.
    plant_ = std::make_shared<KPlant>(getPosition(), plantDefIndex_, getSharedThis());
    if (map) map->addChild(plant_, getSortDepth() + kPlantDepth);
    plant_->setup();
    // A seed sown while dogs or wind threaten is protected at once. This has to follow the making
    // of the plant, because protect() puts up no picture without one.
    if (needsProtection()) protect(true);
}

void KPot::replacePlant() {
    const std::shared_ptr<KMap> map = lockMap();
    float hearts = 0.0f;
    const bool hadPlant = bool(plant_);
    if (plant_) {
        if (map) map->removeChildDeferred(plant_);
        // Read before plant_ is overwritten. No state event is sent: the pot stays planted
        // throughout the exchange.
        hearts = plant_->getHearts();
    }
    plant_ = std::make_shared<KPlant>(getPosition(), plantDefIndex_, getSharedThis());
    if (map) map->addChild(plant_, getSortDepth() + kPlantDepth);
    plant_->setup();
    // Set after setup() so that the carried-over hearts are the ones that remain. Where there was
    // no plant, the new one keeps its own starting value.
    if (hadPlant) plant_->setHearts(hearts);
}

void KPot::removePlant(bool lost) {
    if (!plant_) return;
    if (const std::shared_ptr<KMap> map = lockMap()) map->removeChildDeferred(plant_);
    // Moved out before evClear is sent, so the empty state is entered with no plant set. The local
    // pointer keeps the plant alive until the end of this method.
    const std::shared_ptr<KPlant> leaving = std::move(plant_);
    plant_.reset();
    leaving->removeFromMap();
    // May carry the pot on through empty to soil ready when the soil has uses left.
    potState_->sendEvent(evClear);
    if (lost) {
        if (const std::shared_ptr<KLevelStage> stage = getStage()) {
            stage->scoreAction(kScoreBlownAway, getPosition(), 1, 0, VR50::str(),
                               VR50::TColorF(0.0f, 0.0f, 0.0f, 0.0f), nullptr);
        }
    }
    showPlantSign(false);
    showMultiplierFlag(true);
    // plant_ is already empty here, so this call goes straight to stopProtection().
    protect(false);
}

// Decides what follows a departed plant or a repair. With soilUses 2 the count is 2, 1 and 0 at
// the first three departures: the first two reuse the soil, the third leaves the pot empty. One
// load of soil thus carries soilUses + 1 plants.
void KPot::onEnterEmpty() {
    if (soilUsesLeft_ > 0) {
        potState_->sendEvent(evReuseSoil);
    } else {
        // A pending break waits until the soil is used up; while uses remain, the pot goes on to
        // the next seed.
        if (breakPending_) {
            breakPending_ = false;
            broken_ = true;
            // broken_ is set by now, so the updateImage(0) below draws the crack and starts its
            // timer.
            potState_->setState(stBroken);
        }
        updateImage(0);
    }
    // Counted on both paths, so an empty pot stands at -1 or lower; the next preparation sets the
    // count anew.
    --soilUsesLeft_;
}

std::shared_ptr<sPlantData> KPot::getPlantDef(int index) {
    const std::shared_ptr<KLevelStage> stage = getStage();
    const std::shared_ptr<KPlantHandler> handler = stage ? stage->getPlantHandler() : nullptr;
    return handler ? handler->getPlantDef(index) : nullptr;
}

std::shared_ptr<KMapObject> KPot::getPlantObject() {
    return plant_;
}

// ---- protections and automation ----

bool KPot::needsProtection() const {
    const std::shared_ptr<KLevelStage> stage = getStage();
    const std::shared_ptr<KPlantHandler> handler = stage ? stage->getPlantHandler() : nullptr;
    if (!handler || protectionActive_) return false;
    // Fire alone makes no plant ask: what a protection does against it is the fire's matter.
    return handler->isThreatActive(KPlantHandler::eThreat::kDogs) ||
           handler->isThreatActive(KPlantHandler::eThreat::kWind);
}

KPlantHandler::eThreat KPot::currentThreat() const {
    const std::shared_ptr<KLevelStage> stage = getStage();
    const std::shared_ptr<KPlantHandler> handler = stage ? stage->getPlantHandler() : nullptr;
    // Without a stage or handler there is no threat, and protect() then makes no new pictures.
    return handler ? handler->getThreat() : KPlantHandler::eThreat::kNone;
}

void KPot::protect(bool on) {
    if (on) protectionActive_ = true;
    const int capacity = getCapacity();
    const int venue = currentVenue();
    const KPlantHandler::eThreat threat = currentThreat();
    VR50::str placement;
    VR50::str front;
    VR50::str back;
    int depth = kProtectionDepth;
    switch (threat) {
        case KPlantHandler::eThreat::kDogs:
            placement = VR50::str::Format("secure_plants_dog_%d_venue%d", capacity, venue);
            front = VR50::str::Format("events/dog/protection%d.xml", capacity);
            depth = kDogProtectionDepth;
            break;
        // Fire has two pictures. For capacity 2 in venue 3 they are protection2f.xml in front and
        // protection2.xml behind, both placed by "secure_plants_fire2_venue3".
        case KPlantHandler::eThreat::kFire:
            placement = VR50::str::Format("secure_plants_fire%d_venue%d", capacity, venue);
            front = VR50::str::Format("events/fire/protection%df.xml", capacity);
            back = VR50::str::Format("events/fire/protection%d.xml", capacity);
            break;
        case KPlantHandler::eThreat::kWind:
            placement = VR50::str::Format("secure_plants%d_venue%d", capacity, venue);
            front = VR50::str::Format("events/wind/secure%d.xml", capacity);
            break;
        case KPlantHandler::eThreat::kNone:
            break;
    }
    // Without a plant nothing is put up: on leaves just the flag set, and off hides the kept
    // pictures and clears it.
    if (!protectionActive_ || !plant_) {
        if (!on) stopProtection();
        return;
    }
    if (!front.IsEmpty()) protectionAnim_ = CreateAnimatedSprite(front);
    if (!back.IsEmpty()) protectionAnim2_ = CreateAnimatedSprite(back);

    const std::shared_ptr<KMap> map = lockMap();
    if (!map) return;
    const int potDepth = getSortDepth();
    const auto putUp = [&](std::shared_ptr<KEntityUpdate>& holder,
                           const std::shared_ptr<KGameAnimatedSprite>& picture, int at) {
        // The previous holder leaves the map first; otherwise each call would leave another one
        // standing there.
        if (holder) map->removeChild(holder);
        holder = std::make_shared<KEntityUpdate>();
        holder->addChild(picture, 0);
        map->addChild(holder, at);
        holder->setPosition(getPosition());
        // Kept pictures were hidden by the last stop; a protection that stands shows.
        picture->setVisible(true);
        picture->applySpec(placement);
    };
    if (protectionAnim_) putUp(protectionHolder_, protectionAnim_, potDepth + depth);
    // protectionAnim2_ may be kept from an earlier fire. Testing the name as well keeps that
    // picture from going up behind a dog or wind protection.
    if (!back.IsEmpty() && protectionAnim2_) {
        putUp(protectionHolder2_, protectionAnim2_, potDepth + kFireBackDepth);
    }
}

// Devices are built in table order, not in the record's order, and share one holder, so a single
// setPosition() moves them all.
void KPot::buildAutomation() {
    automationHolder_ = std::make_shared<KEntityDisplay>();
    automationHolder_->setPosition(VR50::TVec2(0.0f, 0.0f));
    for (const sAutomationDevice& device : kAutomationDevices) {
        if (!hasAutoRequest(device.kind)) continue;
        std::shared_ptr<KGameAnimatedSprite> anim = CreateAnimatedSprite(device.animation);
        if (!anim) continue;
        // Overwritten by each device built. A record with kinds 5 and 9 ends with the auto_prune
        // picture here, and playAutomationAnim() then drives just that one.
        automationAnim_ = anim;
        automationHolder_->addChild(anim, kAutomationDeviceDepth);
        anim->applySpec(getPlacementName(device.placement));
    }
    if (const std::shared_ptr<KMap> map = lockMap()) {
        map->addChild(automationHolder_, getSortDepth() + kAutomationDepth);
    }
    automationHolder_->setPosition(getPosition());
}

// Hides the pictures but keeps them and their holders, so that protect() can show them again
// without loading.
void KPot::stopProtection() {
    for (const auto& anim : {protectionAnim_, protectionAnim2_}) {
        if (!anim) continue;
        anim->stopAnimation();
        anim->setVisible(false);
    }
    protectionActive_ = false;
}

void KPot::restartProtectionAnim() {
    // After a stop the kept picture is hidden, so it is not started again while the flag is clear.
    if (protectionActive_ && protectionAnim_) protectionAnim_->setAnimation("main");
}

void KPot::playAutomationAnim(bool play) {
    // Empty for a pot whose record lists none of the device kinds.
    if (!automationAnim_) return;
    if (play) {
        automationAnim_->setAnimation("main");
    } else {
        automationAnim_->stopAnimation();
    }
}
