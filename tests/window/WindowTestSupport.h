// Shared helpers of the window tests: a host standing in for the window manager, windows that
// record what happens to them, a Lua state for declaration tables and log capture.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <lua.hpp>

#include "core/base/Log.h"
#include "core/script/LuaTable.h"
#include "core/script/Message.h"
#include "platform/window/ScreenWindow.h"
#include "platform/window/Window.h"
#include "platform/window/WindowHost.h"
#include "platform/window/WindowModalBase.h"
#include "platform/window/WindowStyle.h"

namespace window_test {

using namespace VR50;

// A file that cannot be opened gives an empty string. Binary mode keeps sizes equal to byte
// offsets, which TLogCapture relies on to cut the log.
inline std::string ReadWholeText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Log lines written after construction.
class TLogCapture {
public:
    // Opens a log only if none is open yet. The folder is static, so it is made once per process
    // and shared by later captures; mkdtemp replaces the X's of the pattern in place.
    TLogCapture() {
        if (GetLogFilePath().IsEmpty()) {
            static std::string folder;
            if (folder.empty()) {
                std::string pattern = ::testing::TempDir() + "vr50_window_XXXXXX";
                if (::mkdtemp(pattern.data()) != nullptr) folder = pattern;
            }
            OpenLogFile(folder.c_str());
        }
        start_ = ReadWholeText(GetLogFilePath().c_str()).size();
    }
    std::string Text() const {
        const std::string all = ReadWholeText(GetLogFilePath().c_str());
        // A log shorter than it was at construction is returned whole, since substr would throw
        // for a start past the end.
        return all.size() >= start_ ? all.substr(start_) : all;
    }
    int Count(const std::string& text) const {
        const std::string log = Text();
        int n = 0;
        // The search resumes one character after each hit, so overlapping matches count: "aa"
        // occurs twice in "aaa".
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
        return n;
    }

private:
    size_t start_ = 0;
};

// Stands in for the window manager: records messages for the script and owns a screen.
class TTestHost : public TWindowHost {
public:
    TTestHost() { TWindowHost::Set(this); }
    // The host is unset first, so the destructors of windows still queued run with no host
    // registered.
    ~TTestHost() override {
        TWindowHost::Set(nullptr);
        DeleteQueued();
        for (TMessage* m : scriptMessages_) delete m;
    }
    TWindowModalBase* GetScreen() const override { return screen_; }
    TWindowModalBase* GetTopModal() const override { return screen_; }
    // Takes ownership of the message; it stays readable for the test until the host is destroyed.
    void OnScriptMessage(TMessage* message, TLuaObjectWrapper*) override {
        scriptMessages_.push_back(message);
    }
    const std::vector<TWindow*>& Queue() const { return destroyQueue_; }

    // Borrowed: whoever made the screen deletes it and clears this pointer first.
    TWindowModalBase* screen_ = nullptr;
    std::vector<TMessage*> scriptMessages_;
};

// A window that logs the events, messages and leave notices it receives into a shared journal.
class TProbe : public TWindow {
public:
    // The rectangle is given as edges and split into a position and a size. The journal is not
    // copied and must outlive the window, whose destructor writes to it.
    explicit TProbe(std::vector<std::string>* journal, const char* name = "", TRect rect = TRect())
        : journal_(journal) {
        SetName(name);
        SetPosition(rect.left, rect.top);
        SetSize(rect.Width(), rect.bottom - rect.top);
    }
    ~TProbe() override {
        if (journal_) journal_->push_back("delete " + std::string(GetName().c_str()));
    }

    bool OnMouseDown(int* p) override { return Note("down", p, handleMouse_); }
    bool OnMouseUp(int* p) override { return Note("up", p, handleMouse_); }
    bool OnMouseMove(int* p) override { return Note("move", p, handleMouse_); }
    bool OnChar(str text) override {
        journal_->push_back(std::string(GetName().c_str()) + " char " + text.c_str());
        return handleKeys_;
    }
    // The key is written as a number, so 'A' with no modifiers gives "key 65/0" after the name.
    bool OnKeyDown(char key, int modifiers) override {
        journal_->push_back(std::string(GetName().c_str()) + " key " + std::to_string(int(key)) +
                            "/" + std::to_string(modifiers));
        return handleKeys_;
    }
    bool OnMouseLeave() override {
        journal_->push_back(std::string(GetName().c_str()) + " leave");
        return true;
    }
    bool OnMessage(TMessage* m) override {
        journal_->push_back(std::string(GetName().c_str()) + " msg " + m->name_.c_str());
        return handleMessages_;
    }
    bool OnTimer() override {
        journal_->push_back(std::string(GetName().c_str()) + " timer");
        // keepTimer_ is the number of further runs to ask for: with 1 the first call returns true
        // and the second false. The first comparison keeps the counter from going below zero.
        return keepTimer_ > 0 && keepTimer_-- > 0;
    }
    void OnFocus(TWindow*) override {
        journal_->push_back(std::string(GetName().c_str()) + " focus");
    }
    // Setting attach_ to false makes AddChild refuse the window.
    bool OnAttach() override { return attach_; }
    void Draw() override { journal_->push_back(std::string(GetName().c_str()) + " draw"); }
    void DrawOverChildren() override {
        journal_->push_back(std::string(GetName().c_str()) + " over");
    }

    bool handleMouse_ = false;
    bool handleKeys_ = false;
    bool handleMessages_ = false;
    bool attach_ = true;
    int keepTimer_ = 0;
    std::vector<std::string>* journal_;

private:
    // Writes the point exactly as received, then gives the answer chosen by the test, which
    // decides whether the event counts as handled.
    bool Note(const char* what, const int* p, bool answer) {
        journal_->push_back(std::string(GetName().c_str()) + " " + what + " " +
                            std::to_string(p[0]) + "," + std::to_string(p[1]));
        return answer;
    }
};

// A Lua state for declaration tables.
class TLua {
public:
    TLua() : state_(luaL_newstate()) { luaL_openlibs(state_); }
    // Closing frees all Lua values, so declare a TLua before the tables taken from it; they are
    // then destroyed first.
    ~TLua() { lua_close(state_); }
    // A copy would close the same state twice.
    TLua(const TLua&) = delete;
    TLua& operator=(const TLua&) = delete;

    void Run(const char* code) const {
        // The assertion leaves only this function: after a script error the test is marked failed
        // but its body goes on.
        ASSERT_EQ(luaL_dostring(state_, code), 0) << lua_tostring(state_, -1);
    }
    // The table the expression evaluates to; the caller owns it.
    std::unique_ptr<TLuaTable> Table(const std::string& expression) const {
        // The prefix turns the expression into a chunk whose result is left on the Lua stack,
        // where the TLuaTable constructor finds it. An expression that fails to compile or run
        // gives null.
        const std::string code = "return " + expression;
        if (luaL_dostring(state_, code.c_str()) != 0) return nullptr;
        return std::make_unique<TLuaTable>(state_);
    }
    lua_State* State() const { return state_; }

private:
    lua_State* state_;
};

}  // namespace window_test
