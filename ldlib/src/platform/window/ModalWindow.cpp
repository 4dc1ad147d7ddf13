/*
 * Runs one modal level's input and messages. OnKeyDown looks a key up among the hot keys and
 * presses the named button. OnChar gives Enter and Escape to the default and cancel buttons that
 * FindDefault collects from the tree, and falls back to a kDefaultAction message. OnMessage pops
 * levels and opens addresses. The host reached through TModalHost::Get() may be null, so each use
 * tests it. Hot keys match only because SetHotKey and OnKeyDown pass their text through the same
 * NormalizeHotKey.
 */
#include "platform/window/ModalWindow.h"

#include <string>

#include "core/base/Log.h"
#include "core/files/Settings.h"
#include "core/script/Message.h"
#include "platform/app/Platform.h"
#include "platform/controls/Button.h"
#include "platform/window/ModalHost.h"
#include "platform/window/WindowSpider.h"

namespace VR50 {

namespace {

// Its address is the class identity. Called through CreateWindowOfClass it yields null, so a modal
// level cannot be created by id.
TWindow* ModalIdentity() {
    return nullptr;
}

// The two helpers below cast without a check, so a window must pass this test before it reaches
// them.
bool IsButton(TWindow* window) {
    return WindowCast<TButton>(window) != nullptr;
}
void ActivateButton(TWindow* window) {
    (void)static_cast<TButton*>(window)->Activate();
}
bool DoButtonCommand(TWindow* window) {
    return static_cast<TButton*>(window)->DoCommand();
}

// Finds the level's active default and cancel buttons; a later match replaces an earlier one.
class FindDefault : public TWindowSpider {
public:
    // Inactive buttons are passed over, so a disabled or hidden default button leaves Enter to the
    // fallback message.
    bool Visit(TWindow* window) override {
        if (IsButton(window)) {
            if ((window->GetFlags() & kButtonDefault) != 0 && window->IsActive()) {
                defaultButton_ = window;
            }
            if ((window->GetFlags() & kButtonCancel) != 0 && window->IsActive()) {
                cancelButton_ = window;
            }
            // Ends the walk over these siblings only; the result of the nested walk below is not
            // handed up.
            if (defaultButton_ != nullptr && cancelButton_ != nullptr) return false;
        }
        window->Walk(this, false);
        return true;
    }

    // Both stay null when no active button matches, which OnChar reads as having nothing to press.
    TWindow* defaultButton_ = nullptr;
    TWindow* cancelButton_ = nullptr;
};

// `at` may equal the text's length, but beyond it compare throws; NormalizeHotKey only advances
// past words it has matched.
bool StartsWith(const std::string& text, size_t at, const char* word) {
    return text.compare(at, std::char_traits<char>::length(word), word) == 0;
}

}  // namespace

TModalWindow::TModalWindow() = default;

// The message goes out while the identity can still be read. The tasks go before the base
// destructor deletes the children, and each timer task that dies clears its window's link to it.
TModalWindow::~TModalWindow() {
    if (TModalHost* manager = TModalHost::Get()) {
        manager->PostMessage(new TMessage(TMessage::kModalClosed, GetIdString(), 0));
    }
    DeleteAllTasks();
    hotKeys_.clear();
}

const char* TModalWindow::GetClassName() const {
    return "TModalWindow";
}
bool TModalWindow::IsKindOf(TWindowClassId id) const {
    return id == ClassId() || TWindowModalBase::IsKindOf(id);
}
// Gives the same answer as IsKindOf, so the identity of a base class matches here too.
bool TModalWindow::IsClass(TWindowClassId id) const {
    return IsKindOf(id);
}
TWindowClassId TModalWindow::ClassId() {
    return &ModalIdentity;
}

bool TModalWindow::OnAttach() {
    GetClock()->Resume();
    return true;
}

// Fitting comes first because the base call reads the placement, and centring needs a size: fitted
// to 300 wide, a plain x of 400 with centre alignment becomes 250.
void TModalWindow::PostChildrenInit(TWindowStyle& style) {
    FitToChildren();
    TWindow::PostChildrenInit(style);
}

bool TModalWindow::OnMessage(TMessage* message) {
    if (message->type_ == TMessage::kCloseWindow) {
        if (message->name_.IsEmpty()) return false;
        // Popping may end this very level, so no member is touched afterwards.
        if (TModalHost* manager = TModalHost::Get()) {
            manager->DoPopModal(message->name_);
        }
        return true;
    }
    // Tested on the name alone, for every type other than kCloseWindow.
    if (message->name_.Substr(0, 5) == "http=") {
        const str url = message->name_.Substr(5);
        // The platform opens only http and https addresses.
        if (url.IsNotEmpty()) {
            if (TPlatform* platform = TPlatform::Get()) platform->LaunchUrl(url);
        }
        return true;
    }
    return false;
}

// False when the focus is already in place, so the click counts as unhandled.
bool TModalWindow::OnMouseDown(int*) {
    TModalHost* manager = TModalHost::Get();
    TWindow* focus = GetFocusWindow();
    if (manager == nullptr || focus == nullptr || manager->GetFocusWindow() == focus) return false;
    manager->SetFocus(focus);
    return true;
}

bool TModalWindow::OnChar(str text) {
    TModalHost* manager = TModalHost::Get();
    TWindow* focus = manager != nullptr ? manager->GetFocusWindow() : nullptr;
    // The serial is kept because the pointer may be stale once a button command has run.
    const unsigned focusId = focus != nullptr ? focus->GetId() : 0;
    const unsigned c = text.IsEmpty() ? 0 : text.CharAt(0);
    // 13 is Enter and 27 is Escape; every other character is left unhandled.
    if (c != 13 && c != 27) return false;
    auto* message = new TMessage(TMessage::kDefaultAction, str(), 0);
    FindDefault spider;
    Walk(&spider, false);
    // A command that answers false falls through to the message, which is deleted here only when a
    // button did the work.
    if (spider.defaultButton_ != nullptr && c == 13 && DoButtonCommand(spider.defaultButton_)) {
        delete message;
        return true;
    }
    if (spider.cancelButton_ != nullptr && c == 27 && DoButtonCommand(spider.cancelButton_)) {
        delete message;
        return true;
    }
    // Found again by serial: a button's command may have ended the window's life meanwhile.
    if (focus != nullptr) focus = TWindow::FindById(focusId);
    (focus != nullptr ? focus : this)->SendMessage(message);
    return true;
}

// The modifiers are added in the order NormalizeHotKey emits them. An exact entry wins; otherwise
// an "@" entry matches whatever modifiers are held, so "@A" answers ctrl with the key named A when
// there is no "ctrl-A".
bool TModalWindow::OnKeyDown(char key, int modifiers) {
    const int code = static_cast<signed char>(key);
    str text;
    if ((modifiers & 1) != 0) text += "shift-";
    if ((modifiers & 2) != 0) text += "ctrl-";
    if ((modifiers & 4) != 0) text += "alt-";
    const str name = KeyNameFromCode(code);
    text += name;
    auto found = hotKeys_.find(NormalizeHotKey(text));
    if (found == hotKeys_.end()) found = hotKeys_.find("@" + name);
    if (found == hotKeys_.end()) return false;
    // Copied because the button's action may change the map or end this window.
    const str button = found->second;
    PressHotKeyButton(button);
    SetSwallowNextChar(true);
    return true;
}

void TModalWindow::OnFocus(TWindow*) {
    TWindow* focus = GetFocusWindow();
    // Without the second test a level that is its own focus window would hand the focus back to
    // itself.
    if (focus == nullptr || focus == this) return;
    if (TModalHost* manager = TModalHost::Get()) manager->SetFocus(focus);
}

// Spellings that normalise alike share one entry, and the later registration replaces the earlier.
void TModalWindow::SetHotKey(const str& key, const str& buttonName) {
    const str normal = NormalizeHotKey(key);
    if (buttonName.IsEmpty()) {
        hotKeys_.erase(normal);
    } else {
        hotKeys_[normal] = buttonName;
    }
}

// "Alt-Control-x" is lowered, yields the prefix "ctrl-alt-", has 4 and then 8 characters skipped,
// and its last letter raised: "ctrl-alt-X".
str TModalWindow::NormalizeHotKey(const str& key) {
    std::string text(key.View());
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    std::string prefix;
    size_t at = 0;
    // A lone "@" is the key itself, not the prefix.
    if (text.size() > 1 && text[0] == '@') {
        prefix = "@";
        at = 1;
    } else {
        if (text.find("shift-") != std::string::npos) prefix += "shift-";
        if (text.find("ctrl-") != std::string::npos || text.find("control-") != std::string::npos) {
            prefix += "ctrl-";
        }
        if (text.find("alt-") != std::string::npos) prefix += "alt-";
        // Repeats until no modifier starts at `at`, so order and duplicates do not matter:
        // "ctrl-ctrl-x" gives "ctrl-X".
        for (bool more = true; more;) {
            more = false;
            for (const char* word : {"shift-", "ctrl-", "control-", "alt-"}) {
                if (StartsWith(text, at, word)) {
                    at += std::char_traits<char>::length(word);
                    more = true;
                }
            }
        }
    }
    str rest(text.c_str() + at, static_cast<int>(text.size() - at));
    // Only a single letter is raised; longer names stay lower case, as "F5" becomes "f5".
    if (rest.Length() == 1) {
        std::string one(rest.View());
        if (one[0] >= 'a' && one[0] <= 'z') one[0] = static_cast<char>(one[0] - 'a' + 'A');
        rest = str(one);
    }
    return str(prefix) + rest;
}

void TModalWindow::PressHotKeyButton(const str& buttonName) {
    // The first window of that name decides, the level itself included; if it is not a button, the
    // search does not go on.
    TWindow* window = FindChildWindow(buttonName, -1);
    if (window == nullptr || !IsButton(window)) {
        WriteLogLine(
            str::Format("ERROR: Hot key button not found. Button:'%s'", buttonName.c_str()));
        return;
    }
    ActivateButton(window);
}

}  // namespace VR50
