// The Lua layer between effect scripts and the stream compiler: arithmetic on members, numbers
// and nodes builds value nodes (tables with "cmd" and "params"), which CompileParam turns into
// particle functions; plus the small library effect scripts are written against.
#include "core/particles/LuaParticleSystem.h"

namespace VR50 {

namespace {

// The engine must have set up ParticleMemberMT and _ALERT before this text runs:
// Operators(ParticleMemberMT) writes into the first, and the wrapper captures the second once. A
// handler installed later replaces the wrapper and loses the hint; running the text twice nests
// the wrapper and appends the hint twice. CompileParam, Allocate and the Accumulate functions are
// looked up only when called. The order of those calls matters: Init and Anim compile first and
// accumulate after. NewParticleGenerator at 100 per second and 16 ms calls: 16 gives 1 and leaves
// 6, then 22 gives 2 and leaves 2.
constexpr const char* kSupportScript = R"lua(
kBlendNormal = 0
kBlendOpaque = 1
kBlendAdditiveAlpha = 2
kBlendSubtractive = 3
kBlendMultiplicative = 4
kBlendMode = "blendmode"

ValueMT = {}

function CreateValue(name, args)
    return setmetatable({cmd = name, params = args}, ValueMT)
end

function fGreater(a, b) return fLess(b, a) end
function fGreaterEqual(a, b) return fLessEqual(b, a) end

-- Lua compares a node only with another node ("fAge() > 1000" stops the script with "attempt to
-- compare table with number"), and then turns the answer into a boolean, never a node. The
-- logged error says what to write instead.
do
    local alert = _ALERT
    _ALERT = function(message)
        if type(message) == "string" and message:find("attempt to compare", 1, true) and
                message:find("table", 1, true) then
            message = message .. " (particle scripts compare with fLess, fLessEqual, fGreater " ..
                "or fGreaterEqual, which take numbers and values alike: fGreater(fAge(), 1000) " ..
                "or fGreater(fAge(), Value(1000)))"
        end
        return alert(message)
    end
end

function Init(statement)
    CompileParameters({statement})
    AccumulateInitStream()
end

function Anim(statement)
    CompileParameters({statement})
    AccumulateAnimStream()
end

-- Compiles each element in order; the result lists their widths (nil where refused).
function CompileParameters(t)
    local widths = {}
    for i = 1, #t do
        widths[i] = CompileParam(t[i])
    end
    return widths
end

function Spawn(num)
    CreateParticles(num)
    Create()
end

function Value(x) return setmetatable({x}, ValueMT) end
function Vec2(x, y) return setmetatable({x, y}, ValueMT) end
function Vec3(x, y, z) return setmetatable({x, y, z}, ValueMT) end
function Color(r, g, b, a) return setmetatable({r, g, b, a}, ValueMT) end

function SetBlendMode(mode) SetRendererOption1(kBlendMode, mode) end

-- Called with (particles per second, milliseconds) every update: how many to spawn now, the
-- remainder carried to the next call.
function NewParticleGenerator()
    local accumulator = 0
    local generator = function(pps, ms)
        accumulator = accumulator + ms
        local n = math.floor(accumulator / 1000 * pps)
        -- With nothing spawned nothing is taken: a rate of 0 would leave NaN behind.
        if n ~= 0 then
            accumulator = accumulator - math.floor(n * 1000 / pps)
        end
        return n
    end
    ParticlesPerSecond = generator
    return generator
end

-- Called with the elapsed time: true once the duration has run out (the call after the one
-- that made it negative).
function NewTimeout(seconds)
    local remaining = seconds
    return function(dt)
        if remaining < 0 then return true end
        remaining = remaining - dt
        return false
    end
end

function SetTexture(texture) _SetTexture(texture) end

function RequireVelocity()
    if not pVelocity then pVelocity = Allocate(2) end
end

function SetUpGravity(accel)
    RequireVelocity()
    pVelocity:Anim(pVelocity + fTimeScale(Vec2(0, accel)))
end

function Update() end

-- Tuning hooks for an editing tool; the engine takes the defaults.
function GUI_Slider(default, ...) return default end
function GUI_Texture(default, ...) return default end
function GUI_Select(default, ...) return default end
function GUI_PickTexture(default, ...) return default end
function GUI_ColorPick(r, g, b, a) return r, g, b, a end
function GUI_Graph(t) return t end

local function Operators(mt)
    mt.__lt = function(a, b) return CreateValue("lt", {a, b}) end
    mt.__le = function(a, b) return CreateValue("le", {a, b}) end
    mt.__add = function(a, b) return CreateValue("add", {a, b}) end
    mt.__sub = function(a, b) return CreateValue("sub", {a, b}) end
    mt.__div = function(a, b) return CreateValue("div", {a, b}) end
    mt.__mul = function(a, b) return CreateValue("mul", {a, b}) end
    mt.__unm = function(a) return CreateValue("unm", {a}) end
end

Operators(ValueMT)
ValueMT.__index = function(value, key)
    if type(key) == "number" then
        return CreateValue("vindex", {value, key})
    end
    return ValueMT[key]
end

Operators(ParticleMemberMT)
ParticleMemberMT.__index = function(pm, key)
    if type(key) == "number" then
        local offset, width = GetParticleMemberParts(pm)
        return CreateValue("index", {offset, key})
    end
    return ParticleMemberMT[key]
end

function ParticleMemberMT.Init(pm, p)
    local offset, width = GetParticleMemberParts(pm)
    CompileParameters({CreateValue("assign", {p, offset, width})})
    AccumulateInitStream()
end

function ParticleMemberMT.Anim(pm, p)
    local offset, width = GetParticleMemberParts(pm)
    CompileParameters({CreateValue("assign", {p, offset, width})})
    AccumulateAnimStream()
end
)lua";

}  // namespace

// Hands out the text to run once in each new state, before any effect script. __index is reached
// only for keys a table lacks: Vec2(3, 4)[1] is the plain number 3, while a node from CreateValue
// holds no numbered entries, so node[1] builds a "vindex" node. On a member, pm[1] builds an
// "index" node from the member's offset and drops its width. NewTimeout tests before it subtracts
// and needs a negative remainder: with 1 and steps of 0.5 it answers false three times, the third
// taking 0 to -0.5, and true on the fourth.
const char* GetParticleSupportScript() {
    return kSupportScript;
}

}  // namespace VR50
