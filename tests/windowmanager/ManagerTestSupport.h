// Runs the engine headless with a 640x480 screen whose events go to the window manager, so the
// tests drive the real dispatch with injected window messages.
#pragma once

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "core/script/Message.h"
#include "oslayer/win32/win32.h"
#include "oslayer/win32/win32_null.h"
#include "platform/EngineHarness.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/window/ModalWindow.h"
#include "platform/window/WindowManager.h"
#include "window/WindowTestSupport.h"

namespace manager_test {

using namespace VR50;
using window_test::TProbe;

inline TWindowManager* Manager() {
    return TWindowManager::Instance();
}

inline bool Has(const std::vector<std::string>& journal, const std::string& line) {
    return std::find(journal.begin(), journal.end(), line) != journal.end();
}

// A modal level that writes the messages it sees into the journal before handling them itself.
class TRecordingModal : public TModalWindow {
public:
    TRecordingModal(std::vector<std::string>* journal, const char* name) : journal_(journal) {
        SetName(name);
    }
    ~TRecordingModal() override { journal_->push_back("delete " + std::string(GetName().c_str())); }
    bool OnMessage(TMessage* m) override {
        journal_->push_back(std::string(GetName().c_str()) + " msg " + std::to_string(m->type_) +
                            ":" + m->name_.c_str());
        return TModalWindow::OnMessage(m);
    }
    void OnModalPopped() override {
        journal_->push_back(std::string(GetName().c_str()) + " popped");
    }
    void Draw() override { journal_->push_back(std::string(GetName().c_str()) + " draw"); }

    std::vector<std::string>* journal_;
};

// A probe that also hears OnModalPopped and may take the focus when clicked.
class TFocusProbe : public TProbe {
public:
    TFocusProbe(std::vector<std::string>* journal, const char* name, TRect rect, bool takesFocus)
        : TProbe(journal, name, rect) {
        if (takesFocus) AddFixedFlags(kWindowTakesFocus);
    }
    void OnModalPopped() override {
        journal_->push_back(std::string(GetName().c_str()) + " popped");
    }
};

class ManagerTest : public platform_test::EngineTest {
protected:
    // Runs body inside the game's init with the screen installed; events go to the manager.
    void WithScreen(const std::function<void()>& body) {
        game_.event = [](TPlatformEvent& e) {
            Manager()->HandleEvent(e);
            return true;
        };
        game_.init = [&](const char*) {
            TPlatform::Get()->SetDisplayMode(640, 480, false, false, 0);
            hwnd_ = TPlatform::Get()->GetData()->GetWindow();
            SetSwallowNextChar(false);  // process-wide: an earlier test may have left it up
            Pump();
            body();
            return false;
        };
        Run("");
    }

    // One pass of the loop over what is waiting, then the queued event records.
    static void Pump() {
        win32::MSG m;
        while (win32::PeekMessage(&m, nullptr, 0, 0, win32::PM_REMOVE)) {
            win32::TranslateMessage(&m);
            win32::DispatchMessage(&m);
        }
        TPlatform::Get()->GetData()->DispatchEvents();
    }

    void Send(win32::UINT message, win32::WPARAM wParam, win32::LPARAM lParam) {
        win32::null::InjectInput(hwnd_, message, wParam, lParam);
        Pump();
    }
    void Move(int x, int y) { Send(win32::WM_MOUSEMOVE, 0, win32::MAKELPARAM(x, y)); }
    void Down(int x, int y) {
        Send(win32::WM_LBUTTONDOWN, win32::MK_LBUTTON, win32::MAKELPARAM(x, y));
    }
    void Up(int x, int y) { Send(win32::WM_LBUTTONUP, 0, win32::MAKELPARAM(x, y)); }
    void Click(int x, int y) {
        Down(x, y);
        Up(x, y);
    }
    void Type(int c) { Send(win32::WM_CHAR, c, 0); }

    // A new level pushed on the stack, owned by the tree from now on.
    TRecordingModal* PushLevel(const char* name) {
        auto* level = new TRecordingModal(&journal_, name);
        Manager()->PushModal(level);
        return level;
    }

    std::vector<std::string> Take() {
        std::vector<std::string> taken;
        taken.swap(journal_);
        return taken;
    }

    win32::HWND hwnd_ = nullptr;
    std::vector<std::string> journal_;
};

}  // namespace manager_test
