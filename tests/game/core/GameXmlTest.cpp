/*
 * Checks how game XML files are loaded, combined, refused, read and saved. A test points the
 * global path table at a folder through UseAssets, loads a file with loadXmlDocument, and compares
 * the root's child names and the first error found in the record tree. The plain fixture reads
 * prepared files; the scratch fixture adds a temporary folder in which a test writes its own.
 * Since the asset folder and path table are shared by the whole process, they must be set before a
 * load and are put back after each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/files/File.h"
#include "game/core/GameXml.h"
#include "support/WriteFaults.h"

namespace {

namespace fs = std::filesystem;

// The names of the element's child nodes (texts as "#text"), in order.
std::vector<std::string> ChildNames(const TiXmlNode* node) {
    std::vector<std::string> names;
    for (const TiXmlNode* child = node->FirstChild(); child; child = child->NextSibling()) {
        // The value of a TinyXML text node is the text itself, so texts get a fixed name here to
        // keep the expected lists independent of their content.
        names.push_back(child->ToText() ? "#text" : child->Value());
    }
    return names;
}

// The placeholder survives when findXmlError leaves the message alone, so "(none)" in the
// expectations means that neither the file nor its includes reported an error.
std::string ErrorOf(const std::shared_ptr<sDocumentData>& record) {
    VR50::str message("(none)");
    (void)findXmlError(record, message);
    return message.c_str();
}

// The table is cleared first so that names from an earlier folder cannot still resolve; the scan
// then enters the files of the new one. Files written later need another call.
void UseAssets(const fs::path& folder) {
    VR50::ClearPathTable();
    VR50::SetAssetsFolder(folder.string().c_str());
    VR50::ScanFolder(folder.string().c_str(), "");
}

// The folder and the path table are global, so TearDown restores the default for whichever test
// runs next in the process.
class GameXml : public ::testing::Test {
protected:
    void SetUp() override { UseAssets(fs::path(VR50_TEST_DIR) / "fixtures" / "xml"); }
    void TearDown() override {
        VR50::ClearPathTable();
        VR50::SetAssetsFolder("assets");
    }
};

// Assets written by the test itself, for the cases that need many files or odd names.
class GameXmlScratch : public GameXml {
protected:
    // The base set-up runs first, so the prepared XML files can still be loaded until a test calls
    // UseAssets on its own folder. mkdtemp replaces the X letters inside the string, which is why
    // it gets the writable buffer and the path is taken afterwards.
    void SetUp() override {
        GameXml::SetUp();
        std::string pattern = (fs::path(::testing::TempDir()) / "gamexml.XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        GameXml::TearDown();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing out of the tear-down.
        fs::remove_all(dir_, ec);
    }
    // A stream does not create folders, so the parents are made first. The temporary stream is
    // closed at the end of the statement, so the file is complete before a load; binary mode keeps
    // odd bytes unchanged.
    void write(const std::string& name, const std::string& text) {
        fs::create_directories((dir_ / name).parent_path());
        std::ofstream(dir_ / name, std::ios::binary) << text;
    }

    fs::path dir_;
};

TEST_F(GameXml, IncludeOrder) {
    struct Case {
        const char* folder;
        const char* file;
        std::vector<std::string> children;
        std::string error;
    };
    // In top.xml the entries are inc_a, which itself includes inc_c, and inc_b. That gives own,
    // then both fromC elements, then fromA, then fromB. An empty entry still gets the extension,
    // so it is looked up as ".xml"; that failure leaves the includes element in the root.
    const Case cases[] = {
        // Own elements first, then per entry: the entry's own includes, then its elements.
        {"", "top.xml", {"own", "fromC", "fromC", "fromA", "fromB"}, "(none)"},
        {"", "twice.xml", {"own", "fromB", "fromB"}, "(none)"},
        {"", "empty_includes.xml", {"own"}, "(none)"},
        {"assets/", "nested_folder.xml", {"own", "fromLeaf"}, "(none)"},
        {"", "empty_entry.xml", {"includes", "own"}, "Failed to open file on .xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto record = loadXmlDocument(c.folder, c.file, true, nullptr);
        // ChildNames follows the root without a check, so a null root has to end the test here.
        ASSERT_NE(record->root, nullptr);
        EXPECT_EQ(ChildNames(record->root), c.children);
        EXPECT_EQ(ErrorOf(record), c.error);
    }
}

// Records nest as the files name each other: inc_c hangs under inc_a and not under the top record,
// although its elements end up in the top root.
TEST_F(GameXml, IncludeRecordsFormATree) {
    const auto top = loadXmlDocument("", "top.xml", true, nullptr);
    ASSERT_EQ(top->includes.size(), 2u);
    EXPECT_STREQ(top->includes[0]->fileName.c_str(), "inc_a.xml");
    EXPECT_STREQ(top->includes[1]->fileName.c_str(), "inc_b.xml");
    ASSERT_EQ(top->includes[0]->includes.size(), 1u);
    EXPECT_STREQ(top->includes[0]->includes[0]->fileName.c_str(), "inc_c.xml");
    // An included file keeps its own elements; the top root holds copies.
    EXPECT_EQ(ChildNames(top->includes[0]->root), (std::vector<std::string>{"fromA"}));
    EXPECT_STREQ(top->root->FirstChildElement("fromA")->GetText(), "a");
}

// The chain is broken_chain.xml, a parent, then broken.xml, which does not parse. The parent keeps
// its includes element and hands nothing up, so fromParent is absent from the top root. The top
// file's linkNode also stays unresolved, while the error is still found two levels down.
TEST_F(GameXml, FailedIncludeStopsItsParentAndLinks) {
    const auto top = loadXmlDocument("", "broken_chain.xml", true, nullptr);
    EXPECT_EQ(ChildNames(top->root), (std::vector<std::string>{"linkNode", "shared"}));
    const auto& parent = top->includes.at(0);
    EXPECT_EQ(ChildNames(parent->root), (std::vector<std::string>{"includes", "fromParent"}));
    EXPECT_EQ(parent->includes.at(0)->root, nullptr);
    const std::string error = ErrorOf(top);
    EXPECT_EQ(error, "Error reading end tag. on broken.xml");
}

TEST_F(GameXml, LinkNodes) {
    const auto record = loadXmlDocument("", "links.xml", true, nullptr);
    EXPECT_EQ(ErrorOf(record), "(none)");
    const TiXmlElement* root = record->root;
    struct Case {
        const char* element;
        std::vector<std::string> children;
    };
    // A resolved linkNode disappears and copies of its target's children are appended to the
    // element that held it: list goes from linkNode, after to after, item, item. A link without a
    // usable target stays in place and is no error, as the "(none)" above shows.
    const Case cases[] = {
        {"list", {"after", "item", "item"}},  // copies come after the following siblings
        {"words", {"#text"}},
        {"missing", {"linkNode", "linkNode", "linkNode"}},  // no target, empty target, no id
        {"outer", {"tail", "item", "item"}},                // links inside linked content
        {"wrapped", {"tail", "item", "item"}},
        {"block", {"item", "item"}},  // targets stay where they are
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(ChildNames(root->FirstChildElement(c.element)), c.children);
    }
    EXPECT_STREQ(root->FirstChildElement("words")->GetText(), "hello");
    // This is the first item in the list; its next sibling must carry n="2", which checks the
    // order of the copies.
    const TiXmlElement* second = root->FirstChildElement("list")->FirstChildElement("item");
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->NextSiblingElement()->Attribute("n"), "2");

    // With the third argument false the same file keeps its linkNode elements as written.
    const auto unresolved = loadXmlDocument("", "links.xml", false, nullptr);
    EXPECT_EQ(ChildNames(unresolved->root->FirstChildElement("list")),
              (std::vector<std::string>{"linkNode", "after"}));
}

TEST_F(GameXml, CyclesAreRefusedWithAMessage) {
    struct Case {
        const char* file;
        const char* error;
    };
    // The cycle that starts from ping.xml is reported on Ping.xml, so a name differing only in
    // letter case still counts as the same file. For links the message gives the id at which the
    // loop was noticed.
    const Case cases[] = {
        {"self_include.xml", "Include cycle on self_include.xml"},
        {"ping.xml", "Include cycle on Ping.xml"},
        {"link_self.xml", "linkNode cycle through 'loop' on link_self.xml"},
        {"link_mutual.xml", "linkNode cycle through 'second' on link_mutual.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const auto record = loadXmlDocument("", c.file, true, nullptr);
        EXPECT_EQ(ErrorOf(record), c.error);
        ASSERT_NE(record->root, nullptr);
    }
    // The cycle's first file still loads its own elements; the refused include adds nothing.
    const auto ping = loadXmlDocument("", "ping.xml", true, nullptr);
    EXPECT_EQ(ChildNames(ping->root), (std::vector<std::string>{"fromPing"}));
}

TEST_F(GameXmlScratch, IncludesStayInsideTheAssetsFolder) {
    struct Case {
        const char* entry;
        const char* error;
    };
    // The extension is added to the entry before the check, so it shows in the messages. For
    // example, sub/../../secret goes down one folder and up two, ending beside the assets folder.
    // Backslashes count as separators, and names with a colon prefix are refused too. The last
    // case shows that an ordinary subfolder still works.
    const Case cases[] = {
        {"../secret", "Include outside the assets folder on ../secret.xml"},
        {"sub/../../secret", "Include outside the assets folder on sub/../../secret.xml"},
        {"sub\\..\\..\\secret", "Include outside the assets folder on sub\\..\\..\\secret.xml"},
        {"/etc/passwd", "Include outside the assets folder on /etc/passwd.xml"},
        {"\\etc\\passwd", "Include outside the assets folder on \\etc\\passwd.xml"},
        {"user:prefs", "Include outside the assets folder on user:prefs.xml"},
        {"::/etc/hosts", "Include outside the assets folder on ::/etc/hosts.xml"},
        {"sub/inside", "(none)"},
    };
    write("assets/sub/inside.xml", "<x><fromInside/></x>");
    // This file really exists next to the assets folder, so a load that got out would find it and
    // bring in its element.
    write("secret.xml", "<x><secret/></x>");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.entry);
        write("assets/top.xml",
              std::string("<t><includes><f>") + c.entry + "</f></includes><own/></t>");
        // The scan follows the write, so that top.xml is in the path table when it is loaded.
        UseAssets(dir_ / "assets");
        const auto record = loadXmlDocument("", "top.xml", true, nullptr);
        EXPECT_EQ(ErrorOf(record), c.error);
        EXPECT_EQ(record->root->FirstChildElement("secret"), nullptr);
    }
}

TEST_F(GameXmlScratch, DeepIncludeChainIsCut) {
    // The chain runs a few files past the limit, so the cut comes from the depth and not from the
    // chain's end.
    const int files = kMaxXmlIncludeDepth + 4;
    for (int i = 0; i < files; ++i) {
        const std::string next =
            i + 1 < files ? "<includes><f>d" + std::to_string(i + 1) + "</f></includes>" : "";
        write("d" + std::to_string(i) + ".xml",
              "<d>" + next + "<from" + std::to_string(i) + "/></d>");
    }
    UseAssets(dir_);
    const auto record = loadXmlDocument("", "d0.xml", true, nullptr);
    EXPECT_EQ(ErrorOf(record),
              "Includes nested too deeply on d" + std::to_string(kMaxXmlIncludeDepth) + ".xml");
    // Only the file naming the refused one stops; the files above it go on.
    std::vector<std::string> expected = {"from0"};
    // Deeper files contribute first, so the list counts down. With a limit of 4, say, d4 is
    // refused, d3 stops because it names d4, and the root holds from0, from2, from1.
    for (int i = kMaxXmlIncludeDepth - 2; i >= 1; --i)
        expected.push_back("from" + std::to_string(i));
    EXPECT_EQ(ChildNames(record->root), expected);
}

// Files that would crash or exhaust the game: nested deeper than the stack allows, cut inside a
// UTF-8 sequence (the parser read past the end of such a text), linked blocks that copy each
// other into millions of elements, and includes that do the same. Each is refused with one
// message naming the file, quickly.
TEST_F(GameXmlScratch, HostileFilesAreRefused) {
    std::string deep = "<level>";
    for (int i = 0; i < 40000; ++i) deep += "<a>";
    // Each block holds ten links to the one before it: 10^6 copies of the innermost at ten.
    std::string links = "<level><b0><x/></b0>";
    for (int i = 1; i <= 10; ++i) {
        links += "<b" + std::to_string(i) + ">";
        // A link copies the children of its target, so each block multiplies by ten: b1 comes to
        // 10 x elements, b2 to 100, b5 to 100000. A short text is thus enough to pass the element
        // limit.
        for (int j = 0; j < 10; ++j) links += "<linkNode id=\"b" + std::to_string(i - 1) + "\"/>";
        links += "</b" + std::to_string(i) + ">";
    }
    links += "<use><linkNode id=\"b10\"/></use></level>";
    std::string wide = "<w>";
    for (int j = 0; j < 10; ++j) wide += "<e/>";
    wide += "</w>";
    write("wide.xml", wide);
    // The same growth through files: wide.xml has 10 elements, i1 includes it ten times for 100,
    // i2 reaches 1000, and i4 is already at 100000.
    for (int i = 1; i <= 8; ++i) {
        std::string text = "<i><includes>";
        for (int j = 0; j < 10; ++j)
            text += "<f>" + std::string(i == 1 ? "wide" : "i" + std::to_string(i - 1)) + "</f>";
        write("i" + std::to_string(i) + ".xml", text + "</includes></i>");
    }
    struct Case {
        const char* what;
        std::string text;
        const char* error;
    };
    // A null error means that some message is required but its wording is left to the parser. The
    // two cut texts end after one byte of a two-byte sequence and after three bytes of a four-byte
    // one. The includes case leaves the file name open, as the limit may be hit in a nested file.
    const Case cases[] = {
        {"nested 40000 deep", deep, "XML nested deeper than 256 levels on top.xml"},
        {"cut inside a UTF-8 sequence", "<level><name>caf\xC3", nullptr},
        {"cut inside a 4-byte sequence", "<level a=\"\xF0\x9F\x8C", nullptr},
        {"linked blocks", links,
         "More than 100000 elements with includes and linked blocks on top.xml"},
        {"includes", "<t><includes><f>i8</f></includes></t>",
         "More than 100000 elements with includes and linked blocks on "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write("top.xml", c.text);
        UseAssets(dir_);
        const auto record = loadXmlDocument("", "top.xml", true, nullptr);
        if (c.error) {
            // rfind with position 0 can only match at the start, so this is a prefix test.
            EXPECT_EQ(ErrorOf(record).rfind(c.error, 0), 0u) << ErrorOf(record);
        } else {
            EXPECT_NE(ErrorOf(record), "(none)");
        }
    }
}

TEST_F(GameXml, Readers) {
    const auto record = loadXmlDocument("", "readers.xml", true, nullptr);
    const TiXmlElement* r = record->root;
    ASSERT_NE(r, nullptr);
    struct TextCase {
        const char* what;
        VR50::str got;
        const char* want;
    };
    // Attributes and children treat emptiness differently: an empty attribute gives the default,
    // while an empty child gives an empty text. The default for a child is used only when no child
    // has that exact name.
    const TextCase texts[] = {
        {"attribute", getXmlAttribute(r, "text", "def"), "hello"},
        {"empty attribute", getXmlAttribute(r, "empty", "def"), "def"},
        {"missing attribute", getXmlAttribute(r, "nope", "def"), "def"},
        {"child text", getXmlChildText(r, "name", "def"), "Rose"},
        {"empty child", getXmlChildText(r, "blank", "def"), ""},
        {"child holding an element", getXmlChildText(r, "nested", "def"), ""},
        {"missing child", getXmlChildText(r, "nope", "def"), "def"},
        {"names are exact", getXmlChildText(r, "Name", "def"), "def"},
    };
    for (const TextCase& c : texts) {
        SCOPED_TRACE(c.what);
        EXPECT_STREQ(c.got.c_str(), c.want);
    }
    struct IntCase {
        const char* what;
        int got;
        int want;
    };
    // Numbers are read from the front and stop at the first other character, so a word gives 0 and
    // not the default. The child reader takes two defaults: 1 is returned for a missing child and
    // 2 for an empty one.
    const IntCase ints[] = {
        {"digits then letters", getXmlAttributeInt(r, "num", 99), 12},
        {"letters", getXmlAttributeInt(r, "word", 99), 0},
        {"sign", getXmlAttributeInt(r, "neg", 99), -3},
        {"leading spaces", getXmlAttributeInt(r, "spaced", 99), 7},
        {"empty attribute", getXmlAttributeInt(r, "empty", 99), 99},
        {"missing attribute", getXmlAttributeInt(r, "nope", 99), 99},
        {"child", getXmlChildInt(r, "count", 1, 2), 42},
        {"empty child", getXmlChildInt(r, "blank", 1, 2), 2},
        {"missing child", getXmlChildInt(r, "nope", 1, 2), 1},
    };
    for (const IntCase& c : ints) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(c.got, c.want);
    }
}

TEST_F(GameXmlScratch, SaveWritesWhatReadsBackTheSame) {
    const auto record = loadXmlDocument("", "links.xml", true, nullptr);
    const std::string path = (dir_ / "saved.xml").string();
    ASSERT_TRUE(saveXmlFile(path.c_str(), &record->document));

    TiXmlDocument reread;
    ASSERT_TRUE(reread.LoadFile(path.c_str()));
    // Both documents are printed and compared as text, so the check covers the whole tree,
    // including the blocks that were copied in by links.
    TiXmlPrinter before, after;
    record->document.Accept(&before);
    reread.Accept(&after);
    EXPECT_EQ(std::string(after.CStr()), std::string(before.CStr()));
    EXPECT_TRUE(VR50::test::TemporariesOf(path).empty());

    // The folder does not exist, so the save has to report failure by its return value.
    EXPECT_FALSE(saveXmlFile((dir_ / "no" / "such" / "x.xml").string().c_str(), &record->document));
}

}  // namespace
