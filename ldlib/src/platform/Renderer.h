// The renderer facade the platform object creates and destroys; TRendererImpl is its
// device-side implementation.
#pragma once

#include <memory>
#include <vector>

#include "core/Rect.h"
#include "core/str.h"
#include "platform/RendererImpl.h"

namespace VR50 {

class TRenderer {
public:
    // The renderer singleton; Create makes it (and its implementation) when missing.
    static TRenderer* Instance();
    static TRenderer* Create();
    static void Destroy();

    ~TRenderer();
    TRenderer(const TRenderer&) = delete;
    TRenderer& operator=(const TRenderer&) = delete;

    TRendererImpl* GetImpl() const { return impl_.get(); }

    // Start-up options ("initcache", "width", "height").
    void SetOption(const str& key, const str& value);
    str GetOption(const str& key) const;
    void PushViewport() { ++viewportDepth_; }
    int GetViewportDepth() const { return viewportDepth_; }
    // Pops the top clipping rectangle and pushes this one.
    void ReplaceTopClipRect(const TRect& rect) { clip_ = rect; }
    TRect GetClipRect() const { return clip_; }
    void ToggleStatistics() { statistics_ = !statistics_; }
    bool IsStatisticsShown() const { return statistics_; }

private:
    TRenderer();

    std::unique_ptr<TRendererImpl> impl_;
    std::vector<std::pair<str, str>> options_;
    int viewportDepth_ = 0;
    TRect clip_;
    bool statistics_ = false;
};

}  // namespace VR50
