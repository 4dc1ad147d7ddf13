/*
 * Implements a 2D scene tree in which a sprite owns its children through shared handles and each
 * child points back with a plain parent pointer. Draw, GetBounds and HitTest take a parent
 * specification, combine the sprite's own with it and pass the result down, so a change to one
 * node moves its whole subtree. Drawing relies on children being in ascending layer order, which
 * SortChildren restores. HitTest builds on the other two: GetBounds rejects distant points
 * cheaply, then Draw renders the subtree into a tiny shared target whose one pixel is read back. A
 * live count shared by all sprites decides when that target is released.
 */
#include "platform/sprite/Sprite.h"

#include <algorithm>
#include <vector>

#include "core/base/Log.h"
#include "core/base/str.h"
#include "core/files/Settings.h"
#include "platform/render/Effect.h"
#include "platform/render/Renderer.h"

namespace VR50 {

namespace {

// Changed only by the constructor and destructor; copying is deleted, so no sprite can exist
// uncounted.
int gLiveSprites = 0;
// One tiny render target for every pixel test: reading back the screen would stall and would
// see whatever else is drawn there.
TTextureHandle gHitTestTarget;

constexpr int kHitTargetSize = 4;
// The pixel of the hit-test target that the tested screen point is moved onto.
constexpr int kHitPixel = 1;

}  // namespace

TSprite::TSprite(int layer) : layer_(layer) {
    ++gLiveSprites;
    PublishLiveCount();
}

// Children go first: those held only by this sprite are destroyed here and lower the count
// themselves, so zero is reached only when no sprite is left.
TSprite::~TSprite() {
    RemoveAllChildren();
    --gLiveSprites;
    if (gLiveSprites == 0) {
        gHitTestTarget.reset();
    }
    PublishLiveCount();
}

void TSprite::PublishLiveCount() const {
    SetSetting("current_sprite_count", str::Format("%d", gLiveSprites));
}

const char* TSprite::GetClassName() const {
    return "TSprite";
}

bool TSprite::IsKindOf(TClassId id) const {
    return id == ClassId();
}

bool TSprite::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TSprite::TClassId TSprite::ClassId() {
    return reinterpret_cast<TClassId>(&TSprite::ClassId);
}

TSpriteHandle TSprite::Create(int layer, const TTextureHandle& texture) {
    TSpriteHandle sprite = std::make_shared<TSprite>(layer);
    if (texture) sprite->SetTexture(texture);
    return sprite;
}

int TSprite::GetLiveCount() {
    return gLiveSprites;
}

TTextureHandle TSprite::GetHitTestTarget() {
    return gHitTestTarget;
}

// The walk starts at this sprite, so a sprite counts as its own descendant; AddChild relies on
// that to refuse itself as well as its ancestors.
bool TSprite::IsDescendantOf(const TSprite* other) const {
    for (const TSprite* s = this; s; s = s->parent_) {
        if (s == other) return true;
    }
    return false;
}

bool TSprite::AddChild(const TSpriteHandle& child, bool noSort) {
    if (!child) {
        LogWarning("TSprite::AddChild: empty child");
        return false;
    }
    if (IsDescendantOf(child.get())) {
        // Attaching a sprite below itself would make the tree a cycle of owning handles.
        LogWarning("TSprite::AddChild: a sprite cannot become a child of itself or its descendant");
        return false;
    }
    // An existing child keeps its place in the list, and no sort runs even if its layer has
    // changed.
    if (child->parent_ == this) return true;
    // The caller's handle may be the old parent's own list entry, which RemoveChild erases.
    TSpriteHandle keep = child;
    if (keep->parent_) keep->parent_->RemoveChild(keep);
    (void)children_.PushBack(keep);
    // Skipping the sort suits adding many children in a row, but SortChildren must then run before
    // drawing, because Draw splits the list at the first non-negative layer.
    if (!noSort) SortChildren();
    keep->parent_ = this;
    return true;
}

bool TSprite::RemoveChild(const TSpriteHandle& child) {
    TSprite* target = child.get();
    for (auto it = children_.Begin(); it != children_.End(); ++it) {
        if (it->get() != target) continue;
        // The entry may be the last handle: keep the child alive until its link is cleared.
        TSpriteHandle keep = *it;
        keep->parent_ = nullptr;
        (void)children_.Erase(it);
        return true;
    }
    return false;
}

void TSprite::RemoveAllChildren() {
    // Parent links are cleared while the list still holds every child; one kept alive by another
    // handle would otherwise point to a parent that may be gone.
    for (auto it = children_.Begin(); it != children_.End(); ++it) (*it)->parent_ = nullptr;
    (void)children_.Clear();
}

// Equal layers keep their relative order: layers 2, -1, 2 become -1, 2, 2 with the first 2 still
// ahead of the second.
void TSprite::SortChildren() {
    std::vector<TSpriteHandle> sorted;
    sorted.reserve(size_t(children_.Size()));
    for (auto it = children_.Begin(); it != children_.End(); ++it) sorted.push_back(*it);
    std::stable_sort(
        sorted.begin(), sorted.end(),
        [](const TSpriteHandle& a, const TSpriteHandle& b) { return a->layer_ < b->layer_; });
    (void)children_.Clear();
    for (const TSpriteHandle& s : sorted) (void)children_.PushBack(s);
}

void TSprite::SetTexture(const TTextureHandle& texture) {
    texture_ = texture;
}

void TSprite::DrawTexture(const TDrawSpec& combined) {
    if (texture_) texture_->Draw(combined);
}

// Depth drops by one per generation and recursion stops at exactly 0, so a negative depth never
// stops it: 1 draws this sprite and its children, -1 the whole subtree.
void TSprite::Draw(const TDrawSpec& parent, int depth) {
    if (!visible_) return;
    const TDrawSpec combined = drawSpec_.Combine(parent);
    auto it = children_.Begin();
    const auto end = children_.End();
    if (depth != 0) {
        // The second loop resumes from this iterator: with layers -2, -1, 0, 3, two children are
        // drawn before the texture and two after it.
        for (; it != end && (*it)->layer_ < 0; ++it) (*it)->Draw(combined, depth - 1);
    }
    DrawTexture(combined);
    if (depth != 0) {
        for (; it != end; ++it) (*it)->Draw(combined, depth - 1);
    }
}

TRect TSprite::GetBounds(TRect& bounds, const TDrawSpec& parent, int depth) {
    const TDrawSpec combined = drawSpec_.Combine(parent);
    if (!texture_) {
        // Inverted on purpose: the union with a child spanning 10 to 50 takes min(10000000, 10) =
        // 10 and max(-10000000, 50) = 50.
        bounds = TRect(kEmptyBoundsMin, kEmptyBoundsMin, kEmptyBoundsMax, kEmptyBoundsMax);
    } else {
        TVec2 corners[4];
        texture_->GetDrawCorners(combined, corners, nullptr);
        float minX = corners[0].x, maxX = corners[0].x;
        float minY = corners[0].y, maxY = corners[0].y;
        for (const TVec2& c : corners) {
            minX = std::min(minX, c.x);
            maxX = std::max(maxX, c.x);
            minY = std::min(minY, c.y);
            maxY = std::max(maxY, c.y);
        }
        bounds = TRect(int(minX), int(minY), int(maxX), int(maxY));
    }
    if (depth != 0) {
        for (auto it = children_.Begin(); it != children_.End(); ++it) {
            TRect child;
            (*it)->GetBounds(child, combined, depth - 1);
            bounds.left = std::min(bounds.left, child.left);
            bounds.top = std::min(bounds.top, child.top);
            bounds.right = std::max(bounds.right, child.right);
            bounds.bottom = std::max(bounds.bottom, child.bottom);
        }
    }
    return bounds;
}

bool TSprite::HitTest(int x, int y, const TDrawSpec& parent, int alphaThreshold, int depth) {
    if (!visible_) return false;
    TRect bounds;
    GetBounds(bounds, parent, depth);
    // Right and bottom are exclusive, so bounds from 10 to 20 accept 10 through 19; the inverted
    // empty bounds fail the left test for ordinary coordinates.
    if (x < bounds.left || x >= bounds.right || y < bounds.top || y >= bounds.bottom) return false;
    if (alphaThreshold < 0) return true;

    if (!gHitTestTarget) {
        gHitTestTarget =
            TTexture::Create(kHitTargetSize, kHitTargetSize, true, kTextureRenderTarget);
        if (!gHitTestTarget) return false;
    }
    // Held locally: drawing may destroy sprites, and the last one releases the shared target.
    TTextureHandle target = gHitTestTarget;
    TRenderer* renderer = TRenderer::Instance();
    if (!renderer->BeginRenderTarget(target)) return false;
    const bool entered2d = renderer->Begin2d();
    // Only the tested pixel is cleared: the subtree's drawing covers it or leaves it transparent.
    renderer->FillRect(TRect(kHitPixel, kHitPixel, kHitPixel + 1, kHitPixel + 1),
                       TColorF(0.0f, 0.0f, 0.0f, 0.0f));
    // Shifting the parent specification moves the whole subtree: for x = 100 the offset is 99,
    // which brings screen column 100 to target column 1.
    TDrawSpec shifted = parent;
    shifted.transform[2][0] -= float(x - kHitPixel);
    shifted.transform[2][1] -= float(y - kHitPixel);
    Draw(shifted, depth);
    // The 2D state is closed only if this call opened it, and before the render target ends.
    if (entered2d) renderer->End2d();
    renderer->EndRenderTarget();

    uint32_t* pixels = nullptr;
    uint32_t rowLength = 0;
    if (!target->Lock(&pixels, &rowLength, kLockReadOnly)) return false;
    // The row length counts pixels, not bytes, and may exceed the target's width; a length of 4
    // gives index 5.
    const uint32_t pixel = pixels[kHitPixel * rowLength + kHitPixel];
    target->Unlock();
    // Alpha is the top byte: 0x80FFFFFF gives 128, which passes a threshold of 128 but not 129.
    return int(pixel >> 24) >= alphaThreshold;
}

}  // namespace VR50
