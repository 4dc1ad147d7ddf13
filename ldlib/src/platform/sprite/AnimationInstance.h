// Playing an animation: TAnimationInstance maps a clock to an animation's time (pause, seek);
// T2dAnimationInstance walks a 2D timeline's key frames: shows frames for their times, waits,
// jumps, switches timelines (also of other animated textures) and runs Lua key frames.
//
// Lua key frames run in one Lua state shared by all instances: the one set with SetLuaScript, or
// else the window manager's window script. Each instance that runs Lua has an entry in the global
// table gAnimData there, through which its Lua key frames steer it (jumpto, switchtotimeline,
// delay, textureframe, defaulttime).
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/anim/Animation.h"
#include "core/anim/Clock.h"
#include "core/anim/KeyFrame.h"
#include "platform/texture/Texture.h"

namespace VR50 {

class TScript;
class TAnimationInstance;
class T2dAnimationInstance;
using TAnimationInstanceHandle = std::shared_ptr<TAnimationInstance>;
using T2dAnimationInstanceHandle = std::shared_ptr<T2dAnimationInstance>;

class TAnimationInstance : public std::enable_shared_from_this<TAnimationInstance> {
public:
    // An empty clock gets a private clock, started at once at 0.
    TAnimationInstance(const TAnimationHandle& animation, const TClockHandle& clock);
    TAnimationInstance(const TAnimationInstance&) = delete;
    TAnimationInstance& operator=(const TAnimationInstance&) = delete;
    virtual ~TAnimationInstance();

    // Follows a clock that was set back.
    virtual void Update();
    // Seconds on the clock since the start, clamped to the animation's duration; the clock's
    // current time even while paused.
    virtual float GetPlayTime() const;
    virtual void SetAnimation(const TAnimationHandle& animation);
    virtual void SetClock(const TClockHandle& clock);
    virtual void Pause(bool pause);
    // Seconds played, pauses not counted.
    virtual float GetElapsed() const;
    virtual void SetElapsed(float seconds);
    // Releases the animation; the instance is not used afterwards.
    virtual void Stop();

    const TAnimationHandle& GetAnimation() const { return animation_; }
    const TClockHandle& GetClock() const { return clock_; }
    bool IsPaused() const { return pausedAt_ != 0; }
    // Share of this instance when skeletal poses are blended; 0 leaves it out.
    float GetWeight() const { return weight_; }
    void SetWeight(float weight) { weight_ = weight; }

protected:
    // GetElapsed in whole milliseconds, without a round trip through float seconds.
    uint32_t GetElapsedMs() const;

private:
    TAnimationHandle animation_;
    int start_ = 0;     // clock time of animation time 0
    int pausedAt_ = 0;  // clock time of the pause; 0 = running
    TClockHandle clock_;
    float weight_ = 1.0f;
};

class T2dAnimationInstance : public TAnimationInstance {
public:
    T2dAnimationInstance(const TAnimationHandle& animation, const TClockHandle& clock);
    ~T2dAnimationInstance() override;

    static T2dAnimationInstanceHandle Create(const TAnimationHandle& animation,
                                             const TClockHandle& clock = TClockHandle());
    // The 2D timeline an animation is or wraps; empty when none.
    static std::shared_ptr<T2dAnimation> FindT2dAnimation(const TAnimationHandle& animation);

    // The Lua state for Lua key frames; null returns to the window manager's window script.
    static void SetLuaScript(TScript* script);
    static TScript* GetLuaScript();

    // Advances the timeline to the clock, at most 200 ms per call.
    void Update() override;
    void SetAnimation(const TAnimationHandle& animation) override;
    // Keeps the elapsed time; the timeline goes back to its first key frame.
    void SetClock(const TClockHandle& clock) override;
    // Resuming from a pause key frame continues with the key frame after it.
    void Pause(bool pause) override;
    // Keeps the time but restarts the timeline at its first key frame (no seeking inside it).
    void SetElapsed(float seconds) override;

    // The frame shown; -1 before the first update or when none.
    int GetFrame() const { return position_ == -1 ? -1 : frame_; }
    // Shows a frame until the timeline's next frame key frame.
    void SetFrame(int frame) { frame_ = frame; }
    // An animated texture a timeline switch moved to; handed out once.
    TTextureHandle TakePendingTexture();
    bool IsPlaying() const { return playing_; }
    int GetPosition() const { return position_; }
    // The gAnimData key of this instance ("0x" and the address in hex).
    str GetLuaKey() const;

    // Executes the current key frame; answers how long the timeline now waits (0: go on at once).
    int Step();
    bool SwitchToTimeline(const str& name);

private:
    T2dKeyFrame GetCurrentKeyFrame() const;
    bool AtEnd();
    // Step until it answers a wait.
    int StepUntilWait();
    int StepLua(const T2dKeyFrame& keyFrame);
    void MakeLuaEntry();

    std::shared_ptr<T2dAnimation> timeline_;
    int lastTime_ = 0;
    int timeLeft_ = 0;
    int position_ = -1;
    int frame_ = -1;
    int defaultTime_ = T2dKeyFrame::kTimeDefault;
    bool resumePending_ = false;
    int resumePosition_ = 0;
    bool playing_ = true;
    bool luaEntryMade_ = false;
    bool restarted_ = false;
    TTextureHandle pendingTexture_;
    // The script that holds this instance's gAnimData entry, and whether it is still alive.
    TScript* luaScript_ = nullptr;
    std::shared_ptr<const bool> luaScriptAlive_;
};

}  // namespace VR50
