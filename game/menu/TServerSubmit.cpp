/*
 * Runs a score submission from form to result. SetupVars first puts the form's starting values
 * into script globals; the script then calls SubmitToServer, which starts the client's request and
 * a timer. OnTimer polls that request until it ends, then either shows the error controls or sets
 * the script's return value and pops the modal screen. In the meantime OnMessage keeps the submit
 * button's visibility in step with the text fields.
 */
#include "game/menu/TServerSubmit.h"

#include <lua.hpp>

#include "core/files/PrefsDB.h"
#include "core/script/LuaObjectWrapper.h"
#include "core/script/Message.h"
#include "core/text/TextMarkup.h"
#include "game/core/KScriptInterface.h"
#include "game/core/ScriptBinding.h"
#include "game/menu/MenuWindows.h"
#include "platform/controls/Button.h"
#include "platform/controls/Text.h"
#include "platform/online/LdHiscores.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowModalBase.h"

namespace {

constexpr const char* kAnonName = "_anonusername";
constexpr const char* kSubmitButton = "submittoserver";

// Tells a closing dialog whether "SubmitToServer" is still bound to it or already to a newer one.
std::weak_ptr<void> g_boundDialog;

VR50::TLdHiscores* Client() {
    KScriptInterface* settings = KScriptInterface::getInstance();
    return settings != nullptr ? settings->getMedalData() : nullptr;
}

void SetGlobal(lua_State* state, const char* name, const VR50::str& value) {
    VR50::PushStr(state, value);
    lua_setglobal(state, name);
}

// Pass text as VR50::str, not as a bare literal: a char pointer converts to bool more readily than
// to a class type, so it would land in this overload.
void SetGlobal(lua_State* state, const char* name, bool value) {
    lua_pushboolean(state, value ? 1 : 0);
    lua_setglobal(state, name);
}

// A call without an argument reads as false, which selects the mode that also sets the eligible
// score. The useful results are the globals; the returned string only gives the script a value.
int SetupVarsFromLua(lua_State* state) {
    TServerSubmit::SetupVars(lua_toboolean(state, 1) != 0);
    lua_pushstring(state, "");
    return 1;
}

bool HasText(VR50::TWindow* root, const char* name) {
    VR50::TText* edit = menu::FindText(root, name);
    return edit != nullptr && edit->GetLabel().IsNotEmpty();
}

}  // namespace

struct TServerSubmit::Binder {
    TServerSubmit* dialog;

    void submit(VR50::str name, VR50::str account, VR50::str password, bool remember, bool medals) {
        dialog->SubmitToServer(name, account, password, remember, medals);
    }
};

// The two registrations are independent, but the script state must already exist when this runs,
// or the script does not get its setup function.
void TServerSubmit::Register() {
    if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
        manager->AddWindowType("SubmitWindow", ClassId());
    }
    if (lua_State* state = game::GameScriptState()) {
        lua_register(state, "GetLuaServerSubmitSetupVars", SetupVarsFromLua);
    }
}

// Globals outlive a dialog, so the fields are written even when there is nothing to offer: with no
// saved account, the account and password are replaced by empty strings and gRemember becomes
// false. gEligibleScore is the exception, left as it was in medals mode. The player number -1 is
// never used for a lookup, since without settings there are no preferences either.
void TServerSubmit::SetupVars(bool medalsMode) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return;
    KScriptInterface* settings = KScriptInterface::getInstance();
    VR50::TPrefsDB* prefs = settings != nullptr ? settings->getPrefs() : nullptr;
    const int player = settings != nullptr ? settings->getCurrentUser() : -1;
    SetGlobal(state, "gNameEdit",
              prefs != nullptr ? prefs->GetValue(kAnonName, "", player) : VR50::str());
    // The name the form offers when none was sent before: the player's own.
    SetGlobal(state, "gPlayerName",
              settings != nullptr ? settings->getCurrentUserName() : VR50::str());
    VR50::TLdHiscores* client = Client();
    VR50::str account;
    VR50::str password;
    const bool saved = client != nullptr && client->GetSavedAccount(&account, &password);
    SetGlobal(state, "gAccountEdit", saved ? account : VR50::str());
    SetGlobal(state, "gPassEdit", saved ? password : VR50::str());
    SetGlobal(state, "gRemember", saved);
    SetGlobal(state, "gMedalsMode", medalsMode);
    if (!medalsMode) {
        int score = 0;
        // The score is set back to 0 on failure, so a value written by an unsuccessful call cannot
        // reach the form.
        if (client == nullptr || !client->GetEligibleScore(2, &score, nullptr, nullptr)) score = 0;
        lua_pushnumber(state, score);
        lua_setglobal(state, "gEligibleScore");
    }
}

TServerSubmit::TServerSubmit()
    : client_(Client()), binder_(std::make_shared<Binder>(Binder{this})) {
    game::BindGameGlobal("SubmitToServer", binder_, &Binder::submit);
    g_boundDialog = binder_;
}

// Sets the global to nil only while this dialog is the one bound last. If another dialog was built
// in the meantime, the global is already bound to that one and must stay.
TServerSubmit::~TServerSubmit() {
    if (g_boundDialog.lock() == binder_) {
        g_boundDialog.reset();
        if (lua_State* state = game::GameScriptState()) {
            lua_pushnil(state);
            lua_setglobal(state, "SubmitToServer");
        }
    }
    binder_.reset();
}

// A non-empty account takes precedence, and the plain name is then neither sent nor stored.
// Otherwise the name is saved for the current player, where SetupVars finds it for the next form,
// and the remember choice is not used. The timer starts even without a client: the first tick then
// reports a failure, so the user gets an answer instead of an endless wait.
void TServerSubmit::SubmitToServer(const VR50::str& name, const VR50::str& account,
                                   const VR50::str& password, bool remember, bool medalsMode) {
    const int what = medalsMode ? 2 : -1;
    if (client_ != nullptr) {
        if (account.IsNotEmpty()) {
            (void)client_->Submit(account, password, remember, what);
        } else {
            KScriptInterface* settings = KScriptInterface::getInstance();
            if (VR50::TPrefsDB* prefs = settings != nullptr ? settings->getPrefs() : nullptr) {
                prefs->SetValue(kAnonName, name, settings->getCurrentUser(), true);
            }
            (void)client_->Submit(name, VR50::str(), false, what);
        }
    }
    menu::RunLua("SwitchModes(true)");
    SetTimer(kTimerMs, 1);
}

// Either a name or an account is enough to show the button; the password field is not considered.
bool TServerSubmit::OnMessage(VR50::TMessage* message) {
    if (message == nullptr || message->type_ != VR50::TMessage::kTextEditChanged) return false;
    VR50::TWindow* submit = menu::Find(this, kSubmitButton);
    if (HasText(this, "nameedit") || HasText(this, "accountedit")) {
        if (submit != nullptr) submit->SetVisible(true);
    } else if (submit != nullptr) {
        submit->SetVisible(false);
        // Hidden under the pointer, it must not come back in its rollover look.
        if (auto* button = VR50::WindowCast<VR50::TButton>(submit)) (void)button->OnMouseLeave();
    }
    menu::SetDirty();
    return true;
}

// Returns true while the request is running, so that polling goes on, and false once it has ended
// either way. A missing client counts as failed, with an empty message. On failure the dialog
// stays open with its error text and OK button, and gReturnValue is not touched.
bool TServerSubmit::OnTimer() {
    VR50::str message;
    bool qualified = false;
    const int result =
        client_ != nullptr ? client_->PollRequest(&message, &qualified) : VR50::kHiscoreFailed;
    if (result == VR50::kHiscoreRunning) return true;
    if (result != VR50::kHiscoreDone) {
        if (menu::Find(this, "submiterror") != nullptr) {
            menu::ShowOutlined(this, "submiterror", true);
            // The board's message is shown as written, never read as markup.
            menu::LabelOutlined(this, "submiterror", VR50::EscapeMarkup(message));
        }
        menu::ShowOutlined(this, "submitconnect", false);
        menu::Show(this, "submiterrorok", true);
        menu::SetDirty();
        return false;
    }
    // Set before the modal screen is popped, so the result is in place by the time the dialog
    // closes.
    menu::RunLua(qualified ? "gReturnValue='qualified'" : "gReturnValue='success'");
    if (VR50::TWindowModalBase* modal = GetModalParent()) {
        if (VR50::TWindowManager* manager = VR50::TWindowManager::Instance()) {
            manager->DoPopModal(modal->GetIdString());
        }
    }
    return false;
}
