// The pot's colour streak, the multiplier flag shown after a plant has left and the sign of the
// plant sown. Flag and sign are children of the map, so they stay where they were placed.
#include "core/base/Rect.h"
#include "core/image/DrawSpec.h"
#include "game/garden/KMap.h"
#include "game/garden/KPlantHandler.h"
#include "game/garden/KPot.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"

// Counts how many times in a row the pot was given the same colour. Setting 3 on a pot that holds
// 2 restarts colorStreak_ at 1, and setting 3 again makes it 2. The tint is written only when the
// colour changes; a pot without a sprite skips it but still counts.
void KPot::setColor(int color) {
    if (color != color_) {
        if (const std::shared_ptr<KGameSprite> image = getSprite()) {
            image->getDrawSpec().tint = KPlantHandler::getPotColor(color);
        }
        colorStreak_ = 1;
    } else {
        ++colorStreak_;
    }
    color_ = color;
}

void KPot::tintAsPot(const std::shared_ptr<KGameSprite>& image) const {
    // 5 is "no colour": the picture keeps the colours it was drawn in.
    if (image && color_ != 5) image->getDrawSpec().tint = KPlantHandler::getPotColor(color_);
}

// The number shown is one more than the streak: a streak of 1 gives "x2", 2 gives "x3". The old
// flag comes off the map first, so a repeated call replaces it and a hiding call stops there.
void KPot::showMultiplierFlag(bool show) {
    const int next = colorStreak_ + 1;
    const std::shared_ptr<KMap> map = getMap();
    if (multiplierFlag_ && map) map->removeChild(multiplierFlag_);
    if (!show || next <= 1 || !map) return;

    std::shared_ptr<KGameTextSprite> text = CreateTextSprite(
        VR50::str::Format("x%d", next), VR50::str(), 18, VR50::TRect(0, 0, 30, 30), 0,
        VR50::TColorF(0.0f, 0.0f, 0.0f, 1.0f), false, 2, VR50::TColorF(1.0f, 0.0f, 0.0f, 1.0f));
    if (text) text->applySpec("text_yield");

    const VR50::TColorF tint = KPlantHandler::getFlagColor(color_);
    std::shared_ptr<KGameSprite> back = KMapObject::makePicture("mapitems/flagback");
    back->getDrawSpec().tint = tint;
    back->applySpec(getPlacementName("mulitplicator_color_pot") +
                    VR50::str::Format("_v%d", currentVenue()));
    std::shared_ptr<KGameSprite> flag = KMapObject::makePicture("mapitems/flag");
    back->addChild(flag, 0);
    // Written again after applySpec, so the flag colour stands whatever the placement has set.
    back->getDrawSpec().tint = tint;

    std::shared_ptr<KGameSprite> root = std::make_shared<KGameSprite>(getPosition());
    root->setPosition(getPosition());
    // The back, the flag and the text all hang below root, so taking root off the map removes them
    // together.
    map->addChild(root, getSortDepth() + kFlagDepth);
    root->addChild(back, 0);
    if (text) back->addChild(text, 0);
    multiplierFlag_ = root;
}

// plantDefIndex_ picks the picture: index 7 loads "mapitems/plants/7/signplat". A sign already on
// the map is removed before the new one is placed.
void KPot::showPlantSign(bool show) {
    const std::shared_ptr<KMap> map = getMap();
    if (plantSign_ && map) map->removeChild(plantSign_);
    if (!show || !map) return;
    std::shared_ptr<KGameSprite> sign =
        KMapObject::makePicture(VR50::str::Format("mapitems/plants/%d/signplat", plantDefIndex_));
    sign->applySpec(getPlacementName("sign2_pot"));
    std::shared_ptr<KGameSprite> root = std::make_shared<KGameSprite>(getPosition());
    root->setPosition(getPosition());
    map->addChild(root, getSortDepth() + kSignDepth);
    root->addChild(sign, 0);
    plantSign_ = root;
}
