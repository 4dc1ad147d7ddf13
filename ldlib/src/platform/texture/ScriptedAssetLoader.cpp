/*
 * Runs a Lua script that names assets by mask, gathers the matching paths in sorted sets, and
 * turns those into queued loads and texture atlases whose progress can be polled.
 * RegisterScriptApi exposes the loader to the script, whose calls end in AddFiles; that fills the
 * atlas list while an atlas is open and the load list otherwise. EndAtlas builds an atlas from its
 * list, and Start queues the load list and sums the byte sizes that LoadNext measures progress
 * against. Flags are applied as a path is added, so SetFlags has to come before the files it
 * should affect.
 */
#include "platform/texture/ScriptedAssetLoader.h"

#include <lua.hpp>

#include <chrono>
#include <cstdlib>
#include <string_view>
#include <thread>

#include "core/assets/AssetLoader.h"
#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/script/Script.h"

namespace VR50 {

namespace {

// The vocabulary of asset-list scripts, built on the loader's native functions. `file` and
// `exclude` are scratch globals.
const char kSupportScript[] = R"lua(
function DoAddFiles(pattern, ex, recursive)
    file = ""
    while true do
        file = GetNextFile(pattern, file, recursive)
        if file == nil or file == "" then break end
        _AddFiles(file, ex, false)
    end
end

function CleanFiles(mask)
    if string.sub(mask, -1) == "*" then
        return string.sub(mask, 1, -2)
    end
    return mask
end

function Add(mask) DoAddFiles(CleanFiles(mask), false, false) end
function AddTree(mask) DoAddFiles(CleanFiles(mask), false, true) end
function Exclude(mask) DoAddFiles(CleanFiles(mask), true, false) end
function ExcludeTree(mask) DoAddFiles(CleanFiles(mask), true, true) end

function AsAtlas(t)
    return function()
        _StartAtlas(t.name or "")
        Load(t)
        _EndAtlas()
    end
end

function HandleMask(mask)
    exclude = false
    if string.sub(mask, 1, 1) == "-" then
        mask = string.sub(mask, 2)
        exclude = true
    end
    DoAddFiles(CleanFiles(mask), exclude, true)
end

function Load(t)
    for _, v in ipairs(t) do
        if type(v) == "table" then
            Load(v)
        elseif type(v) == "function" then
            v()
        else
            HandleMask(tostring(v))
        end
    end
end
)lua";

// The size test comes first, so a text shorter than the prefix fails at once; an empty prefix
// matches every text.
bool StartsWith(const str& text, const str& prefix) {
    const std::string_view t = text.View();
    const std::string_view p = prefix.View();
    return t.size() >= p.size() && t.compare(0, p.size(), p) == 0;
}

// Upvalue 1 is the bare loader pointer that RegisterScriptApi binds to each closure, so this works
// only inside functions registered there. Lua does not own the loader.
TAssetLoader* LoaderOf(lua_State* state) {
    return static_cast<TAssetLoader*>(lua_touserdata(state, lua_upvalueindex(1)));
}

str ArgString(lua_State* state, int index) {
    return LuaToStr(nullptr, state, index);
}

int LuaAddFiles(lua_State* state) {
    // An argument the script leaves out reads as false, so a plain call adds files without
    // recursion.
    LoaderOf(state)->AddFiles(ArgString(state, 1), lua_toboolean(state, 2) != 0,
                              lua_toboolean(state, 3) != 0);
    lua_pushnumber(state, 0);
    return 1;
}

int LuaSetFlags(lua_State* state) {
    LoaderOf(state)->SetFlags(ArgString(state, 1), ArgString(state, 2));
    return 0;
}

int LuaStart(lua_State* state) {
    LoaderOf(state)->Start();
    return 0;
}

int LuaGetNextFile(lua_State* state) {
    const str next = LoaderOf(state)->GetNextFile(ArgString(state, 1), ArgString(state, 2),
                                                  lua_toboolean(state, 3) != 0);
    // The end of the enumeration reaches Lua as an empty string, which is what stops the loop in
    // DoAddFiles.
    lua_pushstring(state, next.c_str());
    return 1;
}

int LuaStartAtlas(lua_State* state) {
    LoaderOf(state)->StartAtlas(ArgString(state, 1));
    return 0;
}

int LuaEndAtlas(lua_State* state) {
    LoaderOf(state)->EndAtlas();
    return 0;
}

// The entry held for the path: the path itself or the path with options.
std::set<str>::iterator FindHeld(std::set<str>& target, const str& path) {
    // Entries that begin with the path sit together from lower_bound on, but the wanted one need
    // not be first. For "a.png" the walk may meet "a.png.bak" before "a.png?x", since '.' sorts
    // before '?'; the first is passed over and the second is returned.
    for (auto it = target.lower_bound(path); it != target.end() && StartsWith(*it, path); ++it) {
        const std::string_view entry = it->View();
        if (entry.size() == size_t(path.ByteLength()) || entry[size_t(path.ByteLength())] == '?') {
            return it;
        }
    }
    return target.end();
}

}  // namespace

TAssetLoader::TAssetLoader() : data_(std::make_unique<TAssetLoaderData>()) {}

TAssetLoader::~TAssetLoader() = default;

const char* TAssetLoader::GetSupportScript() {
    return kSupportScript;
}

str TAssetLoader::GetNextFile(const str& pattern, const str& previous, bool recursive) {
    // The lookup advances the cursor in place: an empty one starts the enumeration, and the path
    // returned is handed back as previous to get the next.
    str cursor = previous;
    if (!LookupAssetPath(pattern, cursor, recursive)) return str("");
    return cursor;
}

bool TAssetLoader::RegisterScriptApi(const str& scriptPath, const str& tableName) {
    TScript script;
    lua_State* state = script.GetOwnState();
    static const struct {
        const char* name;
        lua_CFunction function;
    } kFunctions[] = {{"_AddFiles", LuaAddFiles},
                      {"SetFlags", LuaSetFlags},
                      {"Start", LuaStart},
                      {"GetNextFile", LuaGetNextFile},
                      {"_StartAtlas", LuaStartAtlas},
                      {"_EndAtlas", LuaEndAtlas}};
    for (const auto& entry : kFunctions) {
        // The pointer is pushed just before the closure that takes it as its single upvalue, where
        // LoaderOf looks for it.
        lua_pushlightuserdata(state, this);
        lua_pushcclosure(state, entry.function, 1);
        lua_setglobal(state, entry.name);
    }
    // The size leaves out the literal's closing NUL, which is no part of the Lua source. A failure
    // to load or run is logged, and the asset script is still run afterwards.
    if (luaL_loadbuffer(state, kSupportScript, sizeof(kSupportScript) - 1,
                        "assetloadersupport.lua") == 0) {
        if (lua_pcall(state, 0, 0, 0) != 0) {
            WriteLogLine(TypedFormat(str("assetloadersupport.lua: %s"), PopError(state)));
        }
    } else {
        WriteLogLine(TypedFormat(str("assetloadersupport.lua: %s"), PopError(state)));
    }

    bool result = script.RunScript(scriptPath);
    // A script may do all its work by direct calls, with no table name given. Otherwise the named
    // global must be a table, whose strings, nested tables and functions Load walks; anything else
    // makes the result false.
    if (result && tableName.IsNotEmpty()) {
        lua_getglobal(state, tableName.c_str());
        if (lua_istable(state, -1)) {
            lua_getglobal(state, "Load");
            // Lua expects a function below its arguments, so Load is moved under the table that
            // was pushed first.
            lua_insert(state, -2);
            (void)script.RunFunction(1, 0);
        } else {
            lua_pop(state, 1);
            result = false;
        }
    }
    return result;
}

str TAssetLoader::PopError(lua_State* state) {
    // The message is read before the pop, while index -1 still refers to it; an error value that
    // is not a string becomes "error".
    const str message = lua_isstring(state, -1) ? LuaToStr(nullptr, state, -1) : str("error");
    lua_pop(state, 1);
    return message;
}

void TAssetLoader::Start() {
    // An atlas left open is closed first, because StartLoading counts only the atlases already in
    // the list.
    if (data_->atlasDepth != 0) EndAtlas();
    StartLoading();
}

int TAssetLoader::AddFiles(const str& pattern, bool exclude, bool recursive) {
    // Enumeration and exclusion go by the bare path, so options the flags added never hide a
    // file from a later exclusion.
    str previous("");
    for (;;) {
        const str found = GetNextFile(pattern, previous, recursive);
        if (found.IsEmpty()) break;
        // An exclusion acts on the same list an addition would use, so one made inside an atlas
        // leaves the load list alone, and the reverse.
        std::set<str>& target = data_->atlasDepth != 0 ? data_->atlasList : data_->loadList;
        auto held = FindHeld(target, found);
        if (exclude) {
            if (held != target.end()) target.erase(held);
        } else if (held == target.end()) {
            target.insert(ApplyFlags(found));
        }
        previous = found;
    }
    return 0;
}

void TAssetLoader::SetFlags(const str& prefix, const str& options) {
    data_->flags[prefix] = options;
}

str TAssetLoader::ApplyFlags(const str& path) const {
    const auto& flags = data_->flags;
    if (flags.empty()) return path;
    // Keys that are prefixes of the path sort before it, so the walk goes backwards from the
    // path's place and appends options while the keys match. With "img/" set to "a" and "img/ui/"
    // to "b", "img/ui/x.png" becomes "img/ui/x.png?b,a".
    auto it = flags.lower_bound(path);
    // No key sorts before the path, and stepping back from begin would be undefined.
    if (it == flags.begin()) return path;
    std::string result(path.View());
    bool hasOptions = result.find('?') != std::string::npos;
    do {
        --it;
        if (!StartsWith(path, it->first)) break;
        result += hasOptions ? "," : "?";
        result += it->second.View();
        hasOptions = true;
    } while (it != flags.begin());
    return str(result.c_str(), int(result.size()));
}

void TAssetLoader::StartAtlas(const str& name) {
    // Nested atlases merge into one: the depth goes 1, 2, 1, 0 and only the last end builds. The
    // first name that is not empty wins, so an unnamed outer atlas takes its name from an inner
    // one.
    ++data_->atlasDepth;
    if (name.IsNotEmpty() && data_->atlasName.IsEmpty()) data_->atlasName = name;
}

void TAssetLoader::EndAtlas() {
    if (data_->atlasDepth == 0) return;  // an unmatched end opens nothing to close
    if (--data_->atlasDepth != 0) return;
    PruneAnimationFrames(data_->atlasList);
    if (data_->atlasList.empty()) return;
    TTextureAtlasHandle atlas = TTextureAtlas::Create(data_->atlasName);
    data_->atlases.push_back(atlas);
    // Grows in step with atlases, since LoadNext pairs the two by index.
    data_->atlasBytes.push_back(0);
    for (const str& file : data_->atlasList) {
        atlas->AddImage(file);
        data_->atlasBytes.back() += FileSize(StripAssetOptions(file));
    }
    data_->atlasList.clear();
    atlas->Finish(false);
    data_->atlasName = str();
}

// Drops the files an .xml entry stands for, so that only the .xml is loaded. "run.xml" gives the
// stem "run"; "run0001.png" and "run0002.png" begin with it and are erased, while "run.xml" stays.
// The stems are copied out first because the second pass erases from the set.
void TAssetLoader::PruneAnimationFrames(std::set<str>& files) {
    std::vector<str> stems;
    for (const str& file : files) {
        const std::string_view view = file.View();
        if (view.size() >= 4 && view.compare(view.size() - 4, 4, ".xml") == 0) {
            stems.emplace_back(file.c_str(), int(view.size() - 4));
        }
    }
    for (const str& stem : stems) {
        const std::string xml = std::string(stem.View()) + ".xml";
        for (auto it = files.lower_bound(stem); it != files.end() && StartsWith(*it, stem);) {
            if (it->View() == xml) {
                ++it;
            } else {
                // Erasing invalidates the iterator, so the walk goes on from the one erase
                // returns.
                it = files.erase(it);
            }
        }
    }
}

uint32_t TAssetLoader::FileSize(const str& name) {
    TFile file;
    // A file that cannot be opened counts as 0 bytes and so carries no weight in the progress.
    if (!file.Open(name, 0)) return 0;
    const int length = file.Length();
    file.Close();
    return length > 0 ? uint32_t(length) : 0u;
}

void TAssetLoader::StartLoading() {
    if (data_->loadList.empty() && data_->atlases.empty()) return;
    PruneAnimationFrames(data_->loadList);
    TAssetManager* manager = TAssetManager::Instance();
    for (const str& file : data_->loadList) {
        TAssetHandle asset = manager ? manager->LoadAsset(file, false, false) : TAssetHandle();
        // A file that fails here is left out of the total as well, so it cannot keep the progress
        // below 1.
        if (!asset) {
            WriteLogLine(TypedFormat(str("TAssetLoader Failed to load %s"), file));
            continue;
        }
        const uint32_t size = FileSize(StripAssetOptions(file));
        data_->bytesPerAsset[asset] = size;
        data_->loading.push_back(asset);
        data_->totalBytes += size;
    }
    data_->loadList.clear();
    for (uint32_t bytes : data_->atlasBytes) data_->totalBytes += bytes;
    // A loading screen shows until these are loaded; the catalogue a start queued for later
    // (seconds of work on a busy machine) waits behind them instead of before them.
    if (TLoader* loader = TLoader::Instance()) loader->MoveToFront(data_->loading);
}

float TAssetLoader::LoadNext() {
    uint64_t done = 0;
    for (const TAssetHandle& asset : data_->loading) {
        // Any state other than kNotLoaded counts the asset's whole size as done; a single asset
        // gives no partial progress.
        if (asset->GetLoadState() != TAsset::kNotLoaded) done += data_->bytesPerAsset[asset];
    }
    for (size_t i = 0; i < data_->atlases.size(); ++i) {
        // An atlas counts in part: 1000 bytes at a build progress of 0.5 add 500.
        done += uint64_t(data_->atlases[i]->GetBuildProgress() * float(data_->atlasBytes[i]));
    }
    const uint64_t total = data_->totalBytes;
    // Nothing to load (or only empty files) is finished, not 0/0.
    if (total == 0) return 1.0f;
    if (done < total) {
        // Slows down a caller that polls in a loop while work remains, by 25 ms unless the setting
        // says otherwise. Zero, a negative value or text that is no number means no sleep.
        const int delay = std::atoi(GetSetting(str("assetloaderdelay"), str("25")).c_str());
        if (delay > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    // The division is done in double, as integers would give 0 until the end: 300 of 1200 bytes is
    // 0.25.
    return float(double(done) / double(total));
}

}  // namespace VR50
