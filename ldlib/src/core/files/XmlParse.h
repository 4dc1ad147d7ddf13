// The one way the engine hands XML text to TinyXML. Documents may come from outside (settings,
// metrics replies, animation files), so each parse gets a copy the parser cannot run off and a
// nesting limit that keeps its recursion off the end of the stack.
#pragma once

#include <tinyxml.h>

#include <string_view>

namespace VR50 {

// Deepest element nesting a parse accepts; the engine's own documents use a handful of levels.
constexpr int kMaxXmlDepth = 256;

// Most elements one document may grow to after parsing: the game's level files copy linked
// blocks and included files into themselves. The shipped levels hold a few hundred.
constexpr int kMaxXmlElements = 100000;

// Parses the bytes (up to the first zero byte, as TinyXML reads text) into the document. A
// document nested deeper than kMaxXmlDepth is refused before parsing: one log line naming the
// source, and the document reports an error. False when the document has an error.
[[nodiscard]] bool ParseXml(TiXmlDocument& doc, std::string_view bytes, const char* source,
                            TiXmlEncoding encoding = TIXML_ENCODING_UTF8);

// Deepest element nesting of the text as TinyXML would read it (comments, CDATA, declarations,
// unknown tags and quoted attribute values hold no elements); stops counting past limit.
int XmlNestingDepth(std::string_view bytes, int limit);

// Elements of the node's subtree (the node itself when it is one); stops counting past limit.
int CountXmlElements(const TiXmlNode& node, int limit);

}  // namespace VR50
