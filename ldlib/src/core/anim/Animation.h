#pragma once

// Animations are shared, immutable assets; what plays them (the current key frame, the time)
// lives in an animation instance. TAnimation is the base of 2D and 3D animations, T2dAnimation
// the base of 2D timelines of key frames.
//
// Threads: built once while their owner loads (possibly on the loader thread), then only read on
// the main thread.

#include <cstdint>
#include <memory>

#include "core/anim/KeyFrame.h"
#include "core/assets/Asset.h"
#include "core/base/LdList.h"
#include "core/base/str.h"

namespace google {
namespace protobuf {
class MessageLite;
}  // namespace protobuf
}  // namespace google

namespace VR50 {

class TAnimation;
class TAnimatedTexture;
using TAnimationHandle = std::shared_ptr<TAnimation>;
using TKeyFrameList = ::TLdVectorList<T2dKeyFrame>;

class TAnimation : public TAsset {
public:
    explicit TAnimation(const str& name);
    ~TAnimation() override;

    const char* GetClassName() const override;
    // Own and asset identifiers; otherwise the wrapped animation's answer.
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;

    // An animation this one stands for; empty in every animation class of the engine.
    virtual TAnimationHandle GetWrappedAnimation() const;
    // Length in seconds.
    virtual float GetDuration() const = 0;
    // Writes the animation into a 3D file message; 2D animations write nothing.
    virtual void WriteToMessage(google::protobuf::MessageLite& message) const;

    static TClassId ClassId();
    const str& GetName() const { return name_; }

private:
    str name_;
};

class T2dAnimation : public TAnimation {
public:
    explicit T2dAnimation(const str& name);
    ~T2dAnimation() override;

    const char* GetClassName() const override;
    bool IsKindOf(TClassId id) const override;
    bool IsClass(TClassId id) const override;

    // The timeline, for reading and appending.
    virtual TKeyFrameList& GetKeyFrames() = 0;
    virtual const TKeyFrameList& GetKeyFrames() const = 0;
    // Index of the first key frame carrying the label; -1 when none does.
    virtual int FindFrame(const str& label) const = 0;
    virtual int32_t GetDefaultFrameTime() const = 0;
    virtual void SetDefaultFrameTime(int32_t ms) = 0;
    // The animated texture holding this timeline; empty when none or when it is gone.
    virtual std::shared_ptr<TAnimatedTexture> GetOwner() const = 0;

    static TClassId ClassId();

    // Milliseconds of a key-frame time: pause counts 0; "default" takes defaultTime unless that
    // is itself kTimeDefault, then the timeline's default frame time.
    int32_t ResolveTime(int32_t time, int32_t defaultTime) const;
    // 0 for jumps, switches and Lua key frames (they cost no time), else ResolveTime.
    int32_t GetKeyFrameTime(const T2dKeyFrame& keyFrame, int32_t defaultTime) const;
    // Number of key frames, and the key frame at an index (null outside the list). The list
    // interface has no indexed access, so this walks from the start: fine for timelines of tens
    // of key frames.
    int GetKeyFrameCount() const { return GetKeyFrames().Size(); }
    const T2dKeyFrame* GetKeyFrameAt(int index) const;
};

}  // namespace VR50
