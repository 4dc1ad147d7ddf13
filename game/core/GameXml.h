// The game's XML data files (levels, "tutorial.xml", scene placements) are read through these
// free functions. A file may pull other files into itself with an "includes" element (each entry
// names a file without extension, looked for in the folder given to the top-level load) and reuse
// blocks of elements with "linkNode" elements (id = the name of a direct child of the top root,
// replaced by copies of that element's children). Parsing is TinyXML's; files are read through
// the engine's file layer.
//
// Includes resolve only inside the assets folder: an include whose path is absolute, carries a
// prefix ("user:", "::") or climbs with "..", an include cycle, includes nested more than
// kMaxXmlIncludeDepth files deep, linkNode cycles and a file that grows past VR50::kMaxXmlElements
// elements with its includes and linked blocks are refused and reported like parse errors,
// through findXmlError. Every file is parsed through the engine's ParseXml (nesting limit, no
// read past the end of the text); a refusal writes one log line naming the file.
//
// Main thread only; records are not shared between threads.
#pragma once

#include <memory>
#include <vector>

#include <tinyxml.h>

#include "core/base/str.h"

constexpr int kMaxXmlIncludeDepth = 16;
constexpr int kMaxXmlLinkDepth = 16;

// One loaded file. The top record owns every file of its include tree; the elements merged into
// the top root are copies that belong to the top tree alone. Keep the top record alive while any
// of its elements are used.
struct sDocumentData {
    TiXmlDocument document;        // named after the path; holds TinyXML's error, if any
    TiXmlElement* root = nullptr;  // the first element; null when the file was not read
    std::vector<std::shared_ptr<sDocumentData>> includes;  // in the order of the entries
    VR50::str fileName;                                    // folder text followed by file name
    // Our own refusal of the file or of its links (see above); empty when none.
    VR50::str refusal;
    // Top record: elements read and copied into the tree so far, against VR50::kMaxXmlElements.
    int elements = 0;

    bool hasError() const { return document.Error() || refusal.IsNotEmpty(); }
};

// Loads folder + fileName with its includes and, when resolveLinks is set and no file of the
// include tree has an error, resolves the linkNode elements. Never empty, never throws; callers
// that want to report an error ask findXmlError. Pass an empty top record.
std::shared_ptr<sDocumentData> loadXmlDocument(const VR50::str& folder, const VR50::str& fileName,
                                               bool resolveLinks,
                                               std::shared_ptr<sDocumentData> top);
// A new record for one file, with its includes loaded (merged into the top record's root).
std::shared_ptr<sDocumentData> loadXmlFile(const VR50::str& folder, const VR50::str& fileName,
                                           std::shared_ptr<sDocumentData> top);
// False when a file named directly by the record's "includes" element has an error; its later
// entries are then not loaded and nothing of the record reaches the top root.
bool loadXmlIncludes(const std::shared_ptr<sDocumentData>& record, const VR50::str& folder,
                     std::shared_ptr<sDocumentData> top);
// Replaces the linkNode elements below element; answers the element when it was itself a linkNode
// that got replaced (the caller removes it), else null.
TiXmlElement* resolveXmlLinkNodes(TiXmlElement* element, TiXmlElement* root);
// True when a file of the include tree has an error (depth first, a record before its includes);
// message becomes "<description> on <path>". Otherwise message is left as it was.
bool findXmlError(const std::shared_ptr<sDocumentData>& record, VR50::str& message);

// Readers; the element must exist. An attribute that is missing or empty gives the default.
VR50::str getXmlAttribute(const TiXmlElement* element, const VR50::str& name,
                          const VR50::str& defaultValue);
// Read as atoi reads: "12ab" is 12, "ab" is 0, "-3" is -3.
int getXmlAttributeInt(const TiXmlElement* element, const VR50::str& name, int defaultValue);
// The child's text; the default only when there is no such child (an empty child gives "").
VR50::str getXmlChildText(const TiXmlElement* element, const VR50::str& name,
                          const VR50::str& defaultValue);
int getXmlChildInt(const TiXmlElement* element, const VR50::str& name, int whenMissing,
                   int whenEmpty);

// Prints the node as TinyXML prints it into a plain file-system path (no engine prefixes). The
// text goes to a temporary file that replaces the target only once it is complete. False (logged)
// when the file cannot be written.
[[nodiscard]] bool saveXmlFile(const VR50::str& fileName, const TiXmlNode* node);

// True when a file named by data lies inside the assets folder: no prefix ("user:", "::", a
// drive), no leading separator and no ".." step.
bool isXmlPathInsideAssets(const VR50::str& path);

// True when the current profile plays the hard difficulty; the level loader picks the hard
// variant of a level file with it.
bool isHardDifficulty();
