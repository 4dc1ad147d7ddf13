/*
 * Loads XML files into sDocumentData records, merges the elements of included files into the
 * outermost root, and replaces linkNode elements with copies of the blocks they name. The
 * outermost record carries one element count that parsing and merging both spend, and link copies
 * are held to the same limit. Failures are kept in the records instead of being thrown, so a
 * caller asks findXmlError before relying on the tree. The rest reads attributes and child values
 * with defaults and writes a node back to a file.
 */
#include "game/core/GameXml.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/FileWriter.h"
#include "core/files/XmlParse.h"
#include "game/core/FileBytes.h"
#include "game/core/KGameGlobal.h"

namespace {

using VR50::str;

// A file that data names may only lie inside the assets folder: no prefix ("user:", "::", a
// drive), no leading separator and no ".." step.
bool IsInsideAssets(const str& path) {
    const std::string_view text = path.View();
    if (text.find(':') != std::string_view::npos) return false;
    if (!text.empty() && (text[0] == '/' || text[0] == '\\')) return false;
    // Compares whole steps between separators: "a/../b" fails at its second step, while "a..b"
    // passes. Without a further separator the search gives npos, and the min ends the last step at
    // the end of the text.
    size_t start = 0;
    while (start <= text.size()) {
        const size_t end = std::min(text.find_first_of("/\\", start), text.size());
        if (text.substr(start, end - start) == "..") return false;
        start = end + 1;
    }
    return true;
}

// One key per file whatever spelling names it: the file layer ignores case and takes both
// separators, and "assets/x" names the same file as "x".
std::string FileKey(const str& path) {
    str resolved = VR50::ResolvePath(path, true);
    // Falls back to the path as given, because an empty key would be shared by all unresolved
    // files and make them look like an include cycle.
    if (resolved.IsEmpty()) resolved = path;
    std::string key(resolved.View());
    for (char& c : key) {
        if (c == '\\') c = '/';
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return key;
}

// Reads the file through the engine's file layer and parses it as TinyXML's own file loading
// would: CR LF and lone CR become LF first.
void ReadDocument(sDocumentData& record) {
    record.document.SetValue(record.fileName.c_str());
    const std::optional<std::string> read = ReadFileBytes(record.fileName);
    if (!read) {
        // Stores the failed open as a document error, so findXmlError reports it the same way as a
        // parse error.
        record.document.SetError(TiXmlBase::TIXML_ERROR_OPENING_FILE, nullptr, nullptr,
                                 TIXML_ENCODING_UNKNOWN);
        return;
    }
    const std::string& bytes = *read;
    std::string text;
    text.reserve(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] != '\r') {
            text.push_back(bytes[i]);
        } else {
            text.push_back('\n');
            // Skips the LF of a CR LF pair, so the pair gives one line end; CR CR LF gives two.
            if (i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        }
    }
    // The refusal is set directly here, since Refuse would log it a second time.
    if (!VR50::ParseXml(record.document, text, record.fileName.c_str()) &&
        record.document.ErrorId() == TiXmlBase::TIXML_ERROR) {
        // Refused before parsing (ParseXml logged it); TinyXML's own errors are more specific.
        record.refusal = str::Format("XML nested deeper than %d levels", VR50::kMaxXmlDepth);
    }
}

void Refuse(sDocumentData& record, const str& why) {
    record.refusal = why;
    VR50::LogWarning("XML: %s on %s", why.c_str(), record.fileName.c_str());
}

const str& TooManyElements() {
    static const str why =
        str::Format("More than %d elements with includes and linked blocks", VR50::kMaxXmlElements);
    return why;
}

// Adds count to the top record's elements; false (the record refused) past the limit.
bool SpendElements(sDocumentData& top, sDocumentData& record, int count) {
    // Compares with the room left, so the sum is formed only when it fits.
    if (count > VR50::kMaxXmlElements - top.elements) {
        // One past the limit leaves a room of -1, so even a count of 0 is refused from here on.
        top.elements = VR50::kMaxXmlElements + 1;
        Refuse(record, TooManyElements());
        return false;
    }
    top.elements += count;
    return true;
}

// The files being loaded, outermost first, for the include-cycle test.
using IncludeChain = std::vector<std::string>;

// Declared ahead because the two functions call each other: LoadFile handles one file,
// LoadIncludes the list inside it.
bool LoadIncludes(const std::shared_ptr<sDocumentData>& record, const str& folder,
                  std::shared_ptr<sDocumentData> top, IncludeChain& chain);

std::shared_ptr<sDocumentData> LoadFile(const str& folder, const str& fileName,
                                        std::shared_ptr<sDocumentData> top, IncludeChain& chain,
                                        bool fromInclude) {
    auto record = std::make_shared<sDocumentData>();
    record->fileName = folder + fileName;
    const std::string key = FileKey(record->fileName);
    // Only included files take these tests. The path tested is folder plus name, so a folder with
    // a prefix refuses its includes even where the outermost file loads.
    if (fromInclude) {
        if (!IsInsideAssets(record->fileName)) {
            Refuse(*record, "Include outside the assets folder");
            return record;
        }
        if (std::find(chain.begin(), chain.end(), key) != chain.end()) {
            Refuse(*record, "Include cycle");
            return record;
        }
        // The chain holds the outermost file as well, so a first-level include is tested with a
        // size of 1.
        if (int(chain.size()) >= kMaxXmlIncludeDepth) {
            Refuse(*record, "Includes nested too deeply");
            return record;
        }
    }
    ReadDocument(*record);
    if (record->document.Error()) return record;
    record->root = record->document.RootElement();
    if (!record->root) return record;
    if (!top) top = record;
    // An included file spends twice, here for its parsed tree and again when its elements are
    // copied to the top root, as both trees are kept.
    const int parsed = VR50::CountXmlElements(record->document, VR50::kMaxXmlElements);
    if (!SpendElements(*top, *record, parsed)) return record;
    // The key stays in the chain only while this file's includes load. Two files may therefore
    // include the same third one, but a file cannot include itself, directly or through others.
    // The result of LoadIncludes can be dropped because the failure is already in a record.
    chain.push_back(key);
    (void)LoadIncludes(record, folder, top, chain);
    chain.pop_back();
    return record;
}

bool LoadIncludes(const std::shared_ptr<sDocumentData>& record, const str& folder,
                  std::shared_ptr<sDocumentData> top, IncludeChain& chain) {
    if (!record || !record->root) return true;
    if (!top) top = record;
    if (TiXmlElement* includes = record->root->FirstChildElement("includes")) {
        for (TiXmlElement* entry = includes->FirstChildElement(); entry;
             entry = entry->NextSiblingElement()) {
            const char* text = entry->GetText();
            // The same folder is passed down at each level, so an include's path is relative to
            // the folder of the load, not to the file naming it.
            auto included = LoadFile(folder, str(text ? text : "") + ".xml", top, chain, true);
            // Added before the error test, so that findXmlError can reach the failed record.
            record->includes.push_back(included);
            if (included->hasError()) return false;
        }
        // Removed before the copying below, so the list itself does not end up in the top root.
        record->root->RemoveChild(includes);
    }
    // Each included file copies its own children straight to the top root, not to the file that
    // included it, so nothing is copied twice. If A includes B and B includes C, A's root holds
    // its own elements, then C's, then B's.
    if (top != record && top->root) {
        for (const TiXmlElement* element = record->root->FirstChildElement(); element;
             element = element->NextSiblingElement()) {
            const int copied = VR50::CountXmlElements(*element, VR50::kMaxXmlElements);
            if (!SpendElements(*top, *record, copied)) return false;
            top->root->InsertEndChild(*element);
        }
    }
    return true;
}

// State of one link resolution. Copies made for a linkNode are tagged with the ids of the targets
// they came through; a linkNode inside such a copy that names one of those ids again is a cycle.
struct LinkWalk {
    std::unordered_map<const TiXmlNode*, std::vector<std::string>> origins;
    str error;  // the first refusal; the walk stops there
    int elements = 0;
};

// Only the top node of a copy is tagged, so the search climbs through the parents. The nearest tag
// is enough, because its list already contains the ids of the copies around it.
const std::vector<std::string>* OriginOf(const TiXmlNode* node, const LinkWalk& walk) {
    if (walk.origins.empty()) return nullptr;
    for (; node; node = node->Parent()) {
        const auto found = walk.origins.find(node);
        if (found != walk.origins.end()) return &found->second;
    }
    return nullptr;
}

// Drops the tags of a subtree about to be destroyed, so a later node at the same address is not
// taken for a copy.
void Forget(const TiXmlNode* node, LinkWalk& walk) {
    if (walk.origins.empty()) return;
    walk.origins.erase(node);
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        Forget(child, walk);
    }
}

void LinkError(LinkWalk& walk, const str& why) {
    if (walk.error.IsEmpty()) walk.error = why;
}

// Returns the element when copies have taken its place and null otherwise. It does not remove the
// element itself, since the caller is still stepping through the siblings.
TiXmlElement* ResolveLinks(TiXmlElement* element, TiXmlElement* root, LinkWalk& walk) {
    if (walk.error.IsNotEmpty()) return nullptr;
    bool replaced = false;
    TiXmlNode* parent = element->Parent();
    if (parent && std::strcmp(element->Value(), "linkNode") == 0) {
        const char* id = element->Attribute("id");
        const std::string name = id ? id : "";
        // Looks only among the root's direct children and takes the first of that name. A linkNode
        // whose target is absent or has no children stays in the tree.
        const TiXmlElement* target = name.empty() ? nullptr : root->FirstChildElement(name.c_str());
        if (target && target->FirstChild()) {
            std::vector<std::string> chain;
            if (const std::vector<std::string>* origin = OriginOf(element, walk)) chain = *origin;
            // Say block a links to b and b links to a. The link in a brings in a copy tagged {b},
            // whose link to a brings in a copy tagged {b, a}; that one names b again and is
            // refused.
            if (std::find(chain.begin(), chain.end(), name) != chain.end()) {
                LinkError(walk, "linkNode cycle through '" + str(name) + "'");
            } else if (int(chain.size()) >= kMaxXmlLinkDepth) {
                LinkError(walk, "linkNodes nested too deeply at '" + str(name) + "'");
            } else {
                chain.push_back(name);
                // The target may be the linkNode's own parent: take its children before copying.
                std::vector<const TiXmlNode*> sources;
                int copied = 0;
                for (const TiXmlNode* node = target->FirstChild(); node;
                     node = node->NextSibling()) {
                    sources.push_back(node);
                    copied += VR50::CountXmlElements(*node, VR50::kMaxXmlElements);
                    if (copied > VR50::kMaxXmlElements) break;
                }
                // The whole block is checked before the first copy, so a link is copied completely
                // or not at all.
                if (copied > VR50::kMaxXmlElements - walk.elements) {
                    LinkError(walk, TooManyElements());
                    sources.clear();
                }
                walk.elements += int(sources.empty() ? 0 : copied);
                for (const TiXmlNode* node : sources) {
                    // Copies go to the end of the parent, not to the linkNode's place: x,
                    // linkNode, y becomes x, y, copies.
                    if (TiXmlNode* copy = parent->InsertEndChild(*node)) {
                        walk.origins[copy] = chain;
                        replaced = true;
                    }
                }
            }
        }
    }
    // Copies appended to this element's children during the walk are reached by the same walk.
    std::vector<TiXmlElement*> done;
    for (TiXmlElement* child = element->FirstChildElement(); child;
         child = child->NextSiblingElement()) {
        if (TiXmlElement* linked = ResolveLinks(child, root, walk)) done.push_back(linked);
    }
    // Removal waits until the loop is over, because RemoveChild deletes the node and the loop
    // needs its sibling pointer. Forget comes first, as it reads the subtree.
    for (TiXmlElement* linked : done) {
        Forget(linked, walk);
        element->RemoveChild(linked);
    }
    return replaced ? element : nullptr;
}

}  // namespace

std::shared_ptr<sDocumentData> loadXmlDocument(const str& folder, const str& fileName,
                                               bool resolveLinks,
                                               std::shared_ptr<sDocumentData> top) {
    std::shared_ptr<sDocumentData> record = loadXmlFile(folder, fileName, std::move(top));
    if (!resolveLinks) return record;
    str message;
    // Links are not resolved in a tree whose load failed, since the blocks they name may not have
    // been merged.
    if (findXmlError(record, message) || !record->root) return record;
    LinkWalk walk;
    walk.elements = std::max(record->elements, 0);
    (void)ResolveLinks(record->root, record->root, walk);
    if (walk.error.IsNotEmpty()) Refuse(*record, walk.error);
    return record;
}

std::shared_ptr<sDocumentData> loadXmlFile(const str& folder, const str& fileName,
                                           std::shared_ptr<sDocumentData> top) {
    IncludeChain chain;
    return LoadFile(folder, fileName, std::move(top), chain, false);
}

bool loadXmlIncludes(const std::shared_ptr<sDocumentData>& record, const str& folder,
                     std::shared_ptr<sDocumentData> top) {
    if (!record) return true;
    // Starts with the record's own key, so an include that leads back to this file counts as a
    // cycle.
    IncludeChain chain{FileKey(record->fileName)};
    return LoadIncludes(record, folder, std::move(top), chain);
}

// Works on a bare tree without a record, so a refusal reaches only the log. A returned element is
// still in its parent, and removing it is left to the caller.
TiXmlElement* resolveXmlLinkNodes(TiXmlElement* element, TiXmlElement* root) {
    if (!element || !root) return nullptr;
    LinkWalk walk;
    walk.elements = VR50::CountXmlElements(*root, VR50::kMaxXmlElements);
    TiXmlElement* replaced = ResolveLinks(element, root, walk);
    if (walk.error.IsNotEmpty()) VR50::LogWarning("XML: %s", walk.error.c_str());
    return replaced;
}

// Searches depth first: the record's refusal, then its parser error, then its includes in order.
// The message is left untouched when nothing is found.
bool findXmlError(const std::shared_ptr<sDocumentData>& record, str& message) {
    if (!record) return false;
    if (record->refusal.IsNotEmpty()) {
        message = record->refusal + " on " + record->fileName;
        return true;
    }
    if (record->document.Error()) {
        message = str(record->document.ErrorDesc()) + " on " + record->fileName;
        return true;
    }
    for (const auto& included : record->includes) {
        if (findXmlError(included, message)) return true;
    }
    return false;
}

str getXmlAttribute(const TiXmlElement* element, const str& name, const str& defaultValue) {
    const char* value = element->Attribute(name.c_str());
    if (!value || !value[0]) return defaultValue;
    return str(value);
}

// An empty attribute counts as missing, but text that is not a number does not: "12px" gives 12
// and "abc" gives 0, not the default.
int getXmlAttributeInt(const TiXmlElement* element, const str& name, int defaultValue) {
    const char* value = element->Attribute(name.c_str());
    if (!value || !value[0]) return defaultValue;
    return std::atoi(value);
}

// Unlike the attribute readers, gives the default only for a missing child; one without text gives
// an empty string.
str getXmlChildText(const TiXmlElement* element, const str& name, const str& defaultValue) {
    const TiXmlElement* child = element->FirstChildElement(name.c_str());
    if (!child) return defaultValue;
    const char* text = child->GetText();
    return str(text ? text : "");
}

int getXmlChildInt(const TiXmlElement* element, const str& name, int whenMissing, int whenEmpty) {
    const TiXmlElement* child = element->FirstChildElement(name.c_str());
    if (!child) return whenMissing;
    const char* text = child->GetText();
    if (!text || !text[0]) return whenEmpty;
    return std::atoi(text);
}

bool saveXmlFile(const str& fileName, const TiXmlNode* node) {
    VR50_FAIL_IF(!node || fileName.IsEmpty(), false, "nothing to write to '%s'", fileName.c_str());
    TiXmlPrinter printer;
    // Prints the whole node to memory first, so the file is replaced only once the text is
    // complete.
    node->Accept(&printer);
    int error = 0;
    if (!VR50::ReplaceFileBytes(fileName.c_str(), printer.CStr(), printer.Size(), &error)) {
        VR50::LogError(__func__, "cannot write '%s': %s", fileName.c_str(), std::strerror(error));
        return false;
    }
    return true;
}

bool isXmlPathInsideAssets(const str& path) {
    return IsInsideAssets(path);
}

bool isHardDifficulty() {
    // Only the value 1 means hard; a setting never stored reads as 0 and is not.
    return KGameGlobal::getUserInt("selected_difficulty", 0) == 1;
}
