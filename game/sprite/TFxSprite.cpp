#include "game/sprite/TFxSprite.h"

#include <cmath>

#include "core/files/Settings.h"
#include "core/script/LuaObjectWrapper.h"
#include "game/core/WeakBind.h"
#include "game/sprite/TFxSpriteAnimTask.h"

TFxSprite::TFxSprite(int layer) : VR50::TSprite(layer) {}

TFxSprite::~TFxSprite() = default;

const char* TFxSprite::GetClassName() const {
    return "TFxSprite";
}

bool TFxSprite::IsKindOf(TClassId id) const {
    return id == ClassId() || VR50::TSprite::IsKindOf(id);
}

bool TFxSprite::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TFxSprite::TClassId TFxSprite::ClassId() {
    return reinterpret_cast<TClassId>(&TFxSprite::ClassId);
}

void TFxSprite::BindScriptGlobals() {
    VR50::TScript* script = particleSystem_.GetScript();
    if (script == nullptr) return;
    lua_State* state = script->GetState();
    const std::shared_ptr<TFxSprite> self = std::static_pointer_cast<TFxSprite>(shared_from_this());
    bindWeakGlobal(state, "CreateFx", self, &TFxSprite::CreateFx);
    lua_pushlightuserdata(state, this);
    lua_setglobal(state, "gParent");
}

bool TFxSprite::Start(const VR50::str& script, TFxSpriteAnimTask* task, bool reset) {
    const std::shared_ptr<TFxSprite> self = std::static_pointer_cast<TFxSprite>(shared_from_this());
    if (reset) {
        active_ = false;
        particleSystem_.RegisterScriptApi();
        // The fresh state would otherwise lose "CreateFx": a pooled effect that places
        // children must be able to do so every time it is handed out.
        BindScriptGlobals();
    }
    if (script.IsEmpty()) return true;
    (void)particleSystem_.AddParameterFunction(VR50::str("dLocus"), &locus_);
    (void)particleSystem_.AddParameterFunction(VR50::str("dUp"), &up_);
    // In a state shared by all systems the globals name whichever sprite set them last.
    if (VR50::IsSettingOn(VR50::str("lpsonescript"))) BindScriptGlobals();
    if (!particleSystem_.Load(script)) return false;
    scriptName_ = script;
    if (task == nullptr) task = CreateFxAnimTask();
    task->AddSprite(self);
    return true;
}

void TFxSprite::Step(int ms) {
    if (!active_) return;
    if (VR50::IsSettingOn(VR50::str("lpsonescript"))) BindScriptGlobals();
    particleSystem_.Update(ms);
}

void TFxSprite::Draw(const VR50::TDrawSpec& parent, int depth) {
    if (!IsVisible()) return;
    const VR50::TDrawSpec spec = GetDrawSpec().Combine(parent);
    locus_.value = VR50::TVec2(spec.transform[2][0], spec.transform[2][1]);
    up_.value = VR50::TVec2(spec.transform[1][0], -spec.transform[1][1]);
    active_ = true;
    auto it = GetChildren().Begin();
    const auto end = GetChildren().End();
    if (depth != 0) {
        for (; it != end && (*it)->GetLayer() < 0; ++it) (*it)->Draw(spec, depth - 1);
    }
    if (GetTexture()) DrawTexture(spec);
    const float origin[3] = {emitterPosition_.x, emitterPosition_.y, emitterPosition_.z};
    particleSystem_.Draw(origin);
    if (depth != 0) {
        for (; it != end; ++it) (*it)->Draw(spec, depth - 1);
    }
}

int TFxSprite::CreateFx(lua_State* state) {
    const int top = lua_gettop(state);
    float x = 0.0f;
    float y = 0.0f;
    int layer = 0;
    VR50::str spec;
    if (lua_istable(state, 1)) {
        lua_getfield(state, 1, "x");
        if (lua_isnumber(state, -1)) x = float(lua_tonumber(state, -1));
        lua_getfield(state, 1, "y");
        if (lua_isnumber(state, -1)) y = float(lua_tonumber(state, -1));
        lua_getfield(state, 1, "layer");
        if (lua_isnumber(state, -1)) {
            const double value = std::trunc(lua_tonumber(state, -1));
            // Out-of-range or NaN layers would be undefined as an int.
            if (value >= -1.0e6 && value <= 1.0e6) layer = int(value);
        }
        lua_getfield(state, 1, "spec");
        if (lua_isstring(state, -1)) spec = VR50::LuaToStr(nullptr, state, -1);
    }
    lua_settop(state, top);
    const VR50::str child = folder_.IsNotEmpty() ? folder_ + VR50::str("/") + spec : spec;
    const std::shared_ptr<TFxSprite> fx = CreateTFxSprite(layer, child, nullptr);
    // In a state shared by all systems the child has just bound the globals to itself: this
    // script's further "CreateFx" calls must still reach this sprite.
    if (VR50::IsSettingOn(VR50::str("lpsonescript"))) BindScriptGlobals();
    VR50::TDrawSpec& childSpec = fx->GetDrawSpec();
    childSpec.transform[2][0] = x;
    childSpec.transform[2][1] = y;
    childSpec.transform[2][2] = 1.0f;
    // The closure's own sprite is the parent: never a global that names the sprite made last.
    (void)AddChild(fx);
    return 0;
}

std::shared_ptr<TFxSprite> CreateTFxSprite(int layer, const VR50::str& script,
                                           TFxSpriteAnimTask* task) {
    auto sprite = std::make_shared<TFxSprite>(layer);
    sprite->BindScriptGlobals();
    const std::string name(script.c_str());
    const size_t slash = name.find('/');
    sprite->SetFolder(slash == std::string::npos ? script
                                                 : VR50::str(name.substr(0, slash).c_str()));
    if (script.IsNotEmpty()) (void)sprite->Start(script, task, false);
    return sprite;
}
