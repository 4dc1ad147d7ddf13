// One screen of the flow: its name is also the base name of its window script,
// "scripts/" + name + ".lua". A level screen carries two numbers and a text that the transition
// file and each transition leading to it set.
//
// Main thread only.
#pragma once

#include "core/base/str.h"

class KGameScreen {
public:
    explicit KGameScreen(const VR50::str& name) : name_(name) {}
    virtual ~KGameScreen() = default;

    const VR50::str& getName() const { return name_; }
    // The screen's script path.
    VR50::str getScript() const;

    // Queue the screen's script on the window script's command queue: as a new modal level, or
    // in place of the top modal level's windows. False when nothing could be queued.
    bool doModal() const;
    bool swapToModal() const;

private:
    VR50::str name_;
};

class KGameScreenLevel : public KGameScreen {
public:
    explicit KGameScreenLevel(const VR50::str& name) : KGameScreen(name) {}

    int value1 = 0;
    int value2 = 0;
    VR50::str text;
};
