// The window system's script state, reduced to what start-up and shutdown use.
#pragma once

#include "core/Script.h"

namespace VR50 {

// The window system's script state (a new Lua state); it runs as a task of the platform's task
// list, which owns it once attached.
class TWindowScript : public TScript {
public:
    TWindowScript() = default;
    ~TWindowScript() override;
    // Stops the movie the script shows, if any (a close request arrived).
    void StopCurrentMovie();
    int GetStoppedMovies() const { return stoppedMovies_; }

private:
    int stoppedMovies_ = 0;
};

}  // namespace VR50
