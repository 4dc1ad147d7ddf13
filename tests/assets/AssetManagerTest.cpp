/*
 * Exercises TAssetManager from loading by name to tearing the manager down, with fake factories in
 * place of real decoders. A load first asks the registry, then looks for a file, trying extensions
 * where the name has none, and hands path plus options to the factory for that kind of file. The
 * registry holds weak references, so a test must keep a handle for as long as it expects a name to
 * be found. TAssetFolder supplies the files and collects the log lines the tests count. The
 * fixture's manager exists before the factories are installed and must be gone before they are
 * removed.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "AssetTestSupport.h"
#include "core/assets/AssetManager.h"
#include "core/assets/AssetMap.h"
#include "core/script/Script.h"

namespace VR50 {
namespace {

using test::AsFake;
using test::TAssetFolder;
using test::TFakeAsset;
using test::TFakeHandle;

// The extensions in this text are not the whole search list: tests below also find .spx, .pvr and
// .mesh files by bare name.
constexpr const char* kMissingLine =
    "TAssetManager::LoadAsset: Failed to find assetName %s with any standard extension "
    "(jpg/jp2/png/anm/xml/ogg/mod/p3d/dae)";

// Swaps the two characters "%s" for the name, so "missing" gives "... assetName missing with any
// ...". The placeholder must stay in the text: without it find() returns npos and replace() throws
// std::out_of_range.
std::string MissingLine(const std::string& name) {
    std::string line = kMissingLine;
    line.replace(line.find("%s"), 2, name);
    return line;
}

class AssetManagerTest : public ::testing::Test {
protected:
    void SetUp() override { test::InstallFakeFactories(); }
    // The manager goes first because its destructor stops the loader; the factories are taken away
    // only after that.
    void TearDown() override {
        manager_.reset();
        test::RemoveFakeFactories();
    }

    // An empty result stays empty through the cast, so tests can check failed loads with this
    // helper too.
    TFakeHandle Load(const char* name, bool immediate = false, bool quiet = false) {
        return AsFake(manager_->LoadAsset(str(name), immediate, quiet));
    }
    // Asks for a live asset, not for an entry: an expired entry counts as unregistered here
    // although GetRegistrySize() still includes it.
    bool Registered(const char* name) const { return manager_->FindAsset(str(name)) != nullptr; }

    std::unique_ptr<TAssetManager> manager_ = std::make_unique<TAssetManager>();
};

TEST_F(AssetManagerTest, RegistersShortNamesAndFindsThemWithoutFiles) {
    TAssetFolder folder({"a.png"});
    // This handle has to live to the end of the test. The registry would not keep the asset, and
    // the last lookup could then find neither asset nor file.
    TFakeHandle a = Load("a.png");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->Kind(), "texture");
    EXPECT_EQ(a->Name(), "a.png");
    EXPECT_TRUE(Registered("a.png"));
    EXPECT_TRUE(Registered("a"));

    folder.Remove("a.png");
    folder.Rescan();
    EXPECT_EQ(Load("a"), a);  // the registry answers; no file is looked at
}

// One load registers three names: the full key "a.png?alpha", the path "a.png" and the bare "a". A
// request without options therefore gets whichever variant owns the short name at that moment.
TEST_F(AssetManagerTest, OptionsGoIntoTheKeyAndShortNames) {
    TAssetFolder folder({"a.png"});
    TFakeHandle alpha = Load("a.png?alpha");
    ASSERT_TRUE(alpha);
    EXPECT_EQ(alpha->Name(), "a.png?alpha");  // the factory got path + options
    for (const char* name : {"a.png?alpha", "a.png", "a"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(manager_->FindAsset(str(name)), alpha);
    }
    // No plain variant is made: "a.png" is already registered and leads to the alpha one.
    EXPECT_EQ(Load("a.png"), alpha);

    // Another variant of a.png takes the short names over.
    TFakeHandle mipmap = Load("a.png?mipmap");
    ASSERT_TRUE(mipmap);
    EXPECT_NE(mipmap, alpha);
    EXPECT_EQ(Load("a"), mipmap);
    // Only the short names moved to the new variant; the full key of the first one is untouched.
    EXPECT_EQ(Load("a.png?alpha"), alpha);
}

TEST_F(AssetManagerTest, BareNamesTryExtensionsInOrder) {
    struct Case {
        std::vector<std::string> files;
        const char* name;
        const char* path;  // what the factory received
        const char* kind;
    };
    // From anm on, the rows pair each extension with its successor (anm, jpg, jp2, png, spx, ogg,
    // p3d, dae, pvr), so swapping two neighbours in the search order fails a row. xml is checked
    // against png only. The extension of the file found, not the requested name, decides the kind.
    const Case cases[] = {
        {{"b.xml", "b.png"}, "b", "b.xml", "animation"},
        {{"b.anm", "b.jpg"}, "b", "b.anm", "animation"},
        {{"b.jpg", "b.jp2", "b.png"}, "b", "b.jpg", "texture"},
        {{"b.jp2", "b.png"}, "b", "b.jp2", "texture"},
        {{"b.png", "b.spx"}, "b", "b.png", "texture"},
        {{"b.spx", "b.ogg"}, "b", "b.spx", "sound"},
        {{"b.ogg", "b.p3d"}, "b", "b.ogg", "sound"},
        {{"b.p3d", "b.dae"}, "b", "b.p3d", "container"},
        {{"b.dae", "b.pvr"}, "b", "b.dae", "container"},
        {{"b.pvr"}, "b", "b.pvr", "texture"},
        {{"b.png", "b.png.xml"}, "b.png", "b.png", "texture"},  // an existing name goes first
        {{"sub/c.ogg"}, "sub/c?group=2", "sub/c.ogg?group=2", "sound"},
        // Extensions compare without case.
        {{"A.PNG"}, "A.PNG", "A.PNG", "texture"},
        {{"Teapot.DAE"}, "Teapot.DAE", "Teapot.DAE", "container"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " -> " + c.path);
        // Most rows ask for "b". A name still registered by the row before would be answered
        // without any file search, so each row gets an empty registry. The factories are set
        // through static functions and stay in force for the new manager.
        manager_ = std::make_unique<TAssetManager>();
        TAssetFolder folder(c.files);
        TFakeHandle asset = Load(c.name);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->Name(), c.path);
        EXPECT_EQ(asset->Kind(), c.kind);
    }
}

// Two failures are told apart: no file was found at all, or a file was found that no loader reads.
// The second reports the path found, so asking for "mesh" logs "mesh.mesh". Both leave the name
// unregistered, and quiet silences both.
TEST_F(AssetManagerTest, NamesThatMakeNothing) {
    // A file no loader reads is refused with a line that says why.
    const auto noLoader = [](const char* path, const char* extension) {
        return std::string("TAssetManager::LoadAsset: ") + path +
               " is not loaded: no loader reads files with the extension \"" + extension + "\"";
    };
    struct Case {
        const char* file;
        const char* name;
        bool quiet;
        std::string line;  // the one line logged; empty: nothing
    };
    const Case cases[] = {
        {"", "missing", false, MissingLine("missing")},
        {"", "missing.png?alpha", false, MissingLine("missing.png?alpha")},
        {"", "missing", true, ""},
        {"notes.txt", "notes.txt", false, noLoader("notes.txt", "txt")},
        {"notes.txt", "notes.txt", true, ""},
        {"mesh.mesh", "mesh", false, noLoader("mesh.mesh", "mesh")},  // nothing makes meshes
        {"folder/plain", "folder/plain", false, noLoader("folder/plain", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TAssetFolder folder;
        // An empty file name leaves the folder empty, which gives the rows where nothing can be
        // found.
        if (*c.file) {
            folder.Write(c.file);
            folder.Rescan();
        }
        EXPECT_FALSE(manager_->LoadAsset(str(c.name), false, c.quiet));
        EXPECT_FALSE(Registered(c.name));
        if (c.line.empty()) {
            EXPECT_EQ(folder.Log(), "");
        } else {
            EXPECT_EQ(folder.CountLines(c.line), 1) << folder.Log();
        }
    }
}

TEST_F(AssetManagerTest, FactoryWithoutResultRegistersNothing) {
    TAssetFolder folder({"s.ogg"});
    // Replaces the fixture's fake sound factory with one that finds the file but makes nothing.
    // The registry size, unlike a lookup, would also reveal an empty entry left behind.
    TAssetManager::SetAssetFactory(TAssetManager::TAssetKind::kSound,
                                   [](const str&) { return TAssetHandle(); });
    EXPECT_FALSE(manager_->LoadAsset(str("s"), false, false));
    EXPECT_EQ(manager_->GetRegistrySize(), 0u);

    // A known kind with no factory at all says so.
    TAssetManager::SetAssetFactory(TAssetManager::TAssetKind::kSound, nullptr);
    EXPECT_FALSE(manager_->LoadAsset(str("s"), false, false));
    EXPECT_EQ(folder.CountLines("no loader for s.ogg"), 1);
}

// With the last argument true, AddAsset also registers the name without its options, and that name
// without its last extension. "dir/g.tex.png" yields "dir/g.tex" but not "dir/g", as one extension
// is cut, not two. With false only the given name is entered.
TEST_F(AssetManagerTest, ShortNameRules) {
    // Held for the whole test, so a failed lookup means a missing name and not an expired asset.
    const auto asset = std::make_shared<TFakeAsset>("x");
    struct Case {
        const char* name;
        std::vector<const char*> registered;
        std::vector<const char*> absent;
    };
    const Case cases[] = {
        {"f.png[1]?x", {"f.png[1]?x", "f.png[1]"}, {"f", "f.png"}},  // ends in "]"
        {"dir/g.tex.png", {"dir/g.tex.png", "dir/g.tex"}, {"dir/g"}},
        {"plain", {"plain"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        manager_->AddAsset(str(c.name), asset, true);
        for (const char* name : c.registered) EXPECT_TRUE(Registered(name)) << name;
        for (const char* name : c.absent) EXPECT_FALSE(Registered(name)) << name;
    }
    manager_->AddAsset(str("only.png?y"), asset, false);
    EXPECT_FALSE(Registered("only.png"));
    manager_->RemoveAsset(str("f.png[1]?x"));
    EXPECT_FALSE(Registered("f.png[1]?x"));
    EXPECT_TRUE(Registered("f.png[1]"));  // short names stay
}

TEST_F(AssetManagerTest, RegistryDoesNotKeepAssetsAlive) {
    TAssetFolder folder({"a.png"});
    std::weak_ptr<TFakeAsset> first;
    {
        // An immediate load is finished when the call returns, so the state can be checked without
        // waiting.
        TFakeHandle a = Load("a.png", true);
        ASSERT_TRUE(a);
        EXPECT_EQ(a->GetLoadState(), TAsset::kLoaded);
        first = a;
    }
    test::WaitUntilFinishedAndFlush(first);  // the loader's own handles are dropped here
    EXPECT_TRUE(first.expired());
    EXPECT_FALSE(Registered("a.png"));
    EXPECT_FALSE(Registered("a"));
    EXPECT_GT(manager_->GetRegistrySize(), 0u);  // gone entries stay until ReleaseAll

    // The expired entry counts as a miss: the file search runs again and a new asset takes over
    // both names. A load count of 1 shows that this object was loaded afresh.
    TFakeHandle again = Load("a", true);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->GetLoadState(), TAsset::kLoaded);
    EXPECT_EQ(again->loads.load(), 1);
    EXPECT_EQ(manager_->FindAsset(str("a.png")), again);

    manager_->ReleaseAll();
    EXPECT_EQ(manager_->GetRegistrySize(), 2u);  // "a.png" and "a", both live
}

// AddAsset only registers. A later plain LoadAsset returns the asset as it is, while an immediate
// one also loads it before returning, even though the registry already had the answer.
TEST_F(AssetManagerTest, ImmediateLoadOfARegisteredAssetLoadsIt) {
    TAssetFolder folder({"a.png"});
    auto asset = std::make_shared<TFakeAsset>("a.png");
    manager_->AddAsset(str("a.png"), asset, false);
    EXPECT_EQ(AsFake(manager_->LoadAsset(str("a.png"), false, false)), asset);
    EXPECT_EQ(asset->GetLoadState(), TAsset::kNotLoaded);  // nothing requested it
    EXPECT_EQ(AsFake(manager_->LoadAsset(str("a.png"), true, false)), asset);
    EXPECT_EQ(asset->GetLoadState(), TAsset::kLoaded);
}

TEST_F(AssetManagerTest, ReleaseAndRestoreVisitLiveAssets) {
    auto a = std::make_shared<TFakeAsset>("a");
    auto b = std::make_shared<TFakeAsset>("b");
    manager_->AddAsset(str("a"), a, false);
    manager_->AddAsset(str("b"), b, false);
    // Nothing else holds this asset, so its entry has expired before ReleaseAll() walks the
    // registry.
    manager_->AddAsset(str("gone"), std::make_shared<TFakeAsset>("gone"), false);
    // Releasing may call back into the registry: the lock is recursive and the walk survives
    // names being added and removed.
    a->onRelease = [this](TFakeAsset&) {
        manager_->RemoveAsset(str("b"));
        manager_->AddAsset(str("added"), std::make_shared<TFakeAsset>("added"), false);
        (void)manager_->FindAsset(str("a"));
    };
    manager_->ReleaseAll();
    EXPECT_EQ(a->releases.load(), 1);
    // b is released exactly once even though a's callback removes its name: taking a name out
    // during the walk must not make the walk skip a live asset.
    EXPECT_EQ(b->releases.load(), 1);
    EXPECT_FALSE(Registered("gone"));
    EXPECT_FALSE(Registered("b"));

    // The callback above removed this name, and RestoreAll() reaches registered assets only.
    manager_->AddAsset(str("b"), b, false);
    b->requeueOnRestore = true;  // restoring queues a load, outside the registry lock
    manager_->RestoreAll();
    EXPECT_EQ(a->restores.load(), 1);
    EXPECT_EQ(b->restores.load(), 1);
    // Restoring only queued the load, so the state may be checked only after the loader has dealt
    // with it.
    test::WaitUntilHandled(*b);
    EXPECT_EQ(b->GetLoadState(), TAsset::kLoaded);
}

TEST_F(AssetManagerTest, DestructorReleasesDeviceDataAndStopsTheLoader) {
    auto a = std::make_shared<TFakeAsset>("a");
    manager_->AddAsset(str("a"), a, false);
    manager_->FlushLoader();
    // Makes sure a loader exists at this point; otherwise finding none after the reset would prove
    // nothing.
    ASSERT_NE(TLoader::Instance(), nullptr);
    manager_.reset();
    EXPECT_EQ(a->releases.load(), 1);
    EXPECT_EQ(TLoader::Instance(), nullptr);
    EXPECT_EQ(TAssetManager::Instance(), nullptr);
}

// "scene<cam>?x" splits into the container name "scene", the member "<cam>" and the options "?x".
// The options go to the container, whose key becomes "scene.p3d?x", and the lookup receives the
// member with its brackets. The member is then registered under the full requested name.
TEST_F(AssetManagerTest, MemberPartsNameContainerMembers) {
    TAssetFolder folder({"scene.p3d", "pic.png"});
    auto camera = std::make_shared<TFakeAsset>("cam");
    std::vector<std::string> lookups;
    TAssetManager::SetContainerMemberLookup(
        [&](const TAssetHandle& container, const str& member) -> TAssetHandle {
            lookups.emplace_back(member.c_str());
            EXPECT_EQ(AsFake(container)->Kind(), "container");
            return member == "<cam>" ? camera : TAssetHandle();
        });
    EXPECT_EQ(Load("scene<cam>?x"), camera);
    EXPECT_EQ(manager_->FindAsset(str("scene<cam>?x")), camera);
    TFakeHandle container = AsFake(manager_->FindAsset(str("scene?x")));
    ASSERT_TRUE(container);
    EXPECT_EQ(container->Name(), "scene.p3d?x");
    EXPECT_EQ(manager_->FindAsset(str("scene")), container);

    EXPECT_EQ(Load("scene<cam>?x"), camera);
    EXPECT_FALSE(Load("scene<light>"));
    // The second "scene<cam>?x" came from the registry.
    EXPECT_EQ(lookups, (std::vector<std::string>{"<cam>", "<light>"}));

    // "pic" resolves to pic.png, a texture, so the member part makes the whole load fail.
    EXPECT_FALSE(Load("pic<cam>"));  // only 3D containers have members
    EXPECT_FALSE(Registered("pic"));
}

// An object on the stack has no shared_ptr owning it, so Load() has no handle to work with. It
// logs the refusal and never starts the load.
TEST_F(AssetManagerTest, LoadOfABareObjectIsRefused) {
    TAssetFolder folder;
    TFakeAsset bare("bare");
    bare.Load(false);
    EXPECT_EQ(bare.loads.load(), 0);
    EXPECT_EQ(folder.CountLines("TFakeAsset is not owned by a handle"), 1);
}

TEST_F(AssetManagerTest, HandedOverAssetsDieOnTheFlushingThread) {
    // A default-constructed id stands for no thread, so it doubles as "not destroyed yet". It is
    // declared outside the block because the asset's destructor writes to it.
    std::thread::id diedOn;
    {
        auto asset = std::make_shared<TFakeAsset>("a");
        asset->destroyedOn = &diedOn;
        // The worker gives its handle to the manager. Once the thread has ended and the block is
        // left, the manager owns the last one, which FlushLoader() drops on the calling thread.
        std::thread([&, held = TAssetHandle(asset)] { manager_->HandOver(held); }).join();
    }
    manager_->HandOver(nullptr);
    EXPECT_EQ(diedOn, std::thread::id());  // still in the finished list
    manager_->FlushLoader();
    EXPECT_EQ(diedOn, std::this_thread::get_id());
}

TEST_F(AssetManagerTest, CompiledScriptsAreKeptByTheManager) {
    TAssetFolder folder;
    folder.Write("s.lua", "return 1\n");
    folder.Rescan();
    str error;
    const TScriptCodeHandle first = TScript::LoadScript(str("s.lua"), &error);
    ASSERT_TRUE(first) << error.c_str();
    EXPECT_EQ(TScript::LoadScript(str("s.lua"), &error), first);  // compiled once

    const TAssetHandle asset = manager_->LoadAsset(str("s"), false, false);
    // If TScriptCode is a TAsset, the name "s" must lead to the very chunk LoadScript() returned.
    // If not, the load gives nothing and logs nothing, even though quiet is false.
    if constexpr (std::is_base_of<TAsset, TScriptCode>::value) {
        EXPECT_EQ(asset, first);
    } else {
        EXPECT_FALSE(asset);  // chunks are no assets yet; the ".lua" kind makes nothing
        EXPECT_EQ(folder.Log(), "");
    }
}

}  // namespace
}  // namespace VR50
