// The content check: loads every shipped level (both modes), its venue and designer maps, the
// upgrades, the placements, the lessons, the screen scripts and the asset catalogue of a built
// asset tree through the game's own readers, and refuses what would fail a player at play time:
// a name that resolves to nothing, an upgrade that changes nothing, a hazard the level gives no
// way to answer or leaves untuned, whatever the game's own loader refuses (run on a stage, in
// the level's mode) and the names it passes over (a pot's plant, a hazard kind, a colour, a
// station), a venue key the code reads that the venue file lacks, a goal
// count that does not fit its paper, a lesson gate no level can pass, clickable stations over
// each other, a stage's seed-bag place over a station, another place or an obstacle, a
// feng-shui zone over a station or off the screen. Art that nothing uses is a
// warning. Each finding names file, record and value.
//
// The engine's file layer is pointed at the tree for the check's lifetime (one tree at a time).
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AssetCheck.h"

class KStage;
class TiXmlElement;

namespace contentcheck {

struct TFinding {
    bool refusal = true;  // false: a warning
    std::string file;
    std::string record;
    std::string value;
    std::string why;

    // "<file>: <record>: <value>: <why>", a warning prefixed with "warning: ".
    std::string Text() const;
};

// A clickable object of a level's map as the check places it: its item, where it stands and the
// rectangle its picture covers on the screen.
struct TStation {
    std::string item;
    std::string from;  // the file or placement record that put it there
    int left = 0, top = 0, right = 0, bottom = 0;
};

class TContentCheck {
public:
    // manifest: the names the game's code uses (see AssetCheck.h); empty: none.
    TContentCheck(const std::string& assetsFolder, const std::string& manifest);
    ~TContentCheck();
    TContentCheck(const TContentCheck&) = delete;
    TContentCheck& operator=(const TContentCheck&) = delete;

    // Every rule over the whole tree.
    std::vector<TFinding> Run();

    // The rules one at a time, for the check's own tests.
    void CheckNames();
    void CheckLevel(int level, bool hard);
    void CheckScripts();
    void CheckUnusedArt();
    // The catalogue's groups: each a venue's the loading dialog loads, and a venue's art in its
    // own venue's group.
    void CheckGroups();
    const std::vector<TFinding>& Findings() const { return findings_; }
    // The clickable objects of the level's map as CheckLevel placed them.
    const std::vector<TStation>& Stations() const { return stations_; }

private:
    struct TLevelData;
    // Map cells a bag may not stand on, as pixels, and what blocks them.
    struct TCells {
        std::string source;  // the obstacle record, or the picture
        std::string cell;    // the picture's cell, as " cell (x, y)"; "" for a record
        int left, top, right, bottom;
    };
    void Refuse(const std::string& file, const std::string& record, const std::string& value,
                const std::string& why);
    void Warn(const std::string& file, const std::string& record, const std::string& value,
              const std::string& why);
    bool HasPlacement(const std::string& name);
    // Width and height of a catalogue image's file; false when it has none.
    bool ImageSize(const std::string& asset, int& width, int& height);
    // The level loaded by the game's own loader on a stage, as play loads it; false when the
    // loader refuses it.
    bool CheckLoad(const TLevelData& data);
    void CheckLoadedNames(const TLevelData& data, KStage& stage);
    void CheckHazards(const TLevelData& data);
    void CheckVenueKeys(const TLevelData& data);
    void CheckUpgrades(const TLevelData& data);
    void CheckGoalTexts(const TLevelData& data);
    void CheckLessons(const TLevelData& data);
    void CheckStations(const TLevelData& data);
    // The venue's seed-bag places for the stage's bags, `used` of them taken by this level.
    void CheckBagPlaces(const TLevelData& data, int used);
    // The edit and walk obstacles the venue's pictures put on every level's map.
    const std::vector<TCells>& VenueObstacles(int venue);
    void CheckZones(const TLevelData& data);
    // What the level plays with (its music, ambience, stations, decorations) is loaded while its
    // venue plays: in the general group or its venue's.
    void CheckVenueAssets(const TLevelData& data);
    void AddStation(const std::string& item, const std::string& from, float x, float y,
                    int standIndex);

    std::string folder_;
    std::string manifest_;
    assetcheck::TAssetTree tree_;
    std::vector<TFinding> findings_;
    std::vector<TStation> stations_;
    std::set<std::string> usedNames_;  // every name data or code gives, for the unused-art warning
    std::map<std::string, std::vector<std::string>> offeredUpTo_;  // level file -> upgrade names
    std::map<int, std::vector<TCells>> venueObstacles_;
};

}  // namespace contentcheck
