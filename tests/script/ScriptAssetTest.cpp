// Compiled script chunks as assets: the asset manager makes them from ".lua" names, finds them by
// name and short name, and hands the same chunk to scripts that run the file.
#include <gtest/gtest.h>

#include <string>

#include "TestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/script/Script.h"

namespace VR50 {
namespace {

TEST(ScriptAsset, LuaNamesGiveTheCompiledChunkOnce) {
    const std::string dir = test::MakeTempDir("script_asset");
    const std::string file = dir + "/chunk.lua";
    const std::string bare = "::" + dir + "/chunk";
    const std::string path = bare + ".lua";
    test::WriteFileText(file, "v = 3");
    TAssetManager manager;

    const TAssetHandle asset = manager.LoadAsset(str(bare.c_str()), false, false);
    ASSERT_TRUE(asset);
    const TScriptCodeHandle code = CastToAsset<TScriptCode>(asset);
    ASSERT_TRUE(code);
    EXPECT_TRUE(asset->IsKindOf(TAsset::ClassId()));
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
    EXPECT_GT(code->GetLength(), 0);

    // Registered under the bare name and the file's path; the loader finds the same chunk.
    EXPECT_EQ(manager.FindAsset(str(bare.c_str())), asset);
    EXPECT_EQ(manager.FindAsset(str(path.c_str())), asset);
    EXPECT_EQ(manager.LoadAsset(str(path.c_str()), true, false), asset);
    EXPECT_EQ(TScript::LoadScript(str(path.c_str()), nullptr), code);

    // The file is not compiled again: a script running it gets the first chunk.
    test::WriteFileText(file, "v = 4");
    TScript script;
    ASSERT_TRUE(script.RunScript(str(path.c_str())));
    EXPECT_EQ(script.GetGlobalNumber("v"), 3);
}

TEST(ScriptAsset, AScriptThatDoesNotCompileMakesNoAsset) {
    const std::string dir = test::MakeTempDir("script_asset_bad");
    test::WriteFileText(dir + "/broken.lua", "v = = 1");
    TAssetManager manager;
    const std::string bare = "::" + dir + "/broken";
    EXPECT_FALSE(manager.LoadAsset(str(bare.c_str()), true, true));
    EXPECT_FALSE(manager.FindAsset(str(bare.c_str())));
}

}  // namespace
}  // namespace VR50
