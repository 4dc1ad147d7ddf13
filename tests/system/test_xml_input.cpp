// XML text that comes from outside: documents cut inside a character, nested without end, or
// with comments inside a value.
#include "core/files/Settings.h"
#include "core/files/XmlParse.h"
#include "support/TempFiles.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

namespace {

using VR50::test::MakeTempDir;
using VR50::test::WriteFileText;
std::string Nested(int levels, const char* inner) {
    std::string text;
    for (int i = 0; i < levels; ++i) text += "<a>";
    text += inner;
    for (int i = 0; i < levels; ++i) text += "</a>";
    return text;
}

// Memory whose last readable byte is followed by a page that cannot be read: any read past the
// end of the text stops the test with a fault.
class GuardedText {
public:
    explicit GuardedText(const std::string& text) {
        page_ = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
        void* memory =
            mmap(nullptr, page_ * 2, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (memory == MAP_FAILED) return;
        base_ = static_cast<char*>(memory);
        if (mprotect(base_ + page_, page_, PROT_NONE) != 0 || text.size() > page_) return;
        start_ = base_ + page_ - text.size();
        std::memcpy(start_, text.data(), text.size());
        size_ = text.size();
    }
    ~GuardedText() {
        if (base_ != nullptr) munmap(base_, page_ * 2);
    }
    GuardedText(const GuardedText&) = delete;
    GuardedText& operator=(const GuardedText&) = delete;
    bool Ready() const { return start_ != nullptr; }
    std::string_view View() const { return std::string_view(start_, size_); }

private:
    char* base_ = nullptr;
    char* start_ = nullptr;
    std::size_t page_ = 0;
    std::size_t size_ = 0;
};

class XmlInputTest : public ::testing::Test {
protected:
    void SetUp() override { VR50::ClearSettings(); }
    void TearDown() override { VR50::ClearSettings(); }
};

TEST_F(XmlInputTest, DocumentEndingInsideACharacterIsNotReadPastItsEnd) {
    const char* texts[] = {
        "<a>\xCC",            // two-byte lead byte as the last byte
        "<a>\xF0",            // four-byte lead byte
        "<a>\xE2\x82",        // three-byte character cut after two
        "<a b=\"\xF0",        // inside an attribute value
        "<\xF0",              // inside a name
        "<a>x</a><!-- \xF0",  // inside a trailing comment
        "<?xml version=\"1.0\"?>\xCC",
    };
    for (const char* text : texts) {
        SCOPED_TRACE(text);
        GuardedText guarded(text);
        ASSERT_TRUE(guarded.Ready());
        TiXmlDocument doc;
        (void)VR50::ParseXml(doc, guarded.View(), "guarded");
        TiXmlDocument unknownEncoding;
        (void)VR50::ParseXml(unknownEncoding, guarded.View(), "guarded", TIXML_DEFAULT_ENCODING);
    }
}

TEST_F(XmlInputTest, CompleteDocumentAtThePageEndStillParses) {
    GuardedText guarded("<r><k>v\xC3\xA9</k></r>");
    ASSERT_TRUE(guarded.Ready());
    TiXmlDocument doc;
    ASSERT_TRUE(VR50::ParseXml(doc, guarded.View(), "guarded"));
    ASSERT_NE(doc.RootElement(), nullptr);
    EXPECT_STREQ(doc.RootElement()->FirstChildElement("k")->GetText(), "v\xC3\xA9");
}

// One element opening as TinyXML reads it, behind each kind of markup that a count of tags
// could read differently: processing instructions, declarations and unknown tags end at their
// first '>' whatever the quotes; text, comments, CDATA and attribute forms in between.
struct NestingForm {
    const char* name;
    const char* unit;
};
const NestingForm kNestingForms[] = {
    {"element", "<a>"},
    {"processing instruction", "<?p x=\"><a>"},
    {"declaration", "<?xml v=\"><a>"},
    {"unknown tag", "<!x \"><a>"},
    {"comment", "<!-- > --><a>"},
    {"CDATA", "<![CDATA[<]]><a>"},
    {"text", "t\xC3\xA9<a>"},
    {"numeric entity over an end tag", "&#</a>&#1;<a>"},  // one character up to the ';'
    {"hex entity over an end tag", "&#x</a>x1;<a>"},
    {"quoted attribute", "<a b='>' c=\"</a>\">"},
    {"unquoted attribute", "<a b=c>"},
    {"white space in the tag", "<a\n\t>"},
};

std::string Repeated(const char* unit, int times) {
    std::string text;
    for (int i = 0; i < times; ++i) text += unit;
    return text;
}

TEST_F(XmlInputTest, EveryFormOfDeepNestingIsRefusedWithoutOverflow) {
    for (const NestingForm& form : kNestingForms) {
        SCOPED_TRACE(form.name);
        // Tens of thousands of levels: far past what an ordinary thread stack holds.
        const std::string deep = "<r>" + Repeated(form.unit, 60000);
        for (const VR50::TXmlBudget* budget : {&VR50::kOwnXmlBudget, &VR50::kOutsideXmlBudget}) {
            for (TiXmlEncoding encoding : {TIXML_ENCODING_UTF8, TIXML_DEFAULT_ENCODING}) {
                TiXmlDocument doc;
                EXPECT_FALSE(VR50::ParseXml(doc, deep, "deep", encoding, *budget));
                EXPECT_TRUE(doc.Error());
                EXPECT_EQ(doc.FirstChild(), nullptr);
            }
        }
        // Each form is read as one more level of nesting, so the guard measures what the
        // parser built: just within the limit, the tree is there (and the text, unclosed, is
        // an error of TinyXML's own).
        TiXmlDocument within;
        (void)VR50::ParseXml(within, "<r>" + Repeated(form.unit, VR50::kMaxXmlDepth - 2), "within");
        EXPECT_EQ(VR50::XmlTreeDepth(within), VR50::kMaxXmlDepth - 1);
        // The reading that refuses before parsing follows the parser form for form.
        EXPECT_EQ(VR50::XmlNestingDepth("<r>" + Repeated(form.unit, VR50::kMaxXmlDepth - 2),
                                        TIXML_ENCODING_UTF8, VR50::kMaxXmlDepth),
                  VR50::kMaxXmlDepth - 1);
    }
}

TEST_F(XmlInputTest, AttributeScanCountsWhatTinyXmlReadsIntoOneElement) {
    struct Case {
        const char* text;
        int most;
    };
    const Case cases[] = {
        {"<a x='1' y=\"2\" z=3/>", 3},
        {"<a x='>' y='<b p=1 q=2 r=3>'/>", 3},  // the start inside a value counts too
        {"<a x='\xE0'' y=1' p=1 q=2/>", 3},     // the lead byte steps over a quote
        {"<a x=1 y='2' <b/>", 2},
        {"<a x = '1'\n y\t=\t\"2\"/>", 2},
        {"<a x=\"1\"y=\"2\"/>", 2},            // no space needed between quoted values
        {"<a x=1\"/>", 0},                     // a quote in an unquoted value stops the parse
        {"<!-- <a x=1 y=2 z=3> -->", 3},       // never fewer, even where it is no element
        {"<a x='&#' &#1;' p=1 q=2 r=3/>", 4},  // a numeric entity runs past the quote
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VR50::ScanXmlAttributes(c.text, TIXML_ENCODING_UTF8).mostInOneElement, c.most);
    }
}

TEST_F(XmlInputTest, DocumentsOverTheOutsideBudgetAreRefusedFast) {
    // A megabyte of attributes in one element costs TinyXML over a minute; one per element in
    // many elements, and a large plain document, are read.
    std::string many = "<reply><table ";
    for (int i = 0; i < 90000; ++i) many += "a" + std::to_string(i) + "='' ";
    many += "/></reply>";
    std::string rows = "<score name='m'>";
    for (int i = 0; i < 1500; ++i) {
        rows +=
            "<row rank='1' score='10' submit='0' guid='0123456789abcdef0123456789abcdef' "
            "name='Ann' gameData='1' version='1.0'/>";
    }
    rows += "</score>";
    const std::string huge = "<r>" + std::string(std::size_t(5) << 20, 'x') + "</r>";
    // A million empty elements fit the bytes (4 MB) and held a quarter of a gigabyte; as many
    // as the game's own documents may grow to are still read.
    const std::string empties = "<r>" + Repeated("<a/>", 1040000) + "</r>";
    const std::string elementBound = "<r>" + Repeated("<a/>", VR50::kMaxXmlElements - 1) + "</r>";
    const std::string pastBound = "<r>" + Repeated("<a/>", VR50::kMaxXmlElements) + "</r>";
    // Two attributes in each of many elements pass the pair count; their sum is bounded too.
    const std::string attributesWithin = "<r>" + Repeated("<a b='' c=''/>", 50000) + "</r>";
    const std::string attributesPast = "<r>" + Repeated("<a b='' c=''/>", 50000) + "<a b=''/></r>";
    struct Case {
        const char* name;
        const std::string& text;
        bool read;
    };
    const Case cases[] = {
        {"many attributes", many, false},
        {"many rows", rows, true},
        {"over the size", huge, false},
        {"a million empty elements", empties, false},
        {"as many elements as the bound", elementBound, true},
        {"one element past the bound", pastBound, false},
        {"as many attributes as the bound", attributesWithin, true},
        {"one attribute past the bound", attributesPast, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument doc;
        EXPECT_EQ(
            VR50::ParseXml(doc, c.text, "outside", TIXML_ENCODING_UTF8, VR50::kOutsideXmlBudget),
            c.read);
    }
}

// Either attribute limit alone refuses a document: the most in one element, or the pairs
// TinyXML compares over all elements; a document within both is read.
TEST_F(XmlInputTest, EachAttributeLimitAloneRefusesADocument) {
    constexpr VR50::TXmlBudget kBudget{std::size_t(1) << 20, 8, 100};
    // `count` elements of `attributes` attributes each under a bare root.
    const auto elements = [](int count, int attributes) {
        std::string text;
        for (int e = 0; e < count; ++e) {
            text += "<e";
            for (int a = 0; a < attributes; ++a) text += " a" + std::to_string(a) + "='1'";
            text += "/>";
        }
        return text;
    };
    struct Case {
        const char* name;
        std::string body;
        bool read;
    };
    const Case cases[] = {
        {"within both: 10 x 4 and 1 x 8, 88 pairs", elements(10, 4) + elements(1, 8), true},
        {"one element over: 9 in one, 36 pairs", elements(1, 9), false},
        {"the pairs over: 17 x 4, 102 pairs", elements(17, 4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TiXmlDocument doc;
        EXPECT_EQ(
            VR50::ParseXml(doc, "<r>" + c.body + "</r>", "outside", TIXML_ENCODING_UTF8, kBudget),
            c.read);
    }
}

TEST_F(XmlInputTest, DeeplyNestedSettingsAreRefused) {
    const std::string dir = MakeTempDir("xmlinput");
    ASSERT_FALSE(dir.empty());
    // Deep enough to overflow the parser's recursion on an ordinary thread stack.
    const std::string deep = dir + "/deep.xml";
    WriteFileText(deep, "<settings><x>1</x>" + Nested(200000, "") + "</settings>");
    EXPECT_FALSE(VR50::LoadSettingsDocument(("::" + deep).c_str()));
    EXPECT_EQ(std::string(VR50::GetSetting("x", "<missing>").c_str()), "<missing>");

    const std::string post = dir + "/post.xml";
    WriteFileText(post, "<r><disablepostmetrics until=\"-1\"/>" + Nested(200000, "") + "</r>");
    EXPECT_FALSE(VR50::IsPostMetricsDisabledAt(("::" + post).c_str(), 20260101));

    // Nesting within the limit still reads.
    const std::string fine = dir + "/fine.xml";
    WriteFileText(fine, "<settings><x>1</x>" + Nested(VR50::kMaxXmlDepth - 2, "") + "</settings>");
    EXPECT_TRUE(VR50::LoadSettingsDocument(("::" + fine).c_str()));
    EXPECT_EQ(std::string(VR50::GetSetting("x", "<missing>").c_str()), "1");
}

TEST_F(XmlInputTest, SettingTextAroundCommentsIsKeptWhole) {
    const std::string dir = MakeTempDir("xmlinput");
    ASSERT_FALSE(dir.empty());
    const std::string path = dir + "/settings.xml";
    WriteFileText(path,
                  "<settings>"
                  "<title>Bloom<!-- the game's name -->Rally</title>"
                  "<site>a.example<!--x-->.org<!--y--></site>"
                  "<plain>text</plain>"
                  "<cut>before<inner>deeper</inner>after</cut>"
                  "</settings>");
    ASSERT_TRUE(VR50::LoadSettingsDocument(("::" + path).c_str()));
    struct Case {
        const char* key;
        const char* value;
    };
    const Case cases[] = {
        {"title", "BloomRally"},
        {"site", "a.example.org"},
        {"plain", "text"},
        {"cut", "before"},  // deeper elements are not part of the value
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(std::string(VR50::GetSetting(c.key, "<missing>").c_str()), c.value);
    }
}

}  // namespace
