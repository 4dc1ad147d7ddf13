// Joins the garden editor to the game's main object both ways: the main object's view of an editor
// (KMainEditor) and the editor's view of its owner (KEditorOwner). The start-up installs make() as
// the main object's editor factory and the confirmation box and pot descriptions the editor and
// its buttons use. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"
#include "game/editor/KEditorOwner.h"
#include "game/screen/KGameMain.h"

class KGameEditor;
class KTutorial;

class KEditorLink : public KMainEditor, public KEditorOwner {
public:
    // The dialog of the tutorial layer that asks the editor's questions.
    static constexpr const char* kConfirmDialog = "CONFIRM";
    static constexpr const char* kConfirmText = "confirm_textBody";
    static constexpr const char* kConfirmYes = "confirm_button_ok";
    static constexpr const char* kConfirmNo = "confirm_button_cancel";

    explicit KEditorLink(std::weak_ptr<KGameMain> main);
    ~KEditorLink() override;

    // The factory of KGameMain::Services::makeEditor: the player's editor and shop for the
    // player, the plain editor for the developer.
    static std::shared_ptr<KMainEditor> make(const std::shared_ptr<KGameMain>& main, bool user);
    // The confirmation box on the run's tutorial layer; false (logged) when it cannot open.
    static bool showConfirmBox(const VR50::str& text, std::function<void()> yes,
                               std::function<void()> no);
    // The description of the hovered pot pack button, on the run's tutorial.
    static void showPotDescription(const VR50::str& buttonName);

    std::shared_ptr<KGameEditor> getEditor() const { return editor_; }

    // ---- KMainEditor ----
    std::shared_ptr<KEntityInput> getEntity() override;
    bool isUserEditor() const override { return user_; }
    void attachStage(const std::shared_ptr<KEntityInput>& stage) override;
    void buildEditor() override;
    void finishEditing() override;
    void onLeaveEditMode() override;
    void deselectButton() override;
    void startShopPhase() override;

    // ---- KEditorOwner ----
    void setEditMode(bool on, bool userEditor) override;
    void updateSkipButton(bool enabled) override;
    std::shared_ptr<KEntityInput> getTutorialLayer() override;
    std::shared_ptr<KEntityDisplay> showTutorialPopUp(const VR50::str& name) override;
    void closeTutorialPopUp(const VR50::str& name) override;
    void setTutorialPopUpShown(bool shown) override;
    std::shared_ptr<KEntityDisplay> getTutorialStatePopUp(const VR50::str& state) override;
    void startTutorial(const VR50::str& state) override;
    void clearPotDescription() override;

private:
    // The run's tutorial layer as the tutorial it is; empty without one.
    std::shared_ptr<KTutorial> tutorial() const;

    std::weak_ptr<KGameMain> main_;
    std::shared_ptr<KGameEditor> editor_;
    bool user_ = false;
};
