// The plant's growth pictures: six frames by five wilt variants, one picture per pot slot, frames
// that move on by themselves, and the venue offsets of some plants.
#include <algorithm>
#include <cmath>

#include "game/core/WeakBind.h"
#include "game/garden/KHeartMeter.h"
#include "game/garden/KPlant.h"
#include "game/garden/KPlantPot.h"
#include "game/level/KLevelStage.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace {

// Column indices into the nine loaded pictures: grow1..grow6 are 0..5, then c, b, a.
constexpr int kC = 6;
constexpr int kB = 7;
constexpr int kA = 8;
// Row is the growth frame, column the wilt variant from 0 (most hearts) to 4 (fewest). From frame
// 3 up only column 0 differs, so wilting hides further growth: frame 4 shows plant_grow5 at
// variant 0, plant_grow4 at variant 1 and plant_grow_a at variant 2.
constexpr int kGrowTable[KPlant::kGrowFrames][KPlant::kWiltVariants] = {
    {0, 0, kC, kC, kC}, {1, 1, kB, kB, kC}, {2, 2, kA, kB, kC},
    {3, 3, kA, kB, kC}, {4, 3, kA, kB, kC}, {5, 3, kA, kB, kC},
};

// Frames that move on by themselves, by the length of the request script.
bool movesOnByItself(int frame, int requestCount) {
    if (requestCount <= 3) return frame == 0 || frame == 2 || frame == 4;
    if (requestCount == 4) return frame == 0 || frame == 2;
    if (requestCount == 5) return frame == 0;
    return false;
}

// One row applies when subtype and pot capacity match exactly and the venue fits. x and y are set
// as the position, not added to the current one.
struct VenueOffset {
    int plant;
    int capacity;
    int venue;  // -1 any
    int x;
    int y;
};

constexpr VenueOffset kVenueOffsets[] = {
    {12, 3, 5, -5, 10},
    {12, 3, -1, -5, 0},
    {6, 3, 3, -6, 2},
    {8, 3, 3, -7, 3},
};

}  // namespace

// Must run before showGrowFrame has anything to draw: it fills both the picture table and the slot
// sprites. Assigning empty rows first lets a second call rebuild them instead of lengthening them.
void KPlant::buildGrowImages() {
    growImages_.assign(kGrowFrames, {});
    const VR50::str folder = VR50::str::Format("mapitems/plants/%d/", getSubtype());
    // The order must match the column indices used in kGrowTable. Textures are stored without a
    // null check, so a failed load cannot shift the ones after it.
    static const char* const kNames[] = {"plant_grow1",  "plant_grow2",  "plant_grow3",
                                         "plant_grow4",  "plant_grow5",  "plant_grow6",
                                         "plant_grow_c", "plant_grow_b", "plant_grow_a"};
    std::vector<VR50::TTextureHandle> loaded;
    for (const char* name : kNames) loaded.push_back(GetAssetTexture(folder + name));
    for (int frame = 0; frame < kGrowFrames; ++frame) {
        for (int variant = 0; variant < kWiltVariants; ++variant) {
            growImages_[size_t(frame)].push_back(loaded[size_t(kGrowTable[frame][variant])]);
        }
    }

    const int capacity = std::max(getPotCapacity(), 1);
    const VR50::str suffix = getPlacementSuffix();
    plantSprites_.assign(size_t(capacity), nullptr);
    for (int i = 0; i < capacity; ++i) {
        std::shared_ptr<KGameSprite> sprite = CreateSpriteFromAsset("");
        // Spec names count from 1, slots from 0: capacity 3 asks for plant_offset1 to
        // plant_offset3. A sprite that could not be made keeps its slot as null, and showGrowFrame
        // skips it.
        if (sprite) sprite->applySpec(VR50::str::Format("plant_offset%d", i + 1) + suffix);
        plantSprites_[size_t(i)] = std::move(sprite);
    }
}

VR50::TTextureHandle KPlant::getGrowImage(int frame, int variant) const {
    if (frame < 0 || frame >= int(growImages_.size())) return nullptr;
    const auto& row = growImages_[size_t(frame)];
    if (variant < 0 || variant >= int(row.size())) return nullptr;
    return row[size_t(variant)];
}

void KPlant::setGrowFrame(int frame) {
    growFrame_ = std::clamp(frame, 0, maxGrowFrame_);
    // Drops the step still waiting from an earlier call; otherwise it would fire later and put the
    // plant back to an older frame.
    removeMessage("nextGrowFrame");
    if (growFrame_ > 3) {
        if (const std::shared_ptr<KPlantPot> pot = pot_.lock()) pot->showPlantSign(false);
    }
    showGrowFrame(growFrame_);
    // Kept in a local because growFrame_ changes below. With three requests, frame 0 is shown, the
    // field becomes 1, and the delayed call shows frame 1 and stops there.
    const int shown = growFrame_;
    if (shown < maxGrowFrame_ && movesOnByItself(shown, requestCount_)) {
        // The field runs ahead of the picture: a care step within the second starts from it.
        growFrame_ = shown + 1;
        addMessage(weakBind(sharedPlant(), &KPlant::setGrowFrame, shown + 1), kGrowStepDelay, 1,
                   "nextGrowFrame");
    }
}

void KPlant::showGrowFrame(int frame) {
    frame = std::clamp(frame, 0, kGrowFrames - 1);
    shownFrame_ = frame;
    const std::shared_ptr<KGameSprite> normal = getSprite();
    for (size_t i = 0; i < plantSprites_.size(); ++i) {
        const std::shared_ptr<KGameSprite>& sprite = plantSprites_[i];
        if (!sprite) continue;
        if (normal) normal->removeChild(sprite);
        VR50::TTextureHandle texture = getGrowImage(frame, getWiltVariant(int(i)));
        // A missing wilted picture falls back to the healthy one of the same frame.
        if (!texture) texture = getGrowImage(frame, 0);
        if (sprite->getSprite()) sprite->getSprite()->SetTexture(texture);
        if (normal) normal->addChild(sprite, 0);
    }

    const std::shared_ptr<KLevelStage> stage = getStage();
    const int venue = stage ? stage->getCurrentVenue() : 0;
    const int capacity = getPotCapacity();
    // The first match wins, so a row for one venue must stand before the -1 row of the same plant.
    // Plant 12 gets (-5, 10) at venue 5 and (-5, 0) elsewhere; with no match the position is left
    // alone.
    for (const VenueOffset& offset : kVenueOffsets) {
        if (offset.plant != getSubtype() || offset.capacity != capacity) continue;
        if (offset.venue != -1 && offset.venue != venue) continue;
        if (normal) normal->setPositionXY(offset.x, offset.y);
        break;
    }
    // The clothes follow the plant's size; they belong to the care pictures.
    if (clothesFront_) showClothes();
}

void KPlant::refreshWilt() {
    const float h = getHearts();
    // Measured from the hearts at the last redraw made here, so small losses add up: from 4.0, a
    // drop to 3.6 changes nothing, but 3.4 redraws. Calling showGrowFrame rather than setGrowFrame
    // leaves a waiting growth step untouched.
    if (std::fabs(shownHearts_ - h) > 0.5f) {
        shownHearts_ = h;
        showGrowFrame(growFrame_);
    }
}

// Hearts above 4 give variant 0, above 3 give 1, and 1 or less gives 4. For example 3.5 is raised
// to 3, so the variant is 1; the clamp catches values above 5, which would come out negative.
int KPlant::wiltVariantFor(float hearts) {
    const float raised = std::ceil(hearts - 1.0f);
    const float variant = 4.0f - std::max(0.0f, raised);
    return std::clamp(int(variant), 0, kWiltVariants - 1);
}

// The slot number is ignored, so the plants in one pot wilt together.
int KPlant::getWiltVariant(int) const {
    return wiltVariantFor(getHearts());
}

VR50::str KPlant::getClothesImageName(int frame) {
    switch (frame) {
        case 5:
            return "clothes_plant_grow5";
        case 4:
            return "clothes_plant_grow4";
        case 3:
            return "clothes_plant_grow_a";
        case 2:
            return "clothes_plant_grow_b";
        case 1:
            return "clothes_plant_grow_c";
        default:
            return "";
    }
}
