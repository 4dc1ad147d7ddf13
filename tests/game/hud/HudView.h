// The in-level HUD as the player sees it, read from the stage's entity tree the engine draws:
// the customers' papers in their slots and in the queue's picture, their faces, counts and plant
// tickets. The HUD names each element after the placement that puts it on the screen.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/base/str.h"
#include "game/level/sGoalharvest.h"
#include "game/sprite/KAnimSp.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/KGameSpriteReBuild.h"
#include "game/sprite/KGameTextSprite.h"
#include "game/sprite/SpriteFactory.h"
#include "game/stage/KStage.h"

namespace hud_view {

// A customer's paper: her face.
inline std::shared_ptr<KAnimSp> Face(const std::shared_ptr<KEntityDisplay>& paper) {
    for (const auto& child : *paper->getChildren()) {
        if (auto face = std::dynamic_pointer_cast<KAnimSp>(child.second)) return face;
    }
    return nullptr;
}

// Her count ("0/2").
inline std::shared_ptr<KGameTextSprite> Count(const std::shared_ptr<KEntityDisplay>& paper) {
    return std::dynamic_pointer_cast<KGameTextSprite>(paper->findChild("hud_goalHarvest_text", 3));
}

// Whether the paper is the customer's of the record: her plant's ticket and her count.
inline bool IsPaperOf(const std::shared_ptr<KEntityDisplay>& paper,
                      const std::shared_ptr<sGoalharvest>& record) {
    if (!paper || !record) return false;
    const auto ticket =
        std::dynamic_pointer_cast<KGameSprite>(paper->findChild("hud_goalHarvest", 3));
    const std::shared_ptr<VR50::TTexture> picture =
        GetAssetTexture(VR50::str::Format("mapitems/plants/%d/ico_ticket", record->plantKind));
    const auto count = Count(paper);
    const std::string text = count ? count->getText().c_str() : "";
    const std::string of = "/" + std::to_string(record->count);
    return picture && ticket && ticket->getSprite() &&
           ticket->getSprite()->GetTexture() == picture && text.size() > of.size() &&
           text.compare(text.size() - of.size(), of.size(), of) == 0;
}

// The customer's paper in the slot (0 to 3): named after its place on the stage, with a face
// (the upgrade notes share the places' names).
inline std::shared_ptr<KEntityDisplay> SlotPaper(const std::shared_ptr<KStage>& stage, int slot) {
    const VR50::str name = VR50::str::Format("goalpaper%d", slot);
    for (const auto& child : *stage->getChildren()) {
        if (child.second->getName() == name && Face(child.second)) return child.second;
    }
    return nullptr;
}

// The queue's picture on the HUD layer, when one is shown.
inline std::shared_ptr<KGameSpriteReBuild> QueueImage(const std::shared_ptr<KStage>& stage) {
    const auto children = stage->getHudLayer()->getChildren();
    return children->size() == 1
               ? std::dynamic_pointer_cast<KGameSpriteReBuild>(children->begin()->second)
               : nullptr;
}

// The papers the queue's picture draws, the one drawn last (the next customer's) first.
inline std::vector<std::shared_ptr<KEntityDisplay>> QueuePapers(
    const std::shared_ptr<KStage>& stage) {
    std::vector<std::shared_ptr<KEntityDisplay>> papers;
    const auto image = QueueImage(stage);
    if (!image || !image->getSource()) return papers;
    const auto children = image->getSource()->getChildren();
    for (auto it = children->rbegin(); it != children->rend(); ++it) papers.push_back(it->second);
    return papers;
}

}  // namespace hud_view
