// What an editor needs of the game's main object, which sits above the editor's group: ending
// edit mode, the skip button's state and the run's tutorial layer (the shop's timers, tweens,
// dialogs and pop-ups live there). The start-up's editor link implements it.
#pragma once

#include <memory>

#include "core/base/str.h"

class KEntityDisplay;
class KEntityInput;

class KEditorOwner {
public:
    virtual ~KEditorOwner() = default;
    virtual void setEditMode(bool on, bool userEditor) = 0;
    // True feeds the skip button the deselect event, false the select event.
    virtual void updateSkipButton(bool enabled) = 0;

    // The run's tutorial layer: it is updated while the editor pauses the stage.
    virtual std::shared_ptr<KEntityInput> getTutorialLayer() = 0;
    // Shows the tutorial's pop-up of that name; empty when the tutorial has none.
    virtual std::shared_ptr<KEntityDisplay> showTutorialPopUp(const VR50::str& name) = 0;
    virtual void closeTutorialPopUp(const VR50::str& name) = 0;
    // The tutorial's pop-up-shown flag, for a dialog the editor shows on the tutorial layer.
    virtual void setTutorialPopUpShown(bool shown) = 0;
    // The pop-up of a tutorial state, made once and reused; empty for a name that is no state.
    virtual std::shared_ptr<KEntityDisplay> getTutorialStatePopUp(const VR50::str& state) = 0;
    // The tutorial enters the state on its next update.
    virtual void startTutorial(const VR50::str& state) = 0;
    // Empties the pot pack's description on the tutorial layer (the pack dialog has gone).
    virtual void clearPotDescription() {}
};
