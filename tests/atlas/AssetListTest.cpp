// Asset-list scripts: masks expand against the known asset files, exclusions and option flags
// apply in script order, atlas groups become atlases, and progress rises to exactly 1.
#include <filesystem>
#include <set>

#include "platform/texture/ScriptedAssetLoader.h"
#include "platform/texture/TextureProxy.h"
#include "support/Waiting.h"
#include "texture/TextureTestSupport.h"

namespace texture_test {
namespace {

using namespace VR50;

// Converts to std::string so that a collected list compares directly with the literals in the
// tests. Sets on both sides mean that the order of collection plays no part in a comparison.
std::set<std::string> Strings(const std::set<str>& texts) {
    std::set<std::string> out;
    for (const str& t : texts) out.insert(t.c_str());
    return out;
}

class AssetListTest : public TextureTest {
protected:
    void SetUp() override {
        TextureTest::SetUp();
        // A fatal failure in the base SetUp leaves only that function, so without this check the
        // code below would go on with a root_ that may not be usable.
        if (HasFatalFailure()) return;
        assets_ = root_ + "/assets";
        const Image tile = MakeImage(8, 6, Pattern);
        WritePng("tile.png", tile);
        // The tree has a nested folder (images/ui/old), a file directly in images/, an animation
        // with numbered frames, an image that no xml file goes with, and a text file no asset can
        // be made from. The expected sets below depend on exactly these names.
        for (const char* file :
             {"images/ui/a.png", "images/ui/b.png", "images/ui/old/c.png", "images/d.png",
              "images/big/e.png", "anim/run.xml", "anim/run0001.png", "anim/run0002.png",
              "anim/walk.png", "misc/readme.txt"}) {
            const std::filesystem::path path = std::filesystem::path(assets_) / file;
            std::filesystem::create_directories(path.parent_path());
            if (path.extension() == ".png") {
                // The images are copies of one small PNG, so they are loadable and have the same
                // size in bytes, which is not zero.
                std::filesystem::copy_file(root_ + "/tile.png", path);
            } else {
                std::ofstream(path) << "text";
            }
        }
        SetAssetsFolder(assets_.c_str());
    }

    void TearDown() override {
        // The assets folder is set through a free function and outlives the fixture, so it is put
        // back before the base class cleans up.
        SetAssetsFolder("assets");
        TextureTest::TearDown();
    }

    // Writes the script under a new name (compiled chunks are cached by name), rescans the
    // assets folder and runs the script's table "list".
    bool Run(TAssetLoader& loader, const std::string& script) {
        // The counter rises before use, so the first script of a test is list1.lua.
        // ScriptFailuresAnswerFalse relies on this numbering when it names list3.lua itself.
        const std::string name = "list" + std::to_string(++scripts_) + ".lua";
        std::ofstream(assets_ + "/" + name) << script;
        // This has to follow the write: the script lies in the assets folder like any other file
        // and is to be known by the time it is run by name.
        InitFileSystem();
        return loader.RegisterScriptApi(name.c_str(), "list");
    }

    std::string assets_;
    // gtest makes a new fixture object for each test, so the numbering starts again with every
    // test.
    int scripts_ = 0;
};

TEST_F(AssetListTest, MasksExclusionsAndFlagsCollectTheRightFiles) {
    // In the exclusion case 'images/ui/' brings in a, b and old/c, the minus entry takes old/c out
    // again, and 'images/d', written without its extension, then adds images/d.png. In the flags
    // case images/ui/a.png matches both prefixes and gets alpha before mipmap, while images/d.png
    // matches just the shorter one.
    const struct {
        const char* label;
        const char* script;
        std::set<std::string> expected;
    } kCases[] = {
        {"star and folder masks collect the same tree",
         "list = { 'images/ui/*' }",
         {"images/ui/a.png", "images/ui/b.png", "images/ui/old/c.png"}},
        {"folder mask",
         "list = { 'images/ui/' }",
         {"images/ui/a.png", "images/ui/b.png", "images/ui/old/c.png"}},
        {"exclusion removes only what came before it",
         "list = { 'images/ui/', '-images/ui/old/', 'images/d' }",
         {"images/ui/a.png", "images/ui/b.png", "images/d.png"}},
        {"Add takes only the folder's own files",
         "list = { function() Add('images/') end }",
         {"images/d.png"}},
        {"AddTree takes the tree",
         "list = { function() AddTree('images/big/') end }",
         {"images/big/e.png"}},
        {"flags apply longest prefix first",
         "SetFlags('images/', 'mipmap') SetFlags('images/ui/', 'alpha')\n"
         "list = { 'images/ui/a', 'images/d' }",
         {"images/ui/a.png?alpha,mipmap", "images/d.png?mipmap"}},
        {"flagged files can still be excluded",
         "SetFlags('images/', 'mipmap')\n list = { 'images/ui/', '-images/ui/b.png' }",
         {"images/ui/a.png?mipmap", "images/ui/old/c.png?mipmap"}},
        {"nested tables",
         "list = { { 'images/d.png', { 'images/big/' } } }",
         {"images/d.png", "images/big/e.png"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.label);
        // A new loader for each case keeps the files one script collected out of the next case's
        // result.
        TAssetLoader loader;
        EXPECT_TRUE(Run(loader, c.script));
        // Flags are part of the collected name, after a question mark, so a file with a wrong or
        // missing flag shows up here as a different entry.
        EXPECT_EQ(Strings(loader.GetData().loadList), c.expected);
    }
}

TEST_F(AssetListTest, AnimationFramesArePrunedWhenRequested) {
    // runner.png goes too, although it is no numbered frame: its name starts with that of run.xml.
    // walk.png stays because no walk.xml is in the set. The run.xml on disk holds just the word
    // "text", so the expected result rests on names and not on the animation's content.
    std::set<str> files = {"anim/run.xml", "anim/run0001.png", "anim/run0002.png", "anim/walk.png",
                           "anim/runner.png"};
    TAssetLoader::PruneAnimationFrames(files);
    EXPECT_EQ(Strings(files), (std::set<std::string>{"anim/run.xml", "anim/walk.png"}));
}

TEST_F(AssetListTest, ScriptFailuresAnswerFalse) {
    TAssetLoader loader;
    EXPECT_FALSE(Run(loader, "list = 3"));                          // not a table
    EXPECT_FALSE(Run(loader, "list = {"));                          // does not compile
    EXPECT_FALSE(loader.RegisterScriptApi("missing.lua", "list"));  // no such file
    EXPECT_FALSE(Run(loader, "x = 1"));                             // no table of that name
    // list3.lua is the script of the third Run call above, the one that defines x. It runs without
    // error, so with an empty table name there is nothing left to fail.
    EXPECT_TRUE(loader.RegisterScriptApi("list3.lua", ""));         // no table asked for
}

TEST_F(AssetListTest, AtlasGroupsBuildOneAtlasNamedByTheOutermostGroup) {
    TAssetLoader loader;
    ASSERT_TRUE(Run(loader,
                    "list = { 'images/d.png',\n"
                    "  AsAtlas{ name = 'ui', 'images/ui/', AsAtlas{ name = 'inner', "
                    "'images/big/' } },\n"
                    "  AsAtlas{ 'images/ui/old/', '-images/ui/old/' } }"));
    const TAssetLoaderData& data = loader.GetData();
    // Images named inside a group belong to its atlas and must not be requested a second time as
    // single files.
    EXPECT_EQ(Strings(data.loadList), (std::set<std::string>{"images/d.png"}));
    ASSERT_EQ(data.atlases.size(), 1u);  // the all-excluded group builds none
    // The inner group's images go into the same atlas, and its own name is dropped in favour of
    // the outer one.
    EXPECT_EQ(std::string(data.atlases[0]->GetName().c_str()), "ui");
    // atlasBytes runs parallel to atlases: the same index means the same atlas.
    EXPECT_GT(data.atlasBytes[0], 0u);
    EXPECT_TRUE(data.atlasList.empty());
    // The depth is back at zero once the outermost group has closed, so a later group would start
    // a new atlas.
    EXPECT_EQ(data.atlasDepth, 0u);
    // Let the queued build end before the asset manager goes.
    (void)test_support::WaitUntil(
        [&] { return data.atlases[0]->GetLoadState() != TAsset::kNotLoaded; });
    // The result of the wait is ignored because this check fails after a timeout as well as after
    // a failed build.
    EXPECT_EQ(data.atlases[0]->GetLoadState(), TAsset::kLoaded);
}

TEST_F(AssetListTest, ProgressRisesToOneAsTheFilesAndTheAtlasLoad) {
    SetSetting("assetloaderdelay", "0");
    TAssetLoader loader;
    ASSERT_TRUE(Run(loader, "list = { 'images/d.png', 'images/big/', AsAtlas{ 'images/ui/' } }"));
    loader.Start();
    // The two are images/d.png and images/big/e.png; the three images of the group are not counted
    // as single files.
    EXPECT_EQ(loader.GetData().loading.size(), 2u);
    EXPECT_GT(loader.GetData().totalBytes, 0u);
    float last = 0.0f;
    float progress = 0.0f;
    bool backwards = false;
    (void)test_support::WaitUntil([&] {
        progress = loader.LoadNext();
        // Equal values in a row are allowed, since a call may find nothing newly finished. A drop
        // or a value above 1 ends the wait at once instead of running into its timeout.
        backwards = backwards || progress < last || progress > 1.0f;
        last = progress;
        return backwards || progress >= 1.0f;
    });
    ASSERT_FALSE(backwards) << progress << " after " << last;
    // Exact equality is meant: a sum of rounded shares that ends just below 1 would leave a caller
    // waiting for 1 forever.
    EXPECT_EQ(progress, 1.0f);
    // The atlas's images are drawn through proxies on its pages.
    for (const char* name : {"images/ui/a.png", "images/ui/b.png", "images/ui/old/c.png"}) {
        SCOPED_TRACE(name);
        // The lookup uses the plain image name, so code that asks for the file gets the proxy
        // without knowing about the atlas.
        EXPECT_TRUE(CastToAsset<TProxyTexture>(TTexture::Find(name)));
    }
}

TEST_F(AssetListTest, NothingToLoadIsFinished) {
    SetSetting("assetloaderdelay", "0");
    TAssetLoader loader;
    // Asked before any script has run and before Start, the loader must already answer that it is
    // finished.
    EXPECT_EQ(loader.LoadNext(), 1.0f);
    // A mask that matches no file is not a script error, so Run still answers true.
    ASSERT_TRUE(Run(loader, "list = { 'nothing/here/' }"));
    loader.Start();
    EXPECT_EQ(loader.LoadNext(), 1.0f);

    // Only empty files: a total of 0 bytes is finished as well (not 0 / 0), even while the
    // requested file has not been handled yet.
    std::filesystem::create_directories(assets_ + "/empty");
    // Opening and closing the stream leaves a file of 0 bytes. It must exist before Run, which
    // rescans the folder.
    std::ofstream(assets_ + "/empty/blank.png").close();
    TAssetLoader empty;
    ASSERT_TRUE(Run(empty, "list = { 'empty/' }"));
    empty.Start();
    // The empty file is still requested, so the finished answer below comes from the byte total
    // and not from an empty list.
    EXPECT_EQ(empty.GetData().loading.size(), 1u);
    EXPECT_EQ(empty.GetData().totalBytes, 0u);
    EXPECT_EQ(empty.LoadNext(), 1.0f);
}

TEST_F(AssetListTest, FilesNothingCanLoadAreLoggedAndLeftOut) {
    TAssetLoader loader;
    ASSERT_TRUE(Run(loader, "list = { 'misc/', 'anim/walk.png' }"));
    loader.Start();
    ASSERT_EQ(loader.GetData().loading.size(), 1u);
    // With one entry left, the total must equal that entry's bytes; otherwise the size of
    // readme.txt would still be counted and progress could not reach 1.
    EXPECT_EQ(loader.GetData().totalBytes, loader.GetData().bytesPerAsset.begin()->second);
    EXPECT_TRUE(LogHas("TAssetLoader Failed to load misc/readme.txt"));
    // Nothing is checked after this; the loop lets the requested image finish before the loader
    // and the fixture go.
    SetSetting("assetloaderdelay", "0");
    (void)test_support::WaitUntil([&] { return loader.LoadNext() >= 1.0f; });
}

}  // namespace
}  // namespace texture_test
