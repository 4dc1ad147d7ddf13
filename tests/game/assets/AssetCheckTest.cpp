// The asset check: the manifest of names the game's code uses against the built asset tree, and
// the check's own resolution rules on a small tree made for the purpose.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "AssetCheck.h"
#include "core/base/Log.h"
#include "game/assets/ScratchTreeSupport.h"

namespace {

namespace fs = std::filesystem;
using assetcheck::TAssetTree;
using assetcheck::TManifestEntry;

TEST(AssetCheck, EveryNameTheGameUsesResolvesInTheBuiltTree) {
    std::vector<TManifestEntry> entries;
    std::vector<std::string> problems;
    ASSERT_TRUE(assetcheck::ReadManifest(VR50_CONTENT_MANIFEST, entries, problems))
        << (problems.empty() ? std::string() : problems.front());
    ASSERT_FALSE(entries.empty());
    ASSERT_TRUE(fs::is_directory(BLOOMRALLY_ASSETS_DIR)) << "build the content first";
    TAssetTree tree(BLOOMRALLY_ASSETS_DIR);
    for (const TManifestEntry& entry : entries) {
        SCOPED_TRACE("manifest.txt:" + std::to_string(entry.line));
        EXPECT_EQ(tree.Check(entry), "") << entry.kind << " " << entry.name;
    }
    for (const std::string& problem : tree.CheckCatalogue()) ADD_FAILURE() << problem;
}

class AssetCheckRules : public scratch_tree::ScratchTreeTest {
protected:
    void SetUp() override {
        ScratchTreeTest::SetUp();
        if (HasFatalFailure()) return;
        // Names in the tree differ in case from the names the game uses.
        Write("Assets.CSV",
              "* catalogue\n"
              "Pots/Pot1,image\n"
              "pots/pot1,image\n"
              "ghost,image\n"
              "ui.map,map\n"
              "anim/walk.xml,animation\n"
              "Sounds/,folder\n"
              "audio/click,sound\n"
              "strange,texture\n");
        Write("pots/POT1.png", "png");
        Write("UI.map.xml",
              "<sequence><framelist><frame name=\"ok.png\" x=\"0\" y=\"0\" w=\"4\" h=\"4\"/>"
              "<frame name=\"Big.png\" x=\"4\" y=\"0\" w=\"4\" h=\"4\"/></framelist>"
              "<img name=\"anything\"/></sequence>");
        Write("ui.map.png", "png");
        Write("anim/walk.xml",
              "<sequence><img name=\"walk.png\"/><framelist>"
              "<frame x=\"0\" y=\"0\" w=\"8\" h=\"8\"/></framelist></sequence>");
        Write("anim/Walk.png", "png");
        Write("sounds/birds.ogg", "ogg");
        Write("sounds/hud.map.png", "png");
        Write("sounds/hud.map.xml", "<sequence><framelist/></sequence>");
        Write("audio/CLICK.ogg", "ogg");
        Write("fonts/Highlander.mvec", "MVC4....");
        Write("fonts/broken.mvec", "TTF!");
        Write("drawspecification.xml",
              "<version><includes><file>placements/hud</file><file>../outside</file>"
              "</includes><specification id=\"pot_1\"/></version>");
        Write("placements/hud.xml",
              "<version><includes><file>drawspecification</file></includes>"
              "<specification id=\"hud_clock\"/></version>");
        Write("tutorial.xml",
              "<doc><includes><i>more_states</i></includes>"
              "<tutorial><state id=\"IDLE\"/><state id=\"INTRO\"/></tutorial></doc>");
        Write("more_states.xml", "<doc><tutorial><state id=\"LATER\"/></tutorial></doc>");
        Write("strings.xml",
              "<Workbook><Worksheet><Table><Row><Cell><Data ss:Type=\"String\">SKIP</Data>"
              "</Cell><Cell><Data ss:Type=\"String\">Skip</Data></Cell></Row></Table>"
              "</Worksheet></Workbook>");
    }
};

TEST_F(AssetCheckRules, NamesResolveAsTheGameResolvesThem) {
    const struct {
        const char* kind;
        const char* name;
        const char* problem;  // empty: resolves; else a part of the reason given
    } kCases[] = {
        // Files match whatever their case; catalogue names match exactly.
        {"file", "assets.csv", ""},
        {"font", "fonts/highlander.mvec", ""},
        {"font", "fonts/broken.mvec", "no vector font"},
        {"font", "fonts/missing.mvec", "no vector font"},
        {"image", "pots/pot1", ""},
        {"image", "Pots/Pot1", ""},
        {"image", "POTS/POT1", "no entry"},
        {"image", "ghost", "no image file"},
        {"sound", "audio/click", ""},
        {"sound", "pots/pot1", "catalogued as image"},
        // A folder row registers what its files are: sounds, and frame maps by their images.
        {"sound", "sounds/birds", ""},
        {"map", "sounds/hud", ""},
        {"map", "ui", ""},
        {"map", "ui.map", "no entry"},
        {"animation", "anim/walk.xml", ""},
        // Sprites: an image entry, else a frame of a map; frame names lose their extension and
        // are compared exactly.
        {"sprite", "pots/pot1", ""},
        {"sprite", "ui/ok", ""},
        {"sprite", "ui/big", "no frame 'big'"},
        {"sprite", "ui/ok.png", "no frame"},
        {"sprite", "nomap/ok", "neither an image nor a frame"},
        // Placement records come from the file and its includes; an include cycle and an
        // include outside the tree are not followed.
        {"placement", "pot_1", ""},
        {"placement", "hud_clock", ""},
        {"placement", "hud_other", "no placement record"},
        // Only the first "tutorial" element counts: an include's states come after it.
        {"tutorial", "INTRO", ""},
        {"tutorial", "LATER", "no tutorial state"},
        {"label", "SKIP", ""},
        {"label", "CONTINUE", "no label"},
    };
    TAssetTree tree(root_);
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.kind) + " " + c.name);
        const std::string problem = tree.Check(TManifestEntry{c.kind, c.name, 1});
        if (c.problem[0] == '\0') {
            EXPECT_EQ(problem, "");
        } else {
            EXPECT_NE(problem.find(c.problem), std::string::npos) << problem;
        }
    }
}

TEST_F(AssetCheckRules, CatalogueRowsMustNameExistingFiles) {
    TAssetTree tree(root_);
    const std::vector<std::string> problems = tree.CheckCatalogue();
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    // Pots/Pot1 is an entry of its own, and its file resolves whatever the case.
    EXPECT_EQ(problems.size(), 2u) << all;
    EXPECT_NE(all.find("no image file for ghost"), std::string::npos) << all;
    EXPECT_NE(all.find("unknown type 'texture'"), std::string::npos) << all;
}

TEST_F(AssetCheckRules, ManifestLinesMustBeAKnownKindAndOneName) {
    Write("manifest.txt",
          "# comment\n"
          "image pots/pot1   # trailing comment\n"
          "\n"
          "picture pots/pot1\n"
          "sound\n"
          "sound a b\n"
          "label SKIP\n");
    std::vector<TManifestEntry> entries;
    std::vector<std::string> problems;
    EXPECT_FALSE(assetcheck::ReadManifest(root_ + "/manifest.txt", entries, problems));
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].name, "pots/pot1");
    EXPECT_EQ(entries[0].line, 2);
    EXPECT_EQ(entries[1].kind, "label");
    ASSERT_EQ(problems.size(), 3u);
    EXPECT_NE(problems[0].find(":4:"), std::string::npos) << problems[0];
    EXPECT_NE(problems[1].find(":5:"), std::string::npos) << problems[1];
    EXPECT_NE(problems[2].find(":6:"), std::string::npos) << problems[2];
}

}  // namespace
