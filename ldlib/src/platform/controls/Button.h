// TButton: push, toggle and radio buttons. A layered window with one layer per look (normal,
// pressed, rollover and, for check buttons, their checked forms); it follows the pointer through
// its states, plays its click and rollover sounds, may limit its clickable area to the light
// pixels of a mask, and when clicked posts a press message, optionally closes its modal window
// and runs its action.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <lua.hpp>

#include "core/base/str.h"
#include "platform/window/LayeredWindow.h"

namespace VR50 {

class TLuaObjectWrapper;
class TSound;
class TTexture;
using TSoundHandle = std::shared_ptr<TSound>;
using TTextureHandle = std::shared_ptr<TTexture>;

// Button flag bits of the window flag word.
constexpr unsigned kButtonSendToParent = 0x10000;
constexpr unsigned kButtonClose = 0x20000;
constexpr unsigned kButtonDefault = 0x40000;
constexpr unsigned kButtonCancel = 0x80000;

class TButton : public TLayeredWindow {
public:
    enum TType : int { kPush = 0, kToggle = 1, kRadio = 2 };
    enum TState : int { kNormal = 0, kPressed = 1, kRollover = 2, kActivated = 3 };

    // What a click runs besides posting the press message.
    class Action {
    public:
        virtual ~Action() = default;
        virtual void Run(TButton* button) = 0;
    };

    // A Lua command, handed to the window script with a kCommandOnly message.
    class LuaAction : public Action {
    public:
        // Takes the value on the top of the stack (popped).
        explicit LuaAction(lua_State* state);
        explicit LuaAction(std::unique_ptr<TLuaObjectWrapper> command);
        ~LuaAction() override;
        void Run(TButton* button) override;
        TLuaObjectWrapper* GetCommand() const { return command_.get(); }

    private:
        std::unique_ptr<TLuaObjectWrapper> command_;
    };

    TButton();
    ~TButton() override;

    const char* GetClassName() const override;
    bool IsKindOf(TWindowClassId id) const override;
    bool IsClass(TWindowClassId id) const override;
    // The add-to-parent hook: back to state 0.
    bool OnAttach() override;
    void Init(TWindowStyle& style) override;
    void PostChildrenInit(TWindowStyle& style) override;
    bool OnMouseDown(int* point) override;
    bool OnMouseUp(int* point) override;
    bool OnMouseMove(int* point) override;
    bool OnMouseLeave() override;

    // A release in the pressed state: false when the button should not show rollover after it.
    virtual bool Activate();
    virtual void OnStateChange(int newState, int oldState);
    virtual void SetState(int state);

    static TWindow* Create();
    static TWindowClassId ClassId() { return &TButton::Create; }

    int GetState() const { return state_; }
    int GetType() const { return type_; }
    void SetType(int type);
    bool IsChecked() const { return checked_; }
    void SetChecked(bool on);
    void Toggle();
    // Owns the action; null removes it.
    void SetAction(Action* action);
    Action* GetAction() const { return action_.get(); }
    // Slot 1 is the click sound, 2 the rollover sound; an empty name clears the slot.
    void SetSound(int index, const str& name);
    const TSoundHandle& GetSound(int index) const;
    // Copies the texture's pixels; a null texture or a failed lock keeps the old mask.
    void SetMask(TTextureHandle texture);
    int GetMaskWidth() const { return maskWidth_; }
    int GetMaskHeight() const { return maskHeight_; }
    // The label of the descendant text window named "label".
    void SetLabel(const str& label);
    str GetLabel();
    // True when the point (window coordinates) misses the button or a dark mask pixel; the
    // button has then had its OnMouseLeave.
    bool IsOutside(const int* point);
    // Posts the press message and runs the action; true when the action took the button out of
    // the screen's window tree.
    bool DoCommand();

private:
    void PlaySound(int index);

    int type_ = kPush;
    int state_ = kNormal;
    bool checked_ = false;
    std::unique_ptr<Action> action_;
    TSoundHandle sounds_[3];
    int maskWidth_ = 0;
    int maskHeight_ = 0;
    std::vector<uint32_t> mask_;
};

}  // namespace VR50
