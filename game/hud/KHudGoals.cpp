// The customers' goal papers: the queue drawn as one rendered image, the four slots the papers
// move to, their counts, the customers' faces and a completed goal's leaving.
#include <cmath>

#include "core/base/Log.h"
#include "core/base/Rect.h"
#include "core/files/File.h"
#include "game/core/KGameGlobal.h"
#include "game/core/WeakBind.h"
#include "game/entity/Curves.h"
#include "game/entity/KInterpolator.h"
#include "game/hud/KHud.h"
#include "game/hud/KHudParts.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/KMapPlayer.h"
#include "game/level/sGoalharvest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KAnimSp.h"
#include "game/sprite/KFxSprite.h"
#include "game/sprite/KGameAnimatedSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"

using hud_detail::MakeSprite;
using hud_detail::MakeText;
using VR50::str;
using VR50::TColorF;
using VR50::TRect;
using VR50::TVec2;

namespace {

// The tint lives in the draw spec, which is touched only when the sprite has a picture behind it.
// A null sprite or a container without a picture is left as it is.
void SetColour(const std::shared_ptr<KGameSprite>& sprite, const TColorF& colour) {
    if (sprite && sprite->getSprite()) sprite->getDrawSpec().tint = colour;
}

}  // namespace

// Maps a plant's colour index, 0 to 3, to the tint of its paper and dialog. Any other index gives
// white, and buildGoalPaper relies on this by passing -1 when the schedule has no definition for
// the plant.
TColorF KHud::plantColour(int colourIndex) {
    switch (colourIndex) {
        case 0:
            return TColorF(0, 0, 1, 1);
        case 1:
            return TColorF(1, 0, 0, 1);
        case 2:
            return TColorF(0, 1, 0, 1);
        case 3:
            return TColorF(1, 1, 0, 1);
        default:
            return TColorF(1, 1, 1, 1);
    }
}

// Builds one goal's paper as a tree: a plain entity that is named and moved as a whole, with the
// tinted paper picture and the customer's face as its children. The record must not be null, since
// its plant kind and count are read at once. The paper starts in paperLayer; its place and whether
// the face shows are left to buildQueuePapers.
std::shared_ptr<sHudGoal> KHud::buildGoalPaper(const std::shared_ptr<sGoalharvest>& record) {
    auto hudGoal = std::make_shared<sHudGoal>();
    hudGoal->goal = record;
    hudGoal->paper = std::make_shared<KEntityUpdate>();

    const std::shared_ptr<KHudStage> stage = getStage();
    const std::shared_ptr<KLevelSchedule> schedule = stage ? stage->getLevelSchedule() : nullptr;
    // A missing stage, schedule or plant definition does not stop the paper from being made: it
    // falls back to a white tint and customer 0.
    const std::shared_ptr<sPlantData> plant =
        schedule ? schedule->getPlantDef(record->plantKind) : nullptr;
    const TColorF colour = plantColour(plant ? plant->color : -1);
    const int customer = plant ? plant->customer : 0;

    const std::shared_ptr<KGameSprite> paper = MakeSprite("hud/bar/paper");
    SetColour(paper, colour);
    hudGoal->paper->addChild(paper, 0);
    paper->addChild(MakeSprite("hud/bar/dialog"), 0);
    const std::shared_ptr<KGameSprite> dialogColour = MakeSprite("hud/bar/dialog_color");
    SetColour(dialogColour, colour);
    paper->addChild(dialogColour, 0);
    const std::shared_ptr<KGameSprite> ticket =
        MakeSprite(str::Format("mapitems/plants/%d/ico_ticket", record->plantKind));
    paper->addChild(ticket, 0);
    ticket->applySpec("hud_goalHarvest");
    // The count starts at zero delivered, so a goal of 5 reads "0/5"; setGoalCount later rewrites
    // the whole text in the same form.
    hudGoal->countText = MakeText(str::Format("0/%d", record->count), 18, TRect(0, 0, 64, 32), 0);
    if (hudGoal->countText) {
        paper->addChild(hudGoal->countText, 2);
        hudGoal->countText->applySpec("hud_goalHarvest_text");
    }
    paperLayer->addChild(hudGoal->paper, 0);

    auto face = std::make_shared<KAnimSp>(str::Format("customers/%d/anim", customer), 64);
    hudGoal->face = face;
    hudGoal->paper->addChild(face, 0);
    face->attachSprite();
    // The "hey" timings differ by customer: the list for customer 5 has twelve entries and the
    // other two have eleven. The long hold of 10 is the ninth entry for customer 4 and the eighth
    // in the other lists, so an entry added or dropped shifts that pause to another frame.
    if (customer == 4) {
        face->setFrameTimes("hey", {1, 1, 2, 1, 2, 1, 2, 1, 10, 1, 1});
    } else if (customer == 5) {
        face->setFrameTimes("hey", {1, 1, 1, 2, 1, 2, 1, 10, 1, 1, 1, 1});
    } else {
        face->setFrameTimes("hey", {1, 1, 1, 1, 1, 2, 1, 10, 1, 1, 1});
    }
    const auto hey = face->ensureSequenceData("hey");
    hey->restartDelay = TVec2(1000, 3000);
    hey->startDelay = TVec2(0, 1000);
    face->setFrameTime("idle", 3, 8);
    face->setFrameTime("idle", 7, 8);
    const auto idle = face->ensureSequenceData("idle");
    idle->restartDelay = TVec2(5000, 10000);
    idle->startDelay = TVec2(200, 2000);
    face->setFrameTime("ok", 3, 11);
    face->setFrameTime("check", 6, 11);
    face->ensureSequenceData("check")->stopFrame = -1;
    face->setFrames("idle");
    face->applySpec(customer == 3 ? "hud_goal_face_young" : "hud_goal_face");
    return hudGoal;
}

// Makes a paper for each record and returns them in the same order, so the front of the list is
// the next goal to be taken. It only builds and places them; drawQueueImage makes the picture.
std::list<std::shared_ptr<sHudGoal>> KHud::buildQueuePapers(
    const std::vector<std::shared_ptr<sGoalharvest>>& goals) {
    // The customers come in the order of the list: the next one due lies on top, on
    // goalpaper3, with the only face shown; those due later fan out beneath it along x.
    std::list<std::shared_ptr<sHudGoal>> queue;
    const TVec2 base = GetSpecPosition("goalpaper3");
    int k = 0;
    for (const auto& record : goals) {
        const std::shared_ptr<sHudGoal> hudGoal = buildGoalPaper(record);
        // Both depth and offset follow k: the third record has k = 2, so it goes in at depth -2
        // and lies 2 * kQueueSpacing to the right of goalpaper3.
        paperLayer->addChild(hudGoal->paper, -k);
        if (k == 0) {
            hudGoal->paper->applySpec("goalpaper3");
            hudGoal->face->setVisible(true);
        } else {
            hudGoal->paper->setPosition(base + TVec2(float(k * kQueueSpacing), 0));
            hudGoal->face->setVisible(false);
        }
        ++k;
        queue.push_back(hudGoal);
    }
    return queue;
}

// Spreads the cost of the first queue picture over calls made before the elements exist. True
// means that the render target was just made and another call is wanted; false means there is
// nothing more to do here. Without game data queuePrepared stays unset, and buildGoalQueue then
// builds everything itself.
bool KHud::prepareGoalQueue() {
    if (elementsCreated || queuePrepared) return false;
    // First the picture's render target, its storage made (480 KB faulted in); the next call
    // the papers and their drawing into it: a frame each.
    if (!queueTarget) {
        // If no target could be made, the code goes on to build the papers in this same call
        // instead of asking to be called again.
        queueTarget = MakeRenderTarget(kQueueWidth, kQueueHeight, true);
        if (queueTarget) return true;
    }
    const std::shared_ptr<KGameData> data = getGameData();
    if (!data) return false;
    queuePrepared = true;
    // The list is kept beside the papers so that buildGoalQueue can tell whether they still match
    // the level's goals.
    preparedGoals = data->getHarvestGoals();
    preparedQueue = buildQueuePapers(preparedGoals);
    drawQueueImage(preparedQueue);
    return false;
}

void KHud::buildGoalQueue() {
    const std::shared_ptr<KGameData> data = getGameData();
    if (!data) return;
    const std::vector<std::shared_ptr<sGoalharvest>> goals = data->getHarvestGoals();
    // The vectors hold shared pointers, so this compares the identity and order of the records,
    // not their contents. A record replaced by an equal copy counts as a change and makes the
    // papers anew.
    if (queuePrepared && goals == preparedGoals) {
        // Nothing the picture shows has changed since it was drawn ahead.
        goalQueue = std::move(preparedQueue);
        showQueueImage();
    } else {
        // The outdated papers must leave paperLayer before the new ones are drawn, because the
        // picture is made from that layer and would show both sets.
        for (const auto& prepared : preparedQueue) paperLayer->removeChild(prepared->paper);
        goalQueue = buildQueuePapers(goals);
        refreshQueueImage();
    }
    preparedQueue.clear();
    preparedGoals.clear();
}

// Redraws the queue picture and hangs it in the HUD layer again. A change to a queued paper needs
// this call to be seen, since what the player sees is the picture and not the papers themselves.
void KHud::refreshQueueImage() {
    const std::shared_ptr<KHudStage> stage = getStage();
    if (!stage || !stage->getHudLayer()) return;
    drawQueueImage(goalQueue);
    showQueueImage();
}

// Prepares the queued papers for drawing and then renders paperLayer. It takes the queue as an
// argument because prepareGoalQueue draws preparedQueue before goalQueue is filled.
void KHud::drawQueueImage(const std::list<std::shared_ptr<sHudGoal>>& queue) {
    // A paper in a slot that lies over the queue's top paper (the last slot, or a paper still
    // sliding out of the queue) covers it: the top count would show through it.
    const float queueX = GetSpecPosition("goalpaper3").x;
    bool queueCovered = false;
    for (const auto& slot : goalSlots) {
        if (slot && std::fabs(slot->paper->getPosition().x - queueX) < float(kPaperWidth)) {
            queueCovered = true;
        }
    }
    for (const auto& queued : queue) {
        const TVec2 at = queued->paper->getPosition();
        // The cast drops the fraction, so each paper is drawn at whole pixels even when a tween
        // has left it between two.
        queued->paper->setPositionXY(int(at.x), int(at.y));
        // Only the top paper's count can be seen; the renderer draws texts after the pictures of
        // a render target, so the covered papers' counts would show through the top paper, and
        // the top paper's through a paper in the last slot.
        if (queued->countText) {
            // front() is read only inside the loop over the same queue, so an empty queue never
            // gets here.
            queued->countText->setVisible(queued == queue.front() && !queueCovered);
        }
    }
    // The picture is created once and takes over the prepared render target; later calls redraw
    // the same one. If nothing was prepared, queueTarget is null here.
    if (queueImage) {
        queueImage->redraw();
    } else {
        queueImage = CreateRebuildSprite(paperLayer, kQueueWidth, kQueueHeight, nullptr,
                                         std::move(queueTarget));
    }
}

void KHud::showQueueImage() {
    const std::shared_ptr<KHudStage> stage = getStage();
    const std::shared_ptr<KEntityUpdate> layer = stage ? stage->getHudLayer() : nullptr;
    if (!layer) return;
    const std::shared_ptr<KGameSpriteReBuild> image = queueImage;
    // The layer is emptied before the picture goes back in, so it holds the picture once however
    // often this runs. Anything else hung in that layer is removed too.
    layer->removeAllChildren();
    if (!image) return;
    layer->addChild(image, 0);
    if (image->getSprite()) {
        image->getDrawSpec().center = TVec2(0, 0);
        image->getDrawSpec().flags = 8;
    }
    const TVec2 at = image->getPosition();
    image->setPositionXY(int(at.x), int(at.y));
}

// Takes the front paper off the queue and starts the slide of those behind it. The result is null
// when the queue was empty. The taken paper is still a child of paperLayer; addGoal moves it to
// the stage.
std::shared_ptr<sHudGoal> KHud::takeQueuedGoal() {
    std::shared_ptr<sHudGoal> taken;
    if (!goalQueue.empty()) {
        taken = goalQueue.front();
        goalQueue.pop_front();
    }
    // Dropping the old layer drops its unfinished tweens, so two of them never pull at one paper.
    // The new ones start from where each paper is now, which avoids a jump.
    if (queueTweenLayer) removeChild(queueTweenLayer);
    queueTweenLayer = std::make_shared<KEntityUpdate>();
    addChild(queueTweenLayer, 0);
    // The rest move up one place and lie one spacing along x from goalpaper3, so that a paper
    // in slot 3 leaves the stack's edge in sight; the next two due show their faces.
    int m = 1;
    // Papers were built at 0, 1, 2 and 3 spacings. After the first take the rest are already at 1,
    // 2 and 3 and keep their places; at the second take the papers at 2 and 3 move to 1 and 2.
    const TVec2 base = GetSpecPosition("goalpaper3");
    for (const auto& queued : goalQueue) {
        const TVec2 target = base + TVec2(float(m * kQueueSpacing), 0);
        const TVec2 from = queued->paper->getPosition();
        auto tween = std::make_shared<KInterpolator<TVec2>>(
            kQueueTweenMs, kTweenStepMs,
            [from, target](float t) { return EaseInOutQuadVec2(from, target, t); },
            weakBind(std::static_pointer_cast<KEntityDisplay>(queued->paper),
                     &KEntityDisplay::placeAt),
            nullptr);
        queueTweenLayer->addChild(tween, 0);
        queued->face->setVisible(m <= 2);
        ++m;
    }
    return taken;
}

// Returns the lowest empty slot, or -1 when all are filled. A completed goal keeps its slot until
// finishCompletedGoal clears it.
int KHud::findFreeGoalSlot() {
    for (int i = 0; i < int(goalSlots.size()); ++i) {
        if (!goalSlots[size_t(i)]) return i;
    }
    return -1;
}

// Moves the next queued paper into a slot. The record passed in is not read: the paper at the
// front is used, so goals have to be added in the order of the list the queue was built from.
void KHud::addGoal(const std::shared_ptr<sGoalharvest>& /*goal*/) {
    // The slot is looked for before the queue is touched, so with all slots filled no paper is
    // taken and lost.
    const int slot = findFreeGoalSlot();
    if (slot < 0) {
        VR50::LogWarning("KHud::addGoal: every goal slot is taken");
        return;
    }
    const std::shared_ptr<sHudGoal> taken = takeQueuedGoal();
    if (!taken) {
        VR50::LogWarning("KHud::addGoal: no goal paper is queued");
        return;
    }
    taken->face->play("idle", false, str());
    goalSlots[size_t(slot)] = taken;
    const std::shared_ptr<KHudStage> stage = getStage();
    if (stage && !stage->isLevelEndShown()) {
        (void)PlaySoundAsset("audio/sfx/new_customer_upgrade_arrive", false);
    }
    // The paper changes parent before the redraw below; left in paperLayer it would still be drawn
    // into the queue picture as well as on the stage.
    paperLayer->removeChild(taken->paper);
    if (stage) stage->addChild(taken->paper, kSlotDepth);
    taken->face->setVisible(true);
    if (taken->countText) taken->countText->setVisible(true);
    layoutGoalPapers();
    refreshQueueImage();
    // Once the paper has slid to its slot, the queue's top count is uncovered.
    addMessage(weakBind(sharedHud(), &KHud::refreshQueueImage), kSlotTweenMs + kTweenStepMs, 1, "");
}

// Closes the gap left by a finished goal and slides each paper to its slot. With A, C and D in
// slots 0, 2 and 3, C moves to 1, and D then finds 2 free and moves there. Going upwards matters:
// each move frees the slot for the next paper.
void KHud::layoutGoalPapers() {
    for (int i = 0; i < int(goalSlots.size()); ++i) {
        std::shared_ptr<sHudGoal> record = goalSlots[size_t(i)];
        if (!record) continue;
        int j = i;
        for (int below = i - 1; below >= 0; --below) {
            if (!goalSlots[size_t(below)]) {
                goalSlots[size_t(below)] = record;
                goalSlots[size_t(i)] = nullptr;
                j = below;
                break;
            }
        }
        // The name doubles as the key of the slot's position, so a paper that changes slot must be
        // renamed before its target is looked up.
        const str name = str::Format("goalpaper%d", j);
        record->paper->setName(name);
        const TVec2 target = GetSpecPosition(name);
        const TVec2 from = record->paper->getPosition();
        auto tween = std::make_shared<KInterpolator<TVec2>>(
            kSlotTweenMs, kTweenStepMs,
            [from, target](float t) { return EaseInOutQuadVec2(from, target, t); },
            weakBind(std::static_pointer_cast<KEntityDisplay>(record->paper),
                     &KEntityDisplay::placeAt),
            nullptr);
        addChild(tween, 0);
    }
}

// Matches by pointer, so the caller must hold the same record object the paper was built from.
// Papers still in the queue are not searched.
std::shared_ptr<sHudGoal> KHud::findGoal(const std::shared_ptr<sGoalharvest>& record) const {
    if (!record) return nullptr;
    for (const auto& slot : goalSlots) {
        if (slot && slot->goal == record) return slot;
    }
    return nullptr;
}

int KHud::indexOfGoalRecord(const std::shared_ptr<sGoalharvest>& record) const {
    if (!record) return -1;
    for (int i = 0; i < int(goalSlots.size()); ++i) {
        if (goalSlots[size_t(i)] && goalSlots[size_t(i)]->goal == record) return i;
    }
    return -1;
}

// Shows the new count, for example "2/5", and plays "ok" before the face returns to "idle".
// Nothing happens for a goal that has no slot or whose paper has no count text.
void KHud::setGoalCount(const std::shared_ptr<sGoalharvest>& record, int delivered) {
    const std::shared_ptr<sHudGoal> hudGoal = findGoal(record);
    if (!hudGoal || !hudGoal->countText) return;
    hudGoal->countText->setText(str::Format("%d", delivered) + str::Format("/%d", record->count));
    hudGoal->face->playThen("ok", "idle", false);
}

// Starts a goal's leaving: the stage's counters go up at once, while the paper stays in its slot
// for the animation until finishCompletedGoal runs after kPaperLeavesMs.
void KHud::completeGoal(const std::shared_ptr<sGoalharvest>& record) {
    // A record the HUD never showed has no paper: nothing is counted or animated for it.
    const std::shared_ptr<sHudGoal> hudGoal = findGoal(record);
    if (!hudGoal) return;
    const std::shared_ptr<KHudStage> stage = getStage();
    if (stage) {
        stage->addCompletedGoal();
        stage->addCustomerServed();
    }
    const std::shared_ptr<KEntityUpdate> paper = hudGoal->paper;
    if (VR50::FileExists("fx/exp_goal_done.lua")) {
        if (std::shared_ptr<KFxSprite> fx = CreateFxSprite("fx/exp_goal_done.lua")) {
            paper->addChild(fx, 900);
        }
    }
    const std::shared_ptr<KGameAnimatedSprite> done =
        CreateAnimatedSprite("misc/ticket_completed.xml");
    if (done) {
        paper->addChild(done, 90000);
        done->applySpec("goaldoneanim");
        done->setAnimation("main");
    }
    const std::weak_ptr<KEntityUpdate> weakPaper = paper;
    const std::weak_ptr<KGameAnimatedSprite> weakDone = done;
    addMessage(
        [weakPaper, weakDone] {
            // The message holds only weak pointers, so it does not keep the paper or the animation
            // alive, and it does nothing if either is gone by then.
            const auto locked = weakPaper.lock();
            const auto sprite = weakDone.lock();
            if (locked && sprite) locked->removeChild(sprite);
        },
        kDoneAnimMs, 1, "");
    addMessage(weakBind(sharedHud(), &KHud::finishCompletedGoal, record), kPaperLeavesMs, 1, "");
    (void)PlaySoundAsset("audio/sfx/sfx_objective", false);
    hudGoal->face->play("check", false, str());
}

void KHud::finishCompletedGoal(const std::shared_ptr<sGoalharvest>& record) {
    // The slot is looked up again by record because another goal may have finished meanwhile and
    // layoutGoalPapers may have moved this paper down.
    const int slot = indexOfGoalRecord(record);
    const std::shared_ptr<sHudGoal> hudGoal = findGoal(record);
    if (slot < 0 || !hudGoal) return;
    const float bonus = KGameGlobal::getFloat("haltTimeDoneRequest", 0.0f);
    const std::shared_ptr<KHudStage> stage = getStage();
    // The bonus appears where the paper is, so its position is read before the paper is removed.
    if (stage) stage->showTimeBonus(hudGoal->paper->getWorldPosition(), bonus);
    if (const std::shared_ptr<KGameData> data = getGameData()) data->addDoneRequestHaltTime(bonus);
    if (stage) stage->removeChildDeferred(hudGoal->paper);
    // The slot must be empty before layoutGoalPapers runs, or the papers above would find no gap
    // to move into.
    goalSlots[size_t(slot)] = nullptr;
    layoutGoalPapers();
    refreshQueueImage();
    // The last slot's paper may still lie over the queue's top: once it has slid down a slot,
    // that count shows again.
    addMessage(weakBind(sharedHud(), &KHud::refreshQueueImage), kSlotTweenMs + kTweenStepMs, 1, "");
}

// Switches faces between "idle" and "hey" as the player picks up or puts down the plant a customer
// wants. With carryTest false, a face in "hey" goes back to "idle".
void KHud::updateGoalFaces(bool carryTest) {
    const std::shared_ptr<KHudStage> stage = getStage();
    const std::shared_ptr<KMapPlayer> player = stage ? stage->getMapPlayer() : nullptr;
    for (const auto& slot : goalSlots) {
        if (!slot || !slot->face) continue;
        const str current = slot->face->getCurrentSequence();
        // A harvested plant is carried as item type 0 with its plant kind (a seed bag is 1).
        const bool carried =
            carryTest && player && player->isCarrying(0, slot->goal ? slot->goal->plantKind : -1);
        if (carried) {
            // Only an idle face starts "hey", so repeated calls do not restart it and a running
            // "ok" or "check" is not cut short.
            if (current == "idle") slot->face->play("hey", false, str());
        } else if (current == "hey") {
            slot->face->play("idle", false, str());
        }
    }
}
