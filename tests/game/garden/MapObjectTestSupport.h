// Map objects on a level map: a stage stand-in (venue, level, tutorial flag and a gardener who
// records the clicks that reach her), and a fixture that opens the GL device on SDL's offscreen
// driver and reads the game's own built pictures, so objects get their real sizes.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <lua.hpp>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/assets/RendererData.h"
#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/PrefsDB.h"
#include "core/files/Settings.h"
#include "d3d9/d3d9_test_util.h"
#include "game/core/KGameGlobal.h"
#include "game/core/SceneLoader.h"
#include "game/core/ScriptBinding.h"
#include "game/entity/KEntityInput.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/garden/KMapObject.h"
#include "game/garden/sPotData.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/GameDeviceSupport.h"
#include "game/sprite/KGameLibrary.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KResourceBuildingRegistry.h"
#include "game/sprite/SpriteFactory.h"
#include "game/sprite/WholeCatalogue.h"
#include "game/stage/KStage.h"
#include "oslayer/d3d9/d3d9.h"
#include "oslayer/dxut/dxut.h"
#include "oslayer/win32/win32.h"
#include "platform/render/Renderer.h"
#include "platform/render/RendererImpl.h"
#include "platform/sprite/Sprite.h"
#include "platform/texture/D3DTextureData.h"
#include "platform/texture/Texture.h"
#include "support/FakeLevelStage.h"
#include "support/GlRenderer.h"
#include "support/Waiting.h"

namespace garden_test {

using VR50::TRect;
using VR50::TVec2;

// The gardener as the map objects see her.
class FakePlayer : public KMapPlayer {
public:
    void onMapObjectClicked(TVec2 standPoint, std::shared_ptr<KMapObject> object) override {
        clicks.push_back({standPoint, object});
    }
    bool isCarrying(int type, int subtype) override {
        return type == carryingType && (subtype == -1 || subtype == carryingSubtype);
    }
    struct Click {
        TVec2 standPoint;
        std::shared_ptr<KMapObject> object;
    };
    std::vector<Click> clicks;
    int carryingType = -1;
    int carryingSubtype = -1;
};

// An object that asks for items the way a plant does: its requests count for the stations'
// pulse (a plant's come from its script, these from the test).
class AskingObject : public KMapObject {
public:
    explicit AskingObject(int type) {
        setType(type);
        setHasRequests(true);
    }
};

class FakeStage : public VR50::test::FakeLevelStage {
public:
    std::shared_ptr<KMapPlayer> getMapPlayer() override { return player; }

    std::shared_ptr<FakePlayer> player = std::make_shared<FakePlayer>();
};

// A stage with its map of 35 x 35 cells of 40 x 26 pixels, set up, with its factory.
struct Level {
    explicit Level(int venue = 1, int potRecords = 18) {
        stage = std::make_shared<FakeStage>();
        stage->venue = venue;
        map = std::make_shared<KMap>(TVec2(0, 0), TVec2(35, 35), TVec2(40, 26));
        stage->addChild(map, 0);
        map->createLoaderMapObjects();
        map->setUp();
        for (int i = 0; i < potRecords; ++i) {
            auto record = std::make_shared<sPotData>();
            record->id = VR50::str::Format("pot%d", i);
            record->capacity = i < 3 ? i + 1 : 1;
            map->addPotData(record);
        }
    }
    std::shared_ptr<KLoaderMapObjects> factory() const { return map->getLoaderMapObjects(); }

    std::shared_ptr<FakeStage> stage;
    std::shared_ptr<KMap> map;
};

// Global values of the level file, cleared after each test.
inline void SetGlobal(const char* name, const char* value) {
    KGameGlobal::getInstance()->setValue(name, value);
}

// Waits for every picture below the entity.
inline void WaitForPictures(const std::shared_ptr<KEntityDisplay>& root) {
    std::function<void(const std::shared_ptr<KEntityDisplay>&)> walk =
        [&](const std::shared_ptr<KEntityDisplay>& entity) {
            if (auto sprite = std::dynamic_pointer_cast<KGameSprite>(entity)) {
                VR50::TTextureHandle texture =
                    sprite->getSprite() ? sprite->getSprite()->GetTexture() : nullptr;
                (void)test_support::WaitUntil([&] {
                    return !texture || texture->GetLoadState() != VR50::TAsset::kNotLoaded;
                });
            }
            for (const auto& child : *entity->getChildren()) walk(child.second);
        };
    walk(root);
}

// Writes the frame as <name>.png into the folder VR50_KEEP_SCREENSHOTS names, when it is set.
inline void KeepScreenshot(const d3d9test::Pixels& frame, const std::string& name) {
    if (const char* keep = std::getenv("VR50_KEEP_SCREENSHOTS")) {
        d3d9test::WritePng(std::string(keep) + "/" + name + ".png", frame);
    }
}

class MapObjectTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 1024;
    static constexpr int kHeight = 768;

    void SetUp() override {
        std::string pattern = ::testing::TempDir() + "bloomrally_mapobjects_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        VR50::OpenLogFile(root_.c_str());
        VR50::ClearPathTable();
        VR50::SetSpecialFolders(VR50::str(root_.c_str()), VR50::str(""), VR50::str(""));
        UseBuiltAssets();
        device_ = game_device::Open("map object test", kWidth, kHeight);
        ASSERT_NE(device_, nullptr);
        renderer_ = VR50::TRenderer::Instance();
        manager_ = std::make_unique<VR50::TAssetManager>();
        EXPECT_TRUE(catalogue_test::LoadWholeCatalogue());
    }

    void TearDown() override {
        KGameGlobal::getInstance()->clearValues();
        KGameLibrary::releaseInstance();
        KResourceBuildingRegistry::destroy();
        manager_.reset();
        game_device::Close();
        VR50::OpenLogFile(nullptr);
        VR50::ClearSettings();
        VR50::ClearPathTable();
        VR50::SetAssetsFolder(VR50::str("assets"));
        std::string rm = "rm -rf '" + root_ + "'";
        (void)std::system(rm.c_str());
    }

    static void UseBuiltAssets() {
        VR50::SetAssetsFolder(VR50::str(BLOOMRALLY_ASSETS_DIR));
        VR50::ScanFolder(VR50::str(BLOOMRALLY_ASSETS_DIR), VR50::str(""));
    }

    // Loads the placement records from a file written for the test, then returns to the built
    // assets.
    void LoadPlacements(const std::string& xml) {
        const std::string folder = root_ + "/placements";
        ASSERT_EQ(std::system(("mkdir -p '" + folder + "'").c_str()), 0);
        std::ofstream(folder + "/drawspecification.xml") << xml;
        VR50::SetAssetsFolder(VR50::str(folder.c_str()));
        VR50::ScanFolder(VR50::str(folder.c_str()), VR50::str(""));
        SceneLoader::getInstance()->load("drawspecification.xml", true);
        UseBuiltAssets();
    }

    static void ClearPlacements() { SceneLoader::getInstance()->load("none.xml", true); }

    // The texture of a catalogue picture, loaded.
    static bool WaitLoaded(const char* name) {
        VR50::TTextureHandle texture = GetAssetTexture(name);
        if (!texture) return false;
        (void)test_support::WaitUntil(
            [&] { return texture->GetLoadState() != VR50::TAsset::kNotLoaded; });
        return texture->GetLoadState() == VR50::TAsset::kLoaded;
    }

    d3d9test::Pixels DrawFrame(const std::shared_ptr<KEntityDisplay>& tree, uint32_t clear) {
        return game_device::DrawTree(device_, tree, clear);
    }

    // Draws the tree and compares the frame with its reference image (VR50_UPDATE_REFERENCES=1
    // rewrites it; VR50_KEEP_SCREENSHOTS=<folder> keeps the frame). Answers the frame.
    d3d9test::Pixels ExpectFrameMatches(const std::shared_ptr<KEntityDisplay>& tree, uint32_t clear,
                                        const std::string& reference) {
        const d3d9test::Pixels drawn = DrawFrame(tree, clear);
        EXPECT_EQ(drawn.width, uint32_t(kWidth));
        KeepScreenshot(drawn, reference);
        d3d9test::ExpectMatchesReference(drawn, reference, 4, 400);
        return drawn;
    }

    // A player "Maren" in a memory preferences database that the game's globals reach.
    void OpenProfile() {
        VR50::SetSetting("encryptionkey", "test-key");
        VR50::SetSetting("installkey", "BloomRallyTest");
        VR50::AddMemoryFile("install.txt", nullptr, 0);
        prefs_ = std::make_unique<VR50::TPrefsDB>(true);
        prefs_->SetValue("name", "Maren", 0, true);
        prefs_->SetCurrentUser(0);
        KGameGlobal::Hooks hooks;
        hooks.prefs = [this] { return prefs_.get(); };
        KGameGlobal::setHooks(hooks);
    }

    // The game's script state, made with the given prelude.
    void OpenScript(const char* prelude) {
        state_ = luaL_newstate();
        luaL_openlibs(state_);
        ASSERT_EQ(luaL_dostring(state_, prelude), 0);
        game::SetGameScriptState(state_);
    }

    void SetScriptNumber(const char* name, double value) {
        lua_pushnumber(state_, value);
        lua_setglobal(state_, name);
    }
    double ScriptNumber(const char* name) {
        lua_getglobal(state_, name);
        const double value = lua_tonumber(state_, -1);
        lua_pop(state_, 1);
        return value;
    }
    // The strings of a global list of the script state, in order.
    std::vector<std::string> ScriptList(const char* name) {
        std::vector<std::string> list;
        lua_getglobal(state_, name);
        for (int i = 1;; ++i) {
            lua_rawgeti(state_, -1, i);
            if (lua_isnil(state_, -1)) {
                lua_pop(state_, 1);
                break;
            }
            list.emplace_back(lua_tostring(state_, -1));
            lua_pop(state_, 1);
        }
        lua_pop(state_, 1);
        return list;
    }

    // The level's stage as the game main makes it: the script's current level set, the flow links
    // when given, under the parent entity when given. The caller starts it.
    std::shared_ptr<KStage> MakeStage(int level,
                                      const std::shared_ptr<KEntityDisplay>& parent = nullptr,
                                      const std::weak_ptr<KStageTutorial>& tutorial = {},
                                      const std::weak_ptr<KStageMain>& main = {}) {
        SetScriptNumber("gCurrentLevel", level);
        auto stage = std::make_shared<KStage>();
        if (!tutorial.expired()) stage->setFlowLinks(tutorial, main);
        if (parent) parent->addChild(stage, 0);
        return stage;
    }

    // A file the file layer serves from memory until CloseProfileAndScript.
    void AddFile(const std::string& name, const std::string& text) {
        std::string& stored = files_[name];
        stored = text;
        VR50::AddMemoryFile(name.c_str(), stored.data(), uint32_t(stored.size()));
    }

    // Empties the shipped designer maps of levels first to last: they place the seed bags of the
    // venue's own plant kinds, which a test level with a short plant list of its own lacks.
    void ClearDesignerMaps(int first, int last) {
        for (int level = first; level <= last; ++level) {
            AddFile("levels/maplevel" + std::to_string(level) + ".xml",
                    "<Version><mapobjects/></Version>");
        }
    }

    void CloseProfileAndScript() {
        for (const auto& file : files_) VR50::AddMemoryFile(file.first.c_str(), nullptr, 0);
        files_.clear();
        game::SetGameScriptState(nullptr);
        if (state_) lua_close(state_);
        state_ = nullptr;
        KGameGlobal::setHooks({});
        KGameGlobal::releaseInstance();
        prefs_.reset();
    }

    std::string root_;
    VR50::TRenderer* renderer_ = nullptr;
    d3d9::IDirect3DDevice9* device_ = nullptr;
    std::unique_ptr<VR50::TAssetManager> manager_;
    std::unique_ptr<VR50::TPrefsDB> prefs_;
    lua_State* state_ = nullptr;
    std::map<std::string, std::string> files_;
};

}  // namespace garden_test
