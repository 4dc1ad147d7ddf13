/*
 * Reads a level's XML into the stage's map, schedule, game data, upgrades and zones, and writes
 * gardens back out as XML. loadLevel runs the readers in a fixed order, because later ones look up
 * what earlier ones stored: globals and plants come first, map objects follow pot data, and pot
 * colours come last. The checked readers throw on a bad value; loadLevel catches that, shows the
 * error and answers false. Objects from the player's saved garden take a gentler path, where
 * SavedMapPlaces judges each record and a bad one is skipped. The stage is held weakly, so the
 * readers that fill it lock it first and do nothing once it is gone.
 */
#include "game/stage/KLoadGame.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"
#include "game/core/ExeptionLevel.h"
#include "game/core/GameXml.h"
#include "game/core/KErrorHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/core/Venues.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlacement.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/sPotData.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/stage/KStage.h"
#include "game/upgrade/KFengShuiHandler.h"
#include "game/upgrade/KUpgrade.h"
#include "game/upgrade/KUpgradeDecoration.h"
#include "game/upgrade/KUpgradeFengShui.h"
#include "game/upgrade/KUpgradeIncrease.h"
#include "game/upgrade/KUpgradeObject.h"
#include "game/upgrade/KUpgradesHandler.h"

using VR50::str;
using VR50::TVec2;

namespace {

// Tells readObstacleCells which of the map's obstacle lists a section fills; it travels as a plain
// int.
enum ObstacleList { kWalk, kEdit, kEditDec };

// Highest stand index a map object has (four stand points).
constexpr int kMaxStandIndex = 3;
// Variants beyond this are no variant any item name knows.
constexpr int kMaxVariant = 99;

// Accepts a null element, so a lookup below a missing section gives null instead of needing a test
// at each level.
const TiXmlElement* child(const TiXmlElement* element, const char* name) {
    return element ? element->FirstChildElement(name) : nullptr;
}

// ---- strict values ----
// Every number a level file gives is read whole (no "12ab", no "abc" read as 0) and checked
// against the range the game can play; anything else is a level error naming the record, the
// field and the text, so a typo cannot start a level that can never be won or that hangs.

// Map size in cells and pixels (the stage's map: 35 x 35 cells of 40 x 26 pixels).
constexpr int kMapCells = 35;
// 35 x 40 = 1400 pixels. The strict check of a "loc" x takes this bound as inclusive.
constexpr int kMapWidthPx = kMapCells * 40;
// 35 x 26 = 910 pixels, the inclusive bound of a strict "loc" y.
constexpr int kMapHeightPx = kMapCells * 26;
// Longest time any timed value of a level may give, in seconds: an hour is far beyond any level
// and far below the point where milliseconds overflow.
constexpr int kMaxSeconds = 3600;
// Upgrade numbers: tokens, levels, shop tabs, plants and counts, sprite depths.
constexpr int kMaxPrice = 100000;
constexpr int kMaxLevel = 50;
// The "tab" attribute may also be -1, which is its value when left out.
constexpr int kMaxTab = 9;
// Applied in both directions to "repeat" and "increase", so those may run from -1000 to 1000;
// plant counts start at 0.
constexpr int kMaxCount = 1000;
constexpr int kMaxDepth = 100000;

// ---- the player's saved map ----
// The preferences file may come from anyone, so its map is held to what the garden can hold:
// one object on a place (the grid cell its position lies in), and no more records handed to the
// factory than the garden has room for objects (KMap::getObjectCapacity), the designer's counted
// first. Each record is judged before anything is made from it, and what it makes is judged by
// the placement the shop uses (KPlacement), as if the player had put it down there; one that
// fails is skipped and the level plays on without it.
enum SavedMapSkip {
    kSkipBadIndex,
    kSkipOffTheGarden,
    kSkipTakenPlace,
    kSkipPastTheCount,
    kSkipRefusedPlace,
    // Has two uses: the number of skip reasons (5), and the answer of SavedMapPlaces::judge when
    // there is no reason to skip. New reasons belong above it.
    kSkips,
    // Not skipped: put down on the nearest place the shop's answer takes. Told as the skips are.
    kMovedRefusedPlace = kSkips,
    // The number of kinds that are told, 6 with the moved one; it sizes the counters of
    // SavedMapSkips.
    kTold
};

// Keeps one flag for each grid cell and a count of the records used while a saved map is read. For
// each record readMapObjects asks judge before the factory runs, reports with handed afterwards,
// and calls settle if an object was made. The cell test is a quick first filter; the real
// footprint is judged by settle.
class SavedMapPlaces {
public:
    // A negative grid size is taken as 0, so the product below cannot turn into a huge size_t.
    // With no columns or rows cellOf answers -1 for any position, and judge refuses every record
    // as off the garden.
    explicit SavedMapPlaces(KMap& map)
        : map_(map),
          columns_(std::max(0, int(map.getGridSize().x))),
          rows_(std::max(0, int(map.getGridSize().y))),
          taken_(size_t(columns_) * size_t(rows_), false),
          capacity_(map.getObjectCapacity()) {
        // The designer's objects stand already; the saved map comes after them.
        for (const std::shared_ptr<KMapObject>& object : map.getAllObjects()) {
            // Marks the object's cell and also spends one of the capacity, so a garden that the
            // designer has filled leaves no room for saved records.
            handed(object->getPosition(), true);
        }
    }

    // Compares with >= because the designer's objects are counted without a limit and may already
    // exceed the capacity.
    bool full() const { return used_ >= capacity_; }
    int capacity() const { return capacity_; }

    // kSkips when a new object may stand at the position.
    SavedMapSkip judge(TVec2 position) const {
        const int cell = cellOf(position);
        // Has to come before the lookup in taken_, as -1 turned into a size_t would index far
        // outside the vector.
        if (cell < 0) return kSkipOffTheGarden;
        if (taken_[size_t(cell)]) return kSkipTakenPlace;
        if (full()) return kSkipPastTheCount;
        return kSkips;
    }

    // A record handed to the factory counts whether or not it made an object (an unknown name,
    // a variant without a record): the factory sees no more of them than the garden holds.
    void handed(TVec2 position, bool made) {
        const int cell = cellOf(position);
        // An object off the grid marks no cell, yet the count below still rises.
        if (made && cell >= 0) taken_[size_t(cell)] = true;
        ++used_;
    }

    // Places the object the factory made by the shop's answer, as if the player had put it
    // down where it stands, against the garden's paths and obstacles and the player's objects
    // placed before it (KPlacement::kPlayersObjects): off the map while it is judged, as a held
    // object is. A place the answer refuses (a garden saved
    // by an older shop, or a handed map's pots over one another and the paths) gives the
    // nearest place within a few cells that the answer takes, as long as the map's tries last;
    // the answer where it stood is returned, and the object is back on the map unless no place
    // took it.
    KPlacement settle(const std::shared_ptr<KMapObject>& object, bool* moved) {
        *moved = false;
        // Judged where it stands, on the map: taken there, it keeps its place among the map's
        // objects (their order colours the pots).
        KPlacement::PrepareGrid(map_, object, KPlacement::kPlayersObjects);
        const TVec2 home = object->getPosition();
        // The first judge takes the object where the factory put it. When it is taken the method
        // ends here, with the object neither removed nor added again, so its place in the map's
        // order stays.
        const KPlacement answer = judge(object);
        if (answer.taken()) return answer;
        bool taken = false;
        // Searches square rings outward, so the first place taken lies in the nearest ring. Ring 1
        // has 8 places and ring 2 has 16; all 12 rings together have 624. The tries are tested in
        // each loop head, so the search can end in the middle of a ring.
        for (int ring = 1; !taken && ring <= kSeekRings && tries_ < kSeekTries; ++ring) {
            for (int dy = -ring; !taken && dy <= ring && tries_ < kSeekTries; ++dy) {
                for (int dx = -ring; !taken && dx <= ring && tries_ < kSeekTries; ++dx) {
                    // Leaves out the inside of the square, which the smaller rings have tried
                    // already. For ring 2 the offset (1, -1) is passed over and (2, -1) is judged.
                    if (std::max(std::abs(dx), std::abs(dy)) != ring) continue;
                    // Offsets count from home, not from the last try: dx = -1, dy = 2 tries 40
                    // pixels left of home and 52 pixels further in y.
                    object->setPosition(home +
                                        TVec2(float(dx * kSeekStepX), float(dy * kSeekStepY)));
                    taken = judge(object).taken();
                }
            }
        }
        // Read before the object goes home again. It holds a usable place just when taken is true;
        // otherwise it is the last place that failed.
        const TVec2 found = object->getPosition();
        object->setPosition(home);
        // Its cells are free already (PrepareGrid): off the map without letting go of others'.
        map_.removeChild(object);
        // Without a taken place the object stays off the map. readMapObjects recognises that by
        // its parent, not by the returned answer, which is the refusal at home in both cases.
        if (taken) {
            // Moved: added again at the depth of its new place.
            *moved = true;
            object->setPosition(found);
            map_.addObject(object);
            // PrepareGrid freed the object's cells for the judging, so they are blocked again at
            // the new place.
            object->blockMapCells(object->getStandRect());
        }
        return answer;
    }

private:
    // The cell's index, or -1 off the grid (NaN included).
    int cellOf(TVec2 position) const {
        // The test is written as a negated "inside", because every comparison with NaN is false: a
        // NaN cell fails it and gives -1. A plain "outside" test would let NaN through to the int
        // casts below.
        const TVec2 cell = map_.pixelToCell(position);
        if (!(cell.x >= 0.0f && cell.x < float(columns_) && cell.y >= 0.0f &&
              cell.y < float(rows_))) {
            return -1;
        }
        // Row by row: on a grid 35 cells wide, cell (3, 2) has index 2 x 35 + 3 = 73. The casts
        // cut off fractions, which is rounding down here since both values are at least 0.
        return int(cell.y) * columns_ + int(cell.x);
    }

    // The shop's drag steps (a cell) and how far a refused object's place is sought; every
    // judge of a saved map counts toward its tries, so a map of many refused records costs a
    // bounded time and the rest of them are skipped.
    static constexpr int kSeekStepX = 40;
    static constexpr int kSeekStepY = 26;
    // Twelve rings reach 12 x 40 = 480 pixels sideways and 12 x 26 = 312 pixels up or down from
    // the object's home.
    static constexpr int kSeekRings = 12;
    // Shared by the whole map, not given to each record. A record refused everywhere costs 1 + 624
    // = 625 tries, so six of them use 3750 and a seventh gets 346. After that a record is still
    // judged where it stands, but no other place is sought.
    static constexpr int kSeekTries = 4096;

    KPlacement judge(const std::shared_ptr<KMapObject>& object) {
        // Counts the judge at home as well as those of the search; only the search stops at the
        // limit.
        ++tries_;
        return KPlacement::Judge(map_, object,
                                 object->getPosition() + TVec2(0.0f, float(KPlacement::kCellsDrop)),
                                 KPlacement::kPlayersObjects);
    }

    // A plain reference: the map must outlive this object. readMapObjects holds a shared pointer
    // to it for that time.
    KMap& map_;
    int columns_;
    int rows_;
    // Flags by cell index, set by handed and not cleared again. When settle moves an object, the
    // flag stays on the cell its record named.
    std::vector<bool> taken_;
    int capacity_;
    // Counts the designer's objects and the records handed to the factory, including those that
    // made no object.
    int used_ = 0;
    int tries_ = 0;
};

// What a saved map lost, told in a few lines however many records it had: the first record of
// each kind by name, then how many of that kind in all.
class SavedMapSkips {
public:
    // Takes the capacity for the wording of one message; it does not enforce it.
    explicit SavedMapSkips(int capacity) : capacity_(capacity) {}
    // The destructor writes the totals, so a copy would log them a second time.
    SavedMapSkips(const SavedMapSkips&) = delete;
    SavedMapSkips& operator=(const SavedMapSkips&) = delete;
    ~SavedMapSkips() {
        for (int kind = 0; kind < kTold; ++kind) {
            // A kind with a single record was told in full by skip. With five records on taken
            // places, the log has one line naming the first and one line here saying 5.
            if (counts_[kind] > 1) {
                VR50::LogWarning("Saved map: %d records %s in all: %s", counts_[kind],
                                 kind == kMovedRefusedPlace ? "moved" : "skipped",
                                 why(SavedMapSkip(kind)).c_str());
            }
        }
    }

    void skip(SavedMapSkip kind, const str& name, const char* detail = nullptr) {
        // The old count is tested and the new one stored in one step, so later records of a kind
        // are counted without a line of their own.
        if (counts_[kind]++ > 0) return;
        VR50::LogWarning(
            "Saved map: record \"%s\" %s: %s%s%s", name.c_str(),
            kind == kMovedRefusedPlace ? "moved to the nearest place the shop takes" : "skipped",
            why(kind).c_str(), detail ? ", " : "", detail ? detail : "");
    }

private:
    str why(SavedMapSkip kind) const {
        switch (kind) {
            case kSkipBadIndex:
                return "a stand index or variant out of range";
            case kSkipOffTheGarden:
                return "off the garden";
            case kSkipTakenPlace:
                return "on a place another object takes";
            case kSkipPastTheCount:
                return str::Format("past the %d objects the garden holds", capacity_);
            case kSkipRefusedPlace:
                return "where the shop would not put it down, nor anywhere near";
            case kMovedRefusedPlace:
                return "where it stood the shop would not put it down";
            // Listed so that the switch names each distinct value. kSkips has no label because it
            // equals kMovedRefusedPlace, and a switch cannot hold the same value twice.
            case kTold:
                break;
        }
        return str();
    }

    int capacity_;
    // Indexed by SavedMapSkip, all starting at zero.
    int counts_[kTold] = {};
};

// Gives a view into the caller's text without copying, so the text must outlive the result. Null
// counts as empty.
std::string_view trimmed(const char* text) {
    std::string_view view(text ? text : "");
    // std::isspace is undefined for negative values, and a plain char above 127 may be negative;
    // hence the cast.
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.front()))) {
        view.remove_prefix(1);
    }
    while (!view.empty() && std::isspace(static_cast<unsigned char>(view.back()))) {
        view.remove_suffix(1);
    }
    return view;
}

// Builds messages such as: level value: goal "12ab" is not a whole number. It does not return, so
// callers go on below it knowing that the value was good.
[[noreturn]] void refuse(const str& where, const char* field, std::string_view text,
                         const str& expected) {
    throw ExeptionLevel(where + ": " + field + " \"" + str(text) + "\" " + expected);
}

// A whole number from lo to hi; missing or empty text gives whenMissing (the documented default).
int checkedInt(const str& where, const char* field, const char* text, int whenMissing, int lo,
               int hi) {
    const std::string_view view = trimmed(text);
    // The default is returned without the range check, so it may lie outside lo to hi. readPlants
    // uses this: a missing "patience" gives 0, while a given one must be from 10 to 300.
    if (view.empty()) return whenMissing;
    long long value = 0;
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over.
    // Reading front() is allowed here because the empty text has already returned.
    const auto [end, error] = std::from_chars(view.data() + (view.front() == '+' ? 1 : 0),
                                              view.data() + view.size(), value);
    // Asked before the general test below, which would otherwise call a number too big for a long
    // long "not a whole number".
    if (error == std::errc::result_out_of_range) refuse(where, field, view, "is too large");
    // The end check is what refuses trailing text: "12ab" and "12.5" both parse as 12 but stop
    // short of the end.
    if (error != std::errc() || end != view.data() + view.size()) {
        refuse(where, field, view, "is not a whole number");
    }
    if (value < lo || value > hi) {
        refuse(where, field, view, str::Format("is outside %d to %d", lo, hi));
    }
    // The cast loses nothing, since the value lies between two ints.
    return int(value);
}

// A finite number from lo to hi; missing or empty text gives 0.
float checkedFloat(const str& where, const char* field, const char* text, float lo, float hi) {
    // std::strtod needs text that ends in a zero, which a view does not promise, so the trimmed
    // part is copied.
    const std::string text0(trimmed(text));
    if (text0.empty()) return 0.0f;
    char* end = nullptr;
    const double value = std::strtod(text0.c_str(), &end);
    // std::strtod accepts "inf" and "nan" and gives infinity for a number that is too large; the
    // finite test refuses all of these.
    if (end != text0.c_str() + text0.size() || !std::isfinite(value)) {
        refuse(where, field, text0, "is not a number");
    }
    if (value < lo || value > hi) {
        refuse(where, field, text0, str::Format("is outside %g to %g", double(lo), double(hi)));
    }
    return float(value);
}

// Null means that the child is missing and "" that it has no text. checkedInt treats both as
// missing, so a level file may leave an element empty to get the default.
const char* childTextOrNull(const TiXmlElement* element, const char* name) {
    const TiXmlElement* found = element ? element->FirstChildElement(name) : nullptr;
    return found ? (found->GetText() ? found->GetText() : "") : nullptr;
}

int checkedChild(const str& where, const TiXmlElement* element, const char* name, int whenMissing,
                 int lo, int hi) {
    return checkedInt(where, name, childTextOrNull(element, name), whenMissing, lo, hi);
}

int checkedAttribute(const str& where, const TiXmlElement* element, const char* name,
                     int whenMissing, int lo, int hi) {
    return checkedInt(where, name, element ? element->Attribute(name) : nullptr, whenMissing, lo,
                      hi);
}

// Gives the opening of an error message, such as: potdata record "pot1".
str recordName(const char* section, const str& name) {
    return str::Format("%s record \"%s\"", section, name.c_str());
}

// The ranges of the global variables the game reads; names not listed are kept as given.
struct GlobalRange {
    const char* name;
    // Both ends are allowed values. Doubles hold the whole-number ranges too, and these are cast
    // back to int for the check.
    double lo, hi;
    // Selects the check: a false value here means that "2.5" is refused as not whole.
    bool isFloat;
};

// Found by exact name, case included. A range applies to a value that is given; an empty one
// passes, even where the lower end is above 0.
const GlobalRange kGlobalRanges[] = {
    {"levelsPVenue", 1, 100, false},
    {"walkingSpeed", 2, 8, false},
    {"start_money", 0, 1000, false},
    {"cutChain", 0, 1, false},
    {"timeCutChain", 0, 60000, false},
    {"goBackTime", 0, 1, false},
    {"dragsoil", 0, 1, false},
    {"dragheadphone", 0, 1, false},
    {"antibug_mixed", 0, 1, false},
    {"haltTimeDoneRequest", 0, 10, true},
    {"haltTimeColorMatch", 0, 10, true},
    {"haltTimeChaining1", 0, 10, true},
    {"haltTimeChaining2", 0, 10, true},
    {"haltTimeChaining3", 0, 10, true},
    {"haltTimeCheckOut1", 0, 10, true},
    {"haltTimeCheckOut2", 0, 10, true},
    {"haltTimeCheckOut3", 0, 10, true},
    {"haltTimePowerTokens", 0, 60, true},
    {"incrementHeartsStressClock", 0, 10, false},
    {"incrementHeartsBirds", 0, 10, false},
    {"heartsBeverage", 0, 10, false},
    {"fastRequest", 0, 1, false},
    {"timeTakesRequestWater", 0, 10, false},
    {"timeTakesRequestVaporaizer", 0, 10, false},
    {"timeTakesRequestScissor", 0, 10, false},
    {"timeTakesRequestTalk", 0, 10, false},
    {"timeTakesRequestMusic", 0, 10, false},
    {"timeTakesRequestharvest", 0, 10, false},
    {"timeTakesRequestPerfume", 0, 10, false},
    {"timeTakesRequestIce", 0, 10, false},
    {"timeTakesRequestCloth", 0, 10, false},
    {"timePlantSeed", 0, 10, false},
    {"timePlantRemove", 0, 10, false},
    {"timeTakesFixPot", 0, 10, false},
    {"timeTakesCater", 0, 10, false},
    {"anticatspeed", 0, 10, true},
    {"antiantspeed", 0, 10, true},
    {"timeTakesHealDisease", 0, 10, false},
    {"timeTakesSecureWind", 0, 10, false},
    {"speedHeartsCater", 1, 60, false},
    {"speedHeartsAnt", 1, 60, false},
    {"speedHeartsDisease", 1, 60, false},
    {"timeTakesDisease", 1, 60, false},
    {"timeTakesAnt", 1, 60, false},
    {"timeTakesWind", 0, 60, false},
    {"timeDisapearWind", 0, 60, false},
    {"timeTakesFire", 0, 60, false},
    {"transition_pre_broke_pot", 0, 60, false},
    {"timeStayPotBees", 0, 60, false},
    {"fertilizeIncreasePer", 0, 100, false},
    {"timeRestoreBeverage", 1, 120, false},
    {"timeRestoreBirdFood", 1, 120, false},
    {"timeReloadRadio", 1, 120, false},
    {"timeTurnOnRadio", 1, 120, false},
    {"tokenTimeDisapear", 1, 60, false},
    {"walkToToken", 0, 1, false},
    {"createtokenFengshuiTime", 1, 300, false},
    {"MaxToken", 1, 100, false},
    {"score_remain_time", 0, 100, true},
    {"score_color_match", 0, 100, true},
    {"score_chaining", 0, 100, true},
    {"score_checkout", 0, 100, true},
    {"score_doneRequest", 0, 100, true},
    {"beexoffset", -200, 200, false},
    {"beeyoffset", -200, 200, false},
    {"expert_stars_x", 0, 1024, false},
    {"expert_stars_y", 0, 768, false},
};

// The range of a numbered family ("tokenslevel1".."tokenslevel15", "locatePotsFrom1X",
// "x1Rect2"...); false for a name of no family.
bool familyRange(const std::string& name, GlobalRange& range) {
    // Matches prefix, digits and suffix. For "locatePotsFrom12X" the prefix has 14 characters and
    // the suffix 1, so characters 14 and 15 must be digits.
    auto numbered = [&name](const char* prefix, const char* suffix) {
        const size_t p = std::strlen(prefix), s = std::strlen(suffix);
        // The <= demands at least one character for the number, so "tokenslevel" alone is no
        // member of the family. It also keeps the subtraction for the suffix from going below
        // zero.
        if (name.size() <= p + s || name.compare(0, p, prefix) != 0 ||
            name.compare(name.size() - s, s, suffix) != 0) {
            return false;
        }
        for (size_t i = p; i < name.size() - s; ++i) {
            if (!std::isdigit(static_cast<unsigned char>(name[i]))) return false;
        }
        return true;
    };
    if (numbered("tokenslevel", "")) {
        // The name stays empty because callers read just the limits and the kind from a family's
        // range.
        range = {"", 1, 1000, false};
        return true;
    }
    for (const char* prefix : {"locatePotsFrom", "locatePotsTo"}) {
        for (const char* suffix : {"X", "Y"}) {
            if (numbered(prefix, suffix)) {
                // Cell coordinates, 0 to 34.
                range = {"", 0, kMapCells - 1, false};
                return true;
            }
        }
    }
    for (const char* prefix : {"x1Rect", "y1Rect", "x2Rect", "y2Rect"}) {
        if (numbered(prefix, "")) {
            range = {"", 0, kMapCells - 1, false};
            return true;
        }
    }
    return false;
}

// Leaves range untouched when it answers false, so callers must test the result before reading it.
bool findGlobalRange(const std::string& key, GlobalRange& range) {
    if (familyRange(key, range)) return true;
    for (const GlobalRange& entry : kGlobalRanges) {
        if (key == entry.name) {
            range = entry;
            return true;
        }
    }
    return false;
}

// Works through its exception alone: the numbers read are dropped, and readVenueGlobals stores the
// text as it was given. A name without a range is not checked.
void checkGlobal(const str& name, const char* text) {
    GlobalRange range{};
    if (!findGlobalRange(name.c_str(), range)) return;
    const str where = recordName("global", name);
    if (range.isFloat) {
        (void)checkedFloat(where, "value", text, float(range.lo), float(range.hi));
    } else {
        (void)checkedInt(where, "value", text, 0, int(range.lo), int(range.hi));
    }
}

// atoi of the child's text; whenMissing / whenEmpty otherwise.
int childInt(const TiXmlElement* element, const char* name, int whenMissing = 0,
             int whenEmpty = 0) {
    // The lenient reader for a child number: it does not throw, so one odd value in the player's
    // garden cannot refuse the level. Callers must check the range themselves, as readMapObjects
    // does.
    return element ? getXmlChildInt(element, name, whenMissing, whenEmpty) : whenMissing;
}

str childText(const TiXmlElement* element, const char* name) {
    return element ? getXmlChildText(element, name, "") : str();
}

str elementName(const TiXmlElement* element) {
    return str(element->Value());
}

// A pot that a venue's first level starts with. The item must be "pot" and one digit, because
// startingGarden reads the variant from its fourth character.
struct StartingPot {
    int level;
    const char* item;
    int x, y;
    int standPos;  // -1: keep the factory's
};

// Used in two ways: loadVenueMapObjects makes these pots when their level is played, and
// startingGarden writes them as a saved map when a later level of the venue cannot read the
// player's own.
const StartingPot kStartingPots[] = {
    {1, "pot1", 200, 312, -1},  {1, "pot1", 200, 520, 1},   {11, "pot1", 200, 312, -1},
    {11, "pot2", 320, 416, 1},  {21, "pot1", 300, 300, -1}, {21, "pot1", 600, 300, -1},
    {21, "pot2", 740, 300, 1},  {31, "pot2", 400, 494, 1},  {31, "pot2", 600, 494, -1},
    {41, "pot3", 760, 312, -1}, {41, "pot1", 200, 312, 0},  {41, "pot1", 400, 312, 1},
    {41, "pot2", 400, 520, 1},
};

// One name serves two stores: the designer's file in the level folder, and the user setting that
// holds the player's garden.
str mapFileName(int level) {
    return str::Format("maplevel%d.xml", level);
}

}  // namespace

// Gives the names of the globals that a disaster needs, for readDisasters to refuse the level if
// one is empty. A kind without an entry, such as "rain", gives an empty list and so has nothing to
// check.
std::vector<str> KLoadGame::disasterTuning(const str& kind, int venue) {
    // What each disaster's steps read once it is scheduled: a value left out reads 0, which
    // makes an attack or a critical disease take every heart at once and the work instant.
    static const struct {
        const char* kind;
        std::vector<const char*> names;
    } kTuning[] = {
        {"ants", {"timeTakesAnt", "antiantspeed", "speedHeartsAnt"}},
        {"caterpillar", {"timeTakesCater", "anticatspeed", "speedHeartsCater"}},
        {"disease", {"timeTakesDisease", "speedHeartsDisease", "timeTakesHealDisease"}},
        {"broke_pot", {"transition_pre_broke_pot", "timeTakesFixPot"}},
        {"wind", {"timeTakesWind", "timeDisapearWind", "timeTakesSecureWind"}},
        {"beeswarm", {"timeStayPotBees"}},
        {"fire", {"timeTakesFire"}},
        {"dogs", {"timeTakesdogs"}},
    };
    std::vector<str> names;
    for (const auto& entry : kTuning) {
        if (kind != entry.kind) continue;
        for (const char* name : entry.names) names.emplace_back(name);
    }
    // Adds seven names to the one from the table; for venue 2 they include "dogspeed2" and
    // "dogstartx2". The venue has no effect on other kinds.
    if (kind == "dogs") {
        // The dog's legs are read for the current venue's number.
        for (const char* name : {"dogstartx%d", "dogstarty%d", "dogpointAx%d", "dogpointAy%d",
                                 "dogscapepoint%d", "dogspeed%d", "timeTakesdogsLeave%d"}) {
            names.push_back(str::Format(name, venue));
        }
    }
    return names;
}

// Gives the limits of the level's top-level numbers, both ends included. An unknown name answers
// false and leaves lo and hi as they were.
bool KLoadGame::levelValueRange(const char* name, int& lo, int& hi) {
    constexpr int kMaxPoints = 10000000;  // as the goals' scores
    // The clock runs from half a minute to a quarter of an hour; the expert mark is a share of it.
    static const struct {
        const char* name;
        int lo, hi;
    } kRanges[] = {{"goal", 0, kMaxPoints},
                   {"expert", 0, kMaxPoints},
                   {"duration", 30, 900},
                   {"durationExpert", 1, 100},
                   {"baseScore", 0, kMaxPoints}};
    for (const auto& range : kRanges) {
        if (std::strcmp(range.name, name) != 0) continue;
        lo = range.lo;
        hi = range.hi;
        return true;
    }
    return false;
}

// Opens the ranges of this file's global table and number families to other code. The outputs are
// written only when it answers true.
bool KLoadGame::globalRange(const str& name, double& lo, double& hi, bool& isFloat) {
    GlobalRange range{};
    if (!findGlobalRange(name.c_str(), range)) return false;
    lo = range.lo;
    hi = range.hi;
    isFloat = range.isFloat;
    return true;
}

// The index is the colour's number, so the order of the names matters. An unknown or empty name
// gives 5, which lies outside the four known numbers.
int ReadColorName(const str& name) {
    static const char* const kNames[] = {"blue", "red", "green", "yellow"};
    for (int i = 0; i < 4; ++i) {
        if (name == kNames[i]) return i;
    }
    return 5;
}

// Names are matched exactly, so files must use these spellings. An unknown name gives 5, the same
// number as "water".
int ReadRequestKind(const str& name) {
    static const struct {
        const char* name;
        int kind;
    } kKinds[] = {{"water", 5},  {"vaporaizer", 8},   {"scissor", 9},  {"talk", 10},
                  {"music", 11}, {"removemusic", 12}, {"harvest", 13}, {"perfume", 14},
                  {"ice", 15},   {"cloths", 16}};
    for (const auto& entry : kKinds) {
        if (name == entry.name) return entry.kind;
    }
    return 5;
}

// Takes a shared pointer but keeps a weak one, so the loader does not keep the stage alive.
KLoadGame::KLoadGame(std::shared_ptr<KStage> stage) : stage_(std::move(stage)) {}

// The difficulty is asked on each call. It changes the level file alone: the map files have one
// name for both difficulties.
str KLoadGame::levelFileName(int level) {
    return isHardDifficulty() ? str::Format("level%d_hard.xml", level)
                              : str::Format("level%d.xml", level);
}

// Depends on the globals of the level last read, so in a load it must come after readVenueGlobals.
// A missing, zero or negative number gives the built-in count, with a warning each time it is
// asked.
int KLoadGame::levelsPerVenue() {
    const int perVenue = KGameGlobal::getInt("levelsPVenue", 0);
    if (perVenue > 0) return perVenue;
    VR50::LogWarning("Level file gives no positive \"levelsPVenue\"; using %d", kLevelsPerVenue);
    return kLevelsPerVenue;
}

// True when the whole level was read. On false the error has been shown, but whatever the readers
// stored before it stays in the stage and the globals; nothing is rolled back here.
bool KLoadGame::loadLevel(int level) {
    const str fileName = levelFileName(level);
    const std::shared_ptr<sDocumentData> document =
        loadXmlDocument(kLevelFolder, fileName, true, nullptr);
    // Two stages of failure: this block covers a file that cannot be parsed or has no root, the
    // next one covers bad contents. The root must not be touched before this block has passed.
    try {
        str message;
        if (findXmlError(document, message)) throw ExeptionLevel(message);
        if (document->root == nullptr) throw ExeptionLevel("No root element on " + fileName);
    } catch (const ExeptionLevel& error) {
        KErrorHandler::showException(KErrorHandler::kLevelError, error);
        return false;
    }

    const TiXmlElement* root = document->root;
    try {
        // First, because levelsPerVenue and readDisasters ask for values that this call stores.
        readVenueGlobals(root);
        readObstacleLists(root);
        // Before pot data, goals and disasters, since all three look plants up by name in the
        // schedule that this fills.
        readPlants(root);
        readPotData(root);
        // After the pot data, because the factory refuses pot variants that the level lacks.
        loadVenueMapObjects(level);
        readGoals(root);
        readUpgrades(root);
        readScores();
        // Needs both the plants and the globals: it resolves plant names and checks that each
        // tuning value is present.
        readDisasters(root);
        readNewMapObjects(root);
        readFengShuiZones(root);
        readNewPots(root);
        // The first level of a venue starts from the designer files alone.
        if (FirstLevelOfVenue(level) != level) {
            // The garden continues from the level before: level 12 starts from what was saved
            // after level 11. Null means either that nothing was saved or that the text was
            // refused; the test below tells the two apart by the stored text.
            std::shared_ptr<TiXmlDocument> previous = loadPreviousPlayerMap(level);
            // A saved garden refused whole (its parse logged why) would leave a level with
            // nothing to sow: the player gets the venue's starting pots instead.
            if (!previous && KGameGlobal::getUserString(mapFileName(level - 1), "").IsNotEmpty()) {
                VR50::WriteLogLine(
                    "The saved garden of level %d was not read: the venue's starting "
                    "garden is used",
                    level - 1);
                previous = loadProfileDocument(startingGarden(level));
            }
            // The arguments mean: no records marked for one level, no level number, and not
            // trusted. With level -1 the objects match no file in saveMapLevel, so the player's
            // pots do not end up in a designer map.
            if (previous) readMapObjects(previous->RootElement(), false, -1, false);
        }
        // Last, because colours are dealt out to the pots on the map in order, and the restored
        // pots must be among them.
        readPotColors(root);
    } catch (const std::exception& error) {
        KErrorHandler::showError(KErrorHandler::kLevelError,
                                 str(error.what()) + " on assets/" + kLevelFolder + fileName);
        return false;
    }
    return true;
}

void KLoadGame::readVenueGlobals(const TiXmlElement* root) {
    const std::shared_ptr<KGameGlobal> global = KGameGlobal::getInstance();
    // Without this a value of the previous level would remain where this file has none, and the
    // check for missing disaster values would not notice.
    global->clearValues();
    // A name found in several sections is set once for each of them, with "globalGame" last.
    for (const char* section : {"globalVenues", "globalVenue", "globalGame"}) {
        const TiXmlElement* element = child(root, section);
        for (const TiXmlElement* value = element ? element->FirstChildElement() : nullptr; value;
             value = value->NextSiblingElement()) {
            const char* text = value->GetText();
            // Checked before it is stored, so a bad value stops the load without entering the
            // globals.
            checkGlobal(elementName(value), text);
            global->setValue(elementName(value), str(text ? text : ""));
        }
    }
}

// Gives pixels, whichever form the record uses. A non-empty where makes it strict: a bad number
// throws with that name in the message. An empty one reads leniently and leaves the checks to the
// caller. A null element or one without coordinates gives (0, 0).
TVec2 KLoadGame::readPosition(const TiXmlElement* element, const str& where) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return TVec2();
    if (element == nullptr) return TVec2();
    const bool strict = where.IsNotEmpty();
    // Pixel coordinates win when a record has both forms.
    if (const TiXmlElement* loc = child(element, "loc")) {
        if (strict) {
            return TVec2(float(checkedChild(where, loc, "x", 0, 0, kMapWidthPx)),
                         float(checkedChild(where, loc, "y", 0, 0, kMapHeightPx)));
        }
        return TVec2(float(childInt(loc, "x")), float(childInt(loc, "y")));
    }
    // Cells are turned into pixels by the map, so callers deal with one unit. Strict reading
    // allows 0 to 34 on both axes.
    if (const TiXmlElement* grid = child(element, "locGrid")) {
        const TVec2 cell = strict
                               ? TVec2(float(checkedChild(where, grid, "x", 0, 0, kMapCells - 1)),
                                       float(checkedChild(where, grid, "y", 0, 0, kMapCells - 1)))
                               : TVec2(float(childInt(grid, "x")), float(childInt(grid, "y")));
        const std::shared_ptr<KMap> map = stage->getMap();
        return map ? map->cellToPixel(cell) : TVec2();
    }
    return TVec2();
}

// Each record is a rectangle between two corner cells. What happens to it depends on list: walking
// obstacles may carry a cost, while the two editing lists carry an asset number.
void KLoadGame::readObstacleCells(const TiXmlElement* section, int list) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (section == nullptr || !map) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        const str where = recordName(section->Value(), elementName(record));
        const str cost = getXmlAttribute(record, "cost", "");
        // The presence of the attribute decides the branch below, so it is tested as text first.
        // If it is given, the cost must be from 1 to 1000.
        const int costValue =
            cost.IsNotEmpty() ? checkedAttribute(where, record, "cost", 0, 1, 1000) : 0;
        const int value = checkedAttribute(where, record, "idAsset", 0, 0, 1000000);
        // Positions come back in pixels even when the file gives cells, so both corners are
        // converted to cells here.
        const TVec2 topLeft = map->pixelToCell(readPosition(child(record, "topleft"), where));
        TVec2 bottomRight = map->pixelToCell(readPosition(child(record, "bottomright"), where));
        // A missing corner reads as pixel (0, 0). Cell (0, 0) is therefore taken to mean "not
        // given", and the rectangle shrinks to the top-left cell.
        if (bottomRight.x == 0 && bottomRight.y == 0) bottomRight = topLeft;
        switch (list) {
            case kWalk:
                // With a cost the cells get dearer to cross and are not added as an obstacle;
                // without one they are.
                if (cost.IsNotEmpty()) {
                    map->setCellsExtraCost(topLeft, bottomRight, costValue);
                } else {
                    map->addWalkObstacle(topLeft, bottomRight);
                }
                break;
            case kEdit:
                map->addEditObstacle(topLeft, bottomRight, value);
                break;
            default:
                map->addEditDecObstacle(topLeft, bottomRight, value);
                break;
        }
    }
}

void KLoadGame::readObstacleLists(const TiXmlElement* root) {
    readObstacleCells(child(root, "mapObstaclesWalk"), kWalk);
    readObstacleCells(child(root, "mapObstaclesEdit"), kEdit);
    readObstacleCells(child(root, "mapObstaclesEditDec"), kEditDec);
}

// Each plant goes to the schedule, whose numbering the pot flags, goals and disasters use
// afterwards. Patience and request times are given in seconds and kept in milliseconds: 30 becomes
// 30000.
void KLoadGame::readPlants(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "plants");
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (section == nullptr || !schedule) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        auto plant = std::make_shared<sPlantData>();
        plant->id = getXmlAttribute(record, "id", "");
        const str where = recordName("plants", plant->id);
        // The other records find a plant by its id, so one without an id is refused outright.
        if (plant->id.IsEmpty()) refuse(where, "id", "", "is missing");
        plant->color = ReadColorName(childText(record, "color"));
        plant->patience = MsFromWholeSeconds(checkedChild(where, record, "patience", 0, 10, 300));
        plant->startCountHearts = checkedChild(where, record, "startCountHearts", 0, 1, 10);
        plant->customer = checkedChild(where, record, "customer", 0, 0, 1000);
        // A record without "request" has no requests.
        const TiXmlElement* requests = child(record, "request");
        for (const TiXmlElement* request = requests ? requests->FirstChildElement() : nullptr;
             request; request = request->NextSiblingElement()) {
            // Requests keep the order of the file.
            plant->requests.push_back(std::make_shared<KRequest>(
                ReadRequestKind(elementName(request)), -1,
                MsFromWholeSeconds(checkedChild(where, request, "time", 0, 0, kMaxSeconds)), str(),
                0));
        }
        // The handler and the schedule share one plant object, so a change made through one is
        // seen by the other. The handler must come first, as the move below empties the pointer.
        if (const std::shared_ptr<KPlantHandler> handler = stage->getPlantHandler()) {
            handler->addPlantDef(plant);
        }
        schedule->addPlantDef(std::move(plant));
    }
}

// Needs readPlants to have run: the flags for the plants that a pot takes are sized and indexed by
// the schedule's plant list.
void KLoadGame::readPotData(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "potdata");
    const std::shared_ptr<KMap> map = stage->getMap();
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (section == nullptr || !map || !schedule) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        auto pot = std::make_shared<sPotData>();
        pot->id = getXmlAttribute(record, "id", "");
        const str where = recordName("potdata", pot->id);
        pot->capacity = checkedChild(where, record, "capacity", 1, 1, 3);
        pot->timePrepare =
            MsFromWholeSeconds(checkedChild(where, record, "timePrepare", 0, 0, kMaxSeconds));
        pot->assetPath = childText(record, "assetPath");
        // One flag for each plant, all off. A plant added to the schedule later would have no
        // flag.
        pot->plants.assign(size_t(schedule->getPlantDefCount()), false);
        pot->countYield = checkedChild(where, record, "countYield", 0, 0, 1000);
        pot->speedYield = checkedChild(where, record, "speedYield", 0, 0, 1000);
        pot->startYield = checkedChild(where, record, "startYield", 0, 0, 1000);
        pot->soilUses = checkedChild(where, record, "soilUses", 0, 0, 1000);
        const TiXmlElement* plants = child(record, "plants");
        for (const TiXmlElement* plant = plants ? plants->FirstChildElement() : nullptr; plant;
             plant = plant->NextSiblingElement()) {
            const str name = elementName(plant);
            if (name == "all") {
                // Turns every flag on and ends the reading, since further names could add nothing.
                pot->plants.assign(pot->plants.size(), true);
                break;
            }
            const int index = schedule->findPlantDef(name);
            // A name that is no plant costs a warning here and the pot still loads, unlike in a
            // goal, where it refuses the level.
            if (index < 0) {
                VR50::LogWarning("Pot \"%s\" names the unknown plant \"%s\"; ignored",
                                 pot->id.c_str(), name.c_str());
                continue;
            }
            pot->plants[size_t(index)] = true;
        }
        if (const TiXmlElement* autoRequest = child(record, "autoRequest")) {
            for (const TiXmlElement* request = autoRequest->FirstChildElement(); request;
                 request = request->NextSiblingElement()) {
                pot->autoRequests.push_back(ReadRequestKind(elementName(request)));
            }
        }
        map->addPotData(std::move(pot));
    }
}

// Builds the designer's part of the garden from the venue's map files up to this level, then adds
// the starting pots. It runs before the saved garden is read, so that saved records are judged
// against these objects.
void KLoadGame::loadVenueMapObjects(int level) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (!map) return;
    // Before anything is placed, as all the objects that follow go onto this map.
    map->setUp();
    const int first = FirstLevelOfVenue(level, levelsPerVenue());
    // With ten levels to a venue, level 13 reads the maps of levels 11, 12 and 13, so that objects
    // placed earlier in the venue are still there.
    for (int file = first; file <= level; ++file) {
        // A missing or broken designer file places nothing.
        const std::shared_ptr<sDocumentData> document =
            loadXmlDocument(kLevelFolder, mapFileName(file), true, nullptr);
        if (!document->hasError() && document->root) {
            // Records marked for one level count just in the level's own file: maps 11 and 12
            // leave theirs out when level 13 is loaded.
            readMapObjects(document->root, file == level, file, true);
        }
    }
    const std::shared_ptr<KLoaderMapObjects> factory = map->getLoaderMapObjects();
    if (!factory) return;
    for (const StartingPot& pot : kStartingPots) {
        // The table has entries for the first level of a venue alone, so on other levels this loop
        // makes nothing.
        if (pot.level != stage->getCurrentLevel()) continue;
        const std::shared_ptr<KMapObject> object =
            factory->createObject(pot.item, TVec2(float(pot.x), float(pot.y)), "", 0, 0);
        // 0 is a real stand index and is set; -1 leaves what the factory chose.
        if (object && pot.standPos >= 0) object->setStandPos(pot.standPos);
    }
}

// One reader with two policies. For trusted data a bad number or a refusal by the factory throws
// and ends the load. Otherwise bad records are skipped and counted, and each object made must also
// pass settle. takeLevelOnly admits records whose "allLevels" is 0, and level is the number
// stamped on the objects.
void KLoadGame::readMapObjects(const TiXmlElement* root, bool takeLevelOnly, int level,
                               bool trusted) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (!map || root == nullptr) return;
    map->prepareDecorationPlaces(true);
    map->preparePotPlaces(true);
    const std::shared_ptr<KLoaderMapObjects> factory = map->getLoaderMapObjects();
    const TiXmlElement* objects = child(root, "mapobjects");
    if (objects == nullptr || !factory) return;
    // The profile's map is checked before anything is made from it (see SavedMapPlaces).
    std::unique_ptr<SavedMapPlaces> places;
    std::unique_ptr<SavedMapSkips> skips;
    if (!trusted) {
        // Made after the designer's objects are on the map, because its constructor counts them
        // and marks their cells.
        places = std::make_unique<SavedMapPlaces>(*map);
        skips = std::make_unique<SavedMapSkips>(places->capacity());
    }
    for (const TiXmlElement* record = objects->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        // A missing or empty "allLevels" counts as 1. writeMapObject relies on this and writes the
        // element only for 0.
        const int allLevels = childInt(record, "allLevels", 1, 1);
        if (allLevels == 0 && !takeLevelOnly) continue;
        const str name = elementName(record);
        // Asked before the record is read further, so once the garden is full the rest of a long
        // list is merely counted.
        if (places && places->full()) {
            skips->skip(kSkipPastTheCount, name);
            continue;
        }
        // The designer's files are level data: a bad value refuses the level. The player's map
        // is checked below and loses only the bad record.
        const str where = trusted ? recordName("mapobjects", name) : str();
        const int standPos = trusted ? checkedChild(where, record, "standPos", 0, 0, kMaxStandIndex)
                                     : childInt(record, "standPos");
        const int subtype = trusted ? checkedChild(where, record, "subtype", 0, 0, kMaxVariant)
                                    : childInt(record, "subtype");
        const TVec2 position = readPosition(record, where);
        if (places) {
            // The lenient reader lets any int through, including negative ones, so the limits that
            // checkedChild applies to trusted files are applied here by hand.
            if (standPos < 0 || standPos > kMaxStandIndex || subtype < 0 || subtype > kMaxVariant) {
                skips->skip(kSkipBadIndex, name);
                continue;
            }
            // Before the factory runs, so a record off the grid or on a taken cell makes no object
            // at all.
            const SavedMapSkip skip = places->judge(position);
            if (skip != kSkips) {
                skips->skip(skip, name);
                continue;
            }
        }
        // A placement name would put the object where the record's checked position is not; the
        // player's map never writes one (its "loc" holds x and y).
        const TiXmlElement* loc = child(record, "loc");
        const char* locText = trusted && loc ? loc->GetText() : nullptr;
        const std::shared_ptr<KMapObject> object =
            factory->createObject(name, position, str(locText ? locText : ""), standPos, subtype);
        // Counts the record even when no object came of it; its cell is marked only if one did.
        if (places) places->handed(position, object != nullptr);
        // Asked straight after createObject, so that the reason belongs to this record.
        const str refusal = factory->takeRefusal();
        // A designer file that names a pot variant or plant kind the level lacks is broken; the
        // player's saved map only loses that record.
        if (!object && trusted && refusal.IsNotEmpty()) {
            throw ExeptionLevel("Map object \"" + name + "\": " + refusal);
        }
        // An item that made no object without giving a reason is passed over in silence, even in a
        // designer file.
        if (!object) continue;
        if (places) {
            bool moved = false;
            // The answer is the verdict at the record's own place, so both messages below explain
            // why that place was refused, not where the object went.
            const KPlacement answer = places->settle(object, &moved);
            if (moved) {
                // A moved object is reported like a skip but is kept, and goes on to the lines
                // below.
                skips->skip(kMovedRefusedPlace, name, KPlacement::Describe(answer.verdict));
            } else if (object->getParent() != map) {
                skips->skip(kSkipRefusedPlace, name, KPlacement::Describe(answer.verdict));
                continue;
            }
        }
        object->setAllLevels(allLevels != 0);
        // saveMapLevel uses this number to choose the file that an object belongs in.
        object->setLevel(level);
    }
    // The placements judged above prepared their own grids; the callers read this one.
    if (places) {
        map->prepareDecorationPlaces(true);
        map->preparePotPlaces(true);
    }
}

// Sets the level's targets and clock, then its harvest goals. Missing numbers read as 0, while
// given ones must fit the limits of levelValueRange.
void KLoadGame::readGoals(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KGameData> data = stage->getGameData();
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (!data) return;
    const auto value = [root](const char* name) {
        int lo = 0, hi = 0;
        levelValueRange(name, lo, hi);
        return checkedChild("level value", root, name, 0, lo, hi);
    };
    constexpr int kMaxPoints = 10000000;
    data->setGoal(value("goal"));
    data->setExpertGoal(value("expert"));
    // Kept in seconds, as it also limits the goals' times below; the game data gets milliseconds.
    const int duration = value("duration");
    data->setLevelDuration(MsFromWholeSeconds(duration));
    data->setExpertTime(value("durationExpert"));
    data->setBaseScore(value("baseScore"));

    const TiXmlElement* section = child(root, "goalHarvest");
    if (section == nullptr) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        // Records with a "phone" attribute are no goals here and are passed over before any check.
        if (getXmlAttribute(record, "phone", "").IsNotEmpty()) continue;
        const str where = recordName("goalHarvest", elementName(record));
        // Without a schedule no plant can be found, so any goal record then refuses the level.
        const int plant = schedule ? schedule->findPlantDef(elementName(record)) : -1;
        // A goal no plant can meet could never be completed, nor the level won.
        if (plant < 0)
            refuse(where, "plant", elementName(record).View(), "is no plant of the level");
        const int count = checkedAttribute(where, record, "count", 0, 1, 20);
        const int scores = checkedAttribute(where, record, "scores", 0, 0, kMaxPoints);
        // A goal must come due within the level: with a duration of 120 a time of 130 is refused.
        // A level without a duration allows up to an hour.
        const int time =
            checkedAttribute(where, record, "time", 0, 0, duration > 0 ? duration : kMaxSeconds);
        const int wait = checkedAttribute(where, record, "duration", 0, 0, kMaxSeconds);
        data->addHarvestGoal(plant, count, scores, -1, MsFromWholeSeconds(time),
                             MsFromWholeSeconds(wait));
    }
    // Once all goals have been added, so the first choice is made from the full list. A level
    // without the section returns earlier and schedules none.
    data->scheduleNextGoal();
}

// The type attribute picks the class; a type with no case here gives a plain KUpgrade. Each
// constructor reads the record itself, so readUpgrades has to check the numbers before calling
// this.
std::shared_ptr<KUpgrade> KLoadGame::createUpgrade(const TiXmlElement& record) {
    switch (KUpgrade::typeFromString(getXmlAttribute(&record, "type", ""))) {
        case KUpgrade::kDecoration:
            return std::make_shared<KUpgradeDecoration>(record);
        case KUpgrade::kObject:
            return std::make_shared<KUpgradeObject>(record);
        case KUpgrade::kIncrease:
            return std::make_shared<KUpgradeIncrease>(record);
        case KUpgrade::kFengShui:
            return std::make_shared<KUpgradeFengShui>(record);
        default:
            return std::make_shared<KUpgrade>(record);
    }
}

// An entry is either one upgrade or a chain, whose records must be bought in order because each
// names the one before it as its prerequisite.
void KLoadGame::readUpgrades(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "upgrades");
    const std::shared_ptr<KUpgradesHandler> handler = stage->getUpgradesHandler();
    if (section == nullptr || !handler) return;
    auto add = [&](const TiXmlElement* record, const std::shared_ptr<KUpgrade>& prerequisite) {
        // The numbers are checked here; the upgrade reads them as given.
        const str where = recordName("upgrades", elementName(record));
        // These calls are made for their exceptions; the values they return are not used.
        checkedAttribute(where, record, "price", 0, 0, kMaxPrice);
        checkedAttribute(where, record, "startOnlevel", 0, 0, kMaxLevel);
        checkedAttribute(where, record, "tab", -1, -1, kMaxTab);
        checkedAttribute(where, record, "repeat", 0, -kMaxCount, kMaxCount);
        checkedAttribute(where, record, "increase", 0, -kMaxCount, kMaxCount);
        checkedAttribute(where, record, "z", 0, -kMaxDepth, kMaxDepth);
        for (const char* plant : KUpgrade::kPlantNames) {
            checkedAttribute(where, record, plant, 0, 0, kMaxCount);
        }
        if (const TiXmlElement* assets = record->FirstChildElement("assets")) {
            for (const TiXmlElement* asset = assets->FirstChildElement(); asset;
                 asset = asset->NextSiblingElement()) {
                checkedAttribute(where, asset, "z", 0, -kMaxDepth, kMaxDepth);
            }
        }
        const std::shared_ptr<KUpgrade> upgrade = createUpgrade(*record);
        // Set before the handler receives the upgrade, so it is not seen there without its
        // prerequisite.
        upgrade->prerequisite = prerequisite;
        handler->addUpgrade(upgrade);
        return upgrade;
    };
    for (const TiXmlElement* entry = section->FirstChildElement(); entry;
         entry = entry->NextSiblingElement()) {
        // Children alone do not make a chain, since a single upgrade may have an "assets" child.
        // The missing type is what marks a chain.
        const bool chain =
            entry->FirstChildElement() != nullptr && getXmlAttribute(entry, "type", "").IsEmpty();
        if (!chain) {
            add(entry, nullptr);
            continue;
        }
        // Starts empty for each chain: in a chain A, B, C the first has no prerequisite, B needs A
        // and C needs B.
        std::shared_ptr<KUpgrade> previous;
        for (const TiXmlElement* record = entry->FirstChildElement(); record;
             record = record->NextSiblingElement()) {
            previous = add(record, previous);
        }
    }
}

void KLoadGame::readScores() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KGameData> data = stage->getGameData();
    if (!data) return;
    // Plain data: no includes, no links.
    const std::shared_ptr<sDocumentData> document = loadXmlFile(kLevelFolder, kScoresFile, nullptr);
    // A missing or broken score file does not refuse the level; the scores are then left as they
    // are.
    if (document->hasError() || document->root == nullptr) return;
    const TiXmlElement* scores = child(document->root, "scores");
    if (scores == nullptr) return;
    // In the rows with action 3 the subtype is a request number as ReadRequestKind gives it, such
    // as 5 for water and 8 for "vaporaizer".
    static const struct {
        const char* key;
        int action;
        int subtype;
        bool chainable;
    } kRows[] = {
        {"soil", 0, 0, false},
        {"plant", 1, 0, false},
        {"harvest", 2, 0, false},
        {"requestPlantWater", 3, 5, true},
        {"requestPlantVaporaizer", 3, 8, true},
        {"requestPlantScissor", 3, 9, true},
        {"requestPlantTalk", 3, 10, true},
        {"requestPlantMusic", 3, 11, true},
        {"requestPlantHarvest", 3, 13, true},
        {"requestPlantTalk", 3, 15, true},
        {"requestPlantTalk", 3, 14, true},
        {"requestPlantTalk", 3, 16, true},
        {"trash", 6, 0, false},
        {"losePlant", 8, 0, false},
        {"fengshui", 10, 0, false},
    };
    for (const auto& row : kRows) {
        // Each row is set even if the file lacks its key, in which case the value is 0. Scores may
        // be negative.
        data->setScoreValue(
            row.action,
            checkedChild(recordName("scores", row.key), scores, row.key, 0, -100000, 100000),
            row.subtype, row.chainable, "");
    }
}

// The full list of kinds that readDisasters takes; a new kind must be added here, and in
// disasterTuning if it reads globals.
bool KLoadGame::isDisasterKind(const str& kind) {
    static const char* const kKinds[] = {"beeswarm",  "rain", "ants", "caterpillar", "disease",
                                         "broke_pot", "wind", "dogs", "fire"};
    for (const char* name : kKinds) {
        if (kind == name) return true;
    }
    return false;
}

void KLoadGame::readDisasters(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "disasters");
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (section == nullptr || !schedule) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        const str kind = elementName(record);
        // An unknown kind is ignored without a message, and its fields are not checked.
        if (!isDisasterKind(kind)) continue;
        sLevelEvent event;
        event.kind = kind;
        const str where = recordName("disasters", kind);
        event.timeMs = MsFromWholeSeconds(checkedChild(where, record, "time", 0, 0, kMaxSeconds));
        if (kind == "rain") {
            event.durationMs =
                MsFromWholeSeconds(checkedChild(where, record, "duration", 0, 0, kMaxSeconds));
        } else if (kind == "beeswarm" || kind == "ants" || kind == "caterpillar" ||
                   kind == "disease") {
            const str plant = childText(record, "plant");
            // The plant may be left out, and the event then keeps the result of the lookup. A name
            // that is given but not found refuses the level.
            event.plant = schedule->findPlantDef(plant);
            if (event.plant < 0 && plant.IsNotEmpty()) {
                refuse(where, "plant", plant.View(), "is no plant of the level");
            }
        }
        const std::shared_ptr<KGameGlobal> global = KGameGlobal::getInstance();
        for (const str& name : disasterTuning(kind, stage->getCurrentVenue())) {
            // Only presence is tested here, so "0" passes. Where a name has a range,
            // readVenueGlobals has checked the value already.
            if (global->getValue(name, str()).IsEmpty()) {
                refuse(where, name.c_str(), "", "is missing: the disaster reads it");
            }
        }
        schedule->addEvent(std::move(event));
    }
}

void KLoadGame::readNewMapObjects(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "newMapObjects");
    const std::shared_ptr<KGameData> data = stage->getGameData();
    if (section == nullptr || !data) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        const str where = recordName("newMapObjects", elementName(record));
        // The record's name is the item; with the subtype it says which object the count is for.
        // Both numbers are 0 when left out.
        data->setNewObjectCount(checkedAttribute(where, record, "count", 0, 0, 100),
                                elementName(record),
                                checkedChild(where, record, "subtype", 0, 0, kMaxVariant));
    }
}

void KLoadGame::readFengShuiZones(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "fengshuizones");
    const std::shared_ptr<KFengShuiHandler> zones = stage->getFengShuiHandler();
    if (section == nullptr || !zones) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        const str where = recordName("fengshuizones", elementName(record));
        auto cell = [&](const char* name) {
            return checkedChild(where, record, name, 0, 0, kMapCells - 1);
        };
        // The corners are cells from 0 to 34, not pixels. Missing ones read as 0.
        zones->addZone(VR50::TRect(cell("x1"), cell("y1"), cell("x2"), cell("y2")));
    }
}

// Passes on groups of pot numbers in the order of the file. A group without entries stays in the
// list as an empty one.
void KLoadGame::readNewPots(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "newPots");
    const std::shared_ptr<KGameData> data = stage->getGameData();
    if (section == nullptr || !data) return;
    std::vector<std::vector<int>> groups;
    for (const TiXmlElement* group = section->FirstChildElement(); group;
         group = group->NextSiblingElement()) {
        std::vector<int> numbers;
        for (const TiXmlElement* entry = group->FirstChildElement(); entry;
             entry = entry->NextSiblingElement()) {
            // The file counts pots from 1 and the game data from 0: "3" becomes 2. An entry
            // without text takes the default 0 and so becomes -1.
            numbers.push_back(checkedInt(recordName("newPots", elementName(group)), "pot",
                                         entry->GetText(), 0, 1, 1000) -
                              1);
        }
        groups.push_back(std::move(numbers));
    }
    data->setNewPots(std::move(groups));
}

// Turns stored text into a document, or null if the text does not parse, exceeds the budget or has
// no root. Callers may therefore use RootElement() without a test once they have a document.
std::shared_ptr<TiXmlDocument> KLoadGame::loadProfileDocument(const str& text) {
    auto document = std::make_shared<TiXmlDocument>();
    // The preferences file may come from anyone: the map is held to the outside budget.
    if (!VR50::ParseXml(*document, text.View(), "profile map", TIXML_DEFAULT_ENCODING,
                        VR50::kOutsideXmlBudget) ||
        document->RootElement() == nullptr) {
        return nullptr;
    }
    return document;
}

str KLoadGame::playerMapName(int level) {
    return mapFileName(level);
}

// Writes the venue's starting pots as XML in the form that savePlayerMap stores, so the same
// untrusted reading path can take them.
str KLoadGame::startingGarden(int level) {
    const int first = FirstLevelOfVenue(level);
    str records;
    for (const StartingPot& pot : kStartingPots) {
        if (pot.level != first) continue;
        // "pot1" holds one plant (variant 0), "pot3" three.
        const int variant = int(pot.item[3] - '1');
        // Level 12 gives the pots of level 11: "pot1" at (200, 312) with subtype 0 and "pot2" at
        // (320, 416) with subtype 1. A standPos of -1 becomes 0, since readMapObjects skips
        // records with a negative index.
        records += str::Format(
            "<%s><loc><x>%d</x><y>%d</y></loc><standPos>%d</standPos><type>22</type>"
            "<subtype>%d</subtype></%s>",
            pot.item, pot.x, pot.y, std::max(pot.standPos, 0), variant, pot.item);
    }
    return "<Version><mapobjects>" + records + "</mapobjects></Version>";
}

std::shared_ptr<TiXmlDocument> KLoadGame::loadPreviousPlayerMap(int level) {
    // The key is that of the level before, so this is meant for levels that are not the first of a
    // venue; loadLevel tests that beforehand.
    return loadProfileDocument(KGameGlobal::getUserString(mapFileName(level - 1), ""));
}

void KLoadGame::readPotColors(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "potColors");
    const std::shared_ptr<KMap> map = stage->getMap();
    if (section == nullptr || !map) return;
    // Asks for type 22, the type that startingGarden writes for its pots. The order of this list
    // decides which pot gets which colour.
    const std::list<std::shared_ptr<KMapObject>> pots = map->getObjects(22, -1);
    auto pot = pots.begin();
    // Pairs the first colour with the first pot and so on. Whichever list is longer has its
    // surplus ignored.
    for (const TiXmlElement* colour = section->FirstChildElement(); colour && pot != pots.end();
         colour = colour->NextSiblingElement(), ++pot) {
        // An object that is no KPot gets no colour but still uses one up, as both lists advance
        // together.
        if (auto real = std::dynamic_pointer_cast<KPot>(*pot)) {
            real->setColor(ReadColorName(elementName(colour)));
        }
    }
}

// Writes the fields that readMapObjects reads back, so the two must change together. "type" is
// written too, though that reader does not use it.
void KLoadGame::writeMapObject(TiXmlElement& parent, const KMapObject& object) {
    TiXmlElement record(object.getName().c_str());
    // TinyXML's InsertEndChild stores a copy of the node, so these local elements may go out of
    // scope. For the same reason an element must be filled before it is inserted.
    auto addInt = [](TiXmlElement& element, const char* name, int value) {
        TiXmlElement item(name);
        TiXmlText text(str::Format("%d", value).c_str());
        item.InsertEndChild(text);
        element.InsertEndChild(item);
    };
    TiXmlElement loc("loc");
    const TVec2 position = const_cast<KMapObject&>(object).getPosition();
    // Whole pixels are stored, cut toward zero: 200.7 is saved as 200.
    addInt(loc, "x", int(std::trunc(position.x)));
    addInt(loc, "y", int(std::trunc(position.y)));
    record.InsertEndChild(loc);
    addInt(record, "standPos", object.getStandPos());
    if (object.getType() != -1) addInt(record, "type", object.getType());
    // -1 stands for no subtype and is left out. It would otherwise come back as a bad index and
    // cost the record, while a missing one reads as 0.
    if (object.getSubtype() != -1) addInt(record, "subtype", object.getSubtype());
    if (!object.isAllLevels()) addInt(record, "allLevels", 0);
    parent.InsertEndChild(record);
}

TiXmlDocument KLoadGame::makeMapDocument(const TiXmlElement& mapObjects) {
    TiXmlDocument document;
    TiXmlElement root("Version");
    root.InsertEndChild(mapObjects);
    document.InsertEndChild(root);
    // The nodes were copied into the document, so it does not depend on mapObjects once this
    // returns.
    return document;
}

// Stores the player's own objects as one text in the user settings, under this level's map name.
// Loading the next level of the venue reads it back through loadPreviousPlayerMap.
void KLoadGame::savePlayerMap(int level) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (!map) return;
    TiXmlElement mapObjects("mapobjects");
    for (const std::shared_ptr<KMapObject>& object : map->getAllObjects()) {
        // Only named objects that count as the player's are written, since the reader makes
        // objects from their names. saveMapLevel takes the named ones that fail the second test.
        if (object->getName().IsNotEmpty() && object->isSavedInMapFile()) {
            writeMapObject(mapObjects, *object);
        }
    }
    const TiXmlDocument document = makeMapDocument(mapObjects);
    TiXmlPrinter printer;
    document.Accept(&printer);
    KGameGlobal::setUserString(mapFileName(level), str(printer.CStr()));
}

// Rewrites one designer map from the objects on the map that carry its level number. keepLevelOnly
// is for files of earlier levels, whose one-level records are not on the map now.
bool KLoadGame::saveMapLevel(int level, bool keepLevelOnly) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return false;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (!map) return false;
    TiXmlElement mapObjects("mapobjects");
    // loadVenueMapObjects left these records out for an earlier level, so they must be copied from
    // the old file or the rewrite would lose them.
    if (keepLevelOnly) {
        const std::shared_ptr<sDocumentData> existing =
            loadXmlDocument(kLevelFolder, mapFileName(level), true, nullptr);
        // If the old file cannot be read there is nothing to copy, and the new one holds just the
        // objects from the map.
        const TiXmlElement* old =
            existing->hasError() ? nullptr : child(existing->root, "mapobjects");
        for (const TiXmlElement* record = old ? old->FirstChildElement() : nullptr; record;
             record = record->NextSiblingElement()) {
            if (childInt(record, "allLevels", 1, 1) == 0) mapObjects.InsertEndChild(*record);
        }
    }
    for (const std::shared_ptr<KMapObject>& object : map->getAllObjects()) {
        if (object->getName().IsNotEmpty() && object->getLevel() == level &&
            !object->isSavedInMapFile()) {
            writeMapObject(mapObjects, *object);
        }
    }
    const TiXmlDocument document = makeMapDocument(mapObjects);
    // Written beside the other level files; saveXmlFile replaces the file only when complete.
    const str path = VR50::GetAssetsFolder() + "/" + kLevelFolder + mapFileName(level);
    // False when the file could not be written; the stage and the map are not changed by saving.
    return saveXmlFile(path, &document);
}

// Saves the same range of files that loadVenueMapObjects reads. For the current level the
// one-level records are on the map and come from there; for earlier files they are kept from disk.
bool KLoadGame::saveVenueMaps(int level) {
    bool written = true;
    for (int file = FirstLevelOfVenue(level, levelsPerVenue()); file <= level; ++file) {
        // The save stands before the &&, so one failed file does not stop the others from being
        // written; the result still turns false.
        written = saveMapLevel(file, file != level) && written;
    }
    return written;
}
