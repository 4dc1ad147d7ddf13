// Direct3D 9 shader tokens to GLSL. Shader model 1 tokens carry no instruction length, so the
// operand count comes from the opcode table; a nonzero length field (later models) wins.
#include "oslayer/d3d9/d3d9_shader.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <sstream>

namespace d3d9::detail {
namespace {

// Turns a Direct3D 9 token stream into GLSL text and gives equal streams the same serial number.
// TranslateShader checks the version token and lets a Translator walk the instructions: Run finds
// the length of each one and copies its tokens, and Emit appends a GLSL statement built from
// Source and Assign strings. The declarations are written after the walk, because which vertex
// inputs are needed is known once the body exists. The finished text and its serial go into a
// process-wide cache keyed by the copied tokens and guarded by a mutex.
enum Op : DWORD {
    kNop = 0,
    kMov = 1,
    kAdd = 2,
    kSub = 3,
    kMad = 4,
    kMul = 5,
    kRcp = 6,
    kRsq = 7,
    kDp3 = 8,
    kDp4 = 9,
    kMin = 10,
    kMax = 11,
    kSlt = 12,
    kSge = 13,
    kLrp = 18,
    kFrc = 19,
    kM4x4 = 20,
    kM4x3 = 21,
    kM3x4 = 22,
    kM3x3 = 23,
    kM3x2 = 24,
    kDcl = 31,
    kTexcoord = 64,
    kTexkill = 65,
    kTex = 66,
    kCnd = 80,
    kDef = 81,
    kCmp = 88,
    kPhase = 0xFFFD,
    kComment = 0xFFFE,
    kEnd = 0xFFFF,
};

// Register files, numbered as RegTypeOf returns them. A type outside this list ends in RegName's
// error.
enum RegType : DWORD {
    kTemp = 0,
    kInput = 1,
    kConst = 2,
    kTexture = 3,  // "a0" in vertex programs
    kRastOut = 4,
    kAttrOut = 5,
    kTexCrdOut = 6,
};

// Counts the tokens after the instruction token, destination included. dcl has a usage token and a
// register; def has a register and four raw floats. The texture instructions gain a separate
// source operand with ps_1_4. The default of 3 covers two-source arithmetic and the matrix
// products; it is no answer for an unknown opcode, so Run asks Known first.
int OperandCount(DWORD op, bool pixel14) {
    switch (op) {
        case kNop:
        case kPhase:
            return 0;
        case kTexkill:
            return 1;
        case kMov:
        case kRcp:
        case kRsq:
        case kFrc:
        case kDcl:
            return 2;
        case kTexcoord:
        case kTex:
            return pixel14 ? 2 : 1;
        case kMad:
        case kLrp:
        case kCnd:
        case kCmp:
            return 4;
        case kDef:
            return 5;
        default:
            return 3;
    }
}

// Keep this list in step with Emit and OperandCount. An opcode missing here is refused before its
// length is used, since a wrong length would make the walk read operands as instructions. End and
// comment tokens are absent because Run handles them earlier.
bool Known(DWORD op) {
    switch (op) {
        case kNop:
        case kMov:
        case kAdd:
        case kSub:
        case kMad:
        case kMul:
        case kRcp:
        case kRsq:
        case kDp3:
        case kDp4:
        case kMin:
        case kMax:
        case kSlt:
        case kSge:
        case kLrp:
        case kFrc:
        case kM4x4:
        case kM4x3:
        case kM3x4:
        case kM3x3:
        case kM3x2:
        case kDcl:
        case kTexcoord:
        case kTexkill:
        case kTex:
        case kCnd:
        case kDef:
        case kCmp:
        case kPhase:
            return true;
        default:
            return false;
    }
}

// The type is split in the token: bits 28-30 hold its low three bits and bits 11-12 the upper two.
// For 0xA0E40001 the top digit A gives 2 after masking, so this is kConst, and the low 11 bits
// give register 1.
DWORD RegTypeOf(DWORD t) {
    return ((t >> 28) & 7u) | ((t >> 8) & 0x18u);
}

// Holds the state of one translation. The body, the error and the input tables accumulate, so each
// program needs a fresh instance.
struct Translator {
    // Must be set before Run: register names, dcl handling and the ps_1_4 operand layout depend on
    // it.
    bool pixel = false;
    std::ostringstream body;
    // Empty while all is well. RegName returns a string and has no other way to report failure, so
    // Run looks here after each instruction.
    std::string error;
    // vertex inputs: register -> attribute location
    int inputLocation[16];
    // Set by RegName as a side effect when an instruction mentions the register. A dcl alone does
    // not set it, so an input that is declared but never read gets no variable.
    bool inputUsed[16] = {};

    // -1 marks a register without a dcl; 0 cannot serve, being the location of the position.
    Translator() {
        for (int& l : inputLocation) l = -1;
    }

    // Gives the GLSL variable for a register token, without swizzle, mask or modifier. The offset
    // is added to the register number so that matrix products can reach the following rows. An
    // unsupported type records an error and returns r0 as a placeholder, which never reaches the
    // caller because Run then fails.
    std::string RegName(DWORD t, int offset = 0) {
        DWORD type = RegTypeOf(t);
        int n = int(t & 0x7FF) + offset;
        char buf[32];
        switch (type) {
            case kTemp:
                std::snprintf(buf, sizeof buf, "r%d", n);
                return buf;
            case kInput:
                if (pixel) return n == 0 ? "vDiffuse" : "vSpecular";
                std::snprintf(buf, sizeof buf, "v%d", n);
                if (n < 16) inputUsed[n] = true;
                return buf;
            case kConst:
                std::snprintf(buf, sizeof buf, pixel ? "C[%d]" : "uVsConst[%d]", n);
                return buf;
            case kTexture:
                if (pixel) {
                    std::snprintf(buf, sizeof buf, "vTex%d", n);
                    return buf;
                }
                return "a0";
            case kRastOut:
                return n == 0 ? "oPos" : "oFog";
            case kAttrOut:
                return n == 0 ? "oD0" : "oD1";
            case kTexCrdOut:
                std::snprintf(buf, sizeof buf, "oT%d", n);
                return buf;
            default:
                error = "unsupported register type " + std::to_string(type);
                return "r0";
        }
    }

    // Builds a source operand: name, swizzle, then modifier. Forms with an operator come back in
    // parentheses, so callers can join them with * or + without changing precedence.
    std::string Source(DWORD t, int offset = 0) {
        std::string name = RegName(t, offset);
        DWORD swz = (t >> 16) & 0xFF;
        std::string v = name;
        // Two bits select each component, lowest pair first. 0xE4 is the identity xyzw and is left
        // out; 0x1B reads 3, 2, 1, 0 and becomes .wzyx.
        if (swz != 0xE4) {
            static const char kComp[] = "xyzw";
            v += '.';
            for (int i = 0; i < 4; ++i) v += kComp[(swz >> (2 * i)) & 3];
        }
        switch ((t >> 24) & 0xF) {
            case 0:
                return v;
            case 1:
                return "(-" + v + ")";
            case 2:
                return "(" + v + " - 0.5)";
            case 3:
                return "(0.5 - " + v + ")";
            case 4:
                return "(2.0 * " + v + " - 1.0)";
            case 5:
                return "(1.0 - 2.0 * " + v + ")";
            case 6:
                return "(1.0 - " + v + ")";
            case 7:
                return "(2.0 * " + v + ")";
            case 8:
                return "(-2.0 * " + v + ")";
            case 11:
                return "abs(" + v + ")";
            case 12:
                return "(-abs(" + v + "))";
            default:
                return v;  // projective divides (dz, dw) are not used by these programs
        }
    }

    // Scalar source: the replicated component (w when no swizzle was given).
    std::string Scalar(DWORD t) {
        // A swizzle of 0x55 gives r1.yyyy.x, which is the y component; the identity swizzle gives
        // r1.w. The suffix follows any modifier, so it picks from the modified value.
        DWORD swz = (t >> 16) & 0xFF;
        return Source(t) + (swz == 0xE4 ? ".w" : ".x");
    }

    // Writes one masked assignment to the body. The same mask stands on both sides, so each
    // component lands in its own place: mask 5 gives r0.xz = (...).xz. The expression must
    // therefore be a vec4, which is why scalar results arrive wrapped in vec4().
    void Assign(DWORD dst, const std::string& expr) {
        std::string name = RegName(dst);
        DWORD mask = (dst >> 16) & 0xF;
        if (mask == 0) mask = 0xF;
        std::string m;
        static const char kComp[] = "xyzw";
        for (int i = 0; i < 4; ++i)
            if (mask & (1u << i)) m += kComp[i];
        std::string value = "(" + expr + ")";
        // The scale is a signed four-bit power of two: 1 to 3 multiply by 2, 4 or 8, while 15
        // becomes -1 and divides by 2, and 14 becomes -2 and divides by 4.
        int shift = int((dst >> 24) & 0xF);
        if (shift >= 8) shift -= 16;
        if (shift > 0) value = "(" + value + " * " + std::to_string(1 << shift) + ".0)";
        if (shift < 0) value = "(" + value + " / " + std::to_string(1 << -shift) + ".0)";
        // The clamp comes after the scale, so it bounds the scaled result: 0.75 with a shift of 1
        // becomes 1.5 and is stored as 1.0.
        if ((dst >> 20) & 1) value = "clamp(" + value + ", 0.0, 1.0)";
        body << "    " << name << "." << m << " = " << value << "." << m << ";\n";
    }

    // Whether a stage holds a cube or a flat texture is decided at draw time by uCubeMask, so one
    // program serves both. With a mask of 4, stage 2 reads uCube2 and the others read uTex. The
    // coordinate is inserted twice into a fixed buffer; callers pass a register name with at most
    // a swizzle, and a much longer expression would be cut off.
    std::string Sample(int stage, const std::string& coord) {
        char buf[200];
        std::snprintf(buf, sizeof buf,
                      "(((uCubeMask >> %d) & 1) != 0 ? texture(uCube%d, (%s).xyz) : "
                      "texture(uTex%d, (%s).xy))",
                      stage, stage, coord.c_str(), stage, coord.c_str());
        return buf;
    }

    // Walks the stream from the version token to the end token, copying what it passes into copy,
    // which becomes the cache key. Returns false with error set; copy then holds just the part
    // read so far.
    bool Run(const DWORD* tokens, DWORD version, std::vector<DWORD>* copy) {
        // The low word is the version, so 0xFFFF0104 gives 0x0104. The test on pixel keeps later
        // vertex versions from taking this path.
        bool pixel14 = pixel && (version & 0xFFFF) >= 0x0104;
        const DWORD* p = tokens + 1;
        copy->push_back(tokens[0]);
        // Bounds the walk in instructions, so a stream without an end token finishes with an error
        // instead of looping on.
        for (int guard = 0; guard < 100000; ++guard) {
            DWORD ins = *p;
            copy->push_back(ins);
            DWORD op = ins & 0xFFFF;
            if (op == kEnd) return error.empty();
            if (op == kComment) {
                // A comment stores its length in 15 bits, not in the four-bit field of other
                // instructions, and its content may look like any opcode, so it is stepped over
                // whole. It is still copied: programs that differ in comments alone get separate
                // cache entries.
                DWORD len = (ins >> 16) & 0x7FFF;
                copy->insert(copy->end(), p + 1, p + 1 + len);
                p += 1 + len;
                continue;
            }
            if (!Known(op)) {
                error = "unsupported instruction " + std::to_string(op);
                return false;
            }
            DWORD len = (ins >> 24) & 0xF;
            // A shader model 1 mad has a length field of 0, so the table gives 4 and the walk
            // advances by 5 tokens.
            int count = len ? int(len) : OperandCount(op, pixel14);
            const DWORD* a = p + 1;
            // Register tokens carry bit 31; stopping at one without it keeps a truncated
            // program from being read past its end token. Only the constants of def are raw.
            for (int i = 0; i < count; ++i) {
                if (op == kDef && i > 0) continue;
                if (!(a[i] & 0x80000000u)) {
                    error = "truncated instruction " + std::to_string(op);
                    return false;
                }
            }
            copy->insert(copy->end(), a, a + count);
            p += 1 + count;
            if (!Emit(op, a, count, pixel14)) return false;
            // Emit can return true although RegName met an unsupported register, so the error text
            // is checked as well.
            if (!error.empty()) return false;
        }
        error = "no end token";
        return false;
    }

    // Appends the GLSL for one instruction; a points at its first operand. False means error is
    // set.
    bool Emit(DWORD op, const DWORD* a, int count, bool pixel14) {
        // The count may come from the token's own length field and be smaller than the opcode
        // requires, so each case checks before it reads its operands.
        auto need = [&](int n) {
            if (count < n) error = "instruction " + std::to_string(op) + " lacks operands";
            return count >= n;
        };
        switch (op) {
            case kNop:
            case kPhase:
                return true;
            case kDcl: {
                if (!need(2)) return false;
                // A dcl produces no code of its own. It records which attribute feeds the
                // register, using the location numbers that also index kAttr: texture coordinate 2
                // gives 4 + 2 = 6, which is aTex2. Coordinate sets from 4 up and other usages
                // leave loc at -1 and are refused.
                if (!pixel && RegTypeOf(a[1]) == kInput) {
                    DWORD usage = a[0] & 0x1F;
                    DWORD index = (a[0] >> 16) & 0xF;
                    int loc = -1;
                    if (usage == D3DDECLUSAGE_POSITION) loc = 0;
                    if (usage == D3DDECLUSAGE_NORMAL) loc = 1;
                    if (usage == D3DDECLUSAGE_COLOR) loc = 2 + int(index & 1);
                    if (usage == D3DDECLUSAGE_TEXCOORD && index < 4) loc = 4 + int(index);
                    int reg = int(a[1] & 0x7FF);
                    if (loc < 0 || reg >= 16) {
                        error = "unsupported input declaration";
                        return false;
                    }
                    inputLocation[reg] = loc;
                }
                return true;
            }
            case kDef: {
                if (!need(5)) return false;
                // The four tokens are float bit patterns, copied rather than converted. Nine
                // significant digits are enough for a float to survive the trip through text
                // unchanged.
                float f[4];
                std::memcpy(f, a + 1, sizeof f);
                char buf[160];
                std::snprintf(buf, sizeof buf, "    %s = vec4(%.9g, %.9g, %.9g, %.9g);\n",
                              RegName(a[0]).c_str(), double(f[0]), double(f[1]), double(f[2]),
                              double(f[3]));
                body << buf;
                return true;
            }
            case kMov:
                if (!need(2)) return false;
                Assign(a[0], Source(a[1]));
                return true;
            case kAdd:
                if (!need(3)) return false;
                Assign(a[0], Source(a[1]) + " + " + Source(a[2]));
                return true;
            case kSub:
                if (!need(3)) return false;
                Assign(a[0], Source(a[1]) + " - " + Source(a[2]));
                return true;
            case kMul:
                if (!need(3)) return false;
                Assign(a[0], Source(a[1]) + " * " + Source(a[2]));
                return true;
            case kMad:
                if (!need(4)) return false;
                Assign(a[0], Source(a[1]) + " * " + Source(a[2]) + " + " + Source(a[3]));
                return true;
            case kRcp:
                if (!need(2)) return false;
                Assign(a[0], "vec4(1.0 / " + Scalar(a[1]) + ")");
                return true;
            case kRsq:
                if (!need(2)) return false;
                // The absolute value is part of the instruction: a negative input gives the root
                // of its magnitude, where inversesqrt alone would be undefined.
                Assign(a[0], "vec4(inversesqrt(abs(" + Scalar(a[1]) + ")))");
                return true;
            case kDp3:
                if (!need(3)) return false;
                // The inner parentheses make .xyz apply to the whole operand, including a modifier
                // such as (1.0 - r1).
                Assign(a[0], "vec4(dot((" + Source(a[1]) + ").xyz, (" + Source(a[2]) + ").xyz))");
                return true;
            case kDp4:
                if (!need(3)) return false;
                Assign(a[0], "vec4(dot(" + Source(a[1]) + ", " + Source(a[2]) + "))");
                return true;
            case kMin:
                if (!need(3)) return false;
                Assign(a[0], "min(" + Source(a[1]) + ", " + Source(a[2]) + ")");
                return true;
            case kMax:
                if (!need(3)) return false;
                Assign(a[0], "max(" + Source(a[1]) + ", " + Source(a[2]) + ")");
                return true;
            case kSlt:
                if (!need(3)) return false;
                // The comparison is done per component, and vec4() turns the booleans into 1.0 or
                // 0.0.
                Assign(a[0], "vec4(lessThan(" + Source(a[1]) + ", " + Source(a[2]) + "))");
                return true;
            case kSge:
                if (!need(3)) return false;
                Assign(a[0], "vec4(greaterThanEqual(" + Source(a[1]) + ", " + Source(a[2]) + "))");
                return true;
            case kFrc:
                if (!need(2)) return false;
                Assign(a[0], "fract(" + Source(a[1]) + ")");
                return true;
            case kLrp:
                if (!need(4)) return false;
                // GLSL's mix takes the weight last and returns its first argument at weight 0, so
                // the operands go in reversed: weight 1 selects a[2], weight 0 selects a[3].
                Assign(a[0],
                       "mix(" + Source(a[3]) + ", " + Source(a[2]) + ", " + Source(a[1]) + ")");
                return true;
            case kCnd:
                if (!need(4)) return false;
                // The comparison yields a weight of exactly 0.0 or 1.0 per component, so mix acts
                // as a selection: a[2] where a[1] is above 0.5, otherwise a[3]. At exactly 0.5 the
                // result is a[3].
                Assign(a[0], "mix(" + Source(a[3]) + ", " + Source(a[2]) + ", vec4(greaterThan(" +
                                 Source(a[1]) + ", vec4(0.5))))");
                return true;
            case kCmp:
                if (!need(4)) return false;
                Assign(a[0], "mix(" + Source(a[3]) + ", " + Source(a[2]) +
                                 ", vec4(greaterThanEqual(" + Source(a[1]) + ", vec4(0.0))))");
                return true;
            case kM4x4:
            case kM4x3:
            case kM3x4:
            case kM3x3:
            case kM3x2: {
                if (!need(3)) return false;
                // The second digit of the opcode name is the number of rows, hence of dot
                // products; the first is the number of components each one uses. m4x3 gives three
                // four-component products.
                int rows = op == kM4x4 || op == kM3x4 ? 4 : op == kM3x2 ? 2 : 3;
                bool four = op == kM4x4 || op == kM4x3;
                std::string v = Source(a[1]);
                std::string e = "vec4(";
                for (int i = 0; i < 4; ++i) {
                    if (i) e += ", ";
                    if (i >= rows) {
                        e += "0.0";
                        continue;
                    }
                    // Each row is the next constant register. The swizzle is forced to the
                    // identity so that a row is used in its stored order, while a source modifier
                    // stays in effect.
                    std::string m = Source((a[2] & ~0x00FF0000u) | 0x00E40000u, i);
                    e += four ? "dot(" + v + ", " + m + ")"
                              : "dot((" + v + ").xyz, (" + m + ").xyz)";
                }
                e += ")";
                DWORD dst = a[0];
                DWORD mask = (dst >> 16) & 0xF;
                DWORD rowMask = (1u << rows) - 1;
                // A full or empty mask is narrowed to the rows computed, so the 0.0 fillers are
                // not stored. For m3x2 the mask becomes 3 and z and w keep their old values. An
                // explicit partial mask is used as given.
                if (mask == 0 || mask == 0xF) dst = (dst & ~0x000F0000u) | (rowMask << 16);
                Assign(dst, e);
                return true;
            }
            case kTexcoord:
                if (pixel14) {
                    if (!need(2)) return false;
                    Assign(a[0], "vec4((" + Source(a[1]) + ").xyz, 1.0)");
                } else {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "vTex%u", unsigned(a[0] & 0x7FF));
                    Assign(a[0], std::string("clamp(") + buf + ", 0.0, 1.0)");
                }
                return true;
            case kTex: {
                // The destination register number is also the texture stage. In ps_1_4, a load
                // into r2 with coordinates from t0 samples uTex2 or uCube2 at vTex0.
                int stage = int(a[0] & 0x7FF);
                std::string coord;
                if (pixel14) {
                    if (!need(2)) return false;
                    // Drops the source modifier, so the coordinate is the plain register with its
                    // swizzle.
                    coord = Source(a[1] & ~0x0F000000u);
                } else {
                    char buf[32];
                    std::snprintf(buf, sizeof buf, "vTex%d", stage);
                    coord = buf;
                }
                // Samplers are declared up to kMaxStages, so a higher stage would name a uniform
                // that does not exist.
                if (stage >= int(kMaxStages)) {
                    error = "texture stage out of range";
                    return false;
                }
                // Clears the result modifier bits, among them the one Assign reads as clamp, so
                // the sampled value is stored unclamped. The scale in bits 24-27 remains.
                Assign(a[0] & ~0x00F00000u, Sample(stage, coord));
                return true;
            }
            case kTexkill:
                if (!need(1)) return false;
                // The operand is laid out like a destination, with a write mask where a source has
                // its swizzle, so RegName is used and not Source. The w component is not tested.
                body << "    if (any(lessThan((" << RegName(a[0])
                     << ").xyz, vec3(0.0)))) discard;\n";
                return true;
            default:
                error = "unsupported instruction " + std::to_string(op);
                return false;
        }
    }
};

}  // namespace

// Neither out nor error may be null. A null stream or a wrong version token leaves out untouched;
// a failure during the walk leaves its flags and a partial token list changed, with glsl and
// serial as they were.
bool TranslateShader(const DWORD* tokens, bool pixel, ShaderProgram* out, std::string* error) {
    if (!tokens) {
        *error = "no tokens";
        return false;
    }
    DWORD version = tokens[0];
    // The high word gives the kind of program: 0xFFFF for pixel, 0xFFFE for vertex. As it is part
    // of the copied tokens, the two kinds can never share a cache entry.
    DWORD kind = version & 0xFFFF0000u;
    if ((pixel && kind != 0xFFFF0000u) || (!pixel && kind != 0xFFFE0000u)) {
        *error = "wrong version token";
        return false;
    }
    Translator t;
    t.pixel = pixel;
    out->pixel = pixel;
    out->version = version;
    out->tokens.clear();
    if (!t.Run(tokens, version, &out->tokens)) {
        *error = t.error;
        return false;
    }
    // The same tokens give the same program: callers that create their programs at every draw
    // then reuse one GL program instead of compiling again.
    static std::mutex cacheMutex;
    static std::map<std::vector<DWORD>, std::pair<std::uint64_t, std::string>> cache;
    // Starts at 1, so 0 remains the value of a ShaderProgram that was never translated. It is
    // advanced under the same lock as the cache.
    static std::uint64_t next = 1;
    std::lock_guard<std::mutex> lock(cacheMutex);
    // The lookup follows the walk because the stream's length, and so its key, is known once the
    // end token is found. A hit skips assembling the text and returns the earlier serial.
    auto known = cache.find(out->tokens);
    if (known != cache.end()) {
        out->serial = known->second.first;
        out->glsl = known->second.second;
        return true;
    }
    std::ostringstream s;
    s << "#version 330 core\n";
    if (!pixel) {
        // The index is the attribute location, so the order must match the numbers assigned for
        // dcl in Emit.
        static const char* kAttr[8] = {"aPosition", "aNormal", "aColor0", "aColor1",
                                       "aTex0",     "aTex1",   "aTex2",   "aTex3"};
        for (int i = 0; i < 8; ++i)
            s << "layout(location = " << i << ") in vec4 " << kAttr[i] << ";\n";
        // Registers start with fixed values, so reading one before it is written gives a defined
        // result. A program that never writes oD0 gets white, and oPos starts with w = 1.
        s << "uniform vec4 uVsConst[256];\nuniform vec2 uPixelOffset;\n"
             "smooth out vec4 vDiffuse;\nsmooth out vec4 vSpecular;\n"
             "out vec4 vTex0;\nout vec4 vTex1;\nout vec4 vTex2;\nout vec4 vTex3;\n"
             "void main() {\n"
             "    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0),"
             " r4 = vec4(0.0), r5 = vec4(0.0), r6 = vec4(0.0), r7 = vec4(0.0),"
             " r8 = vec4(0.0), r9 = vec4(0.0), r10 = vec4(0.0), r11 = vec4(0.0);\n"
             "    vec4 oPos = vec4(0.0, 0.0, 0.0, 1.0), oFog = vec4(0.0);\n"
             "    vec4 oD0 = vec4(1.0), oD1 = vec4(0.0);\n"
             "    vec4 oT0 = vec4(0.0), oT1 = vec4(0.0), oT2 = vec4(0.0), oT3 = vec4(0.0);\n";
        // Input registers become local variables named as the body names them. One that is read
        // without a declaration gets (0, 0, 0, 1).
        for (int r = 0; r < 16; ++r) {
            if (!t.inputUsed[r]) continue;
            if (t.inputLocation[r] < 0) {
                s << "    vec4 v" << r << " = vec4(0.0, 0.0, 0.0, 1.0);\n";
            } else {
                s << "    vec4 v" << r << " = " << kAttr[t.inputLocation[r]] << ";\n";
            }
        }
        s << t.body.str();
        // Direct3D clip depth runs from 0 to w and OpenGL's from -w to w, hence 2z - w: with w =
        // 2, a z of 0, 1 and 2 gives -2, 0 and 2. y is negated, and the pixel offset is multiplied
        // by w so that the perspective divide leaves it the same size at any depth.
        s << "    vDiffuse = clamp(oD0, 0.0, 1.0);\n    vSpecular = clamp(oD1, 0.0, 1.0);\n"
             "    vTex0 = oT0;\n    vTex1 = oT1;\n    vTex2 = oT2;\n    vTex3 = oT3;\n"
             "    gl_Position = vec4(oPos.x + oPos.w * uPixelOffset.x,"
             " -oPos.y + oPos.w * uPixelOffset.y, 2.0 * oPos.z - oPos.w, oPos.w);\n"
             "}\n";
    } else {
        s << "smooth in vec4 vDiffuse;\nsmooth in vec4 vSpecular;\n"
             "in vec4 vTex0;\nin vec4 vTex1;\nin vec4 vTex2;\nin vec4 vTex3;\n"
             "uniform vec4 uPsConst[8];\nuniform int uCubeMask;\n";
        for (unsigned i = 0; i < kMaxStages; ++i)
            s << "uniform sampler2D uTex" << i << ";\nuniform samplerCube uCube" << i << ";\n";
        // The constants are copied into a local array because def assigns to C, and GLSL uniforms
        // are read-only. The text has no main: the program is a function returning r0, the colour
        // output of these pixel shader models.
        s << "vec4 RunPixelProgram() {\n"
             "    vec4 C[8];\n    for (int i = 0; i < 8; ++i) C[i] = uPsConst[i];\n"
             "    vec4 r0 = vec4(0.0), r1 = vec4(0.0), r2 = vec4(0.0), r3 = vec4(0.0),"
             " r4 = vec4(0.0), r5 = vec4(0.0);\n";
        s << t.body.str();
        s << "    return r0;\n}\n";
    }
    out->glsl = s.str();
    out->serial = next++;
    // Nothing is evicted. Once 256 programs are stored, a new one still translates correctly but
    // gets a fresh serial each time, so it no longer shares a GL program between calls.
    if (cache.size() < 256) cache.emplace(out->tokens, std::make_pair(out->serial, out->glsl));
    return true;
}

}  // namespace d3d9::detail
