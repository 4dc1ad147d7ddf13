/*
 * Gives developers an overlay that echoes script output and runs typed Lua lines. Open builds a
 * hidden window with an edit field and calls HookOutput, which replaces the script's print
 * functions with a closure leading back to this console. From then on Print collects its arguments
 * and passes them to AppendOutput, while HandleEvent turns keys into Toggle and RunLine. Windows
 * and script can go away before the console does, so windows are looked up again at each use and
 * the script is used only after its alive flag is checked.
 */
#include "platform/controls/LuaConsole.h"

#include <lua.hpp>

#include "core/files/Settings.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/script/Script.h"
#include "core/text/TextLayout.h"
#include "platform/controls/TextEdit.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"
#include "platform/render/VertexSet.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace VR50 {

namespace {

constexpr int kKeyF1 = -100;
// Works out as -97, three codes after F1.
constexpr int kKeyF4 = kKeyF1 + 3;
constexpr int kTriangleFan = 6;
constexpr int kEnter = 13;

// The name 'editfield' must match the one Open searches for; without a match the console has no
// input line.
constexpr const char* kEditFieldDialog =
    "MakeDialog{\tTextEdit{\t\tx=0;y=kMax-20;w=kMax;h=kMax;\t\tutf8=true;\t\tlength=128;\t\t"
    "name='editfield';\t\tfont={ '__DEFAULT', 18, Color(255,255,255,255) };\t};};";

// Each old function is kept in a local that its replacement closes over, so the earlier output
// still happens after the console's. LuaErrorMessage may be undefined and is tested before the
// call; DebugOut and _ALERT are called untested and so must exist beforehand. The global p is
// looked up at each call.
constexpr const char* kOutputHooks =
    "local oldDebugOut = DebugOut; function DebugOut( out ) p(out); oldDebugOut(out); end;"
    "local oldALERT = _ALERT; function _ALERT( out ) p(out); oldALERT(out); end;"
    "local oldLEM= LuaErrorMessage; function LuaErrorMessage( out ) p(out); if oldLEM then "
    "oldLEM(out); end; end;";

// Cheat mode, read once per console and purpose.
bool ReadCheatMode(int& cached) {
    // A negative value means not read yet. Once it is 0 or 1, a later change of the setting has no
    // effect on this console.
    if (cached < 0) cached = IsSettingOn(kSettingCheatMode) ? 1 : 0;
    return cached == 1;
}

// The upvalue of the print closure: the console it prints to, cleared when the console goes
// before the script state does.
struct TPrintSlot {
    TLuaConsole* console;
};

}  // namespace

struct TLuaConsole::TRecord {
    int window = 0;  // message values: weak references that find deleted windows gone
    bool visible = false;
    str unused;
    TScript* script = nullptr;
    // Shared with the script, so it can still be read after the script is gone; check it before
    // following the script pointer.
    std::shared_ptr<const bool> scriptAlive;
    int previousFocus = 0;
    str scriptName = "GUI Thread";
    int editField = 0;
    int cheatForOpen = -1;
    int cheatForEvents = -1;
    // Points into memory owned by the Lua state, so it is valid only as long as that state and the
    // registry reference below.
    TPrintSlot* printSlot = nullptr;
    int printSlotRef = LUA_NOREF;  // keeps the slot alive even when print and p are replaced
};

// ---- window -------------------------------------------------------------------------------------

TLuaConsoleWindow::TLuaConsoleWindow(int width, int height) : width_(width), height_(height) {
    const TColorF white(1.0f, 1.0f, 1.0f, 1.0f);
    output_.reset(TTextGraphic::Create("Lua Console", width, height, 0, "__DEFAULT", 18, &white));
}

TLuaConsoleWindow::~TLuaConsoleWindow() = default;

void TLuaConsoleWindow::Draw() {
    // A top window's level never becomes the top modal level: its timers (the edit field's
    // caret) run here.
    RunTasks(0);
    TRenderer* renderer = TRenderer::Instance();
    const bool entered = renderer->Begin2d();
    if (const TEffectHandle& handle = renderer->Get2dEffect();
        handle && handle->IsKindOf(TBasicEffect::ClassId())) {
        // Drops whatever texture an earlier draw left set, so that the veil shows its vertex
        // colour alone.
        static_cast<TBasicEffect*>(handle.get())->SetTexture(TTextureHandle());
    }
    const uint32_t veil = 0x80000000u;  // black at half opacity
    const float w = float(width_);
    const float h = float(height_);
    const TVertex2 quad[4] = {{0, 0, 0.1f, veil, 0, 0},
                              {w, 0, 0.1f, veil, 1, 0},
                              {w, h, 0.1f, veil, 1, 1},
                              {0, h, 0.1f, veil, 0, 1}};
    renderer->DrawVertices(kTriangleFan, TVertexSet::MakeType2(quad, 4));
    // Drawn after the veil so that the text lies on top of it at full strength.
    if (output_) output_->Draw(TVec2(0.0f, 0.0f), height_, 1.0f, 1.0f, nullptr);
    if (entered) renderer->End2d();
}

// ---- console ------------------------------------------------------------------------------------

TLuaConsole::TLuaConsole() : record_(std::make_unique<TRecord>()) {}

TLuaConsole::~TLuaConsole() {
    // Scripts may keep the print closure longer than the console lives; with the slot cleared,
    // Print drops its text instead of following a dead pointer. If the state went first, the slot
    // went with it and must not be touched.
    if (record_->printSlot != nullptr && record_->scriptAlive && *record_->scriptAlive) {
        record_->printSlot->console = nullptr;
        luaL_unref(record_->script->GetOwnState(), LUA_REGISTRYINDEX, record_->printSlotRef);
    }
}

TLuaConsoleWindow* TLuaConsole::GetWindow() const {
    // The unchecked cast holds because Open stores nothing but a TLuaConsoleWindow under this
    // value.
    return static_cast<TLuaConsoleWindow*>(TWindowManager::WindowFromMessageValue(record_->window));
}

TTextEdit* TLuaConsole::GetEditField() const {
    return WindowCast<TTextEdit>(TWindowManager::WindowFromMessageValue(record_->editField));
}

bool TLuaConsole::IsVisible() const {
    return record_->visible;
}

str TLuaConsole::GetOutputText() const {
    TLuaConsoleWindow* window = GetWindow();
    return window && window->GetOutput() ? window->GetOutput()->GetText() : str();
}

void TLuaConsole::Open(int width, int height) {
    if (!ReadCheatMode(record_->cheatForOpen)) return;
    TWindowManager* manager = TWindowManager::Instance();
    if (manager == nullptr) return;
    auto* window = new TLuaConsoleWindow(width, height);
    manager->AddTopWindow(window);
    record_->window = TWindowManager::MessageValueFor(window);
    window->GetOutput()->SetText("test");
    // Hidden to agree with record_->visible, which starts false; Toggle changes the two together.
    window->SetVisible(false);
    window->SetSize(width, height);
    manager->RunStringInWindow(window, kEditFieldDialog);
    if (TTextEdit* edit = WindowCast<TTextEdit>(window->FindChildWindow("editfield", -1))) {
        record_->editField = TWindowManager::MessageValueFor(edit);
        window->SetFocusWindow(edit);
    }
    // The hooks go into the window script, which is also the state where RunLine runs the typed
    // lines.
    HookOutput("GUI Thread", manager->GetWindowScript());
}

void TLuaConsole::HookOutput(const str& scriptName, TScript* script) {
    record_->scriptName = scriptName;
    record_->script = script;
    if (script == nullptr) return;
    record_->scriptAlive = script->GetAliveFlag();
    lua_State* state = script->GetOwnState();
    if (record_->printSlot != nullptr) {
        record_->printSlot->console = nullptr;
        luaL_unref(state, LUA_REGISTRYINDEX, record_->printSlotRef);
    }
    // The stack ends as it began: luaL_ref pops the copy of the slot, the closure takes the slot
    // itself as its upvalue, and the two lua_setglobal calls pop the closure and its copy.
    auto* slot = static_cast<TPrintSlot*>(lua_newuserdata(state, sizeof(TPrintSlot)));
    slot->console = this;
    record_->printSlot = slot;
    lua_pushvalue(state, -1);
    record_->printSlotRef = luaL_ref(state, LUA_REGISTRYINDEX);
    lua_pushcclosure(state, &TLuaConsole::Print, 1);
    lua_pushvalue(state, -1);
    lua_setglobal(state, "print");
    lua_setglobal(state, "p");
    (void)script->DoLuaString(kOutputHooks);
}

// Builds one line per call, with the line break in front: print("a", 2) appends "\na 2". Strings
// and numbers are written, tables go to the script's DumpTable, and other types such as nil and
// booleans add nothing.
int TLuaConsole::Print(lua_State* state) {
    auto* slot = static_cast<TPrintSlot*>(lua_touserdata(state, lua_upvalueindex(1)));
    TLuaConsole* console = slot ? slot->console : nullptr;
    // Taken before the loop, because the DumpTable call pushes further values on the same stack.
    const int count = lua_gettop(state);
    str text = "\n";
    for (int i = 1; i <= count; ++i) {
        const int type = lua_type(state, i);
        if (type == LUA_TSTRING || type == LUA_TNUMBER) {
            text += LuaToStr(nullptr, state, i);
            if (i < count) text += " ";
        } else if (type == LUA_TTABLE) {
            lua_getglobal(state, "DumpTable");
            lua_pushvalue(state, i);
            // A missing or failing DumpTable leaves one error message on the stack, which is
            // popped so that print itself never fails for it.
            if (lua_pcall(state, 1, 0, 0) != 0) lua_pop(state, 1);
        }
    }
    if (console != nullptr) console->AppendOutput(text);
    return 0;
}

// The text already shown was escaped when it was added, so only the new part is escaped; doing the
// whole again would escape it twice.
void TLuaConsole::AppendOutput(const str& text) {
    TLuaConsoleWindow* window = GetWindow();
    TTextGraphic* output = window ? window->GetOutput() : nullptr;
    if (output == nullptr) return;
    // Output is shown as written: no markup is read in it.
    output->SetText(output->GetText() + EscapeMarkup(text));
    // Show as many of the last lines as fit.
    output->scroll = float(output->GetScrollToEnd(1.0f));
    TWindowHost::Get()->SetDirty();
}

void TLuaConsole::Toggle() {
    TWindowManager* manager = TWindowManager::Instance();
    TLuaConsoleWindow* window = GetWindow();
    if (manager == nullptr || window == nullptr) return;
    record_->visible = !record_->visible;
    if (record_->visible) {
        // Must be read before the focus moves, or the edit field itself would be remembered and
        // get the focus back on closing.
        record_->previousFocus = TWindowManager::MessageValueFor(manager->GetFocusWindow());
        (void)manager->SetFocus(GetEditField());
    } else {
        // The remembered window may have been destroyed meanwhile: then it is not found.
        (void)manager->SetFocus(TWindowManager::WindowFromMessageValue(record_->previousFocus));
        record_->previousFocus = 0;
    }
    window->SetVisible(record_->visible);
}

void TLuaConsole::RunLine() {
    TTextEdit* edit = GetEditField();
    if (edit == nullptr) return;
    str line = edit->GetLabel();
    // Echoed before the "=" is rewritten and before the line runs, so the typed form stands above
    // its own output.
    AppendOutput("\n" + line);
    edit->SetLabel(str());
    // A leading "=" prints an expression: "=1+2" runs as "p(1+2)".
    if (line.IsNotEmpty() && line.CharAt(0) == '=') line = "p(" + line.Substr(1) + ")";
    if (record_->script != nullptr && record_->scriptAlive && *record_->scriptAlive) {
        (void)record_->script->DoLuaString(line.c_str(), line.ByteLength());
    }
}

// The order of the tests matters: F4 has to work while the console is hidden, everything after it
// only while it is shown. A false result leaves the event to the caller.
bool TLuaConsole::HandleEvent(const TPlatformEvent& event) {
    if (!ReadCheatMode(record_->cheatForEvents)) return false;
    if (event.type == kEventKeyDown && event.code == kKeyF4 && (event.modifiers & kModAlt) == 0) {
        Toggle();
        return true;
    }
    if (!record_->visible) return false;
    switch (event.type) {
        case kEventLeftDown:
        case kEventLeftUp:
        case kEventMouseMove:
            // Taken without any action, so that clicks and moves do not reach what lies under the
            // overlay.
            return true;
        case kEventChar:
            // Other characters are passed on, which is how typing gets to the focused edit field.
            if (event.code != kEnter) return false;
            RunLine();
            return true;
        default:
            return false;
    }
}

}  // namespace VR50
