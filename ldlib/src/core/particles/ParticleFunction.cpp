/*
 * Evaluates compiled particle expressions: postfix streams of function objects working on a small
 * stack of float items. An entry takes its arguments from the top of the stack and leaves its
 * result in their place; FAssign and FNewIndex carry values into the particle's record, and
 * FExpire clears the alive flag. RunParticleStream runs a stream as it stands, while
 * TParticleStreamPlan turns it into steps and runs them for one particle (Run) or for a group in
 * lockstep (RunBatch). These ways must agree in checks and arithmetic, so a change to an inlined
 * function's Evaluate has to be repeated in Resume and RunBatch.
 */
#include "core/particles/ParticleFunction.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <typeinfo>

#include "core/base/Color.h"
#include "core/base/Log.h"
#include "core/particles/LuaParticleSystem.h"

namespace VR50 {

namespace {

// Where the particle functions say their checks are; log readers search for this name.
constexpr const char* kReportFile = "..\\core\\luaparticlesystem";

// The slot is a function-local static, so it is ready at the first call whatever the order in
// which files are initialised. GetParticleRandom fills it and ReleaseParticleRandom empties it.
std::unique_ptr<TRandom>& RandomSlot() {
    static std::unique_ptr<TRandom> random;
    return random;
}

// The unit vector of an angle, (cos a, sin a), in single precision: a rotation runs once per
// particle and frame, and a float's angle has no more digits for double sin and cos to keep.
inline void UnitVector(float a, float r[2]) {
    float s = 0.0f;
    float c = 0.0f;
    ::sincosf(a, &s, &c);
    r[0] = c;
    r[1] = s;
}

// Truncation toward zero that cannot overflow: NaN reads 0, large values clamp.
int32_t Trunc(float x) {
    if (std::isnan(x)) return 0;
    // As a float, 2147483647 rounds up to 2147483648, so this catches exactly the large values an
    // int32_t cannot hold; the largest float below it, 2147483520, converts normally.
    if (x >= 2147483647.0f) return std::numeric_limits<int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(x);
}

// Its address matters, not its result: it serves as the class id of the base class, as the address
// of Create does for a concrete class.
TParticleFunction* BaseClassId() {
    return nullptr;
}

// u in [0, 1) from one 32-bit draw, as the random functions use it.
float UnitFromDraw() {
    // The factor lies a little below 2^-32, so even the largest draw, 4294967295, becomes a float
    // under 1 instead of being rounded up to it.
    return static_cast<float>(static_cast<double>(GetParticleRandom().Next()) *
                              2.3283063671497593e-10);
}

// Element-wise a op b for the functions whose second operand follows the first.
template <class Op>
bool BinaryVector(TParticleEvalContext& ctx, Op op) {
    // The operands lie side by side, so one request for 2w floats covers both. The second width is
    // not compared: a 3-float vector plus a scalar needs 6 floats where 4 are left and is refused,
    // while a wider second operand contributes its first w floats.
    if (ctx.argCount != 2) return false;
    const uint8_t w = ctx.ArgWidth(0);
    if (w > 4) return false;
    const float* a = ctx.Floats(ctx.ArgStart(0), 2u * w);
    if (a == nullptr) return false;
    float r[4];
    for (uint8_t i = 0; i < w; ++i) r[i] = op(a[i], a[w + i]);
    return ctx.Push(r, w);
}

// a op s for a vector a and a scalar s.
template <class Op>
bool VectorScalar(TParticleEvalContext& ctx, Op op) {
    // The scalar has to come second, straight behind the vector's floats, which is why it is read
    // at a[w]. A scalar first and a vector second is refused, so the order of the operands matters
    // even for a product.
    if (ctx.argCount != 2 || ctx.ArgWidth(1) != 1) return false;
    const uint8_t w = ctx.ArgWidth(0);
    if (w > 4) return false;
    const float* a = ctx.Floats(ctx.ArgStart(0), w + 1u);
    if (a == nullptr) return false;
    const float s = a[w];
    float r[4];
    for (uint8_t i = 0; i < w; ++i) r[i] = op(a[i], s);
    return ctx.Push(r, w);
}

// Pushes the answer as a float, 1 or 0, a form that FExpire and FSelect can take as their
// argument. A comparison with NaN is false and so pushes 0.
bool Compare(TParticleEvalContext& ctx, bool lessEqual) {
    if (ctx.argCount != 2 || ctx.ArgWidth(0) != 1 || ctx.ArgWidth(1) != 1) return false;
    const float* a = ctx.Floats(ctx.ArgStart(0), 2);
    if (a == nullptr) return false;
    const float r = (lessEqual ? a[0] <= a[1] : a[0] < a[1]) ? 1.0f : 0.0f;
    return ctx.Push(&r, 1);
}

// The shared step of the open and closed cycles.
bool CycleStep(TParticleEvalContext& ctx, uint32_t& counter, bool closed) {
    if (ctx.argCount != 3) return false;
    const uint8_t w = ctx.ArgWidth(0);
    if (ctx.ArgWidth(1) != w || w > 4 || w == 0) return false;
    const float* a = ctx.Floats(ctx.ArgStart(0), 2u * w + 1u);
    if (a == nullptr) return false;
    const float* b = a + w;
    const float n = b[w];
    float c = static_cast<float>(counter);
    // With n = 4 the closed cycle runs t through 0, 1/3, 2/3 and 1 and so reaches the second
    // value, while the open one gives 0, 0.25, 0.5 and 0.75 and starts over before reaching it.
    const float t = closed ? c / (n - 1.0f) : c / n;
    float r[4];
    for (uint8_t i = 0; i < w; ++i) r[i] = a[i] + (b[i] - a[i]) * t;
    // The counter belongs to the function object, not to a particle, so successive evaluations
    // take successive steps whichever particle they are for. It goes back to 0 on reaching n, and
    // also before a float too large for uint32_t would be converted.
    c = c + 1.0f;
    if (c >= n || c >= 4294967295.0f) c = 0.0f;
    counter = static_cast<uint32_t>(c);
    return ctx.Push(r, 1);
}

}  // namespace

// ---- failure reporter -----------------------------------------------------------------------

void TFailure::ReportAt(const str& message, int line, const char* sourceFile) const {
    WriteLogLine(TypedFormat(str("%s(%d): %s"), str(sourceFile), line, message));
}

void TFailure::Report(const str& message) const {
    WriteLogLine(message);
}

const TFailure& TFailure::Instance() {
    static const TFailure failure;
    return failure;
}

// ---- shared generator -----------------------------------------------------------------------

TRandom& GetParticleRandom() {
    std::unique_ptr<TRandom>& slot = RandomSlot();
    // Seeded from a fresh GUID, so each new generator starts a sequence of its own. After
    // ReleaseParticleRandom the next call makes and seeds another one, so a reference from an
    // earlier call must not be kept across a release.
    if (!slot) {
        slot = std::make_unique<TRandom>();
        uint32_t words[4];
        CreateGuid(words);
        slot->SeedArray(words, 4);
    }
    return *slot;
}

void ReleaseParticleRandom() {
    RandomSlot().reset();
}

bool HasParticleRandom() {
    return RandomSlot() != nullptr;
}

// ---- values, stack, context -----------------------------------------------------------------

bool TParticleValues::SetWidths(uint32_t first, const uint8_t* newWidths, uint32_t n) {
    // Subtracting from kMaxEntries, rather than adding n to first, keeps the check from wrapping
    // when n is huge.
    if (first > kMaxEntries || n > kMaxEntries - first || widths == nullptr) return false;
    // memmove, because the new widths may overlap the array they go into. When they are in place
    // already, only the offsets have to be worked out.
    if (newWidths != widths + first && n > 0) std::memmove(widths + first, newWidths, n);
    // offsets[i] is the first float of item i and offsets[i + 1] its end, so widths 1, 3, 2 give
    // offsets 0, 1, 4, 6. The sums go on from offsets[first], which must be right already.
    for (uint32_t i = first; i < first + n; ++i) offsets[i + 1] = offsets[i] + widths[i];
    count = first + n;
    return true;
}

TParticleStack::TParticleStack() {
    Begin(true);
}

void TParticleStack::Begin(bool clearFloats) {
    // Clearing the floats can be left out, since an item's floats are written when it is pushed.
    // The widths and offsets are cleared on each call, because the first push takes its place from
    // offsets[0], which must be 0.
    if (clearFloats) std::memset(floats_, 0, sizeof(floats_));
    std::memset(widths_, 0, sizeof(widths_));
    values_.data = floats_;
    values_.widths = widths_;
    std::memset(values_.offsets, 0, sizeof(values_.offsets));
    values_.count = kEntries;
    values_.initialCount = kEntries;
    values_.dataSize = kFloats;
}

void TParticleEvalContext::MoveFloats(float* to, const float* from, uint8_t n) {
    std::memmove(to, from, n * sizeof(float));
}

void TParticleEvalContext::PopArgs(uint8_t n) {
    // Moves the window, and with it the place of the next push, down to the n topmost items. With
    // too few items the old window stays and nothing tells the caller, which is why the stream
    // runners compare top with the count first.
    if (top >= n) {
        base = static_cast<uint8_t>(top - n);
        argCount = n;
    }
}

TParticleFunction* TParticleEvalContext::GetParameterFunction(int16_t member) const {
    if (owner == nullptr || member >= 0) return nullptr;
    // Member numbers count down from -1, so -1 is function 0 and -3 is function 2. The sum is done
    // in int, where even -32768 can be negated without overflow.
    return owner->GetParameterFunction(static_cast<uint32_t>(-(member + 1)));
}

void RunParticleStream(const TParticleStream& stream, TParticleEnv& env, TParticleEvalContext& ctx,
                       TLuaParticleSystem* owner, TParticleValues& stack, float* record) {
    // Each record starts with an empty stack and as alive. Floats and widths of the record before
    // are still in the arrays, but they lie above top and are written over by the next pushes.
    ctx.owner = owner;
    ctx.stack = &stack;
    ctx.base = 0;
    ctx.top = 0;
    ctx.capacity = TParticleStack::kEntries;
    env.layout.data = record;
    env.alive = 1;
    for (const TParticleStreamEntry& entry : stream) {
        // A malformed stream (too few items for an entry) is not run on: the window would
        // otherwise cover items that belong to earlier statements.
        if (ctx.top < entry.argCount || !entry.function) break;
        ctx.PopArgs(entry.argCount);
        // A refused entry ends the stream for this record only. What earlier entries wrote to the
        // record stays, and the alive flag keeps its last state, so a failure by itself does not
        // remove the particle.
        if (!entry.function->Evaluate(env, ctx)) break;
        // A push goes to base and moves base up by one, so setting top to base drops the arguments
        // and keeps the result. For 2 + 3, items 0 and 1 are popped, 5 is written as item 0 and
        // top becomes 1. After a function that pushes nothing, top ends where its arguments began.
        ctx.top = ctx.base;
    }
}

// ---- stream plans ---------------------------------------------------------------------------

namespace {

// Exact dynamic type, not a derived one: the plan inlines only the functions it knows.
template <class T>
bool IsA(const TParticleFunction* f) {
    return f != nullptr && typeid(*f) == typeid(T);
}

// Copies n floats front to back, as a loop would. Values are 1 to 4 floats wide, and the loop
// compiled for any count (its checks for overlap, its remainder) was a sixth of an animation
// pass's instructions in the pushes and member writes alone.
__attribute__((always_inline)) inline void CopyFloats(float* to, const float* from, uint32_t n) {
    switch (n) {
        case 1:
            to[0] = from[0];
            break;
        case 2:
            to[0] = from[0];
            to[1] = from[1];
            break;
        case 3:
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            break;
        case 4:
            to[0] = from[0];
            to[1] = from[1];
            to[2] = from[2];
            to[3] = from[3];
            break;
        default:
            for (uint32_t i = 0; i < n; ++i) to[i] = from[i];
            break;
    }
}

// Functions whose evaluation reads and writes only the particle's record and the stack window
// (see IsSplittable). The random functions, the cycles' counters, fDebug's log lines and the
// lookups that may evaluate the owner's parameter functions are not among them; a member's
// value is, read from the record.
bool TouchesOnlyItsParticle(const TParticleFunction& f) {
    // This is a list of what is allowed, so a new function counts as not splittable until it is
    // added. One that is added must keep no state between calls, since two threads may then
    // evaluate the same object at once.
    const std::type_info& t = typeid(f);
    // A negative offset evaluates a parameter function of the owner, about which nothing is known
    // here, so only members stored in the record qualify.
    if (t == typeid(FGetParticleParam)) {
        return static_cast<const FGetParticleParam&>(f).GetOffset() >= 0;
    }
    return t == typeid(FAssign) || t == typeid(FLt) || t == typeid(FLe) || t == typeid(FAdd) ||
           t == typeid(FSub) || t == typeid(FMul) || t == typeid(FDiv) || t == typeid(FUnm) ||
           t == typeid(FTimeScale) || t == typeid(FAge) || t == typeid(FSelect) ||
           t == typeid(FFade) || t == typeid(FHSL) || t == typeid(FAlpha) ||
           t == typeid(FDistance) || t == typeid(F2dRotation) || t == typeid(FVec) ||
           t == typeid(FExpire) || t == typeid(FPush<float>) || t == typeid(FPush<TVec2>) ||
           t == typeid(FPush<TVec3>) || t == typeid(FPush<TVec4>);
}

}  // namespace

void TParticleStreamPlan::Build(const TParticleStream& stream) {
    // Steps keep plain pointers to the stream's functions and their constants instead of sharing
    // ownership. Once the stream has changed, the plan has to be built again before it is run.
    steps_.clear();
    steps_.reserve(stream.size());
    splittable_ = true;
    for (const TParticleStreamEntry& entry : stream) {
        if (entry.function && !TouchesOnlyItsParticle(*entry.function)) splittable_ = false;
        // An empty entry ends a run, so the functions behind it are never evaluated and do not
        // count against splitting.
        if (!entry.function) break;
    }
    auto constant = [](const TParticleStreamEntry& e) -> const FPush<float>* {
        const TParticleFunction* f = e.function.get();
        return f != nullptr && e.argCount == 0 && typeid(*f) == typeid(FPush<float>)
                   ? static_cast<const FPush<float>*>(f)
                   : nullptr;
    };
    for (size_t i = 0; i < stream.size(); ++i) {
        const TParticleStreamEntry& entry = stream[i];
        TParticleFunction* f = entry.function.get();
        TStep step;
        step.argCount = entry.argCount;
        step.function = f;
        if (f == nullptr) {
            step.op = TOp::kStop;
            steps_.push_back(step);
            break;
        }
        // A call is the default, and the tests below replace it only for a function and an
        // argument count that the inlined step handles. An FAdd with three arguments, for
        // instance, stays a call, and its own Evaluate refuses it.
        step.op = TOp::kCall;
        // member:Anim(value) and member:Init(value) end in push offset, push width, assign.
        if (i + 2 < stream.size() && constant(entry) != nullptr &&
            constant(stream[i + 1]) != nullptr && stream[i + 2].function &&
            stream[i + 2].argCount == 3 && IsA<FAssign>(stream[i + 2].function.get())) {
            step.op = TOp::kAssignMember;
            // Only the offset is taken along: FAssign goes by the width of the value itself and
            // does not read its third argument. The three functions are kept for the case in which
            // the short form does not apply.
            step.member = constant(entry)->GetValues()[0];
            step.fallback[0] = f;
            step.fallback[1] = stream[i + 1].function.get();
            step.fallback[2] = stream[i + 2].function.get();
            steps_.push_back(step);
            // Together with the loop's own increment this passes all three entries that the step
            // stands for.
            i += 2;
            continue;
        }
        const std::type_info& type = typeid(*f);
        if (entry.argCount == 2 && type == typeid(FAdd)) step.op = TOp::kAdd;
        if (entry.argCount == 2 && type == typeid(FSub)) step.op = TOp::kSub;
        if (entry.argCount == 2 && type == typeid(FMul)) step.op = TOp::kMul;
        if (entry.argCount == 2 && type == typeid(FDiv)) step.op = TOp::kDiv;
        if (entry.argCount == 1 && type == typeid(FTimeScale)) step.op = TOp::kTimeScale;
        if (entry.argCount == 1 && type == typeid(F2dRotation)) step.op = TOp::kRotation2d;
        if (entry.argCount == 2 && type == typeid(FLt)) step.op = TOp::kLess;
        if (entry.argCount == 2 && type == typeid(FLe)) step.op = TOp::kLessEqual;
        if (entry.argCount == 1 && type == typeid(FExpire)) step.op = TOp::kExpire;
        // Fades are marked apart for RunBatch, which can compute them over its lanes; Resume
        // treats this step as a plain call.
        if (entry.argCount >= 2 && type == typeid(FFade)) step.op = TOp::kFade;
        if (entry.argCount == 0) {
            if (type == typeid(FPush<float>)) {
                step.op = TOp::kPushConst;
                step.width = 1;
                step.values = static_cast<const FPush<float>*>(f)->GetValues();
            } else if (type == typeid(FPush<TVec2>)) {
                step.op = TOp::kPushConst;
                step.width = 2;
                step.values = static_cast<const FPush<TVec2>*>(f)->GetValues();
            } else if (type == typeid(FPush<TVec3>)) {
                step.op = TOp::kPushConst;
                step.width = 3;
                step.values = static_cast<const FPush<TVec3>*>(f)->GetValues();
            } else if (type == typeid(FPush<TVec4>)) {
                step.op = TOp::kPushConst;
                step.width = 4;
                step.values = static_cast<const FPush<TVec4>*>(f)->GetValues();
            } else if (type == typeid(FGetParticleParam)) {
                const auto* get = static_cast<const FGetParticleParam*>(f);
                // A negative offset means a parameter function, and a width above 255 is one that
                // Evaluate refuses, so both remain calls. The offset is cut to its low 8 bits
                // because Evaluate does the same.
                if (get->GetOffset() >= 0 && get->GetWidth() <= 255) {
                    step.op = TOp::kPushMember;
                    step.recordOffset = static_cast<uint32_t>(get->GetOffset()) & 0xffu;
                    step.width = static_cast<uint8_t>(get->GetWidth());
                }
            }
        }
        steps_.push_back(step);
    }
}

bool TParticleStreamPlan::Call(TParticleFunction* function, uint8_t argCount, TParticleEnv& env,
                               TParticleEvalContext& ctx) {
    // Does one turn of the loop in RunParticleStream. On failure base and top stay as the function
    // left them, and the caller must not go on with this particle's stream.
    if (ctx.top < argCount) return false;
    ctx.PopArgs(argCount);
    if (!function->Evaluate(env, ctx)) return false;
    ctx.top = ctx.base;
    return true;
}

void TParticleStreamPlan::Run(TParticleEnv& env, TParticleEvalContext& ctx,
                              TLuaParticleSystem* owner, TParticleValues& stack,
                              float* record) const {
    ctx.owner = owner;
    ctx.stack = &stack;
    ctx.capacity = TParticleStack::kEntries;
    // Set here and not in Resume, because RunBatch also resumes particles that an earlier step may
    // have expired already.
    env.alive = 1;
    Resume(0, 0, 0, env, ctx, stack, record);
}

void TParticleStreamPlan::Resume(size_t first, uint32_t base, uint32_t top, TParticleEnv& env,
                                 TParticleEvalContext& ctx, TParticleValues& stack,
                                 float* record) const {
    // Entered with base and top as the step before left them and with the items below top already
    // in the stack. A start at step 0 has both at 0.
    env.layout.data = record;
    const uint32_t recordLength = env.RecordLength();
    // The window lives in locals between calls; ctx gets it back around every called function.
    // Every inline step checks exactly what the function it stands for checks.
    float* const data = stack.data;
    uint8_t* const widths = stack.widths;
    uint32_t* const offsets = stack.offsets;
    const uint32_t dataSize = stack.dataSize;
    const uint32_t limit = std::min<uint32_t>(ctx.capacity, TParticleStack::kEntries);
    // The steps below call these for every particle. Compiled in a batch of files, the unit is
    // large enough for GCC's growth limits to leave them out of line (an update took twice as
    // long), so they are inlined whatever the unit's size.
    auto sync = [&]() __attribute__((always_inline)) {
        ctx.base = static_cast<uint8_t>(base);
        ctx.top = static_cast<uint8_t>(top);
    };
    // Push of the context: the item at base, then base + 1 and top = base.
    auto push = [&](const float* values, uint32_t w) __attribute__((always_inline)) {
        if (base >= limit) return false;
        // offsets[base] is where the item below ends, so a push has to set only its own end. Above
        // items of 2 and 1 floats, a push of 3 floats starts at float 3 and writes 6 to
        // offsets[3].
        const uint32_t at = offsets[base];
        if (static_cast<uint64_t>(at) + w > dataSize) return false;
        widths[base] = static_cast<uint8_t>(w);
        offsets[base + 1] = at + w;
        stack.count = base + 1;
        CopyFloats(data + at, values, w);
        ++base;
        top = base;
        return true;
    };
    // Floats of the context: n floats from a position, within the items on the stack.
    auto floats = [&](uint32_t position, uint32_t n) __attribute__((always_inline))->const float* {
        // The end of the topmost item bounds the request, not the end of one argument, so a read
        // may run across items, as for the two operands of an addition, but not into what is left
        // over above top.
        const uint32_t end = offsets[top];
        if (static_cast<uint64_t>(position) + n > end || end > dataSize) return nullptr;
        return data + position;
    };
    sync();
    for (size_t k = first; k < steps_.size(); ++k) {
        const TStep& step = steps_[k];
        float r[4];
        switch (step.op) {
            case TOp::kStop:
                return;
            case TOp::kCall:
            case TOp::kFade: {
                // A called function sees the window only through ctx and its pushes move it there,
                // so the locals are written out before the call and read back after it.
                sync();
                const bool ok = Call(step.function, step.argCount, env, ctx);
                base = ctx.base;
                top = ctx.top;
                if (!ok) return;
                break;
            }
            case TOp::kPushConst:
                ctx.argCount = 0;
                base = top;
                if (!push(step.values, step.width)) return sync();
                break;
            case TOp::kPushMember:
                ctx.argCount = 0;
                base = top;
                // The range is tested before the push, so a member that does not fit into the
                // record leaves the stack as it was.
                if (record == nullptr || step.recordOffset + step.width > recordLength ||
                    !push(record + step.recordOffset, step.width)) {
                    return sync();
                }
                break;
            case TOp::kAssignMember: {
                // The value to assign is the top item; the pushes of offset and width would go
                // right above it, so they fit exactly when two more one-float items do. When
                // they do not, or the assignment is refused, the three entries run one by one
                // and fail as they would.
                const bool fits = top >= 1 && top + 2u <= limit &&
                                  static_cast<uint64_t>(offsets[top]) + 2 <= dataSize;
                const uint32_t w = fits ? widths[top - 1] : 0;
                const int32_t at = Trunc(step.member);
                if (!fits || record == nullptr || step.member < 0.0f ||
                    static_cast<uint64_t>(at) + w > recordLength) {
                    sync();
                    const bool ok = Call(step.fallback[0], 0, env, ctx) &&
                                    Call(step.fallback[1], 0, env, ctx) &&
                                    Call(step.fallback[2], 3, env, ctx);
                    base = ctx.base;
                    top = ctx.top;
                    if (!ok) return;
                    break;
                }
                // Leaves the window as the three single entries would: offset and width pushed
                // above the value, three items popped, nothing pushed. With the value as item 4,
                // top goes from 5 to 4.
                ctx.argCount = 3;
                base = top - 1;
                top = base;
                const float* v = data + offsets[base];
                CopyFloats(record + at, v, w);
                break;
            }
            case TOp::kAdd:
            case TOp::kSub: {
                if (top < 2) return sync();
                // Only base moves here. top stays at its old height until the push, so the check
                // in floats still counts both operands.
                base = top - 2;
                ctx.argCount = 2;
                const uint32_t w = widths[base];
                const float* a = w <= 4 ? floats(offsets[base], 2 * w) : nullptr;
                if (a == nullptr) return sync();
                // The result is collected in r, since the push writes it over the floats of the
                // first operand.
                if (step.op == TOp::kAdd) {
                    for (uint32_t i = 0; i < w; ++i) r[i] = a[i] + a[w + i];
                } else {
                    for (uint32_t i = 0; i < w; ++i) r[i] = a[i] - a[w + i];
                }
                if (!push(r, w)) return sync();
                break;
            }
            case TOp::kMul:
            case TOp::kDiv: {
                if (top < 2) return sync();
                base = top - 2;
                ctx.argCount = 2;
                const uint32_t w = widths[base];
                const float* a = widths[(base + 1) & 0xff] == 1 && w <= 4
                                     ? floats(offsets[base], w + 1)
                                     : nullptr;
                if (a == nullptr) return sync();
                const float scalar = a[w];
                if (step.op == TOp::kMul) {
                    for (uint32_t i = 0; i < w; ++i) r[i] = a[i] * scalar;
                } else {
                    for (uint32_t i = 0; i < w; ++i) r[i] = a[i] / scalar;
                }
                if (!push(r, w)) return sync();
                break;
            }
            case TOp::kTimeScale: {
                if (top < 1) return sync();
                base = top - 1;
                ctx.argCount = 1;
                const uint32_t w = widths[base];
                const float* v = w <= 4 ? floats(offsets[base], w) : nullptr;
                if (v == nullptr) return sync();
                const float elapsed = static_cast<float>(env.elapsed);
                // Turns a rate per second into the amount for this pass, elapsed being in
                // milliseconds: 60 at 16 ms gives 0.96. FTimeScale and RunBatch multiply and
                // divide in the same order, because another order could round differently.
                for (uint32_t i = 0; i < w; ++i) r[i] = v[i] * elapsed / 1000.0f;
                if (!push(r, w)) return sync();
                break;
            }
            case TOp::kRotation2d: {
                if (top < 1) return sync();
                base = top - 1;
                ctx.argCount = 1;
                const float* a = widths[base] == 1 ? floats(offsets[base], 1) : nullptr;
                if (a == nullptr) return sync();
                UnitVector(*a, r);
                // Two floats take the place of one, so the result can need a float more than the
                // argument gave back, and the push may fail for want of room.
                if (!push(r, 2)) return sync();
                break;
            }
            case TOp::kLess:
            case TOp::kLessEqual: {
                if (top < 2) return sync();
                base = top - 2;
                ctx.argCount = 2;
                const float* a = widths[base] == 1 && widths[(base + 1) & 0xff] == 1
                                     ? floats(offsets[base], 2)
                                     : nullptr;
                if (a == nullptr) return sync();
                const bool holds = step.op == TOp::kLess ? a[0] < a[1] : a[0] <= a[1];
                r[0] = holds ? 1.0f : 0.0f;
                if (!push(r, 1)) return sync();
                break;
            }
            case TOp::kExpire: {
                if (top < 1) return sync();
                base = top - 1;
                ctx.argCount = 1;
                const float* c = widths[base] == 1 ? floats(offsets[base], 1) : nullptr;
                if (c == nullptr) return sync();
                r[0] = 0.0f;
                // Written so that NaN expires the particle too. The stream goes on afterwards:
                // later steps still write to the record, and env.alive is only a mark for the
                // caller.
                if (!(*c == 0.0f)) {
                    env.alive = 0;
                    r[0] = 1.0f;
                }
                if (!push(r, 1)) return sync();
                break;
            }
        }
    }
    sync();
}

void TParticleStreamPlan::RunBatch(TParticleEnv& env, TParticleEvalContext& ctx,
                                   TLuaParticleSystem* owner, TParticleValues& stack, TLanes& lanes,
                                   float* const* records, int n, uint8_t* alive) const {
    // A lane has kBatch places, so a call handles that many records at most. Records past them are
    // neither run nor given an alive flag, so a caller has to split a longer list.
    n = std::clamp(n, 0, kBatch);
    if (n == 0) return;
    if (stack.dataSize > TParticleStack::kFloats) {
        // More floats than the lanes hold: one by one.
        for (int p = 0; p < n; ++p) {
            Run(env, ctx, owner, stack, records[p]);
            alive[p] = env.alive;
        }
        return;
    }
    ctx.owner = owner;
    ctx.stack = &stack;
    ctx.capacity = TParticleStack::kEntries;
    // The length is read once, with the first record in place, and is used for the whole group, so
    // the records of one call must share one layout.
    env.layout.data = records[0];
    const uint32_t recordLength = env.RecordLength();
    // Particles whose stream goes on: a failed call ends one's stream, and one that finished
    // alone is done.
    uint8_t active[kBatch];
    for (int p = 0; p < n; ++p) {
        active[p] = 1;
        alive[p] = 1;
    }
    bool allActive = true;
    uint32_t base = 0;
    uint32_t top = 0;
    float* const data = stack.data;
    uint8_t* const widths = stack.widths;
    uint32_t* const offsets = stack.offsets;
    const uint32_t dataSize = stack.dataSize;
    const uint32_t limit = std::min<uint32_t>(ctx.capacity, TParticleStack::kEntries);
    float* const lane = lanes.values;
    // Widths and offsets are one layout shared by the group and stay in the stack; only the float
    // values are kept per particle. Stack float f of particle p is at lane[f * kBatch + p], so a
    // step walks along one lane to do the same work for the whole group.
    auto at = [lane](uint32_t f) { return lane + static_cast<size_t>(f) * kBatch; };
    // The layout of Run's push: false when the item would not fit; else its first float.
    auto push = [&](uint32_t w, uint32_t* first) {
        // Changes only the shared layout. The caller has to fill the lanes from the returned float
        // on, or have its result there already.
        if (base >= limit) return false;
        const uint32_t o = offsets[base];
        if (static_cast<uint64_t>(o) + w > dataSize) return false;
        widths[base] = static_cast<uint8_t>(w);
        offsets[base + 1] = o + w;
        stack.count = base + 1;
        ++base;
        top = base;
        *first = o;
        return true;
    };
    auto fits = [&](uint32_t position, uint32_t count) {
        const uint32_t end = offsets[top];
        return static_cast<uint64_t>(position) + count <= end && end <= dataSize;
    };
    // The arithmetic steps run over every lane (a fixed count the compiler vectorises); lanes
    // past n hold values of no particle and are never stored.
    // One particle's stack floats below top, from its lane onto the stack and back.
    auto toStack = [&](int p) {
        for (uint32_t f = 0; f < offsets[top]; ++f) data[f] = at(f)[p];
    };
    // The stack's layout below top, kept to put back before each particle's call.
    struct TLayout {
        uint8_t widths[TParticleStack::kEntries];
        uint32_t offsets[TParticleStack::kEntries + 1];
        uint32_t count;
        uint32_t top;
    };
    auto keep = [&](TLayout& l, uint32_t t) {
        std::memcpy(l.widths, widths, t);
        // One offset more than there are widths, because offsets[t] holds the end of the last item
        // kept.
        std::memcpy(l.offsets, offsets, (t + 1) * sizeof(uint32_t));
        l.count = stack.count;
        l.top = t;
    };
    auto restore = [&](const TLayout& l) {
        std::memcpy(widths, l.widths, l.top);
        std::memcpy(offsets, l.offsets, (l.top + 1) * sizeof(uint32_t));
        stack.count = l.count;
    };
    auto same = [&](const TLayout& l) {
        // Looks at the items below l.top only, so the caller has to compare the two heights
        // itself.
        return stack.count == l.count && std::memcmp(widths, l.widths, l.top) == 0 &&
               std::memcmp(offsets, l.offsets, (l.top + 1) * sizeof(uint32_t)) == 0;
    };
    // Every particle still going runs the rest alone from step k, as Run would.
    auto finishEach = [&](size_t k) {
        TLayout before;
        keep(before, top);
        for (int p = 0; p < n; ++p) {
            if (!active[p]) continue;
            // Resume changes the layout in the stack, so it is put back before each particle. The
            // floats then come from that particle's lanes, and its alive flag is handed over so
            // that an expiry in an earlier step is not forgotten.
            restore(before);
            toStack(p);
            env.alive = alive[p];
            Resume(k, base, top, env, ctx, stack, records[p]);
            alive[p] = env.alive;
        }
    };
    // fFade over the lanes, as FFade::Evaluate computes it for each particle, when its arguments
    // have a layout every particle's call accepts whatever its values: a scalar position, then
    // values of one width up to four with scalar durations between them, ending in a value.
    // False (nothing changed) otherwise: the particles then call it one by one.
    auto fadeInLanes = [&](uint32_t count) {
        // With an odd count the list ends in a duration, and FFade then refuses just those
        // particles whose position lies past it. Such an answer per particle cannot be given here,
        // so those fades are left to the calls.
        if (count < 2 || count % 2 != 0 || top < count) return false;
        const uint32_t b = top - count;
        const uint32_t w = widths[b + 1];
        if (widths[b] != 1 || w < 1 || w > 4) return false;
        for (uint32_t j = 2; j < count; ++j) {
            // Counted from the position, odd places hold values and even places durations: four
            // arguments are position, value, duration, value.
            if (widths[b + j] != (j % 2 == 1 ? w : 1u)) return false;
        }
        const uint32_t start = offsets[b];
        if (!fits(start, offsets[top] - start)) return false;
        // Collected apart from the lanes, which change only after the push has succeeded; a false
        // answer therefore leaves them as they were.
        float result[4][kBatch];
        const float* position = at(start);
        for (int p = 0; p < n; ++p) {
            float t = position[p];
            if (t < 0.0f) t = 0.0f;
            uint32_t i = 1;
            float d = 0.0f;
            while (i + 1 < count) {
                d = at(offsets[b + i + 1])[p];
                if (d > t) break;
                t = t - d;
                i += 2;
            }
            const uint32_t a = offsets[b + i];
            // A position past all the durations leaves i at the last value, which is then held:
            // (9, 10, 2, 20) gives t = 7, i = 3 and the result 20. No quotient is formed on this
            // path.
            if (i >= count - 2) {
                for (uint32_t c = 0; c < w; ++c) result[c][p] = at(a + c)[p];
            } else {
                const float f = t / d;
                const uint32_t next = offsets[b + i + 2];
                for (uint32_t c = 0; c < w; ++c) {
                    const float from = at(a + c)[p];
                    result[c][p] = from + (at(next + c)[p] - from) * f;
                }
            }
        }
        // push writes at base, so base is moved to the first argument for it and put back when it
        // fails, for the calls that follow then start from the old window.
        const uint32_t before = base;
        base = b;
        uint32_t o = 0;
        if (!push(w, &o)) {
            base = before;
            return false;
        }
        ctx.argCount = static_cast<uint8_t>(count);
        for (uint32_t c = 0; c < w; ++c) std::copy(result[c], result[c] + n, at(o + c));
        return true;
    };
    for (size_t k = 0; k < steps_.size(); ++k) {
        const TStep& step = steps_[k];
        uint32_t o = 0;
        switch (step.op) {
            case TOp::kStop:
                return;
            case TOp::kFade:
                // The break leaves the switch with the step done. A layout that the lanes cannot
                // take goes on to the calls below, with nothing changed.
                if (fadeInLanes(step.argCount)) break;
                [[fallthrough]];
            case TOp::kCall: {
                TLayout before;
                keep(before, top);
                TLayout after;
                bool first = true;
                // The function works on one particle at a time, so each in turn gets the common
                // layout back, its floats, its record and its alive flag. Draws from the shared
                // generator therefore go step by step across the group, whereas Run takes all the
                // draws of one particle before those of the next.
                for (int p = 0; p < n; ++p) {
                    if (!active[p]) continue;
                    restore(before);
                    toStack(p);
                    env.layout.data = records[p];
                    env.alive = alive[p];
                    ctx.base = static_cast<uint8_t>(base);
                    ctx.top = static_cast<uint8_t>(top);
                    const bool ok = Call(step.function, step.argCount, env, ctx);
                    alive[p] = env.alive;
                    if (!ok) {
                        // Ends the stream of this particle alone. Later steps may still compute
                        // its lanes, but nothing from them reaches its record or its alive flag.
                        active[p] = 0;
                        allActive = false;
                        continue;
                    }
                    // The first particle whose call succeeds sets the layout the group goes on
                    // with. FPick over values of different widths can leave another one for some
                    // particle; that one finishes alone from the next step on and drops out of the
                    // group.
                    if (first) {
                        first = false;
                        keep(after, ctx.top);
                    } else if (ctx.top != after.top || !same(after)) {
                        Resume(k + 1, ctx.base, ctx.top, env, ctx, stack, records[p]);
                        alive[p] = env.alive;
                        active[p] = 0;
                        allActive = false;
                        continue;
                    }
                    for (uint32_t f = 0; f < offsets[ctx.top]; ++f) at(f)[p] = data[f];
                }
                if (first) return;  // no particle's stream goes on
                // The arrays still hold what the last call left, which may come from a refused
                // call or from a particle that finished alone, so the group's layout is put back
                // before the next step.
                restore(after);
                base = after.top;
                top = after.top;
                break;
            }
            case TOp::kPushConst:
                ctx.argCount = 0;
                base = top;
                // The layout is shared, so a push that does not fit fails for the whole group at
                // once. The plain return ends the streams together, as each would have ended
                // alone, and the alive flags keep what earlier steps decided.
                if (!push(step.width, &o)) return;
                for (uint32_t i = 0; i < step.width; ++i) {
                    float* out = at(o + i);
                    const float v = step.values[i];
                    // Fills the places past n as well, because the arithmetic steps read all
                    // kBatch of them.
                    for (int p = 0; p < kBatch; ++p) out[p] = v;
                }
                break;
            case TOp::kPushMember:
                ctx.argCount = 0;
                base = top;
                if (step.recordOffset + step.width > recordLength || !push(step.width, &o)) return;
                for (uint32_t i = 0; i < step.width; ++i) {
                    float* out = at(o + i);
                    const uint32_t from = step.recordOffset + i;
                    // Stops at n, since records holds no pointer past it.
                    for (int p = 0; p < n; ++p) out[p] = records[p][from];
                }
                break;
            case TOp::kAssignMember: {
                const bool room = top >= 1 && top + 2u <= limit &&
                                  static_cast<uint64_t>(offsets[top]) + 2 <= dataSize;
                const uint32_t w = room ? widths[top - 1] : 0;
                const int32_t to = Trunc(step.member);
                if (!room || step.member < 0.0f || static_cast<uint64_t>(to) + w > recordLength) {
                    // The short form does not apply, so the group breaks up: Resume starts at this
                    // same step and runs the three entries it stands for singly, then whatever
                    // follows them.
                    finishEach(k);
                    return;
                }
                ctx.argCount = 3;
                base = top - 1;
                top = base;
                const uint32_t v = offsets[base];
                for (uint32_t i = 0; i < w; ++i) {
                    const float* in = at(v + i);
                    const uint32_t member = static_cast<uint32_t>(to) + i;
                    for (int p = 0; p < n; ++p) {
                        // A particle that has left the group has failed or has finished its stream
                        // by itself. Its lanes hold stale values, so its record must not be
                        // written again.
                        if (allActive || active[p]) records[p][member] = in[p];
                    }
                }
                break;
            }
            case TOp::kAdd:
            case TOp::kSub: {
                if (top < 2) return;
                base = top - 2;
                ctx.argCount = 2;
                const uint32_t w = widths[base];
                const uint32_t a = offsets[base];
                // fits has to be asked before push: it measures against the old top, which still
                // covers both operands, and push lowers top and rewrites the offset behind the
                // result.
                if (w > 4 || !fits(a, 2 * w) || !push(w, &o)) return;
                // In place: a result float is written over the first argument's float it comes
                // from, below every float still to be read.
                for (uint32_t i = 0; i < w; ++i) {
                    float* __restrict x = at(a + i);
                    const float* __restrict y = at(a + w + i);
                    if (step.op == TOp::kAdd) {
                        for (int p = 0; p < kBatch; ++p) x[p] = x[p] + y[p];
                    } else {
                        for (int p = 0; p < kBatch; ++p) x[p] = x[p] - y[p];
                    }
                }
                break;
            }
            case TOp::kMul:
            case TOp::kDiv: {
                if (top < 2) return;
                base = top - 2;
                ctx.argCount = 2;
                const uint32_t w = widths[base];
                const uint32_t a = offsets[base];
                if (widths[(base + 1) & 0xff] != 1 || w > 4 || !fits(a, w + 1) || !push(w, &o)) {
                    return;
                }
                // The scalar's lane lies just past the w lanes of the result, so it stays whole
                // while those are written over.
                const float* __restrict s = at(a + w);
                for (uint32_t i = 0; i < w; ++i) {
                    float* __restrict x = at(a + i);
                    if (step.op == TOp::kMul) {
                        for (int p = 0; p < kBatch; ++p) x[p] = x[p] * s[p];
                    } else {
                        for (int p = 0; p < kBatch; ++p) x[p] = x[p] / s[p];
                    }
                }
                break;
            }
            case TOp::kTimeScale: {
                if (top < 1) return;
                base = top - 1;
                ctx.argCount = 1;
                const uint32_t w = widths[base];
                const uint32_t a = offsets[base];
                if (w > 4 || !fits(a, w) || !push(w, &o)) return;
                const float elapsed = static_cast<float>(env.elapsed);
                for (uint32_t i = 0; i < w; ++i) {
                    float* x = at(a + i);
                    for (int p = 0; p < kBatch; ++p) x[p] = x[p] * elapsed / 1000.0f;
                }
                break;
            }
            case TOp::kRotation2d: {
                if (top < 1) return;
                base = top - 1;
                ctx.argCount = 1;
                const uint32_t a = offsets[base];
                if (widths[base] != 1 || !fits(a, 1) || !push(2, &o)) return;
                float* x = at(a);
                // The sine goes into the lane behind the angle's. It was not part of the argument,
                // but the push of two floats has made sure that it lies within the stack.
                float* y = at(a + 1);
                for (int p = 0; p < n; ++p) {
                    float r[2];
                    UnitVector(x[p], r);
                    x[p] = r[0];
                    y[p] = r[1];
                }
                break;
            }
            case TOp::kLess:
            case TOp::kLessEqual: {
                if (top < 2) return;
                base = top - 2;
                ctx.argCount = 2;
                const uint32_t a = offsets[base];
                if (widths[base] != 1 || widths[(base + 1) & 0xff] != 1 || !fits(a, 2) ||
                    !push(1, &o)) {
                    return;
                }
                float* __restrict x = at(a);
                const float* __restrict y = at(a + 1);
                if (step.op == TOp::kLess) {
                    for (int p = 0; p < kBatch; ++p) x[p] = x[p] < y[p] ? 1.0f : 0.0f;
                } else {
                    for (int p = 0; p < kBatch; ++p) x[p] = x[p] <= y[p] ? 1.0f : 0.0f;
                }
                break;
            }
            case TOp::kExpire: {
                if (top < 1) return;
                base = top - 1;
                ctx.argCount = 1;
                const uint32_t a = offsets[base];
                if (widths[base] != 1 || !fits(a, 1) || !push(1, &o)) return;
                float* x = at(a);
                for (int p = 0; p < n; ++p) {
                    const bool expires = !(x[p] == 0.0f);
                    // A particle that has left the group got its final flag in its own run, and a
                    // stale lane must not change it. An expired particle stays active, so its
                    // later assignments are still carried out, as in Resume.
                    if (expires && (allActive || active[p])) alive[p] = 0;
                    x[p] = expires ? 1.0f : 0.0f;
                }
                break;
            }
        }
    }
}

// ---- base class -----------------------------------------------------------------------------

const char* TParticleFunction::GetClassName() const {
    return "TParticleFunction";
}

bool TParticleFunction::IsKindOf(TClassId id) const {
    return id == ClassId();
}

bool TParticleFunction::IsClass(TClassId id) const {
    return id == ClassId();
}

TParticleFunction::TClassId TParticleFunction::ClassId() {
    return &BaseClassId;
}

// Gives a concrete class its factory, its name and its class tests. The address of Create doubles
// as the class id, so the factory stored for a script name also identifies the class it makes. The
// id of the base class matches too, and Create answers null when memory runs out.
#define VR50_PARTICLE_FUNCTION_IMPL(Name)                              \
    TParticleFunction* Name::Create() {                                \
        return new (std::nothrow) Name();                              \
    }                                                                  \
    const char* Name::GetClassName() const {                           \
        return #Name;                                                  \
    }                                                                  \
    bool Name::IsKindOf(TClassId id) const {                           \
        return id == &Name::Create || TParticleFunction::IsKindOf(id); \
    }                                                                  \
    bool Name::IsClass(TClassId id) const {                            \
        return IsKindOf(id);                                           \
    }

VR50_PARTICLE_FUNCTION_IMPL(FAssign)
VR50_PARTICLE_FUNCTION_IMPL(FLt)
VR50_PARTICLE_FUNCTION_IMPL(FLe)
VR50_PARTICLE_FUNCTION_IMPL(FAdd)
VR50_PARTICLE_FUNCTION_IMPL(FSub)
VR50_PARTICLE_FUNCTION_IMPL(FMul)
VR50_PARTICLE_FUNCTION_IMPL(FDiv)
VR50_PARTICLE_FUNCTION_IMPL(FUnm)
VR50_PARTICLE_FUNCTION_IMPL(FIndex)
VR50_PARTICLE_FUNCTION_IMPL(FVIndex)
VR50_PARTICLE_FUNCTION_IMPL(FNewIndex)
VR50_PARTICLE_FUNCTION_IMPL(FTimeScale)
VR50_PARTICLE_FUNCTION_IMPL(FAge)
VR50_PARTICLE_FUNCTION_IMPL(FPick)
VR50_PARTICLE_FUNCTION_IMPL(FSelect)
VR50_PARTICLE_FUNCTION_IMPL(FFade)
VR50_PARTICLE_FUNCTION_IMPL(FHSL)
VR50_PARTICLE_FUNCTION_IMPL(FOpenCycle)
VR50_PARTICLE_FUNCTION_IMPL(FClosedCycle)
VR50_PARTICLE_FUNCTION_IMPL(FAlpha)
VR50_PARTICLE_FUNCTION_IMPL(FDebug)
VR50_PARTICLE_FUNCTION_IMPL(FDistance)
VR50_PARTICLE_FUNCTION_IMPL(F2dRadius)
VR50_PARTICLE_FUNCTION_IMPL(F2dRotation)
VR50_PARTICLE_FUNCTION_IMPL(FVec)
VR50_PARTICLE_FUNCTION_IMPL(FRange)
VR50_PARTICLE_FUNCTION_IMPL(FExpire)

#undef VR50_PARTICLE_FUNCTION_IMPL

// ---- result widths --------------------------------------------------------------------------

namespace {
// Takes the width of a result from one of the arguments. When that argument is not there the
// answer is 0, and a null widths array is not read.
uint8_t FirstWidth(uint8_t count, const uint8_t* widths, uint8_t index = 0) {
    return (widths != nullptr && index < count) ? widths[index] : 0;
}
}  // namespace

// A width of 0 stands for a function that leaves nothing on the stack: the assignment only writes
// to the record.
uint8_t FAssign::GetParamCount(uint8_t, const uint8_t*) const {
    return 0;
}
uint8_t FLt::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t FLe::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t FAdd::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FSub::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FMul::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FDiv::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FUnm::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FIndex::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t FVIndex::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
// The value written stays on the stack as the result, which makes it one float wide.
uint8_t FNewIndex::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t FTimeScale::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FAge::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t FPick::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
// Argument 0 is the selector, so the width is taken from the first value behind it. FFade does the
// same, its argument 0 being the position.
uint8_t FSelect::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w, 1);
}
uint8_t FFade::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w, 1);
}
uint8_t FHSL::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FOpenCycle::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t FClosedCycle::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t FAlpha::GetParamCount(uint8_t, const uint8_t*) const {
    return 4;
}
uint8_t FDebug::GetParamCount(uint8_t, const uint8_t*) const {
    return 0;
}
uint8_t FDistance::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}
uint8_t F2dRadius::GetParamCount(uint8_t, const uint8_t*) const {
    return 2;
}
uint8_t F2dRotation::GetParamCount(uint8_t, const uint8_t*) const {
    return 2;
}
// Each argument is counted as one float of the vector, so the number of arguments is the width.
uint8_t FVec::GetParamCount(uint8_t n, const uint8_t*) const {
    return n;
}
uint8_t FRange::GetParamCount(uint8_t n, const uint8_t* w) const {
    return FirstWidth(n, w);
}
uint8_t FExpire::GetParamCount(uint8_t, const uint8_t*) const {
    return 1;
}

// ---- evaluation -----------------------------------------------------------------------------

bool FAssign::Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) {
    // The arguments are value, offset and width. The value's own width decides how many floats are
    // written; the third argument has to be present but is not read.
    if (ctx.argCount != 3 || env.layout.data == nullptr) return false;
    const uint8_t w = ctx.ArgWidth(0);
    const float* v = ctx.Floats(ctx.ArgStart(0), w);
    const float* o = ctx.Arg(1);
    // The sign is tested before truncating, because an offset of -0.5 would otherwise become 0 and
    // write to the start of the record.
    if (v == nullptr || o == nullptr || *o < 0.0f) return false;
    const int32_t at = Trunc(*o);
    // A write that would leave the record is refused rather than clipped.
    if (at < 0 || static_cast<uint64_t>(at) + w > env.RecordLength()) return false;
    float* to = env.layout.data + at;
    for (uint8_t i = 0; i < w; ++i) to[i] = v[i];
    return true;
}

bool FLt::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return Compare(ctx, false);
}

bool FLe::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return Compare(ctx, true);
}

bool FAdd::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return BinaryVector(ctx, [](float a, float b) { return a + b; });
}

bool FSub::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return BinaryVector(ctx, [](float a, float b) { return a - b; });
}

bool FMul::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return VectorScalar(ctx, [](float a, float s) { return a * s; });
}

bool FDiv::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return VectorScalar(ctx, [](float a, float s) { return a / s; });
}

bool FUnm::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    if (ctx.argCount != 1) return false;
    const uint8_t w = ctx.ArgWidth(0);
    const float* a = ctx.Floats(ctx.ArgStart(0), w);
    if (a == nullptr || w > 4) return false;
    float r[4];
    for (uint8_t i = 0; i < w; ++i) r[i] = -a[i];
    return ctx.Push(r, w);
}

bool FIndex::Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) {
    if (ctx.argCount != 2 || ctx.ArgWidth(0) != 1 || ctx.ArgWidth(1) != 1) return false;
    const float* args = ctx.Floats(ctx.ArgStart(0), 2);
    if (args == nullptr) return false;
    const float m = args[0];
    // Script indices start at 1. For a parameter function an index of 0 turns into 4294967295
    // here, which is past any width and is refused below.
    const uint32_t k = static_cast<uint32_t>(Trunc(args[1])) - 1u;
    if (m < 0.0f) {
        const int32_t mi = Trunc(m);
        // Member numbers are 16 bits wide. A smaller one is refused before the cast, which would
        // otherwise wrap it round to some other number.
        TParticleFunction* f = mi < std::numeric_limits<int16_t>::min()
                                   ? nullptr
                                   : ctx.GetParameterFunction(static_cast<int16_t>(mi));
        if (f == nullptr) return false;
        // Asked without arguments, so a function whose width follows its arguments answers 0, and
        // any index into it is refused.
        const uint8_t n = f->GetParamCount(0, nullptr);
        if (k >= n) {
            TFailure::Instance().ReportAt(
                TypedFormat(str("Out of range parameter index [%d] when indexing %s"),
                            static_cast<int>(k + 1), f->GetName()),
                __LINE__, kReportFile);
            return false;
        }
        // Drops the member and the index, whose place the function's result takes. With base at 3
        // the value becomes item 3, PopArgs(1) brings the window back onto it, and the chosen
        // float then replaces it as item 3.
        ctx.top = ctx.base;
        // Stays 0 when the function fails, so the expression around it still gets a value and goes
        // on.
        float result = 0.0f;
        if (f->Evaluate(env, ctx)) {
            ctx.PopArgs(1);
            const float* value = ctx.Floats(ctx.ArgStart(0), k + 1);
            if (value != nullptr && k < ctx.ArgWidth(0)) result = value[k];
            ctx.top = ctx.base;
        }
        return ctx.Push(&result, 1);
    }
    // The limit is the end of the record, since the stack carries the member's offset but not its
    // width.
    const uint32_t p = (static_cast<uint32_t>(Trunc(m)) & 0xffu) + k;
    if (env.layout.data == nullptr || p >= env.RecordLength()) {
        TFailure::Instance().ReportAt(
            TypedFormat(str("Out of range parameter index [%d]"), static_cast<int>(k + 1)),
            __LINE__, kReportFile);
        return false;
    }
    return ctx.Push(env.layout.data + p, 1);
}

bool FVIndex::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    if (ctx.argCount != 2 || ctx.ArgWidth(1) != 1) return false;
    const uint8_t w = ctx.ArgWidth(0);
    const float* v = ctx.Floats(ctx.ArgStart(0), w + 1u);
    if (v == nullptr) return false;
    // Here the indexed value itself is on the stack, so its own width is the limit. The
    // subtraction is done in 64 bits and cannot overflow, even for an index that was clamped to
    // -2147483648.
    const int64_t i = static_cast<int64_t>(Trunc(v[w])) - 1;
    if (i < 0 || i >= w) return false;
    return ctx.Push(v + i, 1);
}

bool FNewIndex::Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) {
    if (ctx.argCount != 3 || ctx.ArgWidth(0) != 1 || ctx.ArgWidth(1) != 1 || ctx.ArgWidth(2) != 1) {
        return false;
    }
    const float* args = ctx.Floats(ctx.ArgStart(0), 3);
    // A negative member is a parameter function, which has no place in the record that could be
    // written.
    if (args == nullptr || args[0] < 0.0f || env.layout.data == nullptr) return false;
    // Offset 4 with index 2 names float 5 of the record. In 64 bits an index clamped to the limits
    // of int32_t cannot wrap the sum back into the record.
    const int64_t p = static_cast<int64_t>(static_cast<uint32_t>(Trunc(args[0])) & 0xffu) +
                      static_cast<int64_t>(Trunc(args[1])) - 1;
    // Outside the record the write is refused.
    if (p < 0 || p >= static_cast<int64_t>(env.RecordLength())) return false;
    const float x = args[2];
    env.layout.data[p] = x;
    return ctx.Push(&x, 1);
}

bool FTimeScale::Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) {
    if (ctx.argCount != 1) return false;
    const uint8_t w = ctx.ArgWidth(0);
    const float* v = ctx.Floats(ctx.ArgStart(0), w);
    if (v == nullptr || w > 4) return false;
    const float elapsed = static_cast<float>(env.elapsed);
    float r[4];
    for (uint8_t i = 0; i < w; ++i) r[i] = v[i] * elapsed / 1000.0f;
    return ctx.Push(r, w);
}

bool FAge::Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) {
    if (ctx.argCount != 0) return false;
    // Pushes the same elapsed milliseconds that FTimeScale multiplies by, here without the
    // division into seconds.
    const float elapsed = static_cast<float>(env.elapsed);
    return ctx.Push(&elapsed, 1);
}

bool FPick::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    const uint8_t n = ctx.argCount;
    if (n == 0) return false;
    // A draw of 0.7 among three arguments gives 2.1 and so picks argument 2. The test after it
    // covers a product that reaches n. The arguments may differ in width, as the result takes the
    // width of the one picked.
    uint32_t j = static_cast<uint32_t>(GetParticleRandom().NextDouble() * n);
    if (j >= n) j = n - 1u;
    const float* v = ctx.Floats(ctx.ArgStart(j), ctx.ArgWidth(j));
    return v != nullptr && ctx.Push(v, ctx.ArgWidth(j));
}

bool FSelect::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    const float* s = ctx.argCount >= 2 ? ctx.Arg(0) : nullptr;
    if (s == nullptr) return false;
    // The selector counts from 0 and is itself argument 0, hence the + 1: for the arguments (1, 7,
    // 8) the result is 8. Fractions are cut off, and the 64-bit sum cannot overflow for a clamped
    // selector.
    const int64_t j = static_cast<int64_t>(Trunc(*s)) + 1;
    // A selector that names no value is refused instead of reading past the arguments.
    if (j < 1 || j >= ctx.argCount) return false;
    const uint32_t index = static_cast<uint32_t>(j);
    const float* v = ctx.Floats(ctx.ArgStart(index), ctx.ArgWidth(index));
    return v != nullptr && ctx.Push(v, ctx.ArgWidth(index));
}

bool FFade::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    const int count = ctx.argCount;
    if (count < 2) return false;
    const float* first = ctx.Arg(0);
    if (first == nullptr) return false;
    float t = *first;
    // A position before the start counts as the start, so a negative one gives the same result as
    // 0.
    if (t < 0.0f) t = 0.0f;
    int i = 1;
    float d = 0.0f;
    // Takes whole durations off the position. For (3, 10, 2, 20, 4, 40) the 2 is passed, leaving t
    // = 1 and i = 3, and the loop stops at the 4; the result is 20 + (40 - 20) * 1/4 = 25.
    while (i + 1 < count) {
        const float* dp = ctx.Arg(static_cast<uint32_t>(i + 1));
        if (dp == nullptr) return false;
        d = *dp;
        if (d > t) break;
        t = t - d;
        i += 2;
    }
    // Reached when the list ends in a duration and the position lies at or past its end: there is
    // no value left to give.
    if (i >= count) return false;
    // Read only when two values are blended. The loop has then stopped at d > t with t not
    // negative, so d is above 0; on the other path the quotient is not used.
    const float f = t / d;
    const uint8_t w1 = ctx.ArgWidth(1);
    const uint32_t aStart = ctx.ArgStart(static_cast<uint32_t>(i));
    if (i >= count - 2) {
        const uint8_t w = ctx.ArgWidth(static_cast<uint32_t>(i));
        const float* v = ctx.Floats(aStart, w);
        return v != nullptr && ctx.Push(v, w);
    }
    if (w1 > 4) return false;
    // One run of floats holds the value, its duration and the next value, so the next value starts
    // w1 + 1 floats on. Both ends of the blend are read with the width of the first value.
    const float* a = ctx.Floats(aStart, 2u * w1 + 1u);
    if (a == nullptr) return false;
    const float* c = a + w1 + 1;
    float r[4];
    for (uint8_t k = 0; k < w1; ++k) r[k] = a[k] + (c[k] - a[k]) * f;
    return ctx.Push(r, w1);
}

bool FHSL::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    if (ctx.argCount != 1) {
        TFailure::Instance().ReportAt(
            TypedFormat(str("fHsl: Wrong number of parameters. Expecting 1, found %d"),
                        static_cast<int>(ctx.argCount)),
            __LINE__, kReportFile);
        return false;
    }
    // Exactly four floats are asked for. A colour of three is refused and logged, so alpha has to
    // be part of the value, and the conversion receives it with the rest.
    const float* c = ctx.ArgWidth(0) == 4 ? ctx.Floats(ctx.ArgStart(0), 4) : nullptr;
    if (c == nullptr) {
        TFailure::Instance().ReportAt(str("fHsl: Parameter not a Color() value"), __LINE__,
                                      kReportFile);
        return false;
    }
    const TColorF rgb = HslToRgb(c[0], c[1], c[2], c[3]);
    const float r[4] = {rgb.r, rgb.g, rgb.b, rgb.a};
    return ctx.Push(r, 4);
}

bool FOpenCycle::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return CycleStep(ctx, counter_, false);
}

bool FClosedCycle::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    return CycleStep(ctx, counter_, true);
}

bool FAlpha::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    const uint8_t w = ctx.ArgWidth(0);
    if (ctx.argCount < 2 || w < 3) return false;
    const float* c = ctx.Floats(ctx.ArgStart(0), w + 1u);
    if (c == nullptr) return false;
    // c[w] is the float straight behind the colour, the start of the second argument. A colour of
    // four floats has its own alpha replaced by it, and one of three gains it.
    const float r[4] = {c[0], c[1], c[2], c[w]};
    return ctx.Push(r, 4);
}

bool FDebug::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    std::string text;
    char number[64];
    for (uint32_t j = 0; j < ctx.argCount; ++j) {
        const uint8_t w = ctx.ArgWidth(j);
        const float* v = ctx.Floats(ctx.ArgStart(j), w);
        text += "(";
        // An argument that cannot be read appears as an empty pair of brackets, so the brackets
        // still tell how many arguments there were. The arguments (1, 2) and 3 are written as
        // (1.000000,2.000000) (3.000000).
        for (uint8_t i = 0; v != nullptr && i < w; ++i) {
            std::snprintf(number, sizeof(number), "%f", static_cast<double>(v[i]));
            if (i > 0) text += ",";
            text += number;
        }
        text += ") ";
    }
    TFailure::Instance().Report(TypedFormat(str("Particle Values: %s"), str(text.c_str())));
    // Succeeds with nothing pushed: the arguments are used up, and the stream goes on with the
    // items below them.
    return true;
}

bool FDistance::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    if (ctx.argCount != 2) return false;
    const uint8_t w = ctx.ArgWidth(0);
    // The sum needs no local array, so the width is not held to four floats as in the arithmetic
    // functions. The points (0, 0) and (3, 4) give 5.
    const float* a = ctx.Floats(ctx.ArgStart(0), 2u * w);
    if (a == nullptr) return false;
    float sum = 0.0f;
    for (uint8_t i = 0; i < w; ++i) {
        const float d = a[i] - a[w + i];
        sum += d * d;
    }
    const float r = std::sqrt(sum);
    return ctx.Push(&r, 1);
}

bool F2dRadius::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    if (ctx.argCount < 1 || ctx.ArgWidth(0) != 1) return false;
    if (ctx.argCount == 2 && ctx.ArgWidth(1) != 2) return false;
    const float* rp = ctx.Arg(0);
    if (rp == nullptr) return false;
    const float radius = *rp;
    const float u = UnitFromDraw();
    // One draw becomes an angle on the full circle, so the point lies on the circle of the given
    // radius and not inside it: a draw of 0.25 with radius 2 gives about (0, 2).
    const float a = static_cast<float>(2.0 * u * 3.1415927410125732);
    const float r[2] = {static_cast<float>(std::cos(static_cast<double>(a)) * radius),
                        static_cast<float>(std::sin(static_cast<double>(a)) * radius)};
    return ctx.Push(r, 2);
}

bool F2dRotation::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    // The angle is in radians. Further arguments are accepted and dropped, while the plan's
    // inlined step stands in only for calls with exactly one.
    if (ctx.argCount < 1 || ctx.ArgWidth(0) != 1) return false;
    const float* ap = ctx.Arg(0);
    if (ap == nullptr) return false;
    float r[2];
    UnitVector(*ap, r);
    return ctx.Push(r, 2);
}

bool FVec::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    const uint8_t n = ctx.argCount;
    if (n == 0 || n > 4) return false;
    // The floats of the arguments already lie side by side, so pushing n of them as one item joins
    // n scalars into a vector.
    const float* v = ctx.Floats(ctx.ArgStart(0), n);
    return v != nullptr && ctx.Push(v, n);
}

bool FRange::Evaluate(TParticleEnv&, TParticleEvalContext& ctx) {
    if (ctx.argCount != 2) return false;
    const uint8_t w = ctx.ArgWidth(0);
    if (ctx.ArgWidth(1) != w || w > 4) return false;
    const float* a = ctx.Floats(ctx.ArgStart(0), 2u * w);
    if (a == nullptr) return false;
    float r[4];
    // A new draw is made for each float, so the components vary independently: between (0, 0) and
    // (10, 10) the results fill the square and not only its diagonal.
    for (uint8_t i = 0; i < w; ++i) r[i] = a[i] + (a[w + i] - a[i]) * UnitFromDraw();
    return ctx.Push(r, w);
}

bool FExpire::Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) {
    if (ctx.argCount != 1 || ctx.ArgWidth(0) != 1) return false;
    const float* c = ctx.Arg(0);
    if (c == nullptr) return false;
    float r = 0.0f;
    // The flag is cleared but never set again here, so a later FExpire with 0 in the same stream
    // does not revive the particle. The pushed 1 or 0 tells the rest of the expression what was
    // decided.
    if (!(*c == 0.0f)) {
        env.alive = 0;
        r = 1.0f;
    }
    return ctx.Push(&r, 1);
}

bool FGetParticleParam::Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) {
    // The parameter function is evaluated in this function's place and in the same window, so what
    // it pushes serves as the result, and its refusal is passed on.
    if (offset_ < 0) {
        TParticleFunction* f = ctx.GetParameterFunction(offset_);
        return f != nullptr && f->Evaluate(env, ctx);
    }
    const uint32_t at = static_cast<uint32_t>(offset_) & 0xffu;
    // The width is tested before the cast to 8 bits in the push below, where 256 would turn into
    // 0.
    if (env.layout.data == nullptr || width_ > 255 || at + width_ > env.RecordLength()) {
        return false;
    }
    return ctx.Push(env.layout.data + at, static_cast<uint8_t>(width_));
}

}  // namespace VR50
