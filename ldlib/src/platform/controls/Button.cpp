/*
 * Turns mouse input into button looks, sounds and commands. The mouse handlers move state_ between
 * normal, rollover and pressed through SetState, and OnStateChange then picks the image layer from
 * the state, the type and checked_. A release while pressed runs Activate, which calls DoCommand
 * before it changes the checked state, so a command still sees the old one. DoCommand may close or
 * replace windows, and its result, together with a check of the top modal, tells the handlers
 * whether the button may go on to rollover. Init fills the layers from the style, and
 * PostChildrenInit selects the normal look once the declared children are in.
 */
#include "platform/controls/Button.h"

#include <cstring>

#include "core/base/Log.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/sound/Sound.h"
#include "platform/texture/Texture.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowScript.h"
#include "platform/window/WindowSpider.h"
#include "platform/window/WindowStyle.h"

namespace VR50 {

namespace {

// Posted messages belong to the manager; without one nothing could deliver them.
void Post(TMessage* message) {
    if (TWindowManager* manager = TWindowManager::Instance()) {
        manager->PostMessage(message);
    } else {
        delete message;
    }
}

// Run stores the button name as the closure's upvalue, so the script calls this without arguments.
// The returned 1 tells Lua that one result is on the stack.
int ReturnFirstUpvalue(lua_State* state) {
    lua_pushvalue(state, lua_upvalueindex(1));
    return 1;
}

// Checks the target radio button and unchecks the other buttons of its group. Pass 0 finds the
// group start (the last sibling with the begin-group flag added before the target, or the target
// itself); pass 1 runs from the group start to the next begin-group sibling.
class TRadioButtonSpider : public TWindowSpider {
public:
    explicit TRadioButtonSpider(TButton* target) : target_(target) {}

    // Returning false ends the walk. With siblings A (begins group), B, C (begins group), D and
    // target D, pass 0 moves groupStart_ from A to C and stops at D; pass 1 skips A and B,
    // unchecks C and runs on to the next group.
    bool Visit(TWindow* window) override {
        const bool beginsGroup = (window->GetFlags() & kWindowBeginGroup) != 0;
        if (pass_ == 0) {
            if (beginsGroup) groupStart_ = window;
            return window != target_;
        }
        // This test comes before the one that enters the group. In the other order the group's
        // first window, which carries the flag itself, would end the walk at once.
        if (inGroup_ && beginsGroup) return false;
        if (!inGroup_ && window == groupStart_) inGroup_ = true;
        if (inGroup_ && window != target_) {
            // Windows that are not buttons may stand between the radio buttons and are passed
            // over. Unchecking starts no further walk, because SetChecked walks only when
            // switching on.
            if (TButton* button = WindowCast<TButton>(window)) button->SetChecked(false);
        }
        return true;
    }

    // SetChecked sets pass_ between its two walks. The same spider must serve both, since
    // groupStart_ carries the result of the first into the second.
    int pass_ = 0;
    bool inGroup_ = false;
    TWindow* groupStart_ = nullptr;
    TButton* target_;
};

}  // namespace

// ---- actions ------------------------------------------------------------------------------------

TButton::LuaAction::LuaAction(lua_State* state)
    : command_(std::make_unique<TLuaObjectWrapper>(state)) {}

TButton::LuaAction::LuaAction(std::unique_ptr<TLuaObjectWrapper> command)
    : command_(std::move(command)) {}

// Defined here, where TLuaObjectWrapper is a complete type, as unique_ptr needs in order to delete
// it.
TButton::LuaAction::~LuaAction() = default;

// The name must be in place before the command runs, so GetButtonName is set first and the host
// gets the message last. Without a manager or script the command is still delivered, but
// GetButtonName is not updated.
void TButton::LuaAction::Run(TButton* button) {
    const str name = button->GetName();
    auto* message = new TMessage(TMessage::kCommandOnly, str("LuaAction:") + name, 0);
    TWindowManager* manager = TWindowManager::Instance();
    TWindowScript* script = manager ? manager->GetWindowScript() : nullptr;
    if (script != nullptr) {
        // GetButtonName answers the name as a value; the name never becomes Lua source.
        lua_State* state = script->GetOwnState();
        // The closure takes the pushed name off the stack and lua_setglobal takes the closure, so
        // the stack ends as it began. Each press overwrites the global left by the previous
        // button.
        PushStr(state, name);
        lua_pushcclosure(state, &ReturnFirstUpvalue, 1);
        lua_setglobal(state, "GetButtonName");
    }
    TWindowHost::Get()->OnScriptMessage(message, command_.get());
}

// ---- button -------------------------------------------------------------------------------------

TButton::TButton() : TLayeredWindow(4) {
    // Four layers are enough for the largest set of looks Init loads; a push button fills three of
    // them.
    SelectLayer(0);
}

TButton::~TButton() {
    // Ends mouse-leave tracking if the button is destroyed while hovered or pressed.
    OnMouseLeave();
}

TWindow* TButton::Create() {
    return new TButton();
}

const char* TButton::GetClassName() const {
    return "TButton";
}
bool TButton::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TLayeredWindow::IsKindOf(id);
}
bool TButton::IsClass(TWindowClassId id) const {
    return TButton::IsKindOf(id);
}

bool TButton::OnAttach() {
    SetState(kNormal);
    return true;
}

void TButton::Init(TWindowStyle& style) {
    TWindow::Init(style);
    const str sound = style.GetString("sound", str());
    const str rollover = style.GetString("rolloversound", str());
    const str mask = style.GetString("mask", str());
    // The type has to be set before the code below: SetChecked behaves differently for radio
    // buttons, and the number of images depends on it.
    SetType(style.GetInt("type", kPush));
    const float scale = float(style.GetNumber("scale", 1.0));
    unsigned bits = 0;
    if (style.GetBool("sendToParent", false)) bits |= kButtonSendToParent;
    if (style.GetBool("beginGroup", false)) bits |= kWindowBeginGroup;
    if (style.GetBool("close", false)) bits |= kButtonClose;
    if (style.GetBool("default", false)) bits |= kButtonDefault;
    if (style.GetBool("cancel", false)) bits |= kButtonCancel;
    if (style.GetBool("on", false)) SetChecked(true);
    // The bits are added to the present flags, so those already set by TWindow::Init survive.
    SetFlags(GetFlags() | bits);
    if (sound.IsNotEmpty()) SetSound(1, sound);
    if (rollover.IsNotEmpty()) SetSound(2, rollover);
    if (mask.IsNotEmpty()) SetMask(TTexture::Get(mask));

    if (std::unique_ptr<TLuaTable> graphics{style.GetTable("graphics")}) {
        int mode = 0;
        if (style.GetBool("hflip", false)) mode |= kImageFlipX | kImageFlipInPlace;
        if (style.GetBool("vflip", false)) mode |= kImageFlipY | kImageFlipInPlace;
        const bool rotate = style.GetBool("rotate", false);
        const int count = type_ == kPush ? 3 : 4;
        // A missing image repeats the one before it: if only the first is given, that same TImage
        // is added to every layer. If the first is missing, layers stay empty up to the first
        // image named.
        TImage* latest = nullptr;
        for (int i = 0; i < count; ++i) {
            const str image = graphics->GetString(double(i + 1), str());
            if (image.IsNotEmpty()) {
                latest = new TImage(true);
                latest->SetTexture(TTexture::Get(image), scale);
                latest->SetName(str::Format("image%d", i));
                latest->SetDrawMode(mode);
                latest->SetRotate(rotate);
            }
            SelectLayer(i);
            if (latest != nullptr) (void)AddChild(latest, false);
        }
        FitToChildren();
    }
    if (TLuaObjectWrapper* command = style.GetLuaValue("command")) {
        SetAction(new LuaAction(std::unique_ptr<TLuaObjectWrapper>(command)));
    }
    // Children declared later (the "label" text) belong to every look.
    SelectLayer(kAllLayers);
}

// Init leaves all layers selected so that children declared afterwards join each look. Setting the
// state here narrows the selection to one layer again.
void TButton::PostChildrenInit(TWindowStyle& style) {
    TWindow::PostChildrenInit(style);
    SetState(kNormal);
}

// Keeps the low four bits and extends their sign: 7 stays 7, 8 becomes -8, 15 becomes -1 and 17
// becomes 1.
void TButton::SetType(int type) {
    type_ = ((type & 0xf) ^ 0x8) - 0x8;  // a signed 4-bit field
}

// Setting the current state again is useful: it plays no sound but selects the layer anew.
// SetChecked and Toggle depend on this after changing checked_.
void TButton::SetState(int state) {
    const int old = state_;
    state_ = state;
    OnStateChange(state, old);
}

void TButton::OnStateChange(int newState, int oldState) {
    if (newState != oldState && newState != kPressed && oldState != kActivated &&
        (newState == kNormal || newState == kRollover)) {
        PlaySound(newState);
    }
    // States outside this range, and types other than the three below, leave the shown layer as it
    // was.
    if (newState < kNormal || newState > kRollover) return;
    const int c = checked_ ? 1 : 0;
    if (type_ == kPush) {
        SelectLayer(newState);
    } else if (type_ == kToggle || type_ == kRadio) {
        // Pressed shows the look of the opposite checked state.
        SelectLayer(newState == kPressed ? 1 - c : newState + c);
    }
}

// The slot number is a state for the sounds of OnStateChange, while Activate asks for slot 1
// directly. An empty slot or an inactive button stays silent.
void TButton::PlaySound(int index) {
    if (index < 0 || index > 2 || !sounds_[index] || !IsActive()) return;
    (void)sounds_[index]->Play(false, 0.0f);
}

void TButton::SetChecked(bool on) {
    // Only switching a radio button on affects its siblings. Switching one off leaves the group
    // without a checked button until another is chosen.
    if (type_ == kRadio && on && GetParent() != nullptr) {
        TRadioButtonSpider spider(this);
        GetParent()->Walk(&spider, true);
        spider.pass_ = 1;
        GetParent()->Walk(&spider, true);
    }
    checked_ = on;
    SetState(state_);
    TWindowHost::Get()->SetDirty();
}

void TButton::Toggle() {
    checked_ = !checked_;
    SetState(state_);
}

// Takes ownership and deletes the previous action. With null, DoCommand just posts the press
// message.
void TButton::SetAction(Action* action) {
    action_.reset(action);
}

void TButton::SetSound(int index, const str& name) {
    VR50_FAIL_IF(index < 0 || index > 2, , "no sound slot %d", index);
    sounds_[index] = name.IsEmpty() ? TSoundHandle() : TSound::Get(name + "?inmemory", false);
}

// A bad index gets a static empty handle, so the returned reference stays valid after the call.
const TSoundHandle& TButton::GetSound(int index) const {
    static const TSoundHandle kNone;
    return index < 0 || index > 2 ? kNone : sounds_[index];
}

// The pixels are copied, so hit tests never need to lock the texture. If it is null or cannot be
// locked, the previous mask stays in force.
void TButton::SetMask(TTextureHandle texture) {
    if (!texture) return;
    uint32_t* pixels = nullptr;
    uint32_t pitch = 0;
    // A mask named in a style is still queued at the loader: wait for it rather than lose it.
    if (texture->GetLoadState() == TAsset::kNotLoaded) texture->EnsureLoaded();
    if (!texture->Lock(&pixels, &pitch, kLockReadOnly)) return;
    const int width = int(texture->GetWidth());
    const int height = int(texture->GetHeight());
    mask_.assign(size_t(width) * size_t(height), 0u);
    // Rows are copied one by one because pitch, counted in pixels here, can exceed the width. With
    // width 100 and pitch 128, row 2 starts at pixel 256 in the texture and at 200 in mask_.
    for (int row = 0; row < height; ++row) {
        std::memcpy(&mask_[size_t(row) * size_t(width)], pixels + size_t(row) * pitch,
                    size_t(width) * sizeof(uint32_t));
    }
    maskWidth_ = width;
    maskHeight_ = height;
    texture->Unlock();
}

// Changes the first text named "label" and stops; without one, the call has no effect.
void TButton::SetLabel(const str& label) {
    for (TWindow* child : GetChildren()) {
        if (TText* text = WindowCast<TText>(child->FindChildWindow("label", -1))) {
            text->SetLabel(label);
            return;
        }
    }
}

str TButton::GetLabel() {
    for (TWindow* child : GetChildren()) {
        if (TText* text = WindowCast<TText>(child->FindChildWindow("label", -1))) {
            return text->GetLabel();
        }
    }
    return str();
}

// More than a test: whenever the answer is true, the button has also been put back to normal and
// tracking has ended. Callers must not expect state_ to survive the call.
bool TButton::IsOutside(const int* point) {
    const int x = point[0];
    const int y = point[1];
    if (x >= 0 && x < GetWidth() && y >= 0 && y < GetHeight()) {
        if (mask_.empty() || maskWidth_ <= 0 || maskHeight_ <= 0) return false;
        // The mask is stretched over the whole button.
        const float f = float(double(GetWidth()) / double(maskWidth_));
        const float g = float(double(GetHeight()) / double(maskHeight_));
        // Scales from button to mask pixels: on a button 200 wide with a mask 100 wide, f is 2 and
        // x = 151 falls in column 75.
        const int column = int(float(x) / f);
        const int row = int(float(y) / g);
        // Float division can round up to the mask's edge at the last pixel; such a point counts as
        // outside instead of being read past the end.
        if (column < maskWidth_ && row < maskHeight_) {
            const uint32_t argb = mask_[size_t(row) * size_t(maskWidth_) + size_t(column)];
            // Alpha is ignored. A pixel with red, green and blue all at 19 or less is outside,
            // while one channel at 20 is enough to be inside.
            const unsigned r = (argb >> 16) & 0xff, gr = (argb >> 8) & 0xff, b = argb & 0xff;
            if (r >= 20 || gr >= 20 || b >= 20) return false;
        }
    }
    OnMouseLeave();
    return true;
}

bool TButton::OnMouseDown(int* point) {
    // A button in rollover is already tracked, so tracking starts only from normal. The pressed
    // state is set before the outside test so that OnMouseLeave finds a state other than normal
    // and ends the tracking.
    if (state_ == kNormal) TrackMouseLeave(true);
    SetState(kPressed);
    (void)IsOutside(point);  // a press on a dark mask pixel goes back to normal
    return true;
}

bool TButton::OnMouseMove(int* point) {
    if (IsOutside(point)) return false;
    if (state_ == kNormal) {
        SetState(kRollover);
        TrackMouseLeave(true);
    }
    return true;
}

bool TButton::OnMouseUp(int* point) {
    // The press was cancelled earlier, by leaving the button or by hitting a dark mask pixel, so
    // this release does nothing.
    if (state_ == kNormal) return true;
    if (IsOutside(point)) return true;
    // Only a pressed button activates. If the pointer left with the mouse button held and came
    // back, the state is rollover and the release runs no command.
    if (state_ == kPressed && !Activate()) return true;
    // The command may have made the button inactive, in which case it must not stay highlighted.
    if (!IsActive()) {
        OnMouseLeave();
    } else {
        SetState(kRollover);
    }
    return true;
}

// Can be called repeatedly: once the state is normal, tracking is not ended a second time.
bool TButton::OnMouseLeave() {
    if (state_ != kNormal) TrackMouseLeave(false);
    SetState(kNormal);
    return true;
}

bool TButton::Activate() {
    // Only the notification is sent; state_ stays as it was, so the checked-state change below
    // still draws the look for that state.
    OnStateChange(kActivated, kPressed);
    PlaySound(1);
    if (DoCommand()) {
        OnMouseLeave();
        return false;
    }
    if (type_ == kRadio) {
        // Pressing a checked radio button leaves it on, whereas a toggle flips each time.
        SetChecked(true);
    } else if (type_ == kToggle) {
        Toggle();
    }
    if (GetModalParent() != TWindowHost::Get()->GetTopModal()) {
        // The command opened or closed a modal level.
        OnMouseLeave();
        return false;
    }
    return true;
}

// True means that the action ran and the button is no longer below the current screen, so Activate
// must skip the checked-state change. False lets it carry on.
bool TButton::DoCommand() {
    TWindowHost* host = TWindowHost::Get();
    TWindowModalBase* modal = GetModalParent();
    const unsigned flags = GetFlags();
    // The close message is posted ahead of the press, and the button's name is left in
    // gReturnValue for the script. A button without a modal parent ignores the close flag.
    if ((flags & kButtonClose) != 0 && modal != nullptr) {
        Post(new TMessage(TMessage::kCloseWindow, modal->GetIdString(), 0));
        if (TWindowManager* manager = TWindowManager::Instance()) {
            if (TWindowScript* script = manager->GetWindowScript()) {
                script->SetGlobalString("gReturnValue", GetName());
            }
        }
    }
    TWindow* from = GetParent();
    if ((flags & kButtonSendToParent) != 0) {
        TWindowModalBase* top = host->GetTopModal();
        from = top ? top->GetParent() : nullptr;
    }
    // Built before the action runs, because the action can change the modal stack or detach this
    // button, and the sender would then be worked out from different windows.
    auto* press =
        new TMessage(TMessage::kButtonPress, GetName(), TWindowManager::MessageValueFor(from));
    if (!action_) {
        Post(press);
        return false;
    }
    action_->Run(this);
    // The screen is fetched after the action, which may have replaced it. Climbing the parents
    // then shows whether the button still belongs to what is displayed.
    TWindowModalBase* screen = host->GetScreen();
    for (TWindow* w = GetParent(); w != nullptr; w = w->GetParent()) {
        if (w == screen) {
            Post(press);
            return false;
        }
    }
    // A detached button still reports when the message concerns the parent of the top modal.
    // Otherwise the message was never posted and has to be deleted here.
    if ((flags & kButtonSendToParent) != 0) {
        Post(press);
    } else {
        delete press;
    }
    return true;
}

}  // namespace VR50
