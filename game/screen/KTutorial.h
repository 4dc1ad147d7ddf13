// The tutorial overlay of a level run: the entity between the game main and the level stage.
// It walks the lessons of "tutorial.xml" state by state on the events gameplay sends, shows each
// state's pop-up (texts, buttons, arrows), pauses the stage and filters the mouse input that
// reaches it while a state asks for it, and serves the game's named dialogs (intro, win, lose,
// confirm, info boxes), which are states of the same file shown by name without entering them.
//
// The file is parsed once per program run and kept by KGameGlobal; a state is turned into its
// record (with its pop-up entity) the first time it is asked for and reused afterwards. A file
// that cannot be read is logged once; the built-in dialogs (intro, result boxes, confirm box)
// then stand in, so the level runs without a lesson but never without its dialogs.
//
// Every callback the tutorial stores reaches its object weakly. The screen that shows a tutorial
// owns it (the level run's game main, the venue map) and hands it to those that need it; it goes
// with its screen. getInstance answers the latest one made while its owner keeps it, and nothing
// once that screen has gone. Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"
#include "game/stage/KStageFlow.h"

class TiXmlElement;
class KGameSprite;
class KGameTextSprite;
class KGameTutorialHandler;
class KHudTutorial;
class KPopUpTutorial;
class KTutorial;
struct sDocumentData;

struct sArrowData {
    std::shared_ptr<KGameSprite> sprite;
    // The arrow's picture suffix; the level scripts read it as the direction it points.
    VR50::str id;
};

struct sStateData {
    // Entities that keep taking mouse input while the state is current; filled by game code.
    std::vector<std::weak_ptr<KEntityInput>> inputEntities;
    bool pauseGame = false;
    bool disableInput = false;
    std::vector<std::shared_ptr<sArrowData>> arrows;
    // Runs when the state is entered, before its pop-up shows; set by game code.
    std::function<void()> enterCallback;
    int timeToShow = 0;
    bool anyClickNext = false;
    bool overNext = false;
    VR50::TVec2 location;
    std::shared_ptr<KPopUpTutorial> popup;
    std::map<VR50::str, VR50::str> transitions;
};

// Text looks of makeTextSprite.
enum class eTutorialTextStyle { kPopUp, kCaption };

// Builders of a state's pop-up from its element (KTutorialPopUps.cpp).
void parsePopUpData(const TiXmlElement* state, sStateData& record, const VR50::str& stateName,
                    const std::shared_ptr<KTutorial>& tutorial);
std::shared_ptr<KGameTextSprite> makeTextSprite(const TiXmlElement* text, const VR50::str& prefix,
                                                eTutorialTextStyle style);
std::shared_ptr<KEntityInput> makeButton(const TiXmlElement* button);
void parseArrows(const TiXmlElement* state, sStateData& record);
std::shared_ptr<KGameSprite> makeArrowSprite(const VR50::str& id);
VR50::TVec2 parseLocation(const TiXmlElement* element);
int parseTextFlags(const TiXmlElement* flags);

class KTutorial : public KEntityInput, public KStageTutorial {
public:
    static constexpr const char* kIdle = "IDLE";
    static constexpr const char* kNext = "next";
    static constexpr const char* kNextTimer = "nextstate";
    static constexpr const char* kTutorialFile = "tutorial.xml";
    static constexpr int kPopUpLayerDepth = 50;
    // Over everything the tutorial holds.
    static constexpr int kPotDescriptionDepth = 500000000;

    KTutorial();
    ~KTutorial() override;

    // A new tutorial, initialised; it becomes the instance while the caller keeps it.
    static std::shared_ptr<KTutorial> make();
    // The latest tutorial made, while its owner keeps it; empty otherwise.
    static std::shared_ptr<KTutorial> getInstance();
    // Forgets the instance (the tutorial itself lives on with its owner).
    static void destroyInstance();

    // Once per instance: indexes the states and makes the pop-up layer.
    virtual void init();

    // ---- states (KTutorialStates.cpp) ----
    // Reads the document into KGameGlobal unless it is there already.
    void loadDocument();
    void loadStates();
    // New records and pop-ups from the kept document (the file is not read again).
    void reloadStates();
    std::shared_ptr<sStateData> getStateData(const VR50::str& name);
    std::shared_ptr<sStateData> loadState(const VR50::str& name);
    std::shared_ptr<sStateData> parseState(const TiXmlElement* element);
    // The names asked for so far, in name order.
    std::vector<VR50::str> getStateNames() const;
    bool hasState(const VR50::str& name) const { return index_.count(name) != 0; }

    // ---- the state machine ----
    VR50::str getState() const { return current_; }
    bool isActive() const { return current_ != VR50::str(kIdle); }
    // Leaves the current state and enters the named one; a name that is no state ends the
    // tutorial (idle, end callback). Answers the pop-up shown, or empty.
    std::shared_ptr<KPopUpTutorial> setState(const VR50::str& name);
    // Debug reload: through "End", new records, back to the state that ran.
    void reload();
    void setEndCallback(std::function<void()> callback) { endCallback_ = std::move(callback); }
    // False (logged) when the state does not exist.
    bool setEnterCallback(const VR50::str& state, std::function<void()> callback);
    void callFunction(const VR50::str& name);

    // ---- pausing and input ----
    void addShadeSprite(const std::shared_ptr<KEntityUpdate>& entity);
    void setShadeVisible(bool on);
    // Freezes the tutorial and everything under it for ms, then runs done once.
    void showShadeWithCallback(int ms, std::function<void()> done);
    bool isFreezePending() const { return freezePending_; }
    // False (logged) when the state does not exist.
    bool addInputEntity(const VR50::str& state, std::weak_ptr<KEntityInput> entity);
    void removeInputEntity(const VR50::str& state, const std::shared_ptr<KEntityInput>& entity);
    bool isInputAllowed();
    bool dispatchMouseDown(int x, int y) override;
    bool dispatchMouseUp(int x, int y) override;
    bool dispatchMouseMove(int x, int y) override;
    void update(int dt) override;
    void onUpdate(int dt) override;

    // ---- pop-ups (KTutorialPopUps.cpp) ----
    std::shared_ptr<KPopUpTutorial> showTutorialPopUp(const VR50::str& name);
    std::shared_ptr<KPopUpTutorial> getStatePopUp(const VR50::str& name);
    std::vector<std::shared_ptr<sArrowData>> getStateArrows(const VR50::str& name);
    // The state's pop-up while it is shown; empty otherwise.
    std::shared_ptr<KPopUpTutorial> findPopUp(const VR50::str& name);
    // The pop-up-shown flag: a dialog is up (the Pause button stays off meanwhile). Showing and
    // closing a dialog set and clear it; a dialog the tutorial does not make (the shop's pot
    // choice) sets it here.
    bool isDialogShown() const { return dialogShown_; }
    void setPopUpShown(bool shown) { dialogShown_ = shown; }
    // Takes every shown dialog (intro, results, confirm) off the pop-up layer without sending
    // "next" or resuming the stage: the screen that showed them is being left.
    void closeDialogs();
    static bool isDialogName(const VR50::str& name);
    const std::shared_ptr<KEntityInput>& getPopUpLayer() const { return popUpLayer_; }

    // The HUD's view of this tutorial; it holds the tutorial weakly (the tutorial holds the
    // stage, which holds the HUD).
    std::shared_ptr<KHudTutorial> makeHudTutorial();
    // The level lesson's handler made by runLevelTutorial, while this level runs.
    const std::shared_ptr<KGameTutorialHandler>& getLevelHandler() const { return levelHandler_; }

    // ---- the pot pack's description (KTutorial.cpp) ----
    // The description of the hovered pot pack button (named "edit_button_pot_<packs>_<pack>"),
    // made anew when the button is not the one described last.
    void showPotDescription(const VR50::str& buttonName);
    // Empties the description's text; the same button hovered again shows nothing until another
    // one has been.
    void clearText();

    // ---- KStageTutorial ----
    std::shared_ptr<KEntityUpdate> getEntity() override { return sharedUpdate(); }
    std::shared_ptr<KEntityDisplay> showPopUp(const VR50::str& kind) override;
    void closePopUp(const VR50::str& kind) override;
    // The game's named actions: pop-up buttons with a "function" run them.
    void setStateCallback(const VR50::str& name, std::function<void()> callback) override;
    void onEvent(const VR50::str& event) override;
    void runLevelTutorial(int level) override;
    std::shared_ptr<KGameSprite> getPopUpSprite(
        const std::shared_ptr<KEntityDisplay>& popUp) override;

private:
    std::shared_ptr<KTutorial> sharedTutorial();
    std::shared_ptr<KEntityUpdate> firstShade() const;
    // Offers a press to the living input entities of the record, in order.
    static bool offerToEntities(const sStateData& record,
                                const std::function<bool(KEntityInput&)>& offer);

    std::map<VR50::str, std::shared_ptr<sStateData>> cache_;
    VR50::str current_ = kIdle;
    std::map<VR50::str, std::function<void()>> functions_;
    std::vector<std::weak_ptr<KEntityUpdate>> shades_;
    std::function<void()> endCallback_;
    std::shared_ptr<KEntityInput> popUpLayer_;
    bool initialised_ = false;
    bool freezePending_ = false;
    int freezeDelay_ = 0;
    int freezeElapsed_ = 0;
    std::function<void()> freezeDone_;
    std::map<VR50::str, const TiXmlElement*> index_;
    // The document the index points into (the stored one, or the built-in dialogs).
    std::shared_ptr<sDocumentData> document_;
    bool dialogShown_ = false;
    std::shared_ptr<KGameTutorialHandler> levelHandler_;
    std::shared_ptr<KGameTextSprite> descriptionText_;
    VR50::str lastDescriptionName_;
};
