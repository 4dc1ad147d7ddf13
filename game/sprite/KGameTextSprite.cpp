#include "game/sprite/KGameTextSprite.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "game/sprite/KResourceBuildingRegistry.h"
#include "platform/text/TextRenderer.h"

KGameTextSprite::KGameTextSprite(VR50::str text, VR50::str font, int size, VR50::TRect box,
                                 int flags, VR50::TColorF colour, bool outline, int outlineWidth,
                                 VR50::TColorF outlineColour)
    : KGameSprite(VR50::TVec2()),
      text_(std::move(text)),
      font_(std::move(font)),
      size_(size),
      box_(box),
      flags_(flags),
      colour_(colour),
      outline_(outline),
      outlineColour_(outlineColour),
      outlineWidth_(outlineWidth) {
    buildText();
}

KGameTextSprite::~KGameTextSprite() {
    if (registered_) KResourceBuildingRegistry::getInstance()->remove(this);
}

std::unique_ptr<VR50::TTextGraphic> KGameTextSprite::makeGraphic(
    const VR50::TColorF& colour) const {
    return std::make_unique<VR50::TTextGraphic>(text_, box_.Width(), box_.Height(), flags_, font_,
                                                size_, colour);
}

void KGameTextSprite::buildText() {
    std::unique_ptr<VR50::TTextGraphic> graphic = makeGraphic(colour_);
    graphic->SetBlendMode();
    textGraphic_ = std::move(graphic);
    if (outline_) buildOutline();
}

void KGameTextSprite::buildOutline() {
    std::unique_ptr<VR50::TTextGraphic> graphic = makeGraphic(outlineColour_);
    graphic->SetReplaceMode();
    outlineGraphic_ = std::move(graphic);
}

void KGameTextSprite::setText(VR50::str text) {
    if (text == text_) return;
    text_ = std::move(text);
    buildText();
}

void KGameTextSprite::setNumber(int number) {
    setText(VR50::str::Format("%d", number));
}

void KGameTextSprite::registerForRebuild() {
    if (registered_) return;
    KResourceBuildingRegistry::getInstance()->add(this);
    registered_ = true;
}

void KGameTextSprite::rebuild() {
    buildText();
}

void KGameTextSprite::drawGraphic(VR50::TTextGraphic& graphic, VR50::TVec2 at) const {
    // A text the renderer cannot place is the engine's to report; the sprite draws what it has.
    (void)VR50::DrawText(graphic, at, drawClipHeight_, drawScale_, drawOpacity_);
}

float KGameTextSprite::drawScale() {
    // Text is laid out upright, so only the transform's size counts: the square root of its
    // area factor is the uniform scale for a uniform transform and a fair mean for any other.
    const VR50::TMat3& m = getDrawSpec().transform;
    return std::sqrt(std::fabs(m[0][0] * m[1][1] - m[0][1] * m[1][0]));
}

float KGameTextSprite::drawOpacity() const {
    const std::shared_ptr<KEntityDisplay> parent = getParent();
    return parent ? parent->getChildOpacity() * alpha_ : alpha_;
}

void KGameTextSprite::drawSelf(float t) {
    const VR50::TVec2 at = interpolatedPosition(t);
    drawScale_ = drawScale();
    drawOpacity_ = std::clamp(drawOpacity(), 0.0f, 1.0f);
    if (!(drawScale_ > 0.0f) || drawOpacity_ <= 0.0f) return;
    // The box grows about the sprite's position. The layout keeps each line's alignment point
    // (box centre, right edge, middle, bottom) where it is at scale 1 and scales the rest
    // about it, so the corner moves by that point's own growth as well.
    const int width = box_.Width();
    const int height = box_.Height();
    const float anchorX = (flags_ & VR50::kHAlignCenter)  ? float(width / 2)
                          : (flags_ & VR50::kHAlignRight) ? float(width - 1)
                                                          : 0.0f;
    const float anchorY = (flags_ & VR50::kVAlignCenter)   ? float(height / 2)
                          : (flags_ & VR50::kVAlignBottom) ? float(height)
                                                           : 0.0f;
    const VR50::TVec2 p(at.x - float(width / 2) * drawScale_ + anchorX * (drawScale_ - 1.0f),
                        at.y - float(height / 2) * drawScale_ + anchorY * (drawScale_ - 1.0f));
    // Lines below the grown box's bottom are left out, as below the box at scale 1.
    drawClipHeight_ = int(std::lround(float(height) * drawScale_ - anchorY * (drawScale_ - 1.0f)));
    if (outline_) drawOutline(p);
    if (textGraphic_) drawGraphic(*textGraphic_, p);
}

void KGameTextSprite::drawOutline(VR50::TVec2 topLeft) {
    if (!outlineGraphic_) return;
    const float w = float(outlineWidth_) * drawScale_;
    // The four copies overlap under the glyphs: a see-through sprite gives each the share that
    // makes the four together as opaque as the text, so that a fading text does not darken
    // towards its outline colour.
    const float opacity = drawOpacity_;
    if (opacity < 1.0f) drawOpacity_ = 1.0f - std::pow(1.0f - opacity, 0.25f);
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x - w, topLeft.y));
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x, topLeft.y - w));
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x + w, topLeft.y));
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x, topLeft.y + w));
    drawOpacity_ = opacity;
}

bool KGameTextSprite::hitTest(VR50::TPoint point, int /*alphaThreshold*/) {
    const VR50::TVec2 world = getWorldPosition();
    const float x = world.x - float(box_.Width() / 2);
    const float y = world.y - float(box_.Height() / 2);
    const int left = int(x);
    const int top = int(y);
    const int right = int(x + float(box_.Width()));
    const int bottom = int(y + float(box_.Height()));
    return left <= point.x && point.x < right && top <= point.y && point.y < bottom;
}
