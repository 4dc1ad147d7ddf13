// The native part of the main menu screen (window type "MainMenu"). Built, it ends what is left
// of a previous game, greets the current player, hides the cross-sell button without cross-sell
// data, publishes the medal slots' positions (medX0..6, medY0..6) and keeps the menu's effects
// running: bees and leaves all the time, a water-and-sparkles group 10 s on, 5 s off. It starts
// the menu music and gives the menu script six functions; they are unbound (nil) when the menu
// that bound them goes.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

// One running particle effect of the menu.
class KMenuFx {
public:
    virtual ~KMenuFx() = default;
    virtual void Step(int milliseconds) = 0;
    virtual void Draw(float x, float y) = 0;
};

class TMainMenu : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(TMainMenu, VR50::TWindow)

public:
    static constexpr int kTick = 16;
    static constexpr int kWaterOn = 10000;
    static constexpr int kWaterOff = 5000;
    static constexpr const char* kMusic = "audio/music/otherscreens";

    // How effects are made from their scripts; empty: no effects.
    using FxFactory = std::function<std::shared_ptr<KMenuFx>(const VR50::str& script)>;
    static void setFxFactory(FxFactory factory);
    static bool hasFxFactory();

    TMainMenu();
    ~TMainMenu() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    void Draw() override;
    void DrawOverChildren() override;
    bool OnTimer() override;

    void SetWelcomeName();
    // What happened to the saved files and was not told yet (KScriptInterface::takeSaveNotices):
    // in the error dialog, that progress or scores were reset and where the damaged copies are,
    // or that progress is not saved and which file could not be written (or read, for the key).
    static void TellOfDamagedSaves();
    // The water group's on/off cycle and the effects' fixed step, for one timer pass.
    void advanceCycle(int elapsed);

    bool isWaterShowing() const { return water_ != nullptr; }
    bool isCycleDue() const { return cycleFlag_; }
    int getCycleAccount() const { return cycleAccount_; }

private:
    struct Binder;
    void bindScriptFunctions();
    void unbindScriptFunctions();
    void createWaterGroup();

    std::shared_ptr<KMenuFx> water_;
    std::shared_ptr<KMenuFx> pearlSparkles_;
    std::shared_ptr<KMenuFx> sparkles_;
    std::shared_ptr<KMenuFx> bees_;
    std::shared_ptr<KMenuFx> leaves_;
    int previousTime_ = 0;
    bool cycleFlag_ = true;
    int cycleAccount_ = 0;
    std::shared_ptr<Binder> binder_;
};
