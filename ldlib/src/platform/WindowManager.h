// The window system's manager and script state, reduced to what start-up, the window procedure
// and shutdown use: construction by the platform data, the attached script (which runs as a task
// of the platform's task list), the root screen's size, the movie-input flag and Shutdown.
#pragma once

#include "platform/WindowScript.h"

namespace VR50 {

class TWindowManager {
public:
    TWindowManager();
    ~TWindowManager();
    TWindowManager(const TWindowManager&) = delete;
    TWindowManager& operator=(const TWindowManager&) = delete;

    // The platform object's window manager, or null while there is none.
    static TWindowManager* Instance();

    // Attaches the script and hands it to the platform object's task list, which owns it.
    void SetWindowScript(TWindowScript* script);
    TWindowScript* GetWindowScript() const { return script_; }

    // The root screen: made once by the first display-mode request.
    bool HasRootScreen() const { return hasRoot_; }
    void SetRootScreen(int width, int height);
    int GetScreenWidth() const { return width_; }
    int GetScreenHeight() const { return height_; }

    // True while a hosted interactive movie takes the mouse input.
    bool IsMovieInput() const { return movieInput_; }
    void SetMovieInput(bool on) { movieInput_ = on; }

    // Tears the window system down; the script leaves the task list.
    void Shutdown();
    bool IsShutDown() const { return shutDown_; }

private:
    void DropScript();

    TWindowScript* script_ = nullptr;
    bool hasRoot_ = false;
    int width_ = 0;
    int height_ = 0;
    bool movieInput_ = false;
    bool shutDown_ = false;
};

}  // namespace VR50
