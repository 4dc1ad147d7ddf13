// Reads the scene placement records into the entities' store (KScenePlacements): entities look
// their own name up when they are built and take their position from the record. Records come from
// the placement file
// ("drawspecification.xml") and its includes; the first record read for a name stays.
//
// File layout: when the first element is "version" its children are the entries (and its
// "includes" the include list); otherwise every top-level element is an entry. An entry's "id"
// attribute is the entity name; its child elements hold the fields below as text.
//
// The writers put the current positions of an entity tree back into the file and its includes.
// They are a developer tool: they write only in cheat mode, only inside the assets folder, and
// each file through a temporary file that replaces it once complete.
//
// Made on first use, never destroyed while the process runs. Main thread only.
#pragma once

#include <map>
#include <memory>

#include "core/base/str.h"
#include "game/entity/KScenePlacements.h"

class KEntityDisplay;
class TiXmlDocument;

class SceneLoader {
public:
    static std::shared_ptr<SceneLoader> getInstance();

    // Reads the placement file (relative to the assets folder) with its includes into the store.
    // Without force nothing happens once the store holds a record; with force the store is
    // emptied first. A file that cannot be read or parsed adds nothing.
    void load(const VR50::str& fileName, bool force);
    bool hasPlacement(const VR50::str& name) const;
    // The record of the name, or the defaults when there is none.
    sScenePlacement getPlacement(const VR50::str& name) const;
    static sScenePlacement makeDefaultPlacement();

    // Builds the root again and then each of its display children (ascending depth), so each
    // takes its record anew.
    void rebuildTree(const std::shared_ptr<KEntityDisplay>& root);
    // Writes the tree's positions into the include files first (an entity known to an include
    // goes into the first include that has it and nowhere else), then into the file itself,
    // where entities no file knows are added. False (logged) when nothing could be written.
    [[nodiscard]] bool saveTree(const std::shared_ptr<KEntityDisplay>& root,
                                const VR50::str& fileName);
    // Writes the tree's positions into one file below the assets folder; addMissing appends
    // an entry for a name the file does not hold. The file is left as it was on failure.
    [[nodiscard]] bool saveFile(const std::shared_ptr<KEntityDisplay>& root,
                                const VR50::str& fileName, bool addMissing);
    // Writes the positions of the entity and its display descendants into a parsed document:
    // only "position_x" and "position_y" of the entries of their names (every such entry).
    void save(const std::shared_ptr<KEntityDisplay>& entity, TiXmlDocument& document,
              bool addMissing);

private:
    // Names written during one saveTree, so that an include's entity is not written twice.
    std::map<VR50::str, bool> savedNames_;
};
