/*
 * Moves entity placements from XML files into the shared KScenePlacements store and writes the
 * positions of a live entity tree back. Loading turns each entry into a record that starts from
 * the defaults and takes over the fields the entry holds; the lookups answer from that store.
 * Saving parses every target file afresh, includes before the main file, walks the entity tree and
 * replaces the position fields of the entries whose id matches. savedNames_ carries the names
 * already written from one file to the next, so the order of the files decides where a name is
 * stored.
 */
#include "game/core/SceneLoader.h"

#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"
#include "game/core/FileBytes.h"
#include "game/core/GameXml.h"
#include "game/core/KGameGlobal.h"
#include "game/entity/KEntityDisplay.h"

namespace {

// The field's text, or null when the entry has no such child.
const char* FieldText(const TiXmlElement* entry, const char* name) {
    const TiXmlElement* field = entry->FirstChildElement(name);
    if (!field) return nullptr;
    const char* text = field->GetText();
    // An element that is present but has no text gives "" and so counts as given: ReadInt then
    // stores 0 instead of keeping the default.
    return text ? text : "";
}

// A missing field leaves out untouched, which is how the caller's default survives. Text that is
// no number makes atoi answer 0, and that does replace the default.
void ReadInt(const TiXmlElement* entry, const char* name, int& out) {
    if (const char* text = FieldText(entry, name)) out = std::atoi(text);
}

void ReadFloat(const TiXmlElement* entry, const char* name, float& out) {
    if (const char* text = FieldText(entry, name)) out = float(std::atof(text));
}

// Only a number above zero sets the flag: "1" and "2" give true, while "0", "-1" and the word
// "true" give false.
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
    // Without this test an entry lacking the field would have its default rotation overwritten by
    // the local 0.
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
    // The test also keeps null away from atof. A part that is present but empty passes it and
    // counts as 0.
    if (r && g && b && a) {
        placement.tint = VR50::TColorF(float(std::atof(r)), float(std::atof(g)),
                                       float(std::atof(b)), float(std::atof(a)));
    }
    // One coordinate is enough to switch the registration point on; the other then keeps its
    // default.
    if (FieldText(entry, "regpointX") || FieldText(entry, "regpointY")) {
        placement.hasRegPoint = true;
        ReadInt(entry, "regpointX", placement.regpointX);
        ReadInt(entry, "regpointY", placement.regpointY);
    }
    return placement;
}

// The entries of a document by the container rule: the children of a first element "version"
// (its "includes" aside), otherwise every top-level element.
template <class Visit>
void ForEachEntry(TiXmlDocument& document, Visit visit) {
    TiXmlElement* first = document.FirstChildElement();
    if (!first) return;
    const bool contained = std::strcmp(first->Value(), "version") == 0;
    for (TiXmlElement* entry = contained ? first->FirstChildElement() : first; entry;
         entry = entry->NextSiblingElement()) {
        if (contained && std::strcmp(entry->Value(), "includes") == 0) continue;
        // The next sibling is read from the entry after the visit, so a visitor may change the
        // entry's children but must not remove the entry itself.
        visit(*entry);
    }
}

// Replaces the text of the entry's field, adding the field when the entry lacks it.
void WriteField(TiXmlElement& entry, const char* name, const std::string& text) {
    TiXmlElement* field = entry.FirstChildElement(name);
    // InsertEndChild stores a copy of the temporary and returns that copy, so field points into
    // the document.
    if (!field) field = entry.InsertEndChild(TiXmlElement(name))->ToElement();
    field->Clear();
    field->InsertEndChild(TiXmlText(text.c_str()));
}

// Parses one placement file below the assets folder as it is (its includes not merged).
bool ParseFile(const VR50::str& fileName, TiXmlDocument& document) {
    VR50_FAIL_IF(!isXmlPathInsideAssets(fileName), false,
                 "placement file '%s' lies outside the assets folder", fileName.c_str());
    const std::optional<std::string> bytes = ReadFileBytes(fileName);
    VR50_FAIL_IF(!bytes, false, "cannot read '%s'", fileName.c_str());
    VR50_FAIL_IF(!VR50::ParseXml(document, *bytes, fileName.c_str()), false,
                 "'%s' does not parse: %s", fileName.c_str(), document.ErrorDesc());
    return true;
}

}  // namespace

std::shared_ptr<SceneLoader> SceneLoader::getInstance() {
    static const std::shared_ptr<SceneLoader> instance = std::make_shared<SceneLoader>();
    return instance;
}

void SceneLoader::load(const VR50::str& fileName, bool force) {
    KScenePlacements& store = KScenePlacements::get();
    if (!store.empty() && !force) return;
    // Emptied before the file is read, so a forced load that fails leaves no records, and a later
    // call without force tries the file again.
    if (force) store.clear();
    const std::shared_ptr<sDocumentData> document = loadXmlDocument("", fileName, true, nullptr);
    VR50::str message;
    if (findXmlError(document, message) || !document->root) return;

    const TiXmlElement* first = document->root;
    const bool contained = std::strcmp(first->Value(), "version") == 0;
    // The same container rule as in ForEachEntry. The two must stay in step, or saving would visit
    // other entries than loading reads.
    for (const TiXmlElement* entry = contained ? first->FirstChildElement() : first; entry;
         entry = entry->NextSiblingElement()) {
        if (contained && std::strcmp(entry->Value(), "includes") == 0) continue;
        const char* id = entry->Attribute("id");
        store.add(VR50::str(id ? id : ""), ReadPlacement(entry));
    }
}

bool SceneLoader::hasPlacement(const VR50::str& name) const {
    return KScenePlacements::get().has(name);
}

sScenePlacement SceneLoader::getPlacement(const VR50::str& name) const {
    const sScenePlacement* found = KScenePlacements::get().find(name);
    // The caller gets a copy, so changing it does not alter the stored record.
    return found ? *found : makeDefaultPlacement();
}

sScenePlacement SceneLoader::makeDefaultPlacement() {
    return sScenePlacement();
}

// Goes depth first, each parent before its children. Children that a build adds are not in the
// copy taken before it, so they are not built a second time here.
void SceneLoader::rebuildTree(const std::shared_ptr<KEntityDisplay>& root) {
    if (!root) return;
    // Taken before the build, which may change the children.
    const KEntityDisplay::ChildMap children = *root->getChildren();
    root->build();
    for (const auto& child : children) rebuildTree(child.second);
}

bool SceneLoader::saveTree(const std::shared_ptr<KEntityDisplay>& root, const VR50::str& fileName) {
    VR50_FAIL_IF(!KGameGlobal::isCheatMode(), false, "placements are written only in cheat mode");
    TiXmlDocument document;
    // This parse only serves to find the include list; saveFile parses the file again for writing.
    // It also stops the whole save before an include is touched when the main file is unusable.
    if (!ParseFile(fileName, document)) return false;
    bool written = true;
    TiXmlElement* first = document.FirstChildElement();
    const TiXmlElement* includes = first && std::strcmp(first->Value(), "version") == 0
                                       ? first->FirstChildElement("includes")
                                       : nullptr;
    for (const TiXmlElement* include = includes ? includes->FirstChildElement() : nullptr; include;
         include = include->NextSiblingElement()) {
        const char* text = include->GetText();
        // saveFile stands left of the && so that one failed include does not keep the following
        // ones from being written. An include text "garden" names the file "garden.xml".
        written = saveFile(root, VR50::str(text ? text : "") + ".xml", false) && written;
    }
    written = saveFile(root, fileName, true) && written;
    // save skips every name in this map, so names left here would be missing from the next
    // saveTree.
    savedNames_.clear();
    return written;
}

bool SceneLoader::saveFile(const std::shared_ptr<KEntityDisplay>& root, const VR50::str& fileName,
                           bool addMissing) {
    VR50_FAIL_IF(!KGameGlobal::isCheatMode(), false, "placements are written only in cheat mode");
    TiXmlDocument document;
    if (!ParseFile(fileName, document)) return false;
    // Changes only the document in memory; the file on disk is not touched before saveXmlFile, so
    // a path that cannot be resolved leaves it as it was.
    save(root, document, addMissing);
    const VR50::str path = VR50::RawPathToFileSystem("assets/" + fileName);
    VR50_FAIL_IF(path.IsEmpty(), false, "no file-system path for '%s'", fileName.c_str());
    return saveXmlFile(path, &document);
}

void SceneLoader::save(const std::shared_ptr<KEntityDisplay>& entity, TiXmlDocument& document,
                       bool addMissing) {
    if (!entity) return;
    const VR50::str name = entity->getName();
    // An entity that is unnamed, not built or already written is passed over, but the walk still
    // goes on to its children.
    if (name.IsNotEmpty() && entity->isBuilt() && savedNames_.count(name) == 0) {
        if (!document.FirstChildElement()) return;
        const VR50::TVec2 position = entity->getPosition();
        // The cast cuts towards zero, so 12.7 is written as 12 and -3.6 as -3; ReadInt reads whole
        // numbers back.
        const std::string x = std::to_string(int(position.x));
        const std::string y = std::to_string(int(position.y));
        bool matched = false;
        ForEachEntry(document, [&](TiXmlElement& entry) {
            const char* id = entry.Attribute("id");
            if (name != VR50::str(id ? id : "")) return;
            WriteField(entry, "position_x", x);
            WriteField(entry, "position_y", y);
            matched = true;
        });
        if (matched) {
            // From here on a further entity of the same name, deeper in the tree or met while a
            // later file is written, is skipped: the first one met decides the position.
            savedNames_[name] = true;
        } else if (addMissing) {
            // A flat file has no container to take a new entry.
            TiXmlElement* container = document.FirstChildElement("version");
            if (container && container == document.FirstChildElement()) {
                TiXmlElement entry("specification");
                entry.SetAttribute("id", name.c_str());
                WriteField(entry, "position_x", x);
                WriteField(entry, "position_y", y);
                // The container takes a copy, so the id and both fields have to be in the entry
                // before this call.
                container->InsertEndChild(entry);
                savedNames_[name] = true;
            }
        }
    }
    for (const auto& child : *entity->getChildren()) save(child.second, document, addMissing);
}
