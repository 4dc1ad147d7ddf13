// The native half of the score submission dialog (window type "SubmitWindow"). The dialog script
// lays out a name edit (anonymous submission), an account edit with its password and a remember
// choice, the submit button, a connecting message and an error message with its OK button. This
// window shows the submit button only while one of the edits holds text, submits through the
// high-score client, polls the request from its 20 ms timer, and then either shows the client's
// message in the error texts or closes the dialog with gReturnValue "qualified" (the reply
// carried a score entry) or "success".
//
// Every text reaches Lua as a value: "GetLuaServerSubmitSetupVars" sets the dialog's start
// globals (gNameEdit, gAccountEdit, gPassEdit, gRemember, gMedalsMode, gEligibleScore) itself and
// answers an empty chunk, so a name holding quotes stays a name.
//
// Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

namespace VR50 {
class TLdHiscores;
}

class TServerSubmit : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TServerSubmit, VR50::TWindow)

public:
    static constexpr int kTimerMs = 20;

    // Registers the window type "SubmitWindow" and the global "GetLuaServerSubmitSetupVars".
    static void Register();
    // The dialog's start values, as globals of the window script's state.
    static void SetupVars(bool medalsMode);

    TServerSubmit();
    ~TServerSubmit() override;

    bool OnMessage(VR50::TMessage* message) override;
    bool OnTimer() override;

    // An empty account submits anonymously under the name (remembered for the player).
    void SubmitToServer(const VR50::str& name, const VR50::str& account, const VR50::str& password,
                        bool remember, bool medalsMode);

private:
    struct Binder;

    VR50::TLdHiscores* client_ = nullptr;
    std::shared_ptr<Binder> binder_;
};
