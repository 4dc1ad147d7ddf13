// Maren, the gardener: the one character the player directs. Clicks on map objects become
// actions of her queue; on each action's turn she asks the map for a path, walks it cell by cell,
// serves the object's requests with what her two hands carry and takes the object's item.
//
// Two state machines: the action machine (0 idle, 1 walking, 3 working, 4 mad stand, 5 arrived)
// and the walk-direction machine (0..7 the eight directions, 8 standing). Her animation follows
// the walk direction, her hands, her work and the relax level. Her position is the point under
// her feet; the sprite stands half its height above it.
//
// Held by shared pointer (the gardener handler, the map as display parent); timers and tweens
// reach her weakly. Main thread only.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "game/level/KMapPlayer.h"
#include "platform/sound/Sound.h"

class KActionsQueue;
class KCarryingItem;
class KGameAnimatedSprite;
class KGameState;
class KLevelStage;
class KMap;
class KMapObject;
class KPlayerHandler;
class KRequest;

class KPlayerMaren : public KEntityInput, public KMapPlayer {
public:
    // Action states and events.
    enum ActionState { kIdle = 0, kWalking = 1, kWorking = 3, kMadStand = 4, kArrived = 5 };
    enum ActionEvent {
        kEventIdle = 0,
        kEventWalk = 1,
        kEventWalkDone = 2,
        kEventWork = 3,
        kEventMad = 4,
        kEventCalm = 5
    };
    // Walk-direction states.
    enum WalkState {
        kLeft = 0,
        kRight = 1,
        kUp = 2,
        kDown = 3,
        kLeftDown = 4,
        kLeftUp = 5,
        kRightDown = 6,
        kRightUp = 7,
        kStanding = 8
    };
    static constexpr float kDefaultWalkingSpeed = 0.2f;
    static constexpr int kWalkStartDelay = 90;
    static constexpr int kZenDelay = 2400;
    static constexpr float kStepNumerator = 35.0f;
    static constexpr int kStepInterval = 16;
    static constexpr int kArrivalDepthOffset = -60;
    static constexpr float kWorkShift = 50.0f;
    static constexpr float kTalkShift = 15.0f;
    static constexpr int kTalkKind = 10;
    static constexpr int kWindProtectionKind = 31;
    static constexpr const char* kRefuseSound = "audio/sfx/sfx_refuse";
    static constexpr const char* kRefusePose = "madstand";

    // The map and the handler must outlive her; the stage gives the HUD, the tutorial flag and
    // the tutorial events.
    KPlayerMaren(std::shared_ptr<KLevelStage> stage, std::shared_ptr<KMap> map,
                 std::shared_ptr<KPlayerHandler> handler);
    ~KPlayerMaren() override;

    // Sprite, diagonal step, idle pose. After she was added to the map.
    void setup();

    void onUpdate(int dt) override;
    // She never takes a click herself: it falls through to the objects under her.
    bool onMouseDown(int x, int y) override;

    // The map objects' view of her.
    void onMapObjectClicked(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object) override;
    bool queueMapObjectClick(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object) override {
        return onObjectClicked(standPoint, std::move(object));
    }
    bool isCarrying(int type, int subtype) override;
    int dropItems(bool keepPlants, bool unhighlight) override;

    // --- state machines
    bool canStartWalk() const { return true; }
    bool canContinueQueue() const { return true; }
    void stopLoopSound(int, int, VR50::TVec2);
    void resumeQueue();
    // A refused action (an object that wants what she cannot give, and gives her nothing): the
    // clicks queued after it are forgotten and the queue goes on; she shows it with the mad
    // stand's pose and the refusal's sound.
    void refuseAction();
    // Back to idle from the mad stand, then the queue's next action; in any other state nothing.
    void endMadStand();
    void onEnterMadStand();

    // --- animation and walk direction
    VR50::str getHandAnimation(const VR50::str& base) const;
    void goIdle();
    void onEnterWalkLeft();
    void onEnterWalkRight();
    void onEnterWalkUp();
    void onEnterWalkDown();
    void onEnterWalkLeftDown();
    void onEnterWalkLeftUp();
    void onEnterWalkRightDown();
    void onEnterWalkRightUp();
    void chooseWalkDirection();
    void onEnterWorking();
    void playMood();
    void startZen();
    void endZen();
    void changeDepth(int depth);
    // The global "walkingSpeed" / 10; a speed of 0 or less is refused with a warning.
    void loadWalkingSpeed();
    void applyWalkingSpeed() override { loadWalkingSpeed(); }
    // Refuses a speed of 0 or less (the step time divides by it); false then.
    [[nodiscard]] bool setWalkingSpeed(float speed);

    // --- hands and carried items
    int countEmptyHands() const;
    bool canTakeItem() const;
    std::shared_ptr<KCarryingItem> getCarriedItem(int type, int subtype) const;
    bool canServeRequest(const std::shared_ptr<KRequest>& request) const;
    bool carryItem(std::shared_ptr<KCarryingItem> item);
    void dropSoilWhenPotsReady() override;
    void placeCarriedItem(const std::shared_ptr<KCarryingItem>& item, int hand);
    void placeCarriedItems();
    void setCarriedItemsVisible(bool visible);
    // The placement record name for an item in a hand; advances the harvest slot like placing.
    VR50::str carriedItemPlacement(const std::shared_ptr<KCarryingItem>& item, int hand);

    // --- walking
    // The hand holding the item of this object's own kind (a station's: its type and subtype,
    // never a plant), or -1.
    int handOfStationItem(const KMapObject& object) const;
    // False when nothing was queued: an item handed back at once, or the queue full (20).
    bool onObjectClicked(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object);
    void walkTo(VR50::TVec2 standPoint, std::shared_ptr<KMapObject> object);
    void startWalk(std::weak_ptr<KMapObject> target);
    void walkNextSegment();
    void onEnterActionDone();

    // --- actions at the target
    bool actOnTarget();
    bool serveRequests(const std::shared_ptr<KMapObject>& object);
    void giveRequest(const std::shared_ptr<KRequest>& request,
                     const std::shared_ptr<KMapObject>& object, int& workTime, int& soundTime);
    void deliverRequest(const std::shared_ptr<KRequest>& request,
                        const std::shared_ptr<KMapObject>& object);
    void carryItems(const std::list<std::shared_ptr<KCarryingItem>>& items);
    bool takeItemFrom(const std::shared_ptr<KMapObject>& object);
    bool removeCarriedItem(int type, int& subtype);
    static VR50::str getActionSound(int kind);
    void playActionSound(int kind);

    // --- read access
    int getActionState() const;
    int getWalkState() const;
    const std::shared_ptr<KGameState>& getActionMachine() const { return actionState_; }
    const std::shared_ptr<KGameState>& getWalkMachine() const { return walkState_; }
    std::shared_ptr<KGameAnimatedSprite> getSprite() const { return sprite_; }
    std::shared_ptr<KMapObject> getTarget() const { return target_.lock(); }
    const std::list<VR50::TVec2>& getPath() const { return path_; }
    std::shared_ptr<KCarryingItem> getHand(int hand) const { return hands_[hand]; }
    int getLastHand() const { return lastHand_; }
    int getHarvestCount() const { return harvestCount_; }
    int getHarvestSlot() const { return harvestSlot_; }
    VR50::TVec2 getVelocity() const { return velocity_; }
    VR50::TVec2 getDiagonalStep() const { return diagonalStep_; }
    VR50::TVec2 getLastWaypoint() const { return lastWaypoint_; }
    VR50::TVec2 getNextWaypoint() const { return nextWaypoint_; }
    void setWaypoints(VR50::TVec2 last, VR50::TVec2 next);
    float getWalkingSpeed() const { return walkingSpeed_; }
    bool isZenShown() const { return zenShown_; }
    bool isZenActionDelayed() const { return zenActionDelayed_; }
    bool isRandIdlePending() const { return randIdlePending_; }
    bool isSpriteAtRest() const { return spriteAtRest_; }
    int getWorkKind() const { return workKind_; }
    // The capacity of the pot of the plant she last talked to (0 before): her talk pose.
    int getTalkPotCapacity() const { return talkPotCapacity_; }
    const VR50::TSoundInstanceHandle& getLoopSound() const { return loopSound_; }
    void setLoopSound(VR50::TSoundInstanceHandle sound) { loopSound_ = std::move(sound); }
    std::shared_ptr<KActionsQueue> getActionsQueue() const;

private:
    // A delivery waiting for its timer; delivered at most once.
    struct PendingDelivery {
        std::shared_ptr<KRequest> request;
        std::shared_ptr<KMapObject> object;
        bool done = false;
    };

    std::weak_ptr<KPlayerMaren> weakSelf();
    void setWalkVelocity(VR50::TVec2 velocity, const VR50::str& base, int mirror);
    void cancelRandIdle();
    void removeFromHand(int hand);
    void deliverPending(const std::shared_ptr<PendingDelivery>& pending);

    std::shared_ptr<KGameState> actionState_;
    std::weak_ptr<KLevelStage> stage_;
    std::weak_ptr<KMap> map_;
    std::shared_ptr<KGameState> walkState_;
    std::weak_ptr<KPlayerHandler> handler_;
    std::shared_ptr<KGameAnimatedSprite> sprite_;
    std::weak_ptr<KMapObject> target_;
    VR50::TSoundInstanceHandle loopSound_;
    std::list<VR50::TVec2> path_;
    std::vector<std::shared_ptr<KCarryingItem>> hands_;
    VR50::TVec2 nextWaypoint_;
    VR50::TVec2 lastWaypoint_;
    VR50::TVec2 velocity_;
    VR50::TVec2 diagonalStep_;
    int harvestSlot_ = 0;
    int harvestCount_ = 0;
    int lastHand_ = -1;
    int workKind_ = 0;
    float walkingSpeed_ = kDefaultWalkingSpeed;
    bool zenShown_ = false;
    bool zenActionDelayed_ = false;
    bool randIdlePending_ = false;
    bool spriteAtRest_ = true;
    VR50::str savedAnimation_;
    int talkPotCapacity_ = 0;
    std::vector<std::shared_ptr<PendingDelivery>> pending_;
};
