/*
 * Holds a frame number, an animated texture and at most one running animation instance, and keeps
 * them in step around the base class calls. SetTexture supplies the texture, PlayAnimation looks a
 * timeline up in it, and SetAnimation makes the new instance that Draw advances. The base class
 * does not know the frame number, and the texture, held by a shared handle, has a single current
 * frame, so Draw, GetBounds and HitTest each set it again before calling the base.
 */
#include "platform/sprite/AnimatedSprite.h"

#include "core/base/Matrix.h"

namespace VR50 {

TAnimatedSprite::TAnimatedSprite(int layer) : TSprite(layer), state_(std::make_unique<TState>()) {}

TAnimatedSprite::~TAnimatedSprite() {
    if (state_->instance) {
        state_->instance->Stop();
        state_->instance.reset();
    }
    state_->clock.reset();
    state_->texture.reset();
}

const char* TAnimatedSprite::GetClassName() const {
    return "TAnimatedSprite";
}

bool TAnimatedSprite::IsKindOf(TClassId id) const {
    return id == ClassId() || id == TSprite::ClassId();
}

bool TAnimatedSprite::IsClass(TClassId id) const {
    return IsKindOf(id);
}

TSprite::TClassId TAnimatedSprite::ClassId() {
    return reinterpret_cast<TClassId>(&TAnimatedSprite::ClassId);
}

TAnimatedSpriteHandle TAnimatedSprite::Create(int layer) {
    return std::make_shared<TAnimatedSprite>(layer);
}

TAnimatedSpriteHandle CastToAnimatedSprite(TSprite* sprite) {
    if (sprite == nullptr || !sprite->IsKindOf(TAnimatedSprite::ClassId())) {
        return TAnimatedSpriteHandle();
    }
    // Needs a sprite already owned by a shared_ptr; on one that is not, shared_from_this throws
    // std::bad_weak_ptr.
    return std::static_pointer_cast<TAnimatedSprite>(sprite->shared_from_this());
}

void TAnimatedSprite::SetTexture(const TTextureHandle& texture) {
    TSprite::SetTexture(texture);
    if (!texture) {
        state_->texture.reset();
        return;
    }
    state_->texture = CastToAnimatedTexture(texture);
    SetFrame(0);
}

void TAnimatedSprite::SetFrame(int frame) {
    if (frame < -1) return;
    state_->frame = frame;
    // A frame past the end is stored but not passed on here: with 4 frames, -1 to 3 reach the
    // texture and the instance, 4 is only kept.
    if (state_->texture && frame < state_->texture->GetFrameCount()) {
        state_->texture->SetCurrentFrame(frame);
        if (state_->instance) state_->instance->SetFrame(frame);
    }
}

int TAnimatedSprite::GetFrame() const {
    return state_->frame;
}

int TAnimatedSprite::GetFrameCount() const {
    return state_->texture ? state_->texture->GetFrameCount() : 1;
}

void TAnimatedSprite::SetClock(const TClockHandle& clock) {
    state_->clock = clock;
    if (state_->instance) state_->instance->SetClock(clock);
}

void TAnimatedSprite::PlayAnimation(const str& name) {
    if (!state_->texture) return;
    SetAnimation(state_->texture->GetAnimation(name));
}

void TAnimatedSprite::SetAnimation(const TAnimationHandle& animation) {
    if (!animation) {
        StopAnimation();
        return;
    }
    state_->instance = T2dAnimationInstance::Create(animation, state_->clock);
}

void TAnimatedSprite::StopAnimation() {
    if (!state_->instance) return;
    state_->instance->Stop();
    // Dropping the handle is what makes IsAnimating answer false; Stop alone leaves the instance's
    // playing flag as it was.
    state_->instance.reset();
}

bool TAnimatedSprite::IsAnimating(int depth) const {
    if (state_->instance && state_->instance->IsPlaying()) return true;
    // Depth 1 covers this sprite and its direct children; a negative depth never reaches 0 and so
    // searches the whole tree. A child that is no animated sprite is skipped with everything below
    // it.
    if (depth == 0) return false;
    const auto& children = GetChildren();
    for (auto it = children.Begin(); it != children.End(); ++it) {
        const TSpriteHandle& child = *it;
        if (!child->IsKindOf(ClassId())) continue;
        if (static_cast<const TAnimatedSprite&>(*child).IsAnimating(depth - 1)) return true;
    }
    return false;
}

void TAnimatedSprite::Draw(const TDrawSpec& parent, int depth) {
    if (state_->instance) {
        // Held across the update: a Lua key frame may stop this sprite's animation.
        T2dAnimationInstanceHandle instance = state_->instance;
        instance->Update();
        if (TTextureHandle pending = instance->TakePendingTexture()) SetTexture(pending);
        SetFrame(instance->GetFrame());
    }
    if (state_->texture) state_->texture->SetCurrentFrame(state_->frame);
    TSprite::Draw(parent, depth);
}

TRect TAnimatedSprite::GetBounds(TRect& bounds, const TDrawSpec& parent, int depth) {
    TDrawSpec d = parent;
    const TAnimatedTextureHandle& texture = state_->texture;
    if (texture) {
        const TAnimatedTextureFrame* current = texture->GetFrameData(texture->GetCurrentFrame());
        if (current != nullptr && current->HasTransform()) {
            // The six numbers are filled up with 0, 0, 1 to a 3x3 matrix and multiplied in ahead
            // of the parent's transform, in a copy, so the caller's spec stays unchanged.
            const float* t = current->transform;
            d.transform = TMat3(t[0], t[1], 0.0f, t[2], t[3], 0.0f, t[4], t[5], 1.0f) * d.transform;
        }
    }
    TDrawSpec& own = GetDrawSpec();
    bool setCenter = false;
    // A center set on the sprite itself wins. Otherwise the frame's registration point stands in
    // during the base call, and the flag is taken back afterwards so that the next call reads the
    // point of the frame shown then. Only the flag is restored; own.center keeps the last point.
    if ((own.flags & kDrawExplicitCenter) == 0 && texture && texture->GetFrameData(state_->frame)) {
        int32_t x = 0;
        int32_t y = 0;
        texture->GetRegistrationPoint(state_->frame, x, y);
        own.flags |= kDrawExplicitCenter;
        own.center = TVec2(float(x), float(y));
        setCenter = true;
    }
    if (texture) texture->SetCurrentFrame(state_->frame);
    TRect result = TSprite::GetBounds(bounds, d, depth);
    if (setCenter) own.flags &= ~kDrawExplicitCenter;
    return result;
}

bool TAnimatedSprite::HitTest(int x, int y, const TDrawSpec& parent, int alphaThreshold,
                              int depth) {
    if (state_->texture) state_->texture->SetCurrentFrame(state_->frame);
    return TSprite::HitTest(x, y, parent, alphaThreshold, depth);
}

}  // namespace VR50
