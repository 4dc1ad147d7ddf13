// The level stage as the game main sees it: the factory the start-up installs for the game main's
// level, and the link that joins the game main and the stage both ways (the main's view of the
// stage, the stage's view of the main for its intro and play hand-over).
//
// With the game main's tutorial layer (KTutorial) the stage's dialogs open on it, the stage is its
// shade, and the result dialogs' functions end a won level ("win"), play it again ("retry") or
// lead back to the venue map (the game main's "goMetaMap"). Without a tutorial the intro's end runs
// on the stage's first update; without an editor the shop's hand-over starts play at once. Main
// thread only.
#pragma once

#include <memory>

#include "game/screen/KGameMain.h"
#include "game/stage/KStage.h"
#include "game/stage/KStageFlow.h"

class KStage;
class KTutorial;

class KGameStage : public KMainStage, public KStageMain {
public:
    explicit KGameStage(const std::shared_ptr<KGameMain>& main);
    ~KGameStage() override;

    // The factory for KGameMain::Services::makeStage: a new stage for the main's level.
    static std::shared_ptr<KMainStage> make(const std::shared_ptr<KGameMain>& main);

    std::shared_ptr<KStage> getStage() const { return stage_; }
    // What the stage reaches of the game main, the screen flow and the tutorial layer (either
    // may be empty).
    static KStage::Hooks makeStageHooks(const std::shared_ptr<KGameMain>& main,
                                        const std::shared_ptr<KTutorial>& tutorial);

    // ---- KMainStage ----
    std::shared_ptr<KEntityInput> getEntity() override;
    [[nodiscard]] bool startLevel(bool checkOnly) override;
    int getCurrentLevel() override;
    void saveGameData() override;
    void stopLevelSound() override;
    // The tutorial handler keeps the skipped flag; there is none yet.
    void setTutorialSkipped(bool) override {}
    void onTutorialEnded() override;
    void onEditModeLeft() override;

    // ---- KStageMain ----
    void createSkipButton() override;
    void startTutorial(const VR50::str& state, int delay,
                       std::shared_ptr<KEntityUpdate> owner) override;
    void startEditing() override;
    void endTutorial(bool finish) override;

private:
    void startZoneTokens();

    // Weak: the game main owns this link.
    std::weak_ptr<KGameMain> main_;
    std::shared_ptr<KStage> stage_;
    // The run's tutorial layer, when the game main has one.
    std::weak_ptr<KTutorial> tutorial_;
    // The intro ended while an editor was up: play begins when edit mode ends.
    bool playAfterEditor_ = false;
};
