/*
 * Models video memory as a recency list plus an index by address, to count the bytes a card of
 * limited size would have to move. BeginFrame takes the capacity and zeroes the count; Touch then
 * resolves a drawn texture to the one holding its pixels and either renews its entry or adds one
 * and pushes out the oldest. List and index must change together, because the index holds
 * iterators into the list.
 */
#include "platform/texture/TextureTracker.h"

#include "core/files/Settings.h"
#include "platform/texture/AnimatedTexture.h"
#include "platform/texture/TextureProxy.h"
#include "platform/texture/TextureSurface.h"

namespace {

// The texture whose device memory a drawn texture uses: a surface texture itself, the source of
// a proxy, the current frame's of an animated texture, else null. `frame` holds an animated
// texture's frame for the caller.
const VR50::TTexture* ResolveForTracking(VR50::TTexture* texture, VR50::TTextureHandle& frame) {
    // Tested first because the frame may itself be a surface or a proxy, which the checks below
    // then resolve.
    if (texture->IsClass(VR50::TAnimatedTexture::ClassId())) {
        frame = static_cast<VR50::TAnimatedTexture*>(texture)->GetFrameTexture();
        if (!frame) return nullptr;
        texture = frame.get();
    }
    if (texture->IsKindOf(VR50::TSurfaceTexture::ClassId())) return texture;
    if (texture->IsKindOf(VR50::TProxyTexture::ClassId())) {
        return static_cast<const VR50::TProxyTexture*>(texture)->GetSource();
    }
    return nullptr;
}

uint32_t DeviceSize(const VR50::TTexture* texture) {
    // Null, or a proxy source that is not a surface, counts as 0 bytes.
    if (texture == nullptr || !texture->IsKindOf(VR50::TSurfaceTexture::ClassId())) return 0;
    const VR50::TTextureData* data = static_cast<const VR50::TSurfaceTexture*>(texture)->GetData();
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

void TTextureTracker::Touch(VR50::TTexture* texture) {
    if (texture == nullptr) return;
    VR50::TTextureHandle frame;
    const VR50::TTexture* resolved = ResolveForTracking(texture, frame);
    auto found = index_.find(resolved);
    if (found != index_.end()) {
        TRecency::iterator entry = found->second;
        if (resolved == nullptr || !entry->alive.expired()) {
            if (std::next(entry) == recency_.end()) return;  // already the newest
            // Splicing relinks the node, so the iterator stored in the index stays valid.
            recency_.splice(recency_.end(), recency_, entry);
            entry->size = DeviceSize(resolved);
            return;
        }
        // A destroyed texture's entry stays until it is pushed out, as the memory it held.
        entry->indexed = false;
        index_.erase(found);
    }
    const uint32_t size = DeviceSize(resolved);
    TEntry added;
    added.texture = resolved;
    if (resolved != nullptr) added.alive = resolved->weak_from_this();
    added.size = size;
    recency_.push_back(std::move(added));
    // Indexed before the loop below, which pops even this new entry when it alone exceeds the
    // capacity.
    index_[resolved] = std::prev(recency_.end());
    total_ += int(size);
    frameBytes_ += int(size);
    // With capacity 100 and entries of 60 and 30, adding 40 makes 130; dropping the 60 leaves 70,
    // and the frame count still grows by 40.
    while (total_ > capacity_ && !recency_.empty()) {
        const TEntry& oldest = recency_.front();
        total_ -= int(oldest.size);
        if (oldest.indexed) index_.erase(oldest.texture);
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
