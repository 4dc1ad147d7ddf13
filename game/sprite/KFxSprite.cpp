/*
 * Ties a pooled fx sprite to an entity's lifetime: the constructor acquires it, drawing places it
 * at the entity's world position, and the destructor ends its particles and returns it.
 * getFxSprite() checks the engine sprite's kind on every use, so the methods cope with a missing
 * or different sprite.
 */
#include "game/sprite/KFxSprite.h"

#include "game/entity/KEntityUpdate.h"
#include "game/sprite/KFxFactory.h"
#include "game/sprite/TFxSprite.h"

KFxSprite::KFxSprite(VR50::TVec2 position, VR50::str script, bool recycle)
    : KGameSprite(VR50::TVec2()), recycle_(recycle) {
    // With no engine sprite yet, setPosition() below moves the entity alone; the fx sprite gets
    // its place at the first draw.
    sprite_.reset();
    KFxSprite::setPosition(position);
    sprite_ = KFxFactory::getInstance()->acquire(script).lock();
}

KFxSprite::~KFxSprite() {
    const std::shared_ptr<TFxSprite> fx = getFxSprite();
    if (fx) {
        // Particles end before the release, since a released sprite may be handed out again at
        // once.
        fx->GetParticleSystem().Done();
        if (recycle_) KFxFactory::getInstance()->release(fx);
    }
}

std::shared_ptr<TFxSprite> KFxSprite::getFxSprite() const {
    if (!sprite_ || !sprite_->IsKindOf(TFxSprite::ClassId())) return nullptr;
    return std::static_pointer_cast<TFxSprite>(sprite_);
}

void KFxSprite::setPosition(VR50::TVec2 position) {
    const VR50::TVec2 world = getWorldPosition();
    const VR50::TVec2 local = getPosition();
    // Swaps the local part of the world position: world (110, 50) with local (10, 0), moved to
    // (20, 5), gives (120, 55).
    const VR50::TVec2 moved(world.x - local.x + position.x, world.y - local.y + position.y);
    KEntityDisplay::setPosition(position);
    if (const std::shared_ptr<TFxSprite> fx = getFxSprite()) {
        fx->SetEmitterPosition(VR50::TVec3(moved.x, moved.y, 0.0f));
    }
}

void KFxSprite::setEntityPosition(VR50::TVec2 position) {
    KEntityDisplay::setPosition(position);
}

void KFxSprite::drawSelf(float) {
    const std::shared_ptr<TFxSprite> fx = getFxSprite();
    if (!fx) return;
    const VR50::TVec2 world = getWorldPosition();
    if (trailMode_) {
        VR50::TDrawSpec& spec = fx->GetDrawSpec();
        // Row 2 of the transform holds the translation.
        spec.transform[2][0] = world.x;
        spec.transform[2][1] = world.y;
    } else {
        fx->SetEmitterPosition(VR50::TVec3(world.x, world.y, 0.0f));
    }
    fx->Draw(VR50::TDrawSpec(), -1);
}

std::shared_ptr<KFxSprite> CreateFxSprite(VR50::str script) {
    return std::make_shared<KFxSprite>(VR50::TVec2(), script, true);
}

std::shared_ptr<KFxSprite> CreateTimedFx(VR50::str script, int ms,
                                         std::shared_ptr<KEntityUpdate> owner) {
    std::shared_ptr<KFxSprite> fx = CreateFxSprite(script);
    // Without an owner there is no timer, and the caller alone decides how long the effect lives.
    if (!owner) return fx;
    owner->addChild(fx, 0);
    // The owner is reached weakly (its own timer must not keep it alive); the callback keeps
    // the effect until it has run.
    owner->addMessage(
        [weakOwner = std::weak_ptr<KEntityUpdate>(owner), fx] {
            if (const std::shared_ptr<KEntityUpdate> o = weakOwner.lock()) o->removeChild(fx);
        },
        ms, 1, VR50::str(""));
    return fx;
}
