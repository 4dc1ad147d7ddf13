#include "core/files/XmlParse.h"

#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "core/base/Log.h"

namespace VR50 {

namespace {

// TinyXML steps over a whole UTF-8 sequence from its lead byte without looking for the end of
// the text, so a document cut inside a character walks past its terminating zero. Four zero
// bytes cover the longest sequence; the rest is margin.
constexpr std::size_t kZeroPadding = 8;

// One level of TinyXML's element recursion takes about 230 bytes of stack in Debian's build;
// the rest is what the deepest level calls (allocation, text, error reporting).
constexpr std::size_t kStackPerLevel = 1024;
constexpr std::size_t kStackBase = std::size_t(512) << 10;

const char* SourceName(const char* source) {
    return source != nullptr ? source : "XML document";
}

void Refuse(TiXmlDocument& doc, TiXmlEncoding encoding) {
    DismantleXml(doc);
    doc.Clear();
    doc.SetError(TiXmlBase::TIXML_ERROR, nullptr, nullptr, encoding);
}

// ---- TinyXML's reading of a start tag, byte for byte, for the attribute count ----

// Bytes TinyXML steps over from a lead byte inside quoted text (its UTF-8 table).
int StepFrom(unsigned char c, bool utf8) {
    if (!utf8 || c < 0xC2) return 1;
    if (c < 0xE0) return 2;
    if (c < 0xF0) return 3;
    return c < 0xF5 ? 4 : 1;
}

bool IsSpace(unsigned char c) {
    return std::isspace(c) != 0 || c == '\n' || c == '\r';
}

bool IsNameStart(unsigned char c) {
    return c >= 127 || std::isalpha(c) != 0 || c == '_';
}

bool IsNameByte(unsigned char c) {
    return c >= 127 || std::isalnum(c) != 0 || c == '_' || c == '-' || c == '.' || c == ':';
}

// What TinyXML 2.6's lexing steps over, byte for byte, on a text followed by zero bytes.
class TinyXmlLexer {
public:
    TinyXmlLexer(std::string_view text, bool utf8) : text_(text), utf8_(utf8) {}

protected:
    unsigned char Byte(std::size_t at) const {
        return at < text_.size() ? static_cast<unsigned char>(text_[at]) : 0;
    }

    bool At(std::size_t p, std::string_view word) const {
        for (std::size_t i = 0; i < word.size(); ++i) {
            if (Byte(p + i) != static_cast<unsigned char>(word[i])) return false;
        }
        return true;
    }

    // TinyXML's case-blind comparison: ASCII letters only.
    bool AtAnyCase(std::size_t p, std::string_view word) const {
        for (std::size_t i = 0; i < word.size(); ++i) {
            const unsigned char c = Byte(p + i);
            if (c == 0 || c >= 128 ||
                std::tolower(c) != std::tolower(static_cast<unsigned char>(word[i])))
                return false;
        }
        return true;
    }

    std::size_t SkipSpace(std::size_t p) const {
        while (true) {
            const unsigned char c = Byte(p);
            // In UTF-8 TinyXML also skips the byte-order mark and two other three-byte marks.
            if (utf8_ && c == 0xEF &&
                ((Byte(p + 1) == 0xBB && Byte(p + 2) == 0xBF) ||
                 (Byte(p + 1) == 0xBF && (Byte(p + 2) == 0xBE || Byte(p + 2) == 0xBF)))) {
                p += 3;
            } else if (c != 0 && IsSpace(c)) {
                ++p;
            } else {
                return p;
            }
        }
    }

    // Past the character at p as TinyXML reads text and quoted values: a character reference
    // ("&#" or "&#x") runs to the next ';' wherever it is, '<' and quotes included, and must
    // hold only digits back to its '#' or 'x'; npos where TinyXML's reading fails there.
    std::size_t SkipChar(std::size_t p) const {
        constexpr std::size_t npos = std::string_view::npos;
        if (Byte(p) != '&') return p + std::size_t(StepFrom(Byte(p), utf8_));
        if (Byte(p + 1) != '#' || Byte(p + 2) == 0) return p + 1;
        const bool hex = Byte(p + 2) == 'x';
        std::size_t semicolon = p + (hex ? 3 : 2);
        if (Byte(semicolon) == 0) return npos;
        while (Byte(semicolon) != 0 && Byte(semicolon) != ';') ++semicolon;
        if (Byte(semicolon) == 0) return npos;
        for (std::size_t q = semicolon - 1; Byte(q) != (hex ? 'x' : '#'); --q) {
            const unsigned char c = Byte(q);
            if (!(hex ? std::isxdigit(c) : std::isdigit(c))) return npos;
        }
        return semicolon + 1;
    }

    std::size_t SkipName(std::size_t p) const {
        if (!IsNameStart(Byte(p))) return p;
        while (IsNameByte(Byte(p))) ++p;
        return p;
    }

    // From where the next attribute may start: just past it, or npos when TinyXML reads none
    // there (the tag ends, or the parse stops with an error).
    std::size_t NextAttribute(std::size_t p) const {
        p = SkipSpace(p);
        const unsigned char c = Byte(p);
        if (c == 0 || c == '/' || c == '>' || !IsNameStart(c)) return std::string_view::npos;
        p = SkipSpace(SkipName(p));
        if (Byte(p) != '=') return std::string_view::npos;
        p = SkipSpace(p + 1);
        const unsigned char quote = Byte(p);
        if (quote == 0) return std::string_view::npos;
        if (quote == '"' || quote == '\'') {
            ++p;
            while (p != std::string_view::npos && Byte(p) != 0 && Byte(p) != quote) {
                p = SkipChar(p);
            }
            if (p == std::string_view::npos || Byte(p) != quote) return std::string_view::npos;
            return p + 1;
        }
        while (Byte(p) != 0 && !IsSpace(Byte(p)) && Byte(p) != '/' && Byte(p) != '>') {
            if (Byte(p) == '"' || Byte(p) == '\'') return std::string_view::npos;
            ++p;
        }
        return p;
    }

    std::string_view text_;
    bool utf8_;
};

class StartTagReader : TinyXmlLexer {
public:
    StartTagReader(std::string_view text, bool utf8)
        : TinyXmlLexer(text, utf8), counted_(text.size() + 1, -1) {}

    TXmlAttributeScan Scan() {
        TXmlAttributeScan scan;
        for (std::size_t at = text_.find('<'); at != std::string_view::npos;
             at = text_.find('<', at + 1)) {
            if (!IsNameStart(Byte(at + 1))) continue;
            const std::int64_t n = AttributesFrom(SkipName(at + 1));
            scan.mostInOneElement = int(std::max<std::int64_t>(scan.mostInOneElement, n));
            scan.pairs += n * (n - 1) / 2;
            scan.attributes += n;
        }
        return scan;
    }

private:
    // Attributes read from p to the end of the tag; each position is worked out once, so
    // start tags that share their tail cost nothing more.
    std::int64_t AttributesFrom(std::size_t p) {
        chain_.clear();
        std::int32_t tail = -1;  // attributes read after the last position in the chain
        while (counted_[p] < 0) {
            chain_.push_back(p);
            p = NextAttribute(p);
            if (p == std::string_view::npos) break;
        }
        if (p != std::string_view::npos) tail = counted_[p];
        for (auto it = chain_.rbegin(); it != chain_.rend(); ++it) counted_[*it] = ++tail;
        return tail;
    }

    // Attributes read from each position, -1 not known; each takes a byte of text at least, so
    // 32 bits hold any count the budgets' texts can make (and half the memory of 64).
    std::vector<std::int32_t> counted_;
    std::vector<std::size_t> chain_;
};

// TinyXML's reading of a document, node by node, keeping only the open elements. Its parse
// recurses once per element; here the open elements are a list. Where TinyXML stops at an
// error in a value (an unknown entity, a repeated attribute) this goes on, which can only
// find more nesting, never less.
class NestingReader : TinyXmlLexer {
public:
    // decidedUtf8: how a document read without a known encoding goes on after its first
    // declaration (TinyXML reads the declaration's encoding; the caller tries both).
    NestingReader(std::string_view text, TiXmlEncoding encoding, bool decidedUtf8)
        : TinyXmlLexer(text, encoding == TIXML_ENCODING_UTF8),
          undecided_(encoding == TIXML_ENCODING_UNKNOWN),
          decidedUtf8_(decidedUtf8) {}

    int Deepest(int limit) {
        constexpr std::size_t npos = std::string_view::npos;
        if (Byte(0) == 0) return 0;
        if (undecided_ && Byte(0) == 0xEF && Byte(1) == 0xBB && Byte(2) == 0xBF) {
            utf8_ = true;
            undecided_ = false;
        }
        std::size_t p = SkipSpace(0);
        while (p != npos && Byte(p) == '<') {
            const Kind kind = Identify(p);
            if (kind == kElement) {
                p = ReadElement(p, limit);
            } else {
                p = ReadOther(kind, p);
                if (kind == kDeclaration && undecided_) {
                    utf8_ = decidedUtf8_;
                    undecided_ = false;
                }
            }
            if (p == npos || deepest_ > limit) break;
            p = SkipSpace(p);
        }
        return deepest_;
    }

private:
    enum Kind { kDeclaration, kComment, kCData, kUnknown, kElement };

    Kind Identify(std::size_t p) const {
        if (AtAnyCase(p, "<?xml")) return kDeclaration;
        if (At(p, "<!--")) return kComment;
        if (At(p, "<![CDATA[")) return kCData;
        if (At(p, "<!")) return kUnknown;
        if (IsNameStart(Byte(p + 1))) return kElement;
        return kUnknown;
    }

    // Just past a node other than an element at p; npos at an error.
    std::size_t ReadOther(Kind kind, std::size_t p) const {
        constexpr std::size_t npos = std::string_view::npos;
        switch (kind) {
            case kComment: {
                p += 4;
                while (Byte(p) != 0 && !At(p, "-->")) ++p;
                return Byte(p) != 0 ? p + 3 : p;
            }
            case kCData: {
                p += 9;
                while (Byte(p) != 0 && !At(p, "]]>")) ++p;
                if (Byte(p) == 0 || Byte(p + 3) == 0) return npos;
                return p + 3;
            }
            case kUnknown: {
                ++p;
                while (Byte(p) != 0 && Byte(p) != '>') ++p;
                return Byte(p) == '>' ? p + 1 : p;
            }
            case kDeclaration: {
                p += 5;
                while (Byte(p) != 0) {
                    if (Byte(p) == '>') return p + 1;
                    p = SkipSpace(p);
                    if (AtAnyCase(p, "version") || AtAnyCase(p, "encoding") ||
                        AtAnyCase(p, "standalone")) {
                        p = NextAttribute(p);
                        if (p == npos) return npos;
                    } else {
                        while (Byte(p) != 0 && Byte(p) != '>' && !IsSpace(Byte(p))) ++p;
                    }
                }
                return npos;
            }
            case kElement:
                break;
        }
        return npos;
    }

    // Text up to the '<' that ends it; npos when the text runs to the end.
    std::size_t ReadText(std::size_t p) const {
        p = SkipSpace(p);
        while (Byte(p) != 0 && Byte(p) != '<') {
            p = IsSpace(Byte(p)) ? p + 1 : SkipChar(p);
            if (p == std::string_view::npos) return p;
        }
        if (Byte(p) == 0 || Byte(p + 1) == 0) return std::string_view::npos;
        return p;
    }

    // The element at p and everything in it: just past its end, or npos at an error.
    std::size_t ReadElement(std::size_t p, int limit) {
        constexpr std::size_t npos = std::string_view::npos;
        open_.clear();
        while (true) {
            // ---- a start tag at p ----
            ++depth_;
            deepest_ = std::max(deepest_, depth_);
            if (deepest_ > limit) return npos;
            p = SkipSpace(p + 1);
            const std::size_t nameStart = p;
            if (!IsNameStart(Byte(p))) return npos;
            p = SkipName(p);
            const std::string_view name = text_.substr(nameStart, p - nameStart);
            bool content = false;
            while (Byte(p) != 0) {
                p = SkipSpace(p);
                if (Byte(p) == 0) return npos;
                if (Byte(p) == '/') {
                    if (Byte(p + 1) != '>') return npos;
                    p += 2;
                    break;
                }
                if (Byte(p) == '>') {
                    ++p;
                    content = true;
                    break;
                }
                p = NextAttribute(p);
                if (p == npos) return npos;
            }
            if (content) {
                open_.push_back(name);
            } else {
                --depth_;
                if (open_.empty()) return p;
            }
            // ---- the content of the innermost open element, from p ----
            bool child = false;
            while (!child) {
                p = SkipSpace(p);
                if (Byte(p) == 0) return npos;
                if (Byte(p) != '<') {
                    p = ReadText(p);
                    if (p == npos) return npos;
                    continue;
                }
                if (Byte(p + 1) == '/') {
                    // The end tag must name the element; then it closes it.
                    const std::string_view closing = open_.back();
                    if (!At(p + 2, closing)) return npos;
                    p = SkipSpace(p + 2 + closing.size());
                    if (Byte(p) != '>') return npos;
                    ++p;
                    open_.pop_back();
                    --depth_;
                    if (open_.empty()) return p;
                    continue;
                }
                const Kind kind = Identify(p);
                if (kind == kElement) {
                    child = true;
                } else {
                    p = ReadOther(kind, p);
                    if (p == npos) return npos;
                }
            }
        }
    }

    bool undecided_;
    bool decidedUtf8_;
    int depth_ = 0;
    int deepest_ = 0;
    std::vector<std::string_view> open_;
};

// ---- the sized stack ----

struct ParseJob {
    TiXmlDocument* doc;
    const char* text;
    TiXmlEncoding encoding;
};

void* RunParse(void* argument) {
    const ParseJob& job = *static_cast<ParseJob*>(argument);
    job.doc->Parse(job.text, nullptr, job.encoding);
    return nullptr;
}

// The lowest address this thread's stack may grow to, above its guard; 0 when unknown.
std::uintptr_t StackFloor() {
    thread_local const std::uintptr_t floor = [] {
        pthread_attr_t attributes;
        if (pthread_getattr_np(pthread_self(), &attributes) != 0) return std::uintptr_t(0);
        void* low = nullptr;
        std::size_t size = 0;
        std::size_t guard = 0;
        const bool known = pthread_attr_getstack(&attributes, &low, &size) == 0 &&
                           pthread_attr_getguardsize(&attributes, &guard) == 0;
        pthread_attr_destroy(&attributes);
        return known ? std::uintptr_t(low) + guard : std::uintptr_t(0);
    }();
    return floor;
}

// The parse on this thread when what is left of its stack holds the text's deepest nesting
// (most documents, on most threads); on a thread of its own otherwise.
bool ParseWithStack(TiXmlDocument& doc, const char* text, TiXmlEncoding encoding,
                    std::size_t stackBytes) {
    const std::uintptr_t here = std::uintptr_t(__builtin_frame_address(0));
    const std::uintptr_t floor = StackFloor();
    if (floor != 0 && here > floor && here - floor > stackBytes) {
        doc.Parse(text, nullptr, encoding);
        return true;
    }
    return ParseXmlOnStack(doc, text, encoding, stackBytes);
}

}  // namespace

std::size_t XmlStackFor(std::string_view text) {
    const std::size_t opens = std::size_t(std::count(text.begin(), text.end(), '<'));
    return kStackBase + (opens + 1) * kStackPerLevel;
}

bool ParseXmlOnStack(TiXmlDocument& doc, const char* text, TiXmlEncoding encoding,
                     std::size_t stackBytes) {
    const std::size_t page = std::size_t(sysconf(_SC_PAGESIZE));
    stackBytes = (std::max<std::size_t>(stackBytes, PTHREAD_STACK_MIN) + page - 1) / page * page;
    // Reserved, not committed: only the pages the parse reaches are ever touched. The lowest
    // page stays untouchable, so a stack too small for the text stops the program at once
    // instead of writing over whatever lies below.
    void* memory = mmap(nullptr, stackBytes + page, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return false;
    char* base = static_cast<char*>(memory);
    bool ran = false;
    pthread_attr_t attributes;
    if (mprotect(base, page, PROT_NONE) == 0 && pthread_attr_init(&attributes) == 0) {
        ParseJob job{&doc, text, encoding};
        pthread_t thread;
        if (pthread_attr_setstack(&attributes, base + page, stackBytes) == 0 &&
            pthread_create(&thread, &attributes, RunParse, &job) == 0) {
            ran = pthread_join(thread, nullptr) == 0;
        }
        pthread_attr_destroy(&attributes);
    }
    munmap(memory, stackBytes + page);
    return ran;
}

int XmlNestingDepth(std::string_view text, TiXmlEncoding encoding, int limit) {
    text = text.substr(0, text.find('\0'));
    const int asRead = NestingReader(text, encoding, true).Deepest(limit);
    if (encoding != TIXML_ENCODING_UNKNOWN) return asRead;
    return std::max(asRead, NestingReader(text, encoding, false).Deepest(limit));
}

TXmlAttributeScan ScanXmlAttributes(std::string_view text, TiXmlEncoding encoding) {
    TXmlAttributeScan scan = StartTagReader(text, true).Scan();
    if (encoding != TIXML_ENCODING_UTF8) {
        // The declaration may choose either reading; count by the costlier.
        const TXmlAttributeScan legacy = StartTagReader(text, false).Scan();
        scan.mostInOneElement = std::max(scan.mostInOneElement, legacy.mostInOneElement);
        scan.pairs = std::max(scan.pairs, legacy.pairs);
        scan.attributes = std::max(scan.attributes, legacy.attributes);
    }
    return scan;
}

std::int64_t CountXmlElementStarts(std::string_view text) {
    std::int64_t count = 0;
    for (std::size_t at = text.find('<'); at != std::string_view::npos;
         at = text.find('<', at + 1)) {
        if (at + 1 < text.size() && IsNameStart(static_cast<unsigned char>(text[at + 1]))) ++count;
    }
    return count;
}

int XmlTreeDepth(const TiXmlNode& node) {
    int deepest = 0;
    int depth = 0;  // elements from node down to `at`, both included
    const TiXmlNode* at = &node;
    while (at != nullptr) {
        if (at->ToElement() != nullptr) deepest = std::max(deepest, ++depth);
        if (at->FirstChild() != nullptr) {
            at = at->FirstChild();
            continue;
        }
        // Leaving `at` and every ancestor that has no next sibling.
        while (at != &node && at->NextSibling() == nullptr) {
            if (at->ToElement() != nullptr) --depth;
            at = at->Parent();
        }
        if (at == &node) break;
        if (at->ToElement() != nullptr) --depth;
        at = at->NextSibling();
    }
    return deepest;
}

void DismantleXml(TiXmlNode& node) {
    TiXmlNode* at = &node;
    while (true) {
        while (at->LastChild() != nullptr) at = at->LastChild();
        if (at == &node) return;
        TiXmlNode* parent = at->Parent();
        parent->RemoveChild(at);  // a leaf: its deletion does not recurse
        at = parent;
    }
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
              TiXmlEncoding encoding, const TXmlBudget& budget) {
    // TinyXML reads up to the first zero byte; so do the checks.
    const std::size_t zero = bytes.find('\0');
    if (zero != std::string_view::npos) bytes = bytes.substr(0, zero);
    if (bytes.size() > budget.maxBytes) {
        WriteLogLine(str("%s: XML document of %d bytes is over the %d allowed; not read"),
                     SourceName(source), std::int64_t(bytes.size()), std::int64_t(budget.maxBytes));
        Refuse(doc, encoding);
        return false;
    }
    if (budget.maxElements < INT32_MAX) {
        const std::int64_t elements = CountXmlElementStarts(bytes);
        if (elements > budget.maxElements) {
            WriteLogLine(str("%s: XML document of up to %d elements is over the %d allowed; not "
                             "read"),
                         SourceName(source), elements, budget.maxElements);
            Refuse(doc, encoding);
            return false;
        }
    }
    if (budget.maxAttributesPerElement < INT32_MAX || budget.maxAttributePairs < INT64_MAX ||
        budget.maxAttributes < INT64_MAX) {
        const TXmlAttributeScan scan = ScanXmlAttributes(bytes, encoding);
        if (scan.attributes > budget.maxAttributes) {
            WriteLogLine(str("%s: XML document of up to %d attributes is over the %d allowed; not "
                             "read"),
                         SourceName(source), scan.attributes, budget.maxAttributes);
            Refuse(doc, encoding);
            return false;
        }
        if (scan.mostInOneElement > budget.maxAttributesPerElement ||
            scan.pairs > budget.maxAttributePairs) {
            WriteLogLine(
                str("%s: XML document with up to %d attributes in one element is over the %d "
                    "allowed; not read"),
                SourceName(source), scan.mostInOneElement, budget.maxAttributesPerElement);
            Refuse(doc, encoding);
            return false;
        }
    }
    if (XmlNestingDepth(bytes, encoding, kMaxXmlDepth) > kMaxXmlDepth) {
        WriteLogLine(str("%s: XML nested deeper than %d levels; not read"), SourceName(source),
                     kMaxXmlDepth);
        Refuse(doc, encoding);
        return false;
    }
    std::string text;
    text.reserve(bytes.size() + kZeroPadding);
    text.append(bytes);
    text.append(kZeroPadding, '\0');
    if (!ParseWithStack(doc, text.c_str(), encoding, XmlStackFor(bytes))) {
        WriteLogLine(str("%s: no stack for reading the XML document; not read"),
                     SourceName(source));
        Refuse(doc, encoding);
        return false;
    }
    if (XmlTreeDepth(doc) > kMaxXmlDepth) {
        WriteLogLine(str("%s: XML nested deeper than %d levels; not read"), SourceName(source),
                     kMaxXmlDepth);
        Refuse(doc, encoding);
        return false;
    }
    return !doc.Error();
}

}  // namespace VR50
