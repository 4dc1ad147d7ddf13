/*
 * Loads small XML scene files from the fixtures folder through SceneLoader and checks the
 * placement records it hands back. The fixture points the assets folder at those files before each
 * test, so the tests can load by bare file name. The loader is one shared instance whose records
 * outlive a test, so each test starts with a forced load, which replaces whatever an earlier one
 * left.
 */
#include <gtest/gtest.h>

#include <filesystem>

#include "core/files/File.h"
#include "game/core/SceneLoader.h"

namespace {

namespace fs = std::filesystem;

class SceneLoaderFiles : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path assets = fs::path(VR50_TEST_DIR) / "fixtures";
        VR50::ClearPathTable();
        VR50::SetAssetsFolder(assets.string().c_str());
        VR50::ScanFolder(assets.string().c_str(), "");
    }
};

TEST_F(SceneLoaderFiles, ReadsRecordsWithTheFilesOwnEntriesFirst) {
    auto loader = SceneLoader::getInstance();
    loader->load("scene.xml", true);

    // The file's own first entry wins over its later duplicate and over the include's.
    EXPECT_EQ(loader->getPlacement("shared").position_x, 1);
    EXPECT_TRUE(loader->hasPlacement("fromInclude"));
    EXPECT_EQ(loader->getPlacement("fromInclude").position_y, 3);

    const sScenePlacement full = loader->getPlacement("full");
    EXPECT_EQ(full.position_x, 12);
    EXPECT_EQ(full.position_y, -7);
    EXPECT_FALSE(full.absolute);
    EXPECT_EQ(full.rotation, 45.0f);
    EXPECT_EQ(full.shearfactorx, 0.25f);
    EXPECT_EQ(full.scalex, 2.0f);
    EXPECT_EQ(full.scaley, 1.0f);
    EXPECT_TRUE(full.horizontalflip);
    EXPECT_EQ(full.alpha, 0.5f);
    EXPECT_EQ(full.tint, VR50::TColorF(0.1f, 0.2f, 0.3f, 0.4f));
    EXPECT_TRUE(full.hasRegPoint);
    // A regpointX of 0 is a real value here; hasRegPoint is what tells it from a record without a
    // point.
    EXPECT_EQ(full.regpointX, 0);
    EXPECT_EQ(full.regpointY, 9);

    const sScenePlacement partial = loader->getPlacement("partial_tint");
    // An unknown name answers absolute as true, so false shows that this record was found and only
    // its tint fell back to white.
    EXPECT_FALSE(partial.absolute);
    EXPECT_EQ(partial.tint, VR50::TColorF(1, 1, 1, 1));
    EXPECT_FALSE(partial.hasRegPoint);

    EXPECT_FALSE(loader->hasPlacement("nobody"));
    EXPECT_EQ(loader->getPlacement("nobody").tint, VR50::TColorF(1, 1, 1, 1));
}

TEST_F(SceneLoaderFiles, LoadWithoutForceKeepsAFilledStore) {
    auto loader = SceneLoader::getInstance();
    loader->load("scene.xml", true);
    loader->load("flat.xml", false);
    EXPECT_FALSE(loader->hasPlacement("first"));
    loader->load("flat.xml", true);
    EXPECT_TRUE(loader->hasPlacement("first"));
    EXPECT_EQ(loader->getPlacement("first").position_x, 4);
    EXPECT_FALSE(loader->hasPlacement("full"));
    // A forced load drops the old records even when the named file brings none, so "first" from
    // flat.xml does not linger.
    loader->load("missing.xml", true);
    EXPECT_FALSE(loader->hasPlacement("first"));
}

TEST_F(SceneLoaderFiles, UnknownNamesAnswerEveryDefault) {
    auto loader = SceneLoader::getInstance();
    loader->load("scene.xml", true);
    // Callers that look a position up without asking first get the defaults, never garbage.
    for (const char* name : {"nobody", "", "Shared"}) {
        // "Shared" differs from the loaded "shared" only in its capital, so names are matched by
        // exact case.
        SCOPED_TRACE(name);
        const sScenePlacement p = loader->getPlacement(name);
        EXPECT_EQ(p.position_x, 0);
        EXPECT_EQ(p.position_y, 0);
        EXPECT_TRUE(p.absolute);
        EXPECT_EQ(p.rotation, 0.0f);
        EXPECT_EQ(p.shearfactorx, 0.0f);
        EXPECT_EQ(p.shearfactory, 0.0f);
        EXPECT_EQ(p.scalex, 1.0f);
        EXPECT_EQ(p.scaley, 1.0f);
        EXPECT_FALSE(p.horizontalflip);
        EXPECT_EQ(p.layer, 1);
        EXPECT_EQ(p.alpha, 1.0f);
        EXPECT_EQ(p.tint, VR50::TColorF(1, 1, 1, 1));
        EXPECT_FALSE(p.hasRegPoint);
    }
}

}  // namespace
