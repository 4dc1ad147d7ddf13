// The native half of the high-score screen (window type "HiscoreWindow"). The screen script lays
// out the table and its buttons; this window fills, shows and hides those children by name from
// the high-score client: the local table of the current game mode, or one server category ten
// rows at a time with the player's rank and the outcome of a submission. Requests run on the
// client's worker thread; the window polls them from its 20 ms timer.
//
// The script reaches it through seven globals bound to this window ("HSGetState",
// "EligibleScoreAvailable", "ScoreAvailable", "UpdateText", "LaunchPrivacyPolicy",
// "SubmissionDone", "ResetHighscore"), nil again once it goes; after every change of state or
// content it calls the script's "UpdateButtons".
//
// Main thread only.
#pragma once

#include <memory>

#include "core/base/str.h"
#include "game/screen/GameWindowIdentity.h"

namespace VR50 {
class TImage;
class TLdHiscores;
class TText;
}  // namespace VR50

class THiscore : public VR50::TWindow {
    GAME_WINDOW_IDENTITY(THiscore, VR50::TWindow)

public:
    enum State {
        kLocal = 0,
        kFetchingCategories = 1,
        kFetchingScores = 2,
        kGlobal = 4,
        kFailed = 5,
    };
    static constexpr int kRows = 10;
    static constexpr int kTimerMs = 20;
    static constexpr int kStartFontSize = 20;
    static constexpr const char* kPrivacyPolicyUrl = "https://bloomrally.example.org/privacy";

    THiscore();
    ~THiscore() override;

    void PostChildrenInit(VR50::TWindowStyle& style) override;
    bool OnMessage(VR50::TMessage* message) override;
    bool OnTimer() override;

    // Rebuilds everything shown from the state and the client's data.
    void UpdateText();
    // The script's submission dialog ended: ok true shows "congratulations", false "dnq", over
    // the freshly fetched server table.
    void SubmissionDone(bool ok);

    int getState() const { return state_; }
    int getGameMode() const { return gameMode_; }
    int getScrollOffset() const { return scrollOffset_; }
    const VR50::str& getErrorText() const { return errorText_; }

private:
    struct Binder;

    void HideAll();
    void FillTable();
    void RunUpdateButtons();
    void ChangeGameMode(int step, const char* hide, const char* show);
    void ChangeCategory(int step);
    void FitName(int row);

    int state_ = kLocal;
    int submissionResult_ = 0;
    VR50::TLdHiscores* client_ = nullptr;
    VR50::str errorText_;
    int category_ = 0;
    int scrollOffset_ = 0;
    int gameMode_ = 0;
    VR50::TText* names_[kRows] = {};
    VR50::TText* scores_[kRows] = {};
    VR50::TText* ranks_[kRows] = {};
    VR50::TImage* badges_[kRows] = {};
    VR50::TText* modeTexts_[5] = {};
    // Names only ever shrink to fit: a refresh starts from the size the last one left.
    int nameSizes_[kRows] = {};
    std::shared_ptr<Binder> binder_;
};
