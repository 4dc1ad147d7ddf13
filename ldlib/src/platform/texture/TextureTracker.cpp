#include "platform/texture/TextureTracker.h"

#include "core/files/Settings.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"

namespace {

// The texture whose device memory a drawn texture uses: a surface texture itself, the source of
// a proxy, the current frame's of an animated texture, else nothing.
VR50::TTextureHandle ResolveForTracking(const VR50::TTextureHandle& texture) {
    VR50::TTextureHandle drawn = texture;
    if (VR50::TAnimatedTextureHandle animated = VR50::CastToAnimatedTexture(texture)) {
        drawn = animated->GetFrameTexture();
        if (!drawn) return VR50::TTextureHandle();
    }
    if (VR50::TSurfaceTextureHandle surface = VR50::CastToSurfaceTexture(drawn.get())) {
        return surface;
    }
    if (drawn->IsKindOf(VR50::TProxyTexture::ClassId())) {
        return std::static_pointer_cast<VR50::TProxyTexture>(drawn)->GetTexture();
    }
    return VR50::TTextureHandle();
}

uint32_t DeviceSize(const VR50::TTextureHandle& texture) {
    VR50::TSurfaceTextureHandle surface = VR50::CastToSurfaceTexture(texture.get());
    if (!surface) return 0;
    const VR50::TTextureData* data = surface->GetData();
    return data->textureWidth * data->textureHeight * 4;
}

}  // namespace

TTextureTracker::TTextureTracker() = default;
TTextureTracker::~TTextureTracker() = default;

TTextureTracker& TTextureTracker::Instance() {
    static TTextureTracker tracker;
    return tracker;
}

void TTextureTracker::BeginFrame() {
    const int capacity = VR50::GetSetting("virtualvram", "").ToInt();
    if (capacity != capacity_) {
        capacity_ = capacity;
        Reset();
    }
    frameBytes_ = 0;
}

void TTextureTracker::Touch(const VR50::TTextureHandle& texture) {
    if (!texture) return;
    const VR50::TTextureHandle resolved = ResolveForTracking(texture);
    const TKey key = resolved;
    auto found = index_.find(key);
    if (found != index_.end()) {
        TRecency::iterator entry = found->second;
        if (std::next(entry) == recency_.end()) return;  // already the newest
        recency_.erase(entry);
        recency_.push_back(TEntry{key, DeviceSize(resolved)});
        found->second = std::prev(recency_.end());
        return;
    }
    const uint32_t size = DeviceSize(resolved);
    recency_.push_back(TEntry{key, size});
    index_[key] = std::prev(recency_.end());
    total_ += int(size);
    frameBytes_ += int(size);
    while (total_ > capacity_ && !recency_.empty()) {
        const TEntry& oldest = recency_.front();
        total_ -= int(oldest.size);
        index_.erase(oldest.texture);
        recency_.pop_front();
    }
}

int TTextureTracker::GetFrameThrash() const {
    return frameBytes_;
}

void TTextureTracker::Reset() {
    index_.clear();
    recency_.clear();
    total_ = 0;
}
