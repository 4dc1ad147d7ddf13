// A pot on the map. The player drops soil on it from the soil station, the soil is worked in while
// the soil bar fills, the gardener sows a seed and the pot makes the plant that grows in it until
// it leaves; with soil uses left the pot is ready for the next seed at once. Sowing gives the pot
// the plant's colour; plants of one colour in a row make a streak that scores more, shown by the
// multiplier flag once a plant has left. Its subtype is the index of its pot-data record.
//
// States: 0 empty, 1 soil ready, 2 preparing, 3 broken, 4 planted; the plant is set exactly while
// the pot is in state 4. The stage and the map outlive every pot. Held by shared pointer; main
// thread only.
#pragma once

#include <list>
#include <memory>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPlantPot.h"

struct sPotData;
class KFxSprite;
class KGameAnimatedSprite;
class KGameSprite;
class KGameState;
class KPlant;
class KProgressBar;
class KRequest;

class KPot : public KMapObject, public KPlantPot {
public:
    enum eState { stEmpty = 0, stSoilReady = 1, stPreparing = 2, stBroken = 3, stPlanted = 4 };
    enum eStym { evClear = 0, evBreak = 1, evSoil = 2, evSeed = 3, evReuseSoil = 4 };
    // Request kinds the pot offers or answers.
    static constexpr int kRequestSeed = 1;
    static constexpr int kRequestSoil = 3;
    static constexpr int kRequestFertilizer = 17;
    static constexpr int kRequestRepair = 30;
    // Depth offsets over the pot's sort depth.
    static constexpr int kPlantDepth = 1;
    static constexpr int kFlagDepth = 5;
    static constexpr int kSignDepth = 120;
    static constexpr int kForbiddenSignDepth = 25;
    static constexpr int kSoilBarDepth = 200000;

    KPot(VR50::TVec2 position, int variant);
    ~KPot() override;

    void setPosition(VR50::TVec2 position) override;
    void onUpdate(int dt) override;
    // Takes the pot-data record of its subtype, builds the soil bar, the sowing requests and the
    // rectangles of its capacity. A subtype without a record leaves the pot inert.
    void setup() override;
    // With a plant the click goes to the plant; otherwise the gardener is sent to the pot.
    void onClicked() override;
    // The pot's picture or its plant's: the plant takes no clicks of its own, so a press on its
    // leaves reaches the pot, which passes it on to the plant.
    bool hitTest(int x, int y) override;
    std::list<std::shared_ptr<KRequest>> getRequests(bool query) override;
    bool doAction(std::shared_ptr<KRequest> request) override;
    VR50::TVec2 getCheckPosition() override;
    virtual void buildOverlay(int look);

    // ---- soil, sowing and planting ----
    // The pot under the dragged soil pulses; one that cannot take soil shows the forbidden sign.
    void showSoilTarget(bool on);
    void sow(int plantDefIndex);
    void createPlant();
    // A new plant of the same definition with the old one's hearts.
    void replacePlant() override;
    // The plant left the pot; lost scores it as blown away. Nothing without a plant.
    void removePlant(bool lost) override;

    // ---- what the plant needs of its pot ----
    std::shared_ptr<KMapObject> getPotObject() override { return sharedMapObject(); }
    std::shared_ptr<sPlantData> getPlantDef(int index) override;
    std::shared_ptr<KMapObject> getPlantObject() override;
    // ---- bees and wind (KPotBees.cpp) ----
    // The swarm settles on the pot for "timeStayPotBees" s; a later swarm rides on the first.
    void receiveBees(std::shared_ptr<KEntityDisplay> swarm);
    // Detaches the swarm (empty when there is none) and clears the bee flag.
    std::shared_ptr<KEntityDisplay> takeBees();
    // The swarm leaves on its own (its plant drops its tokens) or driven off; both also end the
    // pot's falling leaves.
    void releaseBees() override;
    void chaseBees() override;
    // A gust: an unprotected growing plant is blown away; otherwise leaves fall from the pot.
    void onWind();
    std::shared_ptr<KFxSprite> getPotFx() const { return potFx_; }

    // ---- colour, multiplier flag and plant sign ----
    int getColor() const { return color_; }
    void setColor(int color);
    // Gives a picture of this pot its colour: every image of the pot made after its colour was
    // set (the garden's, the one the shop's hand carries, a lesson's picture of it) goes through
    // here. A pot without a colour leaves the picture as drawn.
    void tintAsPot(const std::shared_ptr<KGameSprite>& image) const;
    int getColorStreak() const override { return colorStreak_; }
    void showMultiplierFlag(bool show);
    void showPlantSign(bool show) override;

    // ---- accessors ----
    int getState() const;
    std::shared_ptr<KPlant> getPlant() const { return plant_; }
    // The record's capacity; 1 without a record.
    int getCapacity() const override;
    std::shared_ptr<sPotData> getPotData() const { return potData_; }
    bool hasAutoRequests() const;
    bool hasAutoRequest(int kind) const override;
    // ms: timePrepare / prepareSpeed, truncated; 0 without a record.
    int getPrepareTime() const;
    int getPlantDefIndex() const { return plantDefIndex_; }
    int getSoilUses() const { return soilUses_; }
    int getSoilUsesLeft() const { return soilUsesLeft_; }
    float getPrepareSpeed() const { return prepareSpeed_; }
    bool isBroken() const { return broken_; }
    bool isBreakPending() const { return breakPending_; }
    void setBreakPending() { breakPending_ = true; }
    bool hasBees() const { return beesPresent_; }
    void setHasBees(bool on) { beesPresent_ = on; }
    int getBeeVisits() const { return beeVisits_; }
    void addBeeVisit() { ++beeVisits_; }
    bool isProtected() const { return protectionActive_; }
    // Dogs or wind threaten the garden and the pot has no protection up.
    bool needsProtection() const override;
    // On sets the protection; with a plant the picture of the first active threat (dogs, fire,
    // wind) is put up beside the pot, or the pictures already kept are put up again.
    void protect(bool on) override;
    // One device per automated request kind, on a holder over the pot; the last one animates.
    void buildAutomation();
    std::shared_ptr<KEntityUpdate> getProtectionHolder() const { return protectionHolder_; }
    std::shared_ptr<KEntityUpdate> getProtectionHolder2() const { return protectionHolder2_; }
    std::shared_ptr<KGameAnimatedSprite> getProtectionAnim() const { return protectionAnim_; }
    std::shared_ptr<KGameAnimatedSprite> getProtectionAnim2() const { return protectionAnim2_; }
    std::shared_ptr<KGameAnimatedSprite> getAutomationAnim() const { return automationAnim_; }
    void stopProtection() override;
    void restartProtectionAnim();
    void playAutomationAnim(bool play) override;
    std::shared_ptr<KEntityDisplay> getAutomationHolder() const { return automationHolder_; }
    std::shared_ptr<KEntityDisplay> getBeesSwarm() const { return beesSwarm_; }
    std::shared_ptr<KPot> getSharedThis();
    // "mapitems/pots/venue<V>/<capacity-1>/pot".
    VR50::str getImageBase();
    // base + variant index + "v" + venue: sign2_pot1v3.
    VR50::str getPlacementName(const VR50::str& base);
    // "_pot" + variant index: the plant's image-name suffix.
    VR50::str getPlantImageSuffix() const override;
    // The subtype for 0..2, else capacity - 1.
    int getVariantIndex() const;
    // Look 0 empty, 1 with soil, 2 fertilised; while broken the cracked pot, whose timer turns
    // it into the broken pot with its repair bubble (-1).
    void updateImage(int look);

    std::shared_ptr<KProgressBar> getSoilBar() const { return soilBar_; }
    std::shared_ptr<KGameState> getPotState() const { return potState_; }
    std::shared_ptr<KGameSprite> getMultiplierFlag() const { return multiplierFlag_; }
    std::shared_ptr<KGameSprite> getPlantSign() const { return plantSign_; }
    std::shared_ptr<KGameSprite> getForbiddenSign() const { return forbiddenSign_; }
    const std::list<std::shared_ptr<KRequest>>& getSeedRequests() const { return seedRequests_; }

private:
    void onEnterEmpty();
    void onEnterSoilReady();
    void onEnterPreparing();
    void onEnterPlanted();
    // Fertiliser on an empty pot: the next preparation is shorter. Refused (false) when
    // "fertilizeIncreasePer" is not above 0.
    bool fertilize();
    KPlantHandler::eThreat currentThreat() const;
    void onRepaired();
    void placeSoilBar();
    std::shared_ptr<KMap> lockMap() const;
    int currentVenue() const;

    bool breakPending_ = false;
    bool broken_ = false;
    std::shared_ptr<KEntityUpdate> protectionHolder_;
    std::shared_ptr<KEntityUpdate> protectionHolder2_;
    std::shared_ptr<KGameAnimatedSprite> protectionAnim_;
    std::shared_ptr<KGameAnimatedSprite> protectionAnim2_;
    bool protectionActive_ = false;
    bool beesPresent_ = false;
    float prepareSpeed_ = 1.0f;
    int soilUses_ = 0;
    int beeVisits_ = 0;
    int plantDefIndex_ = -1;
    int colorStreak_ = 1;
    int soilUsesLeft_ = 0;
    std::shared_ptr<sPotData> potData_;
    int color_ = 5;
    std::list<std::shared_ptr<KRequest>> seedRequests_;
    std::shared_ptr<KGameState> potState_;
    std::shared_ptr<KPlant> plant_;
    std::shared_ptr<KProgressBar> soilBar_;
    std::shared_ptr<KGameSprite> multiplierFlag_;
    std::shared_ptr<KGameSprite> plantSign_;
    std::shared_ptr<KGameSprite> forbiddenSign_;
    std::shared_ptr<KEntityDisplay> beesSwarm_;
    std::shared_ptr<KEntityDisplay> automationHolder_;
    std::shared_ptr<KGameAnimatedSprite> automationAnim_;
    std::shared_ptr<KFxSprite> potFx_;
    void sendBeesAway(bool chased);
};
