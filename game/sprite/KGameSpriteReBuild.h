// A sprite whose texture is a rendering of another entity, rendered again after every device
// reset (registered with the rebuild registry while it lives).
#pragma once

#include <memory>

#include "game/sprite/KGameSprite.h"
#include "game/sprite/KResourceBuilding.h"

class KGameSpriteReBuild : public KGameSprite, public KResourceBuilding {
public:
    KGameSpriteReBuild(std::shared_ptr<KEntityDisplay> source, int width, int height);
    ~KGameSpriteReBuild() override;

    // Renders the source into a new texture; nothing with an empty source.
    void redraw();
    void rebuild() override;

private:
    std::shared_ptr<KEntityDisplay> source_;
    int width_ = 0;
    int height_ = 0;
};
