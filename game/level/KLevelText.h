#pragma once

// A text the level stage makes for the game data (the halt-time text), and the look it is made
// with.

#include <memory>

#include "core/base/Color.h"
#include "core/base/str.h"
#include "game/entity/KEntityDisplay.h"

// The look of a text made by the stage's text factory.
struct sLevelTextStyle {
    VR50::str font;
    int size = 0;
    float box[4] = {0, 0, 0, 0};
    int flags = 0;
    VR50::TColorF colour;
    bool outline = false;
    int outlineWidth = 0;
    VR50::TColorF outlineColour;
};

// A text shown on the stage.
class KLevelText {
public:
    virtual ~KLevelText() = default;
    virtual void setText(const VR50::str& text) = 0;
    // The entity that draws the text.
    virtual std::shared_ptr<KEntityDisplay> getEntity() = 0;
};
