// The level's plant knowledge: the plant definitions in file order (a definition's position is the
// plant kind used by pots, plants, seed bags and goals), lookups by index and id, the pot and flag
// colour tables, and hearts for every growing plant when a bonus asks for it. The weather and
// bee-swarm events hook in here too.
//
// One per level: the stage creates it, adds it as a child at depth 0 and then attaches it; the
// level loader appends the definitions. Main thread only.
#pragma once

#include <list>
#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

struct sPlantData;
class KLevelStage;
class KMap;
class KPlant;
class KRequest;

class KPlantHandler : public KEntityInput {
public:
    // Colour indexes shared by plant definitions, pots, flags and the goal panel.
    static constexpr int kColorBlue = 0;
    static constexpr int kColorRed = 1;
    static constexpr int kColorGreen = 2;
    static constexpr int kColorYellow = 3;
    static constexpr int kColorNone = 5;

    KPlantHandler();
    ~KPlantHandler() override;

    // Takes the input parent as the stage; runs after the stage added the handler.
    void attachToStage();
    void onUpdate(int dt) override;

    void addPlantDef(std::shared_ptr<sPlantData> plant);
    int getPlantDefCount() const { return int(plantDefs_.size()); }
    // Empty for an index outside the list.
    std::shared_ptr<sPlantData> getPlantDef(int index) const;
    // Index of the first definition with exactly that id; -1 when none has it.
    int findPlantDef(const VR50::str& id) const;
    // 0 for an index outside the list.
    int getPlantCustomer(int index) const;
    // A copy of the definition's script; the request objects are shared. Empty outside the list.
    std::list<std::shared_ptr<KRequest>> getPlantRequests(int index) const;

    static VR50::TColorF getPotColor(int index);
    static VR50::TColorF getFlagColor(int index);
    // "red" 1, "blue" 0, "yellow" 3, "green" 2, anything else 5.
    static int colorFromName(const VR50::str& name);

    // Every plant in a pot that is not harvested gains the hearts (bonus animation on request).
    void addHeartsToAllPlants(int hearts, bool showBonus);

    std::shared_ptr<KLevelStage> getStage() const { return stage_.lock(); }
    bool isRaining() const { return raining_; }

private:
    std::shared_ptr<KMap> lockMap() const;

    std::weak_ptr<KLevelStage> stage_;
    std::shared_ptr<KPlant> beePlant_;
    std::vector<std::shared_ptr<sPlantData>> plantDefs_;
    bool raining_ = false;
};
