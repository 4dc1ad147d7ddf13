/*
 * Exercises TAssetMap, which loads assets by name through the manager and, unlike the manager's
 * registry, keeps them alive. The typed getters and casts hand an asset out only if it is of the
 * requested class, so the fixture has the sound factory make a class of its own. Tests that expect
 * an asset to die first wait for the loader to let go of it.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "AssetTestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/assets/AssetMap.h"

namespace VR50 {
namespace {

using test::TAssetFolder;
using test::TFakeAsset;
using test::WaitUntilFinishedAndFlush;

// A second kind, so that conversions have something to refuse.
class TFakeSound : public TFakeAsset {
public:
    using TFakeAsset::TFakeAsset;
    // The address of this function serves as the id, which sets the class apart from TFakeAsset
    // without a central list of ids.
    static TClassId ClassId() { return reinterpret_cast<TClassId>(&TFakeSound::ClassId); }
    // Falls back to the base class, so a TFakeSound also passes as a TFakeAsset, while a plain
    // TFakeAsset is refused as a TFakeSound.
    bool IsKindOf(TClassId id) const override {
        return id == ClassId() || TFakeAsset::IsKindOf(id);
    }
};

class AssetMapTest : public ::testing::Test {
protected:
    void SetUp() override {
        test::InstallFakeFactories();
        // Has to follow InstallFakeFactories(), whose sound factory it replaces. It looks the key
        // up first, so two names that resolve to one file share one object, and it registers the
        // sound before queueing the load.
        TAssetManager::SetAssetFactory(TAssetManager::TAssetKind::kSound, [](const str& key) {
            TAssetManager* manager = TAssetManager::Instance();
            if (TAssetHandle found = manager->FindAsset(key)) return found;
            TAssetHandle sound = std::make_shared<TFakeSound>(key.c_str(), "sound");
            manager->AddAsset(key, sound, false);
            sound->Load(false);
            return sound;
        });
    }
    void TearDown() override {
        // The map gives up its handles while the manager still exists.
        map_.reset();
        manager_.reset();
        test::RemoveFakeFactories();
    }

    std::unique_ptr<TAssetManager> manager_ = std::make_unique<TAssetManager>();
    std::unique_ptr<TAssetMap> map_ = std::make_unique<TAssetMap>();
};

TEST_F(AssetMapTest, BackslashesAndSlashesNameTheSameEntry) {
    TAssetFolder folder({"audio/a.ogg"});
    // A null handle tells the map to load the asset by name. Backslashes become slashes both when
    // storing and when looking up.
    map_->AddAsset(str("audio\\a.ogg"), nullptr, false);
    const std::shared_ptr<TFakeSound> sound = map_->GetSound<TFakeSound>(str("audio/a.ogg"));
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->Name(), "audio/a.ogg");
    EXPECT_EQ(map_->GetSound<TFakeSound>(str("audio\\a.ogg")), sound);
    EXPECT_EQ(folder.Log(), "");
}

// A failed GetSound() leaves an empty entry, so the second call finds one and must still log. The
// size stays 1, and an entry alone does not mean there is an asset.
TEST_F(AssetMapTest, UnknownNamesLogEveryTimeAndKeepAnEmptyEntry) {
    TAssetFolder folder;
    for (int i = 0; i < 2; ++i) EXPECT_FALSE(map_->GetSound<TFakeSound>(str("nope\\b.ogg")));
    EXPECT_EQ(folder.CountLines("Sound asset not found: nope/b.ogg"), 2);
    EXPECT_EQ(map_->GetSize(), 1u);
}

TEST_F(AssetMapTest, OtherKindsConvertToNothingSilently) {
    TAssetFolder folder({"pic.png"});
    map_->AddAsset(str("pic.png"), nullptr, false);
    ASSERT_TRUE(map_->Find(str("pic.png")));
    // The entry exists but holds a texture: the result is empty, without the "not found" line.
    EXPECT_FALSE(map_->GetSound<TFakeSound>(str("pic.png")));
    EXPECT_EQ(folder.Log(), "");
    EXPECT_FALSE(CastToSound<TFakeSound>(nullptr));
    EXPECT_TRUE(CastToTexture<TFakeAsset>(map_->Find(str("pic.png"))));
}

// A failed AddAsset() leaves no entry, in contrast to a failed GetSound().
TEST_F(AssetMapTest, MissingFilesLogBothLinesUnlessQuiet) {
    TAssetFolder folder;
    map_->AddAsset(str("gone.png"), nullptr, false);
    EXPECT_EQ(folder.CountLines("Failed to find assetName gone.png"), 1);
    EXPECT_EQ(folder.CountLines("TAssetMap::AddAsset: Error loading gone.png"), 1);
    EXPECT_EQ(map_->GetSize(), 0u);

    map_->AddAsset(str("gone2.png"), nullptr, true);
    // The manager's own line is not silenced by the map's flag.
    EXPECT_EQ(folder.CountLines("Failed to find assetName gone2.png"), 1);
    EXPECT_EQ(folder.CountLines("Error loading gone2.png"), 0);
}

TEST_F(AssetMapTest, HoldsItsAssetsAndReplacesByName) {
    TAssetFolder folder({"a.ogg", "b.ogg"});
    // The null pointer ends the list. One missing file is logged and does not stop the others from
    // being added.
    const char* const names[] = {"a.ogg", "b.ogg", "c.ogg", nullptr};
    map_->AddAssets(names);
    EXPECT_EQ(map_->GetSize(), 2u);
    EXPECT_EQ(folder.CountLines("TAssetMap::AddAsset: Error loading c.ogg"), 1);

    // The registry holds weak references only: the map keeps a alive.
    std::weak_ptr<TAsset> first = map_->Find(str("a.ogg"));
    // Drops the handles the loader has finished with, so that the map is what keeps the asset
    // alive.
    manager_->FlushLoader();
    EXPECT_FALSE(first.expired());

    // Storing under an existing name releases the map's handle to the old asset. The loader may
    // still hold one, hence the wait before the check.
    map_->AddAsset(str("a.ogg"), std::make_shared<TFakeSound>("replacement"), false);
    WaitUntilFinishedAndFlush(first);
    EXPECT_TRUE(first.expired());
    EXPECT_EQ(std::static_pointer_cast<TFakeAsset>(map_->Find(str("a.ogg")))->Name(),
              "replacement");

    std::weak_ptr<TAsset> second = map_->Find(str("b.ogg"));
    map_.reset();
    WaitUntilFinishedAndFlush(second);
    EXPECT_TRUE(second.expired());
}

}  // namespace
}  // namespace VR50
