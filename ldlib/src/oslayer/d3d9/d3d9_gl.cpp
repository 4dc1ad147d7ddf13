// OpenGL 3.3 core backend. Direct3D 9 conventions are kept by three choices:
//  - every target (back buffer included) is a texture stored top row first, so texture rows,
//    target rows and Direct3D y all count the same way; Present flips once into the window;
//  - positions are moved half a pixel so Direct3D's integer pixel centres land on GL's centres;
//  - fixed-function lighting, texture stages and alpha test run in GLSL programs generated
//    for each state that changes their code, so no pixel branches on state.
// Quirk list:
//  - LASTPIXEL: GL lines leave out their last pixel; Direct3D draws it by default, so line
//    draws add a one-pixel point at each line's end.
//  - Sampler types: a unit may not hold a 2D and a cube sampler at once, so cube maps of stage n
//    use unit 8 + n.
//  - llvmpipe bins a draw's triangles on the calling thread and rasterises only at a flush, so
//    one large batch is binned whole before any pixel is drawn. Large triangle lists go in
//    flushed parts: the rasteriser threads fill the first parts while the rest is binned (10,000
//    sprites: 23.5 -> 18.5 ms per frame on an idle 8-core machine). On a machine whose cores are
//    all busy the extra scenes cost more than the overlap gains (about 15 % slower there).
//    Indexed lists of 1,024 quads or more (the draw cache's batches, up to 65,535 indices; the
//    particles' batches, from 1,024 quads up) are flushed whole after their draw instead: in
//    parts of 1,024 quads, Mesa 22.3's llvmpipe spent up to a third of the submitting thread
//    clearing new scene memory (memset, page faults), while one flush per batch already lets
//    the threads fill a batch while the next is binned (text scene, 3 batches: 17 -> 12 ms per
//    frame at a load average of 6; 10,000 particles in batches of 1,024, 2,048, 4,096 and the
//    rest instead of 8,192 and the rest: the threads start after the first thousand).
//  - Texture storage: for a sized GL_RGBA8, Mesa stores R, G, B, A bytes and converts every
//    BGRA texel of an upload one by one (1,024 x 1,024: 11.5 ms); for the unsized GL_RGBA it
//    takes the layout of the upload's format and type, and an upload is a copy (1.3 ms).
//    Uploads send only the dirty rectangle of each changed level.
//  - Depth clears: llvmpipe clears depth alone on a depth-24 + stencil-8 surface with a
//    masked read-modify-write that keeps the stencil bits, in every rasteriser thread (about
//    2.5 times a plain fill). The layer has no stencil test and depth surfaces cannot be locked,
//    so stencil values are never seen: a depth clear clears stencil with it, a plain fill. A
//    clear of the whole surface is kept until a draw tests depth (2D frames: never).
//  - Mesa 22.3's llvmpipe runs simple draws on a framebuffer without depth through its linear
//    rasteriser, which gets texture stage results, alpha tests and re-uploaded textures wrong
//    for these programs (the device tests fail with it). A depth surface once made therefore
//    stays attached, even while no draw tests depth, except for large lists of glyph-like
//    quads (RectangleDraw: texture times vertex colour, corners on pixel edges). Without depth
//    llvmpipe bins two triangles that form an upright rectangle as one rectangle, each 4 x 4
//    block shaded once instead of the diagonal's blocks twice, when a draw's indices come in
//    whole quads within its 1,024-index segments (kRectPart): the text scene (2,000 strings,
//    two cores) took about a third less CPU a frame.
//  - Mesa 22.3's llvmpipe clips triangles at the viewport on the calling thread, and one vertex
//    outside it sends its whole run of vertices through the draw module's clipping and
//    primitive stages (particles leaving the screen: a fourth of llvmpipe's work on that thread).
//    Solid triangles of the fixed pipeline go through a viewport four times the size with the
//    scissor at the real one's edges instead (GuardBand), as Direct3D drivers clip with a guard
//    band; inside the viewport a triangle then has the pixels of the whole triangle cut by a
//    scissor, where clipping had moved some interpolated values by a step.
//  - Blending costs llvmpipe a read and a blend of every covered pixel. "Source alpha, inverse
//    source alpha" over a source of alpha 1 gives the source itself, so such draws (opaque
//    images under the usual sprite blend: a level's background, a screen each frame) go
//    unblended, with the same pixels.
//  - An alpha test costs llvmpipe about 40 % more per blended pixel. The engine's sprites test
//    "alpha at least 1" under that blend, where a pixel the test drops (8-bit alpha 0: alpha
//    under half a step) would move the 8-bit target by under half a step, so round to what it
//    holds; over a source of alpha 1 the test passes everywhere. Such tests are left out (see
//    AlphaTestMatters); with depth writes on, a dropped pixel also keeps its depth, so they stay.
//  - llvmpipe allocates its scene and vertex memory as it bins and frees it when a scene is
//    done. glibc's adaptive thresholds left some runs handing that memory back to the system
//    every frame and faulting it in again (text scene 18 instead of 11 ms per frame, the same
//    run throughout; sprite scene 24 instead of 9 ms on the submitting thread with only the
//    trim threshold fixed). The backend fixes both thresholds when it opens (kHeapBlockLimit,
//    kKeepFreedHeap).
//  - llvmpipe keeps a whole copy of every texture it was given until the texture is deleted,
//    and its storage is a heap block: freed, its pages stayed in the process (trimming the heap
//    cost 5-40 ms a time on the render thread). Large textures therefore get pages of their own
//    (the mmap threshold is lowered while they are made), and idle ones give their GL copy up.
//  - Vertex arrays: Mesa 22.3's llvmpipe builds a draw's vertex code (its draw module's variant
//    of the vertex program) anew once the vertex array object it draws from was set for another
//    layout in between: the main menu's sprites after its text, then its text after the sprites,
//    each needed a second variant (a first run: 28-47 ms each to compile, in the menu's first
//    frame). Each layout keeps an array object of its own instead (SetVertexInputs).
//  - Present: Mesa 22.3's llvmpipe compiles the shader of a glBlitFramebuffer into the window
//    with LLVM at every start (its shader cache does not keep the blitter's shaders): about a
//    twentieth of the main thread's CPU time to the game's first frame. A back buffer shown at
//    its own size is copied by a draw of the backend's own program instead (CopyToWindow),
//    whose compiled code the cache keeps; the pixels are the same. Scaled presents still blit.
//  - First draws: Mesa builds a GL program at its first link and llvmpipe compiles code with
//    LLVM for every new combination of program, blending, colour mask, depth attachment,
//    texture shape class (power-of-two sides or not, mipmaps) and sampling: 20-80 ms each on
//    two cores when Mesa's shader cache does not have it (a first run, a new driver), a few ms
//    when it does. The backend keeps the draw states it has used in a record file between runs
//    (DrawRecipe) and, when asked (WarmUp: the game's loading dialog, while it waits), draws
//    each recorded state it has not drawn yet once into a 4 x 4 target of its own, so a level's
//    first draws find their code built; then each one's variants for textures of the other
//    shape classes (a level's new picture drawn with a known state). A program may ship a record
//    (SeedWarmUp) for a first run ever, which has none of its own.
//  - Fences: Mesa 22.3's llvmpipe takes a finished scene again (and answers a wait on its fence)
//    once the fence's count is reached, without its mutex, while the rasteriser thread that
//    reached it is still in its broadcast and unlock; when that let go of the fence's last
//    reference, the unlock wrote into freed heap memory (a word of a free chunk's links: glibc's
//    "corrupted unsorted chunks" at a later free, 4 of 62 random-input runs, in their runs of
//    hit tests, which end thousands of tiny scenes a second). A scene that a read-back, an
//    attachment or the window's framebuffer ends gets a fence of the backend's first, and a
//    fence is deleted only after a later one finished (SceneFlushed, EndScene). An upload into a
//    texture a queued scene samples still ends that scene inside the driver.
//  - A first run's first frames: with no record of its own and a cold shader cache, the game's
//    first picture and main menu compiled every state they drew on the drawing thread while a
//    second core waited (four states and the present's copy, 30-110 ms each). BuildAhead has
//    threads of their own (up to three, one a core), each on a context and hidden window of its
//    own (of the device window's pixel format), draw the record's first states and the present's
//    copy meanwhile: llvmpipe puts their code in Mesa's shader cache, where the device's own
//    first draws of them find it (a few ms each, as in a later run). llvmpipe keys a state's
//    code by the program's shader as it stands, and its first build of one of a program's states
//    changes that (a state found in the cache does not): so the device, which had built the
//    first state itself, asked for its program's later states in a form only a context that had
//    built one of the program's states gives. A thread draws each state with a program of its
//    own (ForgetPrograms), and the device's first draw of every state a thread is to build (and
//    its first copy) waits for the thread, for up to a second, until Mesa's cache has had a
//    moment to take the code (kAheadCacheWrite); a state that is still not there the device
//    builds itself, as before. Nothing the threads draw reaches the device's targets.
#define GL_GLEXT_PROTOTYPES
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>
#ifdef __GLIBC__
#include <malloc.h>
#endif
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>

// The engine's writer: a header without engine includes, the one way a file is written.
#include "core/files/FileWriter.h"
#include "oslayer/d3d9/d3d9_device.h"
#include "oslayer/d3d9/d3d9_pack.h"
#include "oslayer/win32/win32_x11.h"

namespace d3d9::detail {
namespace {

const char* const kFixedVertex = R"GLSL(
layout(location = 0) in vec4 aPosition;
layout(location = 1) in vec4 aNormal;
layout(location = 2) in vec4 aColor0;
layout(location = 3) in vec4 aColor1;
layout(location = 4) in vec4 aTex0;
layout(location = 5) in vec4 aTex1;
layout(location = 6) in vec4 aTex2;
layout(location = 7) in vec4 aTex3;
uniform vec4 uViewport;
uniform vec2 uPixelOffset;
uniform mat4 uWorldView;
uniform mat4 uProj;
uniform mat3 uNormalMatrix;
uniform bool uHasNormal;
uniform bool uHasColor0;
uniform bool uHasColor1;
uniform bool uSpecularEnable;
uniform bool uLocalViewer;
uniform bool uNormalize;
uniform int uLightCount;
uniform int uLightType[8];
uniform vec4 uLightDiffuse[8];
uniform vec4 uLightSpecular[8];
uniform vec4 uLightAmbient[8];
uniform vec3 uLightPos[8];
uniform vec3 uLightDir[8];
uniform vec4 uLightAtt[8];
uniform vec3 uLightSpot[8];
uniform vec4 uMatDiffuse;
uniform vec4 uMatAmbient;
uniform vec4 uMatSpecular;
uniform vec4 uMatEmissive;
uniform float uMatPower;
uniform vec4 uGlobalAmbient;
uniform ivec4 uMatSource;
uniform ivec4 uTexIndex;
uniform bool uGuardBand;
SHADE out vec4 vDiffuse;
SHADE out vec4 vSpecular;
TEXINTERP out vec4 vTex0;
TEXINTERP out vec4 vTex1;
TEXINTERP out vec4 vTex2;
TEXINTERP out vec4 vTex3;

vec4 Source(int src, vec4 material) {
    if (src == 1 && uHasColor0) return aColor0;
    if (src == 2 && uHasColor1) return aColor1;
    return material;
}
vec4 TexSet(int i) {
    if (i == 0) return aTex0;
    if (i == 1) return aTex1;
    if (i == 2) return aTex2;
    if (i == 3) return aTex3;
    return vec4(0.0, 0.0, 0.0, 1.0);
}

void main() {
#if PRETRANSFORMED
        float w = aPosition.w != 0.0 ? 1.0 / aPosition.w : 1.0;
        vec2 ndc = vec2((aPosition.x + 0.5 - uViewport.x) / uViewport.z * 2.0 - 1.0,
                        (aPosition.y + 0.5 - uViewport.y) / uViewport.w * 2.0 - 1.0);
        gl_Position = vec4(ndc, 2.0 * aPosition.z - 1.0, 1.0) * w;
        vDiffuse = uHasColor0 ? aColor0 : vec4(1.0);
        vSpecular = uHasColor1 ? aColor1 : vec4(0.0);
#else
        vec4 viewPos = uWorldView * vec4(aPosition.xyz, 1.0);
        vec4 p = uProj * viewPos;
        gl_Position = vec4(p.x + p.w * uPixelOffset.x, -p.y + p.w * uPixelOffset.y,
                           2.0 * p.z - p.w, p.w);
#if LIGHTING
            vec3 n = uHasNormal ? uNormalMatrix * aNormal.xyz : vec3(0.0);
            if (uNormalize && dot(n, n) > 0.0) n = normalize(n);
            vec4 matDiffuse = Source(uMatSource.x, uMatDiffuse);
            vec4 matSpecular = Source(uMatSource.y, uMatSpecular);
            vec4 matAmbient = Source(uMatSource.z, uMatAmbient);
            vec4 matEmissive = Source(uMatSource.w, uMatEmissive);
            vec3 diffuse = vec3(0.0);
            vec3 specular = vec3(0.0);
            vec3 ambient = vec3(0.0);
            for (int i = 0; i < uLightCount; ++i) {
                vec3 l;
                float att = 1.0;
                if (uLightType[i] == 3) {
                    l = normalize(-uLightDir[i]);
                } else {
                    vec3 d = uLightPos[i] - viewPos.xyz;
                    float dist = length(d);
                    if (dist > uLightAtt[i].w) continue;
                    l = dist > 0.0 ? d / dist : vec3(0.0, 0.0, -1.0);
                    float den = uLightAtt[i].x + uLightAtt[i].y * dist + uLightAtt[i].z * dist * dist;
                    att = den > 0.0 ? 1.0 / den : 1.0;
                    if (uLightType[i] == 2) {
                        float rho = dot(normalize(uLightDir[i]), -l);
                        if (rho <= uLightSpot[i].y) {
                            att = 0.0;
                        } else if (rho < uLightSpot[i].x) {
                            float range = max(uLightSpot[i].x - uLightSpot[i].y, 1e-6);
                            att *= pow((rho - uLightSpot[i].y) / range, uLightSpot[i].z);
                        }
                    }
                }
                float ndl = max(dot(n, l), 0.0);
                ambient += att * uLightAmbient[i].rgb;
                diffuse += att * ndl * uLightDiffuse[i].rgb;
                if (uSpecularEnable && ndl > 0.0) {
                    vec3 v = uLocalViewer ? normalize(-viewPos.xyz) : vec3(0.0, 0.0, -1.0);
                    vec3 h = normalize(l + v);
                    specular += att * pow(max(dot(n, h), 0.0), uMatPower) * uLightSpecular[i].rgb;
                }
            }
            vec3 c = matEmissive.rgb + uGlobalAmbient.rgb * matAmbient.rgb +
                     ambient * matAmbient.rgb + diffuse * matDiffuse.rgb;
            vDiffuse = clamp(vec4(c, matDiffuse.a), 0.0, 1.0);
            vSpecular = clamp(vec4(specular * matSpecular.rgb, 0.0), 0.0, 1.0);
#else
            vDiffuse = uHasColor0 ? aColor0 : vec4(1.0);
            vSpecular = uHasColor1 ? aColor1 : vec4(0.0);
#endif
#endif
    vTex0 = TexSet(uTexIndex.x);
    vTex1 = TexSet(uTexIndex.y);
    vTex2 = TexSet(uTexIndex.z);
    vTex3 = TexSet(uTexIndex.w);
    // Drawn through a viewport four times the size (see GuardBand); a power of two, so the
    // window positions are the same bits.
    if (uGuardBand) gl_Position.xy *= 0.25;
}
)GLSL";

// Declarations of the fixed-function pixel program; its body is generated per state (see
// FixedPixelBody) so that llvmpipe, which runs every branch of a pixel shader under a mask,
// only pays for the stages and operations in use.
const char* const kFixedPixelHead = R"GLSL(
SHADE in vec4 vDiffuse;
SHADE in vec4 vSpecular;
TEXINTERP in vec4 vTex0;
TEXINTERP in vec4 vTex1;
TEXINTERP in vec4 vTex2;
TEXINTERP in vec4 vTex3;
uniform vec4 uTFactor;
uniform sampler2D uTex0;
uniform sampler2D uTex1;
uniform sampler2D uTex2;
uniform sampler2D uTex3;
uniform samplerCube uCube0;
uniform samplerCube uCube1;
uniform samplerCube uCube2;
uniform samplerCube uCube3;
)GLSL";

constexpr int kFixedStages = 4;

// The state a fixed-function pixel program is specialised by. Stages after the first disabled
// one are left zero, so state nobody reads does not make new programs.
struct FixedPixelKey {
    std::uint8_t colorOp[kFixedStages] = {};
    std::uint8_t colorArg[kFixedStages][3] = {};
    std::uint8_t alphaOp[kFixedStages] = {};
    std::uint8_t alphaArg[kFixedStages][3] = {};
    std::uint8_t flags[kFixedStages] = {};  // 1 result to temp, 2 texture bound, 4 cube
    std::uint8_t specularAdd = 0;
    bool operator<(const FixedPixelKey& o) const { return std::memcmp(this, &o, sizeof *this) < 0; }
};
static_assert(sizeof(FixedPixelKey) == 37, "the key is compared as bytes");

// Everything that selects a GL program.
struct ProgramKey {
    std::uint64_t vs = 0;
    std::uint64_t ps = 0;
    bool flat = false;
    bool pretransformed = false;
    bool lighting = false;
    // Pretransformed vertices of one rhw, or transformed ones whose w stays 1: perspective-
    // correct interpolation is plain linear interpolation then, which llvmpipe does without a
    // division per pixel (and without weighting each triangle's values by 1/w in its set-up).
    bool affine = false;
    // Every diffuse colour is opaque white: the stages' modulations by it are left out, and so
    // is its interpolation (white-tinted sprites, white text).
    bool whiteDiffuse = false;
    std::uint8_t alphaFunc = D3DCMP_ALWAYS;
    FixedPixelKey pixel;
    bool operator<(const ProgramKey& o) const {
        auto head = [](const ProgramKey& k) {
            return std::tie(k.vs, k.ps, k.flat, k.pretransformed, k.lighting, k.affine,
                            k.whiteDiffuse, k.alphaFunc);
        };
        if (head(*this) != head(o)) return head(*this) < head(o);
        return pixel < o.pixel;
    }
};

// What llvmpipe compiles a draw's code for (see the quirk list's "First draws"): a fixed-pipeline
// program's key and the GL state applied around it, in fields of fixed size with no padding, so
// that recipes compare as bytes and go to the record file as they are. Draws of programs from
// tokens are not recorded: their key numbers the program within one run.
struct DrawRecipe {
    std::uint8_t flat = 0;
    std::uint8_t pretransformed = 0;
    std::uint8_t lighting = 0;
    std::uint8_t affine = 0;
    std::uint8_t whiteDiffuse = 0;
    std::uint8_t alphaFunc = 0;
    FixedPixelKey pixel;
    std::uint8_t mode = 0;        // index into kRecipeModes
    std::uint8_t blend = 0;       // 1 when blending is on
    std::uint8_t colorMask = 0;   // bit 0 red .. bit 3 alpha
    std::uint8_t depth = 0;       // 1 surface attached, 2 test, 4 write
    std::uint8_t cull = 0;        // 0 none, 1 front faces, 2 back faces
    std::uint8_t polygon = 0;     // 0 fill, 1 lines, 2 points
    std::uint8_t vertexBits = 0;  // 1 pretransformed layout
    std::uint8_t spare[2] = {};
    std::uint16_t blendSrc = 0, blendDst = 0, blendSrcAlpha = 0, blendDstAlpha = 0;
    std::uint16_t blendEquation = 0, blendEquationAlpha = 0;
    std::uint16_t depthFunc = 0;
    std::uint16_t stride = 0;
    // Byte offsets (-1 absent) and sizes of the vertex layout.
    std::int16_t position = -1, positionSize = 0, normal = -1, diffuse = -1, specular = -1;
    std::int16_t tex[4] = {-1, -1, -1, -1};
    std::int16_t texSize[4] = {};
    std::uint16_t spare2 = 0;
    struct Unit {
        std::uint8_t kind = 0;  // 0 nothing bound, 1 2D, 2 cube
        // 1 width a power of two, 2 height, 4 mipmaps, 8 alpha read as one (a picture without
        // alpha: llvmpipe's code for a state samples it so).
        std::uint8_t shape = 0;
        std::uint16_t minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0, wrapR = 0;
        std::uint32_t border = 0;
    } units[kFixedStages];
    bool operator<(const DrawRecipe& o) const { return std::memcmp(this, &o, sizeof *this) < 0; }
};
static_assert(sizeof(DrawRecipe) == 160 && std::has_unique_object_representations_v<DrawRecipe>,
              "recipes are compared and stored as bytes");

const GLenum kRecipeModes[] = {GL_TRIANGLES, GL_TRIANGLE_STRIP, GL_TRIANGLE_FAN,
                               GL_LINES,     GL_LINE_STRIP,     GL_POINTS};
constexpr std::uint32_t kRecipeMagic = 0x31525756;  // "VWR1"
// Recipes kept in the record: this run's first, in the order they were first drawn, then the
// earlier runs' others.
constexpr std::size_t kMaxRecipes = 1024;

std::string FixedArg(std::uint8_t a) {
    std::string v;
    switch (a & 15) {
        case 0:
            v = "vDiffuse";
            break;
        case 1:
            v = "cur";
            break;
        case 2:
            v = "tex";
            break;
        case 3:
            v = "uTFactor";
            break;
        case 4:
            v = "vSpecular";
            break;
        case 5:
            v = "temp";
            break;
        default:
            v = "vec4(1.0)";
            break;
    }
    if (a & 16) v = "(1.0 - " + v + ")";
    if (a & 32) v = "vec4((" + v + ").a)";
    return v;
}

// The expression of one stage operation; the operations and their order match the texture
// stage rules the device emulates, so the pixels are the same for every program of a key.
std::string FixedCombine(std::uint8_t op, const std::uint8_t args[3]) {
    const std::string a0 = "(" + FixedArg(args[0]) + ")";
    const std::string a1 = "(" + FixedArg(args[1]) + ")";
    const std::string a2 = "(" + FixedArg(args[2]) + ")";
    switch (op) {
        case 2:
            return a1;
        case 3:
            return a2;
        case 4:
            return a1 + " * " + a2;
        case 5:
            return "2.0 * " + a1 + " * " + a2;
        case 6:
            return "4.0 * " + a1 + " * " + a2;
        case 7:
            return a1 + " + " + a2;
        case 8:
            return a1 + " + " + a2 + " - 0.5";
        case 9:
            return "2.0 * (" + a1 + " + " + a2 + " - 0.5)";
        case 10:
            return a1 + " - " + a2;
        case 11:
            return a1 + " + " + a2 + " - " + a1 + " * " + a2;
        case 12:
            return "mix(" + a2 + ", " + a1 + ", vDiffuse.a)";
        case 13:
            return "mix(" + a2 + ", " + a1 + ", tex.a)";
        case 14:
            return "mix(" + a2 + ", " + a1 + ", uTFactor.a)";
        case 16:
            return "mix(" + a2 + ", " + a1 + ", cur.a)";
        case 24:
            return "vec4(clamp(4.0 * dot(" + a1 + ".rgb - 0.5, " + a2 + ".rgb - 0.5), 0.0, 1.0))";
        case 25:
            return a0 + " + " + a1 + " * " + a2;
        case 26:
            return "mix(" + a2 + ", " + a1 + ", " + a0 + ")";
        default:
            return "cur";
    }
}

// Operations whose result may leave [0, 1] although their arguments lie inside it.
bool LeavesUnitRange(std::uint8_t op) {
    switch (op) {
        case 5:   // modulate 2x
        case 6:   // modulate 4x
        case 7:   // add
        case 8:   // add signed
        case 9:   // add signed 2x
        case 10:  // subtract
        case 25:  // multiply-add
            return true;
        default:
            return false;
    }
}

bool UsesArg(std::uint8_t op, const std::uint8_t args[3], int sel) {
    if (op == 0 || op == 1) return false;
    for (int i = 0; i < 3; ++i)
        if ((args[i] & 15) == sel) return true;
    return false;
}

// A stage with no texture that selects its texture argument passes the current value on, as
// Direct3D does (a fill with no texture and "texture alpha alone" writes the vertex alpha).
// Other operations read an absent texture as opaque white.
void SelectCurrentForAbsentTexture(std::uint8_t op, std::uint8_t args[3]) {
    const int selected = op == 2 ? 1 : (op == 3 ? 2 : -1);
    if (selected >= 0 && (args[selected] & 15) == 2) {
        args[selected] = std::uint8_t((args[selected] & ~15) | 1);
    }
}

std::string FixedPixelBody(const FixedPixelKey& key, bool whiteDiffuse) {
    FixedPixelKey k = key;
    for (int i = 0; i < kFixedStages; ++i) {
        if (k.colorOp[i] == 1) break;
        if (k.flags[i] & 2) continue;
        SelectCurrentForAbsentTexture(k.colorOp[i], k.colorArg[i]);
        SelectCurrentForAbsentTexture(k.alphaOp[i], k.alphaArg[i]);
    }
    std::string s =
        "vec4 RunPixelProgram() {\n    vec4 cur = vDiffuse;\n    vec4 temp = vec4(0.0);\n";
    for (int i = 0; i < kFixedStages; ++i) {
        const std::uint8_t op = k.colorOp[i];
        if (op == 1) break;
        const std::uint8_t aop = k.alphaOp[i];
        const std::string n = std::to_string(i);
        s += "    {\n";
        const bool sampled = UsesArg(op, k.colorArg[i], 2) || UsesArg(aop, k.alphaArg[i], 2) ||
                             op == 13 || aop == 13;
        if (!sampled) {
            s += "        vec4 tex = vec4(1.0);\n";
        } else if (!(k.flags[i] & 2)) {
            s += "        vec4 tex = vec4(1.0);\n";
        } else if (k.flags[i] & 4) {
            s += "        vec4 tex = texture(uCube" + n + ", vTex" + n + ".xyz);\n";
        } else {
            s += "        vec4 tex = texture(uTex" + n + ", vTex" + n + ".xy);\n";
        }
        s += "        vec3 c = (" + FixedCombine(op, k.colorArg[i]) + ").rgb;\n";
        if (aop != 1) {
            s += "        float a = (" + FixedCombine(aop, k.alphaArg[i]) + ").a;\n";
        } else {
            s += "        float a = cur.a;\n";
        }
        // Every argument lies in [0, 1]; only operations that scale or add can leave it, and
        // a clamp that cannot change the value is a cost per pixel on a software rasteriser.
        const bool clamped = LeavesUnitRange(op) || (aop != 1 && LeavesUnitRange(aop));
        s += std::string("        ") + ((k.flags[i] & 1) ? "temp" : "cur") +
             (clamped ? " = clamp(vec4(c, a), 0.0, 1.0);\n    }\n" : " = vec4(c, a);\n    }\n");
    }
    if (k.specularAdd) s += "    cur.rgb = clamp(cur.rgb + vSpecular.rgb, 0.0, 1.0);\n";
    s += "    return cur;\n}\n";
    if (whiteDiffuse) {
        // The compiler folds the products by one away, and the unread colour is not interpolated.
        for (std::size_t at = s.find("vDiffuse"); at != std::string::npos;
             at = s.find("vDiffuse", at)) {
            s.replace(at, 8, "vec4(1.0)");
        }
    }
    return s;
}

// Alpha test on 8-bit alpha, as Direct3D compares; a function that always passes adds nothing.
std::string PixelMain(DWORD alphaFunc) {
    std::string s =
        "uniform int uAlphaRef;\nout vec4 fragColor;\nvoid main() {\n"
        "    vec4 c = RunPixelProgram();\n";
    static const char* const kCompare[8] = {"",
                                            "false",
                                            "a < uAlphaRef",
                                            "a == uAlphaRef",
                                            "a <= uAlphaRef",
                                            "a > uAlphaRef",
                                            "a != uAlphaRef",
                                            "a >= uAlphaRef"};
    if (alphaFunc >= D3DCMP_NEVER && alphaFunc < D3DCMP_ALWAYS) {
        s += "    int a = int(floor(clamp(c.a, 0.0, 1.0) * 255.0 + 0.5));\n"
             "    if (!(";
        s += kCompare[alphaFunc];
        s += ")) discard;\n";
    }
    s += "    fragColor = c;\n}\n";
    return s;
}

// Whether the current context names the extension.
bool HasExtension(const char* name) {
    GLint count = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &count);
    for (GLint i = 0; i < count; ++i) {
        const auto* extension =
            reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, GLuint(i)));
        if (extension && std::strcmp(extension, name) == 0) return true;
    }
    return false;
}

// Spare storage (see EnsureTexture): at most this many, kept this many presents.
constexpr std::size_t kMaxSpareTextures = 8;
constexpr std::uint64_t kSpareFrames = 2;

// Sampling parameters of a GL texture; minFilter 0 means none given yet.
struct GlSampling {
    GLint minFilter = 0;
    GLint magFilter = 0;
    GLint wrapS = 0;
    GLint wrapT = 0;
    GLint wrapR = 0;
    DWORD border = 0;
    bool operator==(const GlSampling& o) const {
        return minFilter == o.minFilter && magFilter == o.magFilter && wrapS == o.wrapS &&
               wrapT == o.wrapT && wrapR == o.wrapR && border == o.border;
    }
};

// GL names are deleted only on the render thread; a dying owner hands them to the shared list.
class GlTexture final : public GpuObject {
public:
    GlTexture(std::shared_ptr<Shared> shared, GLenum kind)
        : target(kind), shared_(std::move(shared)) {
        glGenTextures(1, &name);
    }
    // Takes over a spare name with its storage (render thread).
    GlTexture(std::shared_ptr<Shared> shared, GLenum kind, GLuint spare)
        : target(kind), name(spare), shared_(std::move(shared)) {}
    ~GlTexture() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (!shared_->glAlive) return;
        if (spareable && shared_->spareTextures.size() < kMaxSpareTextures) {
            shared_->spareTextures.push_back(
                Shared::SpareTexture{name, width, height, opaque, shared_->frames});
        } else {
            shared_->deadTextures.push_back(name);
        }
    }
    GLenum target = GL_TEXTURE_2D;
    GLuint name = 0;
    UINT width = 0;
    UINT height = 0;
    // A managed 2D texture of one level with storage of its own pages: its storage may serve
    // a texture of the same shape once this one dies (see GlBackend::EnsureTexture).
    bool spareable = false;
    bool opaque = false;
    GlSampling sampling;  // parameters last given to this texture

private:
    std::shared_ptr<Shared> shared_;
};

class GlRenderbuffer final : public GpuObject {
public:
    explicit GlRenderbuffer(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {
        glGenRenderbuffers(1, &name);
    }
    ~GlRenderbuffer() override {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        if (shared_->glAlive) shared_->deadRenderbuffers.push_back(name);
    }
    GLuint name = 0;
    // A clear of the whole surface not done yet: done when a draw first tests depth.
    bool clearPending = false;
    float clearZ = 1.0f;
    GLint clearStencil = 0;

private:
    std::shared_ptr<Shared> shared_;
};

// A linked program with the values its uniforms were last given. A draw sends only uniforms
// whose bytes changed: thousands of small draws a frame otherwise spend their time re-sending
// identical matrices and light tables.
struct Program {
    GLuint id = 0;
    struct Slot {
        GLint location = -1;
        std::vector<unsigned char> last;
    };
    // Keyed by the name's address: every caller passes a string literal.
    std::unordered_map<const char*, Slot> slots;
    Slot& At(const char* name) {
        auto it = slots.find(name);
        if (it != slots.end()) return it->second;
        Slot& slot = slots[name];
        slot.location = glGetUniformLocation(id, name);
        return slot;
    }
    bool Has(const char* name) { return At(name).location >= 0; }
    // True (and the bytes recorded) when the uniform exists and the bytes differ from the last.
    bool Changed(const char* name, const void* data, std::size_t bytes, GLint* location) {
        Slot& slot = At(name);
        if (slot.location < 0) return false;
        if (slot.last.size() == bytes && std::memcmp(slot.last.data(), data, bytes) == 0) {
            return false;
        }
        slot.last.assign(static_cast<const unsigned char*>(data),
                         static_cast<const unsigned char*>(data) + bytes);
        *location = slot.location;
        return true;
    }
};

void Uniform1i(Program& p, const char* name, GLint v) {
    GLint at;
    if (p.Changed(name, &v, sizeof v, &at)) glUniform1i(at, v);
}
void Uniform1f(Program& p, const char* name, float v) {
    GLint at;
    if (p.Changed(name, &v, sizeof v, &at)) glUniform1f(at, v);
}
void Uniform2f(Program& p, const char* name, float x, float y) {
    const float v[2] = {x, y};
    GLint at;
    if (p.Changed(name, v, sizeof v, &at)) glUniform2fv(at, 1, v);
}
void Uniform4f(Program& p, const char* name, float x, float y, float z, float w) {
    const float v[4] = {x, y, z, w};
    GLint at;
    if (p.Changed(name, v, sizeof v, &at)) glUniform4fv(at, 1, v);
}
void Uniform1iv(Program& p, const char* name, GLsizei n, const GLint* v) {
    GLint at;
    if (p.Changed(name, v, sizeof(GLint) * std::size_t(n), &at)) glUniform1iv(at, n, v);
}
void Uniform4iv(Program& p, const char* name, const GLint* v) {
    GLint at;
    if (p.Changed(name, v, sizeof(GLint) * 4, &at)) glUniform4iv(at, 1, v);
}
void Uniform3fv(Program& p, const char* name, GLsizei n, const float* v) {
    GLint at;
    if (p.Changed(name, v, sizeof(float) * 3 * std::size_t(n), &at)) glUniform3fv(at, n, v);
}
void Uniform4fv(Program& p, const char* name, GLsizei n, const float* v) {
    GLint at;
    if (p.Changed(name, v, sizeof(float) * 4 * std::size_t(n), &at)) glUniform4fv(at, n, v);
}
void UniformMatrix3(Program& p, const char* name, GLboolean transpose, const float* v) {
    GLint at;
    if (p.Changed(name, v, sizeof(float) * 9, &at)) glUniformMatrix3fv(at, 1, transpose, v);
}
void UniformMatrix4(Program& p, const char* name, const float* v) {
    GLint at;
    if (p.Changed(name, v, sizeof(float) * 16, &at)) glUniformMatrix4fv(at, 1, GL_FALSE, v);
}

GLenum BlendFactor(DWORD b, bool alpha) {
    switch (b) {
        case D3DBLEND_ZERO:
            return GL_ZERO;
        case D3DBLEND_ONE:
            return GL_ONE;
        case D3DBLEND_SRCCOLOR:
            return alpha ? GL_SRC_ALPHA : GL_SRC_COLOR;
        case D3DBLEND_INVSRCCOLOR:
            return alpha ? GL_ONE_MINUS_SRC_ALPHA : GL_ONE_MINUS_SRC_COLOR;
        case D3DBLEND_SRCALPHA:
            return GL_SRC_ALPHA;
        case D3DBLEND_INVSRCALPHA:
            return GL_ONE_MINUS_SRC_ALPHA;
        case D3DBLEND_DESTALPHA:
            return GL_DST_ALPHA;
        case D3DBLEND_INVDESTALPHA:
            return GL_ONE_MINUS_DST_ALPHA;
        case D3DBLEND_DESTCOLOR:
            return alpha ? GL_DST_ALPHA : GL_DST_COLOR;
        case D3DBLEND_INVDESTCOLOR:
            return alpha ? GL_ONE_MINUS_DST_ALPHA : GL_ONE_MINUS_DST_COLOR;
        case D3DBLEND_SRCALPHASAT:
            return GL_SRC_ALPHA_SATURATE;
        case 14:  // blend factor
            return GL_CONSTANT_COLOR;
        case 15:
            return GL_ONE_MINUS_CONSTANT_COLOR;
        default:
            return GL_ONE;
    }
}

GLenum BlendEquation(DWORD op) {
    switch (op) {
        case D3DBLENDOP_SUBTRACT:
            return GL_FUNC_SUBTRACT;
        case D3DBLENDOP_REVSUBTRACT:
            return GL_FUNC_REVERSE_SUBTRACT;
        case D3DBLENDOP_MIN:
            return GL_MIN;
        case D3DBLENDOP_MAX:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

GLenum CompareFunc(DWORD f) {
    switch (f) {
        case D3DCMP_NEVER:
            return GL_NEVER;
        case D3DCMP_LESS:
            return GL_LESS;
        case D3DCMP_EQUAL:
            return GL_EQUAL;
        case D3DCMP_LESSEQUAL:
            return GL_LEQUAL;
        case D3DCMP_GREATER:
            return GL_GREATER;
        case D3DCMP_NOTEQUAL:
            return GL_NOTEQUAL;
        case D3DCMP_GREATEREQUAL:
            return GL_GEQUAL;
        default:
            return GL_ALWAYS;
    }
}

GLint AddressMode(DWORD a) {
    switch (a) {
        case D3DTADDRESS_MIRROR:
            return GL_MIRRORED_REPEAT;
        case D3DTADDRESS_CLAMP:
            return GL_CLAMP_TO_EDGE;
        case D3DTADDRESS_BORDER:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_REPEAT;
    }
}

D3DMATRIX Multiply(const D3DMATRIX& a, const D3DMATRIX& b) {
    D3DMATRIX r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k) s += a.m[i][k] * b.m[k][j];
            r.m[i][j] = s;
        }
    return r;
}

// Inverse of the upper 3x3 (row-major); identity when singular.
void Inverse3(const D3DMATRIX& m, float out[9]) {
    const float a = m.m[0][0], b = m.m[0][1], c = m.m[0][2];
    const float d = m.m[1][0], e = m.m[1][1], f = m.m[1][2];
    const float g = m.m[2][0], h = m.m[2][1], i = m.m[2][2];
    const float det = a * (e * i - f * h) - b * (d * i - f * g) + c * (d * h - e * g);
    if (std::fabs(det) < 1e-12f) {
        const float id[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
        std::memcpy(out, id, sizeof id);
        return;
    }
    const float k = 1.0f / det;
    out[0] = (e * i - f * h) * k;
    out[1] = (c * h - b * i) * k;
    out[2] = (b * f - c * e) * k;
    out[3] = (f * g - d * i) * k;
    out[4] = (a * i - c * g) * k;
    out[5] = (c * d - a * f) * k;
    out[6] = (d * h - e * g) * k;
    out[7] = (b * g - a * h) * k;
    out[8] = (a * e - b * d) * k;
}

// Storage of colour textures and targets: unsized, so that the driver picks the layout of the
// pixels handed to it (BGRA words, the CPU copy's 0xAARRGGBB). See the quirk list.
constexpr GLint kColorStorage = GL_RGBA;

// Vertices of a large triangle list handed to llvmpipe between two flushes (whole triangles;
// 1,024 quads). See the quirk list.
constexpr GLsizei kFlushChunk = 6144;
// Indices of the smallest indexed triangle list flushed whole after its draw (1,024 quads).
constexpr GLsizei kFlushWhole = 6144;
// Indices of the largest draw llvmpipe may take as rectangles: whole quads (6 indices each)
// within one of its 1,024-index segments.
constexpr GLsizei kRectPart = 1020;

// glibc: blocks up to this size come from the heap, and this much freed heap stays in the
// process instead of going back to the system.
constexpr int kHeapBlockLimit = 32 << 20;
constexpr int kKeepFreedHeap = 64 << 20;

// Storage of a buffer filled front to back by successive draws (see GlBackend::Upload).
constexpr GLsizeiptr kStreamBytes = GLsizeiptr(8) << 20;
// A stream starts this small and doubles up to kStreamBytes: the driver clears new storage, and
// a program that draws little (start-up, menus) should not clear 8 MiB twice for it.
constexpr GLsizeiptr kFirstStreamBytes = GLsizeiptr(256) << 10;

// Texture eviction (GlBackend::EvictIdleTextures; every texture is looked at once in
// kEvictEvery frames). Textures a game draws now and then (a figure that comes by, a dialog)
// come back within seconds; menu pictures and the sheets a scene is baked from once stay
// unused for minutes.
constexpr std::uint64_t kIdleFrames = kManagedIdleFrames;
constexpr std::uint64_t kIdleMs = kManagedIdleMs;
constexpr std::uint64_t kEvictEvery = kEvictionCheckFrames;
// Texture storage of at least this size gets pages of its own (see EnsureTexture).
constexpr std::size_t kMappedTextureBytes = kEvictableTextureBytes;

// Whether the GL copy of this texture is large enough for pages of its own, and so to be
// evicted when idle.
bool MappedStorage(const TextureData& d) {
    return std::size_t(d.width) * d.height * 4 * (d.cube ? 6 : 1) >= kMappedTextureBytes;
}
struct StreamBuffer {
    GLsizeiptr capacity = 0;
    GLsizeiptr offset = 0;
    std::uint64_t startedOver = 0;  // the frame (presents so far) in which it last started over
};

bool SameVertexLayout(const VertexLayout& a, const VertexLayout& b) {
    return a.pretransformed == b.pretransformed && a.position == b.position &&
           a.positionSize == b.positionSize && a.normal == b.normal && a.diffuse == b.diffuse &&
           a.specular == b.specular && std::equal(a.tex, a.tex + 4, b.tex) &&
           std::equal(a.texSize, a.texSize + 4, b.texSize);
}

void ColorToFloats(D3DCOLOR c, float out[4]) {
    out[0] = float((c >> 16) & 0xFF) / 255.0f;
    out[1] = float((c >> 8) & 0xFF) / 255.0f;
    out[2] = float(c & 0xFF) / 255.0f;
    out[3] = float(c >> 24) / 255.0f;
}

// Filtering, wrapping and border of the texture bound to the active unit's target.
void SetSampling(GLenum target, GLint minFilter, GLint magFilter, GLint wrapS, GLint wrapT,
                 GLint wrapR, D3DCOLOR borderColor) {
    glTexParameteri(target, GL_TEXTURE_MIN_FILTER, minFilter);
    glTexParameteri(target, GL_TEXTURE_MAG_FILTER, magFilter);
    glTexParameteri(target, GL_TEXTURE_WRAP_S, wrapS);
    glTexParameteri(target, GL_TEXTURE_WRAP_T, wrapT);
    glTexParameteri(target, GL_TEXTURE_WRAP_R, wrapR);
    float border[4];
    ColorToFloats(borderColor, border);
    glTexParameterfv(target, GL_TEXTURE_BORDER_COLOR, border);
}

class GlBackend final : public Backend {
public:
    explicit GlBackend(std::shared_ptr<Shared> shared) : shared_(std::move(shared)) {}
    ~GlBackend() override {
        StopAhead();
        if (!opened_) return;
        SaveRecord();
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            for (const Shared::SpareTexture& spare : shared_->spareTextures) {
                shared_->deadTextures.push_back(spare.name);
            }
            shared_->spareTextures.clear();
        }
        DrainDead();
        for (GLsync fence : scenesAhead_) glDeleteSync(fence);
        if (finishedScene_) glDeleteSync(finishedScene_);
        for (auto& entry : programs_) glDeleteProgram(entry.second.id);
        if (copyProgram_) glDeleteProgram(copyProgram_);
        if (copyVao_) glDeleteVertexArrays(1, &copyVao_);
        if (copySampler_) glDeleteSamplers(1, &copySampler_);
        glDeleteFramebuffers(1, &fbo_);
        if (warmFbo_) glDeleteFramebuffers(1, &warmFbo_);
        if (warmDepth_) glDeleteRenderbuffers(1, &warmDepth_);
        for (const auto& entry : warmTextures_) glDeleteTextures(1, &entry.second);
        glDeleteBuffers(1, &vbo_);
        glDeleteBuffers(1, &ebo_);
        glDeleteVertexArrays(1, &vao_);
        for (const LayoutArray& a : layoutArrays_) glDeleteVertexArrays(1, &a.vao);
        if (cursor_) SDL_FreeCursor(cursor_);
    }

    const char* Name() const override { return "gl"; }

    bool Open() override {
        if (!GlContextIsCurrent()) return false;
        GLint major = 0;
        GLint minor = 0;
        glGetIntegerv(GL_MAJOR_VERSION, &major);
        glGetIntegerv(GL_MINOR_VERSION, &minor);
        if (major * 10 + minor < 33) {
            Log("OpenGL %d.%d is below the 3.3 the device needs", major, minor);
            return false;
        }
#ifdef __GLIBC__
        // See the quirk list: llvmpipe's memory, freed and taken again every frame.
        mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
        mallopt(M_TRIM_THRESHOLD, kKeepFreedHeap);
#endif
        glGenVertexArrays(1, &vao_);
        glGenBuffers(1, &vbo_);
        glGenBuffers(1, &ebo_);
        glGenFramebuffers(1, &fbo_);
        glBindVertexArray(vao_);
        glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);  // flat shading takes the first vertex
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 4);
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            shared_->glAlive = true;
        }
        if (HasExtension("GL_ARB_clear_texture")) clearTexImage_ = glClearTexImage;
        opened_ = true;
        return true;
    }

    void Clear(const State& state, DWORD count, const D3DRECT* rects, DWORD flags, D3DCOLOR color,
               float z, DWORD stencil) override {
        DrainDead();
        const bool depthClear = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && state.depth;
        if (depthClear && count == 0 && ClearsWholeDepth(state)) {
            // Deferred to the first draw that tests depth (quirk list); both parts at once.
            GlRenderbuffer* rb = DepthStorage(state.depth);
            rb->clearPending = true;
            if (flags & D3DCLEAR_ZBUFFER) rb->clearZ = z;
            rb->clearStencil = GLint(stencil);
            flags &= ~DWORD(D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL);
            if (!(flags & D3DCLEAR_TARGET)) return;
        }
        const bool depthNow = (flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) != 0;
        if (!BindTargets(state, depthNow, depthNow)) return;
        float c[4];
        ColorToFloats(color, c);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthMask(GL_TRUE);
        glStencilMask(0xFF);
        if (state.target->format == D3DFMT_X8R8G8B8) c[3] = 1.0f;
        glClearColor(c[0], c[1], c[2], c[3]);
        glClearDepth(z);
        glClearStencil(GLint(stencil));
        GLbitfield mask = 0;
        if (flags & D3DCLEAR_TARGET) mask |= GL_COLOR_BUFFER_BIT;
        if ((flags & D3DCLEAR_ZBUFFER) && state.depth) {
            // With stencil: a plain fill instead of a masked one (quirk list).
            mask |= GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT;
        }
        if ((flags & D3DCLEAR_STENCIL) && state.depth) mask |= GL_STENCIL_BUFFER_BIT;
        if (!mask) return;
        glEnable(GL_SCISSOR_TEST);
        const D3DVIEWPORT9& vp = state.viewport;
        auto clearRect = [&](LONG x0, LONG y0, LONG x1, LONG y1) {
            x0 = std::max(x0, LONG(vp.X));
            y0 = std::max(y0, LONG(vp.Y));
            x1 = std::min(x1, LONG(vp.X + vp.Width));
            y1 = std::min(y1, LONG(vp.Y + vp.Height));
            if (state.rs[D3DRS_SCISSORTESTENABLE]) {
                x0 = std::max(x0, state.scissor.left);
                y0 = std::max(y0, state.scissor.top);
                x1 = std::min(x1, state.scissor.right);
                y1 = std::min(y1, state.scissor.bottom);
            }
            if (x1 <= x0 || y1 <= y0) return;
            glScissor(x0, y0, x1 - x0, y1 - y0);
            glClear(mask);
        };
        if (count == 0) {
            clearRect(LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height));
        } else {
            for (DWORD i = 0; i < count; ++i)
                clearRect(rects[i].x1, rects[i].y1, rects[i].x2, rects[i].y2);
        }
        MarkTargetWritten(state);
    }

    void Draw(const State& state, const DrawCall& call) override {
        DrainDead();
        // Before the targets are bound: a texture's first storage may let spare storage go, and
        // deleting it detaches the framebuffer's targets (DrainDead), which would lose the draw.
        GlTexture* textures[kMaxStages] = {};
        EnsureTextures(state, textures);
        const bool blendKeepsSource = BlendKeepsSource(state, call);
        const bool rectangles = RectangleDraw(state, call, blendKeepsSource);
        const bool guard = GuardBand(state, call, rectangles);
        if (!BindTargets(state, true, state.rs[D3DRS_ZENABLE] != 0, rectangles, guard)) return;
        Program* program = UseProgram(state, call, blendKeepsSource, rectangles);
        if (!program) return;
        ApplyRasterState(state, blendKeepsSource, guard);
        const GLint baseVertex = SetVertexInputs(call);
        SetUniforms(*program, state, call);
        if (!state.vs) Uniform1i(*program, "uGuardBand", guard ? 1 : 0);
        BindTextures(*program, state, textures);
        if (!state.vs && !state.ps) Record(state, call);
        GLenum mode = GL_TRIANGLES;
        switch (call.type) {
            case D3DPT_POINTLIST:
                mode = GL_POINTS;
                break;
            case D3DPT_LINELIST:
                mode = GL_LINES;
                break;
            case D3DPT_LINESTRIP:
                mode = GL_LINE_STRIP;
                break;
            case D3DPT_TRIANGLESTRIP:
                mode = GL_TRIANGLE_STRIP;
                break;
            case D3DPT_TRIANGLEFAN:
                mode = GL_TRIANGLE_FAN;
                break;
            default:
                break;
        }
        GLsizei n = GLsizei(call.indices ? call.indexCount : call.vertexCount);
        if (call.indices) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
            const GLintptr at =
                Upload(GL_ELEMENT_ARRAY_BUFFER, indexStream_, call.indices, GLsizeiptr(n) * 2, 4);
            // Without a depth surface llvmpipe draws two triangles that make an upright
            // rectangle as one rectangle (glyph and sprite quads), but only in parts of whole
            // quads under its 1,024-index segments (quirk list).
            const GLsizei part = rectangles ? kRectPart : n;
            for (GLsizei first = 0; first < n; first += part) {
                glDrawElementsBaseVertex(
                    mode, std::min(part, n - first), GL_UNSIGNED_SHORT,
                    reinterpret_cast<const void*>(std::uintptr_t(at + GLintptr(first) * 2)),
                    baseVertex);
            }
            // Flushed whole, not in parts: see the quirk list.
            if (mode == GL_TRIANGLES && n >= kFlushWhole) SceneFlushed();
        } else if (mode == GL_TRIANGLES) {
            const bool flushed = n > 2 * kFlushChunk;
            const GLsizei chunk = flushed ? kFlushChunk : n;
            const GLsizei part = rectangles ? kRectPart : chunk;
            for (GLsizei first = 0; first < n; first += chunk) {
                const GLsizei end = std::min(n, first + chunk);
                for (GLsizei at = first; at < end; at += part) {
                    glDrawArrays(mode, baseVertex + at, std::min(part, end - at));
                }
                if (flushed) SceneFlushed();
            }
        } else {
            glDrawArrays(mode, baseVertex, n);
        }
        bool lines = call.type == D3DPT_LINELIST || call.type == D3DPT_LINESTRIP;
        if (lines && state.rs[D3DRS_LASTPIXEL] && state.rs[D3DRS_FILLMODE] != D3DFILL_POINT) {
            DrawLastPixels(call, n, baseVertex);
        }
        MarkTargetWritten(state);
    }

    bool ReadTarget(SurfaceImpl* target, Image* out) override {
        DrainDead();
        GLuint tex = TargetTexture(target);
        if (!tex) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        AttachColor(tex, target);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return false;
        EndScene();  // the read ends the scene drawn into the target: under a fence of ours
        DriverEndsScene();
        out->pixels.resize(std::size_t(out->width) * out->height);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        glReadPixels(0, 0, GLsizei(out->width), GLsizei(out->height), GL_BGRA,
                     GL_UNSIGNED_INT_8_8_8_8_REV, out->pixels.data());
        return true;
    }

    void Present(SurfaceImpl* backBuffer) override {
        DrainDead();
        GLuint tex = TargetTexture(backBuffer);
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        if (!tex || !window) return;
        // The size the window really has: on X without a window manager a full-screen request
        // leaves the window as it was while SDL reports the desktop's size.
        int dw = 0;
        int dh = 0;
        win32::detail::WindowPixels(window, &dw, &dh);
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        AttachColor(tex, backBuffer);
        EndScene();  // the window's framebuffer ends the frame's scene
        DriverEndsScene();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glDisable(GL_SCISSOR_TEST);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        // Rows are stored top first; the window's rows count from the bottom. A back buffer of
        // another shape than the window keeps its proportions, centred between black bars.
        GLint w = GLint(backBuffer->width);
        GLint h = GLint(backBuffer->height);
        const RECT area = PresentArea(backBuffer->width, backBuffer->height, dw, dh);
        GLint x0 = area.left;
        GLint x1 = area.right;
        GLint y0 = dh - area.bottom;  // GL rows of the area, counted from the bottom
        GLint y1 = dh - area.top;
        // Only the bars need a clear: a blit covering the window would overwrite it anyway.
        if (x0 != 0 || y0 != 0 || x1 != dw || y1 != dh) {
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
        }
        bool same = w == x1 - x0 && h == y1 - y0;
        const bool drawn =
            same && backBuffer->kind == SurfaceKind::kBackBuffer && CopyToWindow(tex, x0, y0, w, h);
        if (!drawn) {
            glBlitFramebuffer(0, 0, w, h, x0, y1, x1, y0, GL_COLOR_BUFFER_BIT,
                              same ? GL_NEAREST : GL_LINEAR);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        boundColor_ = 0;
        fboChecked_ = false;
        shownWidth_ = dw;
        shownHeight_ = dh;
        shownBuffer_ = tex;
        EndFrame();
    }

    bool PresentPart(SurfaceImpl* backBuffer, const std::vector<RECT>& changed,
                     std::vector<RECT>* windowRects) override {
        DrainDead();
        windowRects->clear();
        GLuint tex = TargetTexture(backBuffer);
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        if (!tex || !window) return false;
        int dw = 0;
        int dh = 0;
        win32::detail::WindowPixels(window, &dw, &dh);
        // The window shows what the last whole present put there only while nothing about it
        // changed.
        if (dw != shownWidth_ || dh != shownHeight_ || tex != shownBuffer_) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        AttachColor(tex, backBuffer);
        EndScene();
        DriverEndsScene();
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        const LONG w = LONG(backBuffer->width);
        const LONG h = LONG(backBuffer->height);
        const RECT area = PresentArea(backBuffer->width, backBuffer->height, dw, dh);
        const LONG aw = area.right - area.left;
        const LONG ah = area.bottom - area.top;
        const bool same = w == aw && h == ah;
        glEnable(GL_SCISSOR_TEST);
        for (const RECT& r : changed) {
            // The window pixels whose samples may reach into r: the whole blit's mapping, cut
            // by a scissor, gives them exactly the pixels a whole present would.
            const LONG left = std::max(area.left, area.left + r.left * aw / w - 2);
            const LONG right = std::min(area.right, area.left + (r.right * aw + w - 1) / w + 2);
            const LONG top = std::max(area.top, area.top + r.top * ah / h - 2);
            const LONG bottom = std::min(area.bottom, area.top + (r.bottom * ah + h - 1) / h + 2);
            if (right <= left || bottom <= top) continue;
            const RECT rows{left, dh - bottom, right, dh - top};  // GL rows count from the bottom
            glScissor(GLint(rows.left), GLint(rows.top), GLsizei(rows.right - rows.left),
                      GLsizei(rows.bottom - rows.top));
            const bool drawn =
                same && backBuffer->kind == SurfaceKind::kBackBuffer &&
                CopyToWindow(tex, GLint(area.left), GLint(dh - area.bottom), GLint(w), GLint(h));
            if (!drawn) {
                glBlitFramebuffer(0, 0, GLint(w), GLint(h), GLint(area.left), GLint(dh - area.top),
                                  GLint(area.right), GLint(dh - area.bottom), GL_COLOR_BUFFER_BIT,
                                  same ? GL_NEAREST : GL_LINEAR);
            }
            windowRects->push_back(rows);
        }
        glDisable(GL_SCISSOR_TEST);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        boundColor_ = 0;
        fboChecked_ = false;
        EndFrame();
        return true;
    }

    void DropAll() override {
        DropSpares();  // a loss or a reset starts from new storage
        DrainDead();
        shownBuffer_ = 0;
        boundColor_ = 0;
        boundDepth_ = 0;
        fboChecked_ = false;
        ForgetUnits();
    }

    void SetCursor(const Image* image, UINT hotX, UINT hotY) override {
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(
            const_cast<std::uint32_t*>(image->pixels.data()), int(image->width), int(image->height),
            32, int(image->width * 4), SDL_PIXELFORMAT_ARGB8888);
        if (!s) return;
        SDL_Cursor* c = SDL_CreateColorCursor(s, int(hotX), int(hotY));
        SDL_FreeSurface(s);
        if (!c) return;  // displays without colour cursors keep the current one
        SDL_SetCursor(c);
        if (cursor_) SDL_FreeCursor(cursor_);
        cursor_ = c;
    }
    void ShowCursor(bool show) override {
        SDL_ShowCursor(show ? SDL_ENABLE : SDL_DISABLE);
    }
    int UploadCount() const override {
        return uploads_;
    }
    std::size_t UnfencedSceneEnds() const override {
        return unfencedSceneEnds_;
    }
    std::size_t FencedSceneEnds() const override {
        return fencedSceneEnds_;
    }
    void PreLoad(TextureData& d) override {
        if (d.IsRenderTarget()) return;
        (void)EnsureTexture(d);
        d.preloaded = true;
    }

    bool WarmUp(double budgetMs) override {
        if (!opened_) return false;
        if (!keepRecord_) {
            keepRecord_ = true;
            // The threads' record, if they keep one, is written first.
            StopAhead(false);
            LoadRecord();
        }
        SaveRecord();
        const auto start = std::chrono::steady_clock::now();
        bool drew = false;
        while (warmNext_ < toWarm_.size()) {
            const DrawRecipe& r = toWarm_[warmNext_++];
            if (drawn_.count(r) || !rehearsed_.insert(r).second) continue;
            Rehearse(r);
            drew = true;
            const std::chrono::duration<double, std::milli> spent =
                std::chrono::steady_clock::now() - start;
            if (spent.count() >= budgetMs) break;
        }
        if (drew) {
            // The draws' own framebuffer, viewport and units are bound again by the next draw.
            glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
            viewportSet_ = false;
            SelectUnit(0);
        }
        while (warmNext_ < toWarm_.size() &&
               (drawn_.count(toWarm_[warmNext_]) || rehearsed_.count(toWarm_[warmNext_]))) {
            ++warmNext_;
        }
        return warmNext_ < toWarm_.size();
    }
    void SeedWarmUp(std::string record) override {
        if (!keepRecord_) seed_ = std::move(record);
    }
    bool BuildAhead(std::string record, std::size_t count) override {
        if (!opened_ || !ahead_.empty() || count < 2) return false;
        // A record of the user's own: not a first run, the shader cache has its states.
        const std::string path = RecordPath();
        if (path.empty() || ::access(path.c_str(), F_OK) == 0) return false;
        SDL_Window* window = SDL_GL_GetCurrentWindow();
        SDL_GLContext own = SDL_GL_GetCurrentContext();
        if (!window || !own) return false;
        std::vector<DrawRecipe> states = ReadRecord(record);
        if (states.size() > count) states.resize(count);
        if (states.empty()) return false;
        // The first present's copy samples a back buffer of the window's size.
        int w = 0;
        int h = 0;
        SDL_GL_GetDrawableSize(window, &w, &h);
        auto pow2 = [](int v) { return v > 0 && (v & (v - 1)) == 0; };
        const std::uint8_t shape = std::uint8_t((pow2(w) ? 1 : 0) | (pow2(h) ? 2 : 0));
        auto board = std::make_shared<AheadBoard>();
        std::vector<std::vector<int>> plan = PlanDrawsAhead(states.size(), AheadThreads());
        board->pending.assign(states.size() + 1, 0);
        board->done.assign(states.size() + 1, false);
        board->doneAt.assign(states.size() + 1, {});
        for (const std::vector<int>& steps : plan)
            for (int n : steps) ++board->pending[Slot(n, states.size())];
        board->states = std::move(states);
        board->record = std::move(record);
        aheadStop_ = false;
        board_ = board;
        for (std::vector<int>& steps : plan) {
            // A hidden window of its own to be current on (EGL lets a surface be current on one
            // thread only) and a context, made here (SDL makes it current here) for the thread.
            SDL_Window* surface =
                SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_HIDDEN | SDL_WINDOW_OPENGL);
            SDL_GLContext context = surface ? SDL_GL_CreateContext(surface) : nullptr;
            SDL_GL_MakeCurrent(window, own);
            if (!context) {
                if (surface) SDL_DestroyWindow(surface);
                // Its states are not coming: the device builds them itself.
                std::lock_guard<std::mutex> lock(board->mutex);
                for (int n : steps) --board->pending[Slot(n, board->states.size())];
                continue;
            }
            Ahead a;
            a.window = surface;
            a.context = context;
            {
                std::lock_guard<std::mutex> lock(board->mutex);
                ++board->running;
            }
            a.thread = std::thread([this, surface, context, board, shape,
                                    steps = std::move(steps)]() {
                // SDL keeps the current context in storage of its own for each thread, which a
                // thread SDL did not start must hand back itself as it ends.
                struct ThreadStorage {
                    ~ThreadStorage() { SDL_TLSCleanup(); }
                } storage;
                const std::size_t known = board->states.size();
                std::size_t next = 0;
                if (SDL_GL_MakeCurrent(surface, context) == 0) {
                    {
                        GlBackend builder(std::make_shared<Shared>());
                        const bool open = builder.Open();
                        for (; open && next < steps.size() && !aheadStop_; ++next) {
                            const int n = steps[next];
                            if (n == kAheadCopy) {
                                // The hidden window has the device window's pixel format: the
                                // copy into it is the first present's state.
                                builder.CopyToWindow(builder.WarmTexture(shape, false), 0, 0, 1, 1);
                            } else {
                                builder.ForgetPrograms();
                                builder.Rehearse(board->states[std::size_t(n)]);
                            }
                            std::lock_guard<std::mutex> lock(board->mutex);
                            const std::size_t slot = Slot(n, known);
                            --board->pending[slot];
                            if (!board->done[slot] && n > 0) ++board->built;
                            board->done[slot] = true;
                            board->doneAt[slot] = std::chrono::steady_clock::now();
                            board->changed.notify_all();
                        }
                        glFinish();
                    }
                    SDL_GL_MakeCurrent(surface, nullptr);
                }
                bool last = false;
                {
                    std::lock_guard<std::mutex> lock(board->mutex);
                    for (; next < steps.size(); ++next) --board->pending[Slot(steps[next], known)];
                    board->changed.notify_all();
                    last = --board->running == 0 && !aheadStop_;
                }
                if (last) KeepAheadRecord(board->record);
            });
            ahead_.push_back(std::move(a));
        }
        return !ahead_.empty();
    }
    std::size_t BuiltAhead() override {
        StopAhead(false);
        if (!board_) return 0;
        std::lock_guard<std::mutex> lock(board_->mutex);
        return board_->built;
    }

private:
    // What BuildAhead's threads share with the device: the states they build (the record's
    // first), and for each of them and the present's copy (the last slot) how many threads are
    // still to draw it and whether one has.
    struct AheadBoard {
        std::vector<DrawRecipe> states;
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<int> pending;
        std::vector<bool> done;
        std::vector<std::chrono::steady_clock::time_point> doneAt;
        std::size_t built = 0;    // states after the first drawn
        std::string record;       // the given record's bytes
        std::size_t running = 0;  // threads not ended yet
    };
    // Run by the last of BuildAhead's threads to end: their states are in Mesa's cache now, so
    // the given record becomes the user's (unless one was written meanwhile), and a later start,
    // even after a run that went no further than the menu and never warmed up, starts no thread.
    // Written here, off the device's thread, since the write waits for the disk.
    static void KeepAheadRecord(const std::string& bytes) {
        const std::string path = RecordPath();
        if (path.empty() || ::access(path.c_str(), F_OK) == 0) return;
        const std::string folder = path.substr(0, path.rfind('/'));
        ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        VR50::TFileReplacement file;
        if (!(file.Begin(path.c_str()) && file.Write(bytes.data(), bytes.size()) && file.Commit()))
            Log("cannot write '%s': %s", path.c_str(), std::strerror(file.Error()));
    }
    static constexpr std::chrono::milliseconds kAheadCacheWrite{5};
    static std::size_t Slot(int step, std::size_t count) {
        return step < 0 ? count : std::size_t(step);
    }
    struct Ahead {
        std::thread thread;
        SDL_Window* window = nullptr;
        void* context = nullptr;
    };

    // One thread a core, up to three: the drawing thread waits for them while they build the
    // first picture's states (on two cores, two threads build the first state and the copy side
    // by side, as the device and one thread did when the device built the first state itself).
    static std::size_t AheadThreads() {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int cores = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
        return std::size_t(std::clamp(cores, 1, 3));
    }

    // Before the device's first draw of a state (or its first present's copy): when a thread of
    // BuildAhead is to build it, waits until one has (and its code is in Mesa's shader cache)
    // rather than building it a second time. The first state too: had the device built it, its
    // program's later states would be keyed by the program as that build left it (see
    // ForgetPrograms), which no thread's build of them gives.
    void WaitForAhead(const DrawRecipe* r) {
        if (!board_) return;
        std::unique_lock<std::mutex> lock(board_->mutex);
        const std::size_t count = board_->states.size();
        std::size_t slot = count;
        if (r) {
            slot = 0;
            while (slot < count && std::memcmp(&board_->states[slot], r, sizeof *r) != 0) ++slot;
            if (slot == count) return;
        }
        if (!board_->done[slot] && board_->pending[slot] == 0) return;
        (void)board_->changed.wait_for(lock, std::chrono::seconds(1), [&] {
            return board_->done[slot] || board_->pending[slot] == 0;
        });
        if (!board_->done[slot]) return;
        const std::chrono::steady_clock::time_point written =
            board_->doneAt[slot] + kAheadCacheWrite;
        lock.unlock();
        // Mesa writes the code to its cache on a thread of its own after the draw that built it:
        // a state the thread had finished a moment before is not there yet.
        std::this_thread::sleep_until(written);
    }

    // Ends the threads of BuildAhead (after their current states when stop) and lets their
    // contexts go.
    void StopAhead(bool stop = true) {
        if (ahead_.empty()) return;
        if (stop) aheadStop_ = true;
        for (Ahead& a : ahead_) {
            a.thread.join();
            SDL_GL_DeleteContext(static_cast<SDL_GLContext>(a.context));
            SDL_DestroyWindow(a.window);
        }
        ahead_.clear();
    }

    // Copies the back buffer texture, shown at its own size, into the window's rectangle whose
    // bottom-left pixel is (x0, y0), flipping its rows (see the quirk list): a quad over the
    // rectangle sampling the texture at its texel centres, nearest texel, so each pixel is its
    // texel. (A program fetching texels by pixel position cost llvmpipe about 40 % more a whole
    // present than the blit; this one costs what the blit does.) The window is the draw
    // framebuffer; the scissor test stays as the caller set it. False (nothing drawn) when the
    // program cannot be made: the caller blits instead.
    bool CopyToWindow(GLuint tex, GLint x0, GLint y0, GLint w, GLint h) {
        if (!copyProgram_ && !copyProgramFailed_) {
            MakeCopyProgram();
            WaitForAhead(nullptr);
        }
        if (!copyProgram_) return false;
        glDisable(GL_BLEND);
        glDisable(GL_DEPTH_TEST);
        glDepthMask(GL_FALSE);
        glDisable(GL_STENCIL_TEST);
        glDisable(GL_CULL_FACE);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
        glViewport(x0, y0, w, h);
        viewportSet_ = false;
        glUseProgram(copyProgram_);
        BindUnit(0, GL_TEXTURE_2D, tex);
        glBindSampler(0, copySampler_);
        glBindVertexArray(copyVao_);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        glBindVertexArray(vao_);
        glBindSampler(0, 0);
        return true;
    }

    void MakeCopyProgram() {
        // The quad's corners from the vertex number; the texture's rows are stored top first,
        // the window's count from the bottom.
        static const char* const kVertex =
            "#version 330 core\n"
            "noperspective out vec2 vTexel;\n"
            "void main() {\n"
            "    vec2 corner = vec2(float(gl_VertexID & 1), float(gl_VertexID >> 1));\n"
            "    vTexel = vec2(corner.x, 1.0 - corner.y);\n"
            "    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);\n"
            "}\n";
        static const char* const kPixel =
            "#version 330 core\n"
            "uniform sampler2D uFrame;\n"
            "noperspective in vec2 vTexel;\n"
            "out vec4 oColor;\n"
            "void main() { oColor = texture(uFrame, vTexel); }\n";
        const GLuint p = BuildProgram(kVertex, kPixel);
        copyProgramFailed_ = p == 0;
        if (!p) {
            Log("the present's copy program could not be made: presents blit");
            return;
        }
        copyProgram_ = p;
        glUseProgram(p);
        glUniform1i(glGetUniformLocation(p, "uFrame"), 0);
        glGenVertexArrays(1, &copyVao_);
        glGenSamplers(1, &copySampler_);
        glSamplerParameteri(copySampler_, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glSamplerParameteri(copySampler_, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glSamplerParameteri(copySampler_, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glSamplerParameteri(copySampler_, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    }

    // Counts the frame and, now and then, drops the GL copies of textures left idle.
    void EndFrame() {
        SceneFlushed();
        ++presents_;
        EvictIdleTextures();
        DropSpares(true);
    }

    // Large managed textures not drawn from for kIdleFrames frames and kIdleMs give up their
    // GL copy, as Direct3D's managed pool evicts what is not in use: the CPU copy (packed) makes
    // it again at the next draw, as after a loss. llvmpipe keeps a whole copy of every texture
    // it was given, so without this every image drawn once (the menus' backdrops, the sheets a
    // venue's scenery is baked from) stayed in memory for the rest of the session: about 50 MB
    // by the end of the first level. Only textures with storage of their own pages
    // (MappedStorage) go, so that their memory leaves the process at once; small ones would
    // only be freed into the heap, and evicting them would cost uploads for nothing. Render
    // targets, textures of other pools, textures written more than once (a glyph page: written
    // again soon, its copy made ahead of its first draw) and any texture whose GL copy holds
    // what its CPU copy lacks (a write not yet uploaded, an open lock) stay. Each frame looks at
    // the next 1/kEvictEvery of the textures: all of them at once (the game has over a
    // thousand) took about a millisecond of one frame.
    void EvictIdleTextures() {
        std::vector<std::unique_ptr<GpuObject>> dropped;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            const std::size_t count = (shared_->textures.size() + kEvictEvery - 1) / kEvictEvery;
            dropped = EvictFrom(count, kIdleFrames, kIdleMs, true);
        }
        Drop(dropped);
    }

    // Every texture the rule above lets go that no draw has sampled for idleMs (nor in this
    // frame): at a new screen, what the screens before drew goes at once, preloaded or not.
    // The screens before preloaded for themselves: from here on only the new screen's
    // preloads are kept.
    void EvictIdle(std::uint64_t idleMs) override {
        std::vector<std::unique_ptr<GpuObject>> dropped;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            evictCursor_ = 0;
            dropped = EvictFrom(shared_->textures.size(), 1, idleMs, false);
            for (TextureData* d : shared_->textures) d->preloaded = false;
        }
        Drop(dropped);
    }

    void Drop(std::vector<std::unique_ptr<GpuObject>>& dropped) {
        if (dropped.empty()) return;
        dropped.clear();  // queues the names (GlTexture's destructor takes the shared mutex)
        DrainDead();
    }

    // The GL copies of `count` textures from the cursor on that may go; the shared mutex is
    // held. keepPreloaded: a texture made ahead of its first draw (PreLoad: a scene loads what
    // it will draw later, a sheet shown a minute in and again now and then) stays until the
    // next screen. Made again at each later draw, the colour-match burst's sheet (2.5 MB, about
    // once a minute) faulted its storage in within a frame: 17-76 ms on two busy cores.
    std::vector<std::unique_ptr<GpuObject>> EvictFrom(std::size_t count, std::uint64_t idleFrames,
                                                      std::uint64_t idleMs, bool keepPreloaded) {
        std::vector<std::unique_ptr<GpuObject>> dropped;
        const std::uint64_t frames = shared_->frames;
        const std::uint64_t ms = shared_->frameMs;
        const std::vector<TextureData*>& all = shared_->textures;
        for (std::size_t i = 0; i < count && !all.empty(); ++i) {
            if (evictCursor_ >= all.size()) evictCursor_ = 0;
            TextureData* d = all[evictCursor_++];
            if (d->gpu == nullptr || frames - d->usedFrame < idleFrames ||
                ms - d->usedMs < idleMs || d->pool != D3DPOOL_MANAGED || d->IsRenderTarget() ||
                d->gpuWritten || d->writes > 1 || !MappedStorage(*d) ||
                (keepPreloaded && d->preloaded)) {
                continue;
            }
            std::lock_guard<std::mutex> own(d->mutex);
            const bool whole = std::all_of(
                d->images.begin(), d->images.end(),
                [](const Image& img) { return !img.pixels.empty() || !img.packed.empty(); });
            if (!whole || d->lockCount != 0 || d->gpuVersion != d->version) continue;
            dropped.push_back(std::move(d->gpu));
            d->gpuVersion = 0;
            d->preloaded = false;
        }
        return dropped;
    }

    // Flushes what was drawn since the last flush as one scene of llvmpipe's and waits while
    // more than kScenesAhead flushed scenes are still being rasterised. Waiting leaves the
    // rasteriser threads the cores: on two cores a submitting thread that kept binning beside
    // both of them slowed every scene, whose threads meet at its end (10,000 particles: about a
    // twelfth more a frame three scenes ahead than two). llvmpipe makes a new
    // scene whenever every scene it has is still queued, keeps it for good, and lets go of what
    // a finished scene drew with (its target, the textures it sampled, its command memory)
    // only when it takes that scene again, searching from its first one: after a burst of
    // flushes (a level's scenery drawn into its pictures, parts of a large draw) the scenes
    // beyond the usual few were not taken again, holding textures the game had long deleted
    // (35-40 MB over two venues with a bought decoration). Kept this close behind, the driver
    // needs a few scenes, each taken again within frames. A Direct3D driver bounds its queue
    // the same way.
    //
    // A fence outlives the rasteriser's signal of it (quirk list): llvmpipe answers a wait, and
    // takes a scene again, as soon as the fence's count is reached, while the rasteriser thread
    // that reached it still holds the fence's mutex; the fence freed then (its last reference
    // let go) took that thread's unlock into freed heap memory. The scenes that a read-back, an
    // attachment or the window's framebuffer would end inside the driver end here first
    // (EndScene), and a fence is deleted only once a later one has finished: every rasteriser
    // thread has then left the earlier fence's signal.
    void SceneFlushed() {
        sceneOpen_ = false;
        ++fencedSceneEnds_;
        GLsync fence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
        if (fence == nullptr) return;
        scenesAhead_.push_back(fence);
        while (scenesAhead_.size() > kScenesAhead) {
            (void)glClientWaitSync(scenesAhead_.front(), GL_SYNC_FLUSH_COMMANDS_BIT,
                                   GL_TIMEOUT_IGNORED);
            if (finishedScene_) glDeleteSync(finishedScene_);
            finishedScene_ = scenesAhead_.front();
            scenesAhead_.pop_front();
        }
    }

    // Ends the scene drawn since the last flush under a fence of the backend's, before a call
    // that would end it inside llvmpipe (a new attachment, a read-back, the window's
    // framebuffer), whose own fence the driver frees as the scene is taken again.
    void EndScene() {
        if (sceneOpen_) SceneFlushed();
    }
    // Just before such a call: a scene it would end without a fence of the backend's is counted
    // (UnfencedSceneEnds, a test instrument; none may be).
    void DriverEndsScene() {
        if (sceneOpen_) ++unfencedSceneEnds_;
    }

    void DrainDead() {
        std::vector<unsigned> textures;
        std::vector<unsigned> renderbuffers;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            textures.swap(shared_->deadTextures);
            renderbuffers.swap(shared_->deadRenderbuffers);
        }
        if (textures.empty() && renderbuffers.empty()) return;
        // A texture still attached to a framebuffer object that is not bound when it is deleted
        // stays alive (storage and all) until the attachment changes: the layer's object lets
        // go of its targets first (after a present it still holds the back buffer). Changing
        // them ends the scene drawn into them, counted as any other.
        if (boundColor_ != 0) SceneFlushed();
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, 0);
        glDeleteTextures(GLsizei(textures.size()), textures.data());
        glDeleteRenderbuffers(GLsizei(renderbuffers.size()), renderbuffers.data());
        boundColor_ = 0;  // a deleted name may come back for another object
        boundDepth_ = 0;
        fboChecked_ = false;
        ForgetUnits();
    }

    // Makes the texture's GL object and uploads the dirty rectangles of the CPU copy. Render
    // thread.
    GlTexture* EnsureTexture(TextureData& d) {
        auto* gl = static_cast<GlTexture*>(d.gpu.get());
        GLenum target = d.cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        MarkUsed(d);
        if (!gl) {
            UINT faces = d.cube ? 6 : 1;
            bool autogen = (d.usage & D3DUSAGE_AUTOGENMIPMAP) != 0;
            const bool mapped = MappedStorage(d);
            // Render targets neither leave nor take spare storage: spares serve the pictures
            // that come and go as assets load, and a target keeps its own storage for its life.
            const bool spareable =
                mapped && !d.cube && d.levels == 1 && !autogen && !d.IsRenderTarget();
            const bool opaque = d.format == D3DFMT_X8R8G8B8;
            // Storage taken from a spare is cleared as new storage comes: a texture whose
            // upload waits for a lock is drawn from it meanwhile.
            const GLuint spare =
                spareable && clearTexImage_ ? TakeSpare(d.width, d.height, opaque) : 0;
            gl = spare != 0 ? new GlTexture(d.shared, target, spare)
                            : new GlTexture(d.shared, target);
            d.gpu.reset(gl);
            gl->spareable = spareable && clearTexImage_ != nullptr;
            gl->opaque = opaque;
            glBindTexture(target, gl->name);
            if (spare != 0) {
                clearTexImage_(spare, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            } else {
                if (mapped) DropSpares();
#ifdef __GLIBC__
                // llvmpipe allocates the storage here: a large one gets pages of its own, which
                // go back to the system when the texture is deleted or evicted (a heap block's
                // pages would stay in the process).
                if (mapped) mallopt(M_MMAP_THRESHOLD, int(kMappedTextureBytes));
#endif
                for (UINT f = 0; f < faces; ++f) {
                    GLenum face = d.cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
                    for (UINT l = 0; l < d.levels; ++l) {
                        glTexImage2D(face, GLint(l), kColorStorage, GLsizei(d.LevelWidth(l)),
                                     GLsizei(d.LevelHeight(l)), 0, GL_BGRA,
                                     GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
                    }
                }
#ifdef __GLIBC__
                if (mapped) mallopt(M_MMAP_THRESHOLD, kHeapBlockLimit);
#endif
            }
            glTexParameteri(target, GL_TEXTURE_BASE_LEVEL, 0);
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, autogen ? 1000 : GLint(d.levels) - 1);
            if (d.format == D3DFMT_X8R8G8B8) glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
            gl->width = d.width;
            gl->height = d.height;
            ForgetActiveUnit();
            if (!d.IsRenderTarget()) {
                // A new GL object (first use, or after a loss) takes the whole CPU copy.
                std::lock_guard<std::mutex> lock(d.mutex);
                d.AllDirty();
            }
        }
        // Render targets take their CPU copy only after a lock wrote it.
        if (!d.IsRenderTarget() || d.targetUpload) {
            std::lock_guard<std::mutex> lock(d.mutex);
            // A copy being written by another thread waits for its unlock.
            if (d.gpuVersion != d.version && d.lockCount == 0) {
                glBindTexture(target, gl->name);
                UINT faces = d.cube ? 6 : 1;
                bool level0 = false;
                for (UINT f = 0; f < faces; ++f) {
                    GLenum face = d.cube ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + f : GL_TEXTURE_2D;
                    for (UINT l = 0; l < d.levels; ++l) {
                        RECT& r = d.dirty[f * d.levels + l];
                        if (r.right <= r.left || r.bottom <= r.top) continue;
                        const Image& img = d.At(f, l);
                        glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(img.width));
                        if (!img.pixels.empty()) {
                            glTexSubImage2D(
                                face, GLint(l), GLint(r.left), GLint(r.top),
                                GLsizei(r.right - r.left), GLsizei(r.bottom - r.top), GL_BGRA,
                                GL_UNSIGNED_INT_8_8_8_8_REV,
                                img.pixels.data() + std::size_t(r.top) * img.width + r.left);
                        } else if (!img.packed.empty()) {
                            UploadPacked(face, GLint(l), img, r);
                        }
                        r = RECT{0, 0, 0, 0};
                        level0 = level0 || l == 0;
                    }
                }
                glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
                // The GPU copy has the pixels now: the CPU copy is kept packed (see Image). A
                // texture written more than once before (made cleared, then drawn into: a glyph
                // page) is likely to be written again, and keeps its pixels for that.
                d.uploaded = true;
                if (d.MayPack() && d.writes <= 1) {
                    for (Image& img : d.images) img.Pack();
                }
                if ((d.usage & D3DUSAGE_AUTOGENMIPMAP) && level0) glGenerateMipmap(target);
                ForgetActiveUnit();
                d.gpuVersion = d.version;
                d.targetUpload = false;
                ++uploads_;
            }
        }
        return gl;
    }

    // Storage of a large texture is made by llvmpipe zero-filled, page by page faulted in: a
    // 1,024 x 768 texture took 10 ms on an idle machine and 30-40 ms on two busy cores, and the
    // screens let go of pictures of that size as the next ones come (the menus' and the map's).
    // A dying managed texture's storage is therefore kept a few presents (GlTexture's
    // destructor) and taken, cleared, by the next managed texture of its shape (a clear of
    // storage in place costs a tenth of new storage); render targets keep out (EnsureTexture).
    // New storage of another shape lets the spares go first, so that they do not add to the
    // memory of a burst of new textures. Returns the name, or 0.
    GLuint TakeSpare(UINT width, UINT height, bool opaque) {
        std::lock_guard<std::mutex> lock(shared_->mutex);
        std::vector<Shared::SpareTexture>& spares = shared_->spareTextures;
        for (auto it = spares.begin(); it != spares.end(); ++it) {
            if (it->width != width || it->height != height || it->opaque != opaque) continue;
            const GLuint name = it->name;
            spares.erase(it);
            return name;
        }
        return 0;
    }

    // Spare storage goes: all of it, or what has waited kSpareFrames presents.
    void DropSpares(bool onlyOld = false) {
        bool any = false;
        {
            std::lock_guard<std::mutex> lock(shared_->mutex);
            std::vector<Shared::SpareTexture>& spares = shared_->spareTextures;
            const std::uint64_t frames = shared_->frames;
            for (auto it = spares.begin(); it != spares.end();) {
                if (onlyOld && frames - it->frame < kSpareFrames) {
                    ++it;
                    continue;
                }
                shared_->deadTextures.push_back(it->name);
                it = spares.erase(it);
                any = true;
            }
        }
        if (any) DrainDead();
    }

    // Sends rectangle r of a packed level, unpacked a band of rows at a time into a small
    // buffer that stays in the cache, from row 0 (a row may repeat the one above).
    void UploadPacked(GLenum face, GLint level, const Image& img, const RECT& r) {
        constexpr UINT kBand = 32;
        const UINT w = img.width;
        band_.resize(std::size_t(w) * (kBand + 1));
        std::uint32_t* rows = band_.data() + w;  // band_'s first row: the row above the band
        PixelUnpacker unpacker(img.packed, w);
        const std::uint32_t* above = nullptr;
        for (UINT y = 0; y < UINT(r.bottom); y += kBand) {
            const UINT n = std::min(kBand, UINT(r.bottom) - y);
            for (UINT i = 0; i < n; ++i) {
                std::uint32_t* row = rows + std::size_t(i) * w;
                if (!unpacker.NextRow(row, above)) {
                    Log("a packed %ux%u texture level is damaged", img.width, img.height);
                    return;
                }
                above = row;
            }
            const UINT from = std::max(y, UINT(r.top));
            if (from < y + n) {
                glTexSubImage2D(face, level, GLint(r.left), GLint(from), GLsizei(r.right - r.left),
                                GLsizei(y + n - from), GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                                rows + std::size_t(from - y) * w + r.left);
            }
            std::memcpy(band_.data(), above, std::size_t(w) * 4);
            above = band_.data();
        }
    }

    GLuint TargetTexture(SurfaceImpl* s) {
        if (!s) return 0;
        if (s->kind == SurfaceKind::kTextureLevel) return EnsureTexture(*s->texture)->name;
        if (s->kind != SurfaceKind::kBackBuffer) return 0;
        auto* gl = static_cast<GlTexture*>(s->gpu.get());
        if (!gl) {
            gl = new GlTexture(s->shared, GL_TEXTURE_2D);
            s->gpu.reset(gl);
            glBindTexture(GL_TEXTURE_2D, gl->name);
            glTexImage2D(GL_TEXTURE_2D, 0, kColorStorage, GLsizei(s->width), GLsizei(s->height), 0,
                         GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            ForgetActiveUnit();
        }
        return gl->name;
    }

    void AttachColor(GLuint tex, SurfaceImpl* s) {
        GLenum face = s->kind == SurfaceKind::kTextureLevel && s->texture->cube
                          ? GL_TEXTURE_CUBE_MAP_POSITIVE_X + s->face
                          : GL_TEXTURE_2D;
        GLint level = s->kind == SurfaceKind::kTextureLevel ? GLint(s->level) : 0;
        if (boundColor_ == tex && boundFace_ == face && boundLevel_ == level) return;
        if (boundColor_ != 0) SceneFlushed();  // what was drawn into the target before
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, face, tex, level);
        fboChecked_ = false;
        boundColor_ = tex;
        boundFace_ = face;
        boundLevel_ = level;
    }

    // Whether a clear without rectangles reaches every pixel of the depth surface.
    static bool ClearsWholeDepth(const State& state) {
        const D3DVIEWPORT9& vp = state.viewport;
        LONG x0 = LONG(vp.X);
        LONG y0 = LONG(vp.Y);
        LONG x1 = LONG(vp.X + vp.Width);
        LONG y1 = LONG(vp.Y + vp.Height);
        if (state.rs[D3DRS_SCISSORTESTENABLE]) {
            x0 = std::max(x0, state.scissor.left);
            y0 = std::max(y0, state.scissor.top);
            x1 = std::min(x1, state.scissor.right);
            y1 = std::min(y1, state.scissor.bottom);
        }
        return x0 <= 0 && y0 <= 0 && x1 >= LONG(state.depth->width) &&
               y1 >= LONG(state.depth->height);
    }

    GlRenderbuffer* DepthStorage(SurfaceImpl* depth) {
        auto* rb = static_cast<GlRenderbuffer*>(depth->gpu.get());
        if (!rb) {
            rb = new GlRenderbuffer(depth->shared);
            depth->gpu.reset(rb);
            glBindRenderbuffer(GL_RENDERBUFFER, rb->name);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, GLsizei(depth->width),
                                  GLsizei(depth->height));
        }
        return rb;
    }

    // A depth surface's storage is made by the first use that needs it (a draw, or a clear of
    // depth or stencil): a colour clear before then leaves it unattached, as it would be
    // untouched. Once made it stays attached (quirk list: llvmpipe's linear rasteriser), except
    // for the draws of rectangles that leave it out (RectangleDraw). A draw that tests depth
    // finds the surface's deferred whole clear done first.
    bool BindTargets(const State& state, bool needDepth, bool useDepth, bool noDepth = false,
                     bool guard = false) {
        GLuint tex = TargetTexture(state.target);
        if (!tex) return false;
        glBindFramebuffer(GL_FRAMEBUFFER, fbo_);
        AttachColor(tex, state.target);
        GlRenderbuffer* rb = state.depth && !noDepth && (needDepth || state.depth->gpu)
                                 ? DepthStorage(state.depth)
                                 : nullptr;
        const GLuint depth = rb ? rb->name : 0;
        if (depth != boundDepth_) {
            EndScene();  // a new attachment ends the scene drawn so far
            DriverEndsScene();
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                      depth);
            fboChecked_ = false;
            boundDepth_ = depth;
        }
        // The draw buffer is the framebuffer object's own state, and its completeness changes
        // only with its attachments: both are settled once per change, not at every draw.
        if (!fboChecked_) {
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
                Log("render target incomplete");
                return false;
            }
            fboChecked_ = true;
        }
        if (rb && useDepth && rb->clearPending) {
            rb->clearPending = false;
            glDisable(GL_SCISSOR_TEST);
            glDepthMask(GL_TRUE);
            glStencilMask(0xFF);
            glClearDepth(rb->clearZ);
            glClearStencil(rb->clearStencil);
            glViewport(0, 0, GLsizei(state.depth->width), GLsizei(state.depth->height));
            viewportSet_ = false;
            glClear(GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT);
        }
        const D3DVIEWPORT9& vp = state.viewport;
        if (!viewportSet_ || guard != lastGuard_ ||
            std::memcmp(&vp, &lastViewport_, sizeof vp) != 0) {
            if (guard) {
                // Four times the size around the same centre (GuardBand).
                glViewport(GLint(vp.X) - GLint(vp.Width / 2 * 3),
                           GLint(vp.Y) - GLint(vp.Height / 2 * 3), GLsizei(vp.Width * 4),
                           GLsizei(vp.Height * 4));
            } else {
                glViewport(GLint(vp.X), GLint(vp.Y), GLsizei(vp.Width), GLsizei(vp.Height));
            }
            glDepthRange(vp.MinZ, vp.MaxZ);
            lastViewport_ = vp;
            lastGuard_ = guard;
            viewportSet_ = true;
        }
        return true;
    }

    void MarkTargetWritten(const State& state) {
        sceneOpen_ = true;
        SurfaceImpl* t = state.target;
        if (t && t->kind == SurfaceKind::kTextureLevel) {
            t->texture->gpuWritten = true;
            if (t->texture->usage & D3DUSAGE_AUTOGENMIPMAP) {
                auto* gl = static_cast<GlTexture*>(t->texture->gpu.get());
                glBindTexture(gl->target, gl->name);
                glGenerateMipmap(gl->target);
                ForgetActiveUnit();
            }
        }
    }

    GLuint Compile(GLenum type, const std::string& source) {
        GLuint s = glCreateShader(type);
        const char* text = source.c_str();
        glShaderSource(s, 1, &text, nullptr);
        glCompileShader(s);
        GLint ok = 0;
        glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
        if (!ok) {
            char log[2048] = {};
            glGetShaderInfoLog(s, sizeof log, nullptr, log);
            Log("GLSL compile failed: %s", log);
            glDeleteShader(s);
            return 0;
        }
        return s;
    }

    // A linked program of the two sources, or 0 (logged) when either does not compile or they
    // do not link.
    GLuint BuildProgram(const std::string& vertex, const std::string& pixel) {
        const GLuint v = Compile(GL_VERTEX_SHADER, vertex);
        const GLuint f = Compile(GL_FRAGMENT_SHADER, pixel);
        GLuint p = 0;
        if (v && f) {
            p = glCreateProgram();
            glAttachShader(p, v);
            glAttachShader(p, f);
            glLinkProgram(p);
            GLint ok = 0;
            glGetProgramiv(p, GL_LINK_STATUS, &ok);
            if (!ok) {
                char log[2048] = {};
                glGetProgramInfoLog(p, sizeof log, nullptr, log);
                Log("GLSL link failed: %s", log);
                glDeleteProgram(p);
                p = 0;
            }
        }
        if (v) glDeleteShader(v);
        if (f) glDeleteShader(f);
        return p;
    }

    // Programs are specialised by the state that changes their code and cached per key, so
    // the per-pixel work holds no branches on state.
    Program* UseProgram(const State& state, const DrawCall& call, bool blendKeepsSource,
                        bool rectangles) {
        const DWORD* rs = state.rs;
        ProgramKey key;
        key.vs = state.vs ? state.vs->program.serial : 0;
        key.ps = state.ps ? state.ps->program.serial : 0;
        // Programs from tokens interpolate smoothly; flat shading applies to the fixed path.
        key.flat = rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT && !state.vs && !state.ps;
        DWORD func =
            AlphaTestMatters(state, blendKeepsSource) ? rs[D3DRS_ALPHAFUNC] : D3DCMP_ALWAYS;
        key.alphaFunc =
            std::uint8_t(func >= D3DCMP_NEVER && func < D3DCMP_ALWAYS ? func : D3DCMP_ALWAYS);
        if (!state.vs) {
            key.pretransformed = call.layout.pretransformed;
            key.lighting = rs[D3DRS_LIGHTING] != 0 && !call.layout.pretransformed;
            const bool fixedPixels = !state.ps;
            // A rectangle draw keeps its modulation: without it the program would be one
            // llvmpipe's linear rasteriser takes (quirk list).
            const bool mayBeWhite = fixedPixels && !key.lighting && !rectangles;
            const bool mayBeAffine = fixedPixels && key.pretransformed;
            if (mayBeWhite || mayBeAffine) {
                bool white = mayBeWhite;
                bool oneRhw = mayBeAffine;
                ScanVertices(call, &white, &oneRhw);
                key.whiteDiffuse = white;
                key.affine = oneRhw;
            }
            // Transformed vertices through matrices that keep w at 1 (the 2D renderer's
            // orthographic projection: sprites, particles) interpolate without perspective too.
            if (fixedPixels && !key.pretransformed && KeepsWAtOne(state)) key.affine = true;
        }
        if (!state.ps) {
            FixedPixelKey& f = key.pixel;
            for (int i = 0; i < kFixedStages; ++i) {
                const DWORD* t = state.tss[i];
                if (t[D3DTSS_COLOROP] == D3DTOP_DISABLE) {
                    f.colorOp[i] = 1;
                    break;
                }
                // Operations outside the table keep the current colour, as 0 does.
                auto op = [](DWORD o) { return std::uint8_t(o <= 26 ? o : 0); };
                auto arg = [](DWORD a) { return std::uint8_t(a & 0x3F); };
                f.colorOp[i] = op(t[D3DTSS_COLOROP]);
                f.alphaOp[i] = op(t[D3DTSS_ALPHAOP]);
                static const D3DTEXTURESTAGESTATETYPE kColorArgs[3] = {
                    D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2};
                static const D3DTEXTURESTAGESTATETYPE kAlphaArgs[3] = {
                    D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2};
                for (int a = 0; a < 3; ++a) {
                    f.colorArg[i][a] = arg(t[kColorArgs[a]]);
                    f.alphaArg[i][a] = arg(t[kAlphaArgs[a]]);
                }
                if (t[D3DTSS_RESULTARG] == D3DTA_TEMP) f.flags[i] |= 1;
                TextureData* d = DataOf(state.textures[i]);
                if (d && !(state.target && state.target->texture == d)) {
                    f.flags[i] |= 2;
                    if (d->cube) f.flags[i] |= 4;
                }
            }
            f.specularAdd = rs[D3DRS_SPECULARENABLE] ? 1 : 0;
        }
        lastKey_ = key;
        return UseProgram(state, key);
    }

    // Lets every GL program go, so the next draw of each links it anew. llvmpipe keys the code of
    // a program's state by the program's shader as it stands, which its first build of one of
    // the program's states changes (a state found in Mesa's cache leaves it as it was): a
    // BuildAhead thread draws each state with a program of its own, as the device, which finds
    // every state in the cache, asks for them.
    void ForgetPrograms() {
        for (auto& entry : programs_) glDeleteProgram(entry.second.id);
        programs_.clear();
    }

    Program* UseProgram(const State& state, const ProgramKey& key) {
        auto it = programs_.find(key);
        if (it == programs_.end()) it = programs_.emplace(key, Build(state, key)).first;
        if (!it->second.id) return nullptr;
        glUseProgram(it->second.id);
        return &it->second;
    }

    Program Build(const State& state, const ProgramKey& key) {
        const std::string shade = key.flat ? "flat" : (key.affine ? "noperspective" : "smooth");
        // Unqualified by default, as programs from tokens declare their coordinates.
        const std::string texInterp = key.affine ? "noperspective" : "";
        std::string vs;
        if (state.vs) {
            vs = state.vs->program.glsl;
        } else {
            vs = "#version 330 core\n#define SHADE " + shade + "\n#define TEXINTERP " + texInterp +
                 "\n#define PRETRANSFORMED " + (key.pretransformed ? "1" : "0") +
                 "\n#define LIGHTING " + (key.lighting ? "1" : "0") + "\n" + kFixedVertex;
        }
        std::string fs;
        if (state.ps) {
            fs = state.ps->program.glsl + PixelMain(key.alphaFunc);
        } else {
            fs = "#version 330 core\n#define SHADE " + shade + "\n#define TEXINTERP " + texInterp +
                 "\n" + kFixedPixelHead + FixedPixelBody(key.pixel, key.whiteDiffuse) +
                 PixelMain(key.alphaFunc);
        }
        {
            Program p;
            p.id = BuildProgram(vs, fs);
            if (p.id) {
                glUseProgram(p.id);
                for (int i = 0; i < 8; ++i) {
                    std::string t = "uTex" + std::to_string(i);
                    std::string c = "uCube" + std::to_string(i);
                    GLint lt = glGetUniformLocation(p.id, t.c_str());
                    GLint lc = glGetUniformLocation(p.id, c.c_str());
                    if (lt >= 0) glUniform1i(lt, i);
                    if (lc >= 0) glUniform1i(lc, 8 + i);
                }
            }
            return p;
        }
    }

    // Whether the draw goes through a viewport four times the size of its own, around the same
    // centre, with the scissor at the viewport's edges (guard-band clipping, as Direct3D's
    // drivers do): Mesa 22.3's llvmpipe clips at the viewport, and a vertex outside it sends its
    // whole run of vertices through the draw module's clipping and primitive stages on the
    // calling thread (particles leaving the screen: about a fourth of llvmpipe's work on that
    // thread). Positions are scaled by 1/4 in the vertex program, a power of two, so window
    // positions are the same bits as at the draw's own viewport, and a triangle's pixels inside
    // it are those of the whole triangle. Solid triangles of the fixed pipeline only: points
    // and lines are clipped otherwise than scissored, and the glyph rectangles stay as llvmpipe
    // takes them.
    bool GuardBand(const State& s, const DrawCall& call, bool rectangles) {
        if (s.vs || rectangles || s.rs[D3DRS_FILLMODE] != D3DFILL_SOLID) return false;
        if (call.type != D3DPT_TRIANGLELIST && call.type != D3DPT_TRIANGLESTRIP &&
            call.type != D3DPT_TRIANGLEFAN) {
            return false;
        }
        if (maxViewport_[0] == 0) glGetIntegerv(GL_MAX_VIEWPORT_DIMS, maxViewport_);
        const D3DVIEWPORT9& vp = s.viewport;
        // Even sides keep the larger viewport's origin whole, and with it the same centre.
        return vp.Width > 0 && vp.Height > 0 && vp.Width % 2 == 0 && vp.Height % 2 == 0 &&
               GLint(vp.Width) * 4 <= maxViewport_[0] && GLint(vp.Height) * 4 <= maxViewport_[1] &&
               GLint(vp.X) - GLint(vp.Width / 2 * 3) >= -maxViewport_[0] &&
               GLint(vp.Y) - GLint(vp.Height / 2 * 3) >= -maxViewport_[1];
    }

    // Whether blending is on as "source alpha, inverse source alpha", added, one for all channels.
    static bool OverBlend(const DWORD* rs) {
        const DWORD src = rs[D3DRS_SRCBLEND];
        const bool over =
            (src == D3DBLEND_SRCALPHA && rs[D3DRS_DESTBLEND] == D3DBLEND_INVSRCALPHA) || src == 12;
        return rs[D3DRS_ALPHABLENDENABLE] && over && !rs[D3DRS_SEPARATEALPHABLENDENABLE] &&
               rs[D3DRS_BLENDOP] == D3DBLENDOP_ADD;
    }

    // Whether the draw goes to llvmpipe without the depth surface, as rectangles (quirk list):
    // a large list of pretransformed triangles of one rhw whose corners all lie on pixel edges
    // (glyph quads), no depth or stencil test, the fixed pipeline's one stage modulating a 2D
    // texture by the vertex colours (colour and alpha), no alpha test, and "source alpha,
    // inverse source alpha" blending or none. Those give the pixels of the triangles.
    static bool RectangleDraw(const State& s, const DrawCall& call, bool blendKeepsSource) {
        const DWORD* rs = s.rs;
        if (call.type != D3DPT_TRIANGLELIST || s.vs || s.ps || !call.layout.pretransformed ||
            call.layout.positionSize != 4 || call.layout.diffuse < 0 || call.layout.tex[0] < 0) {
            return false;
        }
        const UINT count = call.indices ? call.indexCount : call.vertexCount;
        if (count < UINT(kRectPart) || rs[D3DRS_ZENABLE] || rs[D3DRS_STENCILENABLE] ||
            rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT || rs[D3DRS_SPECULARENABLE] ||
            rs[D3DRS_FOGENABLE] || AlphaTestMatters(s, blendKeepsSource)) {
            return false;
        }
        if (rs[D3DRS_ALPHABLENDENABLE] && !OverBlend(rs)) return false;
        const TextureData* tex = DataOf(s.textures[0]);
        if (!tex || tex->cube || (s.target && s.target->texture == tex)) return false;
        const DWORD* t0 = s.tss[0];
        auto modulates = [](DWORD op, DWORD a1, DWORD a2) {
            auto diffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
            return op == D3DTOP_MODULATE &&
                   ((a1 == D3DTA_TEXTURE && diffuse(a2)) || (diffuse(a1) && a2 == D3DTA_TEXTURE));
        };
        if (!modulates(t0[D3DTSS_COLOROP], t0[D3DTSS_COLORARG1], t0[D3DTSS_COLORARG2]) ||
            !modulates(t0[D3DTSS_ALPHAOP], t0[D3DTSS_ALPHAARG1], t0[D3DTSS_ALPHAARG2]) ||
            t0[D3DTSS_RESULTARG] == D3DTA_TEMP || s.tss[1][D3DTSS_COLOROP] != D3DTOP_DISABLE) {
            return false;
        }
        const int at = call.layout.position;
        float first[4];
        std::memcpy(first, call.vertices + at, sizeof first);
        const std::uint8_t* v = call.vertices + at;
        for (UINT i = 0; i < call.vertexCount; ++i, v += call.stride) {
            float p[4];
            std::memcpy(p, v, sizeof p);
            if (p[0] - std::floor(p[0]) != 0.5f || p[1] - std::floor(p[1]) != 0.5f ||
                p[3] != first[3]) {
                return false;
            }
        }
        return true;
    }

    // Whether world, view and projection all leave w at 1 (last columns 0, 0, 0, 1): every
    // vertex then has w exactly 1, and perspective-correct interpolation is linear.
    static bool KeepsWAtOne(const State& s) {
        for (const D3DMATRIX* m : {&s.world, &s.view, &s.projection}) {
            if (m->m[0][3] != 0.0f || m->m[1][3] != 0.0f || m->m[2][3] != 0.0f ||
                m->m[3][3] != 1.0f) {
                return false;
            }
        }
        return true;
    }

    // Clears *white unless every vertex's diffuse colour is opaque white (or the vertices have
    // none), and *oneRhw unless every pretransformed vertex has the first one's rhw.
    static void ScanVertices(const DrawCall& call, bool* white, bool* oneRhw) {
        const VertexLayout& l = call.layout;
        const bool colours = *white && l.diffuse >= 0;
        if (!l.pretransformed || l.position < 0 || l.positionSize != 4) *oneRhw = false;
        if (!colours && !*oneRhw) return;
        const std::uint8_t* v = call.vertices;
        std::uint32_t firstRhw = 0;
        if (*oneRhw && call.vertexCount > 0) std::memcpy(&firstRhw, v + l.position + 12, 4);
        bool sameRhw = *oneRhw;
        bool allWhite = colours;
        for (UINT i = 0; i < call.vertexCount && (sameRhw || allWhite); ++i, v += call.stride) {
            std::uint32_t word;
            if (allWhite) {
                std::memcpy(&word, v + l.diffuse, 4);
                allWhite = word == 0xFFFFFFFFu;
            }
            if (sameRhw) {
                std::memcpy(&word, v + l.position + 12, 4);
                sameRhw = word == firstRhw;
            }
        }
        if (colours) *white = allWhite;
        *oneRhw = sameRhw;
    }

    // Whether "source alpha, inverse source alpha" blending leaves the source as it is: the
    // fixed pixel program's alpha is 1 on every pixel (stage 0 takes alpha from an opaque
    // texture alone, or modulated by vertex colours of full alpha). See the quirk list.
    static bool BlendKeepsSource(const State& s, const DrawCall& call) {
        const DWORD* rs = s.rs;
        if (!OverBlend(rs) || s.vs || s.ps) {
            return false;
        }
        const TextureData* tex = DataOf(s.textures[0]);
        if (!tex || tex->cube || tex->format != D3DFMT_X8R8G8B8 ||
            s.samp[0][D3DSAMP_ADDRESSU] == D3DTADDRESS_BORDER ||
            s.samp[0][D3DSAMP_ADDRESSV] == D3DTADDRESS_BORDER) {
            return false;
        }
        const DWORD* t0 = s.tss[0];
        const DWORD op = t0[D3DTSS_ALPHAOP];
        const DWORD a1 = t0[D3DTSS_ALPHAARG1];
        const DWORD a2 = t0[D3DTSS_ALPHAARG2];
        if (t0[D3DTSS_COLOROP] == D3DTOP_DISABLE) return false;
        if (s.tss[1][D3DTSS_COLOROP] != D3DTOP_DISABLE) return false;
        if ((op == D3DTOP_SELECTARG1 && a1 == D3DTA_TEXTURE) ||
            (op == D3DTOP_SELECTARG2 && a2 == D3DTA_TEXTURE)) {
            return true;
        }
        // The current value of stage 0 is the diffuse colour.
        auto diffuse = [](DWORD a) { return a == D3DTA_DIFFUSE || a == D3DTA_CURRENT; };
        const bool texTimesDiffuse =
            (a1 == D3DTA_TEXTURE && diffuse(a2)) || (diffuse(a1) && a2 == D3DTA_TEXTURE);
        if (op != D3DTOP_MODULATE || !texTimesDiffuse) return false;
        if (rs[D3DRS_LIGHTING] && !call.layout.pretransformed) return false;
        if (call.layout.diffuse < 0) return true;  // no colours: opaque white
        for (UINT v = 0; v < call.vertexCount; ++v) {
            std::uint32_t colour;
            std::memcpy(&colour, call.vertices + std::size_t(v) * call.stride + call.layout.diffuse,
                        sizeof colour);
            if (colour >> 24 != 0xFF) return false;
        }
        return true;
    }

    // Whether 8-bit alpha a passes the test.
    static bool AlphaPasses(DWORD func, DWORD a, DWORD ref) {
        switch (func) {
            case D3DCMP_NEVER:
                return false;
            case D3DCMP_LESS:
                return a < ref;
            case D3DCMP_EQUAL:
                return a == ref;
            case D3DCMP_LESSEQUAL:
                return a <= ref;
            case D3DCMP_GREATER:
                return a > ref;
            case D3DCMP_NOTEQUAL:
                return a != ref;
            case D3DCMP_GREATEREQUAL:
                return a >= ref;
            default:
                return true;
        }
    }

    // Whether the alpha test can change a pixel of the 8-bit target (see the quirk list): not
    // when the source alpha is 1 everywhere and passes, nor when the test drops only alpha 0
    // under "source alpha, inverse source alpha" without depth writes.
    static bool AlphaTestMatters(const State& s, bool blendKeepsSource) {
        const DWORD* rs = s.rs;
        if (!rs[D3DRS_ALPHATESTENABLE]) return false;
        const DWORD func = rs[D3DRS_ALPHAFUNC];
        const DWORD ref = rs[D3DRS_ALPHAREF] & 0xFF;
        if (blendKeepsSource) return !AlphaPasses(func, 255, ref);
        const bool depthWrites = rs[D3DRS_ZENABLE] && rs[D3DRS_ZWRITEENABLE] && s.depth;
        if (!OverBlend(rs) || depthWrites) return true;
        // Monotone tests pass from 1 to 255 when both ends do; "not equal" only for 0.
        if (func == D3DCMP_NOTEQUAL) return ref != 0;
        if (func == D3DCMP_EQUAL) return true;
        return !(AlphaPasses(func, 1, ref) && AlphaPasses(func, 255, ref));
    }

    void ApplyRasterState(const State& s, bool blendKeepsSource, bool guard) {
        const DWORD* rs = s.rs;
        raster_ = DrawRecipe();
        if (rs[D3DRS_ALPHABLENDENABLE] && !blendKeepsSource) {
            glEnable(GL_BLEND);
            DWORD src = rs[D3DRS_SRCBLEND];
            DWORD dst = rs[D3DRS_DESTBLEND];
            if (src == 12) {  // both source alpha
                src = D3DBLEND_SRCALPHA;
                dst = D3DBLEND_INVSRCALPHA;
            } else if (src == 13) {
                src = D3DBLEND_INVSRCALPHA;
                dst = D3DBLEND_SRCALPHA;
            }
            DWORD srcA = src;
            DWORD dstA = dst;
            DWORD op = rs[D3DRS_BLENDOP];
            DWORD opA = op;
            if (rs[D3DRS_SEPARATEALPHABLENDENABLE]) {
                srcA = rs[D3DRS_SRCBLENDALPHA];
                dstA = rs[D3DRS_DESTBLENDALPHA];
                opA = rs[D3DRS_BLENDOPALPHA];
            }
            DrawRecipe& r = raster_;
            r.blend = 1;
            r.blendSrc = std::uint16_t(BlendFactor(src, false));
            r.blendDst = std::uint16_t(BlendFactor(dst, false));
            r.blendSrcAlpha = std::uint16_t(BlendFactor(srcA, true));
            r.blendDstAlpha = std::uint16_t(BlendFactor(dstA, true));
            r.blendEquation = std::uint16_t(BlendEquation(op));
            r.blendEquationAlpha = std::uint16_t(BlendEquation(opA));
            glBlendFuncSeparate(r.blendSrc, r.blendDst, r.blendSrcAlpha, r.blendDstAlpha);
            glBlendEquationSeparate(r.blendEquation, r.blendEquationAlpha);
            float bf[4];
            ColorToFloats(rs[193], bf);
            glBlendColor(bf[0], bf[1], bf[2], bf[3]);
        } else {
            glDisable(GL_BLEND);
        }
        // A target without alpha keeps alpha 1 everywhere, so destination alpha reads as 1.
        DWORD cw = rs[D3DRS_COLORWRITEENABLE];
        bool alphaTarget = s.target && s.target->format != D3DFMT_X8R8G8B8;
        glColorMask((cw & 1) != 0, (cw & 2) != 0, (cw & 4) != 0, (cw & 8) != 0 && alphaTarget);
        raster_.colorMask = std::uint8_t((cw & 7) | (alphaTarget ? cw & 8 : 0));
        if (rs[D3DRS_ZENABLE] && s.depth) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(CompareFunc(rs[D3DRS_ZFUNC]));
            glDepthMask(rs[D3DRS_ZWRITEENABLE] ? GL_TRUE : GL_FALSE);
            raster_.depth = std::uint8_t(2 | (rs[D3DRS_ZWRITEENABLE] ? 4 : 0));
            raster_.depthFunc = std::uint16_t(CompareFunc(rs[D3DRS_ZFUNC]));
        } else {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
        }
        glDisable(GL_STENCIL_TEST);
        // Direct3D's clockwise is GL's counter-clockwise: y counts downwards on both sides here.
        if (rs[D3DRS_CULLMODE] == D3DCULL_CW) {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(GL_FRONT);
            raster_.cull = 1;
        } else if (rs[D3DRS_CULLMODE] == D3DCULL_CCW) {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(GL_BACK);
            raster_.cull = 2;
        } else {
            glDisable(GL_CULL_FACE);
        }
        DWORD fill = rs[D3DRS_FILLMODE];
        raster_.polygon = fill == D3DFILL_WIREFRAME ? 1 : fill == D3DFILL_POINT ? 2 : 0;
        glPolygonMode(GL_FRONT_AND_BACK, fill == D3DFILL_WIREFRAME ? GL_LINE
                                         : fill == D3DFILL_POINT   ? GL_POINT
                                                                   : GL_FILL);
        if (rs[D3DRS_SCISSORTESTENABLE] || guard) {
            glEnable(GL_SCISSOR_TEST);
            RECT r = s.scissor;
            if (guard) {
                // The viewport's own edges, which the larger viewport no longer clips at.
                const D3DVIEWPORT9& vp = s.viewport;
                const RECT v{LONG(vp.X), LONG(vp.Y), LONG(vp.X + vp.Width), LONG(vp.Y + vp.Height)};
                if (!rs[D3DRS_SCISSORTESTENABLE]) {
                    r = v;
                } else {
                    r = RECT{std::max(r.left, v.left), std::max(r.top, v.top),
                             std::min(r.right, v.right), std::min(r.bottom, v.bottom)};
                }
            }
            glScissor(r.left, r.top, std::max<LONG>(r.right - r.left, 0),
                      std::max<LONG>(r.bottom - r.top, 0));
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }

    // Appends `bytes` at the stream's next multiple of `align` and returns that offset. Draws
    // already issued never read the range written, so its map need not wait for them. A full
    // stream starts over at 0 with an ordinary (synchronised) write rather than fresh storage:
    // llvmpipe consumes vertices and indices while the draw call runs, so that write does not
    // wait there, and re-specifying storage made it allocate and fault in new pages instead.
    // A stream grows only when it starts over twice within two frames, so that it holds at
    // least the last frame's data: growing at every start-over took both streams to 8 MiB in
    // any long run (16 MiB of llvmpipe's memory for a level that draws well under 1 MiB a frame).
    GLintptr Upload(GLenum target, StreamBuffer& s, const void* data, GLsizeiptr bytes,
                    GLsizeiptr align) {
        if (bytes <= 0) return 0;
        GLsizeiptr at = (s.offset + align - 1) / align * align;
        const bool full = at + bytes > s.capacity;
        if (bytes > s.capacity ||
            (full && s.capacity < kStreamBytes && presents_ - s.startedOver < 2)) {
            s.capacity =
                std::max(bytes, std::clamp(s.capacity * 2, kFirstStreamBytes, kStreamBytes));
            glBufferData(target, s.capacity, nullptr, GL_STREAM_DRAW);
            s.startedOver = presents_;
            at = 0;
        } else if (full) {
            at = 0;
            glBufferSubData(target, at, bytes, data);
            s.offset = bytes;
            s.startedOver = presents_;
            return at;
        }
        void* p = glMapBufferRange(target, at, bytes, GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT);
        if (p) {
            std::memcpy(p, data, std::size_t(bytes));
            if (glUnmapBuffer(target) == GL_FALSE) glBufferSubData(target, at, bytes, data);
        } else {
            glBufferSubData(target, at, bytes, data);
        }
        s.offset = at + bytes;
        return at;
    }

    // Uploads the call's vertices and returns the index of its vertex 0 in the buffer.
    // Each vertex layout has a vertex array object of its own, its attributes set once (see the
    // quirk list): the attribute pointers name the buffer, not its storage, so they outlive
    // every upload. An absent attribute's value is the context's, the same for every layout.
    GLint SetVertexInputs(const DrawCall& call) {
        glBindBuffer(GL_ARRAY_BUFFER, vbo_);
        const GLsizeiptr stride = std::max<GLsizeiptr>(call.stride, 1);
        const GLint baseVertex =
            GLint(Upload(GL_ARRAY_BUFFER, vertexStream_, call.vertices,
                         GLsizeiptr(call.vertexCount) * GLsizeiptr(call.stride), stride) /
                  stride);
        const VertexLayout& l = call.layout;
        for (const LayoutArray& a : layoutArrays_) {
            if (a.stride == call.stride && SameVertexLayout(l, a.layout)) {
                glBindVertexArray(a.vao);
                return baseVertex;
            }
        }
        // A new layout: a new array object, or past the limit the oldest one set anew.
        if (layoutArrays_.size() < kMaxLayoutArrays) {
            LayoutArray a;
            glGenVertexArrays(1, &a.vao);
            layoutArrays_.push_back(a);
        } else {
            std::rotate(layoutArrays_.begin(), layoutArrays_.begin() + 1, layoutArrays_.end());
        }
        LayoutArray& a = layoutArrays_.back();
        a.stride = call.stride;
        a.layout = l;
        glBindVertexArray(a.vao);
        auto floats = [&](GLuint loc, int offset, int size, float d0, float d1, float d2,
                          float d3) {
            if (offset >= 0) {
                glEnableVertexAttribArray(loc);
                glVertexAttribPointer(loc, size, GL_FLOAT, GL_FALSE, GLsizei(call.stride),
                                      reinterpret_cast<const void*>(std::uintptr_t(offset)));
            } else {
                glDisableVertexAttribArray(loc);
                glVertexAttrib4f(loc, d0, d1, d2, d3);
            }
        };
        auto color = [&](GLuint loc, int offset, float d) {
            if (offset >= 0) {
                glEnableVertexAttribArray(loc);
                glVertexAttribPointer(loc, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, GLsizei(call.stride),
                                      reinterpret_cast<const void*>(std::uintptr_t(offset)));
            } else {
                glDisableVertexAttribArray(loc);
                glVertexAttrib4f(loc, d, d, d, d);
            }
        };
        floats(0, l.position, l.positionSize, 0, 0, 0, 1);
        floats(1, l.normal, 3, 0, 0, 0, 0);
        color(2, l.diffuse, 1.0f);
        color(3, l.specular, 0.0f);
        for (int i = 0; i < 4; ++i) floats(GLuint(4 + i), l.tex[i], l.texSize[i], 0, 0, 0, 1);
        return baseVertex;
    }

    void SetUniforms(Program& p, const State& s, const DrawCall& call) {
        const DWORD* rs = s.rs;
        const D3DVIEWPORT9& vp = s.viewport;
        Uniform2f(p, "uPixelOffset", 1.0f / float(vp.Width), 1.0f / float(vp.Height));
        if (s.vs) {
            Uniform4fv(p, "uVsConst", 256, &s.vsConst[0][0]);
        } else {
            const VertexLayout& l = call.layout;
            Uniform4f(p, "uViewport", float(vp.X), float(vp.Y), float(vp.Width), float(vp.Height));
            D3DMATRIX wv = Multiply(s.world, s.view);
            UniformMatrix4(p, "uWorldView", &wv.m[0][0]);
            UniformMatrix4(p, "uProj", &s.projection.m[0][0]);
            float inv[9];
            Inverse3(wv, inv);
            UniformMatrix3(p, "uNormalMatrix", GL_TRUE, inv);
            Uniform1i(p, "uHasNormal", l.normal >= 0 ? 1 : 0);
            bool colorVertex = rs[D3DRS_COLORVERTEX] != 0;
            Uniform1i(p, "uHasColor0", l.diffuse >= 0 ? 1 : 0);
            Uniform1i(p, "uHasColor1", l.specular >= 0 ? 1 : 0);
            Uniform1i(p, "uSpecularEnable", rs[D3DRS_SPECULARENABLE] ? 1 : 0);
            Uniform1i(p, "uLocalViewer", rs[D3DRS_LOCALVIEWER] ? 1 : 0);
            Uniform1i(p, "uNormalize", rs[D3DRS_NORMALIZENORMALS] ? 1 : 0);
            auto src = [&](int state) { return colorVertex ? GLint(rs[state]) : 0; };
            const GLint matSource[4] = {
                src(D3DRS_DIFFUSEMATERIALSOURCE), src(D3DRS_SPECULARMATERIALSOURCE),
                src(D3DRS_AMBIENTMATERIALSOURCE), src(D3DRS_EMISSIVEMATERIALSOURCE)};
            Uniform4iv(p, "uMatSource", matSource);
            GLint texIndex[4];
            for (int i = 0; i < 4; ++i) texIndex[i] = GLint(s.tss[i][D3DTSS_TEXCOORDINDEX] & 7);
            Uniform4iv(p, "uTexIndex", texIndex);
            const D3DMATERIAL9& m = s.material;
            Uniform4fv(p, "uMatDiffuse", 1, &m.Diffuse.r);
            Uniform4fv(p, "uMatAmbient", 1, &m.Ambient.r);
            Uniform4fv(p, "uMatSpecular", 1, &m.Specular.r);
            Uniform4fv(p, "uMatEmissive", 1, &m.Emissive.r);
            Uniform1f(p, "uMatPower", m.Power);
            float amb[4];
            ColorToFloats(rs[D3DRS_AMBIENT], amb);
            Uniform4fv(p, "uGlobalAmbient", 1, amb);
            SetLights(p, s);
        }
        if (!s.ps) {
            float tf[4];
            ColorToFloats(rs[D3DRS_TEXTUREFACTOR], tf);
            Uniform4fv(p, "uTFactor", 1, tf);
        } else {
            Uniform4fv(p, "uPsConst", 8, &s.psConst[0][0]);
        }
        Uniform1i(p, "uAlphaRef", GLint(rs[D3DRS_ALPHAREF] & 0xFF));
    }

    void SetLights(Program& p, const State& s) {
        if (!p.Has("uLightCount")) return;  // programs without lighting
        GLint type[8] = {};
        float diffuse[8][4] = {}, specular[8][4] = {}, ambient[8][4] = {};
        float pos[8][3] = {}, dir[8][3] = {}, att[8][4] = {}, spot[8][3] = {};
        int n = 0;
        const D3DMATRIX& v = s.view;
        for (const LightSlot& slot : s.lights) {
            if (!slot.enabled || n == 8) continue;
            const D3DLIGHT9& l = slot.light;
            type[n] = l.Type;
            std::memcpy(diffuse[n], &l.Diffuse, 16);
            std::memcpy(specular[n], &l.Specular, 16);
            std::memcpy(ambient[n], &l.Ambient, 16);
            const float pw[3] = {l.Position.x, l.Position.y, l.Position.z};
            const float dw[3] = {l.Direction.x, l.Direction.y, l.Direction.z};
            for (int c = 0; c < 3; ++c) {
                pos[n][c] = pw[0] * v.m[0][c] + pw[1] * v.m[1][c] + pw[2] * v.m[2][c] + v.m[3][c];
                dir[n][c] = dw[0] * v.m[0][c] + dw[1] * v.m[1][c] + dw[2] * v.m[2][c];
            }
            att[n][0] = l.Attenuation0;
            att[n][1] = l.Attenuation1;
            att[n][2] = l.Attenuation2;
            att[n][3] = l.Range > 0.0f ? l.Range : 1e30f;
            spot[n][0] = std::cos(l.Theta * 0.5f);
            spot[n][1] = std::cos(l.Phi * 0.5f);
            spot[n][2] = l.Falloff;
            ++n;
        }
        Uniform1i(p, "uLightCount", n);
        Uniform1iv(p, "uLightType", 8, type);
        Uniform4fv(p, "uLightDiffuse", 8, &diffuse[0][0]);
        Uniform4fv(p, "uLightSpecular", 8, &specular[0][0]);
        Uniform4fv(p, "uLightAmbient", 8, &ambient[0][0]);
        Uniform3fv(p, "uLightPos", 8, &pos[0][0]);
        Uniform3fv(p, "uLightDir", 8, &dir[0][0]);
        Uniform4fv(p, "uLightAtt", 8, &att[0][0]);
        Uniform3fv(p, "uLightSpot", 8, &spot[0][0]);
    }

    // The GL copies of the textures a draw samples, made and uploaded (see Draw for when).
    void EnsureTextures(const State& s, GlTexture* gls[kMaxStages]) {
        for (DWORD i = 0; i < kMaxStages; ++i) {
            TextureData* d = DataOf(s.textures[i]);
            // Drawing from the texture that is also the target is undefined on both APIs.
            if (d && !(s.target && s.target->texture == d)) {
                gls[i] = EnsureTexture(*d);
            }
        }
    }

    // Binds the copies EnsureTextures made (uploads bound them on whatever unit was active).
    void BindTextures(Program& p, const State& s, GlTexture* const gls[kMaxStages]) {
        GLint cubeMask = 0;
        for (DWORD i = 0; i < kMaxStages; ++i) {
            TextureData* d = DataOf(s.textures[i]);
            GlTexture* gl = gls[i];
            BindUnit(GLint(i), GL_TEXTURE_2D, gl && !d->cube ? gl->name : 0);
            BindUnit(GLint(8 + i), GL_TEXTURE_CUBE_MAP, gl && d->cube ? gl->name : 0);
            if (!gl) continue;
            SelectUnit(GLint(d->cube ? 8 + i : i));
            const DWORD* sm = s.samp[i];
            bool mips = d->levels > 1 || (d->usage & D3DUSAGE_AUTOGENMIPMAP);
            bool linMin = sm[D3DSAMP_MINFILTER] >= D3DTEXF_LINEAR;
            GlSampling want;
            want.minFilter = linMin ? GL_LINEAR : GL_NEAREST;
            if (mips && sm[D3DSAMP_MIPFILTER] == D3DTEXF_POINT)
                want.minFilter = linMin ? GL_LINEAR_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_NEAREST;
            if (mips && sm[D3DSAMP_MIPFILTER] >= D3DTEXF_LINEAR)
                want.minFilter = linMin ? GL_LINEAR_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_LINEAR;
            want.magFilter = sm[D3DSAMP_MAGFILTER] >= D3DTEXF_LINEAR ? GL_LINEAR : GL_NEAREST;
            want.wrapS = AddressMode(sm[D3DSAMP_ADDRESSU]);
            want.wrapT = AddressMode(sm[D3DSAMP_ADDRESSV]);
            want.wrapR = AddressMode(sm[D3DSAMP_ADDRESSW]);
            want.border = sm[D3DSAMP_BORDERCOLOR];
            if (!(want == gl->sampling)) {
                SetSampling(d->cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, want.minFilter,
                            want.magFilter, want.wrapS, want.wrapT, want.wrapR, want.border);
                gl->sampling = want;
            }
            if (d->cube) cubeMask |= 1 << i;
        }
        SelectUnit(0);
        Uniform1i(p, "uCubeMask", cubeMask);
    }

    // Texture units as this backend last left them, so draws rebind only what changes.
    static constexpr GLuint kUnknownName = ~0u;
    void SelectUnit(GLint unit) {
        if (unit == activeUnit_) return;
        glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        activeUnit_ = unit;
    }
    void BindUnit(GLint unit, GLenum target, GLuint name) {
        if (unitNames_[unit] == name) return;
        SelectUnit(unit);
        glBindTexture(target, name);
        unitNames_[unit] = name;
    }
    // Something bound a texture on the active unit for its own work (upload, mipmaps).
    void ForgetActiveUnit() {
        unitNames_[activeUnit_] = kUnknownName;
    }
    void ForgetUnits() {
        for (GLuint& name : unitNames_) name = kUnknownName;
    }

    // Adds the draw's recipe (the state UseProgram, ApplyRasterState, BindTargets and
    // BindTextures just set) to this run's.
    void Record(const State& state, const DrawCall& call) {
        DrawRecipe r = raster_;
        const ProgramKey& k = lastKey_;
        r.flat = k.flat;
        r.pretransformed = k.pretransformed;
        r.lighting = k.lighting;
        r.affine = k.affine;
        r.whiteDiffuse = k.whiteDiffuse;
        r.alphaFunc = k.alphaFunc;
        r.pixel = k.pixel;
        switch (call.type) {
            case D3DPT_TRIANGLESTRIP:
                r.mode = 1;
                break;
            case D3DPT_TRIANGLEFAN:
                r.mode = 2;
                break;
            case D3DPT_LINELIST:
                r.mode = 3;
                break;
            case D3DPT_LINESTRIP:
                r.mode = 4;
                break;
            case D3DPT_POINTLIST:
                r.mode = 5;
                break;
            default:
                r.mode = 0;
                break;
        }
        if (boundDepth_) r.depth |= 1;
        const VertexLayout& l = call.layout;
        r.vertexBits = l.pretransformed ? 1 : 0;
        r.stride = std::uint16_t(std::min<UINT>(call.stride, 0xFFFF));
        r.position = std::int16_t(l.position);
        r.positionSize = std::int16_t(l.positionSize);
        r.normal = std::int16_t(l.normal);
        r.diffuse = std::int16_t(l.diffuse);
        r.specular = std::int16_t(l.specular);
        for (int i = 0; i < 4; ++i) {
            r.tex[i] = std::int16_t(l.tex[i]);
            r.texSize[i] = std::int16_t(l.texSize[i]);
        }
        auto pow2 = [](UINT v) { return v != 0 && (v & (v - 1)) == 0; };
        for (int i = 0; i < kFixedStages; ++i) {
            TextureData* d = DataOf(state.textures[i]);
            if (!d || (state.target && state.target->texture == d) || !d->gpu) continue;
            const GlSampling& g = static_cast<GlTexture*>(d->gpu.get())->sampling;
            DrawRecipe::Unit& u = r.units[i];
            u.kind = d->cube ? 2 : 1;
            u.shape = std::uint8_t((pow2(d->width) ? 1 : 0) | (pow2(d->height) ? 2 : 0) |
                                   (d->levels > 1 || (d->usage & D3DUSAGE_AUTOGENMIPMAP) ? 4 : 0) |
                                   (d->format == D3DFMT_X8R8G8B8 ? 8 : 0));
            u.minFilter = std::uint16_t(g.minFilter);
            u.magFilter = std::uint16_t(g.magFilter);
            u.wrapS = std::uint16_t(g.wrapS);
            u.wrapT = std::uint16_t(g.wrapT);
            u.wrapR = std::uint16_t(g.wrapR);
            u.border = g.border;
        }
        if (!(lastRecipe_ < r) && !(r < lastRecipe_)) return;  // the usual case: as the last draw
        lastRecipe_ = r;
        if (drawn_.insert(r).second) {
            drawnOrder_.push_back(r);
            WaitForAhead(&r);
        }
    }

    // Draws the recipe's state once into a 4 x 4 target of the warm-up's own, with textures of
    // the recipe's shapes and three vertices at the origin (nothing covered): building the
    // program and llvmpipe's code for it is the point.
    void Rehearse(const DrawRecipe& r) {
        ProgramKey k;
        k.flat = r.flat != 0;
        k.pretransformed = r.pretransformed != 0;
        k.lighting = r.lighting != 0;
        k.affine = r.affine != 0;
        k.whiteDiffuse = r.whiteDiffuse != 0;
        k.alphaFunc = r.alphaFunc;
        k.pixel = r.pixel;
        static const State kFixedPipeline{};
        if (!UseProgram(kFixedPipeline, k)) return;
        if (!warmFbo_) {
            glGenFramebuffers(1, &warmFbo_);
            glBindFramebuffer(GL_FRAMEBUFFER, warmFbo_);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                   WarmTexture(kWarmTarget, false), 0);
            glDrawBuffer(GL_COLOR_ATTACHMENT0);
            glGenRenderbuffers(1, &warmDepth_);
            glBindRenderbuffer(GL_RENDERBUFFER, warmDepth_);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, kWarmEdge, kWarmEdge);
        }
        glBindFramebuffer(GL_FRAMEBUFFER, warmFbo_);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER,
                                  (r.depth & 1) ? warmDepth_ : 0);
        glViewport(0, 0, kWarmEdge, kWarmEdge);
        glDisable(GL_SCISSOR_TEST);
        if (r.blend) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(r.blendSrc, r.blendDst, r.blendSrcAlpha, r.blendDstAlpha);
            glBlendEquationSeparate(r.blendEquation, r.blendEquationAlpha);
        } else {
            glDisable(GL_BLEND);
        }
        glColorMask((r.colorMask & 1) != 0, (r.colorMask & 2) != 0, (r.colorMask & 4) != 0,
                    (r.colorMask & 8) != 0);
        if (r.depth & 2) {
            glEnable(GL_DEPTH_TEST);
            glDepthFunc(r.depthFunc);
            glDepthMask((r.depth & 4) ? GL_TRUE : GL_FALSE);
        } else {
            glDisable(GL_DEPTH_TEST);
            glDepthMask(GL_FALSE);
        }
        if (r.cull) {
            glEnable(GL_CULL_FACE);
            glFrontFace(GL_CCW);
            glCullFace(r.cull == 1 ? GL_FRONT : GL_BACK);
        } else {
            glDisable(GL_CULL_FACE);
        }
        glPolygonMode(GL_FRONT_AND_BACK, r.polygon == 1   ? GL_LINE
                                         : r.polygon == 2 ? GL_POINT
                                                          : GL_FILL);
        GLuint names[kFixedStages] = {};
        for (int i = 0; i < kFixedStages; ++i) {  // made first: making one binds it on unit 0
            const DrawRecipe::Unit& u = r.units[i];
            if (u.kind) names[i] = WarmTexture(u.shape & 15, u.kind == 2);
        }
        for (int i = 0; i < kFixedStages; ++i) {
            const DrawRecipe::Unit& u = r.units[i];
            const GLuint flat = u.kind == 1 ? names[i] : 0;
            const GLuint cube = u.kind == 2 ? names[i] : 0;
            BindUnit(GLint(i), GL_TEXTURE_2D, flat);
            BindUnit(GLint(8 + i), GL_TEXTURE_CUBE_MAP, cube);
            if (!u.kind) continue;
            SelectUnit(u.kind == 2 ? GLint(8 + i) : GLint(i));
            SetSampling(u.kind == 2 ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D, u.minFilter, u.magFilter,
                        u.wrapS, u.wrapT, u.wrapR, u.border);
        }
        DrawCall call;
        call.vertexCount = 3;
        call.stride = r.stride;
        VertexLayout& l = call.layout;
        l.pretransformed = (r.vertexBits & 1) != 0;
        l.position = r.position;
        l.positionSize = r.positionSize;
        l.normal = r.normal;
        l.diffuse = r.diffuse;
        l.specular = r.specular;
        for (int i = 0; i < 4; ++i) {
            l.tex[i] = r.tex[i];
            l.texSize[i] = r.texSize[i];
        }
        std::vector<std::uint8_t> zeros(std::size_t(r.stride) * 3 + 64);
        call.vertices = zeros.data();
        const GLint base = SetVertexInputs(call);
        glDrawArrays(kRecipeModes[r.mode], base, 3);
    }

    // The warm-up's texture of a shape (DrawRecipe::Unit::shape; kWarmTarget: its target's),
    // made at its first use.
    GLuint WarmTexture(std::uint8_t shape, bool cube) {
        const int id = shape | (cube ? 32 : 0);
        auto it = warmTextures_.find(id);
        if (it != warmTextures_.end()) return it->second;
        GLuint name = 0;
        glGenTextures(1, &name);
        const GLenum target = cube ? GL_TEXTURE_CUBE_MAP : GL_TEXTURE_2D;
        SelectUnit(0);
        glBindTexture(target, name);
        ForgetActiveUnit();
        if (shape == kWarmTarget) shape = 3;
        const GLsizei w = (shape & 1) ? kWarmEdge : kWarmEdge - 1;
        const GLsizei h = cube ? w : (shape & 2) ? kWarmEdge : kWarmEdge - 1;
        const std::vector<std::uint32_t> texels(std::size_t(w) * h);
        for (int face = 0; face < (cube ? 6 : 1); ++face) {
            glTexImage2D(cube ? GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face) : target, 0,
                         kColorStorage, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                         texels.data());
        }
        if (shape & 4) {
            glGenerateMipmap(target);
        } else {
            glTexParameteri(target, GL_TEXTURE_MAX_LEVEL, 0);
        }
        if (shape & 8) glTexParameteri(target, GL_TEXTURE_SWIZZLE_A, GL_ONE);
        warmTextures_.emplace(id, name);
        return name;
    }

    // The record file: gl-draw-states in $VR50_CACHE_HOME, else in $XDG_CACHE_HOME/vireo (or
    // ~/.cache/vireo), beside Mesa's own cache.
    static std::string RecordPath() {
        const char* own = std::getenv("VR50_CACHE_HOME");
        if (own && own[0] == '/') return std::string(own) + "/gl-draw-states";
        const char* cache = std::getenv("XDG_CACHE_HOME");
        std::string folder;
        if (cache && cache[0] == '/') {
            folder = cache;
        } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
            folder = std::string(home) + "/.cache";
        } else {
            return std::string();
        }
        return folder + "/vireo/gl-draw-states";
    }

    // The recipes of a record file's bytes (none when they do not read whole).
    static std::vector<DrawRecipe> ReadRecord(const std::string& bytes) {
        std::uint32_t head[3] = {};
        std::vector<DrawRecipe> read;
        if (bytes.size() >= sizeof head) {
            std::memcpy(head, bytes.data(), sizeof head);
            if (head[0] == kRecipeMagic && head[1] == sizeof(DrawRecipe) &&
                head[2] <= kMaxRecipes &&
                bytes.size() == sizeof head + head[2] * sizeof(DrawRecipe)) {
                read.resize(head[2]);
                if (!read.empty())
                    std::memcpy(read.data(), bytes.data() + sizeof head,
                                bytes.size() - sizeof head);
            }
        }
        std::vector<DrawRecipe> kept;
        for (const DrawRecipe& r : read) {
            if (r.mode < sizeof kRecipeModes / sizeof kRecipeModes[0] && r.stride <= 1024)
                kept.push_back(r);
        }
        return kept;
    }

    // Reads the recipes earlier runs drew, or the program's seed when they left no record (a
    // record that does not read whole gives none).
    void LoadRecord() {
        const std::string path = RecordPath();
        std::string bytes;
        if (std::FILE* f = path.empty() ? nullptr : VR50::OpenStreamToRead(path.c_str())) {
            char chunk[4096];
            for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;)
                bytes.append(chunk, n);
            std::fclose(f);
        } else {
            bytes.swap(seed_);
        }
        seed_.clear();
        for (const DrawRecipe& r : ReadRecord(bytes)) toWarm_.push_back(r);
        recorded_ = toWarm_.size();
        AddShapeVariants();
    }

    // After the recorded recipes, each one's 2D textures in the other shape classes (sides a
    // power of two or not, mipmaps kept): which class a state samples follows from a picture's
    // size, so a level whose picture of another class is drawn with a recorded state needs
    // code no earlier run built. A first run of the garden venues drew a tinted sprite from a
    // picture whose width alone is a power of two, a state level 1's runs never drew: 35-79 ms
    // of a frame, minutes into the level. The variants are built, not recorded.
    void AddShapeVariants() {
        std::set<DrawRecipe> known(toWarm_.begin(), toWarm_.end());
        for (std::size_t n = 0; n < recorded_; ++n) {
            for (int i = 0; i < kFixedStages; ++i) {
                if (toWarm_[n].units[i].kind != 1) continue;
                for (std::uint8_t shape = 0; shape < 4; ++shape) {
                    DrawRecipe v = toWarm_[n];
                    v.units[i].shape = std::uint8_t((v.units[i].shape & 12) | shape);
                    if (known.insert(v).second) toWarm_.push_back(v);
                }
            }
        }
    }

    // Writes this run's recipes, then the earlier runs' others, when this run drew new ones
    // (a new file renamed over the old, so a reader never sees half of one).
    void SaveRecord() {
        if (!keepRecord_ || drawnOrder_.size() == savedCount_) return;
        const std::string path = RecordPath();
        if (path.empty()) return;
        std::vector<DrawRecipe> all(drawnOrder_);
        for (std::size_t n = 0; n < recorded_; ++n) {
            if (all.size() >= kMaxRecipes) break;
            if (!drawn_.count(toWarm_[n])) all.push_back(toWarm_[n]);
        }
        if (all.size() > kMaxRecipes) all.resize(kMaxRecipes);
        // The folder and its parent (the cache folder of a fresh account).
        const std::string folder = path.substr(0, path.rfind('/'));
        ::mkdir(folder.substr(0, folder.rfind('/')).c_str(), 0755);
        ::mkdir(folder.c_str(), 0755);
        const std::uint32_t head[3] = {kRecipeMagic, sizeof(DrawRecipe), std::uint32_t(all.size())};
        VR50::TFileReplacement file;
        const bool ok = file.Begin(path.c_str()) && file.Write(head, sizeof head) &&
                        file.Write(all.data(), all.size() * sizeof(DrawRecipe)) && file.Commit();
        if (ok) {
            savedCount_ = drawnOrder_.size();
        } else if (!recordFailureTold_) {
            // A cache: the next run builds its states as they are drawn. Told once a run.
            recordFailureTold_ = true;
            Log("cannot write '%s': %s", path.c_str(), std::strerror(file.Error()));
        }
    }

    // Direct3D draws a line's last pixel (LASTPIXEL, on by default); GL leaves it out.
    void DrawLastPixels(const DrawCall& call, GLsizei n, GLint baseVertex) {
        std::vector<std::uint16_t> ends;
        auto vertexAt = [&](GLsizei i) {
            return call.indices ? call.indices[i] : std::uint16_t(i);
        };
        if (call.type == D3DPT_LINELIST) {
            for (GLsizei i = 1; i < n; i += 2) ends.push_back(vertexAt(i));
        } else if (n > 0) {
            ends.push_back(vertexAt(n - 1));
        }
        if (ends.empty()) return;
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ebo_);
        const GLintptr at = Upload(GL_ELEMENT_ARRAY_BUFFER, indexStream_, ends.data(),
                                   GLsizeiptr(ends.size() * 2), 4);
        glDrawElementsBaseVertex(GL_POINTS, GLsizei(ends.size()), GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(std::uintptr_t(at)), baseVertex);
    }

    std::shared_ptr<Shared> shared_;
    bool opened_ = false;
    // What the last whole present showed: the window's drawable size and the buffer.
    int shownWidth_ = -1;
    int shownHeight_ = -1;
    GLuint shownBuffer_ = 0;
    // The present's copy into the window (CopyToWindow), made at the first present.
    GLuint copyProgram_ = 0;
    GLuint copyVao_ = 0;
    GLuint copySampler_ = 0;
    bool copyProgramFailed_ = false;
    GLuint vao_ = 0;
    GLuint vbo_ = 0;
    GLuint ebo_ = 0;
    std::uint64_t presents_ = 0;   // whole and partial presents so far
    std::size_t evictCursor_ = 0;  // the next texture EvictIdleTextures looks at
    StreamBuffer vertexStream_;    // fills vbo_
    StreamBuffer indexStream_;     // fills ebo_
    static constexpr std::size_t kScenesAhead = 2;
    GLsync finishedScene_ = nullptr;  // the newest fence waited for, kept until a later one is
    bool sceneOpen_ = false;          // drawn into since the last flush
    std::size_t unfencedSceneEnds_ = 0;
    std::size_t fencedSceneEnds_ = 0;
    std::deque<GLsync> scenesAhead_;  // fences of the flushed scenes not yet known finished
    // glClearTexImage where the context has it (clears a render target taken from a spare).
    void (*clearTexImage_)(GLuint, GLint, GLenum, GLenum, const void*) = nullptr;
    GLuint fbo_ = 0;
    GLuint boundColor_ = 0;
    GLenum boundFace_ = 0;
    GLint boundLevel_ = 0;
    GLuint boundDepth_ = 0;
    bool fboChecked_ = false;  // draw buffer set and completeness checked since the last change
    bool viewportSet_ = false;
    D3DVIEWPORT9 lastViewport_ = {};
    bool lastGuard_ = false;
    GLint maxViewport_[2] = {0, 0};
    std::map<ProgramKey, Program> programs_;
    // The draw recipes (see the quirk list's "First draws"): the last draw's program key and
    // raster state, this run's recipes (a set, and in the order first drawn), and the warm-up's.
    ProgramKey lastKey_;
    DrawRecipe raster_;
    DrawRecipe lastRecipe_;
    std::set<DrawRecipe> drawn_;
    std::vector<DrawRecipe> drawnOrder_;
    std::size_t savedCount_ = 0;
    bool keepRecord_ = false;  // a program that warms up keeps the record; others leave it be
    bool recordFailureTold_ = false;
    std::string seed_;  // the program's shipped record, until the first warm-up
    // BuildAhead's thread, its window and context, and the states it drew.
    std::vector<Ahead> ahead_;
    std::shared_ptr<AheadBoard> board_;
    std::atomic<bool> aheadStop_{false};
    // Earlier runs' recipes in their order, then their shape variants (AddShapeVariants).
    std::vector<DrawRecipe> toWarm_;
    std::size_t recorded_ = 0;  // of toWarm_, the earlier runs' own
    std::size_t warmNext_ = 0;
    std::set<DrawRecipe> rehearsed_;
    static constexpr GLsizei kWarmEdge = 4;
    static constexpr std::uint8_t kWarmTarget = 16;
    GLuint warmFbo_ = 0;
    GLuint warmDepth_ = 0;
    std::map<int, GLuint> warmTextures_;
    struct LayoutArray {
        GLuint vao = 0;
        UINT stride = 0;
        VertexLayout layout;
    };
    static constexpr std::size_t kMaxLayoutArrays = 32;
    std::vector<LayoutArray> layoutArrays_;  // the most recently made last
    GLint activeUnit_ = 0;
    GLuint unitNames_[16] = {kUnknownName, kUnknownName, kUnknownName, kUnknownName,
                             kUnknownName, kUnknownName, kUnknownName, kUnknownName,
                             kUnknownName, kUnknownName, kUnknownName, kUnknownName,
                             kUnknownName, kUnknownName, kUnknownName, kUnknownName};
    int uploads_ = 0;
    std::vector<std::uint32_t> band_;  // UploadPacked's rows
    SDL_Cursor* cursor_ = nullptr;
};

}  // namespace

bool GlContextIsCurrent() {
    return SDL_GL_GetCurrentContext() != nullptr;
}

std::vector<std::vector<int>> PlanDrawsAhead(std::size_t count, std::size_t threads) {
    if (count == 0 || threads == 0) return {};
    std::vector<int> order;
    for (std::size_t n = 0; n < count; ++n) {
        order.push_back(int(n));
        if (n == 0 && threads > 1) order.push_back(kAheadCopy);
    }
    std::vector<std::vector<int>> plan(std::min(threads, order.size()));
    for (std::size_t i = 0; i < order.size(); ++i) plan[i % plan.size()].push_back(order[i]);
    return plan;
}

std::unique_ptr<Backend> MakeGlBackend(std::shared_ptr<Shared> shared) {
    return std::make_unique<GlBackend>(std::move(shared));
}

}  // namespace d3d9::detail
