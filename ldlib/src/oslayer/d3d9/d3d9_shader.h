// Shader programs given as Direct3D 9 shader tokens, translated to GLSL 3.30 bodies. The subset
// covers vs_1_1 and ps_1_4 arithmetic, declarations, constants and texture reads.
//
// Interface of the generated code with the backend:
//   vertex inputs   location 0 position, 1 normal, 2 colour 0, 3 colour 1, 4..7 texcoord 0..3
//   varyings        vDiffuse, vSpecular, vTex0..vTex3 (vec4)
//   uniforms        vec4 uVsConst[256] / uPsConst[8]; vec2 uPixelOffset (clip-space half pixel);
//                   sampler2D uTex0..7 on units 0..7, samplerCube uCube0..7 on units 8..15,
//                   int uCubeMask (bit n: stage n holds a cube texture)
//   outputs         the vertex program ends in gl_Position; the pixel program writes psResult.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "oslayer/d3d9/d3d9_types.h"

namespace d3d9::detail {

struct ShaderProgram {
    bool pixel = false;
    DWORD version = 0;
    std::vector<DWORD> tokens;  // up to and including the end token
    std::string glsl;           // complete GLSL source of this stage
    std::uint64_t serial = 0;   // unique per translation: the backend's program cache key
};

// Parses and translates the tokens; false with a reason for a program outside the subset.
[[nodiscard]] bool TranslateShader(const DWORD* tokens, bool pixel, ShaderProgram* out,
                                   std::string* error);

}  // namespace d3d9::detail
