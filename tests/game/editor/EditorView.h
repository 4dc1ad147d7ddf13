// The garden editor and the shop as the player sees them, read from the entity tree the engine
// draws: the editor's screen layer (named by its placement) and whether it runs, the layer of its
// buttons (the continue button's), the tab pages and the slot buttons on them, the tab highlight
// and the recycle basket by their pictures and places, the pot choice dialog, the object in the
// player's hand (the map object the editor carries as its own child), its deploy cells and the
// picture the pointer carries.
#pragma once

#include <algorithm>
#include <memory>
#include <vector>

#include "core/base/Vector.h"
#include "core/base/str.h"
#include "game/editor/KButtonEditSet.h"
#include "game/editor/KGameEditor.h"
#include "game/editor/KGameEditorUser.h"
#include "game/editor/KRectDeploy.h"
#include "game/garden/KMapObject.h"
#include "game/hud/KButton.h"
#include "game/sprite/KGameSprite.h"
#include "game/sprite/SpriteFactory.h"

namespace editor_view {

// The screen laid over the garden.
inline std::shared_ptr<KEntityInput> EditorLayer(KGameEditor& editor) {
    return std::dynamic_pointer_cast<KEntityInput>(editor.findChild("gameeditor", 2));
}

// The layer of the shelf's buttons: the one the continue button stands on.
inline std::shared_ptr<KEntityInput> ControlLayer(KGameEditor& editor) {
    const std::shared_ptr<KButton> button = editor.getContinueButton();
    return button ? std::dynamic_pointer_cast<KEntityInput>(button->getParent()) : nullptr;
}

// The map object in the player's hand: the editor carries it as its own child.
inline std::shared_ptr<KMapObject> HeldObject(KGameEditor& editor) {
    for (const auto& child : *editor.getChildren()) {
        if (auto object = std::dynamic_pointer_cast<KMapObject>(child.second)) return object;
    }
    return nullptr;
}

// The first deploy rectangle below the entity, a few levels down, or null.
inline std::shared_ptr<KRectDeploy> FindDeployRect(KEntityDisplay& root, int levels) {
    for (const auto& child : *root.getChildren()) {
        if (auto rect = std::dynamic_pointer_cast<KRectDeploy>(child.second)) return rect;
        if (levels > 1) {
            if (auto rect = FindDeployRect(*child.second, levels - 1)) return rect;
        }
    }
    return nullptr;
}

// The green and red cells under the held object (on the object, or on the carried picture).
inline std::shared_ptr<KRectDeploy> DeployRect(KGameEditor& editor) {
    return FindDeployRect(editor, 3);
}

// The picture the pointer carries while the shop drags.
inline std::shared_ptr<KGameSprite> DragSprite(KGameEditor& editor) {
    const auto range = editor.getChildren()->equal_range(KGameEditorUser::kDragSpriteDepth);
    for (auto it = range.first; it != range.second; ++it) {
        if (auto sprite = std::dynamic_pointer_cast<KGameSprite>(it->second)) return sprite;
    }
    return nullptr;
}

// The picture the pointer carries in the drag sprite (its other child is the deploy rectangle).
inline std::shared_ptr<KEntityDisplay> DragImage(KGameEditor& editor) {
    const std::shared_ptr<KGameSprite> drag = DragSprite(editor);
    if (!drag) return nullptr;
    for (const auto& child : *drag->getChildren()) {
        if (!std::dynamic_pointer_cast<KRectDeploy>(child.second)) return child.second;
    }
    return nullptr;
}

// Whether the sprite shows the asset's picture.
inline bool Shows(const std::shared_ptr<KEntityDisplay>& entity, const char* asset) {
    const auto sprite = std::dynamic_pointer_cast<KGameSprite>(entity);
    const auto texture = GetAssetTexture(asset);
    return sprite && sprite->getSprite() && texture && sprite->getSprite()->GetTexture() == texture;
}

// Every tab's page, in tab order: the editor layer's children that hold the shelf's backdrop.
// Only the current tab's page is shown.
inline std::vector<std::shared_ptr<KEntityDisplay>> AllTabPages(KGameEditor& editor) {
    std::vector<std::shared_ptr<KEntityDisplay>> pages;
    const std::shared_ptr<KEntityInput> layer = EditorLayer(editor);
    if (!layer) return pages;
    for (const auto& child : *layer->getChildren()) {
        for (const auto& inner : *child.second->getChildren()) {
            if (Shows(inner.second, "editor/taback")) {
                pages.push_back(child.second);
                break;
            }
        }
    }
    return pages;
}

// The tab pages on the screen.
inline std::vector<std::shared_ptr<KEntityDisplay>> TabPages(KGameEditor& editor) {
    std::vector<std::shared_ptr<KEntityDisplay>> pages = AllTabPages(editor);
    pages.erase(std::remove_if(pages.begin(), pages.end(),
                               [](const auto& page) { return !page->isVisible(); }),
                pages.end());
    return pages;
}

using Slots = std::vector<std::shared_ptr<KButtonEditSet>>;

// The slot buttons on a page, in the order they stand on the shelf (the order they were put
// there: each new slot takes the next position).
inline Slots PageSlots(const std::shared_ptr<KEntityDisplay>& page) {
    Slots slots;
    if (!page) return slots;
    for (const auto& child : *page->getChildren()) {
        if (auto slot = std::dynamic_pointer_cast<KButtonEditSet>(child.second)) {
            slots.push_back(slot);
        }
    }
    return slots;
}

// Each tab's slots, in tab order.
inline std::vector<Slots> TabSlots(KGameEditor& editor) {
    std::vector<Slots> tabs;
    for (const auto& page : AllTabPages(editor)) tabs.push_back(PageSlots(page));
    return tabs;
}

// The slots on the page shown; none without one.
inline Slots CurrentSlots(KGameEditor& editor) {
    const std::vector<std::shared_ptr<KEntityDisplay>> shown = TabPages(editor);
    return shown.empty() ? Slots() : PageSlots(shown.front());
}

// Whether the player edits: editing off stops the editor's screen layer (run state 0 is running),
// so its shelf and buttons take no presses.
inline bool EditEnabled(KGameEditor& editor) {
    const std::shared_ptr<KEntityInput> layer = EditorLayer(editor);
    return layer && layer->getGameState()->getCurrent() == 0;
}

// Whether the shop's pot choice dialog is up: the dialog stands on the layer the editor stands on
// (the tutorial layer), or on the editor itself without one, and the shelf waits hidden. Its DONE
// shows the shelf at once; the dialog goes at its layer's next tick.
inline bool DialogOpen(KGameEditor& editor) {
    const std::shared_ptr<KEntityInput> layer = EditorLayer(editor);
    if (!layer || layer->isVisible()) return false;
    const std::shared_ptr<KEntityDisplay> parent = editor.getParent();
    for (KEntityDisplay* root : {parent.get(), static_cast<KEntityDisplay*>(&editor)}) {
        const auto dialog = root ? root->findChild(KGameEditorUser::kPotChoiceName, 2) : nullptr;
        if (dialog && dialog->isVisible()) return true;
    }
    return false;
}

// The highlight over the current tab.
inline std::shared_ptr<KGameSprite> TabHighlight(KGameEditor& editor) {
    const std::shared_ptr<KEntityInput> layer = ControlLayer(editor);
    if (!layer) return nullptr;
    for (const auto& child : *layer->getChildren()) {
        if (Shows(child.second, "editor/buttons/tab-highlight")) {
            return std::dynamic_pointer_cast<KGameSprite>(child.second);
        }
    }
    return nullptr;
}

// The tab buttons, left to right: the control layer's buttons that hold a tab's active picture.
inline std::vector<std::shared_ptr<KButton>> TabButtons(KGameEditor& editor) {
    std::vector<std::shared_ptr<KButton>> tabs;
    const std::shared_ptr<KEntityInput> layer = ControlLayer(editor);
    if (!layer) return tabs;
    for (const auto& child : *layer->getChildren()) {
        auto button = std::dynamic_pointer_cast<KButton>(child.second);
        if (button && button->findChild("tab_upgrade_active_bt", 2)) tabs.push_back(button);
    }
    std::stable_sort(tabs.begin(), tabs.end(), [](const auto& a, const auto& b) {
        return a->getPosition().x < b->getPosition().x;
    });
    return tabs;
}

// The tab the highlight stands over (the nearest tab button), or -1.
inline int CurrentTab(KGameEditor& editor) {
    const std::shared_ptr<KGameSprite> highlight = TabHighlight(editor);
    const std::vector<std::shared_ptr<KButton>> tabs = TabButtons(editor);
    int best = -1;
    float bestDistance = 0.0f;
    for (size_t i = 0; highlight && i < tabs.size(); ++i) {
        const VR50::TVec2 d = tabs[i]->getPosition() - highlight->getPosition();
        const float distance = d.x * d.x + d.y * d.y;
        if (best < 0 || distance < bestDistance) {
            best = int(i);
            bestDistance = distance;
        }
    }
    return best;
}

// The recycle basket, at its place.
inline std::shared_ptr<KEntityDisplay> RecycleBasket(KGameEditor& editor) {
    const std::shared_ptr<KEntityInput> layer = ControlLayer(editor);
    return layer ? layer->findChild("edit_button_trash", 2) : nullptr;
}

}  // namespace editor_view
