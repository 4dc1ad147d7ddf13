#pragma once

// The renderer's data block: draw-block flags, viewport and clip stacks, current texture and
// effect, frame statistics and the render lock. The main thread holds the render lock for a
// whole draw block; other threads (the loader creating and filling textures, atlas builds, the
// device-reset handling) take it through sInstance without a time-out.
//
// This block is portable; the objects of platform classes it owns (the draw cache) carry a
// deleter bound where they are made, so destroying the block needs no platform header.

#include <cstdint>
#include <memory>
#include <vector>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/base/Thread.h"
#include "core/base/Vector.h"
#include "core/text/TextLayout.h"

namespace VR50 {

class TTexture;
class TEffect;
class TDrawCache;
class TRenderer;
using TTextureHandle = std::shared_ptr<TTexture>;
using TEffectHandle = std::shared_ptr<TEffect>;

// A light of lit drawing, kept by render-state records and 3D effects.
class TLight {
public:
    int type = 0;  // 0 directional, 1 point, 2 spot
    TColorF diffuse = TColorF(1.0f, 1.0f, 1.0f, 0.0f);
    TColorF specular;
    TColorF ambient;
    TVec3 position;
    TVec3 direction = TVec3(0.0f, 0.0f, 1.0f);
    float range = 1.8446743e19f;                // the square root of the largest float
    float attenuation[3] = {0.0f, 0.0f, 0.0f};  // constant, linear, quadratic
    float theta = 0.0f;
    float phi = 0.0f;
    bool enabled = true;

    bool operator==(const TLight& o) const;
    bool operator!=(const TLight& o) const { return !(*this == o); }
};

class TRendererData {
public:
    static constexpr int kRingSize = 60;

    // Publishes the block in sInstance; the destructor clears it. Create it before any thread
    // that reads sInstance starts.
    TRendererData();
    TRendererData(const TRendererData&) = delete;
    TRendererData& operator=(const TRendererData&) = delete;
    virtual ~TRendererData();

    // Recursive; lock it without a time-out.
    TMutex& GetRenderLock() { return renderLock_; }

    // The live data block, or null while there is no renderer.
    static TRendererData* sInstance;

    // Makes a texture current for the next draw: loads it when needed, drops slow textures,
    // resolves animated textures to their current frame's proxy and flushes the draw cache when
    // the texture whose device data is drawn changes. Answers the texture as resolved, which the
    // caller hands to the implementation. Main thread, inside a draw block. (Defined with the
    // renderer: it needs the texture classes.)
    TTextureHandle SetTexture(const TTextureHandle& texture);
    const TTextureHandle& GetCurrentTexture() const { return currentTexture_; }
    const TTextureHandle& GetDeviceTexture() const { return deviceTexture_; }

    // Null before the renderer made it.
    TDrawCache* GetDrawCache() const { return drawCache_.get(); }
    using TDrawCacheOwner = std::unique_ptr<TDrawCache, void (*)(TDrawCache*)>;
    void SetDrawCache(TDrawCacheOwner cache);
    // Flushes the draw cache when there is one.
    void FlushDrawCache();

    // The ambient colour of the block's render-state record: nothing writes it after the
    // record's reset, so it stays (0, 0, 0, -1).
    const TColorF& GetAmbientColor() const { return ambient_; }
    // Lights that 3D effects add after their own (none unless a game sets some).
    std::vector<TLight>& GetLights() { return lights_; }

    // Frame statistics, updated by the renderer at the end of every frame.
    float GetFramesPerSecond() const { return framesPerSecond_; }
    float GetAverageThrash() const { return averageThrash_; }
    uint32_t GetMaximumThrash() const { return maximumThrash_; }
    uint32_t GetLastFrameTime() const { return lastFrameTime_; }
    uint32_t GetRingIndex() const { return ringIndex_; }
    // The line formatted once a second while the "fps" option is on; empty before.
    const str& GetFpsLine() const { return fpsLineText_; }
    // One frame ending at `now` (platform milliseconds) that moved `thrash` bytes of texture
    // data. lastReport is the process-wide time of the last statistics report.
    void UpdateStatistics(uint32_t now, uint32_t thrash, uint32_t& lastReport);

    bool IsStatsDisplayOn() const { return statsDisplay_; }
    TTextGraphic* GetOverlayText() const { return overlayText_.get(); }

    int GetScreenWidth() const { return screenWidth_; }
    int GetScreenHeight() const { return screenHeight_; }

private:
    friend class TRenderer;

    uint32_t thrashRing_[kRingSize] = {};
    uint32_t ringIndex_ = 0;
    float framesPerSecond_ = 0.0f;
    float averageThrash_ = 0.0f;
    uint32_t maximumThrash_ = 0;
    uint32_t lastFrameTime_ = 0;
    uint32_t timeRing_[kRingSize] = {};
    bool statsDisplay_ = false;
    std::unique_ptr<TTextGraphic> overlayText_;
    TTextureHandle currentTexture_;
    TTextureHandle deviceTexture_;
    TTextureHandle captureTexture_;
    std::vector<TRect> clipStack_;
    std::vector<TRect> viewportStack_;
    int screenWidth_ = 0;
    int screenHeight_ = 0;
    bool in2d_ = false;
    bool in3d_ = false;
    bool drawing_ = false;
    bool drawingToTarget_ = false;
    bool fpsLine_ = true;
    bool viewIsIdentity_ = false;
    bool worldIsIdentity_ = false;
    bool projectionIs2d_ = false;
    bool states2dApplied_ = false;
    TColorF ambient_ = TColorF(0.0f, 0.0f, 0.0f, -1.0f);
    std::vector<TLight> lights_;
    TDrawCacheOwner drawCache_{nullptr, nullptr};
    TMutex renderLock_;
    TEffectHandle currentEffect_;
    TEffectHandle default2dEffect_;
    str fpsLineText_;
};

}  // namespace VR50
