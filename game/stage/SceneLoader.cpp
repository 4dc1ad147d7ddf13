/*
 * Reads named scene placements from an XML file into one table and hands out copies by name. load
 * walks the file's entries, ReadPlacement turns each into a placement that starts from the
 * defaults, and getPlacement falls back to those same defaults for an unknown name. The instance
 * from getInstance is shared, so what one caller loads the others see.
 */
#include "game/stage/SceneLoader.h"

#include <cstdlib>
#include <cstring>

#include "game/core/GameXml.h"

namespace {

// The field's text, or null when the entry has no such child.
const char* FieldText(const TiXmlElement* entry, const char* name) {
    const TiXmlElement* field = entry->FirstChildElement(name);
    if (!field) return nullptr;
    // An empty element counts as given: its number reads as 0 and replaces the default, while a
    // missing element leaves the default alone.
    const char* text = field->GetText();
    return text ? text : "";
}

// Leaves out untouched when the field is missing. Text that does not start with a number gives 0.
void ReadInt(const TiXmlElement* entry, const char* name, int& out) {
    if (const char* text = FieldText(entry, name)) out = std::atoi(text);
}

void ReadFloat(const TiXmlElement* entry, const char* name, float& out) {
    if (const char* text = FieldText(entry, name)) out = float(std::atof(text));
}

// Only a positive number sets the flag: "1" gives true, while "0", "-1" and the word "true" give
// false.
void ReadFlag(const TiXmlElement* entry, const char* name, bool& out) {
    if (const char* text = FieldText(entry, name)) out = std::atoi(text) > 0;
}

sScenePlacement ReadPlacement(const TiXmlElement* entry) {
    sScenePlacement placement = SceneLoader::makeDefaultPlacement();
    ReadInt(entry, "position_x", placement.position_x);
    ReadInt(entry, "position_y", placement.position_y);
    ReadFlag(entry, "absolute", placement.absolute);
    // The file holds whole degrees; a fraction is cut off as atoi would.
    int rotation = 0;
    // The local starts at 0, so without this test an entry with no rotation would lose its
    // default. A text of "45.9" gives 45 degrees.
    if (FieldText(entry, "rotation")) {
        ReadInt(entry, "rotation", rotation);
        placement.rotation = float(rotation);
    }
    ReadFloat(entry, "shearfactorx", placement.shearfactorx);
    ReadFloat(entry, "shearfactory", placement.shearfactory);
    ReadFloat(entry, "scalex", placement.scalex);
    ReadFloat(entry, "scaley", placement.scaley);
    ReadFlag(entry, "horizontalflip", placement.horizontalflip);
    ReadInt(entry, "layer", placement.layer);
    ReadFloat(entry, "alpha", placement.alpha);
    // The tint counts only when all four parts are given.
    const char* r = FieldText(entry, "tintR");
    const char* g = FieldText(entry, "tintG");
    const char* b = FieldText(entry, "tintB");
    const char* a = FieldText(entry, "tintA");
    if (r && g && b && a) {
        placement.tint = VR50::TColorF(float(std::atof(r)), float(std::atof(g)),
                                       float(std::atof(b)), float(std::atof(a)));
    }
    // One coordinate is enough to mark the point as given; the other then keeps its default.
    if (FieldText(entry, "regpointX") || FieldText(entry, "regpointY")) {
        placement.hasRegPoint = true;
        ReadInt(entry, "regpointX", placement.regpointX);
        ReadInt(entry, "regpointY", placement.regpointY);
    }
    return placement;
}

}  // namespace

std::shared_ptr<SceneLoader> SceneLoader::getInstance() {
    static const std::shared_ptr<SceneLoader> instance = std::make_shared<SceneLoader>();
    return instance;
}

// Without force, a filled table stays as it is, even when another file is named. With force the
// table is emptied before the file is read, so a failed read leaves it empty, and the next call
// tries again.
void SceneLoader::load(const VR50::str& fileName, bool force) {
    if (!placements_.empty() && !force) return;
    if (force) placements_.clear();
    const std::shared_ptr<sDocumentData> document = loadXmlDocument("", fileName, true, nullptr);
    VR50::str message;
    if (findXmlError(document, message) || !document->root) return;

    const TiXmlElement* first = document->root;
    // Two layouts are read: entries inside a "version" root, or entries standing side by side at
    // the top level, where the root is itself the first entry.
    const bool contained = std::strcmp(first->Value(), "version") == 0;
    for (const TiXmlElement* entry = contained ? first->FirstChildElement() : first; entry;
         entry = entry->NextSiblingElement()) {
        if (contained && std::strcmp(entry->Value(), "includes") == 0) continue;
        const char* id = entry->Attribute("id");
        // emplace does not overwrite, so of two entries with the same id the first in the file
        // wins. Entries without an id share the empty name.
        placements_.emplace(VR50::str(id ? id : ""), ReadPlacement(entry));
    }
}

bool SceneLoader::hasPlacement(const VR50::str& name) const {
    return placements_.count(name) != 0;
}

// A missing name looks just like an entry with default values; hasPlacement tells them apart.
sScenePlacement SceneLoader::getPlacement(const VR50::str& name) const {
    const auto found = placements_.find(name);
    return found != placements_.end() ? found->second : makeDefaultPlacement();
}

sScenePlacement SceneLoader::makeDefaultPlacement() {
    return sScenePlacement();
}
