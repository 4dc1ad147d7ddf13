/*
 * Moves the profile names from the settings into the window's slots and the Lua screen script, and
 * answers which slot is checked. Construction publishes three Lua globals that call back through a
 * shared binder; the first fill waits for PostChildrenInit, because it looks up child windows by
 * name. A script can call SetPlayerChoices again at any time while the window lives, so each fill
 * rebuilds every slot from nothing.
 */
#include "game/screen/TChoosePlayer.h"

#include <algorithm>

#include "core/base/Log.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/text/TextMarkup.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "platform/controls/Button.h"
#include "platform/controls/Image.h"
#include "platform/controls/Text.h"
#include "platform/texture/Texture.h"

using VR50::str;

namespace {

constexpr const char* kScriptFunctions[] = {"SetPlayerChoices", "GetCurrentSelectedUser",
                                            "GetSelectedPlayerName"};
constexpr const char* kNameSuffixes[] = {"", "left", "right", "up", "down"};
// Names beyond these have no slot; the script still hears of up to this many.
constexpr int kListedNames = 10;

// Holds the binder of the chooser that bound the globals last. Being weak, it does not keep that
// binder alive.
std::weak_ptr<void> g_boundChooser;

}  // namespace

struct TChoosePlayer::Binder {
    TChoosePlayer* chooser;

    void setPlayerChoices() { chooser->SetPlayerChoices(); }
    int getCurrentSelectedUser() { return chooser->GetCurrentSelectedUser(); }
    str getSelectedPlayerName() { return chooser->GetSelectedPlayerName(); }
};

TChoosePlayer::TChoosePlayer() : binder_(std::make_shared<Binder>(Binder{this})) {
    game::BindGameGlobal("SetPlayerChoices", binder_, &Binder::setPlayerChoices);
    game::BindGameGlobal("GetCurrentSelectedUser", binder_, &Binder::getCurrentSelectedUser);
    game::BindGameGlobal("GetSelectedPlayerName", binder_, &Binder::getSelectedPlayerName);
    g_boundChooser = binder_;
}

TChoosePlayer::~TChoosePlayer() {
    // A later chooser may have bound the same global names already. Clearing them then would cut
    // off the newer window, so only the last one to bind sets them to nil.
    if (g_boundChooser.lock() == binder_) {
        g_boundChooser.reset();
        if (lua_State* state = game::GameScriptState()) {
            for (const char* name : kScriptFunctions) {
                lua_pushnil(state);
                lua_setglobal(state, name);
            }
        }
    }
    binder_.reset();
}

void TChoosePlayer::PostChildrenInit(VR50::TWindowStyle& style) {
    VR50::TWindow::PostChildrenInit(style);
    SetPlayerChoices();
}

void TChoosePlayer::SetPlayerChoices() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    const int count = settings ? settings->GetNumUsers() : 0;
    std::vector<str> names;
    // The list stops at ten names, but the script is still given the full count: with 12 profiles
    // it receives count 12 and a table of 10.
    for (int i = 0; i < count && i < kListedNames; ++i) names.push_back(settings->getUserName(i));
    // Without settings the script is told -1 as the current profile, with a count of 0 and an
    // empty table.
    const int current = settings ? settings->getCurrentUser() : -1;

    if (lua_State* state = game::GameScriptState()) {
        lua_getglobal(state, "UpdatePlayerChoices");
        // The script function is optional; whatever else was fetched is popped below, so the Lua
        // stack keeps its height on this path too.
        if (lua_isfunction(state, -1)) {
            lua_pushnumber(state, current);
            lua_pushnumber(state, count);
            lua_createtable(state, int(names.size()), 0);
            for (size_t i = 0; i < names.size(); ++i) {
                VR50::PushStr(state, names[i]);
                // The value just pushed is on top and the table under it, hence -2; the call pops
                // the value. Lua arrays start at 1, so names[0] goes to entry 1.
                lua_rawseti(state, -2, int(i) + 1);
            }
            // The call takes the function and its three arguments off the stack. Only a failure
            // leaves something behind, the error value, which is popped after logging. The slots
            // are filled either way.
            if (lua_pcall(state, 3, 0, 0) != 0) {
                VR50::LogWarning("Lua Error: %s\n\twhen UpdatePlayerChoices",
                                 lua_isstring(state, -1) ? lua_tostring(state, -1) : "?");
                lua_pop(state, 1);
            }
        } else {
            lua_pop(state, 1);
        }
    }

    // Applies one change to a slot's main text and its four offset copies, so they stay alike.
    // Names the screen lacks are skipped.
    auto nameTexts = [this](int slot, auto&& apply) {
        for (const char* suffix : kNameSuffixes) {
            auto* text = VR50::WindowCast<VR50::TText>(
                FindChildWindow(str::Format("buttonsh%d", slot) + suffix, -1));
            if (text != nullptr) apply(text);
        }
    };
    // All slots are emptied first, so a name from an earlier fill does not linger when there are
    // now fewer profiles.
    for (int slot = 0; slot < kSlots; ++slot) {
        nameTexts(slot, [](VR50::TText* text) {
            text->SetLabel(str());
            text->SetVisible(false);
        });
    }
    // Limits the fill to the slots that exist: 7 names use 5 slots, 3 names leave slots 3 and 4
    // empty and disabled.
    const int used = std::min(int(names.size()), kSlots);
    for (int slot = 0; slot < used; ++slot) {
        // A name is shown letter for letter: never looked up in the strings, never read as markup.
        const str shown = VR50::EscapeLine(names[size_t(slot)]);
        nameTexts(slot, [&](VR50::TText* text) {
            text->SetLabel(shown);
            text->SetVisible(true);
        });
    }
    for (int slot = 0; slot < kSlots; ++slot) {
        VR50::TWindow* button = FindChildWindow(str::Format("button%d", slot), -1);
        if (button == nullptr) continue;
        const bool filled = slot < used;
        button->SetEnabled(filled);
        const char* looks[] = {"buttons/choosename", "buttons/choosenamedown",
                               "buttons/choosenameover"};
        for (int n = 0; n < 3; ++n) {
            auto* image = VR50::WindowCast<VR50::TImage>(
                button->FindChildWindow(str::Format("image%d", n), -1));
            if (image == nullptr) continue;
            // A filled slot gets a different picture for each of its three images; an empty one
            // shows the same "off" picture in all of them.
            image->SetTexture(VR50::TTexture::Get(filled ? looks[n] : "buttons/choosenameoff"),
                              1.0f);
        }
    }
}

int TChoosePlayer::GetCurrentSelectedUser() {
    for (int i = 0; i < kListedNames; ++i) {
        auto* button =
            VR50::WindowCast<VR50::TButton>(FindChildWindow(str::Format("button%d", i), -1));
        if (button != nullptr && button->IsChecked()) return i;
    }
    // Also the answer when no button is checked, so a result of 0 does not prove that the first
    // slot was chosen.
    return 0;
}

str TChoosePlayer::GetSelectedPlayerName() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    return settings ? settings->getUserName(GetCurrentSelectedUser()) : str();
}
