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

TEST_F(XmlInputTest, NestingDepthFollowsWhatTheParserSeesAsElements) {
    struct Case {
        const char* text;
        int depth;
    };
    const Case cases[] = {
        {"<a><b><c/></b></a>", 2},
        {"<a><b></b><b><c></c></b></a>", 3},
        {"<a><!-- <b><c><d> --></a>", 1},
        {"<a><![CDATA[<b><c><d>]]></a>", 1},
        {"<a x=\"<b><c>\" y='/>'><d></d></a>", 2},
        {"<?xml version=\"1.0\"?><!DOCTYPE a><a></a>", 1},
        {"<a>1 < 2</a>", 1},
        // End tags hidden in places the parser reads as text do not cancel real elements.
        {"<a><b><c x=\"</b></a>\"><d></d></c></b></a>", 4},
        {"<a><b><!-- </b></a> --><c></c></b></a>", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(VR50::XmlNestingDepth(c.text, 1000), c.depth);
    }
}

TEST_F(XmlInputTest, DeeplyNestedDocumentsAreRefusedBeforeParsing) {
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
