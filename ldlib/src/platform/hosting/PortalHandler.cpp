/*
 * Translates game-state keys into calls on the portal bridge and answers the hub's questions from
 * the bridge's state. SetState returns true for the window message, load, session-ready and mute
 * keys and false for the rest, even those it acted on. Handlers of this class share the bridge and
 * one answer buffer; only the quillo flag belongs to the single handler.
 */
#include "platform/hosting/PortalHandler.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "platform/app/GameState.h"
#include "platform/hosting/PortalBridge.h"

namespace VR50 {

namespace {

int ReadInt(const char* text) {
    return text ? std::atoi(text) : 0;
}

int HubInt(const char* key) {
    TGameState* hub = TGameState::Instance();
    return hub ? std::atoi(hub->GetState(str(key)).c_str()) : 0;
}

// One answer buffer for every handler of this class: valid until the next answer.
std::string& AnswerBuffer() {
    static std::string answer;
    return answer;
}

}  // namespace

bool TTarnetOrvaneHandler::SetState(const char* key, const char* value) {
    const std::string_view k = key ? key : "";
    const char* v = value ? value : "";
    if (k == "windowmessage") {
        PortalHostCommand(ReadInt(v));
        return true;
    }
    if (k == "loadbroadcast") {
        // The value is not read; the key alone reports 100 percent.
        PortalSendLoadBroadcast(100);
        return true;
    }
    if (k == "sessionready") {
        PortalSendSessionReady();
        return true;
    }
    if (k == "cmdline") {
        if (IsOrvaneHost()) {
            // The switch is 13 characters long, so index 13 is the separator and 14 the first
            // digit: -com_interval=90 gives 90, a switch at the very end gives 0, and no switch
            // gives -1, which turns the interval off.
            const char* interval = std::strstr(v, "-com_interval");
            // The switch, one separator character (as in -com_interval=90), then the seconds.
            PortalSetRestartInterval(!interval ? -1 : interval[13] ? ReadInt(interval + 14) : 0);
        } else if (std::strstr(v, "-quillo")) {
            quillo_ = true;
        }
        return false;
    }
    if (k == "level") {
        // The key carries one half of the pair; the other half is read back from the hub, because
        // PortalSetLevel stores both.
        PortalSetLevel(ReadInt(v), HubInt("sublevel"));
    } else if (k == "sublevel") {
        PortalSetLevel(HubInt("level"), ReadInt(v));
    } else if (k == "pause") {
        PortalSetGamePause(ReadInt(v) != 0);
    } else if (k == "mute") {
        PortalSetGameMute(ReadInt(v) != 0);
        return true;
    } else if (k == "breaknow") {
        PortalSendGameBreak();
    } else if (k == "score") {
        PortalSendScoreBroadcast(ReadInt(v));
    } else if (k == "gamemode") {
        PortalSendGameReady(v);
    } else if (k == "gameover") {
        // The score goes first, since GameEnd is a waiting send and host-pauses a Tarnet game.
        PortalSendScoreSubmit(HubInt("score"));
        PortalSendGameEnd();
    } else if (k == "restartbutton") {
        PortalSendRestart();
    }
    return false;
}

const char* TTarnetOrvaneHandler::GetState(const char* key, const char* current) {
    // current may be this same buffer (two handlers of this class in a row): copy it first.
    std::string answer = current ? current : "";
    const std::string_view k = key ? key : "";
    if (k == "systemmode") {
        if (IsOrvaneHost()) answer = "orvane";
        if (IsTarnetHost()) answer = "tarnet";
        if (quillo_) answer = "quillo";
    } else if (k == "restartbutton") {
        answer = PortalRestartIntervalElapsed() ? "1" : "0";
    }
    AnswerBuffer() = std::move(answer);
    return AnswerBuffer().c_str();
}

// Asking consumes the request: a second call without a new request returns false.
bool TTarnetOrvaneHandler::QueryRestartMode() {
    return PortalTakeRestart();
}

bool TTarnetOrvaneHandler::QueryJumpToMenu() {
    return PortalTakeJumpToMenu();
}

bool TTarnetOrvaneHandler::QueryMuteGame() {
    return PortalIsMuted();
}

bool TTarnetOrvaneHandler::QueryPauseGame() {
    return PortalIsHostPaused();
}

void EnableTarnetHost() {
    SetTarnetHostMode();
    StartPortalClock();
    (void)TGameState::Instance();  // this early there is normally no platform object: no hub
    TGameState::AddHandler(std::make_unique<TTarnetOrvaneHandler>());
}

void EnableOrvaneHost() {
    SetOrvaneHostMode();
    (void)TGameState::Instance();
    TGameState::AddHandler(std::make_unique<TTarnetOrvaneHandler>());
}

// Switches no mode on; the handler sets its quillo flag only when a "cmdline" key containing
// -quillo reaches it.
void EnableQuilloHost() {
    (void)TGameState::Instance();
    TGameState::AddHandler(std::make_unique<TTarnetOrvaneHandler>());
}

}  // namespace VR50
