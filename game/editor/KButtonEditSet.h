// A slot of the editor's shelf: a game button that also carries the item it offers (the map-object
// name made when the slot is pressed, and in the shop the upgrade), its price with a price label,
// its position on the shelf and a purchased flag. It changes none of the button's behaviour; the
// editor binds its press (state 3) so a slot acts on the press. The selected states serve as the
// locked look. Held by the editor's per-tab lists; actions refer to it weakly. Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/hud/KButton.h"

class KGameTextSprite;
class KUpgrade;

class KButtonEditSet : public KButton {
public:
    static constexpr int kPriceTextSize = 20;
    static constexpr int kNameTextSize = 14;

    KButtonEditSet(const VR50::str& normal, const VR50::str& over, const VR50::str& pressed,
                   const VR50::str& released, const VR50::str& selected, VR50::TVec2 position);
    ~KButtonEditSet() override;

    // Price 0, not purchased, the hidden price label, and the button shown.
    void initPriceLabel();
    void setPrice(int price);
    // True selects the slot and plays the purchase sound; false only clears the flag.
    void setPurchased(bool purchased);
    // The item name as one line of text under the slot's icon.
    void addNameLabel();

    const VR50::str& getItemName() const { return itemName_; }
    void setItemName(const VR50::str& name) { itemName_ = name; }
    std::weak_ptr<KUpgrade> getUpgrade() const { return upgrade_; }
    void setUpgrade(std::weak_ptr<KUpgrade> upgrade) { upgrade_ = std::move(upgrade); }
    int getPrice() const { return price_; }
    bool isPurchased() const { return purchased_; }
    int getSlotIndex() const { return slotIndex_; }
    void setSlotIndex(int index) { slotIndex_ = index; }
    int getRemainingCount() const { return remaining_; }
    void setRemainingCount(int count) { remaining_ = count; }
    bool isMustPlace() const { return mustPlace_; }
    void setMustPlace(bool on) { mustPlace_ = on; }
    std::shared_ptr<KGameTextSprite> getPriceLabel() const { return priceLabel_; }

private:
    std::shared_ptr<KGameTextSprite> priceLabel_;
    std::weak_ptr<KUpgrade> upgrade_;
    VR50::str itemName_;
    int price_ = 0;
    int remaining_ = 0;
    int slotIndex_ = 0;
    bool mustPlace_ = false;
    bool purchased_ = false;
};
