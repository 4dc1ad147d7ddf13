// Headless backend: deterministic clock, no native windows, clipboard and URL launches kept in
// memory. Tests drive it through win32_null.h.
#include "oslayer/win32/win32_null.h"

#include <utility>

#include "oslayer/win32/win32_backend.h"

namespace win32::detail {
namespace {

// Imitates a display with plain fields: time is a counter moved by sleeps, waits and test calls,
// and window changes succeed without effect, except that Raise queues activation messages. Open
// publishes the object through gNull and Close withdraws it. The functions in win32::null reach
// the fields through that pointer or pass input on to the core, and while it is null they do
// nothing or return empty values.
class NullBackend;
NullBackend* gNull = nullptr;

class NullBackend final : public Backend {
public:
    const char* Name() const override { return "null"; }
    bool Open() override {
        gNull = this;
        return true;
    }
    void Close() override {
        // Clears the pointer only if it is still this object's, so closing one backend does not
        // cut off another opened after it.
        if (gNull == this) gNull = nullptr;
    }

    std::uint64_t NowNs() const override { return nowNs_; }
    // Widened before multiplying: 5000 ms is 5,000,000,000 ns, which does not fit in 32 bits.
    void SleepMs(DWORD ms) override { nowNs_ += std::uint64_t{ms} * 1000000u; }
    void Pump() override {}
    // A finite wait uses up its whole timeout at once: Wait(16) adds 16,000,000 ns and returns
    // without pausing the thread.
    bool Wait(DWORD timeoutMs) override {
        if (timeoutMs == 0xFFFFFFFFu) return false;  // nothing could ever arrive
        SleepMs(timeoutMs);
        return true;
    }

    void Wake() override {}

    bool CreateNative(WindowRec&) override { return true; }
    void DestroyNative(WindowRec&) override {}
    void ApplyVisible(WindowRec&) override {}
    void ApplyRect(WindowRec&) override {}
    void ApplyTitle(WindowRec&) override {}
    void Raise(WindowRec& w) override {
        // Same messages and order as the SDL backend queues when a window gains focus.
        QueueSent(w.handle, WM_ACTIVATEAPP, TRUE, 0);
        QueueSent(w.handle, WM_ACTIVATE, WA_ACTIVE, 0);
    }

    void ApplyCursorVisible(bool visible) override { cursorVisible_ = visible; }
    void WarpCursor(const WindowRec*, int, int) override {}
    void Capture(bool) override {}

    // Presence follows from the text, so storing an empty string counts as having none.
    bool HasClipboardText() override { return !clipboard_.empty(); }
    std::string ClipboardText() override { return clipboard_; }
    bool SetClipboardText(const std::string& utf8) override {
        clipboard_ = utf8;
        return true;
    }

    void DesktopSize(int* width, int* height) override {
        *width = desktopW_;
        *height = desktopH_;
    }
    bool OpenUrl(const std::string& url) override {
        urls_.push_back(url);
        return true;
    }

    // Starts away from zero so that code subtracting start times sees ordinary values.
    std::uint64_t nowNs_ = 1000ull * 1000000u;
    bool cursorVisible_ = true;
    std::string clipboard_;
    int desktopW_ = 1024;
    int desktopH_ = 768;
    std::vector<std::string> urls_;
};

}  // namespace

std::unique_ptr<Backend> MakeNullBackend() {
    return std::make_unique<NullBackend>();
}

}  // namespace win32::detail

namespace win32::null {

using detail::gNull;

void AdvanceClock(DWORD ms) {
    if (gNull) gNull->SleepMs(ms);
}

// Queues no WM_DISPLAYCHANGE; a test that needs the message sends it with InjectSent.
void SetDesktopSize(int width, int height) {
    if (!gNull) return;
    gNull->desktopW_ = width;
    gNull->desktopH_ = height;
}

void InjectInput(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (gNull) detail::PostInput(hwnd, message, wParam, lParam);
}

void InjectSent(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (gNull) detail::QueueSent(hwnd, message, wParam, lParam);
}

void InjectMouseInside(HWND hwnd, bool inside) {
    if (gNull) detail::NoteMouseInside(hwnd, inside);
}

std::vector<std::string> TakeOpenedUrls() {
    if (!gNull) return {};
    // Swaps in an empty list, so each URL is handed out once.
    return std::exchange(gNull->urls_, {});
}

bool CursorVisible() {
    // False also when this backend is not open, so it does not by itself prove that the cursor was
    // hidden.
    return gNull && gNull->cursorVisible_;
}

std::string ClipboardText() {
    return gNull ? gNull->clipboard_ : std::string();
}

}  // namespace win32::null
