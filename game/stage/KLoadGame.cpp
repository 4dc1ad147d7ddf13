#include "game/stage/KLoadGame.h"

#include <cmath>
#include <exception>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"
#include "game/core/ExeptionLevel.h"
#include "game/core/GameXml.h"
#include "game/core/KErrorHandler.h"
#include "game/core/KGameGlobal.h"
#include "game/core/Milliseconds.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/garden/sPotData.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/KRequest.h"
#include "game/level/sPlantData.h"
#include "game/stage/KStage.h"

using VR50::str;
using VR50::TVec2;

namespace {

enum ObstacleList { kWalk, kEdit, kEditDec };

// Highest stand index a map object has (four stand points).
constexpr int kMaxStandIndex = 3;
// Variants beyond this are no variant any item name knows.
constexpr int kMaxVariant = 99;

const TiXmlElement* child(const TiXmlElement* element, const char* name) {
    return element ? element->FirstChildElement(name) : nullptr;
}

// atoi of the child's text; whenMissing / whenEmpty otherwise.
int childInt(const TiXmlElement* element, const char* name, int whenMissing = 0,
             int whenEmpty = 0) {
    return element ? getXmlChildInt(element, name, whenMissing, whenEmpty) : whenMissing;
}

str childText(const TiXmlElement* element, const char* name) {
    return element ? getXmlChildText(element, name, "") : str();
}

str elementName(const TiXmlElement* element) {
    return str(element->Value());
}

struct StartingPot {
    int level;
    const char* item;
    int x, y;
    int standPos;  // -1: keep the factory's
};

const StartingPot kStartingPots[] = {
    {1, "pot1", 200, 312, -1},  {1, "pot1", 200, 520, 1},   {11, "pot1", 200, 312, -1},
    {11, "pot2", 320, 416, 1},  {21, "pot1", 200, 390, -1}, {21, "pot1", 400, 390, -1},
    {21, "pot2", 600, 390, 1},  {31, "pot2", 400, 494, 1},  {31, "pot2", 600, 494, -1},
    {41, "pot3", 760, 312, -1}, {41, "pot1", 200, 312, 0},  {41, "pot1", 400, 312, 1},
    {41, "pot2", 400, 520, 1},
};

str mapFileName(int level) {
    return str::Format("maplevel%d.xml", level);
}

}  // namespace

int ReadColorName(const str& name) {
    static const char* const kNames[] = {"blue", "red", "green", "yellow"};
    for (int i = 0; i < 4; ++i) {
        if (name == kNames[i]) return i;
    }
    return 5;
}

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

int FirstLevelOfVenue(int level, int perVenue) {
    if (perVenue <= 0) perVenue = KLoadGame::kDefaultLevelsPerVenue;
    return ((level - 1) / perVenue) * perVenue + 1;
}

KLoadGame::KLoadGame(std::shared_ptr<KStage> stage) : stage_(std::move(stage)) {}

str KLoadGame::levelFileName(int level) {
    return isHardDifficulty() ? str::Format("level%d_hard.xml", level)
                              : str::Format("level%d.xml", level);
}

int KLoadGame::levelsPerVenue() {
    const int perVenue = KGameGlobal::getInt("levelsPVenue", 0);
    if (perVenue > 0) return perVenue;
    VR50::LogWarning("Level file gives no positive \"levelsPVenue\"; using %d",
                     kDefaultLevelsPerVenue);
    return kDefaultLevelsPerVenue;
}

bool KLoadGame::loadLevel(int level) {
    const str fileName = levelFileName(level);
    const std::shared_ptr<sDocumentData> document =
        loadXmlDocument(kLevelFolder, fileName, true, nullptr);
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
        readVenueGlobals(root);
        readObstacleLists(root);
        readPlants(root);
        readPotData(root);
        loadVenueMapObjects(level);
        readGoals(root);
        readUpgrades(root);
        readScores();
        readDisasters(root);
        readNewMapObjects(root);
        readFengShuiZones(root);
        readNewPots(root);
        // The first level of a venue starts from the designer files alone.
        if ((level - 1) % kDefaultLevelsPerVenue != 0) {
            const std::shared_ptr<TiXmlDocument> previous = loadPreviousPlayerMap(level);
            if (previous) readMapObjects(previous->RootElement(), false, -1, false);
        }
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
    global->clearValues();
    for (const char* section : {"globalVenues", "globalVenue", "globalGame"}) {
        const TiXmlElement* element = child(root, section);
        for (const TiXmlElement* value = element ? element->FirstChildElement() : nullptr; value;
             value = value->NextSiblingElement()) {
            const char* text = value->GetText();
            global->setValue(elementName(value), str(text ? text : ""));
        }
    }
}

TVec2 KLoadGame::readPosition(const TiXmlElement* element) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return TVec2();
    if (element == nullptr) return TVec2();
    if (const TiXmlElement* loc = child(element, "loc")) {
        return TVec2(float(childInt(loc, "x")), float(childInt(loc, "y")));
    }
    if (const TiXmlElement* grid = child(element, "locGrid")) {
        const TVec2 cell(float(childInt(grid, "x")), float(childInt(grid, "y")));
        const std::shared_ptr<KMap> map = stage->getMap();
        return map ? map->cellToPixel(cell) : TVec2();
    }
    return TVec2();
}

void KLoadGame::readObstacleCells(const TiXmlElement* section, int list) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (section == nullptr || !map) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        const str cost = getXmlAttribute(record, "cost", "");
        const int value = getXmlAttributeInt(record, "idAsset", 0);
        const TVec2 topLeft = map->pixelToCell(readPosition(child(record, "topleft")));
        TVec2 bottomRight = map->pixelToCell(readPosition(child(record, "bottomright")));
        if (bottomRight.x == 0 && bottomRight.y == 0) bottomRight = topLeft;
        switch (list) {
            case kWalk:
                if (cost.IsNotEmpty()) {
                    map->setCellsExtraCost(topLeft, bottomRight, cost.ToInt(0));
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
        plant->color = ReadColorName(childText(record, "color"));
        plant->patience = MsFromWholeSeconds(childInt(record, "patience"));
        plant->startCountHearts = childInt(record, "startCountHearts");
        plant->customer = childInt(record, "customer");
        // A record without "request" has no requests.
        const TiXmlElement* requests = child(record, "request");
        for (const TiXmlElement* request = requests ? requests->FirstChildElement() : nullptr;
             request; request = request->NextSiblingElement()) {
            plant->requests.push_back(std::make_shared<KRequest>(
                ReadRequestKind(elementName(request)), -1,
                MsFromWholeSeconds(childInt(request, "time")), str(), 0));
        }
        if (const std::shared_ptr<KPlantHandler> handler = stage->getPlantHandler()) {
            handler->addPlantDef(plant);
        }
        schedule->addPlantDef(std::move(plant));
    }
}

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
        pot->capacity = childInt(record, "capacity", 1, 1);
        pot->timePrepare = MsFromWholeSeconds(childInt(record, "timePrepare"));
        pot->assetPath = childText(record, "assetPath");
        pot->plants.assign(size_t(schedule->getPlantDefCount()), false);
        pot->countYield = childInt(record, "countYield");
        pot->speedYield = childInt(record, "speedYield");
        pot->startYield = childInt(record, "startYield");
        pot->soilUses = childInt(record, "soilUses");
        const TiXmlElement* plants = child(record, "plants");
        for (const TiXmlElement* plant = plants ? plants->FirstChildElement() : nullptr; plant;
             plant = plant->NextSiblingElement()) {
            const str name = elementName(plant);
            if (name == "all") {
                pot->plants.assign(pot->plants.size(), true);
                break;
            }
            const int index = schedule->findPlantDef(name);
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

void KLoadGame::loadVenueMapObjects(int level) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (!map) return;
    map->setUp();
    const int first = FirstLevelOfVenue(level, levelsPerVenue());
    for (int file = first; file <= level; ++file) {
        // A missing or broken designer file places nothing.
        const std::shared_ptr<sDocumentData> document =
            loadXmlDocument(kLevelFolder, mapFileName(file), true, nullptr);
        if (!document->hasError() && document->root) {
            readMapObjects(document->root, file == level, file, true);
        }
    }
    const std::shared_ptr<KLoaderMapObjects> factory = map->getLoaderMapObjects();
    if (!factory) return;
    for (const StartingPot& pot : kStartingPots) {
        if (pot.level != stage->getCurrentLevel()) continue;
        const std::shared_ptr<KMapObject> object =
            factory->createObject(pot.item, TVec2(float(pot.x), float(pot.y)), "", 0, 0);
        if (object && pot.standPos >= 0) object->setStandPos(pot.standPos);
    }
}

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
    const TVec2 mapSize(map->getGridSize().x * map->getCellSize().x,
                        map->getGridSize().y * map->getCellSize().y);
    for (const TiXmlElement* record = objects->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        const int allLevels = childInt(record, "allLevels", 1, 1);
        if (allLevels == 0 && !takeLevelOnly) continue;
        const int standPos = childInt(record, "standPos");
        const int subtype = childInt(record, "subtype");
        const TVec2 position = readPosition(record);
        const str name = elementName(record);
        if (!trusted) {
            // The profile's map is checked before anything is made from it.
            const bool inside = position.x >= 0 && position.y >= 0 && position.x < mapSize.x &&
                                position.y < mapSize.y;
            if (standPos < 0 || standPos > kMaxStandIndex || subtype < 0 || subtype > kMaxVariant ||
                !inside) {
                VR50::LogWarning("Saved map: record \"%s\" has a bad index or position; skipped",
                                 name.c_str());
                continue;
            }
        }
        const TiXmlElement* loc = child(record, "loc");
        const char* locText = loc ? loc->GetText() : nullptr;
        const std::shared_ptr<KMapObject> object =
            factory->createObject(name, position, str(locText ? locText : ""), standPos, subtype);
        const str refusal = factory->takeRefusal();
        // A designer file that names a pot variant or plant kind the level lacks is broken; the
        // player's saved map only loses that record.
        if (!object && trusted && refusal.IsNotEmpty()) {
            throw ExeptionLevel("Map object \"" + name + "\": " + refusal);
        }
        if (!object) continue;
        object->setAllLevels(allLevels != 0);
        object->setLevel(level);
    }
}

void KLoadGame::readGoals(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KGameData> data = stage->getGameData();
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (!data) return;
    data->setGoal(childInt(root, "goal"));
    data->setExpertGoal(childInt(root, "expert"));
    data->setLevelDuration(MsFromWholeSeconds(childInt(root, "duration")));
    data->setExpertTime(childInt(root, "durationExpert"));
    data->setBaseScore(childInt(root, "baseScore"));

    const TiXmlElement* section = child(root, "goalHarvest");
    if (section == nullptr) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        if (getXmlAttribute(record, "phone", "").IsNotEmpty()) continue;
        const int plant = schedule ? schedule->findPlantDef(elementName(record)) : -1;
        data->addHarvestGoal(plant, getXmlAttributeInt(record, "count", 0),
                             getXmlAttributeInt(record, "scores", 0), -1,
                             MsFromWholeSeconds(getXmlAttributeInt(record, "time", 0)),
                             MsFromWholeSeconds(getXmlAttributeInt(record, "duration", 0)));
    }
    data->scheduleNextGoal();
}

void KLoadGame::readUpgrades(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "upgrades");
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (section == nullptr || !schedule) return;
    auto add = [&](const TiXmlElement* record, int prerequisite) {
        sLevelUpgrade upgrade;
        upgrade.kind = KLevelSchedule::upgradeKindFromString(getXmlAttribute(record, "type", ""));
        upgrade.prerequisite = prerequisite;
        upgrade.record = std::make_shared<TiXmlElement>(*record);
        return schedule->addUpgrade(std::move(upgrade));
    };
    for (const TiXmlElement* entry = section->FirstChildElement(); entry;
         entry = entry->NextSiblingElement()) {
        const bool chain =
            entry->FirstChildElement() != nullptr && getXmlAttribute(entry, "type", "").IsEmpty();
        if (!chain) {
            add(entry, -1);
            continue;
        }
        int previous = -1;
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
    if (document->hasError() || document->root == nullptr) return;
    const TiXmlElement* scores = child(document->root, "scores");
    if (scores == nullptr) return;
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
        data->setScoreValue(row.action, childInt(scores, row.key), row.subtype, row.chainable, "");
    }
}

void KLoadGame::readDisasters(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "disasters");
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (section == nullptr || !schedule) return;
    static const char* const kKinds[] = {"beeswarm",  "rain", "ants", "caterpillar", "disease",
                                         "broke_pot", "wind", "dogs", "fire"};
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        const str kind = elementName(record);
        bool known = false;
        for (const char* name : kKinds) known = known || kind == name;
        if (!known) continue;
        sLevelEvent event;
        event.kind = kind;
        event.timeMs = MsFromWholeSeconds(childInt(record, "time"));
        if (kind == "rain") {
            event.durationMs = MsFromWholeSeconds(childInt(record, "duration"));
        } else if (kind == "beeswarm" || kind == "ants" || kind == "caterpillar" ||
                   kind == "disease") {
            event.plant = schedule->findPlantDef(childText(record, "plant"));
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
        data->setNewObjectCount(getXmlAttributeInt(record, "count", 0), elementName(record),
                                childInt(record, "subtype"));
    }
}

void KLoadGame::readFengShuiZones(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "fengshuizones");
    const std::shared_ptr<KLevelSchedule> schedule = stage->getLevelSchedule();
    if (section == nullptr || !schedule) return;
    for (const TiXmlElement* record = section->FirstChildElement(); record;
         record = record->NextSiblingElement()) {
        schedule->addZone(VR50::TRect(childInt(record, "x1"), childInt(record, "y1"),
                                      childInt(record, "x2"), childInt(record, "y2")));
    }
}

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
            const char* text = entry->GetText();
            numbers.push_back(str(text ? text : "").ToInt(0) - 1);
        }
        groups.push_back(std::move(numbers));
    }
    data->setNewPots(std::move(groups));
}

std::shared_ptr<TiXmlDocument> KLoadGame::loadProfileDocument(const str& text) {
    auto document = std::make_shared<TiXmlDocument>();
    if (!VR50::ParseXml(*document, text.View(), "profile map", TIXML_DEFAULT_ENCODING) ||
        document->RootElement() == nullptr) {
        return nullptr;
    }
    return document;
}

std::shared_ptr<TiXmlDocument> KLoadGame::loadPreviousPlayerMap(int level) {
    return loadProfileDocument(KGameGlobal::getUserString(mapFileName(level - 1), ""));
}

void KLoadGame::readPotColors(const TiXmlElement* root) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const TiXmlElement* section = child(root, "potColors");
    const std::shared_ptr<KMap> map = stage->getMap();
    if (section == nullptr || !map) return;
    const std::list<std::shared_ptr<KMapObject>> pots = map->getObjects(22, -1);
    auto pot = pots.begin();
    for (const TiXmlElement* colour = section->FirstChildElement(); colour && pot != pots.end();
         colour = colour->NextSiblingElement(), ++pot) {
        if (auto real = std::dynamic_pointer_cast<KPot>(*pot)) {
            real->setColor(ReadColorName(elementName(colour)));
        }
    }
}

void KLoadGame::writeMapObject(TiXmlElement& parent, const KMapObject& object) {
    TiXmlElement record(object.getName().c_str());
    auto addInt = [](TiXmlElement& element, const char* name, int value) {
        TiXmlElement item(name);
        TiXmlText text(str::Format("%d", value).c_str());
        item.InsertEndChild(text);
        element.InsertEndChild(item);
    };
    TiXmlElement loc("loc");
    const TVec2 position = const_cast<KMapObject&>(object).getPosition();
    addInt(loc, "x", int(std::trunc(position.x)));
    addInt(loc, "y", int(std::trunc(position.y)));
    record.InsertEndChild(loc);
    addInt(record, "standPos", object.getStandPos());
    if (object.getType() != -1) addInt(record, "type", object.getType());
    if (object.getSubtype() != -1) addInt(record, "subtype", object.getSubtype());
    if (!object.isAllLevels()) addInt(record, "allLevels", 0);
    parent.InsertEndChild(record);
}

TiXmlDocument KLoadGame::makeMapDocument(const TiXmlElement& mapObjects) {
    TiXmlDocument document;
    TiXmlElement root("Version");
    root.InsertEndChild(mapObjects);
    document.InsertEndChild(root);
    return document;
}

void KLoadGame::savePlayerMap(int level) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (!map) return;
    TiXmlElement mapObjects("mapobjects");
    for (const std::shared_ptr<KMapObject>& object : map->getAllObjects()) {
        if (object->getName().IsNotEmpty() && object->isPlayerOwned()) {
            writeMapObject(mapObjects, *object);
        }
    }
    const TiXmlDocument document = makeMapDocument(mapObjects);
    TiXmlPrinter printer;
    document.Accept(&printer);
    KGameGlobal::setUserString(mapFileName(level), str(printer.CStr()));
}

bool KLoadGame::saveMapLevel(int level, bool keepLevelOnly) {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (!stage) return false;
    const std::shared_ptr<KMap> map = stage->getMap();
    if (!map) return false;
    TiXmlElement mapObjects("mapobjects");
    if (keepLevelOnly) {
        const std::shared_ptr<sDocumentData> existing =
            loadXmlDocument(kLevelFolder, mapFileName(level), true, nullptr);
        const TiXmlElement* old =
            existing->hasError() ? nullptr : child(existing->root, "mapobjects");
        for (const TiXmlElement* record = old ? old->FirstChildElement() : nullptr; record;
             record = record->NextSiblingElement()) {
            if (childInt(record, "allLevels", 1, 1) == 0) mapObjects.InsertEndChild(*record);
        }
    }
    for (const std::shared_ptr<KMapObject>& object : map->getAllObjects()) {
        if (object->getName().IsNotEmpty() && object->getLevel() == level &&
            !object->isPlayerOwned()) {
            writeMapObject(mapObjects, *object);
        }
    }
    const TiXmlDocument document = makeMapDocument(mapObjects);
    // Written beside the other level files; saveXmlFile replaces the file only when complete.
    const str path = VR50::GetAssetsFolder() + "/" + kLevelFolder + mapFileName(level);
    return saveXmlFile(path, &document);
}

bool KLoadGame::saveVenueMaps(int level) {
    bool written = true;
    for (int file = FirstLevelOfVenue(level, levelsPerVenue()); file <= level; ++file) {
        written = saveMapLevel(file, file != level) && written;
    }
    return written;
}
