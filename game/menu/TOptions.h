// The native part of the options screen (window type "OptionsWindow"). Built, it sets the
// screen's check boxes (full screen, letterbox, mute, custom cursor) and its two volume sliders
// from the current state; a slider move sets its sound group's volume at once (effects group 0,
// music group 1). The script's "SaveVolumes" stores both levels (0 to 1000) in the current
// profile and republishes the comic movies' volume ("FLASH_volume", from the music level) in
// "user:flashvolume.xml". Closing the screen rewrites that file with the effects level's row
// ("FLASH_mvolume").
//
// Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

class TOptions : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TOptions, VR50::TWindow)

public:
    static constexpr int kDefaultLevel = 750;
    static constexpr const char* kFlashVolumeFile = "user:flashvolume.xml";

    TOptions();
    ~TOptions() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    bool OnMessage(VR50::TMessage* message) override;

    void SaveVolumes();
    // The open options screen's full screen and letterbox boxes show the display as it now is,
    // after a switch made outside the screen (Alt+Enter).
    static void ShowDisplayMode();
    // The one spreadsheet row the movies read their volume from, exactly as it is written.
    static VR50::str FlashVolumeRow(const char* label, int volume);

private:
    void CheckDisplayBoxes();

    struct Binder;
    std::shared_ptr<Binder> binder_;
};
