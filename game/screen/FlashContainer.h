// The comic window (window type "Flash"): plays the comic of the current level ("gCurrentLevel":
// 0 and 1 comic 1, 10 and 11 comic 2 ... 50 and 51 comic 6) through the movie host, waits until
// the movie sets its variable "ready" to "true", and then queues the screen flow's next step: the
// venue map after level 1, the main menu after levels 50 and 51, the level otherwise. A comic
// that cannot start (there is no movie player here) queues its step at once: the map for levels
// 0 and 1, the level otherwise. The start is tried once.
//
// Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

namespace VR50 {
class TFlashHost;
}

class FlashContainer : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(FlashContainer, VR50::TWindow)

public:
    static constexpr const char* kToMetaMap =
        "gTempFunction = function()   doTransition('goMetaMap'); end; table.insert( "
        "gCommandQueue,gTempFunction ); ";
    static constexpr const char* kToGame =
        "gTempFunction = function()   doTransition('goGame'); end; table.insert( "
        "gCommandQueue,gTempFunction ); ";
    static constexpr const char* kToMain =
        "gTempFunction = function()   doTransition('goMain'); end; table.insert( "
        "gCommandQueue,gTempFunction ); ";

    FlashContainer();
    ~FlashContainer() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    void Draw() override;
    bool OnTimer() override;

    // The comic of a level; empty for a level without one.
    static VR50::str movieFor(int level);

    [[nodiscard]] bool openMovie(const VR50::str& movie, bool passVars, bool interactive);
    void closeMovie();
    VR50::str getMovieVariable(const VR50::str& name, const VR50::str& defaultValue);

    bool isStarted() const { return started_; }

private:
    std::unique_ptr<VR50::TFlashHost> movieHost_;
    bool started_ = false;
};
