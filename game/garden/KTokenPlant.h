// A relax token: a coin that pops out of a plant or a feng-shui zone, hops up and falls onto its
// ground line, and on levels after the first blinks and vanishes after "tokenTimeDisapear"
// seconds. A click collects it, at once or when the gardener has walked to it ("walkToToken");
// collected, it counts one token for the level and flies from the map to the token display near
// the lower left corner of the screen.
//
// The creator adds it to the map, then calls setup. It takes no cells of the walk grid. Held by
// shared pointer; main thread only.
#pragma once

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/garden/KMapObject.h"

class KTokenPlant : public KMapObject {
public:
    // Where the flight towards the token display ends, in stage pixels.
    static constexpr float kHudX = 49.0f;
    static constexpr float kHudY = 715.0f;
    // The token leaves the map for the stage at this depth when it is collected.
    static constexpr int kFlightDepth = 50;
    static constexpr int kFlightMs = 1000;
    // Blinking starts this long before the token vanishes.
    static constexpr int kBlinkLeadMs = 2600;
    static constexpr int kBlinkIntervalMs = 200;
    static constexpr int kGlowMs = 300;
    static constexpr int kArrivalFxMs = 2000;
    // The tutorial entity's run state in which token clicks are ignored.
    static constexpr int kTutorialBlockedState = 4;
    // Half the side of the square around the position that also takes clicks.
    static constexpr float kClickRadius = 50.0f;
    // Timer names of the lifetime; collection cancels both.
    static constexpr const char* kVanishTimer = "tokenVanish";
    static constexpr const char* kBlinkTimer = "tokenBlink";

    // target: the stand point where the gardener picks the token up; its y is the ground line
    // (with a y of 0 the ground is 100 pixels below the start).
    KTokenPlant(VR50::TVec2 position, VR50::TVec2 target);
    ~KTokenPlant() override;

    // The fall: rises at first, then drops back until it rests on the ground line.
    void onUpdate(int dt) override;
    void setup() override;
    void onClicked() override;
    // The gardener's arrival collects the token.
    void onPlayerAction() override;
    bool hitTest(int x, int y) override;
    VR50::TVec2 getStandPoint() override;

    // Counts the token and sends it flying to the token display; a collected token ignores it.
    void onGardenerArrived();
    void disappear();
    void startBlinking();
    void playFlySound();
    void onArrivedAtHud();

    bool isLanded() const { return landed_; }
    bool isClicked() const { return clicked_; }
    bool isCollected() const { return collected_; }
    int getGroundY() const { return groundY_; }
    VR50::TVec2 getVelocity() const { return velocity_; }

private:
    std::shared_ptr<KTokenPlant> sharedToken();

    VR50::TVec2 velocity_{0.0f, -0.3f};
    VR50::TVec2 acceleration_{0.0f, 0.001f};
    VR50::TVec2 target_;
    int groundY_ = 0;
    bool landed_ = false;
    bool clicked_ = false;
    bool collected_ = false;
};
