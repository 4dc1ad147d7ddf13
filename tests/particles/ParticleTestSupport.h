#pragma once

// Shared helpers of the particle tests: a view of the debug log written since a mark, a small
// rig that calls one particle function on given argument values, and a script's globals.

#include <gtest/gtest.h>

#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "core/base/Log.h"
#include "core/particles/LuaParticleSystem.h"
#include "core/particles/ParticleFunction.h"

namespace VR50::test {

inline std::string MakeParticleTempDir(const char* tag) {
    std::string pattern = ::testing::TempDir() + "vr50-" + tag + "-XXXXXX";
    char* made = mkdtemp(&pattern[0]);
    EXPECT_NE(made, nullptr);
    return pattern;
}

inline std::string ReadWholeText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A number the system's script left in a global.
inline double Global(TLuaParticleSystem& s, const char* name) {
    return s.GetScript()->GetGlobalNumber(name);
}

// Log lines written after construction.
class TParticleLog {
public:
    TParticleLog() {
        if (GetLogFilePath().IsEmpty()) {
            static const std::string folder = MakeParticleTempDir("particle-log");
            OpenLogFile(folder.c_str());
        }
        start_ = ReadWholeText(GetLogFilePath().c_str()).size();
    }
    std::string Text() const {
        const std::string all = ReadWholeText(GetLogFilePath().c_str());
        return all.size() >= start_ ? all.substr(start_) : all;
    }
    bool Contains(const std::string& text) const { return Text().find(text) != std::string::npos; }

private:
    size_t start_ = 0;
};

// One function called on argument values pushed onto a fresh value stack, with an optional
// particle record laid out by member widths.
struct TCallRig {
    TParticleStack stack;
    TParticleEnv env;
    TParticleEvalContext ctx;
    std::vector<uint8_t> memberWidths;
    std::vector<float> record;

    explicit TCallRig(std::vector<uint8_t> widths = {}) : memberWidths(std::move(widths)) {
        env.layout.widths = memberWidths.data();
        (void)env.layout.SetWidths(0, memberWidths.data(),
                                   static_cast<uint32_t>(memberWidths.size()));
        env.layout.dataSize = env.RecordLength();
        record.assign(env.RecordLength(), 0.0f);
        env.layout.data = record.empty() ? nullptr : record.data();
        env.alive = 1;
        ctx.stack = &stack.Values();
    }

    // Pushes the arguments, opens the window on them and evaluates. Answers Evaluate's result.
    bool Call(TParticleFunction& f, const std::vector<std::vector<float>>& args) {
        ctx.base = 0;
        ctx.top = 0;
        for (const auto& a : args) {
            EXPECT_TRUE(ctx.Push(a.data(), static_cast<uint8_t>(a.size())));
        }
        ctx.PopArgs(static_cast<uint8_t>(args.size()));
        return f.Evaluate(env, ctx);
    }
    // The floats of stack item i.
    std::vector<float> Item(uint32_t i) {
        TParticleValues& v = stack.Values();
        return std::vector<float>(v.data + v.offsets[i], v.data + v.offsets[i] + v.widths[i]);
    }
};

}  // namespace VR50::test
