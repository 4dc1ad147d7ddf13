// What an editor needs of the game's main object, which sits above the editor's group: ending
// edit mode and the skip button's state. The start-up's editor link implements it.
#pragma once

class KEditorOwner {
public:
    virtual ~KEditorOwner() = default;
    virtual void setEditMode(bool on, bool userEditor) = 0;
    // True feeds the skip button the deselect event, false the select event.
    virtual void updateSkipButton(bool enabled) = 0;
};
