// Shared set-up of the control tests: the whole engine on the null backend (platform object,
// window manager, window script), a dialog level pushed on the screen with a recording window
// that holds the focus, windows built from Lua declaration tables, and injected platform events.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/controls/Slider.h"
#include "platform/controls/Text.h"
#include "platform/controls/TextEdit.h"
#include "platform/texture/Texture.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowFactory.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace controls_test {

using namespace VR50;

inline std::string Fixture(const char* name) {
    return std::string("::") + VR50_TEST_DIR + "/fixtures/controls/" + name;
}

inline std::string Describe(const TMessage* m) {
    static const char* const kNames[] = {
        "generic", "close",   "default", "press",   "anykey", "quit",     "modalclosed",
        "changed", "command", "value",   "mouseup", "pageup", "pagedown", "lowmemory",
    };
    const std::string type =
        m->type_ >= 0 && m->type_ < 14 ? kNames[m->type_] : std::to_string(m->type_);
    return type + " " + m->name_.c_str();
}

// Notes every message that reaches it and takes it, except close messages (which must reach the
// dialog) and unless told to pass everything on.
class TRecorder : public TWindow {
public:
    explicit TRecorder(std::vector<std::string>* journal) : journal_(journal) {
        SetName("recorder");
    }
    bool OnMessage(TMessage* m) override {
        journal_->push_back(Describe(m));
        return take_ && m->type_ != TMessage::kCloseWindow;
    }
    bool take_ = true;

private:
    std::vector<std::string>* journal_;
};

class ControlsTest : public platform_test::EngineTest {
protected:
    // Runs the body inside the game's init callback, with the screen made and a dialog level
    // pushed on it; the engine shuts down afterwards.
    void InGame(const std::function<void()>& body) {
        game_.init = [&](const char*) {
            if (SetUpGame(640, 480)) body();
            manager_ = nullptr;
            return false;
        };
        Run("");
    }

    // The screen at the size, the factory's types and the dialog level with its recorder.
    bool SetUpGame(int width, int height) {
        TPlatform::Get()->SetDisplayMode(width, height, false, false, 0);
        manager_ = TWindowManager::Instance();
        if (manager_ == nullptr || manager_->GetWindowScript() == nullptr) {
            ADD_FAILURE() << "no window manager or script";
            return false;
        }
        factory_.AddWindowType("Text", TText::ClassId());
        factory_.AddWindowType("Button", TButton::ClassId());
        factory_.AddWindowType("Bitmap", TImage::ClassId());
        factory_.AddWindowType("TextEdit", TTextEdit::ClassId());
        factory_.AddWindowType("Slider", TSlider::ClassId());
        dialog_ = new TModalWindow();
        manager_->PushModal(dialog_);
        dialog_->SetSize(width, height);
        recorder_ = new TRecorder(&journal_);
        (void)dialog_->AddChild(recorder_, true);
        recorder_->SetSize(width, height);
        Focus(recorder_);
        return true;
    }

    lua_State* L() const { return manager_->GetWindowScript()->GetOwnState(); }

    // Builds the window a Lua table expression declares under the parent (the recorder when
    // null).
    TWindow* Build(const std::string& table, TWindow* parent = nullptr) {
        const std::string code = "return " + table;
        if (luaL_dostring(L(), code.c_str()) != 0) {
            ADD_FAILURE() << lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return nullptr;
        }
        TLuaTable t(L());
        return factory_.Build(t, parent ? parent : recorder_);
    }
    template <class T>
    T* BuildAs(const std::string& table, TWindow* parent = nullptr) {
        TWindow* w = Build(table, parent);
        T* typed = WindowCast<T>(w);
        EXPECT_NE(typed, nullptr) << table;
        return typed;
    }

    void Focus(TWindow* window) {
        dialog_->SetFocusWindow(window);
        (void)manager_->SetFocus(window);
    }

    // Screen coordinates; the dialog covers the screen.
    void Event(int type, int x, int y, int code = 0, int modifiers = 0) {
        TPlatformEvent e;
        e.type = type;
        e.code = code;
        e.x = x;
        e.y = y;
        e.modifiers = modifiers;
        manager_->HandleEvent(e);
    }
    void Move(int x, int y) { Event(kEventMouseMove, x, y); }
    void Down(int x, int y) { Event(kEventLeftDown, x, y); }
    void Up(int x, int y) { Event(kEventLeftUp, x, y); }
    // A press and release at the point; the messages the click posted are delivered.
    void Click(int x, int y) {
        Down(x, y);
        Up(x, y);
        Deliver();
    }
    void Char(unsigned code) { Event(kEventChar, 0, 0, int(code)); }
    void Key(int code, int modifiers = 0) { Event(kEventKeyDown, 0, 0, code, modifiers); }
    void Deliver() { manager_->DeliverPostedMessages(); }
    // The messages noted since the last call, without the dispatch's press-any-key messages
    // for releases and keys that no window took.
    std::vector<std::string> TakeJournal() {
        std::vector<std::string> taken;
        for (const std::string& entry : journal_) {
            if (entry.rfind("anykey ", 0) != 0) taken.push_back(entry);
        }
        journal_.clear();
        return taken;
    }

    // A Lua expression evaluated in the window script's state, as text.
    std::string Eval(const std::string& expression) {
        const std::string code = "return tostring(" + expression + ")";
        if (luaL_dostring(L(), code.c_str()) != 0) {
            std::string error = lua_tostring(L(), -1);
            lua_pop(L(), 1);
            return "error: " + error;
        }
        std::string value = lua_tostring(L(), -1);
        lua_pop(L(), 1);
        return value;
    }

    TWindowManager* manager_ = nullptr;
    TWindowFactory factory_;
    TModalWindow* dialog_ = nullptr;
    TRecorder* recorder_ = nullptr;
    std::vector<std::string> journal_;
};

}  // namespace controls_test
