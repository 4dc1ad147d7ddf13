#include "core/script/Script.h"

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "core/base/Log.h"
#include "core/base/Thread.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/script/LuaFunction.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/script/LuaTable.h"

namespace VR50 {
namespace {

constexpr const char* kDefaultPackagePath = "?.lua;scripts/?.lua;../?.lua;../../?.lua";
constexpr int kCoroutineCStack = 50000;

// Writes a table as indented text through DebugOut; tables deeper than indentation 10 show "...".
constexpr const char* kDumpTableSource = R"lua(
function _Internal_DumpEntry(k, v, indent)
    local pad = string.rep(" ", indent)
    if type(v) == "table" then
        DebugOut(pad .. tostring(k) .. " -> {\n")
        _Internal_DumpTable(v, indent + 2)
        DebugOut(pad .. "}\n")
    else
        DebugOut(pad .. tostring(k) .. " -> " .. tostring(v) .. "\n")
    end
end
function _Internal_DumpTable(t, indent)
    if indent > 10 then
        DebugOut(string.rep(" ", indent) .. "...\n")
        return
    end
    for k, v in pairs(t) do _Internal_DumpEntry(k, v, indent) end
end
function DumpTable(t)
    DebugOut("Dump Table: \n")
    _Internal_DumpTable(t, 2)
end
Dumptable = DumpTable
)lua";

constexpr const char* kGetClosureSource =
    "function GetClosure(f, ...) local n = select('#', ...) local a = {...} "
    "return function() return f(unpack(a, 1, n)) end end";

// " at file:line" of the innermost Lua function on the state's stack from `level` on, or "".
// Error values that are not strings carry no position of their own.
str WhereText(lua_State* state, int level) {
    lua_Debug ar;
    for (; level < 8 && lua_getstack(state, level, &ar); ++level) {
        if (lua_getinfo(state, "Sl", &ar) != 0 && ar.currentline > 0) {
            return str::Format(" at %s:%d", ar.short_src, ar.currentline);
        }
    }
    return str();
}

str ErrorLogText(lua_State* state, int index, int level) {
    str text = LuaErrorText(state, index);
    if (lua_type(state, index) != LUA_TSTRING && lua_type(state, index) != LUA_TNUMBER) {
        text += WhereText(state, level);
    }
    return text;
}

// _ALERT: logs its argument. It is also the error handler of protected calls; it returns
// nothing, so a failed call leaves nil where the error value would be.
int LuaAlert(lua_State* state) {
    WriteLogLine(TypedFormat(str("Lua error: %s"), ErrorLogText(state, 1, 1)));
    return 0;
}

int LuaToParams(lua_State* state) {
    if (!lua_istable(state, 1)) return 0;
    const int count = static_cast<int>(lua_objlen(state, 1));
    luaL_checkstack(state, count, "toparams: too many elements");
    for (int i = 1; i <= count; ++i) lua_rawgeti(state, 1, i);
    return count;
}

void OpenLibrary(lua_State* state, lua_CFunction opener, const char* name) {
    lua_pushcfunction(state, opener);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// Scripts come with the game's data, and none of them loads a native module: the package
// library keeps require for Lua files and preloaded modules only. Without loadlib and the C
// searchers nothing a script does (setting cpath included) reaches a shared object.
void LeaveOutNativeLoaders(lua_State* state) {
    lua_getglobal(state, LUA_LOADLIBNAME);
    if (lua_istable(state, -1)) {
        lua_pushnil(state);
        lua_setfield(state, -2, "loadlib");
        lua_pushliteral(state, "");
        lua_setfield(state, -2, "cpath");
        // The searchers in order: preload, Lua files, C libraries, all-in-one C libraries.
        // "searchers", where the build has it, is the same table.
        lua_getfield(state, -1, "loaders");
        if (lua_istable(state, -1)) {
            for (int i = static_cast<int>(lua_objlen(state, -1)); i > 2; --i) {
                lua_pushnil(state);
                lua_rawseti(state, -2, i);
            }
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

// Support chunks that fail to compile or run are skipped; their functions are then missing.
void RunSupportChunk(lua_State* state, const char* source, const char* name) {
    const int top = lua_gettop(state);
    if (luaL_loadbuffer(state, source, std::strlen(source), name) == 0) {
        (void)lua_pcall(state, 0, 0, 0);
    }
    lua_settop(state, top);
}

class TDefaultCodeStore : public TScriptCodeStore {
public:
    TScriptCodeHandle Find(const str& path) override {
        std::lock_guard<std::mutex> lock(mutex_);
        auto it = codes_.find(std::string(path.c_str()));
        return it == codes_.end() ? TScriptCodeHandle() : it->second;
    }
    void Add(const str& path, const TScriptCodeHandle& code) override {
        if (!code) return;
        std::lock_guard<std::mutex> lock(mutex_);
        codes_[std::string(path.c_str())] = code;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        codes_.clear();
    }

private:
    std::mutex mutex_;
    std::map<std::string, TScriptCodeHandle> codes_;
};

TDefaultCodeStore& DefaultCodeStore() {
    static TDefaultCodeStore store;
    return store;
}

TScriptCodeStore* gCodeStore = nullptr;

TScriptCodeStore& CodeStore() {
    return gCodeStore != nullptr ? *gCodeStore : DefaultCodeStore();
}

int DumpWriter(lua_State*, const void* bytes, size_t size, void* buffer) {
    static_cast<std::string*>(buffer)->append(static_cast<const char*>(bytes), size);
    return 0;
}

// The most bytes a script file may hold: the installation's largest has 6,371. A file past it
// is refused before a byte is read (a gigabyte read whole, then compiled, held the start).
constexpr int kMaxScriptFileBytes = 16 << 20;

// Reads a whole file through the file layer; false when it cannot be opened, or is past
// kMaxScriptFileBytes (logged).
bool ReadWholeFile(const str& path, std::string& bytes) {
    TFile file;
    if (!file.Open(path, 0)) return false;
    const int length = file.Length();
    if (length < 0 || length > kMaxScriptFileBytes) {
        WriteLogLine(TypedFormat(str("Script %s: %d bytes, more than a script file may hold (%d)"),
                                 path, length, kMaxScriptFileBytes));
        return false;
    }
    bytes.assign(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    int done = 0;
    while (done < length) {
        const int got = file.Read(&bytes[static_cast<size_t>(done)], length - done);
        if (got <= 0) break;
        done += got;
    }
    bytes.resize(static_cast<size_t>(done));
    return true;
}

bool IsSuspendedState(lua_State* state) {
    return lua_status(state) == LUA_YIELD;
}

}  // namespace

// ---- Compiled chunks ---------------------------------------------------------------------

TScriptCode::TScriptCode(const char* bytes, int length)
    : code_(bytes, length > 0 ? size_t(length) : 0), length_(length > 0 ? length : 0) {
    SetLoadState(kLoaded);
}

TScriptCode::~TScriptCode() = default;

const char* TScriptCode::GetClassName() const {
    return "TScriptCode";
}

bool TScriptCode::IsKindOf(TClassId id) const {
    return id == ClassId() || TAsset::IsKindOf(id);
}

bool TScriptCode::IsClass(TClassId id) const {
    return IsKindOf(id);
}

bool TScriptCode::LoadData() {
    return true;
}

TScriptCode::TClassId TScriptCode::ClassId() {
    return reinterpret_cast<TClassId>(&TScriptCode::ClassId);
}

void SetScriptCodeStore(TScriptCodeStore* store) {
    gCodeStore = store;
}

void ClearScriptCodeCache() {
    DefaultCodeStore().Clear();
}

// ---- Script ------------------------------------------------------------------------------

TScript::TScript(lua_State* state) : state_(state), ownsState_(true) {
    Construct(state == nullptr);
}

TScript::TScript(lua_State* state, bool ownsState) : state_(state), ownsState_(ownsState) {
    Construct(false);
}

void TScript::Construct(bool open) {
    StopTimer();
    alive_ = std::make_shared<bool>(true);
    creatingThread_ = GetThreadNumber();
    if (open) {
        state_ = luaL_newstate();
        lua_pushlightuserdata(state_, this);
        lua_setglobal(state_, "_SCRIPT");
        if (IsJitDisabled()) DisableLuaJit(state_);
    }
    InstallSupport();
    SetPackagePath(str(kDefaultPackagePath));
}

void TScript::InstallSupport() {
    lua_State* state = state_;
    OpenLibrary(state, luaopen_base, "");
    OpenLibrary(state, luaopen_package, LUA_LOADLIBNAME);
    LeaveOutNativeLoaders(state);
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    if (!IsJitDisabled()) OpenLibrary(state, luaopen_jit, LUA_JITLIBNAME);
    if (IsJitDisabled()) DisableLuaJit(state);

    lua_pushcfunction(state, LuaAlert);
    lua_setglobal(state, "_ALERT");
    RegisterStrFunction(state, "DebugOut", &TScript::DebugOutput);
    RegisterEngineFunction(state, "toparams", LuaToParams);

    RunSupportChunk(state, kDumpTableSource, "DumpTable");
    RunSupportChunk(state, kGetClosureSource, "GetClosure");
}

TScript::~TScript() {
    *alive_ = false;
    delete child_;
    child_ = nullptr;
    RunPendingDeletes();
    if (ownsState_ && state_ != nullptr) {
        lua_gc(state_, LUA_GCCOLLECT, 0);
        lua_close(state_);
    }
    state_ = nullptr;
}

void TScript::DebugOutput(str) {}

TScript* TScript::FromState(lua_State* state) {
    lua_getglobal(state, "_SCRIPT");
    void* script = lua_type(state, -1) == LUA_TLIGHTUSERDATA ? lua_touserdata(state, -1) : nullptr;
    lua_pop(state, 1);
    return static_cast<TScript*>(script);
}

void TScript::RunPendingDeletes() {
    // Deleting may queue more; those wait for the next round.
    std::vector<std::function<void()>> pending;
    pending.swap(pending_);
    for (auto& remove : pending) remove();
}

void TScript::DeletePendingObjects() {
    if (TScript* owner = FromState(GetState())) owner->RunPendingDeletes();
}

lua_State* TScript::GetState() const {
    const TScript* script = this;
    while (script->child_ != nullptr) script = script->child_;
    return script->state_;
}

bool TScript::IsSuspended() const {
    return IsSuspendedState(GetState());
}

bool TScript::InjectFunction() {
    lua_pop(GetState(), 1);
    return false;
}

int TScript::Resume(int numArgs) {
    DeletePendingObjects();
    if (child_ != nullptr) {
        const int status = child_->Resume(numArgs);
        if (status == LUA_YIELD) return status;
        delete child_;
        child_ = nullptr;
        return status;
    }
    // The main thread of a state is no coroutine; there is nothing to resume.
    if (!IsThread() && !IsSuspendedState(state_)) return LUA_ERRRUN;
    const int status = lua_resume(state_, numArgs);
    if (status == 0 || status == LUA_YIELD) return status;
    // No handler runs inside a resumed coroutine; report its error as _ALERT would (the dead
    // coroutine's stack still shows where it failed).
    WriteLogLine(TypedFormat(str("Lua error: %s"), ErrorLogText(state_, -1, 0)));
    lua_pop(state_, 1);
    return status;
}

bool TScript::Step() {
    if (Resume(0) != LUA_YIELD) {
        StopTimer();
        delete child_;
        child_ = nullptr;
    }
    if (!IsSuspended()) {
        StopTimer();
        delete child_;
        child_ = nullptr;
    }
    return true;
}

void TScript::SetPackagePath(const str& path) {
    if (packagePathSet_ && path == packagePath_) return;
    packagePath_ = path;
    // Set through the API: the path is a value, never Lua source.
    lua_getglobal(state_, "package");
    if (lua_istable(state_, -1)) {
        PushStr(state_, path);
        lua_setfield(state_, -2, "path");
    }
    lua_pop(state_, 1);
    if (child_ != nullptr) child_->SetPackagePath(path);
    packagePathSet_ = true;
}

TLuaThread* TScript::NewThread(int cStackSize) {
    auto* thread = new TLuaThread(state_, cStackSize);
    // Making the thread reinstalls the support into the shared globals, default package path
    // included; keep the path this script gave.
    thread->SetPackagePath(packagePath_);
    return thread;
}

int TScript::RunFunction(int numArgs, int numResults) {
    DeletePendingObjects();
    lua_State* state = GetState();

    if (IsSuspendedState(state) && numResults <= 1) {
        // A waiting coroutine cannot take a direct call: wrap function and arguments into a
        // closure and hand it over as a command.
        lua_getglobal(state, "GetClosure");
        lua_insert(state, -(numArgs + 2));
        lua_getglobal(state, "_ALERT");
        lua_insert(state, 1);
        const int status = lua_pcall(state, numArgs + 1, 1, 1);
        lua_remove(state, 1);
        if (status != 0) return status;
        lua_pushvalue(state, -1);
        TLuaFunction closure(state);
        if (InjectFunction()) return 0;
        closure.PushTo(state);
        numArgs = 0;
    }

    lua_getglobal(state, "_ALERT");
    lua_insert(state, 1);
    const int status = lua_pcall(state, numArgs, numResults, 1);
    lua_remove(state, 1);
    if (status != 0) {
        if (numResults >= 2) {
            WriteLogLine(TypedFormat(
                str("TScript::RunFunction failure. Too many return results? (%d, FAILURE CODE %d)"),
                numResults, status));
        }
        return status;
    }

    if (!IsSuspendedState(GetState()) && numResults == 1 && lua_isfunction(state, -1)) {
        // A running child's state is the one we were called on: replacing it now would free the
        // coroutine under its own feet, so the function stays a plain result.
        if (child_ != nullptr && GetState() == state) return 0;
        if (!HasWakeUp()) SetInterval(0, 1);
        delete child_;
        child_ = nullptr;
        if (!IsThread()) {
            child_ = NewThread(IsJitDisabled() ? -1 : kCoroutineCStack);
            lua_xmove(state, child_->state_, 1);
            (void)Resume(0);
        }
    }
    return 0;
}

bool TScript::RunScript(const str& path) {
    if (path.IsEmpty() || !FileExists(path)) return false;
    str error;
    TScriptCodeHandle code = LoadScript(path, &error);
    lua_State* state = GetState();
    const int top = lua_gettop(state);
    const int loaded = code ? luaL_loadbuffer(state, code->GetBytes(),
                                              static_cast<size_t>(code->GetLength()), path.c_str())
                            : LUA_ERRFILE;
    if (loaded != 0) {
        lua_getglobal(state, "_ALERT");
        if (error.IsNotEmpty() || !code) {
            PushStr(state, error);
        } else {
            lua_pushvalue(state, -2);
        }
        (void)lua_pcall(state, 1, 0, 0);
        lua_settop(state, top);
        return false;
    }
    const int status = RunFunction(0, 1);
    if (status != 0) {
        WriteLogLine(TypedFormat(str("Failed to run script %s: %d"), path, status));
        if (GetState() == state) lua_settop(state, top);
        return false;
    }
    if (GetState() == state) lua_settop(state, top);
    return true;
}

TScriptCodeHandle TScript::LoadScript(const str& path, str* error, bool) {
    if (path.IsEmpty()) return TScriptCodeHandle();
    if (TScriptCodeHandle cached = CodeStore().Find(path)) return cached;

    TScriptCodeHandle code;
    std::string source;
    if (!ReadWholeFile(path, source)) {
        if (error != nullptr) *error = TypedFormat(str("cannot open %s"), path);
        return code;
    }
    // As Lua's own file loader: a first line starting with "#" is skipped; a text chunk keeps
    // its line numbers by an empty first line.
    if (!source.empty() && source[0] == '#') {
        const size_t eol = source.find('\n');
        source.erase(0, eol == std::string::npos ? source.size() : eol);
        if (!source.empty() && source[0] == '\n' && source.size() > 1 && source[1] == '\033') {
            source.erase(0, 1);
        }
    }

    lua_State* temp = luaL_newstate();
    OpenLibrary(temp, luaopen_package, LUA_LOADLIBNAME);
    OpenLibrary(temp, luaopen_string, LUA_STRLIBNAME);
    const std::string chunkName = std::string("@") + path.c_str();
    if (luaL_loadbuffer(temp, source.data(), source.size(), chunkName.c_str()) != 0) {
        if (error != nullptr) *error = LuaToStr(nullptr, temp, -1);
    } else {
        // Line information stays in the chunk: errors name the file and the line.
        std::string bytes;
        lua_getglobal(temp, "string");
        lua_getfield(temp, -1, "dump");
        lua_pushvalue(temp, -3);
        lua_pushboolean(temp, 0);
        if (lua_pcall(temp, 2, 1, 0) == 0 && lua_type(temp, -1) == LUA_TSTRING) {
            size_t length = 0;
            const char* dumped = lua_tolstring(temp, -1, &length);
            bytes.assign(dumped, length);
        } else {
            lua_settop(temp, 1);
            (void)lua_dump(temp, DumpWriter, &bytes);
        }
        code = std::make_shared<TScriptCode>(bytes.data(), static_cast<int>(bytes.size()));
    }
    lua_close(temp);
    CodeStore().Add(path, code);
    return code;
}

int TScript::DoLuaString(const char* text, int length, int numResults) {
    lua_State* state = GetState();
    if (length == -1) length = static_cast<int>(std::strlen(text));
    const str source(text, length);
    const int top = lua_gettop(state);
    const char* stage = "parsing";
    int status = luaL_loadbuffer(state, text, static_cast<size_t>(length), source.c_str());
    if (status == 0) {
        stage = "running";
        status = RunFunction(0, numResults == 0 ? 1 : numResults);
        if (status == 0) {
            // The one result may have become a coroutine or a queued command; restoring the
            // height drops exactly what this call left.
            if (numResults == 0 && lua_gettop(state) > top) lua_settop(state, top);
            return 0;
        }
    }
    if (lua_type(state, -1) == LUA_TSTRING) {
        const str errorText =
            TypedFormat(str("Lua Error: %s\n\twhen %s"), LuaToStr(nullptr, state, -1), stage);
        WriteLogLine(TypedFormat(str("DoLuaString %s %s"), errorText, source));
        const int height = lua_gettop(state);
        lua_getglobal(state, "LuaErrorMessage");
        if (!lua_isnil(state, -1)) {
            // Protected: an error in the handler must not reach the panic function.
            PushStr(state, errorText);
            (void)lua_pcall(state, 1, 0, 0);
        }
        lua_settop(state, height);
    }
    return status;
}

str TScript::GetGlobalString(const char* name) const {
    lua_State* state = GetState();
    lua_getglobal(state, name);
    str value = lua_isnil(state, -1) ? str() : LuaToStr(nullptr, state, -1);
    lua_pop(state, 1);
    return value;
}

double TScript::GetGlobalNumber(const char* name) const {
    lua_State* state = GetState();
    lua_getglobal(state, name);
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

TLuaTable* TScript::GetGlobalTable(const char* name) const {
    lua_State* state = GetState();
    lua_getglobal(state, name);
    if (!lua_istable(state, -1)) {
        lua_pop(state, 1);
        return nullptr;
    }
    return new TLuaTable(state);
}

void TScript::SetGlobalString(const char* name, const str& value) {
    lua_State* state = GetState();
    PushStr(state, value);
    lua_setglobal(state, name);
}

void TScript::SetGlobalNumber(const char* name, double value) {
    lua_State* state = GetState();
    lua_pushnumber(state, value);
    lua_setglobal(state, name);
}

str TScript::PopString() {
    lua_State* state = GetState();
    str value = LuaToStr(nullptr, state, -1);
    lua_pop(state, 1);
    return value;
}

double TScript::PopNumber() {
    lua_State* state = GetState();
    const double value = lua_tonumber(state, -1);
    lua_pop(state, 1);
    return value;
}

void TScript::PopFloat4(float out[4]) {
    lua_State* state = GetState();
    // A value that is no table has no entries: all four read 0 (a raw read would take it for
    // a table's memory).
    const bool table = lua_istable(state, -1);
    for (int i = 0; i < 4; ++i) {
        if (!table) {
            out[i] = 0.0f;
            continue;
        }
        lua_rawgeti(state, -1, i + 1);
        out[i] = static_cast<float>(lua_tonumber(state, -1));
        lua_pop(state, 1);
    }
    lua_pop(state, 1);
}

// ---- Coroutine script --------------------------------------------------------------------

namespace {
// Creates the coroutine before the script base is built on it; the thread object stays on the
// parent's stack until the constructor anchors it in the registry.
lua_State* NewCoroutine(lua_State* parent) {
    return lua_newthread(parent);
}
}  // namespace

TLuaThread::TLuaThread(lua_State* parent, int cStackSize) : TScript(NewCoroutine(parent), false) {
    threadRef_ = std::make_unique<TLuaObjectWrapper>(parent);
    if (cStackSize == -1) DisableLuaJit(state_);
}

TLuaThread::~TLuaThread() {
    DeletePendingObjects();
    threadRef_.reset();
}

// ---- Compiler switch ---------------------------------------------------------------------

void DisableLuaJit(lua_State* state) {
    const int top = lua_gettop(state);
    lua_getglobal(state, "jit");
    const bool haveJit = lua_istable(state, -1);
    lua_settop(state, top);
    if (haveJit) {
        static const char kSource[] = "jit.off()";
        if (luaL_loadbuffer(state, kSource, sizeof(kSource) - 1,
                            "Disabling LuaJIT because I don't trust it") == 0) {
            (void)lua_pcall(state, 0, 0, 0);
        }
        lua_settop(state, top);
    } else {
        luaJIT_setmode(state, 0, LUAJIT_MODE_ENGINE | LUAJIT_MODE_OFF);
    }
}

bool IsJitDisabled() {
    static const bool disabled = IsSettingOn(str("nojit"));
    return disabled;
}

}  // namespace VR50
