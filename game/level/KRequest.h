// What a map object asks of the gardener: the request kind (an item type code or a kind of its
// own), an item subtype (-1 any), a delay (a plant script's wait before showing it), the number
// and duration of the passes, whether she works and whether she must carry a matching item, the
// items she receives when it is done, and an optional bubble picture with a number under it.
//
// No timer and no completion callback of its own: the gardener times the work. Held by shared
// pointer (the creating object, a plant's list, a queued action); main thread only.
#pragma once

#include <list>
#include <memory>

#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KCarryingItem;
class KGameSprite;
class KGameTextSprite;

class KRequest : public KEntityInput {
public:
    // An empty image name gives a request without bubble (and without number).
    KRequest(int type, int subtype, int delay, const VR50::str& image, int count);
    ~KRequest() override;

    // At least one pass, also with a count of 0.
    int getPassCount() const;
    bool isWorking() const { return working_; }
    void setWorking(bool working) { working_ = working; }
    bool needsItem() const { return needsItem_; }
    void setNeedsItem(bool needs) { needsItem_ = needs; }
    int getDuration() const { return duration_; }
    void setDuration(int ms) { duration_ = ms; }
    bool isEndOfBatch() const { return endsBatch_; }
    int getCount() const { return count_; }
    int getDoneCount() const { return doneCount_; }

    void addItem(std::shared_ptr<KCarryingItem> item);
    // A copy: its length is the number of free hands the gardener needs.
    std::list<std::shared_ptr<KCarryingItem>> getItems() const { return items_; }

    // Adds the bubble as a child and shows the number; does nothing without a bubble.
    void show();
    // The number of passes left under the bubble, for more than one pass; replaces the last one.
    void showCount();

    std::shared_ptr<KGameSprite> getBubble() const { return bubble_; }
    std::shared_ptr<KGameTextSprite> getCountText() const { return countText_; }

    int type;
    int subtype;
    int delay;      // ms
    int itemValue;  // the handed item's harvested value, for the plant dispenser

private:
    int count_;
    int doneCount_ = 0;
    int duration_ = 0;  // ms of one pass
    bool working_ = false;
    bool needsItem_ = true;
    bool endsBatch_ = false;
    std::shared_ptr<KGameSprite> bubble_;
    std::shared_ptr<KGameTextSprite> countText_;
    std::list<std::shared_ptr<KCarryingItem>> items_;
};
