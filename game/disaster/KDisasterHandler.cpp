/*
 * Runs a level's disasters as chains of one-shot timers on the handler's own clock. A schedule
 * call arms a step through after(); that step either strikes a plant or pot directly or opens a
 * warning whose end callback does the striking and arms the clean-up. attachToStage has to come
 * first, because getMap and pots find the map through the stage it stores, and without a map the
 * steps find no targets. Effects on the map are found again by name or by weak pointer, so a later
 * step passes over whatever has gone by then. The three active flags tell the pots which danger is
 * announced or under way.
 */
#include "game/disaster/KDisasterHandler.h"

#include "core/base/Color.h"
#include "core/base/Log.h"
#include "core/base/Random.h"
#include "core/base/Rect.h"
#include "core/files/StringTable.h"
#include "game/core/KGameGlobal.h"
#include "game/core/KGameInput.h"
#include "game/core/Milliseconds.h"
#include "game/core/WeakBind.h"
#include "game/disaster/KAnts.h"
#include "game/disaster/KDog.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/garden/MapItemType.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "platform/app/Platform.h"

using VR50::str;
using VR50::TVec2;

namespace {

const char* const kFont = "fonts/highlander.mvec";
const VR50::TColorF kTextColour(1.0f, 1.0f, 1.0f, 1.0f);
// Navy (6, 37, 67) around the white text.
const VR50::TColorF kOutline(6.0f / 255.0f, 37.0f / 255.0f, 67.0f / 255.0f, 1.0f);
constexpr int kTextFlags = 1;
constexpr int kOutlineWidth = 2;

// Depths on the map.
constexpr int kWindDepth = 2000;
constexpr int kGrillFxDepth = 55;
constexpr int kFireLayerDepth = 50;
constexpr int kAntsDepth = 2;
const TVec2 kStrongWindAt(0.0f, 100.0f);
const TVec2 kAboveGrill(0.0f, -60.0f);
constexpr int kGustDelayMs = 1000;
// Nothing is faded here: this is how long the light wind or the smoke stays on the map after the
// strike before it is removed.
constexpr int kWindFadeMs = 1000;

// A warning counts down one second more than the data gives; held under the timers' cap, since
// the largest values wrapped the count below 0 and the disaster struck at once.
int WarningSeconds(const char* key) {
    // The trip through milliseconds is there for the cap. Data of 10 gives 10000 / 1000 + 1 = 11,
    // and a missing key reads as 0 and gives 1.
    return DelayMsFromWholeSeconds(KGameGlobal::getInt(key, 0)) / 1000 + 1;
}

// One look of fire spot: the animation to load and a format for the name of its placement spec,
// whose %d takes the spot's number, counted from 1.
struct FireSpotSet {
    const char* asset;
    const char* placement;
};
// With kFireSpotsPerSet at 9, the three sets make 27 spots, and placement specs 1 to 9 are looked
// up for each set.
const FireSpotSet kFireSpotSets[] = {
    {"events/fire.xml", "fire_loc_%d_venue5"},
    {"events/bras2.xml", "bras_loc_%d_venue5"},
    {"events/bras1.xml", "bras2_loc_%d_venue5"},
};

// With fromKey the text is a string table key, otherwise it is shown as given. The result can be
// empty, so showWarning tests each label before using it.
std::shared_ptr<KGameTextSprite> MakeLabel(const str& text, int size, int width, bool fromKey) {
    const VR50::TRect box(0, 0, width, 100);
    return fromKey ? CreateTextSpriteFromKey(text, kFont, size, box, kTextFlags, kTextColour, true,
                                             kOutlineWidth, kOutline)
                   : CreateTextSprite(text, kFont, size, box, kTextFlags, kTextColour, true,
                                      kOutlineWidth, kOutline);
}

str LookUp(const str& key) {
    VR50::TPlatform* platform = VR50::TPlatform::Get();
    VR50::TStringTable* table = platform ? platform->GetStringTable() : nullptr;
    // Without a string table (tools, tests) the key stands for its text.
    if (table == nullptr) return key;
    return table->GetString(key, str(), str(), str(), str(), str());
}

// An effect on the map; an empty entity stands in when its script cannot be made, so the steps
// that find and remove it by name still find it.
std::shared_ptr<KEntityDisplay> AddEffect(const std::shared_ptr<KMap>& map, const char* script,
                                          TVec2 position, int depth, const str& name) {
    std::shared_ptr<KEntityDisplay> effect = CreateFxSprite(script);
    if (!effect) effect = std::make_shared<KEntityUpdate>();
    map->addChild(effect, depth);
    effect->setPosition(position);
    // An effect without a name can be reached later only through the returned pointer, so callers
    // that pass an empty name keep a weak reference to it, as the strong wind and the blown embers
    // do.
    if (name.IsNotEmpty()) effect->setName(name);
    return effect;
}

// Both references are weak because the call comes from a timer or a finished fade, long after the
// effect was added. If the map or the effect has gone meanwhile, nothing is left to do.
void RemoveFromMap(const std::weak_ptr<KMap>& weakMap,
                   const std::weak_ptr<KEntityDisplay>& weakEffect) {
    const std::shared_ptr<KMap> map = weakMap.lock();
    const std::shared_ptr<KEntityDisplay> effect = weakEffect.lock();
    if (!map || !effect) return;
    // Timers run inside the map's walk of its children only when the handler hangs from it,
    // which it never does; a direct removal is safe here.
    map->removeChild(effect);
}

}  // namespace

KDisasterHandler::KDisasterHandler() = default;

KDisasterHandler::~KDisasterHandler() = default;

void KDisasterHandler::attachToStage() {
    // The handler must already hang from the stage. If the input parent is not a KLevelStage the
    // cast gives an empty pointer, and getMap then returns null from there on.
    stage_ = std::dynamic_pointer_cast<KLevelStage>(getInputParent());
    windActive_ = false;
    dogsActive_ = false;
    fireActive_ = false;
    ants_.reset();
}

std::shared_ptr<KDisasterHandler> KDisasterHandler::sharedHandler() {
    return std::static_pointer_cast<KDisasterHandler>(sharedUpdate());
}

// The timer is stored in the handler itself, so it captures a weak pointer; a strong one would let
// the handler keep itself alive. The pointer locked for the call holds the handler until the step
// returns. A negative delay counts as 0.
void KDisasterHandler::after(int ms, std::function<void(KDisasterHandler&)> step) {
    const std::weak_ptr<KDisasterHandler> weak = sharedHandler();
    addMessage(
        [weak, step = std::move(step)] {
            if (const std::shared_ptr<KDisasterHandler> handler = weak.lock()) step(*handler);
        },
        ms < 0 ? 0 : ms, 1, str());
}

// Searches the stage's children anew on each call instead of keeping the map, so the result
// follows the stage as it is now. Null when the stage has gone, has no children or holds no map.
std::shared_ptr<KMap> KDisasterHandler::getMap() const {
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    const auto entity = std::dynamic_pointer_cast<KEntityDisplay>(stage);
    if (!entity || !entity->getChildren()) return nullptr;
    // The level map is the stage's first child of map type.
    for (const auto& [depth, child] : *entity->getChildren()) {
        (void)depth;
        if (auto map = std::dynamic_pointer_cast<KMap>(child)) return map;
    }
    return nullptr;
}

// Builds a fresh list in map order. Its strong pointers keep the pots alive while a caller's loop
// strikes them, even if a strike changes the map's objects. Empty without a map.
std::vector<std::shared_ptr<KPot>> KDisasterHandler::pots() const {
    std::vector<std::shared_ptr<KPot>> result;
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return result;
    for (const std::shared_ptr<KMapObject>& object : map->getObjects(kItemPot, -1)) {
        if (auto pot = std::dynamic_pointer_cast<KPot>(object)) result.push_back(std::move(pot));
    }
    return result;
}

// ---- schedule ----

void KDisasterHandler::scheduleAnts(int ms, int plantDef) {
    after(ms, [plantDef](KDisasterHandler& handler) { handler.onAnts(plantDef); });
}

void KDisasterHandler::scheduleCaterpillar(int ms, int plantDef) {
    after(ms, [plantDef](KDisasterHandler& handler) { handler.onCaterpillar(plantDef); });
}

void KDisasterHandler::scheduleDisease(int ms, int plantDef) {
    after(ms, [plantDef](KDisasterHandler& handler) { handler.onDisease(plantDef); });
}

void KDisasterHandler::scheduleBrokePot(int ms) {
    after(ms, [](KDisasterHandler& handler) { handler.onBrokePot(); });
}

void KDisasterHandler::scheduleWind(int ms) {
    after(ms, [](KDisasterHandler& handler) { handler.onWind(); });
}

void KDisasterHandler::scheduleDogs(int ms) {
    after(ms, [](KDisasterHandler& handler) { handler.onDogs(); });
}

void KDisasterHandler::scheduleFire(int ms) {
    after(ms, [](KDisasterHandler& handler) { handler.onFire(); });
}

// ---- pests and the broken pot ----

std::shared_ptr<KPlant> KDisasterHandler::pickPlant(int pestKind, int plantDef) {
    std::shared_ptr<KPlant> kept;
    for (const std::shared_ptr<KPot>& pot : pots()) {
        const std::shared_ptr<KPlant> plant = pot->getPlant();
        // An empty pot and a plant of another kind are passed over. The tests on the next line
        // drop finished plants and those that already carry a pest.
        if (!plant || plant->getSubtype() != plantDef) continue;
        if (plant->getState() == KPlant::stDone || plant->getPestTotal(1) != 0) continue;
        // The strict comparison lets the earlier pot win a tie: counts of 2, 1 and 1 in map order
        // pick the second plant.
        if (!kept || plant->getPestCount(pestKind) < kept->getPestCount(pestKind)) kept = plant;
    }
    return kept;
}

// The retry is a pointer to the calling step, so the timer runs that same step with the same
// plantDef and the choice starts afresh. This repeats every kPestRetryMs until a plant qualifies.
// onAnts has its own copy of the pattern because it needs the map as well as a plant.
void KDisasterHandler::strikePest(int pestKind, int plantDef, void (KDisasterHandler::*retry)(int),
                                  const std::function<void(KPlant&)>& start) {
    const std::shared_ptr<KPlant> plant = pickPlant(pestKind, plantDef);
    if (!plant) {
        after(kPestRetryMs,
              [retry, plantDef](KDisasterHandler& handler) { (handler.*retry)(plantDef); });
        return;
    }
    start(*plant);
}

void KDisasterHandler::onCaterpillar(int plantDef) {
    strikePest(kPestCaterpillar, plantDef, &KDisasterHandler::onCaterpillar,
               [](KPlant& plant) { plant.addCaterpillarRequest(); });
}

void KDisasterHandler::onDisease(int plantDef) {
    strikePest(kPestDisease, plantDef, &KDisasterHandler::onDisease,
               [](KPlant& plant) { plant.startDisease(); });
}

void KDisasterHandler::onBrokePot() {
    for (const std::shared_ptr<KPot>& pot : pots()) {
        const std::shared_ptr<KPlant> plant = pot->getPlant();
        // A pot whose break is already pending is passed over, so a second scheduled break looks
        // for another finished plant.
        if (!plant || plant->getState() != KPlant::stDone || pot->isBreakPending()) continue;
        // One pot per call: the return ends the search at the first match in map order.
        pot->setBreakPending();
        return;
    }
    // Waits for a finished plant, looking again on every update.
    after(0, [](KDisasterHandler& handler) { handler.onBrokePot(); });
}

// ---- ants ----

void KDisasterHandler::onAnts(int plantDef) {
    const std::shared_ptr<KPlant> plant = pickPlant(kPestAnts, plantDef);
    const std::shared_ptr<KMap> map = getMap();
    if (!plant || !map) {
        after(kPestRetryMs, [plantDef](KDisasterHandler& handler) { handler.onAnts(plantDef); });
        return;
    }
    ants_ = std::make_shared<KAnts>(map, plant);
    map->addChild(ants_, kAntsDepth);
    // This comes last because the strike makes the plant raise its ants request, and the answer to
    // that is sendAnts, which does nothing until ants_ is set.
    ants_->infestPlant();
}

void KDisasterHandler::sendAnts() {
    if (ants_) ants_->sendColumn();
}

void KDisasterHandler::clearAnts() {
    if (ants_) ants_->clearColumn();
}

// ---- dogs ----

void KDisasterHandler::onDogs() {
    // Stays set through the warning and the run, until onDogsLeave. The wind and fire flags, by
    // contrast, end when their strike begins.
    dogsActive_ = true;
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    auto dog = std::make_shared<KDog>(stage_, getMap());
    addChild(dog, 0);
    dog->init();
    // Without a stage the settings of venue 1 apply, the same fallback the dog uses for its own
    // settings.
    const int venue = stage ? stage->getCurrentVenue() : 1;
    dog->setWorldPosition(TVec2(float(KGameGlobal::getInt(str::Format("dogstartx%d", venue), 0)),
                                float(KGameGlobal::getInt(str::Format("dogstarty%d", venue), 0))));
    // The waypoints are numbered from 1 and end at the first missing X. With dog1Path1X and
    // dog1Path2X set and dog1Path3X absent, the dog gets two points, and a gap in the numbering
    // hides those after it. An X of -1 therefore cannot be a waypoint; a missing Y reads as 0.
    for (int i = 1;; ++i) {
        const int x = KGameGlobal::getInt(str::Format("dog1Path%dX", i), -1);
        if (x == -1) break;
        const int y = KGameGlobal::getInt(str::Format("dog1Path%dY", i), 0);
        dog->addWaypoint(TVec2(float(x), float(y)));
    }
    dogs_.push_back(dog);
    // The dog stands at its start, barking, while this counts down; onDogsRun sets it moving.
    showWarning(
        WarningSeconds("timeTakesdogs"), "dogs",
        [weak = std::weak_ptr<KDisasterHandler>(sharedHandler())] {
            if (const std::shared_ptr<KDisasterHandler> handler = weak.lock()) handler->onDogsRun();
        },
        true);
}

void KDisasterHandler::onDogsRun() {
    const std::shared_ptr<KLevelStage> stage = stage_.lock();
    const int venue = stage ? stage->getCurrentVenue() : 1;
    const int leaveMs =
        DelayMsFromWholeSeconds(KGameGlobal::getInt(str::Format("timeTakesdogsLeave%d", venue), 0));
    // The stay is counted from the start of the run and taken from the venue's settings, whether
    // or not the dog has finished its course by then.
    after(leaveMs, [](KDisasterHandler& handler) { handler.onDogsLeave(); });
    after(leaveMs, [](KDisasterHandler& handler) { handler.restorePlantsAfterDogs(); });
    // The warning that ended took its own panel away; another warning's panel stays up.
    for (const std::shared_ptr<KDog>& dog : dogs_) dog->start();
    // The plants are struck the moment the run begins, not when the dog passes their pots.
    tramplePlants();
}

void KDisasterHandler::tramplePlants() {
    for (const std::shared_ptr<KPot>& pot : pots()) {
        const std::shared_ptr<KPlant> plant = pot->getPlant();
        // The protection test is made here for the dogs; the wind and the fire call onWind on all
        // pots without it.
        if (!plant || plant->isDone() || pot->isProtected()) continue;
        plant->restartInPot();
        pot->onWind();
    }
}

void KDisasterHandler::onDogsLeave() {
    dogsActive_ = false;
    for (const std::shared_ptr<KDog>& dog : dogs_) {
        // Removal is deferred, so the dog may still get an update. stopSounds also silences it for
        // good, which keeps a last move from starting the running sound again.
        dog->stopSounds();
        removeChildDeferred(dog);
    }
}

// Goes over all plants, not just the trampled ones, since no record is kept of which were struck.
void KDisasterHandler::restorePlantsAfterDogs() {
    for (const std::shared_ptr<KPot>& pot : pots()) {
        if (const std::shared_ptr<KPlant> plant = pot->getPlant()) plant->restoreHeartPace();
    }
}

// ---- wind and fire ----

void KDisasterHandler::onWind() {
    showWarning(
        WarningSeconds("timeTakesWind"), "wind",
        [weak = std::weak_ptr<KDisasterHandler>(sharedHandler())] {
            if (const std::shared_ptr<KDisasterHandler> h = weak.lock()) h->onStrongWind();
        },
        true);
    // The flag covers the time of the warning; onStrongWind clears it as the wind strikes. The
    // effect added below is named "wind" so that the same step can find it.
    windActive_ = true;
    if (const std::shared_ptr<KMap> map = getMap()) {
        (void)AddEffect(map, "fx/wind.lua", TVec2(0.0f, 0.0f), kWindDepth, "wind");
    }
    (void)PlaySoundAsset("audio/sfx/sfx_wind", false);
}

void KDisasterHandler::onStrongWind() {
    // Cleared before the map is tested, so the flag does not stay set when there is no map.
    windActive_ = false;
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    const std::weak_ptr<KMap> weakMap = map;
    // If no child has this name the weak pointer is empty, and the timed removal does nothing.
    const std::weak_ptr<KEntityDisplay> light = map->findChild("wind", -1);
    after(kWindFadeMs, [weakMap, light](KDisasterHandler&) { RemoveFromMap(weakMap, light); });
    const std::weak_ptr<KEntityDisplay> strong =
        AddEffect(map, "fx/windstrong.lua", kStrongWindAt, kWindDepth, str());
    // Counts from now, like the gust delay. With data of 3, the protection animation restarts at 0
    // ms, onWind reaches the pots at 1000 ms, and at 3000 ms the protection stops and the strong
    // wind goes. With 0, stopProtection would run before the gust.
    const int lasts = DelayMsFromWholeSeconds(KGameGlobal::getInt("timeDisapearWind", 0));
    for (const std::shared_ptr<KPot>& pot : pots()) {
        pot->restartProtectionAnim();
        // Each pot is held weakly, since it may be gone when the gust or the end of the wind
        // comes.
        const std::weak_ptr<KPot> weakPot = pot;
        after(kGustDelayMs, [weakPot](KDisasterHandler&) {
            if (const std::shared_ptr<KPot> hit = weakPot.lock()) hit->onWind();
        });
        after(lasts, [weakPot](KDisasterHandler&) {
            if (const std::shared_ptr<KPot> hit = weakPot.lock()) hit->stopProtection();
        });
    }
    after(lasts, [weakMap, strong](KDisasterHandler&) { RemoveFromMap(weakMap, strong); });
}

std::shared_ptr<KEntityDisplay> KDisasterHandler::findGrill() const {
    const std::shared_ptr<KMap> map = getMap();
    return map ? map->findChild("bbq-grill-base", -1) : nullptr;
}

void KDisasterHandler::onFire() {
    const std::shared_ptr<KMap> map = getMap();
    const std::shared_ptr<KEntityDisplay> grill = findGrill();
    if (!map || !grill) {
        // The fire breaks out of the grill; a level without one has nothing to burn.
        if (!noGrillSaid_) {
            // Keeps the log to one line per handler, however many fires the level schedules.
            noGrillSaid_ = true;
            VR50::LogWarning("level %d has a fire but no \"bbq-grill-base\"; the fire is skipped",
                             stage_.lock() ? stage_.lock()->getCurrentLevel() : 0);
        }
        return;
    }
    showWarning(
        WarningSeconds("timeTakesFire"), "fire",
        [weak = std::weak_ptr<KDisasterHandler>(sharedHandler())] {
            if (const std::shared_ptr<KDisasterHandler> h = weak.lock()) h->onFireBreaksOut();
        },
        true);
    // A fire counts as wind too: pots that ask see both flags, and onFireBreaksOut clears the two
    // together.
    windActive_ = true;
    fireActive_ = true;
    // A grill at (300, 400) puts the effects at (300, 340). The smoke goes by the name "wind" and
    // the embers by "fire1", and the later steps look them up by these names, so they must match.
    const TVec2 at = grill->getPosition() + kAboveGrill;
    (void)AddEffect(map, "fx/smoke_disaster_v5_stage1.lua", at, kGrillFxDepth, "wind");
    smokeLayer_ = std::make_shared<KEntityInput>();
    map->addChild(smokeLayer_, kFireLayerDepth);
    (void)AddEffect(map, "fx/brasa.lua", at, kGrillFxDepth, "fire1");
}

void KDisasterHandler::onFireBreaksOut() {
    // The pots are struck before the flags are cleared, so a pot that asks during onWind still
    // finds the fire active.
    for (const std::shared_ptr<KPot>& pot : pots()) pot->onWind();
    const std::shared_ptr<KMap> map = getMap();
    windActive_ = false;
    fireActive_ = false;
    if (!map) return;
    if (const std::shared_ptr<KEntityDisplay> embers = map->findChild("fire1", -1)) {
        // The embers are taken off through their own parent, which need not be the map itself.
        if (const std::shared_ptr<KEntityDisplay> parent = embers->getParent()) {
            parent->removeChild(embers);
        }
    }
    const std::weak_ptr<KMap> weakMap = map;
    const std::weak_ptr<KEntityDisplay> smoke = map->findChild("wind", -1);
    after(kWindFadeMs, [weakMap, smoke](KDisasterHandler&) { RemoveFromMap(weakMap, smoke); });
    const std::shared_ptr<KEntityDisplay> grill = findGrill();
    // If the grill has gone since the warning began, the origin stands in and the effect lands at
    // (0, -60).
    const TVec2 at = (grill ? grill->getPosition() : TVec2()) + kAboveGrill;
    const std::shared_ptr<KEntityDisplay> blown =
        AddEffect(map, "fx/brasas_wind.lua", at, kGrillFxDepth, str());
    emberLayer_ = std::make_shared<KEntityInput>();
    map->addChild(emberLayer_, kFireLayerDepth);
    VR50::TRandom& random = KGameInput::getInstance()->getRandom();
    for (const FireSpotSet& set : kFireSpotSets) {
        for (int i = 1; i <= kFireSpotsPerSet; ++i) {
            const str asset = set.asset;
            const str placement = str::Format(set.placement, i);
            // Each spot draws its own delay, so the 27 flare up scattered. The latest starts
            // around 5500 ms and needs two fades of 1000 ms, so it is gone by about 7500 ms, well
            // before endFire at 12000 ms.
            after(random.RandomRange(0, kFireSpotWindowMs),
                  [asset, placement](KDisasterHandler& handler) {
                      handler.spawnFireSpot(asset, placement);
                  });
        }
    }
    const std::weak_ptr<KEntityDisplay> weakBlown = blown;
    after(kFireEndMs,
          [weakBlown](KDisasterHandler& handler) { handler.endFire(weakBlown.lock()); });
}

void KDisasterHandler::spawnFireSpot(const str& asset, const str& placement) {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    std::shared_ptr<KGameSprite> spot = CreateAnimatedSprite(asset);
    // A plain sprite takes the place of an animation that cannot be made; the cast below then
    // fails and no animation is set.
    if (!spot) spot = std::make_shared<KGameSprite>();
    spot->applySpec(placement);
    map->addChild(spot, 0);
    if (auto animated = std::dynamic_pointer_cast<KGameAnimatedSprite>(spot)) {
        animated->setAnimation("main");
    }
    // Hidden until the fade's first step, or the spot would flash at full strength when it is
    // added.
    spot->setAlpha(0.0f);
    const std::weak_ptr<KMap> weakMap = map;
    const std::weak_ptr<KEntityDisplay> weakSpot = spot;
    // Two passes of the same curve, in and then back out, 2000 ms in all; the end callback then
    // takes the spot off the map. The fade is a child of the handler and not of the map, so that
    // removal does not happen inside the map's walk of its children.
    addChild(std::make_shared<KInterpolator<float>>(
                 kFireSpotFadeMs, 0, 2, [](float t) { return EaseInOutQuad(0.0f, 1.0f, t); },
                 weakBind(spot, &KGameSprite::setAlpha),
                 [weakMap, weakSpot] { RemoveFromMap(weakMap, weakSpot); }),
             0);
}

// blownEmbers may be null, when the effect went before the timer ran.
void KDisasterHandler::endFire(const std::shared_ptr<KEntityDisplay>& blownEmbers) {
    const std::shared_ptr<KMap> map = getMap();
    if (!map) return;
    if (emberLayer_) map->removeChild(emberLayer_);
    if (blownEmbers) map->removeChild(blownEmbers);
    if (const std::shared_ptr<KEntityDisplay> wind = map->findChild("wind", -1)) {
        if (const std::shared_ptr<KEntityDisplay> parent = wind->getParent()) {
            parent->removeChild(wind);
        }
    }
}

// ---- warning ----

void KDisasterHandler::showWarning(int seconds, const str& name, std::function<void()> onEnd,
                                   bool hint) {
    // The pending step timer owns this state and hands it on to the next one. When tickWarning
    // arms no further step, the state is released with the last timer.
    auto warning = std::make_shared<sWarning>();
    warning->name = name;
    auto panel = std::make_shared<KEntityUpdate>();
    addChild(panel, 0);
    panel->applySpec("hud_disaster");
    if (std::shared_ptr<KGameSprite> background = CreateSpriteFromAsset("events/popup")) {
        panel->addChild(background, 0);
        background->applySpec("hud_warning");
    }
    warning->label = MakeLabel("", 18, 250, false);
    if (warning->label) {
        panel->addChild(warning->label, 0);
        warning->label->applySpec("hud_disaster_label");
    }
    warning->time = MakeLabel("00", 30, 100, false);
    if (warning->time) {
        panel->addChild(warning->time, 0);
        warning->time->applySpec("hud_disaster_time");
        // Shows the full count until the first step runs.
        warning->time->setNumber(seconds);
    }
    if (hint) {
        if (std::shared_ptr<KGameTextSprite> hintLabel =
                MakeLabel("protectplants", 18, 250, true)) {
            panel->addChild(hintLabel, 0);
            hintLabel->applySpec("hud_disaster_label2");
            // The hint line carries the flashing texts; the first label stays empty.
            warning->label = hintLabel;
        }
    }
    const std::weak_ptr<KDisasterHandler> weak =
        std::static_pointer_cast<KDisasterHandler>(sharedUpdate());
    addMessage(
        [weak, warning, seconds] {
            if (const std::shared_ptr<KDisasterHandler> handler = weak.lock()) {
                handler->tickWarning(warning, seconds);
            }
        },
        0, 1, str());
    warning->countdown = seconds;
    warning->end = std::move(onEnd);
    const std::weak_ptr<KEntityUpdate> weakPanel = panel;
    // Weak references again: the state holds this callback, and strong ones would keep the panel
    // and the handler alive for as long as the warning's timers.
    warning->panelRemoval = [weak, weakPanel] {
        const std::shared_ptr<KDisasterHandler> handler = weak.lock();
        const std::shared_ptr<KEntityUpdate> shown = weakPanel.lock();
        if (handler && shown) handler->removeChildDeferred(shown);
    };
}

// Even phases show the number and take one off the countdown, odd ones show a text, so a second
// takes two steps. From 2 the panel shows 2, text, 1, text, 0 at 500 ms steps and ends at 2500 ms.
// From 3 it opens with a text and ends at 4000 ms.
void KDisasterHandler::tickWarning(const std::shared_ptr<sWarning>& warning, int phase) {
    const std::shared_ptr<KGameTextSprite>& label = warning->label;
    const std::shared_ptr<KGameTextSprite>& time = warning->time;
    if (!label || !time) return;
    // Ends below 0, not at 0, so that the number 0 gets its own half second on the panel.
    if (warning->countdown < 0) {
        label->setVisible(false);
        time->setVisible(false);
        if (warning->panelRemoval) {
            // The callback is moved out and the member nulled before the call, because a
            // moved-from std::function is in an unspecified state. This way it cannot run twice.
            const std::function<void()> removal = std::move(warning->panelRemoval);
            warning->panelRemoval = nullptr;
            removal();
        }
        if (warning->end) {
            // The panel's removal has been asked for by now, so a strike that opens a new warning
            // does not start beneath the old panel.
            const std::function<void()> end = std::move(warning->end);
            warning->end = nullptr;
            end();
        }
        return;
    }
    // The phase runs on below 0, where this test still holds: -1 % 2 is -1 in C++, which counts as
    // odd here.
    if (phase % 2 == 0) {
        label->setVisible(false);
        time->setVisible(true);
        time->setText(str::Format("%d", warning->countdown));
        --warning->countdown;
    } else {
        // The countdown has dropped by one between two texts, so the lines alternate: for "dogs" a
        // count of 3 looks up event_dogs_1 and a count of 2 event_dogs_2.
        const int line = warning->countdown % 2 != 0 ? 1 : 2;
        time->setVisible(false);
        label->setVisible(true);
        label->setText(LookUp(str("event_") + warning->name + str::Format("_%d", line)));
    }
    const std::weak_ptr<KDisasterHandler> weak =
        std::static_pointer_cast<KDisasterHandler>(sharedUpdate());
    addMessage(
        [weak, warning, phase] {
            if (const std::shared_ptr<KDisasterHandler> handler = weak.lock()) {
                handler->tickWarning(warning, phase - 1);
            }
        },
        kStepMs, 1, str());
}
