/*
 * Gives a shelf slot its price and name texts and answers a purchase with a button event and a
 * sound. Both texts are child sprites; if one cannot be made, the slot simply goes without it. The
 * price label must be initialised before a price is set, because initialising zeroes the price.
 */
#include "game/editor/KButtonEditSet.h"

#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"

using VR50::str;
using VR50::TColorF;

namespace {
constexpr const char* kEditSetFont = "fonts/highlander.mvec";
constexpr const char* kPurchaseSound = "audio/sfx/ui_purchase";
constexpr const char* kPricePlacement = "edit_button_offset_num";
constexpr const char* kNamePlacement = "edit_button_offset_name";
}  // namespace

KButtonEditSet::KButtonEditSet(const str& normal, const str& over, const str& pressed,
                               const str& released, const str& selected, VR50::TVec2 position)
    : KButton(normal, over, pressed, released, selected, position) {}

KButtonEditSet::~KButtonEditSet() = default;

void KButtonEditSet::initPriceLabel() {
    price_ = 0;
    purchased_ = false;
    priceLabel_ = CreateTextSprite("0", kEditSetFont, kPriceTextSize, VR50::TRect(0, 0, 120, 50), 0,
                                   TColorF(0.26666668f, 0.09019608f, 0.00784314f, 1.0f), true, 1,
                                   TColorF(1, 1, 1, 1));
    if (priceLabel_) {
        priceLabel_->rebuild();
        priceLabel_->applySpec(kPricePlacement);
        addChild(priceLabel_, 0);
        priceLabel_->setVisible(false);
    }
    resetImage();
}

// The number is stored even without a label. With one, 250 shows as "250", and 0 also shows, as
// "0".
void KButtonEditSet::setPrice(int price) {
    price_ = price;
    if (!priceLabel_) return;
    priceLabel_->setText(str::Format("%d", price));
    priceLabel_->setVisible(true);
}

void KButtonEditSet::setPurchased(bool purchased) {
    purchased_ = purchased;
    // Clearing the flag sends no event, so an earlier selection is not undone here.
    if (!purchased) return;
    processEvent(kSelect);
    (void)PlaySoundAsset(kPurchaseSound, false);
}

// The name is read once and the label is not kept in a field, so setItemName must come first; a
// later change leaves the shown text as it was.
void KButtonEditSet::addNameLabel() {
    // Item names are long ("autoHarvest2"): one centred line under the icon reads on the shelf.
    if (auto label =
            CreateTextSprite(itemName_, kEditSetFont, kNameTextSize, VR50::TRect(0, 0, 84, 22), 1,
                             TColorF(0.36f, 0.22f, 0.08f, 1), true, 1, TColorF(1, 1, 1, 1))) {
        label->rebuild();
        label->applySpec(kNamePlacement);
        addChild(label, 0);
    }
}
