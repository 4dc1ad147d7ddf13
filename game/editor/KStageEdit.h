// The developer's layout overlay over a running level (cheat mode, the game main's key E): pick
// any named object of the tree with the mouse, drag it (snapped to a grid or freely), change its
// depth, hide what is in the way, show a grid and bounding boxes, and write the positions back
// into the scene placement file through the scene loader. Its info pop-up shows the mouse, the
// grid cell and the last picked object; short messages confirm saves and setting changes.
//
// It writes only in cheat mode and only a scene file inside the assets folder: a file name that
// leaves it is refused when the overlay is made, and nothing is ever written for it. The scene
// loader writes each file through a temporary file that replaces it once complete, so a failed
// write leaves the old file whole.
//
// Made by the start-up for the game's main object, which holds it while it is open. The tree it
// edits is shared; the tutorial (its pop-ups) is held weakly. Main thread only.
#pragma once

#include <list>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KStageTutorial;

class KStageEdit : public KEntityInput {
public:
    static constexpr const char* kInfoPopUp = "editPopUp";
    static constexpr const char* kInfoText = "tab_textedit";
    static constexpr const char* kMessagePopUp = "CHEAT_TAB";
    static constexpr const char* kMessageText = "tab_textInfo";
    // Engine key codes.
    static constexpr unsigned char kKeyShift = 0x87;
    static constexpr unsigned char kKeyControl = 0x88;
    static constexpr unsigned char kKeyF5 = 0xA0;
    // "+" raises the dragged object this far; "-" lowers it by one.
    static constexpr int kRaiseDepth = 500;

    KStageEdit(std::shared_ptr<KEntityDisplay> stage, VR50::str sceneFile,
               std::weak_ptr<KStageTutorial> tutorial);
    ~KStageEdit() override;

    void onUpdate(int dt) override;
    bool onMouseDown(int x, int y) override;
    bool onMouseUp(int x, int y) override;
    bool onMouseMove(int x, int y) override;
    bool onKeyDown(char key) override;
    bool onKeyUp(char key) override;

    void setGridVisible(bool show);
    void showMessage(const VR50::str& text);
    void clearHidden();
    bool isHidden(const std::shared_ptr<KEntityDisplay>& entity) const;
    // The entity itself when it is empty or named, else its nearest named display ancestor.
    static std::shared_ptr<KEntityDisplay> findNamedAncestor(
        std::shared_ptr<KEntityDisplay> entity);
    void updateInfoPanel();
    // The info panel's text for the current mouse position and last picked object.
    VR50::str infoText() const;

private:
    // Writes the tree's placements into the scene file; false (logged) when nothing was written.
    bool save(const std::shared_ptr<KEntityDisplay>& root);
    void changeDepthAndGrid(bool grow);

    std::shared_ptr<KEntityDisplay> stage_;
    std::shared_ptr<KEntityDisplay> dragged_;
    std::shared_ptr<KEntityDisplay> lastPicked_;
    std::shared_ptr<KEntityDisplay> gridHolder_;
    std::shared_ptr<KEntityDisplay> infoPopUp_;
    std::list<std::weak_ptr<KEntityDisplay>> hidden_;
    std::weak_ptr<KStageTutorial> tutorial_;
    VR50::TVec2 dragOffset_;
    bool control_ = false;
    bool shift_ = false;
    bool inactive_ = true;
    bool gridShown_ = false;
    bool snap_ = true;
    VR50::str sceneFile_;
    VR50::TVec2 mouse_;
    VR50::TVec2 gridCell_{40.0f, 26.0f};
    VR50::TVec2 gridCells_{35.0f, 35.0f};
};
