// The editor's shelves: one slot button per item in each tab, placed at the numbered positions
// "edit_button_<n>" of the layout; the arrows scroll a row one position at a time when it holds
// more slots than there are positions. A slot index without a placement is not shown.
#include "game/core/SceneLoader.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditor.h"
#include "game/garden/KLoaderMapObjects.h"
#include "game/garden/KMap.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

using VR50::str;

namespace {

constexpr const char* kSlotPrefix = "edit_button_";
constexpr const char* kIconPrefix = "editor/buttons/";
constexpr const char* kIconFallback = "editor/buttons/object";
// The level whose tutorial walks through the shelf: its arrows stay still meanwhile.
constexpr int kShelfTutorialLevel = 2;

// Once a row has scrolled this is also called with zero and negative indexes, giving names such as
// edit_button_0 or edit_button_-1. Whether a slot shows then depends only on the layout having
// that name.
str SlotPlacement(int index) {
    return str::Format("%s%d", kSlotPrefix, index);
}

}  // namespace

// Every item goes to tab 0, so that page must exist already or createSlot returns null. The tab
// has to be selected after this runs, because selectTab copies the slot list as it stands at that
// moment.
void KGameEditor::buildSlots() {
    const std::shared_ptr<KMap> map = getMap();
    const std::shared_ptr<KLoaderMapObjects> loader = map ? map->getLoaderMapObjects() : nullptr;
    if (!loader) return;
    for (const str& name : loader->getItemNames()) {
        str image = str(kIconPrefix) + name;
        if (!GetAssetTexture(image)) image = kIconFallback;
        const std::shared_ptr<KButtonEditSet> slot = createSlot(name, image, 0);
        if (slot) slot->addNameLabel();
    }
}

// Returns null for a tab without a page. The new slot joins the end of its tab's list and takes
// the new size as its index, so indexes count from 1: the third slot of a tab goes to
// edit_button_3.
std::shared_ptr<KButtonEditSet> KGameEditor::createSlot(const str& itemName, const str& image,
                                                        int tab) {
    if (tab < 0 || tab >= int(tabPages_.size())) return nullptr;
    auto slot =
        std::make_shared<KButtonEditSet>(image, image, image, image, image + "_d", VR50::TVec2());
    tabPages_[size_t(tab)]->addChild(slot, 0);
    dressSlot(itemName, slot, image, image, false);
    SlotList& list = tabSlots_[size_t(tab)];
    list.push_back(slot);
    placeSlot(slot, int(list.size()));
    slot->initPriceLabel();
    slot->setItemName(itemName);
    // The callback is stored in the slot itself, so a shared pointer captured here would make the
    // slot keep itself alive.
    const std::weak_ptr<KButtonEditSet> weak = slot;
    slot->setStateCallback(KButton::kPressed, [this, weak] { takeFromSlot(weak); });
    return slot;
}

// Normal, over and pressed differ only in their frame and share one icon. The selected state has
// its own icon, and lockedLook changes the frame of that state alone.
void KGameEditor::dressSlot(const str& itemName, const std::shared_ptr<KButtonEditSet>& slot,
                            const str& icon, const str& selectedIcon, bool lockedLook) {
    static const struct {
        int state;
        const char* frame;
    } kFrames[] = {{KButton::kNormal, "editor/buttons/slots"},
                   {KButton::kOver, "editor/buttons/slots_over"},
                   {KButton::kPressed, "editor/buttons/slots_pres"}};
    const str iconPlacement = str("offset_bt_ico_upgrades_") + itemName;
    for (const auto& entry : kFrames) {
        // Without its frame picture a slot still shows its icon.
        std::shared_ptr<KGameSprite> frame = CreateSpriteFromAsset(entry.frame);
        if (!frame) frame = CreateSpriteFromAsset(str());
        if (std::shared_ptr<KGameSprite> picture = CreateSpriteFromAsset(icon)) {
            frame->addChild(picture, 0);
            picture->applySpec(iconPlacement);
        }
        slot->setStateImage(entry.state, frame);
    }
    std::shared_ptr<KGameSprite> frame =
        CreateSpriteFromAsset(lockedLook ? "editor/buttons/slots_d" : "editor/buttons/slot_2");
    if (!frame) frame = CreateSpriteFromAsset(str());
    std::shared_ptr<KGameSprite> picture = CreateSpriteFromAsset(selectedIcon);
    // A sprite can exist without a texture, so both are tested; failing that, the selected state
    // shows its frame without an icon.
    if (picture && picture->getSprite() && picture->getSprite()->GetTexture()) {
        frame->addChild(picture, 0);
        picture->applySpec(iconPlacement);
    }
    slot->setStateImage(KButton::kSelected, frame);
}

// The index is stored even when the layout has no such position. A hidden slot thus keeps its
// place in the row and reappears when a later shift gives it an index that has a placement.
void KGameEditor::placeSlot(const std::shared_ptr<KButtonEditSet>& slot, int index) {
    slot->setSlotIndex(index);
    const str placement = SlotPlacement(index);
    if (SceneLoader::getInstance()->hasPlacement(placement)) {
        slot->applySpec(placement);
        slot->setVisible(true);
    } else {
        slot->setVisible(false);
    }
}

void KGameEditor::scrollBack() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (stage && stage->getCurrentLevel() == kShelfTutorialLevel && stage->isTutorialActive()) {
        return;
    }
    if (!canScrollBack()) return;
    // The current list is a copy of the tab's list, but both point to the same slots, so a
    // scrolled row keeps its position when the player changes tabs and returns.
    for (const auto& slot : currentSlots_) shiftSlotRight(slot);
}

void KGameEditor::scrollForward() {
    const std::shared_ptr<KStage> stage = stage_.lock();
    if (stage && stage->getCurrentLevel() == kShelfTutorialLevel && stage->isTutorialActive()) {
        return;
    }
    if (!canScrollForward()) return;
    for (const auto& slot : currentSlots_) shiftSlotLeft(slot);
}

// The first slot starts at index 1, so 0 or less means the row has moved forward. After two steps
// forward it stands at -1; two steps back bring it to 1, where scrolling back stops.
bool KGameEditor::canScrollBack() const {
    return !currentSlots_.empty() && currentSlots_.front()->getSlotIndex() <= 0;
}

// True while the last slot has no position of its own. With positions 1 to 5 and seven slots, the
// last one goes from 7 to 6 to 5, and the row stops there after two steps.
bool KGameEditor::canScrollForward() const {
    return !currentSlots_.empty() && !SceneLoader::getInstance()->hasPlacement(
                                         SlotPlacement(currentSlots_.back()->getSlotIndex()));
}

void KGameEditor::shiftSlotRight(const std::shared_ptr<KButtonEditSet>& slot) {
    placeSlot(slot, slot->getSlotIndex() + 1);
}

void KGameEditor::shiftSlotLeft(const std::shared_ptr<KButtonEditSet>& slot) {
    placeSlot(slot, slot->getSlotIndex() - 1);
}
