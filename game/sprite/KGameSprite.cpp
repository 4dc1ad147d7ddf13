/*
 * Draws an engine sprite at a position blended between the last tick and the current one, and
 * tests hits against it. build applies the scene placement of the entity's name to the sprite's
 * draw spec, which persists between draws; drawSelf then rewrites just the translation and alpha
 * in it. The horizontal flip changes a mirror flag in the same spec.
 */
#include "game/sprite/KGameSprite.h"

#include <cmath>

#include "game/core/SceneLoader.h"

namespace {
// Farther than this in one tick is a teleport, not a motion.
constexpr float kMaxTickMotion = 30.0f;
}  // namespace

KGameSprite::KGameSprite(VR50::TVec2 position) : sprite_(VR50::TSprite::Create(0)) {
    KEntityDisplay::setPosition(position);
}

KGameSprite::~KGameSprite() = default;

void KGameSprite::keepPreviousPosition(VR50::TVec2 world) {
    previous_ = world;
}

VR50::TVec2 KGameSprite::interpolatedPosition(float t) {
    const VR50::TVec2 current = getWorldPosition();
    // Each axis is tested alone. With x going from 0 to 20, t = 0.25 draws at 5; from 0 to 40 the
    // gap exceeds 30 and the sprite is drawn at 40.
    if (std::fabs(previous_.x - current.x) > kMaxTickMotion ||
        std::fabs(previous_.y - current.y) > kMaxTickMotion) {
        return current;
    }
    return VR50::TVec2(previous_.x * (1.0f - t) + current.x * t,
                       previous_.y * (1.0f - t) + current.y * t);
}

void KGameSprite::drawSelf(float t) {
    if (!sprite_) return;
    const VR50::TVec2 at = interpolatedPosition(t);
    VR50::TDrawSpec& spec = sprite_->GetDrawSpec();
    spec.transform[2][0] = at.x;
    spec.transform[2][1] = at.y;
    const std::shared_ptr<KEntityDisplay> parent = getParent();
    spec.alpha = parent ? parent->getChildOpacity() * alpha_ : alpha_;
    sprite_->Draw(VR50::TDrawSpec(), -1);
}

void KGameSprite::build() {
    if (getName().IsNotEmpty()) applySpec(getName());
}

void KGameSprite::applySpec(VR50::str name) {
    setName(name);
    setBuilt(true);
    const std::shared_ptr<SceneLoader> loader = SceneLoader::getInstance();
    // The name and built flag are already set, so an entity without a placement still counts as
    // built and keeps its draw spec.
    if (!loader->hasPlacement(name)) return;
    const sScenePlacement p = loader->getPlacement(name);
    VR50::TDrawSpec& spec = sprite_->GetDrawSpec();
    // Starting from identity keeps a second applySpec from adding to the first one's rotation,
    // scale and shear.
    spec.transform.SetIdentity();
    if (p.hasRegPoint) {
        spec.center = VR50::TVec2(float(p.regpointX), float(p.regpointY));
        spec.flags = VR50::kDrawExplicitCenter;
    }
    spec.transform.Rotate(p.rotation * 3.1415927f / 180.0f);
    spec.transform.Scale(p.scalex, p.scaley);
    spec.transform *=
        VR50::TMat3(1.0f, p.shearfactory, 0.0f, p.shearfactorx, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f);
    if (p.absolute) {
        setPosition(VR50::TVec2(float(p.position_x), float(p.position_y)));
    } else if (p.horizontalflip) {
        spec.flags |= VR50::kDrawMirrorX;
    }
    spec.alpha = p.alpha;
    spec.tint = p.tint;
}

bool KGameSprite::hitTest(VR50::TPoint point, int alphaThreshold) {
    if (!sprite_) return false;
    return sprite_->HitTest(point.x, point.y, VR50::TDrawSpec(), alphaThreshold, -1);
}

void KGameSprite::setFlipHorizontal(bool flip) {
    if (flip != flipped_) {
        if (flip) {
            sprite_->GetDrawSpec().flags |= VR50::kDrawMirrorX;
        } else {
            // XOR clears the bit only while it is set; the outer test keeps a repeated false from
            // setting it again.
            sprite_->GetDrawSpec().flags ^= VR50::kDrawMirrorX;
        }
    }
    flipped_ = flip;
}
