// The pictures a level draws after its load, handed to the device in the load (the large ones)
// and while the intro card shows (the others). A picture's first draw uploads it and faults its
// storage in: the shop's backdrop as the shop opens, the HUD's pictures and the customers' sheets
// as play starts, the colour-match burst's sheet at the first colour match a minute in each took
// a frame of 17-35 ms on two cores. The device keeps a preloaded picture until its first draw.
// Last comes the HUD's goal queue, its picture drawn into its render target ahead of play.
#include <chrono>
#include <cstdint>

#include "game/core/WeakBind.h"
#include "game/hud/KHud.h"
#include "game/level/KGameData.h"
#include "game/level/KLevelSchedule.h"
#include "game/level/sGoalharvest.h"
#include "game/level/sPlantData.h"
#include "game/sprite/KGameLibrary.h"
#include "game/stage/KStage.h"
#include "platform/texture/Texture.h"

using VR50::str;

namespace {

// Plant colour indices 0-3 are the pots' colours (5: none); only they make colour matches.
constexpr int kColourCount = 4;

const char* const kPreloadTimer = "preloadPictures";

// What the shop shows as it opens: its backdrop, frame, tabs, item buttons and counters. Its
// dialogs and dragged pictures wait for their first draw (a whole folder preloaded held about
// 10 MB more in the driver at the level's peak).
const char* const kShopPictures[] = {"editor/taback", "editor/ornaments/",   "editor/buttons/",
                                     "editor/store",  "editor/moneycounter", "editor/moneyicon"};

// Pictures of this size or more go within the load: a frame could not take one (its storage
// faulted in cost 17-36 ms of a frame on two busy cores); the rest go a few per update.
constexpr uint64_t kLoadNowBytes = uint64_t(1) << 20;

// A frame that runs several ticks (catching up after a slow one) preloads in its first only:
// the next step waits this long after the last one ended.
constexpr std::chrono::milliseconds kStepGap(8);

}  // namespace

void KStage::queuePreloads(bool shopOpens) {
    preloads_.clear();
    const std::shared_ptr<KGameLibrary> library = KGameLibrary::getInstance();
    if (!library || levelFailed_ || !gameData_) return;
    const auto add = [this](const std::vector<std::shared_ptr<VR50::TTexture>>& pictures) {
        for (const std::shared_ptr<VR50::TTexture>& picture : pictures) {
            // A picture whose load has not finished is not waited for here.
            uint32_t width = 0;
            uint32_t height = 0;
            if (picture->GetLoadState() == VR50::TAsset::kLoaded) {
                picture->GetTextureSize(&width, &height);
            }
            if (uint64_t(width) * height * 4 >= kLoadNowBytes) {
                picture->PreLoad();
            } else {
                preloads_.push_back(picture);
            }
        }
    };
    // In the order they are first drawn.
    if (shopOpens) {
        for (const char* prefix : kShopPictures) add(library->getPictures(prefix));
    }
    add(library->getPictures("hud/"));
    bool colours = false;
    for (const auto& goal : gameData_->getHarvestGoals()) {
        const std::shared_ptr<sPlantData> plant =
            schedule_ ? schedule_->getPlantDef(goal->plantKind) : nullptr;
        if (!plant) continue;
        add(library->getPictures(str::Format("customers/%d/anim", plant->customer)));
        add(library->getPictures(str::Format("mapitems/plants/%d/ico_ticket", goal->plantKind)));
        colours = colours || (plant->color >= 0 && plant->color < kColourCount);
    }
    if (colours) add(library->getPictures("misc/colormatch.xml"));
    // Last, the HUD's goal queue (KHud::prepareGoalQueue).
    if (!preloads_.empty() || hud_) {
        flowTimerOwner()->addMessage(weakBind(sharedStage(), &KStage::preloadStep), 0, -1,
                                     kPreloadTimer);
    }
}

void KStage::cancelPreloads() {
    preloads_.clear();
    // Without a tutorial the timer is the stage's own and goes with it.
    if (const std::shared_ptr<KStageTutorial> tutorial = flow_.tutorial.lock()) {
        if (const std::shared_ptr<KEntityUpdate> owner = tutorial->getEntity()) {
            owner->removeMessage(kPreloadTimer);
        }
    }
}

void KStage::preloadStep() {
    using Clock = std::chrono::steady_clock;
    const Clock::time_point start = Clock::now();
    if (start - lastPreloadStep_ < kStepGap) return;
    if (preloads_.empty()) {
        // Steps of their own: the queue's picture is drawn from the pictures preloaded before.
        if (hud_ && !playing_ && hud_->prepareGoalQueue()) {
            lastPreloadStep_ = Clock::now();
            return;
        }
        cancelPreloads();
        return;
    }
    while (!preloads_.empty()) {
        const Clock::time_point begun = Clock::now();
        const std::shared_ptr<VR50::TTexture> picture = std::move(preloads_.front());
        preloads_.pop_front();
        picture->PreLoad();
        const Clock::time_point now = Clock::now();
        lastPreloadStep_ = now;
        if (now - begun > std::chrono::milliseconds(1) ||
            now - start > std::chrono::milliseconds(2)) {
            break;
        }
    }
}
