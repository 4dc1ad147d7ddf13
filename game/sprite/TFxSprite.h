// An effect: an engine sprite whose picture is a Lua particle system running one fx script
// (under "fx/"). The script reads the sprite's world position and up direction as the particle
// values "dLocus" and "dUp", refreshed at every draw, and places child effects with
// "CreateFx{x=, y=, layer=, spec=}", which always attaches to the sprite whose script called it.
// Running sprites are advanced by the shared TFxSpriteAnimTask in 12 ms steps, and only once
// they have been drawn. Main thread only.
#pragma once

#include <memory>

#include <lua.hpp>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "core/particles/LuaParticleSystem.h"
#include "game/sprite/TEmitterFunctions.h"
#include "platform/sprite/Sprite.h"

class TFxSpriteAnimTask;

class TFxSprite : public VR50::TSprite {
public:
    explicit TFxSprite(int layer);
    ~TFxSprite() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;
    static TClassId ClassId();
    // Children of negative layers, then the texture, then the particles (at the emitter
    // position), then the other children. Refreshes "dLocus" and "dUp" and makes the sprite
    // active.
    void Draw(const VR50::TDrawSpec& parent, int depth) override;

    // Loads the script and joins the task (null: the shared task). With reset the particle
    // system starts over in a fresh script state and waits for a draw again. False, and no
    // task joined, when the script cannot be loaded; an empty name loads nothing and answers
    // true.
    [[nodiscard]] bool Start(const VR50::str& script, TFxSpriteAnimTask* task, bool reset);
    // Advances the particles by ms, once the sprite has been drawn.
    void Step(int ms);
    void SetEmitterPosition(const VR50::TVec3& position) { emitterPosition_ = position; }
    const VR50::TVec3& GetEmitterPosition() const { return emitterPosition_; }
    VR50::TLuaParticleSystem& GetParticleSystem() { return particleSystem_; }
    // The body of the script function "CreateFx"; answers the number of Lua results (0).
    int CreateFx(lua_State* state);

    const VR50::str& GetScriptName() const { return scriptName_; }
    const VR50::str& GetFolder() const { return folder_; }
    void SetFolder(const VR50::str& folder) { folder_ = folder; }
    bool IsActive() const { return active_; }
    VR50::TVec2 GetLocus() const { return locus_.value; }
    VR50::TVec2 GetUp() const { return up_.value; }

    // Sets "CreateFx" (bound weakly to this sprite) and "gParent" in the script state.
    void BindScriptGlobals();

private:
    VR50::str scriptName_;
    VR50::str folder_;
    VR50::TVec3 emitterPosition_;
    bool active_ = false;
    TEmitterLocus locus_;
    TEmitterUp up_;
    // Declared after the functions it evaluates, so it is destroyed before them.
    VR50::TLuaParticleSystem particleSystem_;
};

// A new fx sprite with its script globals, started on the script unless the name is empty.
// task null: the shared task.
std::shared_ptr<TFxSprite> CreateTFxSprite(int layer, const VR50::str& script,
                                           TFxSpriteAnimTask* task = nullptr);
