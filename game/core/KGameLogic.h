#pragma once

// The root of the running game's entity tree. It runs the tree in fixed ticks of 16 ms scaled by
// the game speed, at most five ticks per frame, and draws with the fraction of a tick left over
// as the interpolation factor. Logic objects are kept by name; the game runs the one named
// "default". The class also owns the game's shared animation clock and pauses the game.
//
// The effects' animation task, the game sounds and the placement reload belong to other parts
// of the game; they reach the logic through Hooks installed at start-up.
//
// Main thread only: the window timer, the draw pass, scripts and input all run there.

#include <functional>
#include <memory>

#include "core/anim/Clock.h"
#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KGameLogic : public KEntityInput {
public:
    struct Hooks {
        // Stops (true) or restarts (false: interval 15 ms from now) the effects' animation task.
        std::function<void(bool paused)> pauseEffects;
        // Stops the effect sounds (true) or replays the kept sounds (false).
        std::function<void(bool paused)> pauseSounds;
        // Developer F5: reloads "drawspecification.xml" and rebuilds the default tree from it.
        std::function<void()> reloadPlacements;
    };

    static constexpr int kTickLength = 16;
    static constexpr int kMaxTicksPerFrame = 5;
    // The engine key code of F5 as the game's key events carry it (its low byte).
    static constexpr char kKeyF5 = static_cast<char>(0xA0);

    KGameLogic();
    ~KGameLogic() override;

    // The logic of that name, made (and its Lua global "PauseAnimations" bound) on first use.
    static std::shared_ptr<KGameLogic> getInstance(const VR50::str& name);
    static std::shared_ptr<KGameLogic> getDefault();
    // Drops every logic from the map; each goes with its tree unless held elsewhere.
    static void clearInstances();
    // The game's animation clock: made and started by the first logic ever made, never replaced.
    static VR50::TClockHandle getClock();

    static void setHooks(Hooks hooks);
    static const Hooks& getHooks();

    float getSpeed() const { return speed_; }
    void setSpeed(float speed) { speed_ = speed; }

    // The fixed-tick step for one frame of dt milliseconds.
    void update(int dt) override;
    // Draws the tree with the leftover account as the factor, in [0, 1).
    using KEntityInput::draw;
    void draw();
    // Plays the recorded events that are due (input replay runs inside the tick).
    void onUpdate(int dt) override;
    bool onKeyDown(char key) override;

    // setPaused, then the game sounds (stopped or replayed).
    void pause(bool paused);
    // Effects' task, the top modal window's clock, the game clock and the run state (1 or 0).
    void setPaused(bool paused);

    // Milliseconds of logic run so far: 16 for every tick the tree ran in.
    int getLogicTime() const;
    int getTimeAccount() const { return timeAccount_; }
    int getTickLength() const { return tickLength_; }

private:
    int tickLength_ = kTickLength;
    int timeAccount_ = 0;
    float speed_ = 1.0f;
};
