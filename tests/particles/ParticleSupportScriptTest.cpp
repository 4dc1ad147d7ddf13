/*
 * Runs small Lua scripts against the helpers a particle script finds ready-made: blend constants,
 * generators, timeouts, comparison functions, gravity and spawning. Load executes the script's top
 * level, after which the tests read results back from Lua globals, from the captured log or from
 * the float records of live particles. Members a script allocates follow the renderer's ten
 * floats, so the first of them starts at index 10.
 */
#include <gtest/gtest.h>

#include <string>

#include "ParticleTestSupport.h"
#include "core/particles/LuaParticleSystem.h"

namespace VR50 {
namespace {

using test::Global;

str GlobalText(TLuaParticleSystem& s, const char* name) {
    return s.GetScript()->GetGlobalString(name);
}

TEST(ParticleSupportScript, Constants) {
    TLuaParticleSystem s;
    // Copying the constants into globals of the script shows that they are visible to it while it
    // loads.
    ASSERT_TRUE(
        s.Load(str("a = kBlendNormal b = kBlendOpaque c = kBlendAdditiveAlpha "
                   "d = kBlendSubtractive e = kBlendMultiplicative")));
    EXPECT_EQ(Global(s, "a"), 0);
    EXPECT_EQ(Global(s, "b"), 1);
    EXPECT_EQ(Global(s, "c"), 2);
    EXPECT_EQ(Global(s, "d"), 3);
    EXPECT_EQ(Global(s, "e"), 4);
    EXPECT_EQ(std::string(GlobalText(s, "kBlendMode").c_str()), "blendmode");
}

TEST(ParticleSupportScript, GeneratorCarriesTheRemainder) {
    TLuaParticleSystem s;
    // The arguments are a rate per second and a time in milliseconds. 10 per second over 150 ms is
    // 1.5, so g gives 1, then 2 with the half carried over, then 1 again. h gathers 0.3 a call and
    // reaches 1 on the fourth. Each generator keeps its own remainder.
    ASSERT_TRUE(s.Load(str(R"lua(
        local g = NewParticleGenerator()
        same = (g == ParticlesPerSecond)
        a1, a2, a3 = g(10, 150), g(10, 150), g(10, 150)
        local h = NewParticleGenerator()
        b1, b2, b3, b4 = h(10, 30), h(10, 30), h(10, 30), h(10, 30)
        local z = NewParticleGenerator()
        z0 = z(0, 100)
        z1 = z(10, 100)
    )lua")));
    EXPECT_TRUE(s.GetScript()->GetGlobalNumber("same") == 0);  // a boolean reads 0
    EXPECT_EQ(Global(s, "a1"), 1);
    EXPECT_EQ(Global(s, "a2"), 2);
    EXPECT_EQ(Global(s, "a3"), 1);
    EXPECT_EQ(Global(s, "b1"), 0);
    EXPECT_EQ(Global(s, "b3"), 0);
    EXPECT_EQ(Global(s, "b4"), 1);
    // A rate of 0 spawns nothing and does not spoil the generator.
    EXPECT_EQ(Global(s, "z0"), 0);
    // The 100 ms spent at rate 0 still count: 200 ms at 10 per second make 2.
    EXPECT_EQ(Global(s, "z1"), 2);
}

TEST(ParticleSupportScript, TimeoutAndHooks) {
    TLuaParticleSystem s;
    ASSERT_TRUE(s.Load(str(R"lua(
        local t = NewTimeout(1)
        local r = {t(0.5), t(0.5), t(0.5), t(0.5)}
        timeout = (not r[1] and not r[2] and not r[3] and r[4]) and 1 or 0
        slider = GUI_Slider(5, 0, 10)
        local r2, g2, b2, a2 = GUI_ColorPick(0.1, 0.2, 0.3, 0.4)
        pick = a2
        RequireVelocity()
        local first = pVelocity
        RequireVelocity()
        once = (first == pVelocity) and 1 or 0
        n1 = CreateValue("x", {}).cmd
        isAdd = ((pVelocity + 3).cmd == "add" and (3 + pVelocity).cmd == "add") and 1 or 0
        isIndex = (pColor[4].cmd == "index" and (pVelocity + 3)[1].cmd == "vindex") and 1 or 0
        -- Lua turns the result of < into a boolean, so comparisons are written with fLess.
        isLt = (fGreater(pScale, 1).cmd == "fLess" and fGreater(pScale, 1).params[1] == 1) and 1 or 0
    )lua")));
    // With a limit of 1 and steps of 0.5, the fourth call is the first to return true.
    EXPECT_EQ(Global(s, "timeout"), 1);
    EXPECT_EQ(Global(s, "slider"), 5);
    EXPECT_NEAR(Global(s, "pick"), 0.4, 1e-9);
    EXPECT_EQ(Global(s, "once"), 1);
    // Ten floats plus a velocity of two; a second allocation by the repeated RequireVelocity would
    // give 14.
    EXPECT_EQ(s.GetStride(), 12);
    EXPECT_EQ(std::string(GlobalText(s, "n1").c_str()), "x");
    EXPECT_EQ(Global(s, "isAdd"), 1);
    // Indexing a member and indexing a computed value build different commands.
    EXPECT_EQ(Global(s, "isIndex"), 1);
    // fGreater(a, b) is built as fLess(b, a), so the number 1 comes first in the parameters.
    EXPECT_EQ(Global(s, "isLt"), 1);
}

TEST(ParticleSupportScript, ComparingANodeWithANumberLogsTheWayThatWorks) {
    test::TParticleLog log;
    TLuaParticleSystem s;
    (void)s.Load(str("pA = Allocate(1) pA:Init(fAge() > 1000)"));
    EXPECT_TRUE(log.Contains("attempt to compare")) << log.Text();
    // The advice repeats the script's own operands in a form that can be pasted back.
    EXPECT_TRUE(log.Contains("fGreater(fAge(), 1000)")) << log.Text();
    // What the advice names works, with a number or a value: the members (after the renderer's
    // ten floats) hold 1 where the comparison holds.
    TLuaParticleSystem advised;
    ASSERT_TRUE(advised.Load(str(R"lua(
        pB = Allocate(1) pC = Allocate(1) pD = Allocate(1)
        SetNumParticles(1)
        pB:Init(fGreater(Value(2000), 1000))
        pC:Init(fGreater(Value(2000), Value(1000)))
        pD:Init(fGreater(Value(500), 1000))
        CreateParticles(1)
    )lua")));
    // Must stop the test on failure, since the first list entry is dereferenced next.
    ASSERT_EQ(advised.GetParticleCount(), 1u);
    const float* r = *advised.GetCollection().GetLiveList().Begin();
    EXPECT_EQ(r[10], 1.0f);
    EXPECT_EQ(r[11], 1.0f);
    EXPECT_EQ(r[12], 0.0f);
}

TEST(ParticleSupportScript, GravityAndSpawn) {
    test::TParticleLog log;
    TLuaParticleSystem s;
    ASSERT_TRUE(s.Load(str(R"lua(
        SetUpGravity(100)
        SetNumParticles(4)
        pPosition:Anim(pPosition + fTimeScale(pVelocity))
        function Create() created = (created or 0) + 1 end
        Spawn(2)
    )lua")));
    // Create runs once for the whole Spawn call, not once per particle.
    EXPECT_EQ(Global(s, "created"), 1);
    ASSERT_EQ(s.GetParticleCount(), 2u);
    s.Update(100);  // velocity (0, 10), then the position moves by 1
    s.Update(100);  // velocity (0, 20), position + 2
    const float* r = *s.GetCollection().GetLiveList().Begin();
    EXPECT_FLOAT_EQ(r[11], 20);
    // Velocity is updated before position within a step, so y moves by 1 and then 2; the other
    // order would give 0 + 1 = 1.
    EXPECT_FLOAT_EQ(r[1], 3);
}

}  // namespace
}  // namespace VR50
