// The level's disasters: for now their warning, a panel that counts the seconds down, flashing
// between the number and a line about what is coming, and runs the disaster's next step when the
// count has passed zero. The plant handler's rain uses it too. The disasters themselves (ants,
// caterpillars, disease, broken pots, wind, dogs, fire) join it here.
//
// One per level: the stage adds it as a child and attaches it; its timers and panels run in the
// stage's updates, so a pause freezes the countdown. Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "core/base/str.h"
#include "game/entity/KEntityInput.h"

class KGameTextSprite;
class KLevelStage;

class KDisasterHandler : public KEntityInput {
public:
    static constexpr int kStepMs = 500;  // the panel changes every half second

    KDisasterHandler();
    ~KDisasterHandler() override;

    // Takes the input parent as the stage and clears the disaster flags.
    void attachToStage();

    bool isWindActive() const { return windActive_; }
    bool isDogsActive() const { return dogsActive_; }
    bool isFireActive() const { return fireActive_; }

    // A warning panel counting `seconds` down, flashing the texts "event_<name>_1" and "_2" (with
    // the hint, under the "protectplants" line); onEnd runs once after the panel has gone. Each
    // warning counts and ends on its own: a second one started meanwhile (a rain due while the
    // dogs are announced) shows over the first and neither loses its end.
    void showWarning(int seconds, const VR50::str& name, std::function<void()> onEnd, bool hint);

    // Seconds left of the latest warning.
    static int getWarningCountdown() { return warningCountdown; }

private:
    // One warning's own state, held by its step timers.
    struct sWarning {
        VR50::str name;
        int countdown = 0;
        std::function<void()> end;
        std::function<void()> panelRemoval;
        std::shared_ptr<KGameTextSprite> label;
        std::shared_ptr<KGameTextSprite> time;
    };
    // One half-second step of a countdown; only the warning's own timers call it.
    void tickWarning(const std::shared_ptr<sWarning>& warning, int phase);

    static int warningCountdown;

    std::weak_ptr<KLevelStage> stage_;
    bool windActive_ = false;
    bool dogsActive_ = false;
    bool fireActive_ = false;
};
