#pragma once

// What the level's game data needs of the level stage. The stage is an entity and the game data's
// input parent; it implements this next to its entity bases.

#include <memory>

#include "core/base/Color.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/level/KLevelClock.h"
#include "game/level/KLevelHud.h"
#include "game/level/KLevelText.h"
#include "game/level/KMapPlayer.h"

// Implemented by the level stage, which is an entity and the game data's input parent.
class KEntityInput;
class KEntityUpdate;
class KPlantHandler;
class KPot;
struct sGoalharvest;

class KLevelStage {
public:
    virtual ~KLevelStage() = default;
    virtual int getCurrentLevel() = 0;
    virtual int getCurrentVenue() = 0;
    // Empty while the stage has no HUD.
    virtual std::shared_ptr<KLevelHud> getLevelHud() = 0;
    // The player character's position; (0, 0) without one.
    virtual VR50::TVec2 getPlayerPosition() = 0;
    virtual void showBonusTime(float seconds) = 0;
    // Shows the pop-up and adds the points to the level score through the game data.
    virtual void showScorePopUp(int points, VR50::TVec2 position, const VR50::str& text,
                                VR50::TColorF colour, VR50::TColorF outline) = 0;
    virtual void showNight() = 0;
    // The tutorial: a named event, and whether a tutorial state other than "IDLE" runs.
    virtual void sendTutorialEvent(const VR50::str& event) = 0;
    virtual bool isTutorialActive() = 0;
    // A stopped countdown (duration -1, no callback) for the level clock.
    virtual std::shared_ptr<KLevelClock> makeLevelClock() = 0;
    // A text sprite with its graphics built at once (the game data adds it to the stage).
    virtual std::shared_ptr<KLevelText> makeText(const VR50::str& text,
                                                 const sLevelTextStyle& style) = 0;
    // The gardener as the map objects see her; empty while the stage has none.
    virtual std::shared_ptr<KMapPlayer> getMapPlayer() { return nullptr; }
    // Every time the game data halts the clock, with the halt's seconds.
    virtual void addHaltTime(float) {}
    // The level's plant definitions and colours; empty while the stage has none.
    virtual std::shared_ptr<KPlantHandler> getPlantHandler() { return nullptr; }
    // Scores a finished action of a kind (0 soil, 1 planted, 3 request, 6 trash, 8 blown away)
    // with its count (the colour match for planting) and shows the pop-up at the position.
    virtual void scoreAction(int kind, VR50::TVec2 position, int count, int subtype,
                             const VR50::str& text, VR50::TColorF colour,
                             std::shared_ptr<KPot> pot) {
        (void)kind, (void)position, (void)count, (void)subtype, (void)text, (void)colour, (void)pot;
    }
    // The name of the tutorial's current state; empty without a tutorial.
    virtual VR50::str getTutorialState() { return VR50::str(); }
    // The tutorial's entity: its run state gates token clicks and effects shown above the level
    // hang from it; empty without a tutorial.
    virtual std::shared_ptr<KEntityUpdate> getTutorialEntity() { return nullptr; }
    // The entity keeps taking mouse input while the tutorial shows that state.
    virtual void addTutorialInputEntity(const VR50::str& state,
                                        std::shared_ptr<KEntityInput> entity) {
        (void)state, (void)entity;
    }
    // The entity no longer takes input while the tutorial shows that state.
    virtual void removeTutorialInputEntity(std::shared_ptr<KEntityInput> entity,
                                           const VR50::str& state) {
        (void)entity, (void)state;
    }
    // Relax tokens collected on the map go to the level's account.
    virtual void addTokens(int count) { (void)count; }
    // The level's harvest goal that a plant of the kind delivered now counts against; empty when
    // no goal of the kind still needs one.
    virtual std::shared_ptr<sGoalharvest> findPlantGoal(int plantKind) {
        (void)plantKind;
        return nullptr;
    }
    // A delivery is on its way to the goal findPlantGoal answered.
    virtual void sendDelivery(int plantKind, int count) { (void)plantKind, (void)count; }
    // The world position of the HUD slot that shows the goal; false when no slot shows it.
    virtual bool findGoalSlotPosition(const std::shared_ptr<sGoalharvest>& goal,
                                      VR50::TVec2* position) {
        (void)goal, (void)position;
        return false;
    }
    // A plant delivered at the dispenser arrives: the level's goals (when it was sent to one), the
    // upgrade goals and their HUD displays follow.
    virtual void addDeliveredPlant(int plantKind, int count, bool toGoal) {
        (void)plantKind, (void)count, (void)toGoal;
    }
};
