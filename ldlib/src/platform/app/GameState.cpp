/*
 * Stores shared text values and lets a chain of handlers override both writes and reads. A write
 * is stored first and then offered to the handlers; when none takes it, a changed "mute" value
 * also switches the master volume. A read starts from the stored value and passes it through each
 * handler in turn. Lua reaches the hub through global functions registered when the hub is made,
 * so a script must be attached to the window manager before the first successful Instance call.
 */
#include "platform/app/GameState.h"

#include <lua.hpp>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/script/LuaObjectWrapper.h"
#include "platform/app/Platform.h"
#include "platform/sound/SoundManager.h"
#include "platform/window/WindowManager.h"
#include "platform/window/WindowScript.h"

namespace VR50 {

namespace {

using THandlerList = std::vector<std::unique_ptr<TGameStateHandler>>;

// Kept apart from the hub: handlers are added before the hub can exist.
THandlerList& Handlers() {
    // Built on the first call, so a handler can be added during static initialisation, whatever
    // order the files initialise in.
    static THandlerList list;
    return list;
}

TGameState*& HubPointer() {
    static TGameState* hub = nullptr;
    return hub;
}

// Optional white space and sign, then decimal digits; 0 when there are none.
int ReadInt(const str& text) {
    return std::atoi(text.c_str());
}

// Strings as they are, numbers as their Lua text; booleans, nil and missing arguments empty.
str ArgText(lua_State* state, int index) {
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER) return str();
    return LuaToStr(nullptr, state, index);
}

// The closures carry the hub they were made for; after it is gone they answer nothing.
TGameState* BoundHub(lua_State* state) {
    // The upvalue is a raw address that Lua neither owns nor follows, so it is compared with the
    // live hub before anything is read through it.
    void* bound = lua_touserdata(state, lua_upvalueindex(1));
    return bound == HubPointer() ? static_cast<TGameState*>(bound) : nullptr;
}

int ScriptGetState(lua_State* state) {
    TGameState* hub = BoundHub(state);
    const str answer = hub ? hub->GetState(ArgText(state, 1)) : str();
    lua_pushlstring(state, answer.c_str(), answer.View().size());
    return 1;
}

int ScriptSetState(lua_State* state) {
    if (TGameState* hub = TGameState::Instance())
        hub->SetState(ArgText(state, 1), ArgText(state, 2));
    return 0;
}

int ScriptQueryMuteGame(lua_State* state) {
    TGameState* hub = BoundHub(state);
    lua_pushboolean(state, hub && hub->QueryMuteGame());
    return 1;
}

int ScriptQueryRestartMode(lua_State* state) {
    TGameState* hub = BoundHub(state);
    lua_pushboolean(state, hub && hub->QueryRestartMode());
    return 1;
}

int ScriptQueryJumpToMenu(lua_State* state) {
    TGameState* hub = BoundHub(state);
    lua_pushboolean(state, hub && hub->QueryJumpToMenu());
    return 1;
}

}  // namespace

TGameState::TGameState() = default;
TGameState::~TGameState() = default;

TGameState* TGameState::Instance() {
    TGameState*& hub = HubPointer();
    // Without a platform object nothing is made, and the next call tries again.
    if (!hub && TPlatform::Get()) {
        hub = new TGameState();
        hub->RegisterScriptFunctions();
    }
    return hub;
}

void TGameState::Destroy() {
    // Handlers may read the hub while they flush (the metrics handler writes its records).
    THandlerList& list = Handlers();
    for (auto& handler : list) {
        handler->Flush();
        handler.reset();
    }
    list.clear();
    delete HubPointer();
    HubPointer() = nullptr;
}

void TGameState::AddHandler(std::unique_ptr<TGameStateHandler> handler) {
    if (handler) Handlers().push_back(std::move(handler));
}

size_t TGameState::GetHandlerCount() {
    return Handlers().size();
}

void TGameState::RegisterScriptFunctions() {
    TWindowManager* wm = TWindowManager::Instance();
    TWindowScript* script = wm ? wm->GetWindowScript() : nullptr;
    lua_State* state = script ? script->GetState() : nullptr;
    // Registration is not repeated for this hub: with no script state now, its functions stay
    // unregistered.
    if (!state) return;
    const struct {
        const char* name;
        lua_CFunction function;
    } kFunctions[] = {
        {"GetState", ScriptGetState},
        {"_SetState", ScriptSetState},
        {"QueryMuteGame", ScriptQueryMuteGame},
        {"QueryRestartMode", ScriptQueryRestartMode},
        {"QueryJumpToMenu", ScriptQueryJumpToMenu},
    };
    for (const auto& entry : kFunctions) {
        // The closure takes the hub pointer off the stack and lua_setglobal takes the closure, so
        // each round leaves the stack at its old height.
        lua_pushlightuserdata(state, this);
        lua_pushcclosure(state, entry.function, 1);
        lua_setglobal(state, entry.name);
    }
}

void TGameState::SetState(const str& key, const str& value) {
    str storedKey = key;
    str storedValue = value;
    const std::string_view view = key.View();
    // With "4" stored under "lives" and no handler changing it, the key "++lives" stores "5"; a
    // key never set counts as 0 and becomes "1".
    if (view.size() >= 2 && view[0] == '+' && view[1] == '+') {
        storedKey = str(view.substr(2));
        storedValue = str::Format("%d", ReadInt(GetState(storedKey)) + 1);
    }

    // The old mute state has to be read before the assignment below, which may overwrite that very
    // entry.
    auto muteIt = values_.find(str("mute"));
    const bool wasMuted = muteIt != values_.end() && ReadInt(muteIt->second) != 0;
    values_[storedKey] = storedValue;

    // A handler may add handlers while it runs; the index stays valid where an iterator would not.
    THandlerList& list = Handlers();
    for (size_t i = 0; i < list.size(); ++i) {
        // The handler that takes the change ends the call: later handlers do not see it and the
        // volume code below does not run.
        if (list[i]->SetState(storedKey.c_str(), storedValue.c_str())) return;
    }

    if (storedKey.View() != "mute") return;
    const bool nowMuted = ReadInt(storedValue) != 0;
    TSoundManager* sound = TSoundManager::Instance();
    // Only a real switch touches the volume. Going from "0" to "1" saves, say, 0.8 and sets 0; a
    // further change from "1" to "2" does nothing, so the saved 0.8 is not replaced by the muted
    // 0.
    if (nowMuted && !wasMuted) {
        savedVolume_ = sound ? sound->GetVolume(-1) : 0.0f;
        if (sound) sound->SetMasterVolume(0.0f);
    } else if (!nowMuted && wasMuted) {
        if (sound) sound->SetMasterVolume(savedVolume_);
        savedVolume_ = 0.0f;
    }
}

void TGameState::SetStateInt(const str& key, int value) {
    SetState(key, str::Format("%d", value));
}

str TGameState::GetState(const str& key) const {
    auto it = values_.find(key);
    str answer = it == values_.end() ? str() : it->second;
    THandlerList& list = Handlers();
    for (size_t i = 0; i < list.size(); ++i) {
        // Copied at once: the handler's buffer is valid only until its next call.
        answer = str(list[i]->GetState(key.c_str(), answer.c_str()));
    }
    return answer;
}

bool TGameState::QueryRestartMode() {
    THandlerList& list = Handlers();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->QueryRestartMode()) return true;
    }
    return false;
}

bool TGameState::QueryJumpToMenu() {
    THandlerList& list = Handlers();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->QueryJumpToMenu()) return true;
    }
    return false;
}

bool TGameState::QueryMuteGame() {
    THandlerList& list = Handlers();
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i]->QueryMuteGame()) return true;
    }
    // Read through GetState, so handlers can still change this answer by way of the "mute" key.
    return ReadInt(GetState(str("mute"))) != 0;
}

}  // namespace VR50
