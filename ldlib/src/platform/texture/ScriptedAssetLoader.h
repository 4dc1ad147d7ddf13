// Loads a whole list of assets ahead of use, for a loading screen. The list is an asset-list
// script: nested Lua tables of path masks, exclusions ("-" before a mask), option flags by path
// prefix and atlas groups (AsAtlas{name = ..., ...}). The masks are expanded against the file
// layer's table of known asset files; every file is queued for the loader thread, each atlas
// group is packed into a texture atlas, and the progress is the share of bytes done.
//
// Runs on the main thread; the assets load on the loader thread.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "core/assets/Asset.h"
#include "core/base/str.h"
#include "platform/texture/TextureAtlas.h"

struct lua_State;

namespace VR50 {

class TAssetLoaderData {
public:
    std::map<str, str> flags;  // path prefix -> option text
    std::set<str> loadList;
    std::set<str> atlasList;
    std::vector<TTextureAtlasHandle> atlases;
    std::vector<uint32_t> atlasBytes;
    std::vector<TAssetHandle> loading;
    std::map<TAssetHandle, uint32_t> bytesPerAsset;
    uint32_t atlasDepth = 0;
    str atlasName;
    uint32_t totalBytes = 0;
};

class TAssetLoader {
public:
    TAssetLoader();
    virtual ~TAssetLoader();
    TAssetLoader(const TAssetLoader&) = delete;
    TAssetLoader& operator=(const TAssetLoader&) = delete;

    // The next known asset file after previous that begins with the pattern (lower-cased); with
    // recursive false only files directly in the pattern's folder. Empty when there is none.
    virtual str GetNextFile(const str& pattern, const str& previous, bool recursive);

    // Runs the script file in a fresh Lua state with the loader's functions and the support
    // script, then walks the global table of that name (when the name is not empty). False
    // when the script fails or the name names no table.
    [[nodiscard]] bool RegisterScriptApi(const str& scriptPath, const str& tableName);
    // Closes an open atlas group, then requests everything collected.
    void Start();
    // Progress from 0 to 1 (1 with nothing to load); while loading goes on, sleeps
    // "assetloaderdelay" milliseconds (default 25) to leave the loader thread more time.
    float LoadNext();

    // Collects (or with exclude removes) the files the pattern finds.
    int AddFiles(const str& pattern, bool exclude, bool recursive);
    void SetFlags(const str& prefix, const str& options);
    void StartAtlas(const str& name);
    void EndAtlas();

    // The path with the options of every flags prefix it begins with, longest prefix first.
    str ApplyFlags(const str& path) const;
    // Takes out every entry that begins with the stem of an ".xml" entry (the animation loads
    // its frames itself); the ".xml" entries stay.
    static void PruneAnimationFrames(std::set<str>& files);
    // The built-in support script.
    static const char* GetSupportScript();

    const TAssetLoaderData& GetData() const { return *data_; }

private:
    void StartLoading();
    static uint32_t FileSize(const str& name);
    static str PopError(lua_State* state);

    std::unique_ptr<TAssetLoaderData> data_;
};

}  // namespace VR50
