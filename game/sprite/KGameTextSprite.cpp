#include "game/sprite/KGameTextSprite.h"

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
    (void)VR50::DrawText(graphic, at, box_.Height(), 1.0f, 1.0f);
}

void KGameTextSprite::drawSelf(float t) {
    VR50::TVec2 p = interpolatedPosition(t);
    p.x -= float(box_.Width() / 2);
    p.y -= float(box_.Height() / 2);
    if (outline_) drawOutline(p);
    if (textGraphic_) drawGraphic(*textGraphic_, p);
}

void KGameTextSprite::drawOutline(VR50::TVec2 topLeft) {
    if (!outlineGraphic_) return;
    const float w = float(outlineWidth_);
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x - w, topLeft.y));
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x, topLeft.y - w));
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x + w, topLeft.y));
    drawGraphic(*outlineGraphic_, VR50::TVec2(topLeft.x, topLeft.y + w));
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
