// The plant growing in a sown pot: one growing picture per pot slot, a script of care requests
// shown one at a time in a bubble over it, a row of hearts that drains while a request waits, and
// harvest-ready pictures once the script is exhausted. Map-object type 0; its subtype is the index
// of its plant definition, which also names its picture folder "mapitems/plants/<index>/".
//
// States: 0 created, 1 caring (a request has been shown), 2 done (harvest-ready), 3 taken.
//
// The pot makes the plant, adds it to the map at the pot's sort depth + 1, then calls setup. The
// pot and the map hold it by shared pointer; it holds the pot weakly. The request bubble and the
// hearts hang from holders on the map, which removeFromMap (and the destructor) take away.
//
// Main thread only: everything runs in the level's update, its timers and input dispatch.
#pragma once

#include <climits>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/stage/KMapObject.h"
#include "platform/texture/Texture.h"

class KGameSprite;
class KGameState;
class KHearts;
class KPlantPot;
class KRequest;
struct sPlantData;

class KPlant : public KMapObject {
public:
    static constexpr int kTypePlant = 0;
    static constexpr int kGrowFrames = 6;
    static constexpr int kWiltVariants = 5;
    static constexpr int kHeartBars = 5;
    static constexpr int kAfflictionSlots = 5;
    static constexpr int kGrowStepDelay = 1000;     // ms before a frame moves on by itself
    static constexpr int kAutoRequestDelay = 1000;  // ms before the pot's automation answers
    static constexpr int kTutorialHoldRetry = 100;  // ms between tests of the scissors hold
    static constexpr int kRequestDepthOffset = 80;  // bubble holder above the plant's sort depth
    static constexpr int kHeartsDepthOffset = 120;  // hearts holder above the plant's sort depth
    static constexpr int kHeartsDepth = 50;         // the hearts inside their holder
    static constexpr int kHeartAnimDepth = 90000;
    static constexpr int kHeartIncreaseMs = 1000;
    static constexpr int kHeartBonusMs = 3000;

    // Plant states.
    enum State { stCreated = 0, stCaring = 1, stDone = 2, stTaken = 3 };

    // Request kinds a plant shows or is offered (map-object type codes where an item is needed).
    enum RequestKind {
        kRemove = 6,
        kWater = 5,
        kVaporizer = 8,
        kScissors = 9,
        kTalk = 10,
        kMusic = 11,
        kRemoveMusic = 12,
        kHarvest = 13,
        kPerfume = 14,
        kIce = 15,
        kClothes = 16,
        kBeverage = 19,
        kAntWarning = 27,
        kCaterpillarWarning = 28,
        kDiseaseCure = 29,
        kWindProtection = 31,
        kMixedAntiPest = 32,
    };

    // What the pests of the level do when a plant shows a warning; both may be empty.
    struct PestHooks {
        // The caterpillar warning's time is up: the caterpillars attack this plant.
        std::function<void(KPlant&)> startCaterpillars;
        // An ant warning is shown: a column of ants sets off.
        std::function<void()> sendAnts;
    };
    static void setPestHooks(PestHooks hooks);
    static const PestHooks& getPestHooks();

    // Seconds of a tuning value as whole milliseconds, truncated; never beyond an int's range.
    static int msFromSeconds(float seconds);
    static int msFromWholeSeconds(int seconds);
    // Timers keep their due time on an int clock: longer delays would wrap around and fire at once.
    static constexpr int kMaxTimerDelay = INT_MAX / 2;
    static int timerDelay(int ms);

    KPlant(VR50::TVec2 position, int definition, std::shared_ptr<KPlantPot> pot);
    ~KPlant() override;

    // ---- map object ----
    void setup() override;
    void onUpdate(int dt) override;
    // The plant takes no clicks: they go to its pot.
    bool onMouseDown(int x, int y) override;
    bool dispatchMouseDown(int x, int y) override;
    bool dispatchMouseMove(int x, int y) override;
    // Does nothing: the plant is not dimmed while the gardener works at it.
    void onPlayerAction() override;
    // The base test, else a visible sprite of the shown bubble at the point.
    bool hitTest(int x, int y) override;
    // The answer to the request the gardener brings.
    bool doAction(std::shared_ptr<KRequest> request) override;
    // The open requests, a beverage request and, while the pot needs it, a protection request.
    std::list<std::shared_ptr<KRequest>> getRequests(bool all) override;
    VR50::TVec2 getStandPoint() override;
    VR50::TVec2 getCheckPosition() override;

    // ---- core ----
    int getState() const;
    const std::shared_ptr<KGameState>& getPlantState() const { return plantState_; }
    bool isDone() const { return done_; }
    int getAfflictionCount(int kind) const;
    int getAfflictionTotal(int slot) const;
    // A pest's faster heart pace ends: the definition's patience again.
    void restoreHeartPace();
    // The wind replaces the plant by a fresh one of the same kind that keeps its hearts.
    void restartInPot();
    int getPotCapacity() const;
    VR50::str getPlacementSuffix() const;
    std::shared_ptr<KPlantPot> getPot() const { return pot_.lock(); }
    std::shared_ptr<sPlantData> getPlantDef() const;

    // ---- growth pictures ----
    void buildGrowImages();
    // Frames above the last one show the last; some frames move on by themselves after 1 s.
    void setGrowFrame(int frame);
    void showGrowFrame(int frame);
    // Redraws the pictures once the hearts moved more than half a heart.
    void refreshWilt();
    // 0 healthy ... 4 most wilted; the slot does not matter.
    int getWiltVariant(int slot) const;
    static int wiltVariantFor(float hearts);
    static VR50::str getClothesImageName(int frame);
    int getGrowFrame() const { return growFrame_; }
    // The frame the pictures show; the field may run a second ahead of it.
    int getShownFrame() const { return shownFrame_; }
    int getMaxGrowFrame() const { return maxGrowFrame_; }
    const std::vector<std::shared_ptr<KGameSprite>>& getPlantSprites() const {
        return plantSprites_;
    }
    VR50::TTextureHandle getGrowImage(int frame, int variant) const;

    // ---- requests ----
    void loadRequests();
    // Queues a request of the kind with its bubble, duration and flags; shows nothing.
    void createRequest(int kind, int subtype, int delay);
    // Arms the timer of the next request, or ends the script.
    void scheduleNextRequest();
    void showNextRequest(bool keepCurrent);
    // Shows the next request now when its timer is armed.
    void triggerNextRequest();
    void suspendRequests(bool suspend);
    // The care action's bookkeeping for the shown request: off the active list, bubble gone,
    // hearts paused, next request scheduled, one growth step.
    void answerRequest(const std::shared_ptr<KRequest>& request);
    // The growth step after an answered request: one frame, or the last when the plant is done.
    void growAfterCare();
    std::shared_ptr<KRequest> getCurrentRequest() const { return currentRequest_; }
    const std::list<std::shared_ptr<KRequest>>& getPendingRequests() const {
        return pendingRequests_;
    }
    const std::list<std::shared_ptr<KRequest>>& getActiveRequests() const {
        return activeRequests_;
    }
    std::shared_ptr<KGameSprite> getRequestHolder() const { return requestHolder_; }
    int getRequestShownAt() const { return requestShownAt_; }

    // ---- hearts ----
    void setupHearts();
    float getHearts() const;
    // Exactly that value, no animation, no lower limit.
    void setHearts(float value);
    // At least 0.1 heart stays.
    void removeHearts(float count);
    void increaseHearts(float count, bool sound);
    void showHeartBonus();
    // The last heart has run out: the pot blows a growing plant away; a done plant stays.
    void onHeartsRunOut();
    std::shared_ptr<KHearts> getHeartMeter() const { return hearts_; }
    std::shared_ptr<KEntityDisplay> getHeartsHolder() const { return heartsHolder_; }
    bool areHeartsRunning() const;

    // ---- leaving ----
    // Takes the bubble and the hearts off the map and sends the pot's bees away.
    void removeFromMap();
    // Entry of the done state: harvest-ready from now on.
    virtual void onHarvestDone();
    // The clothes of the care pictures, rebuilt for the current frame; none here.
    virtual void showClothes() {}

protected:
    // The hearts run unless level 1's tutorial is on.
    bool heartsMayDrain();
    void setHeartsRunning(bool running);
    void removeRequestHolder();
    std::shared_ptr<KPlant> sharedPlant();

private:
    static VR50::str requestImage(int kind);
    static VR50::str requestDurationKey(int kind);
    void dropCareImages();

    int growFrame_ = 0;
    int tokenCount_ = 1;
    int requestShownAt_ = 0;
    int maxGrowFrame_ = 5;
    int requestCount_ = 0;
    float shownHearts_ = 5.0f;
    std::list<std::shared_ptr<KRequest>> pendingRequests_;
    std::list<std::shared_ptr<KRequest>> activeRequests_;
    std::vector<std::shared_ptr<KGameSprite>> plantSprites_;
    std::vector<std::vector<VR50::TTextureHandle>> growImages_;
    std::vector<std::shared_ptr<KGameSprite>> doneSprites_;
    std::vector<int> afflictionTotal_;
    std::vector<int> afflictionCount_;
    std::shared_ptr<KRequest> currentRequest_;
    std::shared_ptr<KGameState> plantState_;
    std::weak_ptr<KPlantPot> pot_;
    std::shared_ptr<KRequest> suspendedRequest_;
    std::shared_ptr<KHearts> hearts_;
    std::shared_ptr<KGameSprite> headphonesSprite_;
    std::shared_ptr<KGameSprite> requestHolder_;
    std::shared_ptr<KGameSprite> clothesFront_;
    std::shared_ptr<KGameSprite> clothesBack_;
    std::shared_ptr<KGameSprite> iceSprite_;
    bool hasAnts_ = false;
    bool hasCaterpillars_ = false;
    std::shared_ptr<KEntityDisplay> heartsHolder_;
    bool done_ = false;
    int shownFrame_ = 0;
};
