#include "core/particles/LuaParticleSystem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "core/assets/AssetManager.h"
#include "core/base/Log.h"
#include "core/base/TypedFormat.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/script/LuaObjectWrapper.h"

namespace VR50 {

namespace {

int gLiveSystems = 0;
TScript* gSharedScript = nullptr;
int gSharedUsers = 0;
uint32_t gNextIndex = 0;

constexpr const char* kMemberTable = "ParticleMemberMT";

// Live particles from which an animation pass is split over two threads: below it starting the
// second thread costs about what it saves.
constexpr int kSplitParticles = 2048;

// Lua frames below a compile that still let it go deeper. Each level of an expression is about
// three (CompileParam, CompileParameters, its loop), and each holds C stack as well: without a
// bound a deep enough expression would run the thread's C stack out before Lua's own stack.
constexpr int kMaxCompileFrames = 1000;

TLuaParticleSystem* System(lua_State* state) {
    return static_cast<TLuaParticleSystem*>(lua_touserdata(state, lua_upvalueindex(1)));
}

// Lua numbers for integer parameters: truncated toward zero, clamped, NaN as 0.
int ToInt(lua_Number x) {
    if (std::isnan(x)) return 0;
    if (x >= 2147483647.0) return std::numeric_limits<int>::max();
    if (x <= -2147483648.0) return std::numeric_limits<int>::min();
    return static_cast<int>(x);
}

// The member at a stack index, or null when the value is not one of this state's members.
const TParticleMember* ToMember(lua_State* state, int index) {
    if (lua_type(state, index) != LUA_TUSERDATA || lua_objlen(state, index) != 4) return nullptr;
    if (!lua_getmetatable(state, index)) return nullptr;
    lua_getglobal(state, kMemberTable);
    const bool same = lua_rawequal(state, -1, -2) != 0;
    lua_pop(state, 2);
    return same ? static_cast<const TParticleMember*>(lua_touserdata(state, index)) : nullptr;
}

int LuaRandomRange(lua_State* state) {
    const int lo = ToInt(luaL_checknumber(state, 1));
    const int hi = ToInt(luaL_checknumber(state, 2));
    lua_pushinteger(state, GetParticleRandom().RandomRange(lo, hi));
    return 1;
}

int LuaRandomFloat(lua_State* state) {
    lua_pushnumber(state, GetParticleRandom().NextFloat());
    return 1;
}

int LuaSetRendererOption(lua_State* state, int count) {
    const char* name = luaL_checkstring(state, 1);
    float v[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 0; i < count; ++i) v[i] = static_cast<float>(lua_tonumber(state, 2 + i));
    System(state)->SetRendererOption(str(name), TVec4(v[0], v[1], v[2], v[3]));
    return 0;
}
int LuaSetRendererOption1(lua_State* state) {
    return LuaSetRendererOption(state, 1);
}
int LuaSetRendererOption2(lua_State* state) {
    return LuaSetRendererOption(state, 2);
}
int LuaSetRendererOption3(lua_State* state) {
    return LuaSetRendererOption(state, 3);
}
int LuaSetRendererOption4(lua_State* state) {
    return LuaSetRendererOption(state, 4);
}

int LuaSetNumParticles(lua_State* state) {
    const int n = ToInt(luaL_checknumber(state, 1));
    System(state)->SetNumParticles(n);
    return 0;
}

int LuaSetTexture(lua_State* state) {
    const char* name = luaL_checkstring(state, 1);
    System(state)->SetTextureByName(str(name));
    return 0;
}

int LuaCreateParticles(lua_State* state) {
    const lua_Number n = luaL_checknumber(state, 1);
    System(state)->CreateParticles(static_cast<float>(n));
    return 0;
}

int LuaAllocate(lua_State* state) {
    const lua_Number n = luaL_checknumber(state, 1);
    const uint8_t width = static_cast<uint8_t>(static_cast<uint32_t>(ToInt(n)) & 0xffu);
    TParticleMember member{};
    if (!System(state)->Allocate(width, &member)) return 0;
    auto* data = static_cast<TParticleMember*>(lua_newuserdata(state, sizeof(TParticleMember)));
    *data = member;
    lua_getglobal(state, kMemberTable);
    lua_setmetatable(state, -2);
    return 1;
}

int LuaCompileParam(lua_State* state) {
    return System(state)->CompileParam(state);
}

int LuaGetParticleMemberParts(lua_State* state) {
    const TParticleMember* member = ToMember(state, 1);
    if (member == nullptr)
        return luaL_error(state, "GetParticleMemberParts: not a particle member");
    lua_pushinteger(state, member->offset);
    lua_pushinteger(state, member->width);
    return 2;
}

int LuaGetParticleCount(lua_State* state) {
    lua_pushnumber(state, System(state)->GetParticleCount());
    return 1;
}

int LuaAccumulateInitStream(lua_State* state) {
    System(state)->AccumulateInitStream();
    return 0;
}

int LuaAccumulateAnimStream(lua_State* state) {
    System(state)->AccumulateAnimStream();
    return 0;
}

int LuaDone(lua_State* state) {
    System(state)->Done();
    return 0;
}

void SetClosure(lua_State* state, TLuaParticleSystem* system, const char* name,
                lua_CFunction function) {
    lua_pushlightuserdata(state, system);
    lua_pushcclosure(state, function, 1);
    lua_setglobal(state, name);
}

// Runs a built-in chunk; its failures are not reported (as for every support chunk).
void RunQuietChunk(lua_State* state, const char* text, const char* name) {
    const int top = lua_gettop(state);
    if (luaL_loadbuffer(state, text, std::strlen(text), name) == 0) {
        (void)lua_pcall(state, 0, 0, 0);
    }
    lua_settop(state, top);
}

void OpenMath(lua_State* state) {
    lua_pushcfunction(state, luaopen_math);
    lua_pushstring(state, LUA_MATHLIBNAME);
    lua_call(state, 1, 0);
}

// ---- kept states -------------------------------------------------------------------------------
// Making a state (its libraries, the generated function definitions, the support script compiled
// and run) and closing it (a full collection and the unmapping of its memory) cost a frame a
// visible part of its budget each time an effect starts or ends. A finished effect's own state
// is therefore kept for the next effect, put back as it was when made: every table reachable
// from its globals, the registry and the string metatable gets back its contents and metatable,
// its Lua functions their environments and upvalues, the thread its globals table. A full
// collection follows, so that nothing the effect made (its sprite's bindings among them)
// outlives the effect.

// Effects of one scene that end together; a few more than a level runs at once.
constexpr size_t kKeptStates = 8;

// The registry key of a state's clean contents (the address is the key).
const char kCleanKey = 0;

// Fields of the clean-contents table.
constexpr const char* kTables = "tables";      // table -> copy of its contents
constexpr const char* kMetatables = "metas";   // table -> its metatable, or false
constexpr const char* kEnvironments = "envs";  // Lua function -> its environment
constexpr const char* kUpvalues = "upvals";    // Lua function -> {n = count, values...}
constexpr const char* kGlobals = "globals";    // the thread's globals table
constexpr const char* kPackagePath = "path";   // what TScript last set as package.path

// Set once the kept states are closed at the program's exit: a system destroyed after that
// closes its state at once.
bool gKeptClosed = false;

struct TKeptStates {
    std::vector<std::unique_ptr<TScript>> states;
    ~TKeptStates() {
        gKeptClosed = true;
        states.clear();
    }
};

TKeptStates& Kept() {
    static TKeptStates kept;
    return kept;
}

// Pushes a new table and returns its (absolute) index.
int PushTable(lua_State* state) {
    lua_newtable(state);
    return lua_gettop(state);
}

// Sets every entry of the table at index from into the table at index to (both absolute).
void CopyEntries(lua_State* state, int from, int to) {
    lua_pushnil(state);
    while (lua_next(state, from) != 0) {
        lua_pushvalue(state, -2);
        lua_insert(state, -2);
        lua_rawset(state, to);
    }
}

// Pushes a new table holding the same entries as the table at index t (absolute).
void PushCopy(lua_State* state, int t) {
    CopyEntries(state, t, PushTable(state));
}

// Appends the value at the top to the queue at index q (absolute) when it is a table or a Lua
// function; pops it.
void Enqueue(lua_State* state, int q) {
    if (lua_istable(state, -1) || (lua_isfunction(state, -1) && !lua_iscfunction(state, -1))) {
        lua_rawseti(state, q, static_cast<int>(lua_objlen(state, q)) + 1);
    } else {
        lua_pop(state, 1);
    }
}

// Empties the table at index t (absolute); clearing fields during a traversal is allowed.
void ClearTable(lua_State* state, int t) {
    lua_pushnil(state);
    while (lua_next(state, t) != 0) {
        lua_pop(state, 1);
        lua_pushvalue(state, -1);
        lua_pushnil(state);
        lua_rawset(state, t);
    }
}

// Records the Lua function at index f (absolute): its environment and its upvalues, each queued.
void RecordFunction(lua_State* state, int f, int envs, int upvals, int queue) {
    lua_pushvalue(state, f);
    lua_getfenv(state, f);
    lua_pushvalue(state, -1);
    Enqueue(state, queue);
    lua_rawset(state, envs);

    const int values = PushTable(state);
    int n = 0;
    while (lua_getupvalue(state, f, n + 1) != nullptr) {
        ++n;
        lua_pushvalue(state, -1);
        Enqueue(state, queue);
        lua_rawseti(state, values, n);
    }
    lua_pushinteger(state, n);
    lua_setfield(state, values, "n");
    lua_pushvalue(state, f);
    lua_insert(state, -2);
    lua_rawset(state, upvals);
}

// Puts a kept state back to the contents MarkClean recorded.
void Restore(lua_State* state, TScript& script) {
    lua_settop(state, 0);
    lua_pushlightuserdata(state, const_cast<char*>(&kCleanKey));
    lua_rawget(state, LUA_REGISTRYINDEX);
    const int clean = lua_gettop(state);

    // An effect may have given the thread other globals (setfenv(0, t)).
    lua_getfield(state, clean, kGlobals);
    lua_replace(state, LUA_GLOBALSINDEX);

    // The registry is among the tables: its clean copy holds the clean contents' own entry.
    lua_getfield(state, clean, kTables);
    const int tables = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, tables) != 0) {
        const int copy = lua_gettop(state);
        const int table = copy - 1;
        ClearTable(state, table);
        CopyEntries(state, copy, table);
        lua_pop(state, 1);
    }
    lua_pop(state, 1);

    lua_getfield(state, clean, kMetatables);
    const int metas = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, metas) != 0) {
        if (!lua_istable(state, -1)) {
            lua_pop(state, 1);
            lua_pushnil(state);
        }
        lua_setmetatable(state, -2);
    }
    lua_pop(state, 1);

    lua_getfield(state, clean, kEnvironments);
    const int envs = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, envs) != 0) {
        (void)lua_setfenv(state, -2);
    }
    lua_pop(state, 1);

    lua_getfield(state, clean, kUpvalues);
    const int upvals = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, upvals) != 0) {
        const int values = lua_gettop(state);
        lua_getfield(state, values, "n");
        const int n = static_cast<int>(lua_tointeger(state, -1));
        lua_pop(state, 1);
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(state, values, i);
            (void)lua_setupvalue(state, values - 1, i);
        }
        lua_pop(state, 1);
    }
    lua_pop(state, 1);

    lua_getfield(state, clean, kPackagePath);
    const str path = lua_isstring(state, -1) ? LuaToStr(nullptr, state, -1) : str();
    lua_settop(state, 0);
    // The script object still remembers the last effect's path and would skip setting it again.
    script.SetPackagePath(path);
}

class TParticleStatePool {
public:
    // A kept state, or null when none is kept.
    static std::unique_ptr<TScript> Take() {
        auto& states = Kept().states;
        if (gKeptClosed || states.empty()) return nullptr;
        std::unique_ptr<TScript> script = std::move(states.back());
        states.pop_back();
        return script;
    }

    // Records the clean contents of a state no effect has run in yet, so that it can be kept.
    static void MarkClean(TScript& script);

    // Keeps a state made clean with MarkClean, put back to those contents with nothing of its
    // effect left; others, and any beyond the pool's size, are closed.
    static void Give(std::unique_ptr<TScript> script) {
        if (!script) return;
        lua_State* state = script->GetOwnState();
        lua_pushlightuserdata(state, const_cast<char*>(&kCleanKey));
        lua_rawget(state, LUA_REGISTRYINDEX);
        const bool clean = lua_istable(state, -1);
        // LuaJIT reads its VM event handlers (jit.attach) from a registry table it does not
        // expect to lose: a state whose script attached one is closed, not put back.
        lua_getfield(state, LUA_REGISTRYINDEX, "_VMEVENTS");
        const bool attached = !lua_isnil(state, -1);
        lua_pop(state, 2);
        auto& states = Kept().states;
        // A state running a coroutine of its own is still in use somewhere. One with a debug
        // hook set (an instruction budget) would carry it, and what it does, to the next effect.
        if (gKeptClosed || !clean || attached || lua_gethook(state) != nullptr ||
            script->GetState() != state || states.size() >= kKeptStates) {
            return;
        }
        script->DeletePendingObjects();
        Restore(state, *script);
        // Whatever only the effect reached goes now, finalisers included, not with a later one.
        lua_gc(state, LUA_GCCOLLECT, 0);
        states.push_back(std::move(script));
    }

    static void Close() { Kept().states.clear(); }
};

void TParticleStatePool::MarkClean(TScript& script) {
    lua_State* state = script.GetOwnState();
    const int top = lua_gettop(state);
    const int clean = PushTable(state);
    // In the registry first, so that the registry's own copy keeps it.
    lua_pushlightuserdata(state, const_cast<char*>(&kCleanKey));
    lua_pushvalue(state, clean);
    lua_rawset(state, LUA_REGISTRYINDEX);
    const int tables = PushTable(state);
    const int metas = PushTable(state);
    const int envs = PushTable(state);
    const int upvals = PushTable(state);
    const int seen = PushTable(state);
    const int queue = PushTable(state);

    lua_pushvalue(state, LUA_GLOBALSINDEX);
    Enqueue(state, queue);
    lua_pushvalue(state, LUA_REGISTRYINDEX);
    Enqueue(state, queue);
    // The string metatable is reached only through strings.
    lua_pushliteral(state, "");
    if (lua_getmetatable(state, -1)) Enqueue(state, queue);
    lua_pop(state, 1);

    // Every table and Lua function reachable from those, through keys, values, metatables,
    // environments and upvalues.
    for (int head = 1; head <= static_cast<int>(lua_objlen(state, queue)); ++head) {
        lua_rawgeti(state, queue, head);
        const int item = lua_gettop(state);
        lua_pushvalue(state, item);
        lua_rawget(state, seen);
        const bool skip = !lua_isnil(state, -1) || lua_rawequal(state, item, clean);
        lua_pop(state, 1);
        if (skip) {
            lua_pop(state, 1);
            continue;
        }
        lua_pushvalue(state, item);
        lua_pushboolean(state, 1);
        lua_rawset(state, seen);
        if (lua_isfunction(state, item)) {
            // The support script's functions build an effect's expressions when it starts. In
            // a kept state their calls add up over the effects it serves, so the trace
            // compiler would take them up at some later effect's start, in the middle of a
            // frame, every trace re-protecting the code pages; what they build runs in C++.
            // Functions they make (an effect's generators) and the effects' own are compiled, and
            // so are the libraries' built-in Lua functions (math.rad), which have no line.
            lua_Debug info;
            lua_pushvalue(state, item);
            if (lua_getinfo(state, ">S", &info) != 0 && info.linedefined >= 0) {
                (void)luaJIT_setmode(state, item, LUAJIT_MODE_FUNC | LUAJIT_MODE_OFF);
            }
            RecordFunction(state, item, envs, upvals, queue);
            lua_pop(state, 1);
            continue;
        }

        lua_pushvalue(state, item);
        PushCopy(state, item);
        lua_rawset(state, tables);

        lua_pushnil(state);
        while (lua_next(state, item) != 0) {
            lua_pushvalue(state, -1);
            Enqueue(state, queue);
            lua_pushvalue(state, -2);
            Enqueue(state, queue);
            lua_pop(state, 1);
        }

        lua_pushvalue(state, item);
        if (lua_getmetatable(state, item)) {
            lua_pushvalue(state, -1);
            Enqueue(state, queue);
        } else {
            lua_pushboolean(state, 0);
        }
        lua_rawset(state, metas);
        lua_pop(state, 1);
    }

    lua_pushvalue(state, tables);
    lua_setfield(state, clean, kTables);
    lua_pushvalue(state, metas);
    lua_setfield(state, clean, kMetatables);
    lua_pushvalue(state, envs);
    lua_setfield(state, clean, kEnvironments);
    lua_pushvalue(state, upvals);
    lua_setfield(state, clean, kUpvalues);
    lua_pushvalue(state, LUA_GLOBALSINDEX);
    lua_setfield(state, clean, kGlobals);
    lua_pushstring(state, script.GetPackagePath().c_str());
    lua_setfield(state, clean, kPackagePath);
    lua_settop(state, top);
}

}  // namespace

TLuaParticleSystem::TLuaParticleSystem(TParticleRenderer* renderer) : renderer_(renderer) {
    if (renderer_ == nullptr) {
        renderer_ = new T2dParticleRenderer();
        ownsRenderer_ = true;
    }
    collection_ = std::make_unique<TParticleCollection>();
    if (!HasParticleRandom()) (void)GetParticleRandom();
    ++gLiveSystems;
    if (IsSettingOn(str("lpsonescript"))) index_ = gNextIndex++;
    RegisterScriptApi();
}

TLuaParticleSystem::~TLuaParticleSystem() {
    if (--gLiveSystems == 0) ReleaseParticleRandom();
    ReleaseScript();
    FreeParticleBuffer();
    collection_.reset();
    if (ownsRenderer_) delete renderer_;
    renderer_ = nullptr;
}

void TLuaParticleSystem::CloseKeptStates() {
    TParticleStatePool::Close();
}

int TLuaParticleSystem::GetLiveSystemCount() {
    return gLiveSystems;
}

bool TLuaParticleSystem::UsesSharedScript() const {
    return IsSettingOn(str("lpsonescript"));
}

void TLuaParticleSystem::ReleaseScript() {
    if (script_ == nullptr) return;
    if (scriptShared_) {
        if (--gSharedUsers <= 0) {
            if (gSharedScript == script_) gSharedScript = nullptr;
            delete script_;
            gSharedUsers = 0;
        } else {
            const str line = TypedFormat(str("Update%d=nil"), static_cast<int>(index_));
            (void)script_->DoLuaString(line.c_str());
            lua_gc(script_->GetState(), LUA_GCCOLLECT, 0);
        }
    } else {
        TParticleStatePool::Give(std::unique_ptr<TScript>(script_));
    }
    script_ = nullptr;
    scriptShared_ = false;
}

void TLuaParticleSystem::FreeParticleBuffer() {
    delete[] particleBuffer_;
    particleBuffer_ = nullptr;
}

void TLuaParticleSystem::RegisterScriptApi() {
    compiledStream_.clear();
    animStream_.clear();
    initStream_.clear();
    initPlan_.Clear();
    animPlan_.Clear();
    plansStale_ = true;
    parameterFunctions_.clear();
    memberWidths_.clear();
    collection_->Reset();
    FreeParticleBuffer();

    const bool shared = UsesSharedScript();
    const bool newState = !(shared && gSharedScript != nullptr);
    // A kept state already holds everything up to the support script, as it was when made.
    bool madeState = false;
    if (newState) {
        ReleaseScript();
        std::unique_ptr<TScript> kept;
        if (!shared) kept = TParticleStatePool::Take();
        madeState = !kept;
        script_ = madeState ? new TScript() : kept.release();
        lua_State* state = script_->GetState();
        if (madeState) {
            OpenMath(state);
            if (IsSettingOn(str("nojit"))) DisableLuaJit(state);
            lua_newtable(state);
            lua_setglobal(state, kMemberTable);
        }
        SetClosure(state, this, "RandomRange", LuaRandomRange);
        SetClosure(state, this, "RandomFloat", LuaRandomFloat);
        if (shared) {
            gSharedScript = script_;
            gSharedUsers = 1;
            scriptShared_ = true;
        }
    } else if (script_ != gSharedScript) {
        ReleaseScript();
        script_ = gSharedScript;
        scriptShared_ = true;
        ++gSharedUsers;
    }

    // A shared state defines them again, as an effect in it may have replaced one.
    const bool define = !newState || madeState;
    factories_.clear();
    factories_["assign"] = &FAssign::Create;
    factories_["lt"] = &FLt::Create;
    factories_["le"] = &FLe::Create;
    factories_["add"] = &FAdd::Create;
    factories_["unm"] = &FUnm::Create;
    factories_["mul"] = &FMul::Create;
    factories_["div"] = &FDiv::Create;
    factories_["sub"] = &FSub::Create;
    factories_["index"] = &FIndex::Create;
    factories_["vindex"] = &FVIndex::Create;
    factories_["newindex"] = &FNewIndex::Create;

    RegisterFunction(define, "fTimeScale", &FTimeScale::Create);
    RegisterFunction(define, "fAge", &FAge::Create);
    RegisterFunction(define, "fPick", &FPick::Create);
    RegisterFunction(define, "fSelect", &FSelect::Create);
    RegisterFunction(define, "fFade", &FFade::Create);
    RegisterFunction(define, "fHsl", &FHSL::Create);
    RegisterFunction(define, "fOpenCycle", &FOpenCycle::Create);
    RegisterFunction(define, "fClosedCycle", &FClosedCycle::Create);
    RegisterFunction(define, "fAlpha", &FAlpha::Create);
    RegisterFunction(define, "fDebug", &FDebug::Create);
    RegisterFunction(define, "fDistance", &FDistance::Create);
    RegisterFunction(define, "f2dRadius", &F2dRadius::Create);
    RegisterFunction(define, "f2dRotation", &F2dRotation::Create);
    RegisterFunction(define, "fVec", &FVec::Create);
    RegisterFunction(define, "fRange", &FRange::Create);
    RegisterFunction(define, "fExpire", &FExpire::Create);
    RegisterFunction(define, "fLess", &FLt::Create);
    RegisterFunction(define, "fLessEqual", &FLe::Create);

    BindApi();

    lua_State* state = script_->GetState();
    if (madeState) {
        RunQuietChunk(state, GetParticleSupportScript(), "particles.lua");
        if (!shared) TParticleStatePool::MarkClean(*script_);
    }

    stride_ = 0;
    const str channels = renderer_->GetInitScript();
    RunQuietChunk(state, channels.c_str(), "TLuaParticleSystem ParticleRenderer init string");
}

void TLuaParticleSystem::RegisterFunction(bool define, const char* name,
                                          TParticleFunction::TClassId factory) {
    factories_[name] = factory;
    if (!define) return;
    // Engine names only: this text never carries outside input.
    const str text = TypedFormat(str("function %s(...) return CreateValue('%s',{...}); end"),
                                 str(name), str(name));
    (void)script_->DoLuaString(text.c_str());
}

void TLuaParticleSystem::BindApi() {
    lua_State* state = script_->GetState();
    SetClosure(state, this, "SetRendererOption1", LuaSetRendererOption1);
    SetClosure(state, this, "SetRendererOption2", LuaSetRendererOption2);
    SetClosure(state, this, "SetRendererOption3", LuaSetRendererOption3);
    SetClosure(state, this, "SetRendererOption4", LuaSetRendererOption4);
    SetClosure(state, this, "SetNumParticles", LuaSetNumParticles);
    SetClosure(state, this, "_SetTexture", LuaSetTexture);
    SetClosure(state, this, "CreateParticles", LuaCreateParticles);
    SetClosure(state, this, "Allocate", LuaAllocate);
    SetClosure(state, this, "CompileParam", LuaCompileParam);
    SetClosure(state, this, "GetParticleMemberParts", LuaGetParticleMemberParts);
    SetClosure(state, this, "GetParticleCount", LuaGetParticleCount);
    SetClosure(state, this, "AccumulateInitStream", LuaAccumulateInitStream);
    SetClosure(state, this, "AccumulateAnimStream", LuaAccumulateAnimStream);
    SetClosure(state, this, "Done", LuaDone);
}

void TLuaParticleSystem::PushMember(const TParticleMember& member) {
    lua_State* state = script_->GetState();
    auto* data = static_cast<TParticleMember*>(lua_newuserdata(state, sizeof(TParticleMember)));
    *data = member;
    lua_getglobal(state, kMemberTable);
    lua_setmetatable(state, -2);
}

int TLuaParticleSystem::AddParameterFunction(const str& name, TParticleFunction* function) {
    VR50_FAIL_IF(function == nullptr || name.IsEmpty(), 0, "no function or name");
    VR50_FAIL_IF(parameterFunctions_.size() >= 32768u, 0, "too many parameter functions");
    parameterFunctions_.push_back(function);
    const int n = static_cast<int>(parameterFunctions_.size());
    const TParticleMember member{static_cast<int16_t>(-n), function->GetParamCount(0, nullptr)};
    lua_State* state = script_->GetState();
    PushMember(member);
    lua_setglobal(state, name.c_str());
    function->SetName(name);
    return -n;
}

TParticleFunction* TLuaParticleSystem::GetParameterFunction(uint32_t index) const {
    return index < parameterFunctions_.size() ? parameterFunctions_[index] : nullptr;
}

bool TLuaParticleSystem::Load(const str& script) {
    birthAccumulator_ = 0.0f;
    // In a shared state the closures must reach the system whose script is running.
    if (scriptShared_) BindApi();
    if (script.Find(str(".lua")) < 0) {
        (void)script_->DoLuaString(script.c_str(), script.ByteLength());
    } else {
        if (!FileExists(script)) return false;
        const std::string path(script.c_str());
        const size_t slash = path.rfind('/');
        folder_ = slash != std::string::npos ? str(path.substr(0, slash + 1).c_str()) : str();
        script_->SetPackagePath(folder_ + "?;fx/?");
        str error;
        scriptCode_ = TScript::LoadScript(script, &error);
        if (!scriptCode_) {
            WriteLogLine(TypedFormat(str("Cannot load particle script %s: %s"), script, error));
            return false;
        }
        // Run errors are logged by the script and do not change the answer.
        (void)script_->RunScript(script);
    }
    if (scriptShared_) {
        const str line = TypedFormat(str("Update%d=Update"), static_cast<int>(index_));
        (void)script_->DoLuaString(line.c_str());
    }
    done_ = false;
    return true;
}

void TLuaParticleSystem::Update(int milliseconds) {
    const float seconds = static_cast<float>(milliseconds) / 1000.0f;
    if (scriptShared_) {
        BindApi();
        const str line = TypedFormat(str("Update%d(%f);"), static_cast<int>(index_), seconds);
        (void)script_->DoLuaString(line.c_str());
    } else {
        const str line = TypedFormat(str("Update(%f);"), seconds);
        (void)script_->DoLuaString(line.c_str());
    }
    RunAnimationPass(milliseconds);
}

void TLuaParticleSystem::BeginLayout(TParticleEnv& env) const {
    env.layout.data = nullptr;
    env.layout.widths = const_cast<uint8_t*>(memberWidths_.data());
    const uint32_t count = static_cast<uint32_t>(memberWidths_.size());
    env.layout.offsets[0] = 0;
    (void)env.layout.SetWidths(0, env.layout.widths, count);
    env.layout.initialCount = count;
    env.layout.dataSize = stride_;
}

void TLuaParticleSystem::RunAnimationPass(int milliseconds) {
    if (collection_->GetCount() <= 0 || memberWidths_.empty()) return;
    PreparePlans();
    stack_.Begin(false);
    TParticleEnv env;
    BeginLayout(env);
    env.elapsed = static_cast<uint32_t>(milliseconds);
    TParticleEvalContext ctx;
    // A large collection whose animation touches nothing but each particle's own record is
    // animated in two halves at once, on two threads with a stack each: on two cores the update
    // (2.4 of the 17 ms of a 10,000-particle frame) ran with the second core idle.
    static const bool kTwoCores = std::thread::hardware_concurrency() > 1;  // read once: a file
    if (kTwoCores && collection_->GetCount() >= kSplitParticles && animPlan_.IsSplittable()) {
        if (!backStack_) backStack_ = std::make_unique<TParticleStack>();
        backStack_->Begin(false);
        // Each half's env and context on cache lines of their own: both are written for every
        // particle.
        struct alignas(64) THalf {
            TParticleEnv env;
            TParticleEvalContext ctx;
            TParticleValues* stack;
        };
        for (auto& lanes : lanes_) {
            if (!lanes) lanes = std::make_unique<TParticleStreamPlan::TLanes>();
        }
        THalf halves[2] = {{env, ctx, &stack_.Values()}, {env, ctx, &backStack_->Values()}};
        // In batches, each step over a batch's particles at once: one step at a time for a
        // particle cost more in the steps' dispatch and checks than in their arithmetic.
        constexpr int kBatch = TParticleStreamPlan::kBatch;
        collection_->WalkLiveInTwoBlocks<kBatch>(
            [&](float* const* records, int n, int half, uint8_t* keep) {
                THalf& h = halves[half];
                animPlan_.RunBatch(h.env, h.ctx, this, *h.stack, *lanes_[half], records, n, keep);
            });
        return;
    }
    // The walk keeps its place ahead of a particle that dies, which leaves the list at once.
    collection_->WalkLive([&](float* record) {
        animPlan_.Run(env, ctx, this, stack_.Values(), record);
        return env.alive != 0;
    });
}

void TLuaParticleSystem::CreateParticles(float n) {
    if (collection_->GetCapacity() == 0) return;
    // A NaN or infinite request would poison the accumulator for good.
    if (!std::isfinite(n)) return;
    birthAccumulator_ += n;
    PreparePlans();
    stack_.Begin(true);
    TParticleEnv env;
    BeginLayout(env);
    env.elapsed = 0;
    TParticleEvalContext ctx;
    const int defaults = std::min(renderer_->GetDefaultCount(), static_cast<int>(stride_));
    while (birthAccumulator_ > 0.0f) {
        birthAccumulator_ -= 1.0f;
        float* record = collection_->TakeFreeRecord();
        if (record == nullptr) {
            birthAccumulator_ = 0.0f;
            break;
        }
        std::memset(record, 0, stride_ * sizeof(float));
        if (defaults > 0) std::memcpy(record, renderer_->GetDefaults(), defaults * sizeof(float));
        initPlan_.Run(env, ctx, this, stack_.Values(), record);
        collection_->AddLiveRecord(record);
    }
}

void TLuaParticleSystem::Draw(const float* origin) {
    // A record shorter than the renderer's channels would be read past its end.
    if (collection_->GetCount() <= 0 || stride_ < renderer_->GetDefaultCount()) return;
    renderer_->Draw(origin, alphaFactor_, &collection_->GetLiveList(), collection_->GetCapacity());
}

uint32_t TLuaParticleSystem::GetParticleCount() const {
    return static_cast<uint32_t>(collection_->GetCount());
}

void TLuaParticleSystem::SetNumParticles(int n) {
    collection_->Reset();
    FreeParticleBuffer();
    if (n <= 0) return;
    const uint64_t floats = static_cast<uint64_t>(n) * stride_;
    if (floats * sizeof(float) > std::numeric_limits<uint32_t>::max()) {
        LogError(__func__, "%d particles of %d floats are too many", n, stride_);
        return;
    }
    particleBuffer_ = new (std::nothrow) float[floats > 0 ? floats : 1]();
    if (particleBuffer_ == nullptr) {
        LogError(__func__, "cannot allocate %d particles", n);
        return;
    }
    if (!collection_->SetStorage(n, stride_, particleBuffer_)) FreeParticleBuffer();
}

bool TLuaParticleSystem::Allocate(uint8_t n, TParticleMember* member) {
    if (static_cast<int>(stride_) + n > 255 || memberWidths_.size() >= 255) {
        WriteLogLine(TypedFormat(str("Allocate(%d): the particle record is full (%d floats)"),
                                 static_cast<int>(n), static_cast<int>(stride_)));
        return false;
    }
    if (member != nullptr) *member = TParticleMember{static_cast<int16_t>(stride_), n};
    stride_ = static_cast<uint8_t>(stride_ + n);
    memberWidths_.push_back(n);
    // Records sized before this member would not hold it: size them again.
    if (collection_->GetCapacity() > 0) SetNumParticles(collection_->GetCapacity());
    return true;
}

void TLuaParticleSystem::SetRendererOption(const str& name, const TVec4& value) {
    renderer_->SetOption(name, value);
}

void TLuaParticleSystem::SetTextureByName(const str& name) {
    TAssetManager* assets = TAssetManager::Instance();
    if (assets == nullptr) return;
    auto usable = [](const TAssetHandle& asset) {
        if (!asset) return false;
        if (asset->GetLoadState() == TAsset::kNotLoaded) asset->EnsureLoaded();
        return asset->GetLoadState() != TAsset::kLoadFailed;
    };
    const str inFolder = folder_ + name;
    TAssetHandle asset = assets->FindAsset(name);
    if (!usable(asset)) asset = assets->FindAsset(inFolder);
    if (!usable(asset)) asset = assets->LoadAsset(name, false, true);
    if (!usable(asset)) asset = assets->LoadAsset(inFolder, false, true);
    if (!usable(asset)) return;
    renderer_->SetTexture(asset);
}

std::shared_ptr<TParticleFunction> TLuaParticleSystem::CreateFunction(const str& name) {
    const auto found = factories_.find(std::string(name.c_str()));
    if (found != factories_.end()) {
        return std::shared_ptr<TParticleFunction>(found->second());
    }
    // The name is script data: it goes to _ALERT as a value, never as Lua source.
    lua_State* state = script_->GetState();
    const int top = lua_gettop(state);
    lua_getglobal(state, "_ALERT");
    if (lua_isfunction(state, -1)) {
        PushStr(state, TypedFormat(str("Type not found: %s"), name));
        (void)lua_pcall(state, 1, 0, 0);
    }
    lua_settop(state, top);
    return nullptr;
}

void TLuaParticleSystem::AccumulateInitStream() {
    for (TParticleStreamEntry& entry : compiledStream_) initStream_.push_back(std::move(entry));
    compiledStream_.clear();
    plansStale_ = true;
}

void TLuaParticleSystem::AccumulateAnimStream() {
    for (TParticleStreamEntry& entry : compiledStream_) animStream_.push_back(std::move(entry));
    compiledStream_.clear();
    plansStale_ = true;
}

void TLuaParticleSystem::PreparePlans() {
    if (!plansStale_) return;
    initPlan_.Build(initStream_);
    animPlan_.Build(animStream_);
    plansStale_ = false;
}

int TLuaParticleSystem::CompileParam(lua_State* state) {
    const int type = lua_type(state, 1);
    if (type == LUA_TNUMBER) {
        const float v = static_cast<float>(lua_tonumber(state, 1));
        TParticleStreamEntry entry;
        entry.function = std::make_shared<FPush<float>>(&v);
        compiledStream_.push_back(std::move(entry));
        lua_pushinteger(state, 1);
        return 1;
    }
    if (type == LUA_TUSERDATA) {
        const TParticleMember* member = ToMember(state, 1);
        if (member == nullptr) return 0;
        TParticleStreamEntry entry;
        entry.function = std::make_shared<FGetParticleParam>(member->offset, member->width);
        compiledStream_.push_back(std::move(entry));
        lua_pushinteger(state, member->width);
        return 1;
    }
    if (type != LUA_TTABLE) return 0;
    lua_Debug frame;
    if (lua_getstack(state, kMaxCompileFrames, &frame) != 0) {
        return luaL_error(state, "stack overflow: the particle expression nests too deep");
    }

    lua_settop(state, 1);
    const size_t length = lua_objlen(state, 1);
    lua_pushstring(state, "cmd");
    lua_rawget(state, 1);
    const bool noCommand = lua_isnil(state, -1);
    str name;
    if (!noCommand && lua_isstring(state, -1)) name = LuaToStr(nullptr, state, -1);
    lua_pop(state, 1);

    if (noCommand) {
        bool numbers = true;
        float values[4] = {0.0f, 0.0f, 0.0f, 0.0f};
        for (size_t i = 1; i <= length && numbers; ++i) {
            lua_rawgeti(state, 1, static_cast<int>(i));
            numbers = lua_isnumber(state, -1) != 0;
            if (numbers && i <= 4) values[i - 1] = static_cast<float>(lua_tonumber(state, -1));
            lua_pop(state, 1);
        }
        if (numbers) {
            std::shared_ptr<TParticleFunction> push;
            switch (length) {
                case 1:
                    push = std::make_shared<FPush<float>>(values);
                    break;
                case 2:
                    push = std::make_shared<FPush<TVec2>>(values);
                    break;
                case 3:
                    push = std::make_shared<FPush<TVec3>>(values);
                    break;
                case 4:
                    push = std::make_shared<FPush<TVec4>>(values);
                    break;
                default:
                    return 0;
            }
            TParticleStreamEntry entry;
            entry.function = std::move(push);
            compiledStream_.push_back(std::move(entry));
            lua_pushinteger(state, static_cast<lua_Integer>(length));
            return 1;
        }
    }

    if (name.IsEmpty()) {
        name = str("fVec");
        lua_pushvalue(state, 1);
    } else {
        lua_pushstring(state, "params");
        lua_rawget(state, 1);
    }
    const int params = lua_gettop(state);
    const size_t count = lua_istable(state, params) ? lua_objlen(state, params) : 0;
    const size_t mark = compiledStream_.size();

    lua_getglobal(state, "CompileParameters");
    lua_pushvalue(state, params);
    if (lua_pcall(state, 1, 1, 0) != 0) {
        // Drop what the parameters appended before passing the error on, so that no partial
        // expression reaches a stream.
        compiledStream_.resize(mark);
        return lua_error(state);
    }

    // Every parameter must have compiled to a value: a node with a refused parameter would
    // make the stack machine pop items that belong to other statements.
    bool complete = count <= 255 && lua_istable(state, -1);
    std::vector<uint8_t> widths(count <= 255 ? count : 0);
    for (size_t i = 0; complete && i < count; ++i) {
        lua_rawgeti(state, -1, static_cast<int>(i + 1));
        if (lua_isnumber(state, -1)) {
            widths[i] = static_cast<uint8_t>(static_cast<uint32_t>(ToInt(lua_tonumber(state, -1))));
        } else {
            complete = false;
        }
        lua_pop(state, 1);
    }
    lua_settop(state, 1);
    if (!complete) {
        WriteLogLine(
            TypedFormat(str("Particle expression %s refused: a parameter has no value"), name));
        compiledStream_.resize(mark);
        return 0;
    }

    std::shared_ptr<TParticleFunction> function = CreateFunction(name);
    if (!function) {
        compiledStream_.resize(mark);
        return 0;
    }
    TParticleStreamEntry entry;
    entry.argCount = static_cast<uint8_t>(count);
    entry.argWidths = std::move(widths);
    const uint8_t width = function->GetParamCount(entry.argCount, entry.argWidths.data());
    entry.function = std::move(function);
    compiledStream_.push_back(std::move(entry));
    lua_pushinteger(state, width);
    return 1;
}

}  // namespace VR50
