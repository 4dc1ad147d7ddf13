/*
 * Checks the functions that particle streams are built from, first one at a time and then chained.
 * Single calls go through a TCallRig, which takes the arguments as lists of floats and exposes the
 * stack window, the record and the environment afterwards. Chained calls go through
 * RunParticleStream, where the entries work on one stack and one record, and a failing entry ends
 * the run. The random test seeds the shared generator and draws from a twin in step with it, so
 * the order and number of draws are part of what it checks. The last test covers the list of
 * widths and offsets on its own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ParticleTestSupport.h"
#include "core/base/Color.h"
#include "core/base/Random.h"
#include "core/particles/ParticleFunction.h"

namespace VR50 {
namespace {

using test::TCallRig;
using test::TParticleLog;
using Args = std::vector<std::vector<float>>;

// One row of the table below. Each inner list of args is one stack item, and the list's length is
// the item's width. When ok is false, result isn't compared, because the loop moves on once it has
// checked the stack.
struct TFunctionCase {
    const char* label;
    // The class id is also the factory: &FAdd::Create identifies the class for IsClass and, when
    // called, makes a new instance that the caller must own.
    TParticleFunction::TClassId factory;
    Args args;
    bool ok;
    std::vector<float> result;  // empty: pushes nothing
    // Matters to the time-dependent rows: with 20, age pushes 20 and timescale turns {0, 500} into
    // {0, 500 * 20 / 1000} = {0, 10}.
    uint32_t elapsed = 0;
};

TEST(ParticleFunction, ResultsAndStackEffects) {
    // The expected colour comes from HslToRgb itself, so the "hsl" row checks how the function
    // passes its four floats on, not the conversion.
    const TColorF hsl = HslToRgb(0.25f, 0.5f, 0.5f, 0.75f);
    // Fade takes a time, then values with durations between them. At time 5, {1} {0} {2} {10} {4}
    // is past its zero-length first leg and halfway through the second: 2 + (4 - 2) * 5 / 10 = 3.
    // Vectors blend float by float: time 1 of 4 gives 0 + 4 * 0.25 = 1 and 10 + 20 * 0.25 = 15.
    // The index of vindex counts from 1, while select counts its values from 0. vec takes one
    // float from its argument however wide it is, so {4, 5, 6} alone gives {4}.
    const TFunctionCase cases[] = {
        {"add vec2", &FAdd::Create, {{1, 2}, {3, 4}}, true, {4, 6}},
        {"add one argument", &FAdd::Create, {{1, 2}}, false, {}},
        {"add second too narrow reads past the stack", &FAdd::Create, {{1, 2}, {3}}, false, {}},
        {"sub", &FSub::Create, {{5, 1, 2}, {1, 1, 1}}, true, {4, 0, 1}},
        {"mul by scalar", &FMul::Create, {{1, 2}, {3}}, true, {3, 6}},
        {"mul scalar not 1 wide", &FMul::Create, {{1, 2}, {3, 3}}, false, {}},
        {"div", &FDiv::Create, {{1, 2}, {2}}, true, {0.5f, 1}},
        {"div by zero is IEEE", &FDiv::Create, {{1}, {0}}, true, {INFINITY}},
        {"unm", &FUnm::Create, {{1, -2, 3}}, true, {-1, 2, -3}},
        {"lt equal", &FLt::Create, {{1}, {1}}, true, {0}},
        {"lt less", &FLt::Create, {{1}, {2}}, true, {1}},
        {"lt unordered", &FLt::Create, {{NAN}, {2}}, true, {0}},
        {"lt wide", &FLt::Create, {{1, 1}, {2}}, false, {}},
        {"le equal", &FLe::Create, {{1}, {1}}, true, {1}},
        {"vindex 2", &FVIndex::Create, {{5, 6, 7}, {2}}, true, {6}},
        {"vindex 0", &FVIndex::Create, {{5, 6, 7}, {0}}, false, {}},
        {"vindex past end", &FVIndex::Create, {{5, 6, 7}, {4}}, false, {}},
        {"vec of scalars", &FVec::Create, {{1}, {2}, {3}}, true, {1, 2, 3}},
        {"vec of one 3-wide value", &FVec::Create, {{4, 5, 6}}, true, {4}},
        {"vec of nothing", &FVec::Create, {}, false, {}},
        {"vec of five", &FVec::Create, {{1}, {2}, {3}, {4}, {5}}, false, {}},
        {"alpha",
         &FAlpha::Create,
         {{0.1f, 0.2f, 0.3f, 0.9f}, {0.5f}},
         true,
         {0.1f, 0.2f, 0.3f, 0.5f}},
        {"alpha of a 2-wide colour", &FAlpha::Create, {{1, 2}, {3}}, false, {}},
        {"select 1", &FSelect::Create, {{1}, {10, 11}, {20, 21}}, true, {20, 21}},
        {"select 0", &FSelect::Create, {{0}, {10}, {20, 21}}, true, {10}},
        {"select past the values", &FSelect::Create, {{2}, {10}, {20}}, false, {}},
        {"select negative", &FSelect::Create, {{-1}, {10}}, false, {}},
        {"pick one", &FPick::Create, {{7, 8}}, true, {7, 8}},
        {"pick none", &FPick::Create, {}, false, {}},
        {"fade before start", &FFade::Create, {{-5}, {0}, {100}, {1}}, true, {0}},
        {"fade halfway", &FFade::Create, {{50}, {0}, {100}, {1}}, true, {0.5f}},
        {"fade at end", &FFade::Create, {{100}, {0}, {100}, {1}}, true, {1}},
        {"fade after end", &FFade::Create, {{150}, {0}, {100}, {1}}, true, {1}},
        {"fade zero duration", &FFade::Create, {{0}, {1}, {0}, {2}, {10}, {4}}, true, {2}},
        {"fade second leg", &FFade::Create, {{5}, {1}, {0}, {2}, {10}, {4}}, true, {3}},
        {"fade vectors", &FFade::Create, {{1}, {0, 10}, {4}, {4, 30}}, true, {1, 15}},
        {"fade single value", &FFade::Create, {{42}, {3, 4}}, true, {3, 4}},
        {"fade no value", &FFade::Create, {{1}}, false, {}},
        {"distance", &FDistance::Create, {{0, 0}, {3, 4}}, true, {5}},
        {"distance one argument", &FDistance::Create, {{3, 4}}, false, {}},
        {"rotation 0", &F2dRotation::Create, {{0}}, true, {1, 0}},
        {"rotation wide", &F2dRotation::Create, {{0, 1}}, false, {}},
        {"radius second argument not 2 wide", &F2dRadius::Create, {{1}, {1}}, false, {}},
        {"radius wide", &F2dRadius::Create, {{1, 1}}, false, {}},
        {"range of equal bounds", &FRange::Create, {{3, 4}, {3, 4}}, true, {3, 4}},
        {"range widths differ", &FRange::Create, {{3, 4}, {3}}, false, {}},
        {"timescale", &FTimeScale::Create, {{0, 500}}, true, {0, 10}, 20},
        {"timescale two arguments", &FTimeScale::Create, {{1}, {1}}, false, {}, 20},
        {"age", &FAge::Create, {}, true, {20}, 20},
        {"age with an argument", &FAge::Create, {{1}}, false, {}, 20},
        {"expire 0", &FExpire::Create, {{0}}, true, {0}},
        {"expire 2", &FExpire::Create, {{2}}, true, {1}},
        {"expire unordered", &FExpire::Create, {{NAN}}, true, {1}},
        {"expire wide", &FExpire::Create, {{1, 1}}, false, {}},
        {"hsl", &FHSL::Create, {{0.25f, 0.5f, 0.5f, 0.75f}}, true, {hsl.r, hsl.g, hsl.b, hsl.a}},
        {"cycle steps not after b", &FOpenCycle::Create, {{0, 0}, {1}, {4}}, false, {}},
    };
    for (const TFunctionCase& c : cases) {
        SCOPED_TRACE(c.label);
        // A new instance for each row, so a function that keeps a counter can't carry it into the
        // next row.
        std::unique_ptr<TParticleFunction> f(c.factory());
        TCallRig rig;
        rig.env.elapsed = c.elapsed;
        const bool ok = rig.Call(*f, c.args);
        // An ASSERT leaves the whole test, so the rows after a wrong outcome don't run; a failed
        // EXPECT further down lets the loop go on.
        ASSERT_EQ(ok, c.ok);
        if (!ok) {
            // Nothing pushed, the window and the items below it untouched.
            EXPECT_EQ(rig.ctx.base, 0);
            EXPECT_EQ(rig.ctx.top, c.args.size());
            continue;
        }
        std::vector<uint8_t> widths;
        for (const auto& a : c.args) widths.push_back(static_cast<uint8_t>(a.size()));
        // GetParamCount must foretell the width of the result from the argument widths alone,
        // without evaluating: two arguments of width 2 give 2 for add, three of width 1 give 3 for
        // vec.
        EXPECT_EQ(f->GetParamCount(static_cast<uint8_t>(widths.size()), widths.data()),
                  c.result.size());
        // The result replaces the arguments.
        ASSERT_EQ(rig.ctx.top, 1);
        // base tells the outcomes apart: it is 1 once a result has been pushed, but stays 0 after
        // a failed call or one that pushes nothing, such as FAssign.
        ASSERT_EQ(rig.ctx.base, 1);
        const std::vector<float> got = rig.Item(0);
        ASSERT_EQ(got.size(), c.result.size());
        for (size_t i = 0; i < got.size(); ++i) {
            // Infinity minus infinity is NaN, which no tolerance can accept, so the division by
            // zero is compared exactly.
            if (std::isinf(c.result[i])) {
                EXPECT_EQ(got[i], c.result[i]);
            } else {
                EXPECT_NEAR(got[i], c.result[i], 1e-6f) << "float " << i;
            }
        }
    }
}

// FAdd has a class identity of its own below the base class. FPush and FGetParticleParam report
// the base's name and id, so IsClass can't tell those two apart.
TEST(ParticleFunction, ClassNamesAndIdentity) {
    std::unique_ptr<TParticleFunction> add(FAdd::Create());
    EXPECT_STREQ(add->GetClassName(), "FAdd");
    EXPECT_TRUE(add->IsClass(&FAdd::Create));
    EXPECT_TRUE(add->IsKindOf(TParticleFunction::ClassId()));
    EXPECT_FALSE(add->IsKindOf(&FSub::Create));
    const float one = 1.0f;
    FPush<float> push(&one);
    EXPECT_STREQ(push.GetClassName(), "TParticleFunction");
    EXPECT_TRUE(push.IsClass(TParticleFunction::ClassId()));
    FGetParticleParam member(0, 2);
    EXPECT_STREQ(member.GetClassName(), "TParticleFunction");
    // The width is the constructor's second argument and doesn't depend on the arguments, hence
    // the null list.
    EXPECT_EQ(member.GetParamCount(0, nullptr), 2);
}

// The arguments are start, end and number of steps. The open cycle divides by the steps, so 4
// steps give 0, 0.25, 0.5, 0.75 and wrap before reaching 1. The closed one divides by steps - 1,
// so 3 steps give 0, 0.5, 1 and include the end.
TEST(ParticleFunction, CyclesWalkTheirOwnCounters) {
    FOpenCycle open;
    FClosedCycle closed;
    const float openWant[] = {0, 0.25f, 0.5f, 0.75f, 0, 0.25f};
    const float closedWant[] = {0, 0.5f, 1, 0};
    for (float want : openWant) {
        // The rig is new on each pass but the function isn't: the position in the cycle lives in
        // the function object, so two objects advance independently.
        TCallRig rig;
        ASSERT_TRUE(rig.Call(open, {{0}, {1}, {4}}));
        EXPECT_FLOAT_EQ(rig.Item(0)[0], want);
    }
    for (float want : closedWant) {
        TCallRig rig;
        ASSERT_TRUE(rig.Call(closed, {{0}, {1}, {3}}));
        EXPECT_FLOAT_EQ(rig.Item(0)[0], want);
    }
    // Vectors: only the first float of the interpolated vector is pushed.
    FOpenCycle vec;
    // The first call uses up step 0, so the second is at step 1 of 4 and its first float is 0 + (4
    // - 0) * 1 / 4 = 1.
    TCallRig first;
    ASSERT_TRUE(first.Call(vec, {{0, 10, 20}, {4, 50, 60}, {4}}));
    TCallRig second;
    ASSERT_TRUE(second.Call(vec, {{0, 10, 20}, {4, 50, 60}, {4}}));
    EXPECT_EQ(second.Item(0), std::vector<float>{1.0f});
}

// The reference generator gets the same seed and must make the same draws in the same order as the
// functions: two for the range, one for the radius, one for the pick. An extra or missing draw in
// one function shifts the expected values of those after it.
TEST(ParticleFunction, RandomFunctionsFollowTheSharedGenerator) {
    GetParticleRandom().Seed(77);
    TRandom reference;
    reference.Seed(77);

    FRange range;
    TCallRig rig;
    ASSERT_TRUE(rig.Call(range, {{0, 10}, {10, 30}}));
    // A range draws once per float, in order, so each float gets its own random position between
    // its bounds: 0 to 10 for the first, 10 to 30 for the second.
    const float u0 = static_cast<float>(reference.Next() * 2.3283063671497593e-10);
    const float u1 = static_cast<float>(reference.Next() * 2.3283063671497593e-10);
    EXPECT_EQ(rig.Item(0), (std::vector<float>{0 + (10 - 0) * u0, 10 + (30 - 10) * u1}));

    F2dRadius radius;
    TCallRig rig2;
    ASSERT_TRUE(rig2.Call(radius, {{2}}));
    const float u = static_cast<float>(reference.Next() * 2.3283063671497593e-10);
    // The comparison below is exact, so the rounding has to match too: the angle is narrowed to
    // float first, and its sine and cosine are then taken in double.
    const float a = static_cast<float>(2.0 * u * 3.1415927410125732);
    EXPECT_EQ(rig2.Item(0), (std::vector<float>{static_cast<float>(std::cos(double(a)) * 2),
                                                static_cast<float>(std::sin(double(a)) * 2)}));

    FPick pick;
    TCallRig rig3;
    ASSERT_TRUE(rig3.Call(pick, {{1}, {2, 2}, {3}}));
    // Truncation turns the draw into an index: 0.5 * 3 = 1.5 picks item 1, the two-float value.
    // The items may differ in width, as the result takes the width of the one picked.
    const int j = static_cast<int>(reference.NextDouble() * 3);
    const std::vector<std::vector<float>> values = {{1}, {2, 2}, {3}};
    EXPECT_EQ(rig3.Item(0), values[j]);
}

TEST(ParticleFunction, RecordMembers) {
    // Record: member 0 two floats at 0, member 1 three floats at 2; length 5.
    TCallRig rig({2, 3});
    rig.record = {1, 2, 3, 4, 5};

    // The arguments are an offset into the record and a width: 2 and 3 cover floats 2 to 4. The
    // next one, 4 and 2, would end at 6 in a record of 5.
    FGetParticleParam member(2, 3);
    ASSERT_TRUE(rig.Call(member, {}));
    EXPECT_EQ(rig.Item(0), (std::vector<float>{3, 4, 5}));

    FGetParticleParam pastEnd(4, 2);
    EXPECT_FALSE(rig.Call(pastEnd, {}));

    // index reads past the member into the next one, but not past the record.
    FIndex index;
    // The arguments are a member's offset and an index from 1, so the float read is offset + index
    // - 1: 0 + 3 - 1 = 2, which holds 3. Offset 2 with index 4 gives 5, one past the last float.
    ASSERT_TRUE(rig.Call(index, {{0}, {3}}));
    EXPECT_EQ(rig.Item(0), std::vector<float>{3});
    TParticleLog log;
    EXPECT_FALSE(rig.Call(index, {{2}, {4}}));
    EXPECT_TRUE(log.Contains("..\\core\\luaparticlesystem("));
    EXPECT_TRUE(log.Contains("): Out of range parameter index [4]"));

    FNewIndex newIndex;
    // Uses the same position rule as FIndex and also pushes the value written: 2 + 2 - 1 = 3, so
    // record[3] becomes 9.
    ASSERT_TRUE(rig.Call(newIndex, {{2}, {2}, {9}}));
    EXPECT_EQ(rig.Item(0), std::vector<float>{9});
    EXPECT_EQ(rig.record[3], 9);
    // Writes outside the record are refused.
    EXPECT_FALSE(rig.Call(newIndex, {{2}, {4}, {9}}));
    // Both this call and the next come to position -1: 0 + 0 - 1 and -1 + 1 - 1. The lower bound
    // has to be checked on the sum, not just on the index.
    EXPECT_FALSE(rig.Call(newIndex, {{0}, {0}, {9}}));
    EXPECT_FALSE(rig.Call(newIndex, {{-1}, {1}, {9}}));

    FAssign assign;
    // The arguments are the value, the offset and the width. The rig keeps its record between
    // calls, so this also overwrites the 9 stored above.
    ASSERT_TRUE(rig.Call(assign, {{7, 8, 9}, {2}, {3}}));
    EXPECT_EQ(rig.ctx.base, 0);  // pushes nothing; the caller drops the arguments
    EXPECT_EQ(rig.record, (std::vector<float>{1, 2, 7, 8, 9}));
    EXPECT_FALSE(rig.Call(assign, {{7, 8, 9}, {3}, {3}}));  // would end past the record
    EXPECT_FALSE(rig.Call(assign, {{7}, {-1}, {1}}));
    ASSERT_TRUE(rig.Call(assign, {{}, {4}, {0}}));  // nothing to copy
    EXPECT_EQ(rig.record, (std::vector<float>{1, 2, 7, 8, 9}));
}

TEST(ParticleFunction, ReportsThroughTheLog) {
    TParticleLog log;
    FHSL hsl;
    TCallRig rig;
    // A single argument of the wrong width and a wrong number of arguments are reported by
    // different messages, so each call here reaches just one of the two checks.
    EXPECT_FALSE(rig.Call(hsl, {{1, 2, 3}}));
    EXPECT_TRUE(log.Contains("fHsl: Parameter not a Color() value"));
    EXPECT_FALSE(rig.Call(hsl, {{1}, {2}}));
    EXPECT_TRUE(log.Contains("fHsl: Wrong number of parameters. Expecting 1, found 2"));

    FDebug debug;
    ASSERT_TRUE(rig.Call(debug, {{1, 2}, {3}}));
    EXPECT_EQ(rig.ctx.top, 2);  // pushes nothing; the caller drops the arguments
    EXPECT_TRUE(log.Contains("Particle Values: (1.000000,2.000000) (3.000000) "));
    ASSERT_TRUE(rig.Call(debug, {}));
    EXPECT_TRUE(log.Contains("Particle Values: \n"));
}

// A parameter function that pushes a fixed 2-float value, as the game's emitter position.
class TFixedParam : public TParticleFunction {
public:
    uint8_t GetParamCount(uint8_t, const uint8_t*) const override { return 2; }
    bool Evaluate(TParticleEnv&, TParticleEvalContext& ctx) override {
        const float v[2] = {7, 9};
        return ctx.Push(v, 2);
    }
};

// Every stream here runs with the same ctx and stack, so the checks also depend on each run
// starting afresh from what the last one left.
TEST(ParticleFunction, StreamsStopOnFailureAndNeverLeaveTheStack) {
    TParticleStack stack;
    TParticleEnv env;
    std::vector<uint8_t> widths = {1};
    // The layout points at the vector's bytes, so the vector must outlive env. SetWidths is still
    // needed to set the count and offsets, even though the widths are already in place.
    env.layout.widths = widths.data();
    (void)env.layout.SetWidths(0, widths.data(), 1);
    env.layout.dataSize = 1;
    float record[1] = {0};
    TParticleEvalContext ctx;

    auto push = [](float v) {
        TParticleStreamEntry e;
        e.function = std::make_shared<FPush<float>>(&v);
        return e;
    };
    // The entry takes ownership of the raw pointer, so each call needs a fresh Create. argCount is
    // the number of stack items the entry consumes.
    auto call = [](TParticleFunction* f, uint8_t n) {
        TParticleStreamEntry e;
        e.function.reset(f);
        e.argCount = n;
        return e;
    };

    // expire(2) kills, yet the assign after it still runs in that pass.
    TParticleStream s1;
    s1.push_back(push(2));
    s1.push_back(call(FExpire::Create(), 1));
    // Value 5, offset 0 and width 1 for the assign. The result of expire stays on the stack
    // beneath them and isn't among the three items taken.
    s1.push_back(push(5));
    s1.push_back(push(0));
    s1.push_back(push(1));
    s1.push_back(call(FAssign::Create(), 3));
    stack.Begin(true);
    RunParticleStream(s1, env, ctx, nullptr, stack.Values(), record);
    EXPECT_EQ(env.alive, 0);
    EXPECT_EQ(record[0], 5);

    // An entry that finds fewer items than it needs stops the stream.
    TParticleStream s2;
    s2.push_back(push(3));
    // Only one item is on the stack here, but three are needed. The entries after it form a valid
    // assign of 6 to record[0], so the 0 found below proves that they never ran.
    s2.push_back(call(FAssign::Create(), 3));
    s2.push_back(push(6));
    s2.push_back(push(0));
    s2.push_back(push(1));
    s2.push_back(call(FAssign::Create(), 3));
    record[0] = 0;
    RunParticleStream(s2, env, ctx, nullptr, stack.Values(), record);
    EXPECT_EQ(record[0], 0);
    // The first stream left alive at 0, so the 1 here shows that a run sets it again before its
    // first entry.
    EXPECT_EQ(env.alive, 1);

    // 300 pushes: the 256th has no room and stops the stream inside the stack.
    TParticleStream s3;
    for (int i = 0; i < 300; ++i) s3.push_back(push(static_cast<float>(i)));
    RunParticleStream(s3, env, ctx, nullptr, stack.Values(), record);
    EXPECT_EQ(ctx.top, 255);

    // Wide members fill the 1020 floats before the entries run out.
    std::vector<uint8_t> wide = {200};
    std::vector<float> bigRecord(200, 1.0f);
    TParticleEnv wideEnv;
    wideEnv.layout.widths = wide.data();
    (void)wideEnv.layout.SetWidths(0, wide.data(), 1);
    wideEnv.layout.dataSize = 200;
    TParticleStream s4;
    // Each entry pushes the whole 200-float record. Ten entries are far below the limit of 255, so
    // only the float space can stop this stream: 5 * 200 = 1000 fits, 1200 doesn't.
    for (int i = 0; i < 10; ++i) {
        TParticleStreamEntry e;
        e.function = std::make_shared<FGetParticleParam>(0, 200);
        s4.push_back(e);
    }
    RunParticleStream(s4, wideEnv, ctx, nullptr, stack.Values(), bigRecord.data());
    EXPECT_EQ(ctx.top, 5);  // 5 x 200 floats fit in 1020, the sixth does not

    // A parameter member without an owner fails instead of reading anything.
    TParticleStream s5;
    TParticleStreamEntry e;
    e.function = std::make_shared<FGetParticleParam>(-1, 2);
    s5.push_back(e);
    RunParticleStream(s5, env, ctx, nullptr, stack.Values(), record);
    // The stream before left top at 5, so 0 means both that the run began with an empty stack and
    // that the failed entry pushed nothing.
    EXPECT_EQ(ctx.top, 0);
}

// The offsets are running sums of the widths: 2, 1, 4 give 0, 2, 3, 7. The offset at index count
// is therefore the total number of floats.
TEST(ParticleFunction, ValueListsKeepOffsetsInStep) {
    uint8_t own[8] = {};
    TParticleValues v;
    // The list doesn't bring its own room for widths: the caller supplies the array, which must
    // hold as many entries as will be set.
    v.widths = own;
    const uint8_t w[] = {2, 1, 4};
    ASSERT_TRUE(v.SetWidths(0, w, 3));
    EXPECT_EQ(v.count, 3u);
    EXPECT_EQ(v.GetOffset(1), 2u);
    EXPECT_EQ(v.GetOffset(3), 7u);
    const uint8_t one = 3;
    // Setting widths from position 1 also cuts the list off after them: the count becomes 1 + 1 =
    // 2, the old width 4 is gone, and the total is 2 + 3 = 5.
    ASSERT_TRUE(v.SetWidths(1, &one, 1));
    EXPECT_EQ(v.count, 2u);
    EXPECT_EQ(v.GetOffset(2), 5u);
    // Past 255 entries the offsets table would overflow: refused.
    std::vector<uint8_t> many(300, 1);
    // Holds 300 entries, so the refusal of 256 comes from the limit on the count and not from a
    // shortage of room in this array.
    uint8_t big[300] = {};
    v.widths = big;
    EXPECT_FALSE(v.SetWidths(0, many.data(), 256));
    EXPECT_TRUE(v.SetWidths(0, many.data(), 255));
}

}  // namespace
}  // namespace VR50
