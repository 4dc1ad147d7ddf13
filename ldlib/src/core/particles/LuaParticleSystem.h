// One running particle effect. The effect script (Lua) allocates the members of the particle
// record, sets the capacity, texture and blend mode, and writes its particle expressions, which
// are compiled here into an init stream (run once per new particle) and an animation stream (run
// for every live particle on every update) of particle functions.
//
// Each system runs its script in a Lua state of its own, or, with the setting "lpsonescript" on,
// in one state shared by all systems. A finished system's own state is kept for the next system
// (up to eight), put back to its contents as made, with a full collection, so that nothing of
// the finished effect outlives it; CloseKeptStates closes them. All random particle functions
// and the script functions RandomRange and RandomFloat draw from one process-wide generator
// (GetParticleRandom).
//
// Main thread only. Failures of the scripts are logged; nothing is thrown.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "core/particles/ParticleCollection.h"
#include "core/particles/ParticleFunction.h"
#include "core/particles/ParticleRenderer.h"
#include "core/script/Script.h"

namespace VR50 {

// A particle member as the script holds it (a 4-byte userdata): a record offset, or, when
// negative, the parameter function ~offset of the system.
struct TParticleMember {
    int16_t offset;
    uint16_t width;
};
static_assert(sizeof(TParticleMember) == 4, "members are 4 bytes");

class TLuaParticleSystem {
public:
    // With no renderer a T2dParticleRenderer is made and owned; a given one is borrowed.
    explicit TLuaParticleSystem(TParticleRenderer* renderer = nullptr);
    virtual ~TLuaParticleSystem();
    TLuaParticleSystem(const TLuaParticleSystem&) = delete;
    TLuaParticleSystem& operator=(const TLuaParticleSystem&) = delete;

    // A text containing ".lua" is a script path (false when the file is missing or cannot be
    // compiled); any other text is run as Lua source (true; its errors are logged).
    [[nodiscard]] virtual bool Load(const str& script);
    // Runs the script's Update (seconds), then moves every live particle through the
    // animation stream and removes the ones it expired.
    virtual void Update(int milliseconds);

    // Rebuilds the Lua side: streams, members, parameter functions and storage are dropped.
    void RegisterScriptApi();
    // Registers a function (not owned; it must outlive the system's use of it) under a Lua
    // global name as a member that evaluates it. Answers its member offset (-1, -2, ...), or 0
    // when refused.
    int AddParameterFunction(const str& name, TParticleFunction* function);
    // The parameter function ~offset (0-based); null when there is none.
    TParticleFunction* GetParameterFunction(uint32_t index) const;

    // Hands the live particles to the renderer at an origin (three floats).
    void Draw(const float* origin);
    void Done() { done_ = true; }
    bool IsDone() const { return done_; }
    uint32_t GetParticleCount() const;

    // Drops every particle and makes room for n records of the current stride.
    void SetNumParticles(int n);
    // A new member of n floats at the end of the record. False (nothing changed) when the
    // record would pass 255 floats or 255 members.
    [[nodiscard]] bool Allocate(uint8_t n, TParticleMember* member);
    void SetRendererOption(const str& name, const TVec4& value);
    // Gives the renderer the first usable asset of: the name, the script folder + the name,
    // each found registered first, then loaded. Nothing changes when none is usable.
    void SetTextureByName(const str& name);
    // Requests n particles (fractions accumulate); each new one runs the init stream.
    void CreateParticles(float n);
    void AccumulateInitStream();
    void AccumulateAnimStream();
    // A new function object for a script name; empty (and reported) for unknown names.
    std::shared_ptr<TParticleFunction> CreateFunction(const str& name);

    // The Lua side of CompileParam: compiles argument 1 into the compiled stream and answers
    // the number of Lua results (its width, or nothing when refused).
    int CompileParam(lua_State* state);

    TScript* GetScript() const { return script_; }
    TParticleCollection& GetCollection() { return *collection_; }
    TParticleRenderer* GetRenderer() const { return renderer_; }
    uint8_t GetStride() const { return stride_; }
    const std::vector<uint8_t>& GetMemberWidths() const { return memberWidths_; }
    float GetBirthAccumulator() const { return birthAccumulator_; }
    uint32_t GetIndex() const { return index_; }
    const str& GetFolder() const { return folder_; }
    const TParticleStream& GetInitStream() const { return initStream_; }
    const TParticleStream& GetAnimStream() const { return animStream_; }
    const TParticleStream& GetCompiledStream() const { return compiledStream_; }

    static int GetLiveSystemCount();
    // Closes the kept states (at the engine's shutdown; those left at the program's exit are
    // closed then).
    static void CloseKeptStates();

private:
    // Stores the factory; with define, also makes the Lua function that builds its value node.
    void RegisterFunction(bool define, const char* name, TParticleFunction::TClassId factory);
    // Stores the API closures, bound to this system, as globals of the state.
    void BindApi();
    void PushMember(const TParticleMember& member);
    void ReleaseScript();
    void FreeParticleBuffer();
    // Sets up the record layout of a pass from the member widths.
    void BeginLayout(TParticleEnv& env) const;
    void RunAnimationPass(int milliseconds);
    bool UsesSharedScript() const;
    void PreparePlans();

    bool ownsRenderer_ = false;
    TParticleRenderer* renderer_ = nullptr;
    std::unique_ptr<TParticleCollection> collection_;
    TScript* script_ = nullptr;
    bool scriptShared_ = false;
    uint32_t index_ = 0;
    TScriptCodeHandle scriptCode_;
    str folder_;
    float* particleBuffer_ = nullptr;
    uint8_t stride_ = 0;
    std::vector<uint8_t> memberWidths_;
    std::vector<TParticleFunction*> parameterFunctions_;
    std::map<std::string, TParticleFunction::TClassId> factories_;
    TParticleStream initStream_;
    TParticleStream animStream_;
    TParticleStream compiledStream_;
    // Prepared forms of the init and animation streams, made again after either changes.
    TParticleStreamPlan initPlan_;
    TParticleStreamPlan animPlan_;
    bool plansStale_ = true;
    float alphaFactor_ = 1.0f;
    bool done_ = false;
    float birthAccumulator_ = 0.0f;
    // On cache lines of its own: a split animation pass writes it on one thread for every
    // particle while the other reads the members before it.
    alignas(64) TParticleStack stack_;
    // The stack of the animation pass's second thread (see RunAnimationPass), made at its first
    // use.
    std::unique_ptr<TParticleStack> backStack_;
    // Each half's batch lanes in a split pass, made at its first use.
    std::unique_ptr<TParticleStreamPlan::TLanes> lanes_[2];
};

// The built-in support script run in every new particle state (chunk "particles.lua").
const char* GetParticleSupportScript();

}  // namespace VR50
