// The level loading dialog (window type "DialogLoad"), opened by the screen scripts between the
// venue map and the level. From the script globals it decides which group of the asset catalogue
// to load ("venue%d" of the level about to start when "gLoadAssets" is 1, else the general
// assets), drops the group loaded before, registers the new group's rows twenty per 16 ms tick
// while the gardener runs on the spot, and closes itself (DoPopModal "DialogLoad") a second after
// the last row. When the group is loaded already it closes at the next logic tick.
//
// The pause-on-activation flag stays off from set-up until it closes. Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"
#include "game/screen/KWindow.h"

class KEntityUpdate;
class KGameAnimatedSprite;

class KDialogLoad : public KWindow {
    GAME_WINDOW_IDENTITY(KDialogLoad, KWindow)

public:
    static constexpr const char* kAssetList = "assets.csv";
    static constexpr const char* kAnimation = "playermaren/maren.xml";
    static constexpr int kRowsPerTick = 20;
    // The run's frame numbers: 214 to 223, then 214 again.
    static constexpr int kFirstFrame = 214;
    static constexpr int kLastFrame = 223;

    KDialogLoad();
    ~KDialogLoad() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    bool OnTimer() override;

    void startLoading();
    void closeDialog();

    // The catalogue group of a level: "venue%d", or empty for the general assets.
    static VR50::str groupFor(int loadAssets, int level);

    bool isLoading() const { return loading_; }
    const VR50::str& getGroup() const { return group_; }
    // The run's frame number now (kFirstFrame to kLastFrame).
    int getRunFrame() const { return runFrame_; }

private:
    struct Binder;
    void showRunFrame();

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
};
