// The map-object factory: turns an item name of the level data ("water", "pot2", "bagseeds3",
// "dec_table" ...) into a map object placed on the map. The constructor binds one creator to each
// item name; createObject looks the name up, runs the creator and gives the object the item name
// as its map-object name. Every creator adds its object to the map, runs its set-up and returns
// it. The factory also keeps the supplies that upgrades change later: the beverage supply and
// the anti-ant spray (one per factory) and the bird food bag made last.
//
// Creator arguments: the pixel position on the map, the placement name (a scene placement record
// that may place the object), the stand index (which stand point the gardener uses, 0..3) and the
// variant (pot-data index for pots, plant index for seed bags; some names bind a fixed variant).
//
// One factory per map, made and held by the map; it refers to the map weakly. Main thread only.
#pragma once

#include <functional>
#include <list>
#include <map>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KMap;
class KMapObject;
class KMapObjectGrab;

// The subtype of a decoration: the index of the map's decoration record it is made from.
enum subtypeDecObject : int { kDecTable2 = 0, kDecLight = 1, kDecRest = 2, kDecTable = 3 };

class KLoaderMapObjects : public KEntityInput {
public:
    using Creator = std::function<std::shared_ptr<KMapObject>(VR50::TVec2, VR50::str, int, int)>;
    using PositionCreator = std::function<std::shared_ptr<KMapObject>(VR50::TVec2, int)>;

    explicit KLoaderMapObjects(std::shared_ptr<KMap> map);
    ~KLoaderMapObjects() override;

    // Empty for an unknown name (names are compared exactly, case included) and for a pot whose
    // variant names no pot-data record.
    std::shared_ptr<KMapObject> createObject(const VR50::str& itemName, VR50::TVec2 position,
                                             const VR50::str& placementName, int standIndex,
                                             int variant);
    // The registered names in ascending order; "dec_table2" is not among them.
    std::list<VR50::str> getItemNames() const;

    std::shared_ptr<KMapObjectGrab> getBeverage() const { return beverage_; }
    std::shared_ptr<KMapObjectGrab> getAntiAnt() const { return antiAnt_; }
    // No creator makes it: always empty.
    std::shared_ptr<KMapObjectGrab> getAntiCaterpillar() const { return antiCaterpillar_; }
    std::shared_ptr<KMapObjectGrab> getBirdFood() const { return birdFood_; }
    std::weak_ptr<KMap> getMap() const { return map_; }
    int getPotCount() const { return potCount_; }
    // Why the last creation was refused for a bad index (a pot variant without a pot-data
    // record, a seed bag of no plant kind), then empty again; empty when nothing was refused.
    VR50::str takeRefusal();
    // Takes the beverage supply off the map; the next "beverage" makes a new one.
    void removeBeverage();
    // Takes the current bird food bag off the map; the factory still refers to it.
    void removeBirdFood();

    // Stations the gardener takes an item from.
    std::shared_ptr<KMapObject> createWater(VR50::TVec2 position, VR50::str placementName,
                                            int standIndex, int variant);
    std::shared_ptr<KMapObject> createPerfume(VR50::TVec2 position, VR50::str placementName,
                                              int standIndex, int variant);
    std::shared_ptr<KMapObject> createCloths(VR50::TVec2 position, VR50::str placementName,
                                             int standIndex, int variant);
    std::shared_ptr<KMapObject> createIce(VR50::TVec2 position, VR50::str placementName,
                                          int standIndex, int variant);
    std::shared_ptr<KMapObject> createVaporizer(VR50::TVec2 position, VR50::str placementName,
                                                int standIndex, int variant);
    std::shared_ptr<KMapObject> createScissors(VR50::TVec2 position, VR50::str placementName,
                                               int standIndex, int variant);
    std::shared_ptr<KMapObject> createShovel(VR50::TVec2 position, VR50::str placementName,
                                             int standIndex, int variant);
    std::shared_ptr<KMapObject> createFertilizer(VR50::TVec2 position, VR50::str placementName,
                                                 int standIndex, int variant);
    std::shared_ptr<KMapObject> createSoilStation(VR50::TVec2 position, VR50::str placementName,
                                                  int standIndex, int variant);
    std::shared_ptr<KMapObject> createHeadphoneStation(VR50::TVec2 position,
                                                       VR50::str placementName, int standIndex,
                                                       int variant);
    std::shared_ptr<KMapObject> createAntiAnt(VR50::TVec2 position, VR50::str placementName,
                                              int standIndex, int variant);
    std::shared_ptr<KMapObject> createBeverage(VR50::TVec2 position, VR50::str placementName,
                                               int standIndex, int variant);
    std::shared_ptr<KMapObject> createBirdFood(VR50::TVec2 position, VR50::str placementName,
                                               int standIndex, int variant);
    // "dragsoil" / "dragheadphone" 1: the draggable object, else the station.
    std::shared_ptr<KMapObject> createSoil(VR50::TVec2 position, VR50::str placementName,
                                           int standIndex, int variant);
    std::shared_ptr<KMapObject> createHeadphones(VR50::TVec2 position, VR50::str placementName,
                                                 int standIndex, int variant);

    // Objects with a class of their own.
    std::shared_ptr<KMapObject> createPot(VR50::TVec2 position, VR50::str placementName,
                                          int standIndex, int variant);
    std::shared_ptr<KMapObject> createBagSeeds(VR50::TVec2 position, VR50::str placementName,
                                               int standIndex, int variant);
    std::shared_ptr<KMapObject> createTrash(VR50::TVec2 position, VR50::str placementName,
                                            int standIndex, int variant);
    std::shared_ptr<KMapObject> createRadio(VR50::TVec2 position, VR50::str placementName,
                                            int standIndex, int variant);
    std::shared_ptr<KMapObject> createPlantDispense(VR50::TVec2 position, VR50::str placementName,
                                                    int standIndex, int variant);
    std::shared_ptr<KMapObject> createBirdHouse(VR50::TVec2 position, VR50::str placementName,
                                                int standIndex, int variant);
    std::shared_ptr<KMapObject> createDraggableSoil(VR50::TVec2 position, VR50::str placementName,
                                                    int standIndex, int variant);
    std::shared_ptr<KMapObject> createDraggableHeadphones(VR50::TVec2 position,
                                                          VR50::str placementName, int standIndex,
                                                          int variant);
    std::shared_ptr<KMapObject> createDecorationObject(subtypeDecObject subtype,
                                                       VR50::TVec2 position, int standIndex,
                                                       int variant);
    std::shared_ptr<KMapObject> createDecLight(VR50::TVec2 position, VR50::str placementName,
                                               int standIndex, int variant);
    std::shared_ptr<KMapObject> createDecTable(VR50::TVec2 position, VR50::str placementName,
                                               int standIndex, int variant);
    std::shared_ptr<KMapObject> createDecTable2(subtypeDecObject subtype, VR50::TVec2 position,
                                                int standIndex, int variant);

private:
    struct StationRecipe;
    void registerCreators();
    void bindCreator(const VR50::str& name,
                     std::shared_ptr<KMapObject> (KLoaderMapObjects::*creator)(VR50::TVec2,
                                                                               VR50::str, int,
                                                                               int));
    void bindPotCreator(const VR50::str& name, int variant);
    // Steps shared by the stations: placement, map, set-up, cells, stand index, overlay,
    // uses, returning, highlight and request.
    void buildStation(const std::shared_ptr<KMapObjectGrab>& station, const StationRecipe& recipe,
                      VR50::TVec2 position, const VR50::str& placementName, int standIndex);
    // Adds the object to the map's display and input children.
    void addToMap(const std::shared_ptr<KMapObject>& object, int depth);
    // Places an object with a class of their own: placement record, map at its sort depth,
    // set-up.
    void placeObject(const std::shared_ptr<KMapObject>& object, const VR50::str& placementName);
    int currentVenue() const;

    std::map<VR50::str, PositionCreator> positionCreators_;
    std::map<VR50::str, Creator> creators_;
    int potCount_ = 0;
    VR50::str refusal_;
    std::shared_ptr<KMapObjectGrab> beverage_;
    std::shared_ptr<KMapObjectGrab> antiAnt_;
    std::shared_ptr<KMapObjectGrab> antiCaterpillar_;
    std::shared_ptr<KMapObjectGrab> birdFood_;
    std::weak_ptr<KMap> map_;
};
