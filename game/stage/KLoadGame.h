// The level loader: reads a level's definition file ("levels/levelN.xml", or "levelN_hard.xml"
// on the hard difficulty) section by section into the stage's game values, map, game data and
// level schedule; places the venue's map objects from the designer map files and the player's
// saved map; reads the scores file. It also writes both kinds of map file.
//
// Every level, map and scores file is read through the engine's file layer (packs and
// case-insensitive names). A level that cannot be read is reported as a level error and the load
// answers false. The player's map comes from the profile and is untrusted: it is parsed without
// include or link resolution and its values are checked before objects are made from it.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include <tinyxml.h>

#include "core/base/Vector.h"
#include "core/base/str.h"

class KStage;
class KMapObject;
class KUpgrade;

// Colour names "blue" 0, "red" 1, "green" 2, "yellow" 3; anything else 5 (case counts).
int ReadColorName(const VR50::str& name);
// Request names of the level file ("water" 5 ... "cloths" 16); anything else 5.
int ReadRequestKind(const VR50::str& name);

class KLoadGame {
public:
    static constexpr const char* kLevelFolder = "levels/";
    static constexpr const char* kScoresFile = "scores.xml";
    explicit KLoadGame(std::shared_ptr<KStage> stage);

    // False after the level error has been shown.
    [[nodiscard]] bool load(int level) { return loadLevel(level); }
    [[nodiscard]] bool loadLevel(int level);

    // The level file's name in "levels/" for the current difficulty.
    static VR50::str levelFileName(int level);
    // "levelsPVenue", or 10 (with a warning) when it is missing or not positive.
    static int levelsPerVenue();

    // The global variables a scheduled disaster of the kind reads in the venue (its times, its
    // heart pace, the dog's legs of that venue); empty for a kind that reads none. A level that
    // schedules the disaster and leaves one of them out or empty is refused.
    static std::vector<VR50::str> disasterTuning(const VR50::str& kind, int venue);
    // Whether the disaster schedule knows the kind; the loader skips a record of another kind.
    static bool isDisasterKind(const VR50::str& kind);
    // The range the loader accepts for a global variable; false for a name it does not check.
    static bool globalRange(const VR50::str& name, double& lo, double& hi, bool& isFloat);
    // The range the loader accepts for one of the level's own values ("goal", "expert",
    // "duration", "durationExpert", "baseScore"); false for another name.
    static bool levelValueRange(const char* name, int& lo, int& hi);

    // ---- map files ----
    // Stores the player's map of the level in the profile ("maplevelN.xml").
    void savePlayerMap(int level);
    // Developer command: rewrites the designer files of the venue up to the level.
    [[nodiscard]] bool saveVenueMaps(int level);
    [[nodiscard]] bool saveMapLevel(int level, bool keepLevelOnly);
    // The text the profile holds for a map; parsed with no include or link resolution, within
    // the budget of documents from outside the game (the preferences file may come from anyone).
    static std::shared_ptr<TiXmlDocument> loadProfileDocument(const VR50::str& text);
    // The garden a player brings to a level that is not her venue's first, as the profile keeps
    // it: the pots her venue's first level starts with, where they stand.
    static VR50::str startingGarden(int level);
    // The profile value that keeps the player's map of a level ("maplevel<n>.xml").
    static VR50::str playerMapName(int level);

    // Section readers, in the order loadLevel runs them.
    void readVenueGlobals(const TiXmlElement* root);
    void readObstacleLists(const TiXmlElement* root);
    void readPlants(const TiXmlElement* root);
    void readPotData(const TiXmlElement* root);
    void loadVenueMapObjects(int level);
    void readGoals(const TiXmlElement* root);
    void readUpgrades(const TiXmlElement* root);
    // The upgrade class of the record's "type", built from the record.
    static std::shared_ptr<KUpgrade> createUpgrade(const TiXmlElement& record);
    void readScores();
    void readDisasters(const TiXmlElement* root);
    void readNewMapObjects(const TiXmlElement* root);
    void readFengShuiZones(const TiXmlElement* root);
    void readNewPots(const TiXmlElement* root);
    std::shared_ptr<TiXmlDocument> loadPreviousPlayerMap(int level);
    // trusted: a designer file; otherwise every value is checked and bad records are skipped.
    void readMapObjects(const TiXmlElement* root, bool takeLevelOnly, int level, bool trusted);
    void readPotColors(const TiXmlElement* root);

private:
    void readObstacleCells(const TiXmlElement* section, int list);
    // where names the record for a level error; empty: the player's map, read leniently (its
    // records are checked by the caller).
    VR50::TVec2 readPosition(const TiXmlElement* element, const VR50::str& where);
    static void writeMapObject(TiXmlElement& parent, const KMapObject& object);
    // The "Version" document of the map's records.
    static TiXmlDocument makeMapDocument(const TiXmlElement& mapObjects);

    // Weak: the stage keeps a loader of its own for saving the player's map.
    std::weak_ptr<KStage> stage_;
};
