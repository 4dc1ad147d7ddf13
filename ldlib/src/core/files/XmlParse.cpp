#include "core/files/XmlParse.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>

#include "core/base/Log.h"

namespace VR50 {

namespace {

// TinyXML steps over a whole UTF-8 sequence from its lead byte without looking for the end of
// the text, so a document cut inside a character walks past its terminating zero. Four zero
// bytes cover the longest sequence; the rest is margin.
constexpr std::size_t kZeroPadding = 8;

bool IsNameStart(unsigned char c) {
    return std::isalpha(c) || c == '_' || c == ':' || c >= 0x80;
}

std::size_t SkipPast(std::string_view text, std::size_t from, std::string_view end) {
    const std::size_t at = text.find(end, from);
    return at == std::string_view::npos ? text.size() : at + end.size();
}

// From just after "<name" (or "<?"): to just past the closing '>', quoted values skipped.
// selfClosed is set when the tag ends in "/>".
std::size_t SkipTag(std::string_view text, std::size_t i, bool& selfClosed) {
    selfClosed = false;
    bool afterEquals = false;
    while (i < text.size()) {
        const char c = text[i];
        if (c == '>') {
            selfClosed = i > 0 && text[i - 1] == '/';
            return i + 1;
        }
        if ((c == '"' || c == '\'') && afterEquals) {
            const std::size_t close = text.find(c, i + 1);
            if (close == std::string_view::npos) return text.size();
            i = close + 1;
            afterEquals = false;
            continue;
        }
        if (c == '=') {
            afterEquals = true;
        } else if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
            afterEquals = false;
        }
        ++i;
    }
    return i;
}

}  // namespace

int XmlNestingDepth(std::string_view text, int limit) {
    int depth = 0;
    int deepest = 0;
    std::size_t i = 0;
    while (i < text.size() && deepest <= limit) {
        const std::size_t open = text.find('<', i);
        if (open == std::string_view::npos) break;
        std::string_view rest = text.substr(open);
        if (rest.substr(0, 4) == "<!--") {
            i = SkipPast(text, open + 4, "-->");
        } else if (rest.substr(0, 9) == "<![CDATA[") {
            i = SkipPast(text, open + 9, "]]>");
        } else if (rest.substr(0, 2) == "<!") {
            i = SkipPast(text, open + 2, ">");
        } else if (rest.substr(0, 2) == "<?") {
            bool unused = false;
            i = SkipTag(text, open + 2, unused);
        } else if (rest.substr(0, 2) == "</") {
            depth = std::max(0, depth - 1);
            i = SkipPast(text, open + 2, ">");
        } else if (rest.size() > 1 && IsNameStart(static_cast<unsigned char>(rest[1]))) {
            bool selfClosed = false;
            i = SkipTag(text, open + 1, selfClosed);
            if (!selfClosed) deepest = std::max(deepest, ++depth);
        } else {
            i = open + 1;
        }
    }
    return deepest;
}

int CountXmlElements(const TiXmlNode& node, int limit) {
    // Iterative: a document grown by copying may be deeper than a parse would accept.
    int count = 0;
    const TiXmlNode* at = &node;
    while (at != nullptr && count <= limit) {
        if (at->ToElement() != nullptr) ++count;
        if (at->FirstChild() != nullptr) {
            at = at->FirstChild();
            continue;
        }
        while (at != &node && at->NextSibling() == nullptr) at = at->Parent();
        at = at == &node ? nullptr : at->NextSibling();
    }
    return count;
}

bool ParseXml(TiXmlDocument& doc, std::string_view bytes, const char* source,
              TiXmlEncoding encoding) {
    // TinyXML reads up to the first zero byte; so does the depth check.
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    if (XmlNestingDepth(bytes, kMaxXmlDepth) > kMaxXmlDepth) {
        WriteLogLine(str("%s: XML nested deeper than %d levels; not read"),
                     source != nullptr ? source : "XML document", kMaxXmlDepth);
        doc.Clear();
        doc.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, encoding);
        return false;
    }
    std::string text;
    text.reserve(bytes.size() + kZeroPadding);
    text.append(bytes);
    text.append(kZeroPadding, '\0');
    doc.Parse(text.c_str(), nullptr, encoding);
    return !doc.Error();
}

}  // namespace VR50
