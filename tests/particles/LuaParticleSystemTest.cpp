#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "ParticleTestSupport.h"
#include "core/base/Random.h"
#include "core/files/Settings.h"
#include "core/particles/LuaParticleSystem.h"

namespace VR50 {
namespace {

using test::Global;
using test::TParticleLog;

// Records of the live particles, newest first.
std::vector<float*> Live(TLuaParticleSystem& s) {
    std::vector<float*> out;
    const auto& list = s.GetCollection().GetLiveList();
    for (auto it = list.Begin(); it.Get() != nullptr; ++it) out.push_back(*it);
    return out;
}

void RunText(TLuaParticleSystem& s, const char* text) {
    ASSERT_TRUE(s.Load(str(text)));
}

TEST(LuaParticleSystem, RendererChannelsComeFirst) {
    TLuaParticleSystem s;
    EXPECT_EQ(s.GetStride(), 10);
    EXPECT_EQ(s.GetMemberWidths(), (std::vector<uint8_t>{2, 2, 1, 4, 1}));
    RunText(s, "pV = Allocate(2); o, w = GetParticleMemberParts(pV)");
    EXPECT_EQ(Global(s, "o"), 10);
    EXPECT_EQ(Global(s, "w"), 2);
    EXPECT_EQ(s.GetStride(), 12);
}

TEST(LuaParticleSystem, CompiledExpressionsMatchHandValues) {
    TLuaParticleSystem s;
    RunText(s, R"lua(
        pA = Allocate(1)
        pB = Allocate(2)
        pC = Allocate(1)
        pD = Allocate(1)
        pE = Allocate(1)
        pF = Allocate(1)
        pG = Allocate(1)
        pH = Allocate(1)
        pI = Allocate(1)
        SetNumParticles(2)
        pA:Init((Value(3) + 4) * 2)
        pB:Init(Vec2(1, 2) * 3 - Vec2(1, 1))
        pC:Init(pB[2])
        pD:Init(fDistance(Vec2(0, 0), Vec2(3, 4)))
        pE:Init(Vec3(1, 2, 3)[3])
        pF:Init(-Value(2) / 4)
        pG:Init(fLess(1, 2) + fLessEqual(2, 1) + fGreater(3, 1) * 10)
        pH:Init(3 + pA)
        pI:Init(fFade(fAge() + 50, 0, 100, Value(1)))
        pColor:Init(Color(0.5, 0.25, 1, 0.75))
        CreateParticles(1)
    )lua");
    ASSERT_EQ(s.GetParticleCount(), 1u);
    const float* r = Live(s)[0];
    EXPECT_EQ(r[10], 14);     // (3 + 4) * 2
    EXPECT_EQ(r[11], 2);      // 1 * 3 - 1
    EXPECT_EQ(r[12], 5);      // 2 * 3 - 1
    EXPECT_EQ(r[13], 5);      // pB[2]
    EXPECT_EQ(r[14], 5);      // 3-4-5 triangle
    EXPECT_EQ(r[15], 3);      // third float of the constant
    EXPECT_EQ(r[16], -0.5f);  // -2 / 4
    EXPECT_EQ(r[17], 11);     // 1 + 0 + 1 * 10
    EXPECT_EQ(r[18], 17);     // 3 + 14
    EXPECT_EQ(r[19], 0.5f);   // age 0 at birth: fade at 50 of 100
    EXPECT_EQ(std::vector<float>(r + 5, r + 9), (std::vector<float>{0.5f, 0.25f, 1, 0.75f}));
    // Untouched channels keep the renderer's defaults.
    EXPECT_EQ(std::vector<float>(r, r + 5), (std::vector<float>{0, 0, 0, -1, 1}));
}

TEST(LuaParticleSystem, CompileParamResults) {
    TLuaParticleSystem s;
    RunText(s, R"lua(
        w2 = CompileParam({1, 2})
        nEmpty = select('#', CompileParam({}))
        nFive = select('#', CompileParam({1, 2, 3, 4, 5}))
        wVec = CompileParam({pPosition, 1})
        wValue = CompileParam(Value(pPosition))
        wMember = CompileParam(pColor)
        nString = select('#', CompileParam("text"))
    )lua");
    EXPECT_EQ(Global(s, "w2"), 2);
    EXPECT_EQ(Global(s, "nEmpty"), 0);
    EXPECT_EQ(Global(s, "nFive"), 0);
    EXPECT_EQ(Global(s, "wVec"), 2);
    EXPECT_EQ(Global(s, "wValue"), 1);
    EXPECT_EQ(Global(s, "wMember"), 4);
    EXPECT_EQ(Global(s, "nString"), 0);
    const TParticleStream& compiled = s.GetCompiledStream();
    ASSERT_EQ(compiled.size(), 7u);
    EXPECT_NE(dynamic_cast<FPush<TVec2>*>(compiled[0].function.get()), nullptr);
    EXPECT_TRUE(compiled[3].function->IsClass(&FVec::Create));
    EXPECT_EQ(compiled[3].argCount, 2);
    EXPECT_EQ(compiled[3].argWidths, (std::vector<uint8_t>{2, 1}));
}

TEST(LuaParticleSystem, UnknownAndRefusedExpressionsAreLoggedNotCompiled) {
    TParticleLog log;
    TLuaParticleSystem s;
    RunText(s, R"lua(
        n1 = select('#', CompileParam(CreateValue("nosuch", {1, 2})))
        n2 = select('#', CompileParam(fVec(1, {})))
        n3 = select('#', CompileParam(CreateValue("add", {1, CreateValue("nosuch", {3})})))
        n4 = select('#', CompileParam(CreateValue("x'); gRan = 1; --", {1})))
    )lua");
    EXPECT_TRUE(log.Contains("Type not found: nosuch"));
    // The name is reported as written and never runs as Lua.
    EXPECT_TRUE(log.Contains("Type not found: x'); gRan = 1; --"));
    EXPECT_EQ(Global(s, "gRan"), 0);
    EXPECT_EQ(Global(s, "n4"), 0);
    EXPECT_TRUE(log.Contains("Particle expression fVec refused"));
    EXPECT_EQ(Global(s, "n1"), 0);
    EXPECT_EQ(Global(s, "n2"), 0);
    EXPECT_EQ(Global(s, "n3"), 0);
    // Nothing half-compiled is left for a stream.
    EXPECT_TRUE(s.GetCompiledStream().empty());
}

TEST(LuaParticleSystem, ScriptErrorsAreLogLines) {
    TParticleLog log;
    TLuaParticleSystem s;
    // A syntax error: logged, and Load of a text still answers true.
    EXPECT_TRUE(s.Load(str("this is not lua")));
    EXPECT_TRUE(log.Contains("Lua Error"));
    RunText(s, "GetParticleMemberParts(5)");
    EXPECT_TRUE(log.Contains("GetParticleMemberParts: not a particle member"));
    RunText(s, "SetNumParticles('many')");
    RunText(s, "Spawn(1)");  // no Create function
    RunText(s, "for i = 1, 30 do big = Allocate(10) end");
    EXPECT_TRUE(log.Contains("the particle record is full"));
    EXPECT_LE(s.GetStride(), 255);
    RunText(s, "x = Allocate(200)");  // past 255 floats: refused
    RunText(s, "pPosition:Init(nil)");
    // An error raised inside a nested compile unwinds through the compiler.
    RunText(s, "CompileParam(CreateValue('add', {1, CreateValue('fVec', 5)}))");
    EXPECT_TRUE(log.Contains("attempt to get length"));
    // A failing init stream leaves the values written before the failure.
    RunText(s, "pScale:Init(Value(3)) pColor:Init(fHsl(Vec3(1, 1, 1))) pFrame:Init(Value(4))");
    // The system is still usable.
    RunText(s, "SetNumParticles(3) CreateParticles(2)");
    EXPECT_EQ(s.GetParticleCount(), 2u);
    const float* r = Live(s)[0];
    EXPECT_EQ(r[4], 3);
    EXPECT_EQ(r[9], 0);  // after the failing fHsl: not run
    EXPECT_TRUE(log.Contains("fHsl: Parameter not a Color() value"));
}

TEST(LuaParticleSystem, DeepAndWideExpressionsStayBounded) {
    TParticleLog log;
    TLuaParticleSystem s;
    RunText(s, R"lua(
        pA = Allocate(1)
        SetNumParticles(1)
        local deep = Value(1)
        for i = 1, 5000 do deep = 1 + deep end
        pA:Init(deep)
    )lua");
    EXPECT_TRUE(log.Contains("stack overflow"));
    EXPECT_TRUE(s.GetCompiledStream().empty());
    RunText(s, R"lua(
        local right = Value(1)
        for i = 1, 150 do right = 1 + right end
        pA:Init(right)
        local args = {}
        for i = 1, 300 do args[i] = 1 end
        wide = select('#', CompileParam(CreateValue("fPick", args)))
    )lua");
    EXPECT_EQ(Global(s, "wide"), 0);
    s.CreateParticles(1);
    ASSERT_EQ(s.GetParticleCount(), 1u);
    EXPECT_EQ(Live(s)[0][10], 151);
}

TEST(LuaParticleSystem, MissingScriptFile) {
    TLuaParticleSystem s;
    EXPECT_FALSE(s.Load(str("fx/does_not_exist.lua")));
}

TEST(LuaParticleSystem, LoadsScriptFilesWithTheirFolder) {
    const std::string dir = test::MakeParticleTempDir("fx");
    const std::string path = dir + "/spark.lua";
    {
        std::ofstream out(path);
        out << "SetNumParticles(5)\nfunction Update(dt) seen = dt CreateParticles(1) end\n";
    }
    TLuaParticleSystem s;
    // "::" names a file-system path outside the assets.
    ASSERT_TRUE(s.Load(str(("::" + path).c_str())));
    EXPECT_EQ(std::string(s.GetFolder().c_str()), "::" + dir + "/");
    s.Update(40);
    EXPECT_NEAR(Global(s, "seen"), 0.04, 1e-6);
    EXPECT_EQ(s.GetParticleCount(), 1u);
}

TEST(LuaParticleSystem, BirthCounting) {
    TLuaParticleSystem s;
    // Before any storage: nothing, and nothing accumulates.
    s.CreateParticles(3);
    EXPECT_EQ(s.GetParticleCount(), 0u);
    EXPECT_EQ(s.GetBirthAccumulator(), 0.0f);

    s.SetNumParticles(10);
    s.CreateParticles(15);
    EXPECT_EQ(s.GetParticleCount(), 10u);
    EXPECT_EQ(s.GetBirthAccumulator(), 0.0f);
    s.CreateParticles(1);
    EXPECT_EQ(s.GetParticleCount(), 10u);

    s.SetNumParticles(10);
    s.CreateParticles(2.5f);
    EXPECT_EQ(s.GetParticleCount(), 3u);
    EXPECT_EQ(s.GetBirthAccumulator(), -0.5f);
    s.CreateParticles(NAN);
    EXPECT_EQ(s.GetBirthAccumulator(), -0.5f);

    // A negative count is refused like 0: no storage, no births (never a huge allocation).
    for (const char* text : {"SetNumParticles(-4)", "SetNumParticles(-3e12)"}) {
        SCOPED_TRACE(text);
        s.SetNumParticles(10);
        RunText(s, text);
        EXPECT_EQ(s.GetCollection().GetCapacity(), 0);
        s.CreateParticles(1);
        EXPECT_EQ(s.GetParticleCount(), 0u);
    }

    TLuaParticleSystem half;
    RunText(half, "SetNumParticles(10) function Update() CreateParticles(0.5) end");
    std::vector<uint32_t> counts;
    for (int i = 0; i < 3; ++i) {
        half.Update(10);
        counts.push_back(half.GetParticleCount());
    }
    EXPECT_EQ(counts, (std::vector<uint32_t>{1, 1, 2}));
}

TEST(LuaParticleSystem, UpdatesMoveExpireAndReuse) {
    TLuaParticleSystem s;
    RunText(s, R"lua(
        pVelocity = Allocate(2)
        pLife = Allocate(1)
        pOrder = Allocate(1)
        SetNumParticles(4)
        pPosition:Init(Vec2(10, 20))
        pVelocity:Init(Vec2(100, -50))
        pLife:Init(Value(50))
        pPosition:Anim(pPosition + fTimeScale(pVelocity))
        pLife:Anim(pLife - fAge())
        pOrder:Anim(fOpenCycle(0, 100, 100))
        Anim(fExpire(fLess(pLife, 0)))
    )lua");
    s.CreateParticles(1);
    float* first = Live(s)[0];
    s.Update(20);
    EXPECT_EQ(first[0], 12);
    EXPECT_EQ(first[1], 19);
    s.CreateParticles(1);
    float* second = Live(s)[0];
    ASSERT_NE(first, second);
    s.Update(20);
    // Newest animated first: it takes the cycle's next step before the older one.
    EXPECT_EQ(second[13], 1);
    EXPECT_EQ(first[13], 2);
    EXPECT_EQ(first[0], 14);
    EXPECT_EQ(first[12], 10);  // life 50 - 20 - 20
    s.Update(20);              // first: life -10, expired in this pass
    EXPECT_EQ(s.GetParticleCount(), 1u);
    EXPECT_EQ(Live(s)[0], second);
    s.CreateParticles(1);
    EXPECT_EQ(Live(s)[0], first);  // its record is reused first
    EXPECT_EQ(first[0], 10);       // and initialised afresh
}

TEST(LuaParticleSystem, SeededRandomBirthsAreRepeatable) {
    TLuaParticleSystem s;
    RunText(s, R"lua(
        pR = Allocate(1)
        SetNumParticles(3)
        pR:Init(fRange(Value(0), Value(10)))
        pPosition:Init(f2dRadius(4))
    )lua");
    GetParticleRandom().Seed(4242);
    TRandom reference;
    reference.Seed(4242);
    s.CreateParticles(3);
    const std::vector<float*> live = Live(s);
    // Births run oldest first; each takes one draw for pR then one for the radius.
    for (int i = 2; i >= 0; --i) {
        const float u = static_cast<float>(reference.Next() * 2.3283063671497593e-10);
        EXPECT_EQ(live[i][10], 0 + 10 * u);
        const float v = static_cast<float>(reference.Next() * 2.3283063671497593e-10);
        const float a = static_cast<float>(2.0 * v * 3.1415927410125732);
        EXPECT_EQ(live[i][0], static_cast<float>(std::cos(double(a)) * 4));
    }
    RunText(s, "r = RandomRange(1, 6) f = RandomFloat()");
    const int r = reference.RandomRange(1, 6);
    EXPECT_EQ(Global(s, "r"), r);
    EXPECT_EQ(static_cast<float>(Global(s, "f")), reference.NextFloat());
}

class TLocus : public TParticleFunction {
public:
    uint8_t GetParamCount(uint8_t, const uint8_t*) const override { return 2; }
    bool Evaluate(TParticleEnv&, TParticleEvalContext& ctx) override {
        const float v[2] = {7, 9};
        return ctx.Push(v, 2);
    }
};

TEST(LuaParticleSystem, ParameterFunctions) {
    TParticleLog log;
    TLocus locus;
    TLocus up;
    TLuaParticleSystem s;
    EXPECT_EQ(s.AddParameterFunction(str("dLocus"), &locus), -1);
    EXPECT_EQ(s.AddParameterFunction(str("dUp"), &up), -2);
    EXPECT_EQ(std::string(locus.GetName().c_str()), "dLocus");
    RunText(s, R"lua(
        o, w = GetParticleMemberParts(dLocus)
        pA = Allocate(1)
        SetNumParticles(2)
        pPosition:Init(dLocus + dUp)
        pA:Init(dLocus[2])
        pScale:Init(dLocus[3])
    )lua");
    EXPECT_EQ(Global(s, "o"), -1);
    EXPECT_EQ(Global(s, "w"), 2);
    s.CreateParticles(1);
    const float* r = Live(s)[0];
    EXPECT_EQ(r[0], 14);
    EXPECT_EQ(r[1], 18);
    EXPECT_EQ(r[10], 9);
    EXPECT_EQ(r[4], 1);  // the failing index left the default
    EXPECT_TRUE(log.Contains("Out of range parameter index [3] when indexing dLocus"));
}

TEST(LuaParticleSystem, LateMembersResizeTheRecords) {
    TLuaParticleSystem s;
    RunText(s,
            "SetNumParticles(4) CreateParticles(2) pLate = Allocate(3) pLate:Init(Vec3(1, 2, 3))");
    EXPECT_EQ(s.GetCollection().GetCapacity(), 4);
    EXPECT_EQ(s.GetCollection().GetRecordSize(), 13 * 4);
    EXPECT_EQ(s.GetParticleCount(), 0u);  // resizing drops the particles
    s.CreateParticles(1);
    EXPECT_EQ(Live(s)[0][12], 3);
}

TEST(LuaParticleSystem, RegisterScriptApiStartsAfresh) {
    TLuaParticleSystem s;
    RunText(s, "keep = 1 pA = Allocate(1) SetNumParticles(2) pA:Init(Value(1)) CreateParticles(1)");
    s.RegisterScriptApi();
    EXPECT_EQ(s.GetParticleCount(), 0u);
    EXPECT_EQ(s.GetStride(), 10);
    EXPECT_TRUE(s.GetInitStream().empty());
    EXPECT_EQ(Global(s, "keep"), 0);  // a new state
    EXPECT_EQ(s.GetCollection().GetCapacity(), 0);
}

// Every table reachable from the globals, the registry and the string metatable, listed with its
// entries and metatable, sorted. Function and table addresses are kept: a put-back state must
// give back the very same objects. Userdata and C functions are named only, since each system
// makes its members and its API closures anew.
std::string Fingerprint(TLuaParticleSystem& s) {
    lua_State* state = s.GetScript()->GetState();
    const char* const kWalk = R"lua(
        local registry = ...
        local seen, out = {}, {}
        local function show(v)
            if type(v) == "userdata" then return "userdata" end
            -- The script API's closures are made for each system; string.dump refuses them.
            if type(v) == "function" and not pcall(string.dump, v) then return "C function" end
            return type(v) .. ":" .. tostring(v)
        end
        -- Keys in order: a table reached by two paths is listed under the same one whatever
        -- order its tables' hash parts hold their keys in (a restored table may differ there).
        local function walk(t, path)
            if seen[t] then return end
            seen[t] = true
            local keys = {}
            for k in pairs(t) do keys[#keys + 1] = k end
            table.sort(keys, function(a, b) return tostring(a) < tostring(b) end)
            for _, k in ipairs(keys) do
                local v = t[k]
                out[#out + 1] = path .. "." .. tostring(k) .. "=" .. show(v)
                if type(v) == "table" then walk(v, path .. "." .. tostring(k)) end
            end
            local mt = getmetatable(t)
            out[#out + 1] = path .. "#=" .. (mt and show(mt) or "none")
            if mt then walk(mt, path .. "#") end
        end
        walk(_G, "_G")
        walk(getmetatable(""), "string#")
        for k, v in pairs(registry) do
            -- The light userdata key holds the clean contents; its tables change as states do.
            if type(k) ~= "userdata" then
                out[#out + 1] = "reg." .. tostring(k) .. "=" .. show(v)
            end
        end
        table.sort(out)
        return table.concat(out, "\n")
    )lua";
    EXPECT_EQ(luaL_loadstring(state, kWalk), 0);
    lua_pushvalue(state, LUA_REGISTRYINDEX);
    EXPECT_EQ(lua_pcall(state, 1, 1, 0), 0);
    std::string text = lua_isstring(state, -1) ? lua_tostring(state, -1) : "";
    lua_pop(state, 1);
    return text;
}

// Userdata an effect holds (as a sprite's bindings are) count their finalisers here.
int gProbesCollected = 0;

int CollectProbe(lua_State*) {
    ++gProbesCollected;
    return 0;
}

int MakeProbe(lua_State* state) {
    lua_newuserdata(state, 8);
    lua_newtable(state);
    lua_pushcfunction(state, CollectProbe);
    lua_setfield(state, -2, "__gc");
    lua_setmetatable(state, -2);
    return 1;
}

// A finished effect's state serves the next effect (making and closing one costs a frame a good
// part of its budget); nothing the first effect did or held may reach the next, nor outlive the
// first: the objects it made go when it ends, wherever it left them.
TEST(LuaParticleSystem, AKeptStateCarriesNothingOfThePreviousEffect) {
    const std::string dir = test::MakeParticleTempDir("kept");
    const auto write = [&dir](const char* name, const char* text) {
        std::ofstream(dir + "/" + name) << text;
        return str(("::" + dir + "/" + name).c_str());
    };
    gProbesCollected = 0;
    lua_State* used = nullptr;
    std::string clean;
    {
        TLuaParticleSystem first;
        clean = Fingerprint(first);
        lua_State* state = first.GetScript()->GetState();
        lua_register(state, "MakeProbe", MakeProbe);
        // What the engine may leave in the registry for an effect.
        (void)MakeProbe(state);
        (void)luaL_ref(state, LUA_REGISTRYINDEX);
        ASSERT_TRUE(first.Load(write("first.lua", R"lua(
            Leak = MakeProbe()
            math.leak = MakeProbe()
            string.leak = 3
            ValueMT.__add = nil
            ParticleMemberMT.leak = MakeProbe()
            fRange = function() return 5 end
            CreateValue = nil
            package.loaded.leaky = MakeProbe()
            package.path = "elsewhere/?"
            getmetatable("").__index = {MakeProbe()}
            setfenv(Init, {MakeProbe()})
            pV = Allocate(3)
            SetNumParticles(4)
            local held = MakeProbe()
            function Update() CreateParticles(held and 1 or 0) end
            setmetatable(_G, {__index = function() return 6 end})
            setfenv(0, setmetatable({MakeProbe()}, {__index = _G}))
        )lua")));
        // Long enough for the trace compiler to take up the effect's functions.
        for (int i = 0; i < 300; ++i) first.Update(10);
        used = first.GetScript()->GetOwnState();
    }
    EXPECT_EQ(gProbesCollected, 9) << "an object of the finished effect is still alive";
    TLuaParticleSystem next;
    ASSERT_EQ(next.GetScript()->GetOwnState(), used) << "the state was not kept";
    EXPECT_EQ(Fingerprint(next), clean);
    // From the same folder: the script object must not take the kept path for set.
    ASSERT_TRUE(next.Load(write("next.lua", R"lua(
        initEnv = getfenv(Init) == _G and 1 or 0
        path = package.path
        pA = Allocate(1)
        SetNumParticles(2)
        pA:Init(Value(1) + 2)
        pColor:Init(Color(0.5, 0.25, 1, 0.75))
    )lua")));
    EXPECT_EQ(Global(next, "initEnv"), 1);
    EXPECT_EQ(std::string(next.GetScript()->GetGlobalString("path").c_str()),
              "::" + dir + "/?;fx/?");
    EXPECT_EQ(next.GetStride(), 11);  // the renderer's ten floats and pA; no pV
    next.Update(10);
    EXPECT_EQ(next.GetParticleCount(), 0u);  // the default Update, not the first effect's
    next.CreateParticles(1);
    ASSERT_EQ(next.GetParticleCount(), 1u);
    EXPECT_EQ(Live(next)[0][10], 3);
}

// The support script's functions stay interpreted (in a kept state their calls add up, and
// compiling them would happen at some later effect's start); an effect's own loops, and the
// libraries' built-in functions they call, are still compiled.
TEST(LuaParticleSystem, EffectsAreCompiledAndTheSupportScriptIsNot) {
    if (IsJitDisabled()) GTEST_SKIP() << "the trace compiler is off (\"nojit\")";
    TLuaParticleSystem s;
    RunText(s, R"lua(
        local traces = 0
        jit.attach(function(what) if what == "stop" then traces = traces + 1 end end, "trace")
        for i = 1, 2000 do local v = Value(i) end
        support = traces
        local sum = 0
        for i = 1, 2000 do sum = sum + math.rad(i) end
        own = traces - support
        jit.attach(function() end)
    )lua");
    EXPECT_EQ(Global(s, "support"), 0);
    EXPECT_GE(Global(s, "own"), 1);
}

// LuaJIT keeps its VM event handlers' table in the registry and fails when it goes: a state
// whose effect attached a handler serves no later effect.
TEST(LuaParticleSystem, AStateWithAnAttachedHandlerIsNotKept) {
    {
        TLuaParticleSystem first;
        RunText(first, R"lua(
            local function seen() end
            jit.attach(seen, "trace")
            for i = 1, 500 do local x = i * 2 end
            jit.attach(seen)
        )lua");
    }
    TLuaParticleSystem next;
    RunText(next, "local s = 0 for i = 1, 500 do s = s + i end sum = s");
    EXPECT_EQ(Global(next, "sum"), 125250);
}

// A debug hook set on an effect's state (an instruction budget) stays with that effect: the
// state is closed, and the next effect starts without it.
TEST(LuaParticleSystem, AStateWithADebugHookIsNotKept) {
    lua_Hook hook = [](lua_State*, lua_Debug*) {};
    {
        TLuaParticleSystem first;
        lua_sethook(first.GetScript()->GetState(), hook, LUA_MASKCOUNT, 1000000);
        RunText(first, "x = 1");
    }
    TLuaParticleSystem next;
    EXPECT_EQ(lua_gethook(next.GetScript()->GetState()), nullptr);
}

TEST(LuaParticleSystem, DrawNeedsLiveParticles) {
    TLuaParticleSystem s;
    RunText(s, "SetNumParticles(2) SetBlendMode(kBlendAdditiveAlpha)");
    auto* renderer = dynamic_cast<T2dParticleRenderer*>(s.GetRenderer());
    ASSERT_NE(renderer, nullptr);
    EXPECT_EQ(renderer->GetBlendMode(), 2);
    const float origin[3] = {0, 0, 0};
    s.Draw(origin);
    s.CreateParticles(2);
    s.Draw(origin);
    EXPECT_GE(T2dParticleRenderer::GetSharedVertexCapacity(), 16);
    RunText(s, "Done()");
    EXPECT_FALSE(s.IsDone());  // loading clears done
    RunText(s, "function Update() Done() end");
    s.Update(10);
    EXPECT_TRUE(s.IsDone());
}

TEST(LuaParticleSystem, SharedStateKeepsEachUpdate) {
    SetSetting(str("lpsonescript"), str("1"));
    {
        auto a = std::make_unique<TLuaParticleSystem>();
        auto b = std::make_unique<TLuaParticleSystem>();
        EXPECT_EQ(a->GetScript(), b->GetScript());
        EXPECT_EQ(b->GetIndex(), a->GetIndex() + 1);
        ASSERT_TRUE(
            a->Load(str("SetNumParticles(3) function Update(dt) ua = (ua or 0) + 1 "
                        "CreateParticles(1) end")));
        ASSERT_TRUE(
            b->Load(str("SetNumParticles(5) function Update(dt) ub = (ub or 0) + 1 "
                        "CreateParticles(2) end")));
        a->Update(10);
        b->Update(10);
        b->Update(10);
        EXPECT_EQ(Global(*a, "ua"), 1);
        EXPECT_EQ(Global(*a, "ub"), 2);
        // Births go to the system being updated.
        EXPECT_EQ(a->GetParticleCount(), 1u);
        EXPECT_EQ(b->GetParticleCount(), 4u);
        const std::string name = "Update" + std::to_string(a->GetIndex());
        a.reset();
        EXPECT_EQ(Global(*b, name.c_str()), 0);  // a's Update is gone
        // b goes on working, with its closures bound to itself.
        ASSERT_TRUE(b->Load(str("SetNumParticles(2)")));
        b->Update(10);
        EXPECT_EQ(b->GetParticleCount(), 2u);
    }
    SetSetting(str("lpsonescript"), str("0"));
    EXPECT_EQ(TLuaParticleSystem::GetLiveSystemCount(), 0);
}

}  // namespace
}  // namespace VR50
