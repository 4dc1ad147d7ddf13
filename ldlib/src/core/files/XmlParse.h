// The one way the engine hands XML text to TinyXML. Documents may come from outside (settings,
// score replies, saved files), so each parse gets a copy the parser cannot run off, runs on a
// stack sized for the deepest nesting the text can hold, and is refused when the tree it built
// is nested deeper than a player's stack may safely walk.
#pragma once

#include <tinyxml.h>

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace VR50 {

// Deepest element nesting a parse accepts; the engine's own documents use a handful of levels.
constexpr int kMaxXmlDepth = 256;

// Most elements one document may grow to after parsing: the game's level files copy linked
// blocks and included files into themselves. The shipped levels hold a few hundred.
constexpr int kMaxXmlElements = 100000;

// What a document may cost before TinyXML is let at it. TinyXML checks each new attribute
// against all earlier ones of its element, so attributes cost their count squared per element;
// each element costs a few hundred bytes however little text it takes ("<a/>").
struct TXmlBudget {
    std::size_t maxBytes;
    int maxAttributesPerElement;
    std::int64_t maxAttributePairs;  // summed over elements: n * (n - 1) / 2 for n attributes
    int maxElements = INT32_MAX;
    std::int64_t maxAttributes = INT64_MAX;  // summed over elements
};

// The game's own files (the installation's): far above what they hold (the largest has 2,048
// elements, 1,917 attributes, 9 in one element, 51 KB), so that a file swapped into the
// installation cannot make a tree of gigabytes (33 MB of a million "<frame .../>" held 925 MB).
// A level's includes and linked blocks copied in are counted against kMaxXmlElements again as the
// game's reader grows the document.
constexpr TXmlBudget kOwnXmlBudget{std::size_t(16) << 20, 256, std::int64_t(1) << 20,
                                   kMaxXmlElements, 200000};
// Documents from outside the game: server replies and every file a player can be handed (the
// user's and the shared folders, values of the preferences file); the readers are listed in
// this folder's README. A few times what the largest real one holds (500 score rows in each
// mode), parsed in a few milliseconds at most. Its bytes also bound the outside files that are
// not XML (records, strings files). Its elements are the game's own bound (4 MB of "<a/>" made
// a million elements, a quarter of a gigabyte), its attributes half as many again as the score
// tables of 18 modes of 500 rows hold: an element costs TinyXML about 240 bytes and an attribute
// 160, so a document at every bound holds 40 MB.
constexpr TXmlBudget kOutsideXmlBudget{std::size_t(4) << 20, 64, std::int64_t(1) << 20,
                                       kMaxXmlElements, 100000};

// Parses the bytes (up to the first zero byte, as TinyXML reads text) into the document. A
// document over the budget or nested deeper than kMaxXmlDepth is refused before parsing (TinyXML
// takes time growing with the square of the depth), and the parse runs on a stack that holds any
// nesting the text can make, so even a nesting the first reading missed is refused after it
// without harm: one log line naming the source, and the document reports an error. False when
// the document has an error.
[[nodiscard]] bool ParseXml(TiXmlDocument& doc, std::string_view bytes, const char* source,
                            TiXmlEncoding encoding = TIXML_ENCODING_UTF8,
                            const TXmlBudget& budget = kOwnXmlBudget);

// Runs TinyXML's own parse of the text (already cut at its first zero and followed by zero
// bytes, as ParseXml prepares it) on a thread of its own with the given stack, below which lies
// a page that cannot be touched. False when no such thread can be made; the document is then
// untouched.
[[nodiscard]] bool ParseXmlOnStack(TiXmlDocument& doc, const char* text, TiXmlEncoding encoding,
                                   std::size_t stackBytes);

// A stack that holds the deepest nesting the text can make, with a wide margin: TinyXML
// recurses once per element, each element starts at a '<' of its own, and one level takes a
// few hundred bytes.
std::size_t XmlStackFor(std::string_view text);

// The most attributes TinyXML can read into one element of the text, the attribute pairs it
// compares while reading them all, and all the attributes it can make: for every '<' that could
// open an element, the attributes TinyXML would read there. Never fewer than the parse finds.
struct TXmlAttributeScan {
    int mostInOneElement = 0;
    std::int64_t pairs = 0;
    std::int64_t attributes = 0;
};
TXmlAttributeScan ScanXmlAttributes(std::string_view text, TiXmlEncoding encoding);

// The most elements TinyXML can make of the text: every '<' that could open one. A pass over
// the bytes that allocates nothing, so a document of too many is refused before anything else.
std::int64_t CountXmlElementStarts(std::string_view text);

// Deepest element nesting TinyXML reaches reading the text (cut at its first zero), worked out
// by following its reading byte for byte without building anything; stops counting past limit.
// Where TinyXML would stop at an error this reading may go on: it never answers less.
int XmlNestingDepth(std::string_view text, TiXmlEncoding encoding, int limit);

// Deepest element nesting under the node (the node counts when it is an element); iterative,
// so any tree may be measured.
int XmlTreeDepth(const TiXmlNode& node);

// Deletes the node's children leaf first: TinyXML's own destructor recurses once per level.
void DismantleXml(TiXmlNode& node);

// Elements of the node's subtree (the node itself when it is one); stops counting past limit.
int CountXmlElements(const TiXmlNode& node, int limit);

}  // namespace VR50
