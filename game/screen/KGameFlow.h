// The screen flow: which screen follows which is data ("transitions.csv"). A transition by name
// moves the flow's state machine from the current screen, has the window script open the target
// as a modal level or swap it in, changes the background music, resets the cursor and plays the
// transition sound. Modal transitions remember the screen and the music beneath them, so that
// closing the modal returns to both.
//
// A singleton in a static shared pointer; the Lua globals "doTransition", "closeModal" and
// "currentScreen" (the current screen's name, which a transition changes before its screen's
// script runs: the main menu opens a screen only while the flow is on the menu) reach it weakly.
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "core/base/str.h"
#include "game/entity/KGameState.h"
#include "game/screen/KGameScreen.h"

struct sTransition {
    bool modal = false;
    int value1 = 0;
    int value2 = 0;
    VR50::str text;
    VR50::str music;
};

class KGameFlow {
public:
    static constexpr const char* kTransitionSound = "audio/sfx/ui_transition_close";

    KGameFlow() = default;
    virtual ~KGameFlow() = default;

    // Made (with its two Lua globals) on the first call.
    static std::shared_ptr<KGameFlow> getInstance();
    static void releaseInstance();

    // Reads the transition file. False (logged) when it cannot be read; no screens are added.
    [[nodiscard]] bool loadTransitions(const char* fileName);
    void setStartScreen(const VR50::str& name);

    virtual void addScreen(const VR50::str& name);
    virtual std::shared_ptr<KGameScreen> createScreen(const VR50::str& name);
    virtual std::shared_ptr<KGameScreenLevel> createScreenLevel(const VR50::str& name);
    virtual void addScreenLevel(const VR50::str& name, int value1, int value2,
                                const VR50::str& text);
    // The flag has no effect; callers pass true.
    virtual void doTransition(const VR50::str& name, bool unused);
    // doTransition(name, true): the Lua "doTransition".
    virtual void go(const VR50::str& name);

    // Back to the screen and music beneath the latest modal transition: the Lua "closeModal".
    // With no modal transition open only the sound plays.
    void closeModal();

    void addTransition(const VR50::str& name, const VR50::str& from, const VR50::str& to,
                       bool modal, int value1, int value2, const VR50::str& text,
                       const VR50::str& music);
    void changeScreen(const VR50::str& name, int value1, int value2, bool modal);
    void changeScreenLevel(const VR50::str& name, int value1, int value2, const VR50::str& text,
                           bool modal);
    void showScreen(int index, bool modal);

    int findScreen(const VR50::str& name) const;
    std::shared_ptr<KGameScreenLevel> getScreenLevel(int index) const;
    std::shared_ptr<KGameScreen> getScreen(int index) const;
    int getScreenCount() const { return static_cast<int>(screens.size()); }
    int getCurrent() const { return state.getCurrent(); }
    // The current screen's name; empty when the flow has no screens.
    VR50::str getCurrentName() const;
    const std::vector<int>& getModalStack() const { return modalStack; }
    const std::vector<VR50::str>& getMusicStack() const { return musicStack; }
    // The record for (screen, transition name); the empty record when there is none.
    sTransition getTransition(int from, const VR50::str& name) const;

private:
    void changeTo(const VR50::str& name, int value1, int value2, const VR50::str* text, bool modal);
    static void playTransitionSound();

    KGameState state;
    std::vector<std::shared_ptr<KGameScreen>> screens;
    std::vector<std::vector<sTransition>> transitions;
    std::vector<int> modalStack;
    std::vector<VR50::str> musicStack;
};
