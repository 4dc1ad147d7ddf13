// The level loading dialog (window type "DialogLoad"), opened by the screen scripts between the
// venue map and the level. From the script globals it decides which group of the asset catalogue
// to load ("venue%d" of the level about to start when "gLoadAssets" is 1, else the general
// assets), drops the group loaded before, registers the new group's rows twenty per 16 ms tick
// while the gardener runs on the spot, and closes itself (DoPopModal "DialogLoad") a second after
// the last row. When the group is loaded already it closes at the next logic tick. In its last
// wait it hands the level's large pages (the venue's scenery page, the intro card's page) to the
// device, a page a tick: making a page's device copy faults its storage in (a 1,729 x 2,016 page:
// 47 ms on two cores), which the level's load paid before, while this wait had nothing to do.
// After the pages come the game screen's backdrop (loaded from the dialog's set-up, held for the
// level and handed to the device: the screen's image decoded it in the load before, and the
// scenery is drawn over it) and the scenery picture's two render targets (KMap::
// makeSceneryTargetAhead), one a tick.
// At every tick it has the device build ahead the draw states earlier runs drew (TRenderer::
// WarmUpDraws): a first level after the driver's shader cache was emptied built them in its
// load. A first run ever, with no record, builds those of the record the game ships.
//
// The pause-on-activation flag stays off from set-up until it closes. Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KWindow.h"

class KEntityUpdate;
class KGameAnimatedSprite;
namespace VR50 {
class TTexture;
}

class KDialogLoad : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogLoad, KWindow)

public:
    static constexpr const char* kAssetList = "assets.csv";
    static constexpr const char* kAnimation = "playermaren/maren.xml";
    static constexpr int kRowsPerTick = 20;
    // The run's frame numbers: 214 to 223, then 214 again.
    static constexpr int kFirstFrame = 214;
    static constexpr int kLastFrame = 223;
    // The pages go this long before the close: the level's load keeps what was drawn (or
    // preloaded) in its last second and lets the rest go.
    static constexpr int kPageLeadMs = 400;
    // What a tick spends building the draw states earlier runs drew (at least one state).
    static constexpr unsigned kWarmUpMs = 6;
    // The game screen's backdrop (scripts/game.lua), under the level's scenery.
    static constexpr const char* kGameBackdrop = "menu/mainmenu_bg";
    // The draw states a run of level 1 and of the backyard's last level drew (warmup/README.md),
    // built in a first run ever.
    static constexpr const char* kDrawStateSeed = "warmup/gl-draw-states";

    KDialogLoad();
    ~KDialogLoad() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    bool OnTimer() override;

    void startLoading();
    void closeDialog();

    // The catalogue's names of the pages the level's load draws first: its venue's scenery page
    // and the intro card's page.
    static std::vector<VR50::str> pagesFor(int level);

    bool isLoading() const { return loading_; }
    const VR50::str& getGroup() const { return group_; }
    // The run's frame number now (kFirstFrame to kLastFrame).
    int getRunFrame() const { return runFrame_; }

private:
    struct Binder;
    void showRunFrame();
    void queuePages();
    void preloadPage();

    std::shared_ptr<KEntityUpdate> holder_;
    VR50::str previousGroup_;
    VR50::str group_;
    bool loading_ = false;
    bool closed_ = false;
    std::shared_ptr<KGameAnimatedSprite> animation_;
    int runFrame_ = kFirstFrame;
    // Where the gardener's run starts in her animation.
    int runBase_ = 0;
    int runLength_ = 1;
    std::shared_ptr<Binder> binder_;
    // Pages still to hand to the device; one whose image is still loading waits for it.
    std::vector<std::shared_ptr<VR50::TTexture>> pages_;
    std::shared_ptr<VR50::TTexture> backdrop_;
    // The scenery's render targets are still to be made (after the pages).
    bool targetsDue_ = false;
    int level_ = 0;
    bool warming_ = true;
    bool seeded_ = false;
};
