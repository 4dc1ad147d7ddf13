// The asset check: every asset, placement record, string label and tutorial state that the
// game's code names (listed in a manifest) must resolve in a built asset tree, the way the game
// resolves it: catalogue names exactly through "assets.csv", files case-insensitively through
// the engine's file layer.
//
// Manifest lines are "<kind> <name>" ("#" starts a comment). Kinds:
//   image, sound, music, map, animation   a catalogue entry of that kind whose files exist
//   sprite      what the sprite factory accepts: an image entry, else "<map>/<frame>"
//   font, file  a file of the tree (a font must be a vector font)
//   placement   an entry "id" of the scene placement file "drawspecification.xml"
//   label       a label of the string table "strings.xml"
//   tutorial    a state "id" of "tutorial.xml"
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "core/files/StringTable.h"

class TiXmlNode;

namespace assetcheck {

struct TManifestEntry {
    std::string kind;
    std::string name;
    int line = 0;
};

// Reads a manifest; false with the reasons in problems when a line is not "<kind> <name>" of a
// known kind.
bool ReadManifest(const std::string& path, std::vector<TManifestEntry>& entries,
                  std::vector<std::string>& problems);

// A catalogue entry as the game's asset library registers it.
struct TCatalogueEntry {
    std::string type;   // image, animation, sound, music, map
    std::string file;   // for a map: the frame-map file; else the asset path itself
    std::string group;  // the catalogue group ("" the general one, loaded at start)
    int line = 0;       // the row's line in assets.csv
};

// One built asset tree. The engine's file layer is pointed at it for the object's lifetime
// (the layer is process-wide: one tree at a time).
class TAssetTree {
public:
    explicit TAssetTree(const std::string& folder);
    ~TAssetTree();
    TAssetTree(const TAssetTree&) = delete;
    TAssetTree& operator=(const TAssetTree&) = delete;

    // Empty when the entry resolves, else why it does not.
    std::string Check(const TManifestEntry& entry);
    // Every row of the catalogue must name files that exist; one text per problem.
    std::vector<std::string> CheckCatalogue();

    // Pieces, for the tests of the check itself.
    bool HasFile(const std::string& name) const;
    bool HasImageFile(const std::string& name) const;
    const std::map<std::string, TCatalogueEntry>& Catalogue();
    std::string CheckMapFrame(const std::string& map, const std::string& frame);

private:
    std::string CheckCatalogueEntry(const std::string& name, const TCatalogueEntry& entry);
    std::string CheckSprite(const std::string& name);
    void LoadCatalogue();
    void RegisterRow(const std::string& path, const std::string& type, const std::string& group,
                     int line);
    // The root's children of a game XML file merged with its includes', in the game's order.
    void MergeRoot(const std::string& name, bool top, int depth, std::set<std::string>& visited,
                   std::vector<std::unique_ptr<TiXmlNode>>& merged);
    std::set<std::string> ReadPlacementIds(const std::string& file);
    std::set<std::string> ReadTutorialStates(const std::string& file);
    std::string ReadText(const std::string& name) const;

    std::string folder_;
    bool catalogueLoaded_ = false;
    std::map<std::string, TCatalogueEntry> catalogue_;
    std::vector<std::string> catalogueProblems_;
    std::unique_ptr<std::set<std::string>> placements_;
    std::unique_ptr<std::set<std::string>> tutorialStates_;
    std::unique_ptr<VR50::TStringTable> strings_;
    std::map<std::string, std::vector<std::string>> frames_;  // map file -> frame names
};

}  // namespace assetcheck
