/*
 * Answers whether names the game uses resolve in one built asset tree, returning a text that is
 * empty on success and a reason otherwise. A manifest is parsed into entries, and each entry is
 * sent by its kind to a file test, to an XML id set, to the string table or to the catalogue built
 * from "assets.csv". The catalogue, the id sets, the string table and the frame lists are read on
 * first use and kept for the life of the tree object, so files changed afterwards are not noticed.
 * The reads go through the process-wide file layer that the constructor points at the folder and
 * the destructor points back.
 */
#include "AssetCheck.h"

#include <tinyxml.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "core/anim/AnimFile.h"
#include "core/files/File.h"
#include "core/files/XmlParse.h"

namespace assetcheck {

namespace {

using VR50::str;

// The kinds a manifest line may use. A kind added here also needs its own branch in
// TAssetTree::Check, or it falls through to the catalogue lookup and is compared with the
// catalogue's types.
const std::set<std::string> kKinds = {"image", "sound", "music",     "map",   "animation", "sprite",
                                      "font",  "file",  "placement", "label", "tutorial"};
const char* const kImageExtensions[] = {".png", ".jpg", ".jp2", ".pvr"};
// Include files nest at most this deep; deeper means a cycle or a runaway chain.
constexpr int kMaxIncludeDepth = 16;

// The size test comes first because the subtraction in compare would wrap around for a text
// shorter than the ending.
bool EndsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() &&
           text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Changes ASCII letters only, so the result does not depend on the locale and bytes of UTF-8 names
// pass through untouched.
std::string Lower(std::string text) {
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// Names data gives for include files stay inside the asset tree.
bool IsInsideTree(const std::string& name) {
    // Absolute paths and anything with a drive or scheme colon are turned down before the parts
    // are looked at.
    if (name.empty() || name[0] == '/' || name[0] == '\\' || name.find(':') != std::string::npos)
        return false;
    std::string part;
    std::istringstream parts(name);
    // Only a whole part equal to ".." is refused: "a/../b" fails, while "a..b" is an ordinary
    // name.
    while (std::getline(parts, part, '/')) {
        if (part == "..") return false;
    }
    return true;
}

// One row of a comma-separated table: fields split at commas; a field that begins with a
// double quote runs to the next double quote.
std::vector<std::string> SplitRow(const std::string& line) {
    std::vector<std::string> fields;
    size_t at = 0;
    // The position one past the end of the line, size + 1, means that no comma followed the last
    // field. A trailing comma leaves the position at exactly size, which gives one more, empty
    // field: "a,b," splits into "a", "b" and "".
    for (;;) {
        std::string field;
        if (at < line.size() && line[at] == '"') {
            // For the row "a,b",image with its first field quoted, the closing quote is found at
            // 4, the field is a,b, the comma at 5 moves the position to 6 and the next turn reads
            // image. A quote that is never closed takes the rest of the line.
            const size_t close = line.find('"', at + 1);
            field = line.substr(at + 1,
                                close == std::string::npos ? std::string::npos : close - at - 1);
            at = close == std::string::npos ? line.size() : close + 1;
            // Text between the closing quote and the next comma is dropped.
            const size_t comma = line.find(',', at);
            at = comma == std::string::npos ? line.size() + 1 : comma + 1;
        } else {
            const size_t comma = line.find(',', at);
            field = line.substr(at, comma == std::string::npos ? std::string::npos : comma - at);
            at = comma == std::string::npos ? line.size() + 1 : comma + 1;
        }
        fields.push_back(field);
        if (at > line.size()) break;
    }
    return fields;
}

}  // namespace

// Bad lines do not stop the reading: the good ones still land in entries, so a caller can check
// those even when the result is false. Both vectors are appended to, not cleared.
bool ReadManifest(const std::string& path, std::vector<TManifestEntry>& entries,
                  std::vector<std::string>& problems) {
    std::ifstream file(path);
    if (!file) {
        problems.push_back(path + ": cannot be read");
        return false;
    }
    // The caller's list may already hold problems, so success is judged by whether this call added
    // one.
    const size_t before = problems.size();
    std::string line;
    int number = 0;
    while (std::getline(file, line)) {
        ++number;
        const size_t hash = line.find('#');
        // The comment is cut off before the words are split, so a "#" directly after a name ends
        // that name.
        if (hash != std::string::npos) line.resize(hash);
        std::istringstream words(line);
        TManifestEntry entry;
        entry.line = number;
        // A blank line or one holding only a comment has no first word and is skipped, though it
        // still counts towards the line number.
        if (!(words >> entry.kind)) continue;
        std::string extra;
        // A third word is an error as well, which means that a name cannot contain spaces.
        if (!(words >> entry.name) || (words >> extra) || kKinds.count(entry.kind) == 0) {
            problems.push_back(path + ":" + std::to_string(number) +
                               ": expected '<kind> <name>' with a known kind");
            continue;
        }
        entries.push_back(entry);
    }
    return problems.size() == before;
}

// The path table is emptied first so that names from an earlier tree cannot resolve here, then the
// folder is set and scanned under an empty prefix. Lookups made through this object depend on that
// scan.
TAssetTree::TAssetTree(const std::string& folder) : folder_(folder) {
    VR50::ClearPathTable();
    VR50::SetAssetsFolder(str(folder.c_str()));
    VR50::ScanFolder(str(folder.c_str()), str(""));
}

// Leaves the process-wide layer with an empty path table and the default folder name, so a later
// user has to scan again before looking files up by that table.
TAssetTree::~TAssetTree() {
    VR50::ClearPathTable();
    VR50::SetAssetsFolder(str("assets"));
}

bool TAssetTree::HasFile(const std::string& name) const {
    return VR50::FileExists(str(name.c_str()));
}

// Accepts a name that already carries a picture extension, compared in lower case, or a bare name
// for which one of the extensions completes an existing file. A file that exists under a name with
// some other ending is not enough by itself.
bool TAssetTree::HasImageFile(const std::string& name) const {
    if (HasFile(name)) {
        for (const char* extension : kImageExtensions) {
            if (EndsWith(Lower(name), extension)) return true;
        }
    }
    for (const char* extension : kImageExtensions) {
        if (HasFile(name + extension)) return true;
    }
    return false;
}

// A missing file, an empty one and a failed read all give an empty string. A caller that must tell
// them apart asks HasFile too, as LoadCatalogue does.
std::string TAssetTree::ReadText(const std::string& name) const {
    VR50::TFile file;
    if (!file.Open(str(name.c_str()), VR50::kFileRead)) return std::string();
    const int length = file.Length();
    std::string text(static_cast<size_t>(length > 0 ? length : 0), '\0');
    const int got = length > 0 ? file.Read(text.data(), length) : 0;
    // Shrinks the text to the bytes really read, so a short read leaves no zero bytes at the end.
    text.resize(static_cast<size_t>(got > 0 ? got : 0));
    return text;
}

// Turns one row into catalogue entries. emplace keeps the entry already there, so when two rows
// give the same name the earlier one wins. A folder row calls this method again for its files, but
// never with the type "folder", so the recursion is one level deep.
void TAssetTree::RegisterRow(const std::string& path, const std::string& type,
                             const std::string& group, int line) {
    if (type == "image" || type == "animation" || type == "sound" || type == "music") {
        catalogue_.emplace(path, TCatalogueEntry{type, path, group, line});
    } else if (type == "map") {
        std::string name = path;
        // The catalogue name loses ".map" while the file keeps it: the row path "ui/hud.map" is
        // stored as "ui/hud" with the file "ui/hud.map.xml".
        if (EndsWith(name, ".map")) name.resize(name.size() - 4);
        catalogue_.emplace(name, TCatalogueEntry{type, path + ".xml", group, line});
    } else if (type == "folder") {
        // The files the engine knows below the folder, as the game's library walks them.
        str cursor;
        const str prefix(Lower(path).c_str());
        // The cursor carries the walk from one call to the next and holds the path just found, so
        // it must not be changed inside the loop.
        while (VR50::LookupAssetPath(prefix, cursor, true)) {
            const std::string file = cursor.c_str();
            // Shorter paths have no room for an extension, and the subtraction below would wrap
            // around.
            if (file.size() < 4) continue;
            const std::string stem = file.substr(0, file.size() - 4);
            const std::string extension = file.substr(file.size() - 4);
            if (extension == ".png" || extension == ".jpg") {
                // A picture with an XML file beside it is an atlas or an animation, not a plain
                // image. "ui/hud.map.png" beside "ui/hud.map.xml" becomes the map "ui/hud", and
                // "fx/smoke.png" beside "fx/smoke.xml" becomes the animation "fx/smoke.xml".
                if (HasFile(stem + ".xml")) {
                    RegisterRow(EndsWith(stem, ".map") ? stem : stem + ".xml",
                                EndsWith(stem, ".map") ? "map" : "animation", group, line);
                } else {
                    RegisterRow(stem, "image", group, line);
                }
            } else if (extension == ".ogg") {
                // Sounds found in a folder are always of type "sound"; an entry of type "music"
                // needs a row of its own.
                RegisterRow(stem, "sound", group, line);
            }
        }
    } else {
        catalogueProblems_.push_back("assets.csv: '" + path + "' has the unknown type '" + type +
                                     "'");
    }
}

// Runs once. The flag is set before the work, so a missing or faulty table is not read again, and
// its problems wait in catalogueProblems_ until CheckCatalogue hands them out.
void TAssetTree::LoadCatalogue() {
    if (catalogueLoaded_) return;
    catalogueLoaded_ = true;
    std::istringstream lines(ReadText("assets.csv"));
    if (!HasFile("assets.csv")) catalogueProblems_.push_back("assets.csv is missing");
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        // getline leaves the carriage return of a Windows line end, which would otherwise become
        // part of the last field.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Rows that begin with "*" are passed over like empty ones, but they are counted in the
        // line number.
        if (line.empty() || line[0] == '*') continue;
        const std::vector<std::string> fields = SplitRow(line);
        if (fields.size() < 2) {
            catalogueProblems_.push_back("assets.csv:" + std::to_string(number) +
                                         ": a row needs a path and a type");
            continue;
        }
        // A row without a fourth column belongs to the general group.
        RegisterRow(fields[0], fields[1], fields.size() > 3 ? fields[3] : std::string(), number);
    }
}

const std::map<std::string, TCatalogueEntry>& TAssetTree::Catalogue() {
    LoadCatalogue();
    return catalogue_;
}

// Keeps each map's frame names after the first request. A map that cannot be read is kept as an
// empty list, so the answer for its frames is that they are missing, without another read.
std::string TAssetTree::CheckMapFrame(const std::string& map, const std::string& frame) {
    auto it = frames_.find(map);
    if (it == frames_.end()) {
        std::vector<std::string> names;
        TiXmlDocument doc;
        const std::string text = ReadText(map);
        (void)VR50::ParseXml(doc, text, "content check");
        const TiXmlElement* sequence = doc.Error() ? nullptr : doc.FirstChildElement("sequence");
        const TiXmlElement* list =
            sequence != nullptr ? sequence->FirstChildElement("framelist") : nullptr;
        for (const TiXmlElement* f = list != nullptr ? list->FirstChildElement("frame") : nullptr;
             f != nullptr; f = f->NextSiblingElement("frame")) {
            // Frame names carry a four-character extension that the game drops.
            const char* name = f->Attribute("name");
            const std::string full = name != nullptr ? name : "";
            // "open.png" is stored as "open". A name of four characters or fewer has nothing left
            // before the extension and is stored as an empty string.
            names.push_back(full.size() > 4 ? full.substr(0, full.size() - 4) : std::string());
        }
        it = frames_.emplace(map, names).first;
    }
    for (const std::string& name : it->second) {
        if (name == frame) return std::string();
    }
    return "the frame map " + map + " has no frame '" + frame + "'";
}

// Tests the files behind one entry. The name is the catalogue key and entry.file the stored path;
// the two differ for maps, so which of them a branch uses matters.
std::string TAssetTree::CheckCatalogueEntry(const std::string& name, const TCatalogueEntry& entry) {
    if (entry.type == "image") {
        return HasImageFile(name) ? std::string() : "no image file for " + name;
    }
    if (entry.type == "sound" || entry.type == "music") {
        return HasFile(name) || HasFile(name + ".ogg") ? std::string()
                                                       : "no sound file for " + name;
    }
    if (entry.type == "animation") {
        VR50::TAnimFileData data;
        if (!VR50::TAnimFile::ReadXml(str(entry.file.c_str()), str(name.c_str()), data))
            return "the animation " + entry.file + " cannot be read";
        // The animation's data names its picture relative to the animation's own folder, so the
        // folder is put in front before the lookup.
        const std::string image =
            std::string(VR50::TAnimFile::GetFolder(str(name.c_str())).c_str()) + data.image.c_str();
        return HasImageFile(image) ? std::string()
                                   : "the animation " + name + " names the missing image " + image;
    }
    if (entry.type == "map") {
        if (!HasFile(entry.file)) return "no frame-map file " + entry.file;
        TiXmlDocument doc;
        const std::string text = ReadText(entry.file);
        (void)VR50::ParseXml(doc, text, "content check");
        const TiXmlElement* sequence = doc.Error() ? nullptr : doc.FirstChildElement("sequence");
        if (sequence == nullptr || sequence->FirstChildElement("framelist") == nullptr)
            return "the frame map " + entry.file + " has no sequence with a framelist";
        // The atlas image is the map file's name without its ".xml".
        std::string image = entry.file;
        // entry.file was built by adding ".xml", so the search finds it: "ui/hud.map.xml" becomes
        // "ui/hud.map", to which HasImageFile adds ".png" and the other extensions.
        image.erase(image.find(".xml"), 4);
        return HasImageFile(image) ? std::string()
                                   : "the frame map " + name + " has no image " + image;
    }
    return "unknown catalogue type " + entry.type;
}

// Lists the problems of the rows first and then those of the entries in name order, without
// stopping at the first one.
std::vector<std::string> TAssetTree::CheckCatalogue() {
    LoadCatalogue();
    std::vector<std::string> problems = catalogueProblems_;
    for (const auto& [name, entry] : catalogue_) {
        const std::string problem = CheckCatalogueEntry(name, entry);
        if (!problem.empty()) problems.push_back("assets.csv: " + problem);
    }
    return problems;
}

// An image entry of the full name wins over a frame. Otherwise "hud/bar/paper" is split into the
// map "hud/bar" and the frame "paper"; a name without a slash serves as both.
std::string TAssetTree::CheckSprite(const std::string& name) {
    LoadCatalogue();
    const auto image = catalogue_.find(name);
    if (image != catalogue_.end() && image->second.type == "image")
        return CheckCatalogueEntry(name, image->second);
    // Else a frame: the map is what comes before the last slash.
    const size_t slash = name.rfind('/');
    const std::string map = slash == std::string::npos ? name : name.substr(0, slash);
    const std::string frame = slash == std::string::npos ? name : name.substr(slash + 1);
    const auto entry = catalogue_.find(map);
    if (entry == catalogue_.end() || entry->second.type != "map")
        return "neither an image nor a frame of a catalogued frame map: " + name;
    // The map's own fault is reported ahead of the frame's, because a broken map would make its
    // frames look missing too.
    const std::string problem = CheckCatalogueEntry(map, entry->second);
    return problem.empty() ? CheckMapFrame(entry->second.file, frame) : problem;
}

// Appends copies of one file's top-level children and those of its includes to merged. The visited
// set is shared by the whole merge, so a file reached by two routes adds its elements once, at the
// first place it is met. A file that cannot be read or has no root adds nothing.
void TAssetTree::MergeRoot(const std::string& name, bool top, int depth,
                           std::set<std::string>& visited,
                           std::vector<std::unique_ptr<TiXmlNode>>& merged) {
    // A cycle or a runaway chain of includes ends here instead of recursing without end.
    if (depth > kMaxIncludeDepth || !IsInsideTree(name) || !visited.insert(Lower(name)).second)
        return;
    TiXmlDocument doc;
    const std::string text = ReadText(name);
    (void)VR50::ParseXml(doc, text, "content check");
    const TiXmlElement* root = doc.Error() ? nullptr : doc.FirstChildElement();
    if (root == nullptr) return;
    // The game appends an include's elements after the including file's own, and an
    // included file's own includes before its own elements.
    auto own = [&] {
        for (const TiXmlElement* e = root->FirstChildElement(); e != nullptr;
             e = e->NextSiblingElement()) {
            // The elements are cloned because doc is destroyed when this call returns, while
            // merged lives on in the caller.
            if (std::strcmp(e->Value(), "includes") != 0) merged.emplace_back(e->Clone());
        }
    };
    auto includes = [&] {
        const TiXmlElement* list = root->FirstChildElement("includes");
        for (const TiXmlElement* i = list != nullptr ? list->FirstChildElement() : nullptr;
             i != nullptr; i = i->NextSiblingElement()) {
            const char* included = i->GetText();
            MergeRoot(std::string(included != nullptr ? included : "") + ".xml", false, depth + 1,
                      visited, merged);
        }
    };
    // If A includes B and B includes C, a merge started at A yields the elements of A, then C,
    // then B.
    if (top) {
        own();
        includes();
    } else {
        includes();
        own();
    }
}

// An unreadable file gives an empty set, so each placement asked for is then reported as missing.
std::set<std::string> TAssetTree::ReadPlacementIds(const std::string& file) {
    std::set<std::string> ids;
    TiXmlDocument doc;
    const std::string text = ReadText(file);
    (void)VR50::ParseXml(doc, text, "content check");
    const TiXmlElement* root = doc.Error() ? nullptr : doc.FirstChildElement();
    if (root == nullptr) return ids;
    // The root's name decides the form: under "version" the entries are the root's children and
    // includes are merged, otherwise the entries are the root and its siblings.
    if (std::strcmp(root->Value(), "version") != 0) {
        // A flat file: every top-level element is an entry.
        for (const TiXmlElement* e = root; e != nullptr; e = e->NextSiblingElement()) {
            if (const char* id = e->Attribute("id")) ids.insert(id);
        }
        return ids;
    }
    std::set<std::string> visited;
    std::vector<std::unique_ptr<TiXmlNode>> merged;
    MergeRoot(file, true, 0, visited, merged);
    for (const auto& node : merged) {
        const TiXmlElement* e = node->ToElement();
        if (const char* id = e != nullptr ? e->Attribute("id") : nullptr) ids.insert(id);
    }
    return ids;
}

std::set<std::string> TAssetTree::ReadTutorialStates(const std::string& file) {
    std::set<std::string> ids;
    std::set<std::string> visited;
    std::vector<std::unique_ptr<TiXmlNode>> merged;
    MergeRoot(file, true, 0, visited, merged);
    // Only the first "tutorial" element of the merged document is read.
    for (const auto& node : merged) {
        const TiXmlElement* tutorial = node->ToElement();
        if (tutorial == nullptr || std::strcmp(tutorial->Value(), "tutorial") != 0) continue;
        for (const TiXmlElement* state = tutorial->FirstChildElement("state"); state != nullptr;
             state = state->NextSiblingElement("state")) {
            const char* id = state->Attribute("id");
            // A state without an id is kept under the empty name instead of being skipped.
            ids.insert(id != nullptr ? id : "");
        }
        break;
    }
    return ids;
}

// Returns an empty text when the entry resolves. It is not const because the first entry of a kind
// may load that kind's data.
std::string TAssetTree::Check(const TManifestEntry& entry) {
    const std::string& name = entry.name;
    if (entry.kind == "file") return HasFile(name) ? std::string() : "no file " + name;
    if (entry.kind == "font") {
        const std::string text = ReadText(name);
        // A missing or empty file fails this test too, since comparing an empty text with four
        // characters is never equal.
        return text.compare(0, 4, "MVC4") == 0 ? std::string() : "no vector font " + name;
    }
    if (entry.kind == "sprite") return CheckSprite(name);
    if (entry.kind == "placement") {
        // The set is built once, even if it comes out empty: the pointer, not the content, tells
        // whether the file was read.
        if (!placements_) {
            placements_ =
                std::make_unique<std::set<std::string>>(ReadPlacementIds("drawspecification.xml"));
        }
        return placements_->count(name) != 0
                   ? std::string()
                   : "no placement record '" + name + "' in drawspecification.xml";
    }
    if (entry.kind == "tutorial") {
        if (!tutorialStates_) {
            tutorialStates_ =
                std::make_unique<std::set<std::string>>(ReadTutorialStates("tutorial.xml"));
        }
        return tutorialStates_->count(name) != 0
                   ? std::string()
                   : "no tutorial state '" + name + "' in tutorial.xml";
    }
    if (entry.kind == "label") {
        if (!strings_) {
            strings_ = std::make_unique<VR50::TStringTable>();
            // Without the file the table stays empty but allocated, so HasString can still be
            // called.
            if (HasFile("strings.xml")) (void)strings_->Load(str("strings.xml"));
        }
        return strings_->HasString(str(name.c_str())) ? std::string()
                                                      : "no label '" + name + "' in strings.xml";
    }
    // The catalogue kinds.
    LoadCatalogue();
    // The name must match the catalogue key exactly, including its case. The type must match too:
    // a "music" line is not met by an entry of type "sound".
    const auto it = catalogue_.find(name);
    if (it == catalogue_.end()) return "assets.csv has no entry " + name;
    if (it->second.type != entry.kind)
        return name + " is catalogued as " + it->second.type + ", not " + entry.kind;
    return CheckCatalogueEntry(name, it->second);
}

}  // namespace assetcheck
