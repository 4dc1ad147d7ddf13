/*
 * Sets up the lessons of levels 1 and 2 on top of the tutorial layer's states. runLevelTutorial
 * picks the lesson by level number; the lesson pauses the game clock, picks two pots, checks that
 * its start state exists, and then attaches enter actions, clickable objects, pictures, numbers
 * and arrows to states by name. After that the tutorial drives: entering a state runs the action
 * registered for it, which steps the clock, blinks the HUD, wakes plant requests or sends an event
 * back. The stage and the tutorial are held weakly and locked at use, so a late call finds them
 * gone and does little or nothing.
 */
#include "game/screen/KGameTutorialHandler.h"

#include <iterator>
#include <set>
#include <vector>

#include "core/base/Log.h"
#include "core/base/Vector.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPot.h"
#include "game/gardener/KPlayerHandler.h"
#include "game/gardener/KPlayerMaren.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/screen/KPopUpTutorial.h"
#include "game/screen/KTutorial.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TVec2;

namespace {

const TVec2 kBadgeOffset(-22.0f, -14.0f);
// Object type numbers handed to KMap's lookups; they have to agree with the types the map gives
// its objects.
constexpr int kSeedBag = 1;
constexpr int kSoil = 3;
constexpr int kWater = 5;
constexpr int kScissors = 9;
constexpr int kPot = 22;
constexpr int kPlantDispenser = 25;

// Returns the pots in the order the map lists them, which is the order pickPots indexes. The list
// is empty without a stage or a map, and objects of the pot type that are not a KPot are dropped,
// so the entries are never null.
std::vector<std::shared_ptr<KPot>> Pots(const std::shared_ptr<KStage>& stage) {
    std::vector<std::shared_ptr<KPot>> pots;
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    if (!map) return pots;
    for (const auto& object : map->getObjects(kPot, -1)) {
        if (auto pot = std::dynamic_pointer_cast<KPot>(object)) pots.push_back(pot);
    }
    return pots;
}

}  // namespace

// Weak references keep this handler from prolonging the life of the stage or the tutorial.
KGameTutorialHandler::KGameTutorialHandler(std::weak_ptr<KStage> stage,
                                           std::weak_ptr<KTutorial> tutorial)
    : stage_(std::move(stage)), tutorial_(std::move(tutorial)) {}

// Levels other than 1 and 2 get no lesson and their clock is left alone. Call this only once a
// shared_ptr owns the handler, because enter() uses shared_from_this; the constructor is too
// early.
void KGameTutorialHandler::runLevelTutorial() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    if (stage->getCurrentLevel() == 1) level1Tutorial();
    if (stage->getCurrentLevel() == 2) level2Tutorial();
}

// ---- set-up helpers ----

bool KGameTutorialHandler::pickPots(int first, int second) {
    // The arguments are indexes into the map's pot list, so the list must hold the larger index
    // plus one. For pickPots(1, 0) needed is 2, potA_ becomes the second pot and potB_ the first;
    // with a single pot on the map it returns false and leaves both members as they were.
    const std::vector<std::shared_ptr<KPot>> pots = Pots(stage_.lock());
    const int needed = std::max(first, second) + 1;
    if (int(pots.size()) < needed) return false;
    potA_ = pots[size_t(first)];
    potB_ = pots[size_t(second)];
    return potA_ && potB_;
}

// The result of the registration is dropped, so this helper does not tell its caller when a state
// did not take the action.
void KGameTutorialHandler::enter(const char* state, void (KGameTutorialHandler::*action)()) {
    if (const std::shared_ptr<KTutorial> tutorial = tutorial_.lock()) {
        (void)tutorial->setEnterCallback(state, weakBind(shared_from_this(), action));
    }
}

// Callers pass the result of object() or gardener() straight in, so null is an expected argument:
// nothing is registered, and the log mentions it only if the lesson can get to that state.
void KGameTutorialHandler::clickable(const char* state,
                                     const std::shared_ptr<KEntityInput>& entity) {
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    if (!tutorial) return;
    if (!entity) {
        // The script names the objects of every step it knows; a step this level's lesson never
        // shows (level 1's pruning: its grapes ask for no scissors) needs none.
        if (reaches(state)) {
            VR50::LogWarning("Tutorial: \"%s\" names a map object the level does not have", state);
        }
        return;
    }
    (void)tutorial->addInputEntity(state, entity);
}

// Searches the state graph from lessonStart_ along the transitions and answers whether the given
// state can come up in this lesson. If A leads to B and B back to A, asking for C visits A and B
// once and returns false.
bool KGameTutorialHandler::reaches(const char* state) const {
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    // With no start to search from, the answer is yes, so that a missing object is reported rather
    // than hidden.
    if (!tutorial || lessonStart_.IsEmpty()) return true;
    std::set<str> seen{lessonStart_};
    std::vector<str> open{lessonStart_};
    while (!open.empty()) {
        const str name = open.back();
        open.pop_back();
        // The name is compared before its data is looked up, so a state that is named by a
        // transition but has no data still counts as reached.
        if (name == str(state)) return true;
        const std::shared_ptr<sStateData> data =
            tutorial->hasState(name) ? tutorial->getStateData(name) : nullptr;
        if (!data) continue;
        for (const auto& transition : data->transitions) {
            // insert().second is true only the first time a name is seen. Without this check,
            // states that lead back to each other would keep the loop running forever.
            if (seen.insert(transition.second).second) open.push_back(transition.second);
        }
    }
    return false;
}

std::shared_ptr<KEntityInput> KGameTutorialHandler::object(int type, int subtype) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KMap> map = stage ? stage->getMap() : nullptr;
    if (!map) return nullptr;
    // A lesson names the seeds of the plant it was written for; a level that grows another
    // plant offers its own bag, which the player must still be able to click.
    std::shared_ptr<KMapObject> found = map->findObject(type, subtype);
    // For example, object(kSeedBag, 2) tries bag 2 first and then a bag of whatever subtype. A
    // request that already passed -1 is not repeated, since the second lookup would be the same
    // one.
    if (!found && subtype != -1) found = map->findObject(type, -1);
    return found;
}

// Null without a stage, a player handler or a player; clickable() copes with that.
std::shared_ptr<KEntityInput> KGameTutorialHandler::gardener() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KPlayerHandler> players = stage ? stage->getPlayerHandler() : nullptr;
    return players ? players->getPlayer() : nullptr;
}

// Adds a picture to the state's pop-up and places it by the named spec. Returns null if the state
// has no pop-up or no sprite comes from the asset, otherwise the sprite, so that a caller can go
// on working with it as level 2 does for the pot's tint.
std::shared_ptr<KGameSprite> KGameTutorialHandler::hint(const char* state, const char* image,
                                                        const char* placement) {
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    const std::shared_ptr<KPopUpTutorial> popUp =
        tutorial ? tutorial->getStatePopUp(state) : nullptr;
    if (!popUp) return nullptr;
    std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset(image);
    if (!sprite) return nullptr;
    popUp->addChild(sprite, 0);
    sprite->applySpec(placement);
    return sprite;
}

void KGameTutorialHandler::badge(const char* state, int number, const char* arrow) {
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    const std::shared_ptr<KPopUpTutorial> popUp =
        tutorial ? tutorial->getStatePopUp(state) : nullptr;
    // The arrow is looked up by name among the pop-up's children, and a name that is not found
    // leaves the state without this number.
    const std::shared_ptr<KEntityDisplay> target = popUp ? popUp->findChild(arrow, -1) : nullptr;
    if (!target) return;
    if (std::shared_ptr<KGameSprite> sprite =
            CreateSpriteFromAsset(str::Format("tutorial/n%d", number))) {
        // The number becomes a child of the arrow rather than of the pop-up, so its offset is
        // relative to the arrow and it follows when aim() or animateArrows moves the arrow.
        target->addChild(sprite, 0);
        // Beside the arrow's shaft, so the number does not hide the way it points.
        sprite->setPosition(kBadgeOffset);
    }
}

void KGameTutorialHandler::aim(const char* state, const char* arrow,
                               const std::shared_ptr<KPot>& pot) {
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    const std::shared_ptr<KPopUpTutorial> popUp =
        tutorial ? tutorial->getStatePopUp(state) : nullptr;
    // A pop-up can only have come from a live tutorial, so the tutorial needs no check of its own
    // below.
    if (!popUp || !pot) return;
    for (const std::shared_ptr<sArrowData>& data : tutorial->getStateArrows(state)) {
        if (!data || !data->sprite || data->sprite->getName() != arrow) continue;
        // The arrow stands off on the side opposite to the way it points. Y grows downwards, so a
        // "down" arrow sits above the pot and a "right" arrow to its left; sideways arrows keep 20
        // more units of distance. An id outside these four puts the arrow on the pot's centre.
        TVec2 from(0.0f, 0.0f);
        if (data->id == "down") from = TVec2(0.0f, -kArrowStandOff);
        if (data->id == "up") from = TVec2(0.0f, kArrowStandOff);
        if (data->id == "left") from = TVec2(kArrowStandOff + 20.0f, 0.0f);
        if (data->id == "right") from = TVec2(-kArrowStandOff - 20.0f, 0.0f);
        // The pot's centre is in world coordinates and the sprite's position is relative to the
        // pop-up, hence the subtraction. With the pot at (400, 300), the pop-up at (100, 50) and a
        // "down" arrow, the sprite goes to (300, 250 - kArrowStandOff).
        data->sprite->setPosition(pot->getImageCentre() + from - popUp->getWorldPosition());
    }
}

// Backs out of a lesson whose set-up has paused the clock but not yet registered anything. Both
// lessons therefore make their checks before the first enter() call; a check placed later would
// leave actions and pictures attached to the states.
void KGameTutorialHandler::abandon(const char* why) {
    VR50::LogWarning("Tutorial: %s; the level runs without its lesson", why);
    potA_.reset();
    potB_.reset();
    if (const std::shared_ptr<KTutorial> tutorial = tutorial_.lock()) {
        (void)tutorial->setState(KTutorial::kIdle);
    }
    // The script paused the clock first; a lesson that never starts must not hold it.
    if (const std::shared_ptr<KStage> stage = stage_.lock()) {
        if (const std::shared_ptr<KGameData> data = stage->getGameData()) {
            data->setClockPaused(false);
        }
    }
}

// ---- the scripts ----

void KGameTutorialHandler::level1Tutorial() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    if (!stage || !tutorial) return;
    // From here on time moves by the steps the enter actions take. KGameStage::onTutorialEnded
    // lifts the pause at the end of the tutorial, and abandon() lifts it if set-up stops below.
    if (const std::shared_ptr<KGameData> data = stage->getGameData()) data->setClockPaused(true);
    // The first plant of this lesson goes into the map's second pot: potA_ is index 1 and potB_ is
    // index 0, the reverse of level 2.
    if (!pickPots(1, 0)) return abandon("level 1's lesson needs two pots");
    if (!tutorial->hasState("TUTORIAL_START0")) return abandon("no state \"TUTORIAL_START0\"");

    // Must be set before the clickable() calls, since reaches() searches from here; while it is
    // empty, a warning is logged for every missing object.
    lessonStart_ = "TUTORIAL_START0";
    using H = KGameTutorialHandler;
    // The state names are lookup keys, repeated in the enter, clickable, aim, hint and badge calls
    // and in the tutorial's own states. Change a spelling in one place only and that call no
    // longer finds its state.
    enter("TUTORIAL_START0", &H::onStart);
    enter("TUTORIAL_WAITING_PREPARE_SOIL", &H::onWaitingPrepareSoil);
    // The clock hints go off and the clock moves one step: both registrations of this state.
    enter("TUTORIAL_DRAG_SOIL", &H::onDragSoil);
    enter("TUTORIAL_TIME", &H::onTime);
    enter("TUTORIAL_TIME_EXPERT", &H::onTimeExpert);
    enter("TUTORIAL_NEW_ORDER", &H::onNewOrder);
    // The watering, pruning and harvest steps need the plants to ask for something, so they
    // trigger the next request as well as moving the clock.
    enter("TUTORIAL_GIVE_WATER", &H::advanceTimeAndRequests);
    enter("TUTORIAL_GIVE_WATER2", &H::advanceTimeAndRequests);
    enter("TUTORIAL_PRUNE_TOMATO", &H::advanceTimeAndRequests);
    enter("TUTORIA_CHAING_PRUNE", &H::advanceTimeAndRequests);
    enter("TUTORIAL_HARVEST_PLANTS", &H::advanceTimeAndRequests);
    enter("TUTORIAL_CONTINUE_PLANT", &H::onContinuePlant);
    enter("TUTORIAL_NIGHT", &H::onNight);
    enter("TUTORIAL_END", &H::onEnd);
    // These steps only need time to pass.
    enter("TUTORIAL_SELECT_SEED_1", &H::advanceClock);
    enter("TUTORIAL_SELECT_SEED_2", &H::advanceClock);
    enter("TUTORIAL_YIELD", &H::advanceClock);
    enter("TUTORIAL_TAKE_PLANT", &H::advanceClock);

    const std::shared_ptr<KEntityInput> maren = gardener();
    clickable("TUTORIAL_START0", maren);
    clickable("TUTORIAL_WAITING_PREPARE_SOIL", maren);
    clickable("TUTORIAL_WAITING_PREPARE_SOIL2", maren);
    clickable("TUTORIAL_WAIT_PREPARE_SOIL", maren);
    // A step that moves something lists both ends, here the soil and the pot that receives it.
    // Leave one out and the step lacks an object the player has to click.
    clickable("TUTORIAL_DRAG_SOIL", object(kSoil, -1));
    clickable("TUTORIAL_DRAG_SOIL", potA_);
    clickable("TUTORIAL_SELECT_SEED_1", object(kSeedBag, 2));
    clickable("TUTORIAL_SELECT_SEED_1", potA_);
    clickable("TUTORIAL_NEW_ORDER", object(kSoil, -1));
    clickable("TUTORIAL_NEW_ORDER", potB_);
    clickable("TUTORIAL_SELECT_SEED_2", object(kSeedBag, 2));
    clickable("TUTORIAL_SELECT_SEED_2", potB_);
    clickable("TUTORIAL_GIVE_WATER", potA_);
    clickable("TUTORIAL_GIVE_WATER", object(kWater, -1));
    clickable("TUTORIAL_GIVE_WATER2", potB_);
    clickable("TUTORIAL_GIVE_WATER2", object(kWater, -1));
    clickable("TUTORIAL_PRUNE_TOMATO", potA_);
    clickable("TUTORIAL_PRUNE_TOMATO", object(kScissors, -1));
    clickable("TUTORIA_CHAING_PRUNE", potB_);
    clickable("TUTORIAL_HARVEST_PLANTS", potA_);
    clickable("TUTORIAL_HARVEST_PLANTS", potB_);
    clickable("TUTORIAL_TAKE_PLANT", potA_);
    clickable("TUTORIAL_TAKE_PLANT", potB_);
    clickable("TUTORIAL_TAKE_PLANT", object(kPlantDispenser, -1));

    // The player's garden decides where the pots stand.
    aim("TUTORIAL_DRAG_SOIL", "tutorial_arrow_3", potA_);
    // The pot aimed at has to be one that the same state made clickable above, or the arrow would
    // lead the player to a pot that the step does not list.
    aim("TUTORIAL_SELECT_SEED_1", "tutorial_arrow_4", potA_);
    aim("TUTORIAL_NEW_ORDER", "tutorial_arrow_54", potB_);
    aim("TUTORIAL_SELECT_SEED_2", "tutorial_arrow_57", potB_);
    aim("TUTORIAL_GIVE_WATER", "tutorial_arrow_2", potA_);
    aim("TUTORIAL_GIVE_WATER2", "tutorial_arrow_58", potB_);
    aim("TUTORIAL_HARVEST_PLANTS", "tutorial_arrow_61", potA_);
    aim("TUTORIAL_HARVEST_PLANTS", "tutorial_arrow_62", potB_);
    aim("TUTORIAL_TAKE_PLANT", "tutorial_arrow_64", potA_);
    aim("TUTORIAL_TAKE_PLANT", "tutorial_arrow_65", potB_);
    aim("TUTORIAL_PRUNE_TOMATO", "tutorial_arrow_9", potA_);
    aim("TUTORIA_CHAING_PRUNE", "tutorial_arrow_60", potB_);

    hint("TUTORIAL_GOAL", "tutorial/tutorial_img/tomatoorder", "tutorial_01");
    hint("TUTORIAL_TIME", "tutorial/tutorial_img/goal", "tutorial_img_goal");
    hint("TUTORIAL_DRAG_SOIL", "tutorial/tutorial_img/soil_01", "tutorial_02");
    hint("TUTORIAL_DRAG_SOIL", "tutorial/tutorial_img/soil_02", "tutorial_soil_02");
    // Numbers show the order of the two clicks. The arrow that aim() pointed at a pot carries the
    // 2, and the arrow that carries the 1 marks what to click first.
    badge("TUTORIAL_DRAG_SOIL", 1, "tutorial_arrow_37");
    badge("TUTORIAL_DRAG_SOIL", 2, "tutorial_arrow_3");
    hint("TUTORIAL_SELECT_SEED_1", "tutorial/tutorial_img/03", "tutorial_03");
    badge("TUTORIAL_SELECT_SEED_1", 1, "tutorial_arrow_34");
    badge("TUTORIAL_SELECT_SEED_1", 2, "tutorial_arrow_4");
    hint("TUTORIAL_YIELD", "tutorial/tutorial_img/heartsmeter", "tutorial_04");
    hint("TUTORIAL_GIVE_WATER", "tutorial/tutorial_img/05", "tutorial_05");
    badge("TUTORIAL_GIVE_WATER", 2, "tutorial_arrow_2");
    badge("TUTORIAL_GIVE_WATER", 1, "tutorial_arrow_7");
    badge("TUTORIAL_NEW_ORDER", 2, "tutorial_arrow_54");
    badge("TUTORIAL_NEW_ORDER", 1, "tutorial_arrow_55");
    hint("TUTORIAL_SELECT_SEED_2", "tutorial/tutorial_img/03", "tutorial_07");
    badge("TUTORIAL_SELECT_SEED_2", 1, "tutorial_arrow_56");
    badge("TUTORIAL_SELECT_SEED_2", 2, "tutorial_arrow_57");
    hint("TUTORIAL_GIVE_WATER2", "tutorial/tutorial_img/05", "tutorial_08");
    badge("TUTORIAL_GIVE_WATER2", 2, "tutorial_arrow_58");
    hint("TUTORIAL_PRUNE_TOMATO", "tutorial/tutorial_img/06", "tutorial_09");
    badge("TUTORIAL_PRUNE_TOMATO", 2, "tutorial_arrow_9");
    badge("TUTORIAL_PRUNE_TOMATO", 1, "tutorial_arrow_53");
    hint("TUTORIA_CHAING_PRUNE", "tutorial/tutorial_img/06", "tutorial_10");
    badge("TUTORIA_CHAING_PRUNE", 2, "tutorial_arrow_60");
    // These two show their pictures like every other decorated state.
    hint("TUTORIA_CHAING_PRUNE2", "tutorial/tutorial_img/07", "tutorial_11");
    hint("TUTORIAL_TAKE_PLANT", "tutorial/tutorial_img/08", "tutorial_12");
    hint("TUTORIAL_COMPLETE_BONUS", "tutorial/tutorial_img/09", "tutorial_13");
    hint("TUTORIAL_TOKEN", "tutorial/tutorial_img/relaxtokens01", "tutorial_14");
    hint("TUTORIAL_TOKEN", "tutorial/tutorial_img/relaxtokens02", "tutorial_relaxtokens_01");

    // Has to come after the aim() calls, because animateArrows takes the arrow's current position
    // as the start of its movement; an arrow aimed later would be pulled back to its old place.
    for (const str& name : tutorial->getStateNames()) animateArrows(name);
    // The pots are needed only during set-up. Letting go of them here keeps the handler from
    // holding on to a pot after the map has dropped it.
    potA_.reset();
    potB_.reset();
}

void KGameTutorialHandler::level2Tutorial() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    if (!stage || !tutorial) return;
    if (const std::shared_ptr<KGameData> data = stage->getGameData()) data->setClockPaused(true);
    // The colour lesson sows two pots: a map with one cannot carry it.
    if (!pickPots(0, 1)) return abandon("level 2's lesson needs two pots");
    if (!tutorial->hasState("TUTORIAL_SOIL_LEVEL2")) {
        return abandon("no state \"TUTORIAL_SOIL_LEVEL2\"");
    }

    // As in level 1, this precedes the clickable() calls that depend on it.
    lessonStart_ = "TUTORIAL_SOIL_LEVEL2";
    // The one enter action of this lesson, so its other states neither step the clock nor trigger
    // plant requests from here.
    enter("TUTORIAL_DONE_COLOR_MATCH", &KGameTutorialHandler::onEnd);

    clickable("TUTORIAL_SOIL_LEVEL2", object(kSoil, -1));
    clickable("TUTORIAL_SOIL_LEVEL2", potA_);
    clickable("TUTORIAL_SOIL_LEVEL2", potB_);
    // Seed subtype 2 is paired with potB_ for red and subtype 0 with potA_ for green. The aim()
    // and tint calls below use the same pairs, so swapping pots means changing them together.
    clickable("TUTORIAL_COLOR_MATCH_RED", object(kSeedBag, 2));
    clickable("TUTORIAL_COLOR_MATCH_RED", potB_);
    clickable("TUTORIAL_COLOR_MATCH_GREEN", object(kSeedBag, 0));
    clickable("TUTORIAL_COLOR_MATCH_GREEN", potA_);

    aim("TUTORIAL_SOIL_LEVEL2", "tutorial_arrow_67", potA_);
    aim("TUTORIAL_WAITING_PREPARE_SOIL2", "tutorial_arrow_68", potB_);
    aim("TUTORIAL_COLOR_MATCH_RED", "tutorial_arrow_69", potB_);
    aim("TUTORIAL_COLOR_MATCH_GREEN", "tutorial_arrow_71", potA_);

    // The tip's pot is the pot its arrow points at, in that pot's colour.
    potB_->tintAsPot(hint("TUTORIAL_COLOR_MATCH_RED", "tutorial/tutorial_img2/01", "tutorial2_01"));
    badge("TUTORIAL_COLOR_MATCH_RED", 2, "tutorial_arrow_69");
    badge("TUTORIAL_COLOR_MATCH_RED", 1, "tutorial_arrow_70");
    hint("TUTORIAL_COLOR_MATCH_GREEN", "tutorial/tutorial_img2/02", "tutorial2_01b");
    badge("TUTORIAL_COLOR_MATCH_GREEN", 2, "tutorial_arrow_71");
    badge("TUTORIAL_COLOR_MATCH_GREEN", 1, "tutorial_arrow_72");
    hint("TUTORIAL_UNLOCK_UPGRADES_END_PART1", "tutorial/tutorial_img2/04", "tutorial2_04");
    hint("TUTORIAL_UNLOCK_UPGRADES_END_PART2", "tutorial/tutorial_img2/03", "tutorial2_03");

    // Runs last for the same reason as in level 1: the arrows must already be in their final
    // places.
    for (const str& name : tutorial->getStateNames()) animateArrows(name);
    potA_.reset();
    potB_.reset();
}

// Gives the arrows of one state a movement along their own direction and a pulse in brightness.
// States without a pop-up are skipped, so it can be called for the whole list of state names.
void KGameTutorialHandler::animateArrows(const str& state) {
    const std::shared_ptr<KTutorial> tutorial = tutorial_.lock();
    const std::shared_ptr<KPopUpTutorial> popUp =
        tutorial ? tutorial->getStatePopUp(state) : nullptr;
    if (!popUp) return;
    for (const std::shared_ptr<sArrowData>& arrow : tutorial->getStateArrows(state)) {
        if (!arrow || !arrow->sprite) continue;
        TVec2 offset(0.0f, 0.0f);
        // A "down" arrow at (300, 200) travels to (300, 200 + kArrowTravel). An id that matches
        // none of the four keeps a zero offset: that arrow stays in place and only pulses.
        if (arrow->id == "down") {
            offset = TVec2(0.0f, kArrowTravel);
        } else if (arrow->id == "left") {
            offset = TVec2(-kArrowTravel, 0.0f);
        } else if (arrow->id == "right") {
            offset = TVec2(kArrowTravel, 0.0f);
        } else if (arrow->id == "up") {
            offset = TVec2(0.0f, -kArrowTravel);
        }
        // Both ends are copied into the movement's function, so later changes to the arrow's
        // position do not shift the path.
        const TVec2 start = arrow->sprite->getPosition();
        const TVec2 end = start + offset;
        auto move = std::make_shared<KInterpolator<TVec2>>(
            kArrowLegMs, 0, 0, [start, end](float t) { return EaseInOutQuadVec2(start, end, t); },
            weakBind(std::shared_ptr<KEntityDisplay>(arrow->sprite), &KEntityDisplay::placeAt),
            nullptr);
        AddChildIfAlive(popUp, move);
        // The pulse uses the same leg time as the movement, which keeps the dimming in step with
        // the travel; it goes from full opacity to kArrowDimAlpha.
        auto pulse = std::make_shared<KInterpolator<float>>(
            kArrowLegMs, 0, 0, [](float t) { return EaseInOutQuad(1.0f, kArrowDimAlpha, t); },
            weakBind(arrow->sprite, &KGameSprite::setAlpha), nullptr);
        popUp->addChild(pulse, 0);
    }
}

// KGameStage::onTutorialEnded calls this too, so a blink begun by onTime, onTimeExpert or onNight
// does not outlast the lesson. Without a HUD there is nothing to stop.
void KGameTutorialHandler::hideClockHints() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KHud> hud = stage ? stage->getHud() : nullptr;
    if (!hud) return;
    hud->blinkExpert(false, str());
    hud->blinkClock(false, 0, false, 0);
}

// ---- enter actions ----

void KGameTutorialHandler::advanceClock() {
    // One fixed step of kClockStepMs per call. The set-up has paused the clock, so these steps are
    // how the lesson lets time pass.
    if (const std::shared_ptr<KStage> stage = stage_.lock()) {
        if (const std::shared_ptr<KGameData> data = stage->getGameData()) {
            data->advanceClock(kClockStepMs);
        }
    }
}

void KGameTutorialHandler::onStart() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    // The event goes through the stage's messages with a delay of kStartDelayMs instead of being
    // sent here, so the tutorial is not moved on while it is still entering this state.
    stage->addMessage(weakBind(tutorial_.lock(), &KTutorial::onEvent, str("starttutorial")),
                      kStartDelayMs, 1, str());
}

void KGameTutorialHandler::onWaitingPrepareSoil() {
    for (const std::shared_ptr<KPot>& pot : Pots(stage_.lock())) {
        // The soil may already be ready when this state is entered. The event is then sent at
        // once, so the lesson does not wait for something that has already happened.
        if (pot->getState() != KPot::stSoilReady) continue;
        if (const std::shared_ptr<KTutorial> tutorial = tutorial_.lock()) {
            tutorial->onEvent("done_prepare_soil");
        }
        // One ready pot is enough. Going on could send the event a second time, when the tutorial
        // may already be in the next state.
        return;
    }
}

void KGameTutorialHandler::onDragSoil() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KHud> hud = stage ? stage->getHud() : nullptr;
    if (hud) {
        // The hints go off before the clock moves; the HUD may be missing, but the clock step
        // below is taken regardless.
        hud->blinkClock(false, 0, false, 0);
        hud->blinkExpert(false, str());
    }
    advanceClock();
}

void KGameTutorialHandler::onTime() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (const std::shared_ptr<KHud> hud = stage ? stage->getHud() : nullptr) {
        hud->blinkClock(true, kClockBlinkPasses, false, kClockBlinkMs);
    }
}

void KGameTutorialHandler::onTimeExpert() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    const std::shared_ptr<KHud> hud = stage ? stage->getHud() : nullptr;
    if (!hud) return;
    // Stops the blink that onTime may have started before beginning one that differs in its third
    // argument.
    hud->blinkClock(false, 0, false, 0);
    hud->blinkClock(true, kClockBlinkPasses, true, kClockBlinkMs);
    hud->blinkExpert(true, "hud/clock1");
}

void KGameTutorialHandler::onNight() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (const std::shared_ptr<KHud> hud = stage ? stage->getHud() : nullptr) {
        // Leaves the clock's own blink as it is and changes only the expert hint, with a different
        // image from the one onTimeExpert uses.
        hud->blinkExpert(true, "hud/clock2");
    }
}

void KGameTutorialHandler::onNewOrder() {
    advanceClock();
}

void KGameTutorialHandler::onContinuePlant() {
    advanceClock();
}

void KGameTutorialHandler::advanceTimeAndRequests() {
    advanceClock();
    // Goes through the pots on the map, not just the two the lesson picked, whose references were
    // released after set-up. Pots without a plant are passed over.
    for (const std::shared_ptr<KPot>& pot : Pots(stage_.lock())) {
        if (const std::shared_ptr<KPlant> plant = pot->getPlant()) plant->triggerNextRequest();
    }
}

void KGameTutorialHandler::onEnd() {
    // Shared by both lessons: TUTORIAL_END in level 1 and TUTORIAL_DONE_COLOR_MATCH in level 2. It
    // only tells the stage; the clock is not released here but in KGameStage::onTutorialEnded.
    if (const std::shared_ptr<KStage> stage = stage_.lock()) stage->endTutorial();
}
