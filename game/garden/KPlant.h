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
#include "game/garden/KMapObject.h"
#include "platform/texture/Texture.h"

class KCarryingItem;
class KGameSprite;
class KGameState;
class KHearts;
class KPlantPot;
class KPot;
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
    static constexpr int kHeadphonesMs = 3000;  // the headphones stay on this long
    static constexpr int kMusicVariations = 5;
    static constexpr int kCareImageDepth = 3000;  // ice, perfume; clothes inside their carriers
    static constexpr int kClothesDepth = 6000;    // front clothes inside their carrier
    static constexpr int kClothesFrontDepth = 90000;
    static constexpr int kClothesBackDepth = -90000;
    static constexpr int kScoreRequest = 3;   // score kind of an answered request
    static constexpr int kTokenDepth = 3000;  // relax tokens on the map
    static constexpr int kTokenRise = 80;     // tokens start this far above the stand point
    static constexpr int kTokenSpacing = 30;  // and this far apart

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

    // What the level's disasters do for the pests on a plant; each may be empty.
    struct PestHooks {
        // An ant warning is shown: a column of ants sets off for the plant.
        std::function<void()> sendAnts;
        // The ants are driven off: every ant of the level goes.
        std::function<void()> clearAnts;
        // An upgrade bought for the level ("antiant" changes the ants' bubble).
        std::function<bool(const VR50::str& name)> isUpgradeActive;
    };
    static void setPestHooks(PestHooks hooks);
    static const PestHooks& getPestHooks();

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
    // The answer to the request the gardener brings (or the pot's automation); always true.
    bool doAction(std::shared_ptr<KRequest> request) override;
    // A harvested plant for the gardener; empty once the last one is taken.
    std::shared_ptr<KCarryingItem> takeItem() override;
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
    // ---- the level's disasters ----
    int getPestCount(int kind) const { return getAfflictionCount(kind); }
    int getPestTotal(int slot) const { return getAfflictionTotal(slot); }
    // The first ant of the column has reached the plant (the attack, startAnts); the column
    // never asks for an ant spot on the pot.
    void onAntsArrived(bool spot) {
        (void)spot;
        startAnts();
    }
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
    // The shown request is answered: off the active list, bubble gone, next request scheduled.
    void answerRequest(const std::shared_ptr<KRequest>& request);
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

    // ---- care ----
    // The growth step after an answered request: one frame; the last, with the relax tokens, when
    // the script is done.
    void growAfterCare();
    // The ice of the pot's capacity, replacing any earlier ice.
    void showIce();
    // Clothes for the current frame, or rotten clothes once the plant has 3 hearts or fewer.
    void showClothes();
    void showPerfume();
    // Plays one of the music jingles at random; returns its number (1 to 5).
    virtual int playMusicVariation();
    // The wait before the music variation: the start sound's length in whole seconds, as ms.
    static int musicVariationDelay(float lengthSeconds);
    std::shared_ptr<KGameSprite> getHeadphonesSprite() const { return headphonesSprite_; }
    std::shared_ptr<KGameSprite> getClothesFront() const { return clothesFront_; }
    std::shared_ptr<KGameSprite> getClothesBack() const { return clothesBack_; }
    std::shared_ptr<KGameSprite> getIceSprite() const { return iceSprite_; }
    bool hasAnts() const { return hasAnts_; }
    bool hasCaterpillars() const { return hasCaterpillars_; }
    // ---- pests and disease (KPlantPests.cpp) ----
    // The disaster handler chose this plant: the spray request goes to the front of the queue.
    void addCaterpillarRequest();
    void addAntsRequest();
    // "timeTakesCater" s after the caterpillar warning showed: the attack, unless driven off.
    virtual void startCaterpillars();
    // The ants reached the pot: faster hearts, the plant and its pot shake.
    void startAnts();
    // Poison on every plant place, the cure shown at once with the shown request put aside,
    // the critical stage after "timeTakesDisease" s.
    void startDisease();
    void diseaseCritical();
    // The cures: the heart pace and the requests come back, the counters go down.
    virtual void stopAnts();
    virtual void stopCaterpillars();
    virtual void healDisease();

    // ---- harvest ----
    // Entry of the done state: harvest-ready pictures, item offer, hearts gone.
    virtual void onHarvestDone();
    // The headphones come off and the headphone stations stop offering theirs.
    void removeHeadphones();
    // The relax tokens of a completed plant, above its stand point.
    void dropTokens();
    int getTokenCount() const { return tokenCount_; }
    const std::vector<std::shared_ptr<KGameSprite>>& getDoneSprites() const { return doneSprites_; }

    // ---- leaving ----
    // Takes the bubble and the hearts off the map and sends the pot's bees away.
    void removeFromMap();

protected:
    // The hearts run unless level 1's tutorial is on.
    bool heartsMayDrain();
    void setHeartsRunning(bool running);
    // ms per heart, as the hearts count it.
    void setHeartPace(float ms);
    // The definition's patience again.
    void restorePatience();
    void removeRequestHolder();
    std::shared_ptr<KPlant> sharedPlant();

private:
    static VR50::str requestImage(int kind);
    static VR50::str requestDurationKey(int kind);
    void dropCareImages();
    void clearPlantSprites();
    void putOnHeadphones();
    // The pot's map object as a pot, for scoring; empty for other pots.
    std::shared_ptr<KPot> scoringPot() const;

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
