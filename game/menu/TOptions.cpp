/*
 * Moves the sound and display settings between KScriptInterface, its preferences and the screen's
 * controls. Building the screen loads the stored values into the boxes and sliders; a slider's
 * change message then goes through OnMessage to the sound manager, which changes what is heard but
 * stores nothing. Levels reach the preferences only through SaveVolumes, which the script calls by
 * its global name. A file-level weak pointer remembers the screen bound last, for the static
 * display refresh and for the cleanup of that global.
 */
#include "game/menu/TOptions.h"

#include <lua.hpp>

#include "core/base/Log.h"
#include "core/files/PrefsDB.h"
#include "core/script/Message.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/menu/MenuWindows.h"
#include "platform/app/GameState.h"
#include "platform/app/Platform.h"
#include "platform/controls/Button.h"
#include "platform/controls/Slider.h"
#include "platform/sound/SoundManager.h"

namespace {

constexpr const char* kEffectsSlider = "sfxlevelslider";
constexpr const char* kMusicSlider = "musiclevelslider";

// Refers to the binder of the screen built last. Being weak, it does not keep the binder alive,
// and it is untyped because Binder is private to TOptions.
std::weak_ptr<void> g_boundOptions;

VR50::TPrefsDB* Prefs() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    return settings != nullptr ? settings->getPrefs() : nullptr;
}

// The options' profile: the current player's, or the installation's common values before there
// is one.
int Player() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    return settings != nullptr ? settings->getCurrentUser() : VR50::TPrefsDB::kGlobal;
}

VR50::TSlider* FindSlider(VR50::TWindow* root, const char* name) {
    return VR50::WindowCast<VR50::TSlider>(menu::Find(root, name));
}

void Check(VR50::TWindow* root, const char* name, bool on) {
    if (auto* box = VR50::WindowCast<VR50::TButton>(menu::Find(root, name))) box->SetChecked(on);
}

}  // namespace

struct TOptions::Binder {
    TOptions* options;
    void saveVolumes() { options->SaveVolumes(); }
};

TOptions::TOptions() : binder_(std::make_shared<Binder>(Binder{this})) {
    game::BindGameGlobal("SaveVolumes", binder_, &Binder::saveVolumes);
    g_boundOptions = binder_;
}

// The script global is cleared only if it still belongs to this screen. Should a second options
// screen be built before this one is destroyed, its constructor has already rebound "SaveVolumes",
// and setting nil here would cut off the newer screen.
TOptions::~TOptions() {
    if (KScriptInterface* settings = KScriptInterface::getInstance()) settings->writeFlashVolume();
    if (g_boundOptions.lock() == binder_) {
        g_boundOptions.reset();
        if (lua_State* state = game::GameScriptState()) {
            lua_pushnil(state);
            lua_setglobal(state, "SaveVolumes");
        }
    }
    binder_.reset();
}

void TOptions::PostChildrenInit(VR50::TWindowStyle& style) {
    KScriptInterface* settings = KScriptInterface::getInstance();
    VR50::TPrefsDB* prefs = Prefs();
    CheckDisplayBoxes();
    Check(this, "mutebox", prefs != nullptr && prefs->GetInt("soundoff", 0, Player()) == 1);
    Check(this, "customcursor", settings != nullptr && settings->useCustomCursor());
    // Levels are stored in thousandths of the slider's value, so the default 750 becomes 0.75.
    // Without preferences the default is used.
    const auto level = [prefs](const char* key) {
        return float(prefs != nullptr ? prefs->GetInt(key, kDefaultLevel, Player())
                                      : kDefaultLevel) /
               1000.0f;
    };
    // Not silent: each slider's change message applies the stored level to its group.
    if (VR50::TSlider* slider = FindSlider(this, kEffectsSlider)) {
        slider->SetValue(level("soundlevel"), false);
    }
    if (VR50::TSlider* slider = FindSlider(this, kMusicSlider)) {
        slider->SetValue(level("musiclevel"), false);
    }
    VR50::TWindow::PostChildrenInit(style);
}

void TOptions::CheckDisplayBoxes() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    Check(this, "fullscreen", settings != nullptr && settings->isFullScreen());
    Check(this, "letterbox", settings != nullptr && settings->isLetterbox());
}

// Does nothing when no options screen is bound. The cast back to Binder holds because the
// constructor stores no other type in the weak pointer.
void TOptions::ShowDisplayMode() {
    if (const std::shared_ptr<void> bound = g_boundOptions.lock()) {
        static_cast<Binder*>(bound.get())->options->CheckDisplayBoxes();
    }
}

// The sender's name picks the sound group. Messages from other sliders keep group -1 and are
// reported as not handled.
bool TOptions::OnMessage(VR50::TMessage* message) {
    if (message == nullptr || message->type_ != VR50::TMessage::kSliderValChanged) return false;
    int group = -1;
    if (message->name_ == kEffectsSlider) group = 0;
    if (message->name_ == kMusicSlider) group = 1;
    VR50::TSlider* slider = group >= 0 ? FindSlider(this, message->name_.c_str()) : nullptr;
    if (slider == nullptr) return false;
    if (VR50::TSoundManager* sound = VR50::TSoundManager::Instance()) {
        sound->SetGroupVolume(group, slider->GetValue());
    }
    return true;
}

VR50::str TOptions::FlashVolumeRow(const char* label, int volume) {
    return KScriptInterface::flashVolumeRow(label, volume);
}

// A missing slider leaves its stored level as it was. The published volume is read back from the
// preferences, so it must come after the music level is stored: a slider at 0.75 is saved as 750
// and published as 75. While the game is muted 0 is published, but the stored levels stay
// untouched.
void TOptions::SaveVolumes() {
    VR50::TPrefsDB* prefs = Prefs();
    if (prefs == nullptr) return;
    if (VR50::TSlider* slider = FindSlider(this, kEffectsSlider)) {
        prefs->SetInt("soundlevel", int(double(slider->GetValue()) * 1000.0), Player(), true);
    }
    if (VR50::TSlider* slider = FindSlider(this, kMusicSlider)) {
        prefs->SetInt("musiclevel", int(double(slider->GetValue()) * 1000.0), Player(), true);
    }
    VR50::TGameState* hub = VR50::TGameState::Instance();
    int volume = 0;
    if (hub == nullptr || !hub->QueryMuteGame()) {
        volume = prefs->GetInt("musiclevel", kDefaultLevel, Player()) / 10;
    }
    if (KScriptInterface* settings = KScriptInterface::getInstance()) {
        settings->publishFlashVolume("FLASH_volume", volume);
    }
}
