// A line or block of text as a game sprite: laid out into a fixed box centred on the sprite's
// position, optionally with an outline (the same text in another colour drawn four times around
// it). Text graphics are made anew on every text change and on every rebuild after a device
// reset. Drawn with its alpha times a parent sprite's (as pictures are) and at the uniform size of
// its draw transform, grown about its position; the whole box answers hit tests.
#pragma once

#include <memory>

#include "core/base/Color.h"
#include "core/base/Rect.h"
#include "core/text/TextLayout.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KResourceBuilding.h"

class KGameTextSprite : public KGameSprite, public KResourceBuilding {
public:
    KGameTextSprite(VR50::str text, VR50::str font, int size, VR50::TRect box, int flags,
                    VR50::TColorF colour, bool outline, int outlineWidth,
                    VR50::TColorF outlineColour);
    ~KGameTextSprite() override;

    void buildText();
    void buildOutline();
    // Lays out again only when the text differs.
    void setText(VR50::str text);
    void setNumber(int number);
    void registerForRebuild();
    void rebuild() override;
    void drawSelf(float t) override;
    void drawOutline(VR50::TVec2 topLeft);
    bool hitTest(VR50::TPoint point, int alphaThreshold) override;

    const VR50::str& getText() const { return text_; }
    const VR50::TColorF& getColour() const { return colour_; }
    const VR50::TColorF& getOutlineColour() const { return outlineColour_; }
    VR50::TTextGraphic* getTextGraphic() const { return textGraphic_.get(); }
    VR50::TTextGraphic* getOutlineGraphic() const { return outlineGraphic_.get(); }
    bool isRegistered() const { return registered_; }

private:
    std::unique_ptr<VR50::TTextGraphic> makeGraphic(const VR50::TColorF& colour) const;
    void drawGraphic(VR50::TTextGraphic& graphic, VR50::TVec2 at) const;
    float drawScale();
    float drawOpacity() const;

    VR50::str text_;
    VR50::str font_;
    int size_ = 0;
    VR50::TRect box_;
    int flags_ = 0;
    VR50::TColorF colour_;
    std::unique_ptr<VR50::TTextGraphic> textGraphic_;
    bool outline_ = false;
    std::unique_ptr<VR50::TTextGraphic> outlineGraphic_;
    VR50::TColorF outlineColour_;
    int outlineWidth_ = 0;
    bool registered_ = false;
    // Of the draw in progress, for the outline's and the text's graphics alike.
    float drawScale_ = 1.0f;
    float drawOpacity_ = 1.0f;
    int drawClipHeight_ = 0;
};
