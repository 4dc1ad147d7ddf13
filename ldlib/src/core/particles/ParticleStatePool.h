// Lua states of finished particle systems, kept for the next ones. Making a state (its libraries,
// the generated function definitions and the support script compiled and run) and closing it
// (the collector's full pass and the unmapping of its memory) cost a frame a visible part of its
// budget each time an effect starts or ends; a kept state is instead put back as it was when it
// was made: every table reachable from its globals gets back its contents and metatable, its Lua
// functions their environments, the thread its globals table. Whatever an effect added (globals,
// fields of the libraries, of ValueMT or ParticleMemberMT, modules it required) is gone.
//
// Main thread only, like the particle systems.
#pragma once

#include <memory>

#include "core/script/Script.h"

namespace VR50 {

class TParticleStatePool {
public:
    // A kept state put back to its clean contents, or null when none is kept.
    static std::unique_ptr<TScript> Take();
    // Remembers the clean contents of a state that no effect has run in yet, so that it can be
    // kept later. Call once per state, after its common set-up.
    static void MarkClean(TScript& script);
    // Keeps a state made clean with MarkClean; others, and any beyond the pool's size, are
    // closed.
    static void Give(std::unique_ptr<TScript> script);
    // Closes every kept state.
    static void Clear();
};

}  // namespace VR50
