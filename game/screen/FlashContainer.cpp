#include "game/screen/FlashContainer.h"

#include <lua.hpp>

#include "core/base/Log.h"
#include "game/core/ScriptBinding.h"
#include "platform/online/FlashHost.h"
#include "platform/window/WindowHost.h"

using VR50::str;

namespace {

int CurrentLevel() {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return 0;
    lua_getglobal(state, "gCurrentLevel");
    const int level = lua_isnumber(state, -1) ? int(lua_tonumber(state, -1)) : 0;
    lua_pop(state, 1);
    return level;
}

void RunCommand(const char* lua) {
    lua_State* state = game::GameScriptState();
    if (state == nullptr) return;
    if (luaL_dostring(state, lua) != 0) {
        VR50::LogWarning("Lua Error: %s\n\twhen %s",
                         lua_isstring(state, -1) ? lua_tostring(state, -1) : "?", lua);
        lua_pop(state, 1);
    }
}

}  // namespace

FlashContainer::FlashContainer() = default;

// A comic still running when the screen goes is stopped with it.
FlashContainer::~FlashContainer() {
    closeMovie();
}

str FlashContainer::movieFor(int level) {
    // The first two levels of each venue's numbering: 0 and 1, 10 and 11 ... 50 and 51.
    if (level < 0 || level > 51 || level % 10 > 1) return str();
    return str::Format("comics/comic%d.swf", level / 10 + 1);
}

void FlashContainer::PostChildrenInit(VR50::TWindowStyle& style) {
    SetTimer(16, 1);
    VR50::TWindow::PostChildrenInit(style);
}

void FlashContainer::Draw() {
    VR50::TWindow::Draw();
}

bool FlashContainer::openMovie(const str& movie, bool passVars, bool interactive) {
    if (movie.IsEmpty()) return false;
    auto host = std::make_unique<VR50::TFlashHost>(movie);
    if (!host->Start(false, passVars, interactive)) return false;
    movieHost_ = std::move(host);
    return true;
}

void FlashContainer::closeMovie() {
    if (!movieHost_) return;
    movieHost_->Stop();
    movieHost_.reset();
}

str FlashContainer::getMovieVariable(const str& name, const str& defaultValue) {
    if (movieHost_ && movieHost_->IsPlaying()) return movieHost_->GetVariable(name, defaultValue);
    return defaultValue;
}

bool FlashContainer::OnTimer() {
    if (VR50::TWindowHost* host = VR50::TWindowHost::Get()) host->SetDirty();
    const int level = CurrentLevel();
    if (!started_) {
        // Tried once: a failed start queues its step once and then waits for the flow.
        started_ = true;
        if (!openMovie(movieFor(level), true, true)) {
            // The last comic leads out of the game: past level 50 there is no level to start.
            RunCommand(level == 0 || level == 1     ? kToMetaMap
                       : level == 50 || level == 51 ? kToMain
                                                    : kToGame);
        }
        return true;
    }
    if (getMovieVariable("ready", str()) == str("true")) {
        closeMovie();
        if (level == 1) {
            RunCommand(kToMetaMap);
        } else if (level == 50 || level == 51) {
            RunCommand(kToMain);
        } else {
            RunCommand(kToGame);
        }
    }
    return true;
}
