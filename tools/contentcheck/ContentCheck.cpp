/*
 * Checks a built asset tree against the rules the game plays by and returns the faults as
 * findings, which are refusals or warnings. Names and asset groups come first, then each level in
 * normal and hard mode, then the screen scripts and last the pictures that nothing names. A level
 * is run through the game's own loader and then read as XML, and its values, clickable rectangles
 * and pictures are compared with each other. The methods share the findings, the set of names seen
 * in use and the station list of the level at hand, so their order matters.
 */
#include "ContentCheck.h"

#include <tinyxml.h>
#include <lua.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "core/base/Color.h"
#include "core/files/File.h"
#include "core/image/ImageCodec.h"
#include "core/text/TextLayout.h"
#include "game/core/GameXml.h"
#include "game/core/SceneLoader.h"
#include "game/core/ScriptBinding.h"
#include "game/core/Venues.h"
#include "game/editor/KGameEditorUser.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/level/KLevelSchedule.h"
#include "game/screen/KDialogLoad.h"
#include "game/screen/KUpgradesButton.h"
#include "game/stage/KLoadGame.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradeDecoration.h"
#include "game/upgrade/KUpgradeIncrease.h"
#include "game/upgrade/KUpgradeObject.h"

namespace contentcheck {

namespace {

using VR50::str;
namespace fs = std::filesystem;

// Pixels of one map cell ("locGrid" positions).
constexpr int kCellWidth = 40;
// With the 40 pixel width, the cell (3, 2) has its top-left corner at pixel (120, 52).
constexpr int kCellHeight = 26;

// The pictures the map-object factory gives each station it makes from a map file; a map
// object's picture hangs from its top-left corner, and a click lands on it where it is drawn.
const std::map<std::string, std::string> kStationPictures = {
    {"soil", "mapitems/soil"},
    {"water", "mapitems/water"},
    {"shovel", "mapitems/shovel"},
    {"fertilizer", "mapitems/fertilizer"},
    {"vaporaizer", "mapitems/vaporizer"},
    {"scissor", "mapitems/scissors"},
    {"radio", "mapitems/radio"},
    {"birdhouse", "mapitems/birdhouse"},
    {"trash", "mapitems/trash"},
    {"plantdispense", "mapitems/doneplant"},
    {"headphones", "mapitems/headphonestation0"},
    {"ice", "mapitems/ice"},
    {"cloths", "mapitems/cloth"},
    {"perfume", "mapitems/perfume"},
    {"beverage", "mapitems/beverage"},
    {"antiant", "mapitems/antiant"},
};

// The shop lessons' gates (the player's shop lets only this upgrade be bought while the lesson
// of the level runs): a level whose lesson has such a gate must offer the upgrade.
const struct {
    // The level the lesson belongs to; CheckLessons applies the gate in normal mode only.
    int level;
    const char* upgrade;
} kLessonGates[] = {{2, "grass_stone"}};

// The goal paper's count: the text, its font, size and box as the HUD makes it, and the paper
// picture it is drawn on (centred on the paper's position, as pictures and text boxes are).
constexpr const char* kGoalFont = "fonts/highlander.mvec";
// These sizes must follow the HUD's, since CheckGoalTexts measures the text with them; a value
// that differs would pass or refuse the wrong counts.
constexpr int kGoalTextSize = 18;
constexpr int kGoalTextBoxWidth = 64;
constexpr int kGoalTextBoxHeight = 32;
constexpr const char* kGoalPaper = "hud/bar/paper";
constexpr const char* kGoalTextPlacement = "hud_goalHarvest_text";

// The feng-shui zone's picture, drawn unscaled about the middle of the zone's cells, and the
// screen the map is shown on.
constexpr const char* kZonePicture = "editor/fengshuizone";
// Obstacle pictures are scaled to this size before they are sampled, and zones must lie wholly
// inside it.
constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// The stage's seed-bag places a venue has (bagSeeds<n>_<venue>), and the bag picture the check
// gives a place that holds no bag yet (every plant's bag is drawn the same size).
constexpr int kBagPlaces = 5;
// Only its width and height are used, so one plant's bag stands for the others.
constexpr const char* kBagPicture = "mapitems/plants/0/bagseeds";

// Attributes and element texts that are absent come back from TinyXML as null, which a std::string
// cannot be built from.
std::string Text(const char* text) {
    return text ? std::string(text) : std::string();
}

// Removes blanks, tabs and line ends at both ends; a text made of nothing else becomes empty.
std::string Trim(std::string text) {
    const size_t first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::string();
    const size_t last = text.find_last_not_of(" \t\r\n");
    return text.substr(first, last - first + 1);
}

// Opens in binary mode so that the bytes match the file on disk. When the file cannot be opened,
// text keeps what it held before.
bool ReadFile(const std::string& path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream all;
    all << in.rdbuf();
    text = all.str();
    return true;
}

// Width and height from a PNG file's header.
bool PngSize(const std::string& path, int& width, int& height) {
    // The 24 bytes are the 8-byte signature, the length and type of the first chunk, and then the
    // width at 16 and the height at 20. A shorter file fails the read.
    std::ifstream in(path, std::ios::binary);
    unsigned char header[24] = {};
    if (!in.read(reinterpret_cast<char*>(header), sizeof header)) return false;
    if (header[1] != 'P' || header[2] != 'N' || header[3] != 'G') return false;
    // PNG numbers are stored with the highest byte first: the bytes 0, 0, 4, 0 give 4 * 256 =
    // 1024.
    auto big = [&header](int at) {
        return (int(header[at]) << 24) | (int(header[at + 1]) << 16) | (int(header[at + 2]) << 8) |
               int(header[at + 3]);
    };
    width = big(16);
    height = big(20);
    return width > 0 && height > 0;
}

// The level file of a level and mode, in "levels/".
std::string LevelFile(int level, bool hard) {
    // Level 3 gives "level3.xml", or "level3_hard.xml" in hard mode.
    return "level" + std::to_string(level) + (hard ? "_hard" : "") + ".xml";
}

// Names a record inside a section for a finding, such as "upgrades/grass_stone".
std::string Where(const std::string& section, const std::string& name) {
    return section + "/" + name;
}

}  // namespace

// Gives one line of the form file, record, value and reason, separated by colons. Only warnings
// carry a prefix.
std::string TFinding::Text() const {
    return std::string(refusal ? "" : "warning: ") + file + ": " + record + ": " + value + ": " +
           why;
}

// What the rules need to know of one level in one mode. CheckLevel fills it step by step before it
// calls the rules, which take it as const. The root points into the document, so the document must
// be held as long as the root is used.
struct TContentCheck::TLevelData {
    int level = 0;
    bool hard = false;
    std::string file;  // "levels/levelN.xml"
    std::shared_ptr<sDocumentData> document;
    const TiXmlElement* root = nullptr;
    std::map<std::string, std::string> globals;
    std::string venueFile;  // the venue tuning file the level includes
    int venue = 1;
    int firstLevel = 1;
    std::set<std::string> items;  // what the map files and the level put on the map
    std::set<int> mapBags;        // plant kinds with a seed bag on the designer maps
    std::vector<std::shared_ptr<KUpgrade>> upgrades;
};

// The tree member is constructed before this body runs, so the file layer already points at the
// checked folder when the scene loader reads the placement file through it.
TContentCheck::TContentCheck(const std::string& assetsFolder, const std::string& manifest)
    : folder_(assetsFolder), manifest_(manifest), tree_(assetsFolder) {
    SceneLoader::getInstance()->load(str("drawspecification.xml"), true);
}

TContentCheck::~TContentCheck() = default;

// Records a fault that fails the check, once for each distinct set of file, record, value and
// reason. A rule may therefore report the same fault from several levels or both modes, as long as
// its texts do not mention the level.
void TContentCheck::Refuse(const std::string& file, const std::string& record,
                           const std::string& value, const std::string& why) {
    // A venue file's fault shows once, not once per level that includes it.
    for (const TFinding& finding : findings_) {
        if (finding.file == file && finding.record == record && finding.value == value &&
            finding.why == why) {
            return;
        }
    }
    findings_.push_back(TFinding{true, file, record, value, why});
}

// Records a finding that is not a refusal. Repeats are not filtered here.
void TContentCheck::Warn(const std::string& file, const std::string& record,
                         const std::string& value, const std::string& why) {
    findings_.push_back(TFinding{false, file, record, value, why});
}

// Notes the name as used whether or not the record exists, then asks the scene loader that the
// constructor filled.
bool TContentCheck::HasPlacement(const std::string& name) {
    usedNames_.insert(name);
    return SceneLoader::getInstance()->hasPlacement(str(name.c_str()));
}

// Finds the pixel size of a catalogued image and notes the name as used. It returns false when the
// name is no image entry, when no file is found or when the file has no readable PNG header, so
// callers treat all of these as a missing picture.
bool TContentCheck::ImageSize(const std::string& asset, int& width, int& height) {
    usedNames_.insert(asset);
    const auto& catalogue = tree_.Catalogue();
    const auto found = catalogue.find(asset);
    if (found == catalogue.end() || found->second.type != "image") return false;
    // The name is tried with ".png" added first and then as it stands, for names that already
    // carry an extension.
    for (const char* extension : {".png", ""}) {
        const std::string real = VR50::ResolvePath(str((asset + extension).c_str()), true).c_str();
        if (real.empty()) continue;
        // The resolved path is taken as it is when it exists from the working directory, and is
        // otherwise put under the assets folder.
        if (PngSize(fs::exists(real) ? real : folder_ + "/" + real, width, height)) return true;
    }
    return false;
}

// Runs the rules in an order that matters at its end: CheckUnusedArt reads the used names that the
// earlier steps collect, so running it sooner would give warnings for pictures in use.
std::vector<TFinding> TContentCheck::Run() {
    CheckNames();
    CheckGroups();
    // Levels are counted from 1 until the first normal file that does not exist, so a gap in the
    // numbers ends the loop. A missing hard file does not end it; CheckLevel refuses that.
    for (int level = 1; fs::exists(folder_ + "/levels/" + LevelFile(level, false)); ++level) {
        for (const bool hard : {false, true}) CheckLevel(level, hard);
    }
    CheckScripts();
    CheckUnusedArt();
    return findings_;
}

// Checks the manifest, if one was given, and the catalogue. Lines that failed to parse are
// refused, and the entries that did parse are still checked.
void TContentCheck::CheckNames() {
    if (!manifest_.empty()) {
        std::vector<assetcheck::TManifestEntry> entries;
        std::vector<std::string> problems;
        if (!assetcheck::ReadManifest(manifest_, entries, problems)) {
            for (const std::string& problem : problems) Refuse(manifest_, "manifest", "", problem);
        }
        for (const assetcheck::TManifestEntry& entry : entries) {
            // A picture that only the code names appears in no data file, so it is noted here to
            // keep CheckUnusedArt from warning about it.
            usedNames_.insert(entry.name);
            const std::string why = tree_.Check(entry);
            if (!why.empty()) {
                Refuse("manifest.txt:" + std::to_string(entry.line), entry.kind, entry.name, why);
            }
        }
    }
    for (const std::string& problem : tree_.CheckCatalogue()) {
        Refuse("assets.csv", "catalogue", "", problem);
    }
}

// Gathers a level's data in TLevelData and the station list, then hands both to the separate
// rules. A file that is missing or cannot be parsed gives one refusal and ends the level there,
// since the rules need the document's root.
void TContentCheck::CheckLevel(int level, bool hard) {
    TLevelData data;
    data.level = level;
    data.hard = hard;
    data.file = "levels/" + LevelFile(level, hard);
    if (!tree_.HasFile(data.file)) {
        Refuse(data.file, "level", std::to_string(level), "no level file for this mode");
        return;
    }
    data.document = loadXmlDocument(str("levels/"), str(LevelFile(level, hard).c_str()), true,
                                    std::shared_ptr<sDocumentData>());
    str error;
    // The error text may be empty when the document has no root, and the refusal then says "not
    // read".
    if (findXmlError(data.document, error) || data.document->root == nullptr) {
        Refuse(data.file, "file", "", error.IsEmpty() ? "not read" : error.c_str());
        return;
    }
    data.root = data.document->root;
    // The game's own loader: whatever it refuses stops the level at play time.
    CheckLoad(data);
    // The level's own values, in the ranges the game's loader accepts: one outside them stops
    // the level before play.
    for (const char* name : {"goal", "expert", "duration", "durationExpert", "baseScore"}) {
        const TiXmlElement* element = data.root->FirstChildElement(name);
        const std::string text = element ? Trim(Text(element->GetText())) : std::string();
        int lo = 0, hi = 0;
        // A value that the level leaves out, or for which the loader gives no range, is not judged
        // here.
        if (text.empty() || !KLoadGame::levelValueRange(name, lo, hi)) continue;
        char* end = nullptr;
        const long value = std::strtol(text.c_str(), &end, 10);
        // The whole text must be a number: "12a" stops at the "a" and is refused although 12 may
        // lie in the range.
        if (*end != '\0' || value < lo || value > hi) {
            Refuse(data.file, name, text,
                   "outside " + std::to_string(lo) + " to " + std::to_string(hi) +
                       ": the game refuses the level");
        }
    }
    for (const auto& include : data.document->includes) {
        const std::string name = include->fileName.c_str();
        // If several includes have "venue" in their names, the last one is kept. The name is used
        // only to say where a faulty key stands.
        if (name.find("venue") != std::string::npos) data.venueFile = name;
    }
    // The sections are read in this order into one map, so a value in a later section replaces one
    // of the same name from an earlier section.
    for (const char* section : {"globalVenues", "globalVenue", "globalGame"}) {
        const TiXmlElement* element = data.root->FirstChildElement(section);
        for (const TiXmlElement* value = element ? element->FirstChildElement() : nullptr; value;
             value = value->NextSiblingElement()) {
            data.globals[value->Value()] = Trim(Text(value->GetText()));
        }
    }
    int perVenue = std::atoi(data.globals["levelsPVenue"].c_str());
    // A missing, zero or unreadable value falls back to the game's constant, which also keeps the
    // division below from dividing by zero.
    if (perVenue <= 0) perVenue = kLevelsPerVenue;
    // With 10 levels to a venue, level 12 gives (12 - 1) / 10 + 1 = 2 for the venue and (2 - 1) *
    // 10 + 1 = 11 for its first level.
    data.venue = (level - 1) / perVenue + 1;
    data.firstLevel = (data.venue - 1) * perVenue + 1;

    // The designer maps of the venue up to this level: earlier files' objects stay when their
    // "allLevels" is not 0.
    stations_.clear();
    // The list was emptied just above because it is a member: without that, the stations of the
    // level checked before would still stand on this one's map.
    for (int map = data.firstLevel; map <= level; ++map) {
        const std::string name = "maplevel" + std::to_string(map) + ".xml";
        if (!tree_.HasFile("levels/" + name)) continue;
        const auto document = loadXmlDocument(str("levels/"), str(name.c_str()), true,
                                              std::shared_ptr<sDocumentData>());
        const TiXmlElement* objects =
            document->root ? document->root->FirstChildElement("mapobjects") : nullptr;
        for (const TiXmlElement* object = objects ? objects->FirstChildElement() : nullptr; object;
             object = object->NextSiblingElement()) {
            const TiXmlElement* all = object->FirstChildElement("allLevels");
            // The objects of the level's own map stay whatever "allLevels" says; the value 0 takes
            // out only those that come from an earlier level's map.
            if (map < level && all && Trim(Text(all->GetText())) == "0") continue;
            const std::string item = object->Value();
            data.items.insert(item);
            float x = 0, y = 0;
            // "loc" is in pixels and wins when both forms are present; "locGrid" is in cells and
            // is multiplied up. An object with neither stays at (0, 0).
            if (const TiXmlElement* loc = object->FirstChildElement("loc")) {
                x = float(getXmlChildInt(loc, str("x"), 0, 0));
                y = float(getXmlChildInt(loc, str("y"), 0, 0));
            } else if (const TiXmlElement* grid = object->FirstChildElement("locGrid")) {
                x = float(getXmlChildInt(grid, str("x"), 0, 0) * kCellWidth);
                y = float(getXmlChildInt(grid, str("y"), 0, 0) * kCellHeight);
            }
            if (item.rfind("bagseeds", 0) == 0) {
                // A seed bag of the designer's: the plant's bag, clicked like a station.
                const int plant = getXmlChildInt(object, str("subtype"), 0, 0);
                // Remembered so that CheckStations does not add a second bag for a plant that the
                // designer has already given one.
                data.mapBags.insert(plant);
                // The picture's path travels inside the item name after "bagseeds:", because it
                // depends on the plant and so has no row in kStationPictures. AddStation and
                // CheckVenueAssets cut it out again.
                AddStation("bagseeds:mapitems/plants/" + std::to_string(plant) + "/bagseeds",
                           "levels/" + name, x, y, 0);
                continue;
            }
            AddStation(item, "levels/" + name, x, y, 0);
        }
    }
    if (const TiXmlElement* given = data.root->FirstChildElement("newMapObjects")) {
        for (const TiXmlElement* item = given->FirstChildElement(); item;
             item = item->NextSiblingElement()) {
            // Items the level itself gives have no position here, so they count as present for the
            // hazard rule but make no station rectangle.
            data.items.insert(item->Value());
        }
    }
    // The upgrades, chains flattened, each made by the game's own upgrade classes.
    if (const TiXmlElement* section = data.root->FirstChildElement("upgrades")) {
        std::vector<const TiXmlElement*> records;
        for (const TiXmlElement* record = section->FirstChildElement(); record;
             record = record->NextSiblingElement()) {
            // A record without a "type" that has children is a chain. Its links are added one by
            // one in its place, so that later rules see a flat list of upgrades.
            if (record->Attribute("type") == nullptr && record->FirstChildElement()) {
                for (const TiXmlElement* link = record->FirstChildElement(); link;
                     link = link->NextSiblingElement()) {
                    records.push_back(link);
                }
            } else {
                records.push_back(record);
            }
        }
        for (const TiXmlElement* record : records) {
            data.upgrades.push_back(KLoadGame::createUpgrade(*record));
        }
    }
    auto& offered = offeredUpTo_[data.file];
    for (const auto& upgrade : data.upgrades) offered.push_back(upgrade->name.c_str());

    // CheckStations adds the level's own seed bags to the station list, so it has to run before
    // CheckZones and CheckVenueAssets, which read that list.
    CheckHazards(data);
    CheckVenueKeys(data);
    CheckUpgrades(data);
    CheckGoalTexts(data);
    CheckLessons(data);
    CheckStations(data);
    CheckZones(data);
    CheckVenueAssets(data);
}

// Loads the level with the game's stage and turns what the loader says into refusals. It swaps in
// a script state and a memory file for the time of the load and takes both out again afterwards,
// since they are shared by the whole process. CheckLoadedNames runs while the stage is still
// alive.
bool TContentCheck::CheckLoad(const TLevelData& data) {
    // The stage reads the level number from the game's script state and the loader queues its
    // error message there; the hard file is read under the normal file's name (the loader picks
    // the file by the profile's difficulty, the only thing the mode changes in a load).
    lua_State* state = luaL_newstate();
    luaL_openlibs(state);
    const std::string prelude =
        "gCommandQueue = {}\nshown = {}\n"
        "function showPopUp(title, text) shown[#shown + 1] = text end\n"
        "gCurrentLevel = " +
        std::to_string(data.level) + "\ngGoRetry = 0\n";
    // The state is closed here and not yet known to the game, so this early return leaves nothing
    // to undo.
    if (luaL_dostring(state, prelude.c_str()) != 0) {
        lua_close(state);
        Refuse(data.file, "load", "", "the check's script state could not be made");
        return false;
    }
    game::SetGameScriptState(state);
    const std::string normalName = "levels/" + LevelFile(data.level, false);
    std::string bytes;
    if (!ReadFile(folder_ + "/" + data.file, bytes)) bytes.clear();
    // The chosen mode's bytes are served under the normal name: for level 3 in hard mode,
    // "levels/level3.xml" yields the content of "level3_hard.xml". The buffer must stay alive
    // until the entry is taken out below.
    VR50::AddMemoryFile(str(normalName.c_str()), bytes.data(), uint32_t(bytes.size()));

    auto stage = std::make_shared<KStage>();
    const bool loaded = stage->checkLevel();
    // The queued pop-ups run as the game's window would run them.
    luaL_dostring(state,
                  "while #gCommandQueue > 0 do local f = gCommandQueue[#gCommandQueue] "
                  "table.remove(gCommandQueue) f() end");
    std::vector<std::string> shown;
    lua_getglobal(state, "shown");
    // Reads the list from index 1, as Lua counts, until the first entry that is no text. Each turn
    // pops what it pushed, so the table is on top of the stack again for the next one.
    for (int i = 1; lua_istable(state, -1); ++i) {
        lua_rawgeti(state, -1, i);
        const char* text = lua_tostring(state, -1);
        lua_pop(state, 1);
        if (text == nullptr) break;
        shown.push_back(text);
    }
    lua_pop(state, 1);
    for (const std::string& text : shown) {
        // The message names the file it read, which is the normal one's name in hard mode.
        const size_t on = text.rfind(" on assets/");
        // Cutting the message at " on assets/" leaves the reason alone: "bad goal on
        // assets/levels/level3.xml" becomes "bad goal". A message without that part is kept whole.
        Refuse(data.file, "load", on == std::string::npos ? text : text.substr(0, on),
               "the game's loader refuses the level");
    }
    // A load that fails without a message must still give a refusal, or the level would seem to
    // pass.
    if (!loaded && shown.empty()) {
        Refuse(data.file, "load", "", "the game's loader refuses the level");
    }
    // A refused level may have no complete stage, so the names are compared only after a
    // successful load.
    if (loaded) CheckLoadedNames(data, *stage);
    // The stage is released while the script state is still open and set; the state is then taken
    // from the game before it is closed, so the game does not keep a pointer to a closed state.
    stage.reset();
    game::SetGameScriptState(nullptr);
    lua_close(state);
    // The tree's own files again: the memory file goes with its bytes, and the folder's scan
    // maps the name to the file on disk.
    VR50::AddMemoryFile(str(normalName.c_str()), nullptr, 0);
    VR50::ScanFolder(str((folder_ + "/levels").c_str()), str(""));
    return loaded;
}

// Compares names in the XML with what the loaded stage really knows, using the schedule for plants
// and the map's object maker for items. Nothing here stops the level from loading, which is why
// CheckLoad cannot find it.
void TContentCheck::CheckLoadedNames(const TLevelData& data, KStage& stage) {
    // Names the loader passes over without refusing the level, each of which leaves the level
    // other than its designer meant: a pot's plant, a hazard's kind, a colour, a station.
    const std::shared_ptr<KLevelSchedule> schedule = stage.getLevelSchedule();
    const TiXmlElement* pots = data.root->FirstChildElement("potdata");
    for (const TiXmlElement* pot = pots ? pots->FirstChildElement() : nullptr; pot;
         pot = pot->NextSiblingElement()) {
        const TiXmlElement* plants = pot->FirstChildElement("plants");
        for (const TiXmlElement* plant = plants ? plants->FirstChildElement() : nullptr; plant;
             plant = plant->NextSiblingElement()) {
            // "all" stands for no single plant, so it is not looked up; any other name must be
            // found among the level's plant definitions.
            if (std::string(plant->Value()) == "all" || schedule->findPlantDef(plant->Value()) >= 0)
                continue;
            Refuse(data.file, Where("potdata", Text(pot->Attribute("id"))), plant->Value(),
                   "no plant of the level: the pot never takes it");
        }
    }
    const TiXmlElement* disasters = data.root->FirstChildElement("disasters");
    for (const TiXmlElement* record = disasters ? disasters->FirstChildElement() : nullptr; record;
         record = record->NextSiblingElement()) {
        // The question goes to the loader's own function, so the check needs no list of hazard
        // kinds that could fall behind the game's.
        if (!KLoadGame::isDisasterKind(record->Value())) {
            Refuse(data.file, "disasters", record->Value(),
                   "no hazard kind the game knows: it never strikes");
        }
    }
    const TiXmlElement* colours = data.root->FirstChildElement("potColors");
    for (const TiXmlElement* colour = colours ? colours->FirstChildElement() : nullptr; colour;
         colour = colour->NextSiblingElement()) {
        // A result of 5 is taken as the answer for a name that is not a known colour.
        if (ReadColorName(colour->Value()) == 5) {
            Refuse(data.file, "potColors", colour->Value(), "no colour the game knows");
        }
    }
    const std::shared_ptr<KMap> map = stage.getMap();
    // Without a map or its object maker the list is empty, and each item named below is then
    // refused.
    const std::list<str> items = map && map->getLoaderMapObjects()
                                     ? map->getLoaderMapObjects()->getItemNames()
                                     : std::list<str>();
    const auto isItem = [&](const char* name) {
        return std::find(items.begin(), items.end(), str(name)) != items.end();
    };
    const TiXmlElement* given = data.root->FirstChildElement("newMapObjects");
    for (const TiXmlElement* item = given ? given->FirstChildElement() : nullptr; item;
         item = item->NextSiblingElement()) {
        if (!isItem(item->Value())) {
            Refuse(data.file, "newMapObjects", item->Value(), "no map item the game makes");
        }
    }
    const std::string mapName = "maplevel" + std::to_string(data.level) + ".xml";
    // The designer map's file name carries no mode, so the normal pass covers it and the hard pass
    // stops here.
    if (data.hard || !tree_.HasFile("levels/" + mapName)) return;
    const auto document = loadXmlDocument(str("levels/"), str(mapName.c_str()), true,
                                          std::shared_ptr<sDocumentData>());
    const TiXmlElement* objects =
        document->root ? document->root->FirstChildElement("mapobjects") : nullptr;
    for (const TiXmlElement* object = objects ? objects->FirstChildElement() : nullptr; object;
         object = object->NextSiblingElement()) {
        if (!isItem(object->Value())) {
            Refuse("levels/" + mapName, "mapobjects", object->Value(),
                   "no map item the game makes: the map leaves it out");
        }
    }
}

// Each scheduled hazard must be answerable by the player and must find its tuning values. The
// items come from the designer maps and the level together, so a spray station left on the map by
// an earlier level of the venue counts.
void TContentCheck::CheckHazards(const TLevelData& data) {
    const TiXmlElement* section = data.root->FirstChildElement("disasters");
    for (const TiXmlElement* record = section ? section->FirstChildElement() : nullptr; record;
         record = record->NextSiblingElement()) {
        const std::string kind = record->Value();
        const std::string where = Where("disasters", kind);
        // A way to answer it: the pests ask for a spray the gardener carries from its station.
        if (kind == "ants" || kind == "caterpillar") {
            // Both pests need the spray station; the caterpillar needs the mixed spray on top of
            // it and can therefore give two refusals.
            if (data.items.count("antiant") == 0) {
                Refuse(data.file, where, "antiant",
                       "no anti-pest spray station on the level's map: the warning cannot be "
                       "answered and the plant is lost");
            }
            const auto mixed = data.globals.find("antibug_mixed");
            if (kind == "caterpillar" && (mixed == data.globals.end() || mixed->second != "1")) {
                Refuse(data.file, where,
                       "antibug_mixed=" + (mixed == data.globals.end() ? "" : mixed->second),
                       "caterpillars are driven off only by the mixed spray, which exists only "
                       "when antibug_mixed is 1");
            }
        }
        // Every tuning value the hazard reads, present and in the loader's range.
        for (const str& name : KLoadGame::disasterTuning(str(kind.c_str()), data.venue)) {
            const std::string key = name.c_str();
            usedNames_.insert(key);
            // An empty value is treated like a missing one. Going on to the next key keeps it from
            // being refused a second time as out of range.
            const auto found = data.globals.find(key);
            if (found == data.globals.end() || found->second.empty()) {
                Refuse(data.file, where, key,
                       "missing: the hazard reads it, and a missing value reads 0");
                continue;
            }
            double lo = 0, hi = 0;
            bool isFloat = false;
            // A key without a known range only has to be present.
            if (!KLoadGame::globalRange(name, lo, hi, isFloat)) continue;
            char* end = nullptr;
            const double value = std::strtod(found->second.c_str(), &end);
            // Three cases are refused: no number at all, text after the number, and a number
            // beyond either limit. The limits themselves are allowed.
            if (end == found->second.c_str() || *end != '\0' || value < lo || value > hi) {
                char range[64];
                std::snprintf(range, sizeof range, "%g to %g", lo, hi);
                Refuse(data.file, where, key + "=" + found->second,
                       std::string("outside ") + range);
            }
        }
    }
}

// Looks for the mistake of a copied venue file whose numbered keys still carry the old number. A
// key that the hazard "dogs" would read in another venue is accepted if this venue reads it too or
// if its counterpart with this venue's number is present.
void TContentCheck::CheckVenueKeys(const TLevelData& data) {
    // Keys read with the current venue's number: the venue file must carry them under its own
    // number, whether or not a level of it schedules the hazard yet.
    const std::vector<str> own = KLoadGame::disasterTuning(str("dogs"), data.venue);
    for (const auto& entry : data.globals) {
        const std::string& key = entry.first;
        for (int venue = 1; venue <= 9; ++venue) {
            if (venue == data.venue) continue;
            for (const str& other : KLoadGame::disasterTuning(str("dogs"), venue)) {
                if (key != other.c_str()) continue;
                bool read = false;
                // Names without a venue number are the same for every venue. They turn up in the
                // other venue's list as well and must not be taken for foreign keys.
                for (const str& name : own) read = read || key == name.c_str();
                if (read) continue;
                // The other venue's number is one digit, since the loop ends at 9, so one
                // character is replaced: in venue 3 a key ending in 2 asks for the same key ending
                // in 3. The shortening relies on that bound.
                const std::string wanted =
                    key.substr(0, key.size() - 1) + std::to_string(data.venue);
                if (data.globals.count(wanted)) continue;
                Refuse(data.venueFile.empty() ? data.file : data.venueFile, "globalVenues", key,
                       "venue " + std::to_string(data.venue) + " reads \"" + wanted +
                           "\", which it lacks");
            }
        }
    }
}

// Checks that buying an upgrade has an effect and that its pictures and places exist. The rules
// differ by kind, and the casts below are right only because the kind was tested first.
void TContentCheck::CheckUpgrades(const TLevelData& data) {
    for (const auto& upgrade : data.upgrades) {
        const std::string name = upgrade->name.c_str();
        const std::string where = Where("upgrades", name);
        usedNames_.insert(name);
        // The shop button's picture is built from the upgrade's name, so no data file has to spell
        // it out; noting it here keeps it from being reported as unused.
        usedNames_.insert("editor/buttons/" + name);
        // A tab of -1 is accepted along with the real tabs, which run from 0 to kTabCount - 1.
        if (upgrade->tab < -1 || upgrade->tab >= KGameEditorUser::kTabCount) {
            Refuse(data.file, where, "tab=" + std::to_string(upgrade->tab),
                   "the shop has tabs 0 and 1 only: it puts the upgrade on the upgrades tab");
        }
        if (upgrade->kind == KUpgrade::kDecoration) {
            const auto decoration = std::static_pointer_cast<KUpgradeDecoration>(upgrade);
            if (decoration->assets.empty()) {
                Refuse(data.file, where, name,
                       "a decoration with neither \"assets\" nor \"assetName\": buying it takes "
                       "the money and changes nothing");
            }
            for (const auto& record : decoration->assets) {
                // The picture's folder depends on the venue: in venue 2 the asset "fence" is
                // looked for as "map/venue2/upgrades/fence".
                const std::string picture = "map/venue" + std::to_string(data.venue) +
                                            "/upgrades/" + std::string(record->asset.c_str());
                int w = 0, h = 0;
                if (!ImageSize(picture, w, h)) {
                    Refuse(data.file, where, picture, "no such picture in the catalogue");
                }
                const std::string place = KUpgradeDecoration::getAssetLocationName(*record).c_str();
                if (!HasPlacement(place)) {
                    Refuse(data.file, where, place, "no placement record of that name");
                }
            }
        } else if (upgrade->kind == KUpgrade::kObject) {
            const auto object = std::static_pointer_cast<KUpgradeObject>(upgrade);
            // An object upgrade may leave its id out, and its name then serves as the item.
            const std::string item = object->id.IsNotEmpty() ? object->id.c_str() : name;
            // These two stand at places named by the venue, not by the upgrade: in venue 2 they
            // are "v2beverage_1" and "birdhouse_2".
            if (item == "beverage" || item == "birdhouse") {
                const std::string place = item == "beverage"
                                              ? "v" + std::to_string(data.venue) + "beverage_1"
                                              : "birdhouse_" + std::to_string(data.venue);
                if (!HasPlacement(place)) {
                    Refuse(data.file, where, place, "no placement record of that name");
                }
            } else {
                const std::string place = KUpgrade::getLocationName(upgrade).c_str();
                if (!HasPlacement(place)) {
                    Refuse(data.file, where, place,
                           "no placement record of that name: the bought object lands at (0, 0)");
                }
            }
        } else if (upgrade->kind == KUpgrade::kIncrease) {
            const auto increase = std::static_pointer_cast<KUpgradeIncrease>(upgrade);
            // Upgrades whose names contain one of these words are allowed to have no variable; any
            // other increase without one is refused.
            const bool station = name.find("beverage") != std::string::npos ||
                                 name.find("antiant") != std::string::npos ||
                                 name.find("anticatterpilard") != std::string::npos;
            const std::string variable = increase->nameVar.c_str();
            if (variable.empty() && !station) {
                Refuse(data.file, where, name,
                       "an increase with no \"nameVar\": buying it changes nothing");
                continue;
            }
            if (variable.empty()) continue;
            usedNames_.insert(variable);
            double lo = 0, hi = 0;
            bool isFloat = false;
            // A variable for which the loader has no range is taken as one the game does not read.
            if (!KLoadGame::globalRange(increase->nameVar, lo, hi, isFloat)) {
                Refuse(data.file, where, "nameVar=" + variable,
                       "no value the game reads: buying it changes nothing");
            } else if (increase->increase < lo || increase->increase > hi) {
                Refuse(data.file, where, "increase=" + std::to_string(increase->increase),
                       "outside the range of " + variable);
            } else {
                const auto now = data.globals.find(variable);
                // The amount is compared with the level's present value as it stands, not added to
                // it: an upgrade giving 5 to a variable that already reads 5 is refused. A
                // variable that the level does not set cannot be compared and passes.
                if (now != data.globals.end() &&
                    std::atof(now->second.c_str()) == double(increase->increase)) {
                    Refuse(data.file, where, "increase=" + std::to_string(increase->increase),
                           variable + " is that already: buying it changes nothing");
                }
            }
        }
    }
}

// Measures the widest count text with the game's own text layout and tests it against the paper's
// edges. Without the paper picture or the text's placement there is nothing to measure against, so
// one refusal is given and the rest is skipped.
void TContentCheck::CheckGoalTexts(const TLevelData& data) {
    const TiXmlElement* goals = data.root->FirstChildElement("goalHarvest");
    if (goals == nullptr) return;
    int paperWidth = 0, paperHeight = 0;
    if (!ImageSize(kGoalPaper, paperWidth, paperHeight)) {
        Refuse(data.file, "goalHarvest", kGoalPaper, "no goal paper picture");
        return;
    }
    if (!HasPlacement(kGoalTextPlacement)) {
        Refuse("drawspecification.xml", "placement", kGoalTextPlacement, "missing");
        return;
    }
    const sScenePlacement place = SceneLoader::getInstance()->getPlacement(str(kGoalTextPlacement));
    for (const TiXmlElement* goal = goals->FirstChildElement(); goal;
         goal = goal->NextSiblingElement()) {
        // Goals that come by phone are left out of this test.
        if (goal->Attribute("phone")) continue;
        const int count = std::atoi(Text(goal->Attribute("count")).c_str());
        // The widest the count gets: every plant delivered.
        const std::string text = std::to_string(count) + "/" + std::to_string(count);
        VR50::TTextGraphic graphic(str(text.c_str()), kGoalTextBoxWidth, kGoalTextBoxHeight, 0,
                                   str(kGoalFont), kGoalTextSize, VR50::TColorF(0, 0, 0, 1));
        const VR50::TRect bounds = graphic.GetTextBounds(1.0f);
        // The paper picture and the count's text box are both drawn about their positions (the
        // box's middle at its placement's point); the text runs from the box's left edge.
        const int boxLeft = int(place.position_x) - kGoalTextBoxWidth / 2;
        const int boxTop = int(place.position_y) - kGoalTextBoxHeight / 2;
        const int left = boxLeft + bounds.left;
        const int right = boxLeft + bounds.right;
        const int top = boxTop + bounds.top;
        const int bottom = boxTop + bounds.bottom;
        // To fit, the text must stay on one line, within the width of its box, and inside the
        // paper on all four sides. Touching an edge still fits.
        const bool fits = graphic.GetLineCount() == 1 && bounds.right <= kGoalTextBoxWidth &&
                          left >= -paperWidth / 2 && right <= paperWidth / 2 &&
                          top >= -paperHeight / 2 && bottom <= paperHeight / 2;
        if (!fits) {
            char why[200];
            std::snprintf(why, sizeof why,
                          "\"%s\" in %s at %d px covers x %d to %d, y %d to %d of a paper "
                          "spanning x %d to %d, y %d to %d",
                          text.c_str(), kGoalFont, kGoalTextSize, left, right, top, bottom,
                          -paperWidth / 2, paperWidth / 2, -paperHeight / 2, paperHeight / 2);
            Refuse(data.file, Where("goalHarvest", goal->Value()), "count=" + std::to_string(count),
                   why);
        }
    }
}

// Without the gated upgrade on offer, the lesson would wait for a purchase that the player cannot
// make. Hard mode is passed over.
void TContentCheck::CheckLessons(const TLevelData& data) {
    for (const auto& gate : kLessonGates) {
        if (gate.level != data.level || data.hard) continue;
        bool offered = false;
        for (const auto& upgrade : data.upgrades)
            offered = offered || upgrade->name == gate.upgrade;
        if (!offered) {
            Refuse(data.file, "upgrades", gate.upgrade,
                   "the level's shop lesson lets only this upgrade be bought, and the level "
                   "does not offer it");
        }
    }
}

// Adds one clickable rectangle to the station list that the later rules compare. Its size comes
// from the station's picture and its top-left corner is the given position, so a picture that
// cannot be measured gives a refusal and no rectangle.
void TContentCheck::AddStation(const std::string& item, const std::string& from, float x, float y,
                               int) {
    std::string picture;
    const auto known = kStationPictures.find(item);
    if (known != kStationPictures.end()) picture = known->second;
    // The prefix "bagseeds:" is nine characters long, and what follows it is the picture's path.
    if (item.rfind("bagseeds:", 0) == 0) picture = item.substr(9);
    if (picture.empty()) return;  // pots, decorations: not stations
    int w = 0, h = 0;
    if (!ImageSize(picture, w, h)) {
        Refuse(from, item, picture, "the station's picture is not in the catalogue");
        return;
    }
    TStation station;
    station.item = item;
    station.from = from;
    station.left = int(x);
    station.top = int(y);
    // The right and bottom edges lie just outside the rectangle: a picture 40 wide at x = 120
    // covers 120 to 159 and has its right edge at 160.
    station.right = int(x) + w;
    station.bottom = int(y) + h;
    stations_.push_back(station);
}

// Completes the station list with the bags that the stage would add, then tests the venue's bag
// places, then each pair of stations. A plant's number is its position in the level's "plants"
// section, which is also the number in its picture's path.
void TContentCheck::CheckStations(const TLevelData& data) {
    // The seed bags the level adds for goal plants without one on the designer maps, placed by
    // their records (the stage counts only the bags it makes).
    std::vector<std::string> plants;
    if (const TiXmlElement* defs = data.root->FirstChildElement("plants")) {
        for (const TiXmlElement* plant = defs->FirstChildElement(); plant;
             plant = plant->NextSiblingElement()) {
            plants.push_back(Text(plant->Attribute("id")));
        }
    }
    std::vector<int> bagged;
    const TiXmlElement* goals = data.root->FirstChildElement("goalHarvest");
    for (const TiXmlElement* goal = goals ? goals->FirstChildElement() : nullptr; goal;
         goal = goal->NextSiblingElement()) {
        if (goal->Attribute("phone")) continue;
        const auto at = std::find(plants.begin(), plants.end(), std::string(goal->Value()));
        // A goal that names no plant of the level has no number and gets no bag.
        if (at == plants.end()) continue;
        const int index = int(at - plants.begin());
        // No bag is added for a plant that has one on the designer maps, nor a second one when two
        // goals ask for the same plant.
        if (data.mapBags.count(index) != 0) continue;
        if (std::find(bagged.begin(), bagged.end(), index) != bagged.end()) continue;
        // The place's number is the count of bags added so far, so the first bag in venue 2 stands
        // at "bagSeeds0_2" and the next at "bagSeeds1_2".
        const std::string record =
            "bagSeeds" + std::to_string(bagged.size()) + "_" + std::to_string(data.venue);
        // The bag is counted before its record is looked up, so a missing record uses up its
        // number and the following bags keep their places.
        bagged.push_back(index);
        if (!HasPlacement(record)) {
            Refuse(data.file, Where("goalHarvest", goal->Value()), record,
                   "the seed bag has no placement record and lands at (0, 0)");
            continue;
        }
        const sScenePlacement place = SceneLoader::getInstance()->getPlacement(str(record.c_str()));
        AddStation("bagseeds:mapitems/plants/" + std::to_string(index) + "/bagseeds",
                   "placement " + record, float(place.position_x), float(place.position_y), 0);
    }
    // Called once the bags are in the list, because the count tells it which places this level
    // already fills.
    CheckBagPlaces(data, int(bagged.size()));
    for (size_t a = 0; a < stations_.size(); ++a) {
        // Starting at a + 1 meets each pair once and never compares a station with itself.
        for (size_t b = a + 1; b < stations_.size(); ++b) {
            const TStation& one = stations_[a];
            const TStation& two = stations_[b];
            // Two rectangles overlap when each begins before the other ends, on both axes.
            // Stations that only touch do not: one ending at 160 and one starting at 160 fail the
            // strict comparison.
            if (one.left < two.right && two.left < one.right && one.top < two.bottom &&
                two.top < one.bottom) {
                char where[160];
                std::snprintf(where, sizeof where, "(%d, %d)-(%d, %d) and (%d, %d)-(%d, %d)",
                              one.left, one.top, one.right, one.bottom, two.left, two.top,
                              two.right, two.bottom);
                Refuse(data.file, "map",
                       one.item + " of " + one.from + " and " + two.item + " of " + two.from,
                       std::string("clickable stations overlap at ") + where +
                           ": a click on one may send the gardener to the other");
            }
        }
    }
}

// Returns the blocked cells of a venue's pictures, in screen pixels. The result is kept for each
// venue, because all its levels in both modes ask for the same pictures.
const std::vector<TContentCheck::TCells>& TContentCheck::VenueObstacles(int venue) {
    // The venue's obstacle pictures as the map reads them: one sample at each cell's middle; a
    // grey sample is an edit obstacle, a pure blue one a walk obstacle (green ones only keep
    // decorations off, which a bag is not).
    const auto known = venueObstacles_.find(venue);
    if (known != venueObstacles_.end()) return known->second;
    // The entry is made before the pictures are read, so a venue without any is remembered as
    // having no obstacles. A picture that cannot be loaded is passed over.
    std::vector<TCells>& cells = venueObstacles_[venue];
    for (const char* name : {"bloks", "bloks_walk"}) {
        const std::string picture = "map/venue" + std::to_string(venue) + "/" + name;
        usedNames_.insert(picture);
        uint8_t* pixels = nullptr;
        int width = 0, height = 0;
        bool alpha = false;
        if (!VR50::LoadPngImage((picture + ".png").c_str(), pixels, width, height, alpha)) {
            continue;
        }
        // The divisions drop the remainder: 1024 / 40 gives 25 columns and 768 / 26 gives 29 rows,
        // so only whole cells are sampled.
        const int columns = kScreenWidth / kCellWidth;
        const int rows = kScreenHeight / kCellHeight;
        for (int column = 0; column < columns; ++column) {
            for (int row = 0; row < rows; ++row) {
                // The cell's middle is scaled from the screen to the picture. Column 3 has its
                // middle at 3.5 * 40 = 140, which is x = 140 in a picture 1024 wide and x = 70 in
                // one 512 wide.
                const int x = int((column + 0.5) * kCellWidth * width / kScreenWidth);
                const int y = int((row + 0.5) * kCellHeight * height / kScreenHeight);
                if (x >= width || y >= height) continue;
                // Each pixel takes four bytes in the order blue, green, red, alpha. The index is
                // worked out in size_t so that a large picture cannot overflow an int.
                const uint8_t* at = pixels + (size_t(y) * size_t(width) + size_t(x)) * 4;
                const int b = at[0], g = at[1], r = at[2], a = at[3];
                // Samples with an alpha of 100 or less count as open floor whatever their colour.
                if (a <= 100) continue;
                // Equal red, green and blue make a grey, black included; pure white is left out
                // and blocks nothing.
                const bool edit = r == g && g == b && r != 255;
                const bool walk = r == 0 && g == 0 && b == 255;
                if (!edit && !walk) continue;
                char cell[48];
                std::snprintf(cell, sizeof cell, " cell (%d, %d)", column, row);
                // The picture's name is kept as the source, so that CheckBagPlaces can give one
                // refusal for each picture instead of one for each cell.
                cells.push_back(TCells{picture, cell, column * kCellWidth, row * kCellHeight,
                                       (column + 1) * kCellWidth, (row + 1) * kCellHeight});
            }
        }
        VR50::FreePngImage(pixels);
    }
    return cells;
}

// Collects the blocked rectangles from the level's XML and the venue's pictures, then holds each
// of the venue's bag places against them, against the stations and against the other free places.
// The used count splits the places: those below it already have a bag in the station list.
void TContentCheck::CheckBagPlaces(const TLevelData& data, int used) {
    // The stage's seed-bag places of the venue, used or not: another level of the venue, or this
    // one with a bag left off its map, puts a bag on any of them. Each must stand on open floor
    // (the gardener walks to it; the shop keeps pots off edit obstacles) and off every station
    // and designer bag, the ones this level leaves free also off each other.
    int width = 0, height = 0;
    // Without the bag's size no rectangle can be formed, so the rule ends without a finding.
    if (!ImageSize(kBagPicture, width, height)) return;
    std::vector<TCells> blocked;
    // The decorations' edit obstacles keep only decorations off, which a bag is not.
    for (const char* section : {"mapObstaclesWalk", "mapObstaclesEdit"}) {
        const TiXmlElement* list = data.root->FirstChildElement(section);
        for (const TiXmlElement* record = list ? list->FirstChildElement() : nullptr; record;
             record = record->NextSiblingElement()) {
            // A walk record with a cost slows the gardener down; it does not block the floor.
            if (std::string(section) == "mapObstaclesWalk" && record->Attribute("cost")) continue;
            // Reads a corner as a cell. Pixel positions are divided down, so x = 130 falls in
            // column 130 / 40 = 3. It returns false when the corner or both of its forms are
            // absent.
            const auto cell = [](const TiXmlElement* corner, int& x, int& y) {
                if (corner == nullptr) return false;
                if (const TiXmlElement* loc = corner->FirstChildElement("loc")) {
                    x = getXmlChildInt(loc, str("x"), 0, 0) / kCellWidth;
                    y = getXmlChildInt(loc, str("y"), 0, 0) / kCellHeight;
                    return true;
                }
                if (const TiXmlElement* grid = corner->FirstChildElement("locGrid")) {
                    x = getXmlChildInt(grid, str("x"), 0, 0);
                    y = getXmlChildInt(grid, str("y"), 0, 0);
                    return true;
                }
                return false;
            };
            int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
            if (!cell(record->FirstChildElement("topleft"), x1, y1)) continue;
            // A record without a second corner, or with one at (0, 0), covers the single cell of
            // its first corner.
            if (!cell(record->FirstChildElement("bottomright"), x2, y2) || (x2 == 0 && y2 == 0)) {
                x2 = x1, y2 = y1;
            }
            // The second corner's cell belongs to the obstacle, hence the + 1: columns 3 to 4
            // cover the pixels from 120 up to 200.
            blocked.push_back(TCells{Where(section, record->Value()), "", x1 * kCellWidth,
                                     y1 * kCellHeight, (x2 + 1) * kCellWidth,
                                     (y2 + 1) * kCellHeight});
        }
    }
    for (const TCells& cells : VenueObstacles(data.venue)) blocked.push_back(cells);
    std::vector<TStation> free;
    for (int index = 0; index < kBagPlaces; ++index) {
        const std::string record =
            "bagSeeds" + std::to_string(index) + "_" + std::to_string(data.venue);
        // A place without a record is passed over here; CheckStations refuses it when the level
        // really puts a bag there.
        if (!HasPlacement(record)) continue;
        const sScenePlacement place = SceneLoader::getInstance()->getPlacement(str(record.c_str()));
        TStation bag;
        bag.item = record;
        bag.left = int(place.position_x);
        bag.top = int(place.position_y);
        bag.right = bag.left + width;
        bag.bottom = bag.top + height;
        char at[64];
        std::snprintf(at, sizeof at, " at (%d, %d)-(%d, %d)", bag.left, bag.top, bag.right,
                      bag.bottom);
        std::set<std::string> refused;  // one refusal a picture or record, at its first cell
        for (const TCells& cells : blocked) {
            // The insert stands last so that it runs only for a real overlap. Placed earlier, it
            // would mark a source as reported on a cell that the bag does not touch.
            if (bag.left < cells.right && cells.left < bag.right && bag.top < cells.bottom &&
                cells.top < bag.bottom && refused.insert(cells.source).second) {
                Refuse(data.file, "placement " + record, cells.source + cells.cell,
                       std::string("the stage's seed-bag place") + at +
                           " lies on an obstacle of the map: the bag stands off the open floor");
            }
        }
        if (index < used) continue;  // placed above: the stations' overlap rule covers it
        // The list holds both designer stations and the bags this level adds, so a free place is
        // tested against either.
        for (const TStation& other : stations_) {
            if (bag.left < other.right && other.left < bag.right && bag.top < other.bottom &&
                other.top < bag.bottom) {
                Refuse(data.file, "placement " + record, other.item + " of " + other.from,
                       std::string("the stage's seed-bag place") + at +
                           " lies over it: a bag put there covers what the player clicks");
            }
        }
        for (const TStation& other : free) {
            if (bag.left < other.right && other.left < bag.right && bag.top < other.bottom &&
                other.top < bag.bottom) {
                Refuse(data.file, "placement " + record, "placement " + other.item,
                       std::string("the stage's seed-bag place") + at +
                           " lies over another: two bags put there cover each other");
            }
        }
        // Added after the comparison, so a place is not tested against itself and each pair of
        // free places is tested once.
        free.push_back(bag);
    }
}

// Works on the rectangle that encloses both the zone's cells and its picture. It needs the station
// list complete with the level's seed bags, so it runs after CheckStations.
void TContentCheck::CheckZones(const TLevelData& data) {
    // A zone is a calm spot of open lawn the player puts pots in: its cells and its picture must
    // stay on the screen and clear of every clickable station (a station inside would drop
    // tokens by itself, and the picture would lie over the station the player clicks).
    const TiXmlElement* section = data.root->FirstChildElement("fengshuizones");
    int pictureWidth = 0, pictureHeight = 0;
    // If the picture cannot be measured, the cells alone are checked.
    const bool picture = ImageSize(kZonePicture, pictureWidth, pictureHeight);
    int index = 0;
    for (const TiXmlElement* zone = section ? section->FirstChildElement() : nullptr; zone;
         zone = zone->NextSiblingElement(), ++index) {
        const int x1 = getXmlChildInt(zone, str("x1"), 0, 0);
        const int y1 = getXmlChildInt(zone, str("y1"), 0, 0);
        const int x2 = getXmlChildInt(zone, str("x2"), 0, 0);
        const int y2 = getXmlChildInt(zone, str("y2"), 0, 0);
        // Cells are inclusive; the picture's middle is the cells' middle, halves truncated.
        int left = x1 * kCellWidth, top = y1 * kCellHeight;
        int right = (x2 + 1) * kCellWidth, bottom = (y2 + 1) * kCellHeight;
        if (picture) {
            // A zone from x1 = 2 to x2 = 4 covers 80 to 200 and has its middle at 140. A picture
            // 151 wide starts at 140 - 75 = 65 and ends at 65 + 151 = 216, so the tested span is
            // 65 to 216.
            const int middleX = (right - left) / 2 + left;
            const int middleY = (bottom - top) / 2 + top;
            left = std::min(left, middleX - pictureWidth / 2);
            top = std::min(top, middleY - pictureHeight / 2);
            // Half the width is subtracted and the full width added back, which keeps the lost
            // half pixel of an odd width inside the span.
            right = std::max(right, middleX - pictureWidth / 2 + pictureWidth);
            bottom = std::max(bottom, middleY - pictureHeight / 2 + pictureHeight);
        }
        char value[64];
        std::snprintf(value, sizeof value, "x1=%d y1=%d x2=%d y2=%d", x1, y1, x2, y2);
        // Zones have no id of their own, so the finding gives the element's name and its number
        // counted from 1.
        const std::string record =
            Where("fengshuizones", std::string(zone->Value()) + " " + std::to_string(index + 1));
        char covers[96];
        std::snprintf(covers, sizeof covers, "the zone and its picture cover (%d, %d)-(%d, %d)",
                      left, top, right, bottom);
        // An edge exactly on the screen's border is still inside: a right edge of 1024 passes.
        if (left < 0 || top < 0 || right > kScreenWidth || bottom > kScreenHeight) {
            Refuse(data.file, record, value,
                   std::string(covers) +
                       ", off the 1024 x 768 screen: part of the spot cannot "
                       "be seen or reached");
        }
        for (const TStation& station : stations_) {
            if (left < station.right && station.left < right && top < station.bottom &&
                station.top < bottom) {
                char where[96];
                std::snprintf(where, sizeof where, " at (%d, %d)-(%d, %d)", station.left,
                              station.top, station.right, station.bottom);
                Refuse(data.file, record, value,
                       std::string(covers) + ", over " + station.item + " of " + station.from +
                           where + ": the calm spot lies on a station the player clicks");
            }
        }
    }
}

// Searches the text of the Lua files with patterns instead of running them, so only names written
// out as quoted strings are seen. Besides checking sounds, it collects quoted names for
// CheckUnusedArt.
void TContentCheck::CheckScripts() {
    // Sounds named in the screen scripts: the file must exist, and the map stones' release sound
    // is switched only by its exact name with the extension.
    const std::regex sound(R"re((rolloversound|sound)\s*=\s*"([^"]*)")re");
    const std::string special = std::string(KUpgradesButton::kMapReleaseSound) + ".ogg";
    std::error_code error;
    // The error code makes a missing scripts folder an empty walk instead of an exception.
    for (const auto& entry : fs::recursive_directory_iterator(folder_ + "/scripts", error)) {
        if (entry.path().extension() != ".lua") continue;
        std::string text;
        if (!ReadFile(entry.path().string(), text)) continue;
        const std::string file = fs::relative(entry.path(), folder_).string();
        for (std::sregex_iterator it(text.begin(), text.end(), sound), end; it != end; ++it) {
            // The first group holds the attribute's name, which becomes the finding's record, and
            // the second the quoted file name. An empty name means no sound and is skipped.
            const std::string name = (*it)[2];
            if (name.empty()) continue;
            std::string bare = name;
            // A script may write the name with or without ".ogg". The ending is removed once, so
            // that adding it for the lookup does not double it.
            if (bare.size() > 4 && bare.compare(bare.size() - 4, 4, ".ogg") == 0) {
                bare.resize(bare.size() - 4);
            }
            usedNames_.insert(bare);
            if (!tree_.HasFile(bare + ".ogg")) {
                // True only when the script gives the release sound without its extension. The
                // file exists in that case, so the test for a missing file alone would let it
                // pass.
                Refuse(file, (*it)[1], name, "no such sound file");
            } else if (name + ".ogg" == special) {
                Refuse(file, (*it)[1], name,
                       "the stone's release sound is switched only by \"" + special +
                           "\" (with the extension): this one never plays");
            }
        }
        // Every quoted name in a script counts as used for the art warning.
        const std::regex quoted(R"re("([^"\s]+)")re");
        // Names with a blank inside do not match the pattern, which leaves out ordinary sentences.
        for (std::sregex_iterator it(text.begin(), text.end(), quoted), end; it != end; ++it) {
            usedNames_.insert((*it)[1]);
        }
    }
}

// Warns about catalogued images that nothing refers to. It gives warnings and not refusals, since
// an unused picture does no harm to play. It relies on the names that the other rules noted, so it
// must come last.
void TContentCheck::CheckUnusedArt() {
    // A picture is used when some data file, script or the code's manifest names it: whole, or
    // a frame map by its frames.
    std::string data;
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder_, error)) {
        const std::string extension = entry.path().extension().string();
        if (extension != ".xml" && extension != ".lua" && extension != ".csv") continue;
        const std::string name = entry.path().filename().string();
        // The catalogue lists each picture by name, so reading it here would make them all count
        // as used. Frame-map files are left out as well.
        if (name == "assets.csv" || name.find(".map.xml") != std::string::npos) continue;
        std::string text;
        // The line break keeps the end of one file and the start of the next from joining into a
        // name that neither contains.
        if (ReadFile(entry.path().string(), text)) data += text + "\n";
    }
    for (const auto& entry : tree_.Catalogue()) {
        const std::string& name = entry.first;
        if (entry.second.type != "image") continue;
        // The name is searched as plain text, so one that appears inside a longer name also counts
        // as used.
        if (usedNames_.count(name) || data.find(name) != std::string::npos) continue;
        // Names the code builds from a number or a venue are listed by their stem.
        bool stem = false;
        // A used name that ends in a slash stands for the pictures under it: "editor/selectpot/"
        // covers "editor/selectpot/v1/a". The length test keeps very short stems from covering too
        // much.
        for (const std::string& used : usedNames_) {
            if (used.size() > 3 && used.back() == '/' && name.rfind(used, 0) == 0) stem = true;
        }
        if (stem) continue;
        Warn("assets.csv", "image", name, "listed but named by no data file, script or code");
    }
}

// ---- venue groups ----

namespace {

// The venue an asset's name belongs to (0: none): the venue's scenery, pots, music and the
// shop's pictures of its pots. The venue map's own pictures of every venue are not among them.
int VenueNamedBy(const std::string& name) {
    // The patterns are compiled once and tried in order, and the first match decides.
    // "map/venue2/bloks" gives 2 by the first pattern and "editor/dragobject/pot3v2" gives 2 by
    // the fourth.
    static const std::regex kPatterns[] = {
        std::regex(R"(^map/venue(\d+)(/|$))"),
        std::regex(R"(/venue(\d+)/)"),
        std::regex(R"(_venue(\d+)$)"),
        std::regex(R"(^editor/dragobject/pot\d+v(\d+)$)"),
        std::regex(R"(^editor/selectpot/v(\d+)/)"),
    };
    std::smatch match;
    for (const std::regex& pattern : kPatterns) {
        if (std::regex_search(name, match, pattern)) return std::atoi(match[1].str().c_str());
    }
    return 0;
}

// The group the loading dialog loads for the venue's levels.
std::string GroupOfVenue(int venue) {
    // The game's function takes a level and not a venue, so the venue's first level is passed:
    // with 10 levels to a venue, venue 2 asks for level 11.
    return VenueAssetGroup(1, (venue - 1) * kLevelsPerVenue + 1).c_str();
}

std::string GroupText(const std::string& group) {
    return "group \"" + group + "\"";
}

}  // namespace

// Checks the group column of each catalogue row: the group must be one that some level loads, and
// an asset whose name belongs to a venue must be in that venue's group. Names that belong to no
// venue may be in any loaded group.
void TContentCheck::CheckGroups() {
    // The loading dialog loads the group of the level's venue; a venue without a level is never
    // entered.
    int venues = 0;
    // The last level found decides how many venues there are; as in Run, the count ends at the
    // first missing normal level.
    for (int level = 1; tree_.HasFile("levels/" + LevelFile(level, false)); ++level) {
        venues = KStage::getVenueOfLevel(level);
    }
    // The empty name is the general group, which is loaded at the start without any level asking
    // for it.
    std::set<std::string> loaded = {""};
    for (int venue = 1; venue <= venues; ++venue) {
        loaded.insert(GroupOfVenue(venue));
    }
    for (const auto& [name, entry] : tree_.Catalogue()) {
        const std::string file = "assets.csv:" + std::to_string(entry.line);
        if (loaded.count(entry.group) == 0) {
            Refuse(file, GroupText(entry.group), name,
                   "no level loads this group (the loading dialog loads its venue's, \"venue1\" "
                   "to \"venue" +
                       std::to_string(venues) + "\"): the asset is never loaded");
            // An asset that is never loaded gets this one refusal; where it belongs is not judged
            // as well.
            continue;
        }
        const int venue = VenueNamedBy(name);
        if (venue == 0) continue;
        const std::string own = GroupOfVenue(venue);
        if (entry.group == own) continue;
        Refuse(file, GroupText(entry.group), name,
               entry.group.empty()
                   ? "venue " + std::to_string(venue) +
                         "'s asset in the general group: loaded for every venue and never "
                         "dropped; it belongs in " +
                         GroupText(own)
                   : "venue " + std::to_string(venue) +
                         "'s asset in another venue's group: missing while venue " +
                         std::to_string(venue) + " plays; it belongs in " + GroupText(own));
    }
}

// Looks at the same groups from the level's side: what this level plays and draws must be in the
// general group or in the one loaded for its venue. It catches assets that CheckGroups passes
// because their names tell no venue.
void TContentCheck::CheckVenueAssets(const TLevelData& data) {
    const std::string group = VenueAssetGroup(1, data.level).c_str();
    const auto& catalogue = tree_.Catalogue();
    // A name missing from the catalogue is refused here only for the music: the other rules
    // refuse missing pictures and the manifest the ambience.
    const auto need = [&](const std::string& record, const std::string& name, bool music) {
        const auto found = catalogue.find(name);
        if (found == catalogue.end()) {
            if (music) {
                Refuse(data.file, record, name,
                       "no such music in the catalogue: the level plays without music");
            }
            return;
        }
        const std::string& has = found->second.group;
        // The general group stays loaded, so an asset in it is present in every venue.
        if (has.empty() || has == group) return;
        Refuse(data.file, record, name,
               "in " + GroupText(has) + ", loaded only while another venue plays: level " +
                   std::to_string(data.level) + " plays in venue " + std::to_string(data.venue) +
                   " (" + GroupText(group) + ")");
    };
    need("music", KStage::getVenueMusic(data.level).c_str(), true);
    const std::string ambience = KStage::getVenueAmbience(data.level).c_str();
    // A venue may have no ambience, and an empty name is then not looked up.
    if (!ambience.empty()) need("ambience", ambience, false);
    for (const TStation& station : stations_) {
        const auto known = kStationPictures.find(station.item);
        // The picture is found the same way as in AddStation, so a change to how stations get
        // their pictures has to be made in both places.
        const std::string picture = station.item.rfind("bagseeds:", 0) == 0 ? station.item.substr(9)
                                    : known != kStationPictures.end()       ? known->second
                                                                            : "";
        if (!picture.empty()) need(Where("map", station.item), picture, false);
    }
    for (const auto& upgrade : data.upgrades) {
        // Only decorations have pictures under the venue's upgrades folder, built here with the
        // same path as in CheckUpgrades.
        if (upgrade->kind != KUpgrade::kDecoration) continue;
        const auto decoration = std::static_pointer_cast<KUpgradeDecoration>(upgrade);
        for (const auto& record : decoration->assets) {
            need(Where("upgrades", upgrade->name.c_str()),
                 "map/venue" + std::to_string(data.venue) + "/upgrades/" + record->asset.c_str(),
                 false);
        }
    }
}

}  // namespace contentcheck
