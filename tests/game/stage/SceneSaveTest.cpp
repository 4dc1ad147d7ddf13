// Writing placements back: the include files first, the file itself last, only the two position
// fields, temporary file then rename, and only in cheat mode inside the assets folder. Each test
// works on a copy of fixtures/save in a temporary assets folder.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "core/files/File.h"
#include "core/files/Settings.h"
#include "game/core/CheatMode.h"
#include "game/core/SceneLoader.h"
#include "game/entity/KEntityDisplay.h"
#include "support/WriteFaults.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class SceneSaveTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "bloomrally_scenesave_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        top_ = pattern;
        assets_ = top_ / "assets";
        fs::create_directories(assets_);
        fs::copy(fs::path(VR50_TEST_DIR) / "fixtures" / "save", assets_);
        std::ofstream(top_ / "outside.xml") << "<version><specification id=\"own\"/></version>";
        VR50::ClearPathTable();
        VR50::SetAssetsFolder(assets_.string().c_str());
        VR50::ScanFolder(assets_.string().c_str(), "");
        game_test::SetCheatMode(true);
        root_ = std::make_shared<KEntityDisplay>();
    }

    void TearDown() override {
        game_test::SetCheatMode(false);
        VR50::ClearSettings();
        VR50::ClearPathTable();
        VR50::SetAssetsFolder("assets");
        fs::remove_all(top_);
    }

    // A built child of the root at the position.
    std::shared_ptr<KEntityDisplay> Add(const std::shared_ptr<KEntityDisplay>& parent,
                                        const char* name, float x, float y, bool built = true) {
        auto entity = std::make_shared<KEntityDisplay>();
        parent->addChild(entity, 0);
        if (built) {
            entity->build();
            entity->setName(name);
        } else {
            entity->setName(name);
        }
        entity->setPosition(VR50::TVec2(x, y));
        return entity;
    }

    fs::path top_;
    fs::path assets_;
    std::shared_ptr<KEntityDisplay> root_;
};

TEST_F(SceneSaveTest, TreeGoesToTheFirstIncludeThatKnowsTheNameAndReadsBack) {
    Add(root_, "shared", 12.7f, -3.5f);
    Add(root_, "own", 40.0f, 41.0f);
    Add(root_, "hudOnly", 71.9f, 81.0f);
    Add(root_, "twice", 9.0f, 10.0f);
    const auto hidden = Add(root_, "unbuilt", 90.0f, 91.0f, false);
    Add(hidden, "newcomer", 33.0f, 34.0f);
    Add(root_, "", 1.0f, 1.0f);

    const std::string menuBefore = ReadAll(assets_ / "layout_menu.xml");
    auto loader = SceneLoader::getInstance();
    ASSERT_TRUE(loader->saveTree(root_, "layout.xml"));
    EXPECT_TRUE(VR50::test::TemporariesOf(assets_ / "layout.xml").empty());
    // The second include knows only names the first already took: untouched.
    EXPECT_EQ(ReadAll(assets_ / "layout_menu.xml"), menuBefore);

    loader->load("layout.xml", true);
    struct Case {
        const char* name;
        int x, y;
    };
    const Case cases[] = {
        {"shared", 1, 2},      // the file's own entry wins on reading; the include was written
        {"own", 40, 41},       // written into the file itself
        {"hudOnly", 71, 81},   // written into the first include, truncated
        {"twice", 9, 10},      // the first of two entries is read; both were written
        {"newcomer", 33, 34},  // added to the file, though its parent is not built
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(loader->hasPlacement(c.name));
        EXPECT_EQ(loader->getPlacement(c.name).position_x, c.x);
        EXPECT_EQ(loader->getPlacement(c.name).position_y, c.y);
    }
    EXPECT_FALSE(loader->hasPlacement("unbuilt"));
    // Fields other than the position stay as the file had them.
    EXPECT_EQ(loader->getPlacement("own").rotation, 30.0f);
    EXPECT_EQ(loader->getPlacement("shared").alpha, 0.5f);

    // The include itself holds the written position of "shared", truncated toward zero.
    loader->load("layout_hud.xml", true);
    EXPECT_EQ(loader->getPlacement("shared").position_x, 12);
    EXPECT_EQ(loader->getPlacement("shared").position_y, -3);
    // Both entries of "twice" hold the new position.
    const std::string own = ReadAll(assets_ / "layout.xml");
    size_t first = own.find("id=\"twice\"");
    ASSERT_NE(first, std::string::npos);
    const size_t second = own.find("id=\"twice\"", first + 1);
    ASSERT_NE(second, std::string::npos);
    EXPECT_NE(own.find("<position_y>10</position_y>", second), std::string::npos);
    EXPECT_EQ(own.find("<position_x>7</position_x>"), std::string::npos);
    // A second save writes the same text: nothing piles up.
    ASSERT_TRUE(loader->saveTree(root_, "layout.xml"));
    EXPECT_EQ(ReadAll(assets_ / "layout.xml"), own);
}

TEST_F(SceneSaveTest, RefusedSavesLeaveEveryFileAsItWas) {
    Add(root_, "own", 40.0f, 41.0f);
    Add(root_, "newcomer", 33.0f, 34.0f);
    auto loader = SceneLoader::getInstance();
    struct Case {
        const char* what;
        const char* file;
        bool cheat;
        const char* untouched;
    };
    const Case cases[] = {
        {"outside cheat mode", "layout.xml", false, "layout.xml"},
        {"an include that climbs out", "escape.xml", true, "../outside.xml"},
        {"a file that climbs out", "../outside.xml", true, "../outside.xml"},
        {"an absolute name", "/etc/hostname", true, "layout.xml"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        game_test::SetCheatMode(c.cheat);
        const std::string before = ReadAll(assets_ / c.untouched);
        EXPECT_FALSE(loader->saveTree(root_, c.file));
        EXPECT_EQ(ReadAll(assets_ / c.untouched), before);
    }
    // The escaping include is refused, the file itself is still written.
    const std::string escape = ReadAll(assets_ / "escape.xml");
    EXPECT_NE(escape.find("<position_x>40</position_x>"), std::string::npos);
}

TEST_F(SceneSaveTest, FlatFilesAreUpdatedButTakeNoNewEntries) {
    Add(root_, "own", 40.0f, 41.0f);
    Add(root_, "newcomer", 33.0f, 34.0f);
    auto loader = SceneLoader::getInstance();
    ASSERT_TRUE(loader->saveTree(root_, "flat.xml"));
    loader->load("flat.xml", true);
    EXPECT_EQ(loader->getPlacement("own").position_x, 40);
    EXPECT_EQ(loader->getPlacement("own").position_y, 41);
    EXPECT_FALSE(loader->hasPlacement("newcomer"));
}

TEST_F(SceneSaveTest, RebuildTreeAppliesTheRecordsToEveryDescendant) {
    auto loader = SceneLoader::getInstance();
    loader->load("layout.xml", true);
    const auto own = Add(root_, "", 0.0f, 0.0f, false);
    own->setName("own");
    const auto deep = Add(own, "", 0.0f, 0.0f, false);
    deep->setName("hudOnly");
    const auto stranger = Add(own, "", 3.0f, 4.0f, false);
    stranger->setName("stranger");
    loader->rebuildTree(root_);
    EXPECT_TRUE(own->isBuilt());
    EXPECT_EQ(own->getPosition(), VR50::TVec2(5.0f, 6.0f));
    EXPECT_EQ(deep->getPosition(), VR50::TVec2(70.0f, 80.0f));
    EXPECT_TRUE(stranger->isBuilt());
    EXPECT_EQ(stranger->getPosition(), VR50::TVec2(3.0f, 4.0f));
}

}  // namespace
