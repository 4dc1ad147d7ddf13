// Any XML text through the engine's one guarded parse, checked against TinyXML itself:
// - a document the guard accepts parses again on a stack of a few hundred kilobytes, below
//   which lies a page that cannot be touched, so a document that would overflow a player's
//   stack stops the run at once;
// - the reading that refuses deep documents before TinyXML sees them never finds less nesting
//   than TinyXML builds;
// - the attribute scan that budgets outside documents never counts fewer attributes in one
//   element, or fewer compared pairs, than TinyXML reads.
// The first byte chooses the encoding (bit 0: as declared, else UTF-8) and the budget (bit 1:
// outside documents, else the game's own files).
#include <algorithm>
#include <cstdlib>
#include <string>
#include <string_view>

#include "FuzzSupport.h"
#include "core/files/XmlParse.h"

using namespace VR50;

namespace {

// What a thread of the game has to spare for one parse: the accepted nesting takes well under
// a fifth of it.
constexpr std::size_t kSmallStack = std::size_t(256) << 10;

struct Attributes {
    int most = 0;
    std::int64_t pairs = 0;
};

Attributes CountAttributes(const TiXmlNode& root) {
    Attributes found;
    const TiXmlNode* at = &root;
    while (at != nullptr) {
        if (const TiXmlElement* element = at->ToElement()) {
            int n = 0;
            for (const TiXmlAttribute* a = element->FirstAttribute(); a != nullptr; a = a->Next())
                ++n;
            found.most = std::max(found.most, n);
            found.pairs += std::int64_t(n) * (n - 1) / 2;
        }
        if (at->FirstChild() != nullptr) {
            at = at->FirstChild();
            continue;
        }
        while (at != &root && at->NextSibling() == nullptr) at = at->Parent();
        at = at == &root ? nullptr : at->NextSibling();
    }
    return found;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    fuzz::WorkFolder();
    const TiXmlEncoding encoding =
        (data[0] & 1) != 0 ? TIXML_DEFAULT_ENCODING : TIXML_ENCODING_UTF8;
    const TXmlBudget& budget = (data[0] & 2) != 0 ? kOutsideXmlBudget : kOwnXmlBudget;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    bytes = bytes.substr(0, bytes.find('\0'));
    std::string text(bytes);
    text.append(8, '\0');

    TiXmlDocument guarded;
    if (ParseXml(guarded, bytes, "fuzz", encoding, budget)) {
        TiXmlDocument again;
        if (!ParseXmlOnStack(again, text.c_str(), encoding, kSmallStack)) abort();
        if (XmlTreeDepth(again) != XmlTreeDepth(guarded) || XmlTreeDepth(again) > kMaxXmlDepth)
            abort();
    }

    TiXmlDocument whole;
    if (!ParseXmlOnStack(whole, text.c_str(), encoding, XmlStackFor(bytes))) abort();
    const int built = std::min(XmlTreeDepth(whole), kMaxXmlDepth + 1);
    if (XmlNestingDepth(bytes, encoding, kMaxXmlDepth) < built) abort();
    const Attributes read = CountAttributes(whole);
    const TXmlAttributeScan scan = ScanXmlAttributes(bytes, encoding);
    if (read.most > scan.mostInOneElement || read.pairs > scan.pairs) abort();
    DismantleXml(whole);
    return 0;
}
