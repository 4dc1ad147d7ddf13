// The game's own button: an entity of the game's tree (not a window) that shows one picture per
// state, runs an action when a state is entered (entering kReleased is the click), plays the
// interface sounds of hover, press and release and sets the game cursor while the pointer is over
// it. Selected buttons (event kSelect) follow the states 5 to 8 and never click until deselected.
//
// States: 0 not shown yet, 1 normal, 2 over, 3 pressed, 4 released (the click, transient),
// 5 selected, 6 selected and over, 7 selected and pressed, 8 selected and released.
// Events: 0 leave, 1 enter, 2 press, 3 release, 4 deselect, 5 select.
//
// Owners make it into a shared pointer, add it to a parent, set the actions and the name, then
// call resetImage once. The button's name takes part in two rules: "label" plays the label click
// sound on release, and a name containing "edit_button_pot" shows that pot's description on
// hover. Main thread only.
#pragma once

#include <array>
#include <functional>
#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KGameSprite;
class KGameState;

class KButton : public KEntityInput {
public:
    enum State : int {
        kUnshown = 0,
        kNormal = 1,
        kOver = 2,
        kPressed = 3,
        kReleased = 4,
        kSelected = 5,
        kSelectedOver = 6,
        kSelectedPressed = 7,
        kSelectedReleased = 8,
    };
    enum Event : int {
        kLeave = 0,
        kEnter = 1,
        kPress = 2,
        kRelease = 3,
        kDeselect = 4,
        kSelect = 5
    };
    static constexpr int kStateCount = 9;
    // Milliseconds of the button's running time between two rollover sounds.
    static constexpr int kRolloverQuietMs = 250;
    // The standard button picture, in pixels: a button whose picture is missing keeps this area
    // around its position, so a dialog whose picture map is damaged can still be closed.
    static constexpr float kMissingPictureWidth = 160.0f;
    static constexpr float kMissingPictureHeight = 64.0f;
    // Milliseconds of game time after it comes up on the screen in which a button takes no press
    // the hand makes at the point of its last release without moving: a double click's second
    // press on a button that came up under the pointer with the first (the next tip's) is no
    // press on it.
    static constexpr int kSettleMs = 500;

    // Picture names of the game's catalogue; an empty over, pressed, released or selected name
    // takes the normal one.
    KButton(const VR50::str& normal, const VR50::str& over, const VR50::str& pressed,
            const VR50::str& released, const VR50::str& selected, VR50::TVec2 position);
    ~KButton() override;

    // Shows the button for the first time (state 1). Called again, it shows the normal picture
    // once more (from state 1 without running its action).
    void resetImage();
    // The action run whenever the state is entered; replaces an earlier one. State 4 is the click.
    void setStateCallback(int state, std::function<void()> action);
    // Replaces one state's picture from its next entry on; state 5 also sets 6, 7 and 8.
    void setStateImage(int state, std::shared_ptr<KGameSprite> image);
    // Feeds one event into the button's machine.
    void processEvent(int event);
    int getState() const;
    // Negative: the picture's rectangle; 0..255: the least alpha of the picture's pixel.
    void setHitParam(int alpha) { hitParam_ = alpha; }
    int getHitParam() const { return hitParam_; }
    bool hitTest(int x, int y);
    // The state's action and picture, without going through the machine.
    void enterState(int state);

    std::shared_ptr<KGameSprite> getCurrentImage() const { return currentImage_; }
    std::shared_ptr<KGameSprite> getStateImage(int state) const;

    // Notes when the button came (back) on the screen: the first update after a tick without one.
    void onUpdate(int dt) override;
    bool onMouseDown(int x, int y) override;
    bool onMouseUp(int x, int y) override;
    bool onMouseMove(int x, int y) override;
    // The machine decides on leaving from the moves; the hover hand-over adds nothing.
    void onMouseLeave() override {}

    // The name of the pot pack description text the hook shows on the tutorial layer.
    static constexpr const char* kPotDescriptionName = "descript_select";
    // Shows the description of the pot whose button is hovered; installed by the game's start-up.
    static void setPotDescriptionHook(std::function<void(const VR50::str& buttonName)> hook);
    static bool hasPotDescriptionHook();

private:
    static bool validState(int state) { return state >= 0 && state < kStateCount; }
    void showStateImage(int state);

    std::shared_ptr<KGameState> machine_;
    std::shared_ptr<KGameSprite> currentImage_;
    std::array<std::shared_ptr<KGameSprite>, kStateCount> images_;
    std::array<std::function<void()>, kStateCount> callbacks_;
    bool isStillPressOnArrival() const;

    int hitParam_ = -1;
    int lastImageChange_ = 0;
    // Game time of the last update (kNever before the first), of the button's arrival on the
    // screen and the hand's release count then.
    static constexpr int kNever = -1;
    int lastSeen_ = kNever;
    int arrivedAt_ = 0;
    int arrivedReleases_ = 0;
    // The normal picture was named: a missing texture keeps the standard area (see hitTest).
    bool namesPicture_ = false;
};
