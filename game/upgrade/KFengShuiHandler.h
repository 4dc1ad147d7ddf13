// The level's feng-shui zones: rectangles of map cells, each on or off (a zone starts as the
// player's profile value "zone<index>" says). While shown, the zone image sits in the middle of
// every zone that is on. Once token growth starts (when the player leaves the editor), every map
// object standing wholly inside a zone that is on glows with the feng-shui effect and drops a
// relax token every "createtokenFengshuiTime" seconds, the first ones 5 s apart.
//
// The stage makes one per level, adds it as a child and calls attachToStage; the level loader
// adds the zones. Token timers are this entity's own, so they run only while it runs. Always held
// by a shared pointer; main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/Rect.h"
#include "core/base/Vector.h"
#include "game/entity/KEntityInput.h"

class KGameSprite;
class KMap;
class KUpgradeStage;

class KFengShuiHandler : public KEntityInput {
public:
    static constexpr int kCellWidth = 40;
    static constexpr int kCellHeight = 26;
    static constexpr int kOverlayDepth = 2;
    static constexpr int kEffectsDepth = 0;
    static constexpr int kEffectDepth = 850;
    static constexpr int kTokenDepth = 800;
    static constexpr int kEditingDepth = 50;
    static constexpr int kStaggerMs = 5000;
    // Tokens start this far above the object's stand point and fall onto it.
    static constexpr float kTokenRise = -80.0f;
    static constexpr const char* kTokenTimer = "createtoken";
    static constexpr const char* kZoneImage = "editor/fengshuizone";
    static constexpr const char* kEffectScript = "fx/fengshui.lua";

    KFengShuiHandler();
    ~KFengShuiHandler() override;

    // Takes the input parent as the stage.
    void attachToStage();
    // Cells, both corners included.
    void addZone(VR50::TRect cells);
    // The flags change at once; the images shown follow at the next showZones.
    void setZoneActive(int index, bool on);
    void setAllZonesActive(bool on);
    // Takes the shown zone images away and, with show, shows those of the zones that are on.
    void showZones(bool show);
    // Cancels the pending tokens and starts the growth again over the zones that are on.
    void startTokens();
    // Drops a token at position that lands on landing; unless repeat is -1, another follows
    // "createtokenFengshuiTime" seconds later.
    void createToken(VR50::TVec2 position, VR50::TVec2 landing, int repeat);
    // The zone image of one zone, positioned in map pixels; empty for an index out of range.
    std::shared_ptr<KGameSprite> createZoneSprite(int index);
    // Every zone's image, on or off, on the handler itself (the developer's view).
    void showZonesForEditing();

    int getZoneCount() const { return int(zones_.size()); }
    VR50::TRect getZone(int index) const;
    bool isZoneOn(int index) const;
    std::shared_ptr<KGameSprite> getOverlay() const { return overlay_; }
    std::shared_ptr<KEntityDisplay> getEffects() const { return effects_; }

private:
    std::shared_ptr<KMap> getMap() const;
    static int tokenIntervalMs();

    std::vector<VR50::TRect> zones_;
    std::vector<bool> zoneOn_;
    std::weak_ptr<KUpgradeStage> stage_;
    std::shared_ptr<KGameSprite> overlay_;
    std::shared_ptr<KEntityDisplay> effects_;
};
