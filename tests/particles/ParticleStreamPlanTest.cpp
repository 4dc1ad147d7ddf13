// The prepared form of a stream (TParticleStreamPlan) against running it entry by entry: the
// same record writes, kills, stack windows and stack items, for well-formed statements and for
// every way a statement fails (widths that do not match, a full stack, members outside the
// record, negative and NaN offsets).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/particles/LuaParticleSystem.h"

namespace VR50 {
namespace {

struct TRun {
    std::vector<std::vector<float>> records;
    std::vector<uint8_t> alive;
    std::vector<int> base;
    std::vector<int> top;
    std::vector<std::vector<float>> items;  // the stack's items below top after each particle
};

enum class TMode { kEntries, kPlan, kBatch };

// Runs the animation stream of a compiled script over copies of the records, one particle
// after the other on one stack (as a pass does), entry by entry or through a plan; or all of
// them at once through the plan's batch (records and kills only: a batch leaves no particle's
// stack behind).
TRun RunPass(TLuaParticleSystem& s, const std::vector<std::vector<float>>& records, TMode mode,
             uint32_t elapsed) {
    TParticleStack stack;
    stack.Begin(false);
    TParticleEnv env;
    std::vector<uint8_t> widths = s.GetMemberWidths();
    env.layout.widths = widths.data();
    (void)env.layout.SetWidths(0, widths.data(), static_cast<uint32_t>(widths.size()));
    env.layout.dataSize = s.GetStride();
    env.elapsed = elapsed;
    TParticleEvalContext ctx;
    TParticleStreamPlan prepared;
    prepared.Build(s.GetAnimStream());
    const uint32_t seed[4] = {1, 2, 3, 4};
    GetParticleRandom().SeedArray(seed, 4);

    TRun run;
    run.records = records;
    if (mode == TMode::kBatch) {
        auto lanes = std::make_unique<TParticleStreamPlan::TLanes>();
        std::vector<float*> pointers;
        for (std::vector<float>& r : run.records) pointers.push_back(r.data());
        run.alive.assign(pointers.size(), 0);
        prepared.RunBatch(env, ctx, &s, stack.Values(), *lanes, pointers.data(),
                          int(pointers.size()), run.alive.data());
        return run;
    }
    for (std::vector<float>& r : run.records) {
        if (mode == TMode::kPlan) {
            prepared.Run(env, ctx, &s, stack.Values(), r.data());
        } else {
            RunParticleStream(s.GetAnimStream(), env, ctx, &s, stack.Values(), r.data());
        }
        run.alive.push_back(env.alive);
        run.base.push_back(ctx.base);
        run.top.push_back(ctx.top);
        const TParticleValues& v = stack.Values();
        for (uint32_t i = 0; i < ctx.top; ++i) {
            run.items.emplace_back(v.data + v.offsets[i], v.data + v.offsets[i] + v.widths[i]);
        }
    }
    return run;
}

// Bit patterns, so that NaN results compare too.
std::vector<uint32_t> Bits(const std::vector<float>& v) {
    std::vector<uint32_t> bits(v.size());
    if (!v.empty()) std::memcpy(bits.data(), v.data(), v.size() * sizeof(float));
    return bits;
}

TEST(ParticleStreamPlan, RunsLikeTheStreamEntryByEntry) {
    // Members after the renderer's ten floats: pA (2), pB (1), pW (6).
    const char* kMembers = "pA = Allocate(2) pB = Allocate(1) pW = Allocate(6) ";
    struct Case {
        const char* name;
        std::string script;
    };
    std::string fill;  // statements that each leave one item on the stack
    for (int i = 0; i < 250; ++i) fill += "Anim(1) ";
    const Case cases[] = {
        {"scene", R"lua(
            pB:Anim(pB + fTimeScale(1))
            Anim(fExpire(fLess(0.5, pB)))
            pA:Anim(pA + fTimeScale(pA * 2))
            pPosition:Anim(pPosition + fTimeScale(pA))
            pUp:Anim(f2dRotation(pB - 1.5707963))
            pScale:Anim(1.5 - pB * 0.5)
            pColor:Anim(fFade(pB, Color(1, 0.8, 0.2, 1), 1, Color(1, 0.2, 0.1, 0.6), 1,
                              Color(0.3, 0.3, 0.3, 0)))
            pA:Anim(pA / pB - -pA)
            pW:Anim(pW)
        )lua"},
        {"widths that do not match", "pA:Anim(pA + pB) pB:Anim(7)"},
        {"a vector as the scalar", "pB:Anim(3) pA:Anim(pA * pA) pB:Anim(8)"},
        {"values wider than four", "pA:Anim(Vec2(1, 2)) pW:Anim(pW + pW) pB:Anim(9)"},
        {"time scale of a wide value", "pB:Anim(fTimeScale(pW)) pB:Anim(9)"},
        {"division by zero", "pA:Anim(pA / 0) pB:Anim(pB / pB)"},
        {"negative offset", "Anim(CreateValue('assign', {Vec2(1, 2), -3, 2})) pB:Anim(5)"},
        {"past the record", "Anim(CreateValue('assign', {Vec2(1, 2), 18, 2})) pB:Anim(5)"},
        {"NaN offset", "Anim(CreateValue('assign', {Vec2(4, 5), 0 / 0, 2})) pB:Anim(5)"},
        {"too few items", "Anim(CreateValue('add', {})) pB:Anim(6)"},
        {"stack nearly full", fill + "pA:Anim(Vec2(1, 2)) pB:Anim(3)"},
        {"stack full", fill + "Anim(1) Anim(1) Anim(1) pA:Anim(Vec2(1, 2)) pB:Anim(3)"},
        {"comparisons, expiry and rotations",
         "pB:Anim(fLessEqual(pB, 1.25)) Anim(fExpire(fLessEqual(pB, 0.5))) "
         "pA:Anim(f2dRotation(pB * 3)) pB:Anim(fLess(pB, pB))"},
        {"a wide comparison", "pB:Anim(2) pB:Anim(fLess(pA, pB)) pB:Anim(4)"},
        {"a wide expiry", "pB:Anim(2) Anim(fExpire(pA)) pB:Anim(4)"},
        {"a wide rotation", "pB:Anim(2) pA:Anim(f2dRotation(pA)) pB:Anim(4)"},
        {"random and cycles",
         "pA:Anim(fRange(Vec2(0, 0), Vec2(1, 1))) pB:Anim(fOpenCycle(0, 1, 3))"},
        // pB is 3.25, 3.65 and 4.05 in the three records: called functions whose result or
        // failure differs from one particle to the next.
        {"a call whose width differs for the last particle",
         "pA:Anim(fSelect(pB - 3, Vec2(1, 2), 3) + 1) pB:Anim(pB * 2)"},
        {"a call that fails for the last particle",
         "pB:Anim(fSelect(pB * 0.5, 1, 2)) pA:Anim(pA + 1) Anim(fExpire(fLess(4, pB)))"},
        {"a call that fails for the first particle",
         "pA:Anim(fSelect(5.3 - pB, 1, Vec2(1, 2))) pB:Anim(pB - 1) pScale:Anim(-pB)"},
        {"a call whose width differs for the first particle",
         "pA:Anim(fSelect(4.3 - pB, Vec2(1, 2), 1) * 2) pB:Anim(fExpire(fLess(pB, 3.5)))"},
        // Fades, which a batch computes over its lanes when the arguments allow: each of the
        // three particles in another segment, before the first value and past the last.
        {"fades over their segments",
         "pColor:Anim(fFade(pB, Color(1, 0, 0, 1), 3.5, Color(0, 1, 0, 0.5), 0.3, "
         "Color(0, 0, 1, 0), 1, Color(1, 1, 1, 1))) "
         "pA:Anim(fFade(pB - 3.4, Vec2(1, 2), 0.2, Vec2(3, 4))) pB:Anim(fFade(pB, 1, 9, 2))"},
        {"fades with durations of zero and below, and of a position not a number",
         "pA:Anim(fFade(pB, Vec2(1, 2), 0, Vec2(2, 3), -1, Vec2(3, 4), 5, Vec2(4, 5))) "
         "pB:Anim(fFade(pB / 0 * 0, 1, 1, 2))"},
        {"a fade that ends in a duration, failing for the last particle",
         "pB:Anim(fFade(pB, 1, 3.5, 2, 0.3)) pA:Anim(pA + 1)"},
        {"fades whose arguments a particle's call refuses or reads otherwise",
         "pA:Anim(fFade(pB, Vec2(1, 2), 5, 3)) pB:Anim(fFade(pB, 1, Vec2(1, 1), 2)) "
         "pW:Anim(fFade(pB, pW, 5, pW)) pA:Anim(fFade(pA, 1, 1, 2)) pB:Anim(fFade(pB)) "
         "pA:Anim(pA + 1)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Two systems of the same script, so that cycle counters start alike in both runs.
        TLuaParticleSystem first;
        TLuaParticleSystem second;
        const str script((std::string(kMembers) + c.script).c_str());
        ASSERT_TRUE(first.Load(script));
        ASSERT_TRUE(second.Load(script));
        ASSERT_FALSE(first.GetAnimStream().empty());
        ASSERT_EQ(first.GetStride(), 19);
        std::vector<std::vector<float>> records;
        for (int p = 0; p < 3; ++p) {
            std::vector<float> r(19);
            for (int i = 0; i < 19; ++i) r[i] = 0.25f * float(i + 1) + float(p) * 0.4f;
            records.push_back(r);
        }
        const TRun expected = RunPass(first, records, TMode::kEntries, 17);
        const TRun byPlan = RunPass(second, records, TMode::kPlan, 17);
        TParticleStreamPlan plan;
        plan.Build(first.GetAnimStream());
        if (plan.IsSplittable()) {
            TLuaParticleSystem third;
            ASSERT_TRUE(third.Load(script));
            const TRun byBatch = RunPass(third, records, TMode::kBatch, 17);
            for (size_t p = 0; p < records.size(); ++p) {
                SCOPED_TRACE(p);
                EXPECT_EQ(Bits(byBatch.records[p]), Bits(expected.records[p])) << "batch";
                EXPECT_EQ(byBatch.alive[p], expected.alive[p]) << "batch";
            }
        }
        for (size_t p = 0; p < records.size(); ++p) {
            SCOPED_TRACE(p);
            EXPECT_EQ(Bits(byPlan.records[p]), Bits(expected.records[p]));
            EXPECT_EQ(byPlan.alive[p], expected.alive[p]);
            EXPECT_EQ(byPlan.base[p], expected.base[p]);
            EXPECT_EQ(byPlan.top[p], expected.top[p]);
        }
        ASSERT_EQ(byPlan.items.size(), expected.items.size());
        for (size_t i = 0; i < byPlan.items.size(); ++i) {
            if (Bits(byPlan.items[i]) != Bits(expected.items[i])) {
                ADD_FAILURE() << "stack item " << i << " differs";
                break;
            }
        }
    }
}

// Only streams whose every entry reads and writes nothing but the particle's own record and
// the values it pushed may run for two particles at once.
TEST(ParticleStreamPlan, SplitsOnlyStreamsThatTouchTheirOwnParticle) {
    const struct {
        const char* name;
        const char* script;
        bool splittable;
    } kCases[] = {
        {"the scene",
         "pB:Anim(pB + fTimeScale(1)) Anim(fExpire(fLess(2, pB))) pA:Anim(pA - pA / 2) "
         "pUp:Anim(f2dRotation(pB - 1.5707963)) pScale:Anim(1.5 - pB * 0.5) "
         "pColor:Anim(fFade(pB, Color(1, 0.8, 0.2, 1), 1, Color(0.3, 0.3, 0.3, 0)))",
         true},
        {"selections, colours and distances",
         "pB:Anim(fSelect(fLessEqual(pB, 1), 2, 3)) pColor:Anim(fHsl(pB, 1, 0.5)) "
         "pColor:Anim(fAlpha(pColor, 0.5)) pB:Anim(fDistance(pA, Vec2(1, 2)) + fAge()) "
         "pA:Anim(fVec(pB, -pB))",
         true},
        {"a random range", "pB:Anim(pB + 1) pA:Anim(fRange(Vec2(0, 0), Vec2(1, 1)))", false},
        {"a random pick", "pB:Anim(fPick(1, 2, 3))", false},
        {"a random point", "pA:Anim(f2dRadius(3))", false},
        {"an open cycle's counter", "pB:Anim(fOpenCycle(0, 1, 3))", false},
        {"a closed cycle's counter", "pB:Anim(fClosedCycle(0, 1, 3))", false},
        {"a log line", "Anim(fDebug(pB))", false},
        {"an index that may name a parameter", "pB:Anim(pW[2])", false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        TLuaParticleSystem s;
        ASSERT_TRUE(s.Load(
            str((std::string("pA = Allocate(2) pB = Allocate(1) pW = Allocate(6) ") + c.script)
                    .c_str())));
        ASSERT_FALSE(s.GetAnimStream().empty());
        TParticleStreamPlan plan;
        plan.Build(s.GetAnimStream());
        EXPECT_EQ(plan.IsSplittable(), c.splittable);
    }
}

// A pass over a collection large enough to go on two threads leaves the records and lists a
// pass on one thread leaves: the same effect once as it is and once with an entry that writes
// nothing but keeps its pass on one thread (a cycle's counter).
TEST(ParticleStreamPlan, SplitPassAnimatesAsOneWalk) {
    const std::string effect = R"lua(
        SetNumParticles(6000)
        pV = Allocate(2)
        pAge = Allocate(1)
        pPosition:Init(fRange(Vec2(0, 0), Vec2(600, 400)))
        pV:Init(f2dRotation(fRange(0, 6.2831853)) * fRange(20, 120))
        pAge:Init(fRange(0, 0.5))
        pAge:Anim(pAge + fTimeScale(1))
        Anim(fExpire(fLess(1, pAge)))
        pPosition:Anim(pPosition + fTimeScale(pV))
        pUp:Anim(f2dRotation(pAge * 3))
        pColor:Anim(fFade(pAge, Color(1, 0.8, 0.2, 1), 1, Color(0.3, 0.3, 0.3, 0)))
        function Update(dt) CreateParticles(6000 * dt) end
    )lua";
    std::vector<std::vector<float>> records[2];
    std::vector<long> order[2];
    for (int run = 0; run < 2; ++run) {
        SCOPED_TRACE(run);
        const uint32_t seed[4] = {7, 8, 9, 10};
        GetParticleRandom().SeedArray(seed, 4);
        TLuaParticleSystem s;
        ASSERT_TRUE(s.Load(str((effect + (run == 1 ? "Anim(fOpenCycle(0, 1, 3))" : "")).c_str())));
        TParticleStreamPlan plan;
        plan.Build(s.GetAnimStream());
        ASSERT_EQ(plan.IsSplittable(), run == 0);
        for (int step = 0; step < 90; ++step) s.Update(17);
        ASSERT_GT(s.GetParticleCount(), 2048u);
        const TParticleCollection& c = s.GetCollection();
        const int stride = c.GetRecordSize() / int(sizeof(float));
        for (auto it = c.GetLiveList().Begin(); it.Get() != nullptr; ++it) {
            order[run].push_back((*it - c.GetBuffer()) / stride);
            records[run].emplace_back(*it, *it + stride);
        }
        for (auto it = c.GetFreeList().Begin(); it.Get() != nullptr; ++it) {
            order[run].push_back(-1 - (*it - c.GetBuffer()) / stride);
        }
    }
    EXPECT_EQ(order[0], order[1]);
    ASSERT_EQ(records[0].size(), records[1].size());
    for (size_t i = 0; i < records[0].size(); ++i) {
        if (Bits(records[0][i]) != Bits(records[1][i])) {
            ADD_FAILURE() << "particle " << i << " differs";
            break;
        }
    }
}

}  // namespace
}  // namespace VR50
