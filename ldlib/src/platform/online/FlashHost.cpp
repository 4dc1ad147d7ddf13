/*
 * Runs the set-up and take-down around a Flash movie: Start checks the installation, hides the
 * cursor, loads the control, checks the player version and the movie file, then switches the
 * platform to dialog box mode. Stop undoes this and paints over the movie's place. The cursor
 * state saved before hiding links the two, and each failure in Start after that point restores it.
 * A small adapter offers the same host to window scripts.
 */
#include "platform/online/FlashHost.h"

#include <unistd.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/base/Log.h"
#include "core/files/File.h"
#include "core/files/Settings.h"
#include "core/files/StringTable.h"
#include "oslayer/flash/flash.h"
#include "platform/app/Platform.h"
#include "platform/app/PlatformData.h"
#include "platform/online/SimpleHttp.h"
#include "platform/render/Renderer.h"
#include "platform/window/ScreenWindow.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace VR50 {
namespace {

constexpr int kMinimumVersion = 4;
constexpr int kMinimumVersionWithVars = 6;

// Read anew on each call, so Start notices a change made while the control or the movie is being
// set up.
bool DxBroken() {
    return GetSetting("dxbroken", "").ToInt() != 0;
}

class TFlashMovieHost : public TScriptMovieHost {
public:
    explicit TFlashMovieHost(const str& movie) : host_(movie) {}
    // Scripts have no say in looping: the first argument is fixed at false, and the other two pass
    // through.
    bool Start(bool translate, bool allowInput) override {
        return host_.Start(false, translate, allowInput);
    }
    void Stop() override { host_.Stop(); }
    // The cast is needed because the host's IsPlaying is not const; it changes nothing in the
    // host.
    bool IsPlaying() const override { return const_cast<TFlashHost&>(host_).IsPlaying(); }
    bool IsAvailable() const override { return host_.IsAvailable(); }
    str GetVariable(const str& name, const str& defaultValue) override {
        return host_.GetVariable(name, defaultValue);
    }
    void SetVariable(const str& name, const str& value) override { host_.SetVariable(name, value); }

private:
    TFlashHost host_;
};

}  // namespace

std::unique_ptr<TScriptMovieHost> MakeFlashMovieHost(const str& movie) {
    return std::make_unique<TFlashMovieHost>(movie);
}

// The cursor state is taken here as well as in Start, because the destructor runs Stop, which sets
// the cursor from it even if Start was never called or returned early.
TFlashHost::TFlashHost(const str& movie) : movie_(movie) {
    if (TPlatform* platform = TPlatform::Get()) {
        if (TPlatformData* data = platform->GetData()) cursorWasShown_ = data->IsCursorVisible();
    }
}

TFlashHost::~TFlashHost() {
    Stop();
}

bool TFlashHost::IsFlashInstalled() {
    const std::string path = flash::QueryControlServerPath();
    return !path.empty() && ::access(path.c_str(), R_OK) == 0;
}

bool TFlashHost::Start(bool loop, bool passVars, bool interactive) {
    // These two tests come before the cursor is touched, so they can return without undoing
    // anything.
    if (!IsFlashInstalled()) return false;
    if (DxBroken()) return false;
    TPlatform* platform = TPlatform::Get();
    if (platform != nullptr) {
        // The cursor may have changed since construction, so its state is taken again, before it
        // is hidden.
        if (TPlatformData* data = platform->GetData()) cursorWasShown_ = data->IsCursorVisible();
        platform->ShowCursor(false);
    }
    auto restoreCursor = [&] {
        if (platform != nullptr) platform->ShowCursor(cursorWasShown_);
    };
    if (!flash::LoadControlHost() || DxBroken()) {
        restoreCursor();
        return false;
    }
    int minimum = passVars ? kMinimumVersionWithVars : kMinimumVersion;
    const str forced = GetSetting(kSettingFlashMajorVersion, "");
    // The setting can raise the required version but not lower it: with variables passed, 8 makes
    // it 8, while 5 leaves it at 6.
    if (forced.IsNotEmpty() && forced.ToInt() > minimum) minimum = forced.ToInt();
    // LoadMovie runs only when the player is recent enough, so an old player builds no variables.
    const bool ok = flash::GetPlayerMajorVersion() >= minimum && LoadMovie(loop, passVars);
    controlCreated_ = ok;
    interactive_ = false;
    if (!ok) {
        restoreCursor();
        return false;
    }
    if (platform != nullptr) platform->SetDialogBoxMode(true);
    interactive_ = interactive;
    if (DxBroken()) {
        // Dialog box mode is already on here, so restoring the cursor alone would not be enough;
        // Stop takes back both.
        Stop();
        return false;
    }
    return true;
}

bool TFlashHost::LoadMovie(bool, bool passVars) {
    // The movie must exist under "assets/" or under its own name.
    if (!FileExists(str("assets/") + movie_) && !FileExists(movie_)) return false;
    if (passVars) {
        TPlatform* platform = TPlatform::Get();
        flashVars_ = BuildFlashVars(platform != nullptr ? platform->GetStringTable() : nullptr);
    }
    return true;
}

str TFlashHost::BuildFlashVars(TStringTable* table) {
    if (table == nullptr) return str();
    std::vector<str> labels;
    table->GetFlashLabels(labels);
    str vars;
    std::size_t passed = 0;
    for (std::size_t i = 0; i < labels.size(); ++i) {
        std::string_view name = labels[i].View();
        // Searching backwards from position 0 can match only at the start, so a label with
        // "FLASH_" further in keeps its whole name.
        if (name.rfind("FLASH_", 0) == 0) name.remove_prefix(6);
        const str value = UrlEncode(table->GetString(labels[i]));
        std::string pair = vars.IsEmpty() ? "" : "&";
        pair.append(name).append(1, '=').append(value.View());
        // The first pair that does not fit ends the loop, so later labels are left out even if
        // they are shorter. If label 7 of 10, counted from 0, does not fit, 3 are reported.
        if (!vars.AppendWithin(pair, kMaxFlashVarsBytes)) {
            passed = labels.size() - i;
            break;
        }
    }
    if (passed > 0) {
        WriteLogLine(str::Format("Flash variables: %zu of %zu labels left out, past %u bytes",
                                 passed, labels.size(), unsigned(kMaxFlashVarsBytes)));
    }
    return vars;
}

bool TFlashHost::IsPlaying() {
    return false;  // no control answers "Playing"
}

str TFlashHost::GetVariable(const str&, const str& defaultValue) {
    return defaultValue;
}

void TFlashHost::SetVariable(const str&, const str&) {}

// Does not ask whether Start succeeded, so every step must also hold for a host that never
// started. That is why platform, window manager, screen and renderer are each tested for null.
void TFlashHost::Stop() {
    TPlatform* platform = TPlatform::Get();
    if (platform != nullptr && platform->GetWindowManager() != nullptr) {
        platform->SetDialogBoxMode(false);
    }
    controlCreated_ = false;
    // The movie drew over the game window outside the renderer: paint its place over with the
    // screen window's colour at once, rather than leave the last movie frame up until the game
    // draws again.
    TWindowManager* manager = platform != nullptr ? platform->GetWindowManager() : nullptr;
    TModalWindow* screen = manager != nullptr ? manager->GetRootWindow() : nullptr;
    TRenderer* renderer = TRenderer::Existing();
    // BeginDraw comes last in the condition, so a frame is begun only when it will be painted and
    // ended, and not inside one already being drawn.
    if (screen != nullptr && renderer != nullptr && !renderer->IsDrawing() &&
        renderer->BeginDraw()) {
        TScreen* root = WindowCast<TScreen>(screen);
        // If the root window is not a TScreen there is no clear colour to ask for, and black is
        // used.
        renderer->FillRect(screen->GetScreenRect(),
                           root != nullptr ? root->GetClearColor() : TColorF(0, 0, 0, 1));
        renderer->EndDraw(1);
    }
    if (platform != nullptr) platform->ShowCursor(cursorWasShown_);
    interactive_ = false;
}

}  // namespace VR50
