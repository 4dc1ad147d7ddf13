// An effect in the entity tree: a game sprite whose engine sprite is a pooled fx sprite, so it
// is placed, moved and removed like any sprite and its particle system is reused afterwards.
// Without trail mode the entity's world position is the offset of the whole particle field
// (emitted particles move along); in trail mode it is the fx sprite's own translation, so
// "dLocus" follows the entity and older particles stay where they were emitted. Main thread
// only.
#pragma once

#include <memory>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/sprite/KGameSprite.h"

class TFxSprite;

class KFxSprite : public KGameSprite {
public:
    KFxSprite(VR50::TVec2 position, VR50::str script, bool recycle);
    // Ends the effect at once and, when recycling, hands the fx sprite back to the pool.
    ~KFxSprite() override;

    void drawSelf(float t) override;
    // Moves the entity and the particle field's offset to the new world position.
    void setPosition(VR50::TVec2 position) override;
    // Moves the entity only; the fx sprite follows at the next draw.
    void setEntityPosition(VR50::TVec2 position);

    std::shared_ptr<TFxSprite> getFxSprite() const;
    void setTrailMode(bool on) { trailMode_ = on; }
    bool getTrailMode() const { return trailMode_; }

private:
    bool recycle_ = false;
    bool trailMode_ = false;
};

// A recyclable effect entity at (0, 0).
std::shared_ptr<KFxSprite> CreateFxSprite(VR50::str script);
class KEntityUpdate;
// An effect added to the owner at depth 0 and removed again after ms of the owner's updates.
std::shared_ptr<KFxSprite> CreateTimedFx(VR50::str script, int ms,
                                         std::shared_ptr<KEntityUpdate> owner);
