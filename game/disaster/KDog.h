// The dogs disaster's dog: barks at its start while the warning counts down, then runs out to
// point A and back three times and escapes to the side, each leg one tween of "dogspeed%d" ms.
// The legs are fixed by the venue's settings; the route it keeps (path points towards its
// waypoints, then off to the right) only picks the running animation of each leg. It barks
// whenever its animation shows frame 14 and its last bark is over, and plays its running sound
// for a random one to four lengths at leg boundaries until it is silenced.
//
// Held by the disaster handler (its list and, while it runs, its children). Main thread only.
#pragma once

#include <list>
#include <memory>

#include "core/base/Vector.h"
#include "game/entity/KEntityUpdate.h"
#include "platform/sound/Sound.h"

class KGameAnimatedSprite;
class KLevelStage;
class KMap;

class KDog : public KEntityUpdate {
public:
    enum eAnim { kRun = 0, kRunUp = 1, kRunDown = 2, kBark = 3 };
    static constexpr int kBarkFrame = 14;
    // Where the route runs once the waypoints are used up, and the x beyond which it stops.
    static constexpr float kRunOffX = 1200.0f;
    static constexpr float kOffScreenX = 1000.0f;

    KDog(std::weak_ptr<KLevelStage> stage, std::weak_ptr<KMap> map);
    ~KDog() override;

    // The sprite, barking and mirrored.
    void init();
    void addWaypoint(VR50::TVec2 point) { waypoints_.push_back(point); }
    // A state outside 0..3 starts nothing; the same state again does not restart it.
    void setAnimState(int state);
    void update(int dt) override;
    // Ends the bark and starts (or continues) the run.
    void start();
    // One step of the run: the next leg, or nothing once the run is over.
    void move(int unused);
    void playRunSound(int loops);
    void stopRunSound(const VR50::TSoundInstanceHandle& sound, float fadeSeconds);
    // The dog has left: its sounds stop for good.
    void stopSounds();

    int getRunStep() const { return runStep_; }
    int getAnimState() const { return animState_; }
    bool isSilenced() const { return silenced_; }
    std::shared_ptr<KGameAnimatedSprite> getSprite() const { return sprite_; }

private:
    void startLeg(VR50::TVec2 from, VR50::TVec2 to);
    int venueInt(const char* format) const;

    bool runSoundOn_ = false;
    bool silenced_ = false;
    std::list<VR50::TVec2> route_;
    std::list<VR50::TVec2> waypoints_;
    std::weak_ptr<KLevelStage> stage_;
    std::weak_ptr<KMap> map_;
    std::shared_ptr<KEntityUpdate> mover_;
    std::shared_ptr<KGameAnimatedSprite> sprite_;
    VR50::TSoundInstanceHandle barkSound_;
    VR50::TSoundInstanceHandle runSound_;
    int animState_ = -1;  // none yet: the first state always starts its animation
    int backCount_ = 0;
    int runStep_ = -1;
};
