// An item station: the gardener takes an item from it (water, scissors, perfume, seeds ...).
// A station either waits for its item to come back (returnable), refills itself after a restore
// time read from a global value, or hands items out freely. While its item is out it lists its
// own request, which the gardener fulfils by bringing the item back.
//
// States (item out, highlighted): ready (false, false); waiting for the item (true, -);
// refilling (true, true), until the "restoreItem" timer. A highlighted station is not selectable,
// so a refilling one ignores clicks. Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/garden/KMapObject.h"

class KMapObjectGrab : public KMapObject {
public:
    // A bringing-back counts only this long (ms of the station's update time) after the take.
    static constexpr int kMinReturnDelay = 100;

    KMapObjectGrab(int type, int subtype, const VR50::str& image, const VR50::str& carriedImage);
    ~KMapObjectGrab() override;

    void onUpdate(int dt) override;
    // Bringing the item back; the request itself is not examined.
    bool doAction(std::shared_ptr<KRequest> request) override;
    bool takeItemAction(std::shared_ptr<KRequest> request);
    std::shared_ptr<KCarryingItem> takeItem() override;
    void setHighlighted(bool on) override;
    // The station's own request while its item is out, else nothing.
    std::list<std::shared_ptr<KRequest>> getRequests(bool all) override;
    virtual void setOffered(bool on);
    virtual void setItemOut(bool on);

    void createRequest();
    void setCarriedImage(const VR50::str& image) { carriedImage_ = image; }
    VR50::str getCarriedImage() const { return carriedImage_; }
    void setRestoreTimeKey(const VR50::str& key) { restoreTimeKey_ = key; }
    VR50::str getRestoreTimeKey() const { return restoreTimeKey_; }
    void setReturnSound(const VR50::str& sound) { returnSound_ = sound; }
    VR50::str getReturnSound() const { return returnSound_; }
    void setItemUses(int uses) { itemUses_ = uses; }
    int getItemUses() const { return itemUses_; }
    void setReturnable(bool on) { returnable_ = on; }
    bool isReturnable() const { return returnable_; }
    void setGroupHighlight(bool on) { groupHighlight_ = on; }
    bool hasGroupHighlight() const { return groupHighlight_; }
    bool isItemOut() const { return itemOut_; }

    // The global value named by the key, in seconds, as ms; -1000 when the value is missing.
    int getRestoreTime() const;
    bool hasRestoreTime() const;
    void beginRefill();
    void restoreItem();

private:
    VR50::str carriedImage_;
    VR50::str restoreTimeKey_;
    VR50::str returnSound_;
    int itemUses_ = -1;
    int takenTime_ = 0;
    bool returnable_ = false;
    bool groupHighlight_ = true;
    bool itemOut_ = false;
};
