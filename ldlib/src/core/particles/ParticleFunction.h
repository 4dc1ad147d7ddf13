// The particle stack machine: a particle's behaviour is compiled into flat postfix streams of
// function objects, and each stream is run per particle over a fixed-size value stack.
//
// Every value is a short vector of floats (its width). A function reads its arguments from a
// window of the stack, may read or write the particle record, and pushes at most one result,
// which replaces its arguments. All reads and writes are bounded: a function whose arguments do
// not fit (wrong count, wrong widths, positions outside the stack or the record) answers false
// and the caller stops that particle's stream for the pass.
//
// Main thread only; nothing here is locked.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Random.h"
#include "core/base/Vector.h"
#include "core/base/str.h"

namespace VR50 {

class TLuaParticleSystem;
class TParticleFunction;

// The engine's failure reporter. The particle functions report through one static instance.
class TFailure {
public:
    // "<file>(<line>): <message>"
    void ReportAt(const str& message, int line, const char* sourceFile) const;
    void Report(const str& message) const;

    static const TFailure& Instance();
};

// An indexed list of values laid end to end in a float array: the value stack of a pass, or the
// member layout of a particle record.
struct TParticleValues {
    static constexpr uint32_t kMaxEntries = 255;

    float* data = nullptr;
    uint8_t* widths = nullptr;
    uint32_t offsets[256] = {};
    uint32_t count = 0;
    uint32_t initialCount = 0;
    // Floats that data holds; nothing is read or written at or past it.
    uint32_t dataSize = 0;

    // Copies n widths from the first index on, recomputes the offsets after them and sets
    // count to first + n. Refused (false, nothing changed) past kMaxEntries entries.
    [[nodiscard]] bool SetWidths(uint32_t first, const uint8_t* newWidths, uint32_t n);
    uint32_t GetOffset(uint32_t index) const { return offsets[index & 0xff]; }
    float* GetData(uint32_t offset) { return data + offset; }
};

// The value stack of one pass: 255 entries of up to 4 floats.
class TParticleStack {
public:
    static constexpr uint32_t kEntries = 255;
    static constexpr uint32_t kFloats = 1020;

    TParticleStack();
    // All widths and offsets 0, count 255; clearFloats also zeroes the floats (birth passes).
    void Begin(bool clearFloats);
    TParticleValues& Values() { return values_; }

private:
    float floats_[kFloats];
    uint8_t widths_[kEntries];
    TParticleValues values_;
};

// The window of the running function onto the value stack.
struct TParticleEvalContext {
    TLuaParticleSystem* owner = nullptr;
    TParticleValues* stack = nullptr;
    uint8_t base = 0;
    uint8_t top = 0;
    uint32_t capacity = TParticleStack::kEntries;
    uint8_t argCount = 0;

    // Makes the item at base w floats wide, copies the floats there, then base + 1 and
    // top = base. False (nothing changed) when the item would not fit in the stack.
    // Inline: every stream entry but an assignment ends here, once per particle.
    [[nodiscard]] bool Push(const float* values, uint8_t width) {
        if (stack == nullptr || base >= capacity || base >= TParticleStack::kEntries) return false;
        const uint32_t at = stack->offsets[base];
        if (static_cast<uint64_t>(at) + width > stack->dataSize) return false;
        if (width > 0 && values == nullptr) return false;
        stack->widths[base] = width;
        stack->offsets[base + 1] = at + width;
        stack->count = base + 1u;
        float* to = stack->data + at;
        // Results usually come from the arguments, which start at or after the item's place,
        // so a forward copy is safe; anything else goes through memmove.
        const uintptr_t from = reinterpret_cast<uintptr_t>(values);
        const uintptr_t into = reinterpret_cast<uintptr_t>(to);
        if (from >= into || from + width * sizeof(float) <= into) {
            for (uint8_t i = 0; i < width; ++i) to[i] = values[i];
        } else {
            MoveFloats(to, values, width);
        }
        ++base;
        top = base;
        return true;
    }
    // When top >= n: base = top - n and the argument count n; otherwise nothing changes.
    void PopArgs(uint8_t n);
    // Parameter function ~m of the owner; null when there is no owner or no such function.
    TParticleFunction* GetParameterFunction(int16_t member) const;

    // Argument j of the running function (j below the argument count).
    uint8_t ArgWidth(uint32_t j) const { return stack->widths[(base + j) & 0xff]; }
    uint32_t ArgStart(uint32_t j) const { return stack->offsets[(base + j) & 0xff]; }
    // n floats from a stack position, or null when they run past the items on the stack.
    const float* Floats(uint32_t position, uint32_t n) const {
        if (stack == nullptr) return nullptr;
        const uint32_t end = stack->offsets[top];
        if (static_cast<uint64_t>(position) + n > end || end > stack->dataSize) return nullptr;
        return stack->data + position;
    }
    // The first float of argument j, or null when it has width 0 or lies outside the stack.
    const float* Arg(uint32_t j) const { return Floats(ArgStart(j), 1); }

private:
    static void MoveFloats(float* to, const float* from, uint8_t n);
};

// The particle being evaluated.
struct TParticleEnv {
    TParticleValues layout;  // data = the particle's record; entries = the members
    uint32_t elapsed = 0;    // milliseconds of the update; 0 in a birth pass
    uint8_t alive = 1;

    uint32_t RecordLength() const { return layout.offsets[layout.count & 0xff]; }
};

struct TParticleStreamEntry {
    std::shared_ptr<TParticleFunction> function;
    // Argument widths found by the compiler; only used while compiling.
    std::vector<uint8_t> argWidths;
    uint8_t argCount = 0;
};

using TParticleStream = std::vector<TParticleStreamEntry>;

class TParticleFunction {
public:
    // A factory: a new object owned by the caller. Concrete classes are identified by theirs.
    using TClassId = TParticleFunction* (*)();

    TParticleFunction() = default;
    virtual ~TParticleFunction() = default;
    TParticleFunction(const TParticleFunction&) = delete;
    TParticleFunction& operator=(const TParticleFunction&) = delete;

    virtual const char* GetClassName() const;
    virtual bool IsKindOf(TClassId id) const;
    virtual bool IsClass(TClassId id) const;
    static TClassId ClassId();

    // The width of what Evaluate pushes (0: nothing).
    virtual uint8_t GetParamCount(uint8_t argCount, const uint8_t* argWidths) const = 0;
    // Runs on the arguments in the window; false, pushing nothing, when they do not fit.
    [[nodiscard]] virtual bool Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) = 0;

    const str& GetName() const { return name_; }
    void SetName(const str& name) { name_ = name; }

private:
    str name_;
};

// Runs a stream for one particle: resets the context's window, points the environment at the
// record and sets alive. An entry that finds fewer items than its argument count, or a
// function that fails, ends the stream for this particle.
void RunParticleStream(const TParticleStream& stream, TParticleEnv& env, TParticleEvalContext& ctx,
                       TLuaParticleSystem* owner, TParticleValues& stack, float* record);

// A stream prepared for running many particles: constant pushes, reads of record members,
// assignments to a constant member (push offset, push width, assign: one step), the
// arithmetic operators, comparisons, expiry and 2D rotations run inline, every other entry
// calls its function. Results,
// record writes, stack effects and failures are those of RunParticleStream; only the dispatch
// is cheaper. Holds pointers into the stream's function objects: build it again whenever the
// stream changes, and keep the stream alive while the plan runs.
class TParticleStreamPlan {
public:
    void Build(const TParticleStream& stream);
    void Clear() {
        steps_.clear();
        splittable_ = false;
    }
    size_t GetStepCount() const { return steps_.size(); }
    // Whether runs for different particles may go at once, each with its own env, context and
    // stack: every step reads and writes only the particle's record, the values it pushed and
    // constants (no random draws, counters, logging or the owner's parameter functions).
    bool IsSplittable() const { return splittable_; }
    void Run(TParticleEnv& env, TParticleEvalContext& ctx, TLuaParticleSystem* owner,
             TParticleValues& stack, float* record) const;

    // Particles one batch runs through at once.
    static constexpr int kBatch = 32;
    // The stack's floats for a batch of particles, float f of particle p at f * kBatch + p.
    struct TLanes {
        float values[TParticleStack::kFloats * kBatch];
    };
    // Runs the plan for n <= kBatch records as Run does for each in turn, step by step over
    // all of them: a step's checks depend only on the stack's layout, which every particle of
    // a splittable plan shares, so they are made once a step, and the step's work is a loop
    // over the particles. A called function runs particle by particle on the stack; one whose
    // result has another layout than the batch's first particle's finishes its particle
    // alone. alive[i] answers env.alive of records[i]. For splittable plans only (the
    // particles' order between steps changes).
    void RunBatch(TParticleEnv& env, TParticleEvalContext& ctx, TLuaParticleSystem* owner,
                  TParticleValues& stack, TLanes& lanes, float* const* records, int n,
                  uint8_t* alive) const;

private:
    enum class TOp : uint8_t {
        kStop,
        kCall,
        kPushConst,
        kPushMember,
        kAssignMember,
        kAdd,
        kSub,
        kMul,
        kDiv,
        kTimeScale,
        kRotation2d,
        kLess,
        kLessEqual,
        kExpire,
        // fFade: over the lanes when its arguments allow, else called as kCall.
        kFade,
    };
    struct TStep {
        TOp op = TOp::kStop;
        uint8_t argCount = 0;
        uint8_t width = 0;
        // kAssignMember: the member's offset as the script gave it.
        float member = 0.0f;
        // kPushMember: the member's first float in the record.
        uint32_t recordOffset = 0;
        const float* values = nullptr;
        // kCall: the function; kAssignMember: the three entries' functions (push, push,
        // assign), run one by one when the fused form would not fit or is refused.
        TParticleFunction* function = nullptr;
        TParticleFunction* fallback[3] = {nullptr, nullptr, nullptr};
    };
    // Run from step `first` on with the stack window at base and top.
    void Resume(size_t first, uint32_t base, uint32_t top, TParticleEnv& env,
                TParticleEvalContext& ctx, TParticleValues& stack, float* record) const;
    // Runs one entry as RunParticleStream does; false ends the particle's stream.
    static bool Call(TParticleFunction* function, uint8_t argCount, TParticleEnv& env,
                     TParticleEvalContext& ctx);

    std::vector<TStep> steps_;
    bool splittable_ = false;
};

// The generator all particle systems and random particle functions draw from. Made on first use
// (seeded from a new GUID) when no system made it.
TRandom& GetParticleRandom();
// Drops the generator; the next use makes a fresh one.
void ReleaseParticleRandom();
bool HasParticleRandom();

#define VR50_PARTICLE_FUNCTION_CLASS(Name)                                            \
public:                                                                               \
    static TParticleFunction* Create();                                               \
    const char* GetClassName() const override;                                        \
    bool IsKindOf(TClassId id) const override;                                        \
    bool IsClass(TClassId id) const override;                                         \
    uint8_t GetParamCount(uint8_t argCount, const uint8_t* argWidths) const override; \
    [[nodiscard]] bool Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) override;

class FAssign : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FAssign)
};
class FLt : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FLt)
};
class FLe : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FLe)
};
class FAdd : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FAdd)
};
class FSub : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FSub)
};
class FMul : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FMul)
};
class FDiv : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FDiv)
};
class FUnm : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FUnm)
};
class FIndex : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FIndex)
};
class FVIndex : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FVIndex)
};
class FNewIndex : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FNewIndex)
};
class FTimeScale : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FTimeScale)
};
class FAge : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FAge)
};
class FPick : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FPick)
};
class FSelect : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FSelect)
};
class FFade : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FFade)
};
class FHSL : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FHSL)
};
class FOpenCycle : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FOpenCycle)
private:
    uint32_t counter_ = 0;
};
class FClosedCycle : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FClosedCycle)
private:
    uint32_t counter_ = 0;
};
class FAlpha : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FAlpha)
};
class FDebug : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FDebug)
};
class FDistance : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FDistance)
};
class F2dRadius : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(F2dRadius)
};
class F2dRotation : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(F2dRotation)
};
class FVec : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FVec)
};
class FRange : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FRange)
};
class FExpire : public TParticleFunction {
    VR50_PARTICLE_FUNCTION_CLASS(FExpire)
};

#undef VR50_PARTICLE_FUNCTION_CLASS

// Pushes a constant of 1 to 4 floats (float, TVec2, TVec3, TVec4).
template <class T>
class FPush : public TParticleFunction {
public:
    static constexpr uint8_t kWidth = static_cast<uint8_t>(sizeof(T) / sizeof(float));
    static_assert(kWidth >= 1 && kWidth <= 4, "1 to 4 floats");

    explicit FPush(const float* values) {
        for (uint8_t i = 0; i < kWidth; ++i) values_[i] = values[i];
    }
    uint8_t GetParamCount(uint8_t, const uint8_t*) const override { return kWidth; }
    [[nodiscard]] bool Evaluate(TParticleEnv&, TParticleEvalContext& ctx) override {
        return ctx.Push(values_, kWidth);
    }
    const float* GetValues() const { return values_; }

private:
    float values_[kWidth];
};

// Pushes a particle member: a record position (offset >= 0) or a parameter function (< 0).
class FGetParticleParam : public TParticleFunction {
public:
    FGetParticleParam(int16_t offset, uint16_t width) : offset_(offset), width_(width) {}
    uint8_t GetParamCount(uint8_t, const uint8_t*) const override {
        return static_cast<uint8_t>(width_);
    }
    [[nodiscard]] bool Evaluate(TParticleEnv& env, TParticleEvalContext& ctx) override;
    int16_t GetOffset() const { return offset_; }
    uint16_t GetWidth() const { return width_; }

private:
    int16_t offset_;
    uint16_t width_;
};

}  // namespace VR50
