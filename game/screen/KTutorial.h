// The tutorial layer of a level run: the entity the stage hangs from, which keeps running while
// the stage is paused (so the level's dialogs, their tweens and timers live on it), its named
// states with their callbacks, and the level dialogs as entity pop-ups built from a small data
// file ("tutorialdialogs.xml": per kind a background, text children and buttons that enter a
// state).
//
// This is the part the level needs today. The tutorial's own scripted lessons (steps, arrows,
// the "next" flow) are not here: events are only recorded and the level tutorial does not run.
//
// A dialog whose data asks for the shade pauses the registered shade (the stage) while it is up.
// One tutorial per level run; getInstance answers the latest one while it lives. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "game/stage/KStageFlow.h"

class TiXmlElement;
class KPopUpTutorial;

class KTutorial : public KEntityInput, public KStageTutorial {
public:
    static constexpr const char* kIdle = "IDLE";
    static constexpr const char* kDialogFile = "tutorialdialogs.xml";
    // Dialogs stand above the stage (depth 0) and the editor.
    static constexpr int kPopUpDepth = 100;

    KTutorial();
    ~KTutorial() override;

    // A new tutorial with the dialogs file read; it becomes the instance.
    static std::shared_ptr<KTutorial> make();
    // The latest tutorial made, while it lives; empty otherwise.
    static std::shared_ptr<KTutorial> getInstance();

    // Reads the dialogs of a data file (relative to the assets folder), replacing earlier ones.
    // False (logged) when it cannot be read; the tutorial then has no dialogs.
    [[nodiscard]] bool loadDialogs(const VR50::str& fileName);
    bool hasDialog(const VR50::str& kind) const { return dialogs_.count(kind) != 0; }

    // Not idle.
    bool isActive() const { return state_ != VR50::str(kIdle); }
    const VR50::str& getState() const { return state_; }
    // Enters the state (empty: idle) and runs its callback.
    void setState(const VR50::str& state);

    // The first shade is the stage: paused while a shading dialog is up.
    void addShadeSprite(const std::shared_ptr<KEntityUpdate>& shade);
    void setShadeVisible(bool visible);

    const std::vector<VR50::str>& getEvents() const { return events_; }
    // The open pop-up of that kind, or empty.
    std::shared_ptr<KEntityDisplay> findPopUp(const VR50::str& kind) const;

    // ---- KStageTutorial ----
    std::shared_ptr<KEntityUpdate> getEntity() override { return sharedUpdate(); }
    std::shared_ptr<KEntityDisplay> showPopUp(const VR50::str& kind) override;
    void closePopUp(const VR50::str& kind) override;
    void setStateCallback(const VR50::str& state, std::function<void()> callback) override;
    void onEvent(const VR50::str& event) override;
    // The level tutorials' lessons are not built: nothing runs.
    void runLevelTutorial(int) override {}
    std::shared_ptr<KGameSprite> getPopUpSprite(
        const std::shared_ptr<KEntityDisplay>& popUp) override;

private:
    struct sDialogText {
        VR50::str name, label, font;
        int size = 20;
        int flags = 0;
        VR50::TRect box;
        VR50::TVec2 position;
        VR50::TColorF colour = VR50::TColorF(0, 0, 0, 1);
        bool outline = false;
        int outlineWidth = 0;
        VR50::TColorF outlineColour = VR50::TColorF(0, 0, 0, 1);
    };
    struct sDialogButton {
        VR50::str name, label, state;
        VR50::TVec2 position;
    };
    struct sDialog {
        VR50::str background;
        VR50::TVec2 position = VR50::TVec2(512.0f, 384.0f);
        bool shade = false;
        std::vector<sDialogText> texts;
        std::vector<sDialogButton> buttons;
    };

    static sDialogText readText(const TiXmlElement* element);
    // Adds the built-in form of each dialog that ends a step of the level (intro, lose, win)
    // that the file did not give: without them the level would run on under a dimmed screen
    // with nothing to click.
    void addFallbackDialogs();
    std::shared_ptr<KPopUpTutorial> buildPopUp(const sDialog& dialog);

    std::map<VR50::str, sDialog> dialogs_;
    std::map<VR50::str, std::shared_ptr<KPopUpTutorial>> open_;
    std::map<VR50::str, std::function<void()>> callbacks_;
    std::vector<std::weak_ptr<KEntityUpdate>> shades_;
    std::vector<VR50::str> events_;
    VR50::str state_ = kIdle;
    int shadingDialogs_ = 0;
};
